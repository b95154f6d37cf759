// Component and asset checks and the completion of the problems they report.
#include "vorn/engine/module/validate.hpp"

#include <optional>
#include <utility>

#include "vorn/asset/builtin.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::engine::module {

namespace ids = vorn::core::ids;
using problems::Diagnostic;

namespace {

// Subject kinds filled in here.
constexpr problems::SubjectKind subjectComponent = 2;
// Used only where a validator left the kind at 0, which is read here as not set.
constexpr problems::SubjectKind subjectAsset = 3;

// The hook table is addressed by the type's index in the scene, not by its id. The result points
// into the table, so it must not outlive h.
const validateHook* checkOf(const Hooks& h, const scene::Scene& s, const schema::TypeDescriptor& t) {
  const ComponentHooks* hs = h.At(s.Types()->IndexOf(t.ID));
  // An entry can exist without a check, for example when the type only declared script methods, so
  // the function is tested too.
  return hs && hs->Validate.fn ? &hs->Validate : nullptr;
}

}  // namespace

// ---- component checks --------------------------------------------------------------

std::vector<Diagnostic> appendComponentDiagnostics(const Hooks& h, scene::Scene& s, scene::NodeHandle n,
                                                   const schema::TypeDescriptor& t, std::vector<Diagnostic> list) {
  const validateHook* hook = checkOf(h, s, t);
  if (!hook) return list;
  scene::anyStore* st = s.storeAt(s.Types()->IndexOf(t.ID));
  // Null when the type has no store in this scene or the node has no such component; both leave
  // the list unchanged.
  void* comp = st ? st->pointer(n) : nullptr;
  if (!comp) return list;
  std::vector<Diagnostic> found = hook->fn(s, n, t, comp);
  // Asked after the hook has run, because the hook may have destroyed the node; its problems are
  // then kept with a zero id.
  ids::NodeID node = s.IsAlive(n) ? s.ID(n) : ids::NodeID{};
  for (Diagnostic& dg : found) {
    if (dg.Owner.empty()) dg.Owner = t.Owner;
    if (dg.Subject.Kind == 0) dg.Subject.Kind = subjectComponent;
    if (dg.Subject.Node.IsZero()) dg.Subject.Node = node;
    if (dg.Subject.Field.empty()) dg.Subject.Field = t.FullName;
    // Set unconditionally, unlike the fields above, which keep what the check filled in.
    dg.Subject.Scene = &s;
    list.push_back(std::move(dg));
  }
  return list;
}

std::vector<Diagnostic> ValidateComponent(const Hooks& h, scene::Scene& s, scene::NodeHandle n,
                                          const schema::TypeDescriptor& t) {
  // appendComponentDiagnostics does not refresh transforms itself, so each entry point does it
  // before any hook runs.
  s.UpdateTransforms();
  return appendComponentDiagnostics(h, s, n, t, {});
}

std::vector<Diagnostic> ValidateScene(const Hooks& h, scene::Scene& s, std::vector<Diagnostic> list) {
  const schema::Registry* reg = s.Registry();
  if (!reg) return list;
  // Collected once up front, so types without a check cost nothing per node.
  std::vector<const schema::TypeDescriptor*> checked;
  reg->Each([&](const schema::TypeDescriptor& t) {
    if (t.Kind == schema::TypeKind::Component && checkOf(h, s, t)) checked.push_back(&t);
  });
  // Without any checks, the transform update and the copy of the node list are skipped.
  if (checked.empty()) return list;

  // Hooks may read world positions.
  s.UpdateTransforms();
  // A copy: the scene's own list would not survive a hook that changed the tree.
  std::vector<scene::NodeHandle> nodes = s.PreOrder();
  for (scene::NodeHandle n : nodes) {
    // Liveness is tested when the node's turn comes, since a hook on an earlier node may have
    // destroyed it.
    if (n == s.Root() || !s.IsAlive(n)) continue;
    for (const schema::TypeDescriptor* t : checked) list = appendComponentDiagnostics(h, s, n, *t, std::move(list));
  }
  return list;
}

// ---- asset checks ------------------------------------------------------------------

void Registry::Validator(std::string kind, AssetValidator fn) {
  if (kind.empty() || !fn) {
    fail("asset validator needs a kind and a function");
    return;
  }
  // The owner is stored at registration so that ValidateAssets can later name the module on
  // problems that lack one.
  d->validators.push_back(ownedValidator{std::move(kind), Owner(), std::move(fn)});
}

// Problems come out in index order and, within one asset, in the order the validators were
// registered.
std::vector<Diagnostic> Manifest::ValidateAssets(const schema::Registry& reg, std::shared_ptr<const AssetStore> store,
                                                 bool partial, std::vector<Diagnostic> list) const {
  if (d->validators.empty() || !store) return list;
  const asset::Index* idx = store->Index();
  std::shared_ptr<vfs::FS> files = store->Artifacts();
  if (!idx || !files) return list;

  // One data source serves all the checks of this run.
  auto data = std::make_shared<storeData>(store);
  // Holds the store by shared pointer, so the function stays usable if a validator keeps it.
  // Built-in assets exist without an index entry, while an entry marked missing counts as absent.
  auto exists = [store](const ids::AssetID& id) {
    if (asset::IsBuiltin(id)) return true;
    const asset::Index* idx = store->Index();
    if (!idx) return false;
    auto e = idx->Lookup(id);
    return e && !e->Missing;
  };

  for (const auto& e : idx->Entries()) {
    if (!e || e->Missing) continue;
    // Filled on the first validator of a matching kind and shared by the rest, so the artifact is
    // read at most once per asset, and not at all when no validator wants it.
    std::optional<AssetCheck> check;
    for (const ownedValidator& v : d->validators) {
      if (v.kind != e->Kind) continue;
      if (!check) {
        check.emplace();
        check->ID = e->ID;
        check->Path = e->Source;
        check->Kind = e->Kind;
        if (const asset::Artifact* main = e->Artifact(e->Kind)) {
          // A failed read is not reported here: Source stays empty and the validators still run.
          if (auto bytes = files->ReadFile(main->Path)) check->Source = std::move(*bytes);
        }
        check->Schema = &reg;
        check->Data = data;
        check->Exists = exists;
        check->Partial = partial;
        // Points into the manifest's own data, so it is good only while the manifest lives.
        check->TypeChecks = &d->hooks;
      }
      for (Diagnostic& dg : v.fn(*check)) {
        // Validators may name their own owner and subject; only the gaps are filled.
        if (dg.Owner.empty()) dg.Owner = v.owner;
        if (dg.Subject.Kind == 0) dg.Subject.Kind = subjectAsset;
        if (dg.Subject.Asset.IsZero()) dg.Subject.Asset = e->ID;
        if (dg.Subject.File.empty()) dg.Subject.File = e->Source;
        list.push_back(std::move(dg));
      }
    }
  }
  return list;
}

problems::Source Manifest::AssetProblems(std::shared_ptr<const schema::Registry> reg,
                                         std::shared_ptr<const AssetStore> store) const {
  problems::Source src;
  // Without a store the revision is a constant 0.
  src.Revision = [store] { return store ? store->Revision() : 0; };
  // Weak: the problems service is handed to the modules, which the manifest owns.
  src.Append = [self = weak_from_this(), reg = std::move(reg), store](std::vector<Diagnostic> list) {
    // The lock keeps the manifest alive for the whole call; once it is gone, the list comes back
    // as it was given.
    auto m = self.lock();
    if (!reg || !m) return list;
    return m->ValidateAssets(*reg, store, false, std::move(list));
  };
  return src;
}

}  // namespace vorn::engine::module
