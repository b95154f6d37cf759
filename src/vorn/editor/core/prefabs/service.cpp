// The prefab service record and the questions panels ask about instances: the facts of
// an instance (cached per document and root against a freshness stamp), a node's row
// status, whether it is locked and where its overrides can be applied.
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/prefabs/prefabs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refactor/bake.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::editor::core::prefabs {

namespace sceneio = vorn::scene::sceneio;
namespace strs = vorn::core::strs;
namespace cmds = vorn::editor::core::history::commands;
using scene::NodeHandle;

Service::Service(context::Editor& ed, Deps d) : ctx(ed), deps(std::move(d)) {}

Service::~Service() = default;

// ---- shared pieces ---------------------------------------------------------------------

std::shared_ptr<sceneio::Library> Service::lib() {
  // A fixed library wins. Otherwise each call builds a new one over the current assets, so no
  // stale prefab content is carried from one question to the next. The registry may be null when
  // no types are set.
  if (fixed) return fixed;
  const schema::Registry* reg = deps.Types ? deps.Types->Schema() : nullptr;
  return std::shared_ptr<sceneio::Library>(sceneio::NewLibrary(reg, deps.Assets));
}

void Service::SetLibrary(std::shared_ptr<sceneio::Library> l) {
  fixed = std::move(l);
  // The freshness stamp does not cover the library, so facts computed with the previous one would
  // still look valid if they stayed.
  infos.clear();
}

// The flag is false without an asset pipeline, which callers treat like an unknown ID.
std::pair<std::string, bool> Service::pathOf(AssetID id) {
  if (ctx.Sources == nullptr) return {{}, false};
  return ctx.Sources->PathOf(id);
}

// The display name of a prefab: "prefabs/Crate.vnprefab" gives "Crate". An ID without a path gives
// its short form, so the result can still be shown.
std::string Service::stem(AssetID id) {
  auto [path, ok] = pathOf(id);
  if (!ok) return id.Short();
  std::string base = strs::Base(path);
  const std::string ext = strs::Ext(path);
  if (!ext.empty() && strs::HasSuffix(base, ext)) base.resize(base.size() - ext.size());
  return base;
}

// The gate for operations that change prefabs. Play is checked first, so its message wins when the
// pipeline is absent too.
errs::Status Service::editable() {
  if (ctx.Docs != nullptr && ctx.Docs->InPlay())
    return std::unexpected(errs::New("editor.command", "prefabs cannot be changed during Play"));
  if (ctx.Sources == nullptr) return std::unexpected(errs::New("editor.command", "the asset pipeline is not available"));
  return {};
}

// A null document becomes an error result, but a document passed in must hold a scene. The
// returned record carries a pointer to the instance, not a copy of it.
errs::Result<Service::located> Service::locate(document::SceneDocument* doc, NodeID node, std::string_view key) {
  if (doc == nullptr) return std::unexpected(errs::New("editor.document", "no scene is open"));
  auto l = refactor::Locate(*doc->Scene(), node, key);
  if (!l) return std::unexpected(l.error());
  return located{l->Root, l->Instance, l->Key};
}

// The library is handed over as a borrowed pointer, null when none is fixed, so the result must
// not be used after SetLibrary has replaced it. The editor's hooks take precedence for the
// resolver; the service's assets only fill a gap.
scene::mutate::Env Service::env(scene::Scene& s) {
  scene::mutate::Env e = cmds::EnvFor(s, ctx.Hooks);
  // Without a fixed library each mutation document reads the prefabs afresh through the
  // resolver, as a new library from lib() would.
  e.Library = fixed.get();
  if (e.Resolver == nullptr) e.Resolver = deps.Assets;
  return e;
}

// Folds a failed locate and a failed nearest lookup into a false flag; callers need only the ID or
// a fallback.
std::pair<AssetID, bool> Service::nearestOf(document::SceneDocument* doc, NodeID node) {
  auto l = locate(doc, node, "");
  if (!l) return {{}, false};
  auto library = lib();
  auto n = refactor::Nearest(*library, l->instance->Prefab, l->key);
  if (!n) return {{}, false};
  return {*n, true};
}

// ---- facts -------------------------------------------------------------------------------

std::shared_ptr<const Info> Service::Info(document::SceneDocument* doc, NodeID node) {
  if (doc == nullptr || doc->Scene() == nullptr) return nullptr;
  scene::Scene& s = *doc->Scene();
  const NodeHandle h = s.Handle(node);
  if (!s.IsAlive(h)) return nullptr;
  auto owner = sceneio::OwnerRoot(s, h);
  if (!owner) return nullptr;
  // Changes in history, scene or assets each alter one part of the stamp. The structure revision
  // goes into the upper half: structure 2 and revision 5 give 0x200000005, so the two counters do
  // not cancel each other out while the revision fits in 32 bits.
  const uint64_t stamp[3] = {doc->History.Version(), (s.StructureRevision() << 32) ^ s.Revision(),
                             deps.Assets ? uint64_t(deps.Assets->Generation()) : 0};
  // Keyed by the owning root and not by the asked node, so questions about a crate and its lid
  // share one entry.
  const std::pair<uint32_t, NodeID> key{doc->ID, s.ID(owner->Root)};
  if (auto it = infos.find(key); it != infos.end())
    if (it->second->stamp[0] == stamp[0] && it->second->stamp[1] == stamp[1] && it->second->stamp[2] == stamp[2])
      return it->second;
  // A plain bound on memory: beyond 256 entries the whole cache goes. Callers that still hold a
  // result keep it alive through its shared pointer.
  if (infos.size() > 256) infos.clear();
  auto fresh = compute(doc, owner->Root, *owner->Instance);
  // The cast is valid because compute creates the object as non-const. The stamp is written before
  // the entry enters the cache, so later lookups can compare it.
  auto* w = const_cast<prefabs::Info*>(fresh.get());
  std::copy(std::begin(stamp), std::end(stamp), w->stamp);
  infos[key] = fresh;
  return fresh;
}

// Collects identity first, then the overrides, then lookup sets derived from them. A missing
// prefab or unreadable overrides end it early, with the identity fields filled and the sets empty.
std::shared_ptr<const Info> Service::compute(document::SceneDocument* doc, NodeHandle root,
                                             sceneio::PrefabInstance& pi) {
  scene::Scene& s = *doc->Scene();
  auto out = std::make_shared<prefabs::Info>();
  out->Root = s.ID(root);
  out->Prefab = pi.Prefab;
  out->Missing = pi.Missing;
  out->Keys = pi.Keys;
  out->Path = pathOf(pi.Prefab).first;
  if (pi.Missing) return out;
  auto library = lib();
  auto in = sceneio::Overrides(s, root, library.get());
  if (!in) return out;
  out->Overrides = std::move(in->Overrides);
  const prefab::Overrides& ov = out->Overrides;
  for (const auto& p : ov.Props) {
    // Orphaned entries remain in the override list but are kept out of the lookup sets, so a node
    // does not show as overridden because of them.
    if (p.Orphan) continue;
    out->props.insert({p.Node, p.Prop.Owner, p.Prop.Field});
    out->comps.insert({p.Node, p.Prop.Owner});
    out->touched.insert(p.Node);
  }
  for (const auto& a : ov.AddComps) {
    if (a.Orphan) continue;
    out->addComps.insert({a.Node, a.Comp.Owner});
    // An added component counts both as added and as a changed component, so a query on either set
    // finds it.
    out->comps.insert({a.Node, a.Comp.Owner});
    out->touched.insert(a.Node);
  }
  for (const auto& r : ov.RemoveComps) {
    out->removed[r.Node].push_back(r.Owner);
    out->touched.insert(r.Node);
  }
  // A changed child order is recorded on the parent, since no single child carries it.
  for (const auto& o : ov.Order) out->touched.insert(o.Parent);
  for (NodeHandle n : s.PreOrder()) {
    if (n == root || !s.IsAlive(n)) continue;
    bool below = false;
    // Walks up the parents until it meets the instance root or runs out at the zero handle; nodes
    // elsewhere in the scene are skipped.
    for (NodeHandle p = s.Parent(n); !p.IsZero(); p = s.Parent(p))
      if (p == root) {
        below = true;
        break;
      }
    if (!below) continue;
    const NodeID id = s.ID(n);
    // Nodes that came from the prefab are listed in Keys, so one below the root that is not listed
    // was added in this scene. Without Keys all nodes below count as added.
    if (!out->Keys || !out->Keys->contains(id)) out->added.insert(id);
  }
  return out;
}

Row Service::Row(document::SceneDocument* doc, NodeID node) {
  if (doc == nullptr || doc->Scene() == nullptr) return {};
  scene::Scene& s = *doc->Scene();
  const NodeHandle h = s.Handle(node);
  if (!s.IsAlive(h)) return {};
  // The scene's root is left out here, so it never reports a status as an instance of its own.
  if (h != s.Root())
    if (const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, h)) {
      // Missing is tested first and hides the root and nested states. The second value is true
      // only for a root that holds orphaned overrides.
      if (pi->Missing) return {StatusMissing, false};
      if (pi->Owner) return {StatusRoot, pi->Orphans != nullptr && !pi->Orphans->Empty()};
      if (pi->Nested) return {StatusNested, false};
    }
  // The node is no instance itself, so its status depends on the one that owns it: listed in Keys
  // means it came from the prefab, otherwise it was added.
  auto owner = sceneio::OwnerRoot(s, h);
  if (!owner || !owner->Instance->Owner) return {};
  const auto& keys = owner->Instance->Keys;
  return {keys && keys->contains(node) ? StatusInside : StatusAdded, false};
}

bool Service::Locked(document::SceneDocument* doc, NodeID node) {
  if (doc == nullptr || doc->Scene() == nullptr) return false;
  scene::Scene& s = *doc->Scene();
  const NodeHandle h = s.Handle(node);
  if (!s.IsAlive(h)) return false;
  auto owner = sceneio::OwnerRoot(s, h);
  // The root itself is never locked, so it can still be moved or deleted as a whole.
  if (!owner || !owner->Instance->Owner || owner->Root == h) return false;
  const auto& keys = owner->Instance->Keys;
  // Nodes added in the scene are absent from Keys and stay free to edit.
  return keys && keys->contains(node);
}

std::vector<Target> Service::Targets(document::SceneDocument* doc, NodeID node) {
  auto info = Info(doc, node);
  if (!info || info->Missing) return {};
  const prefabs::Target outer{stem(info->Prefab), false};
  // The prefab knows nothing of an added node, so only the outer prefab can take it.
  if (!info->Keys || !info->Keys->contains(node)) return {outer};
  scene::Scene& s = *doc->Scene();
  const NodeHandle root = s.Handle(info->Root);
  // Climbs from the node towards the instance root, which is excluded, and stops at the first
  // nested instance, the innermost one.
  for (NodeHandle h = s.Handle(node); h != root && s.IsAlive(h); h = s.Parent(h)) {
    const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, h);
    if (pi == nullptr || !pi->Nested) continue;
    std::string name;
    if (auto [near, ok] = nearestOf(doc, node); ok) {
      // When the nearest prefab is the outer one, listing both would offer the same target twice.
      if (near == info->Prefab) return {outer};
      name = stem(near);
    } else {
      // Falls back to the prefab recorded on the nested instance when the nearest one cannot be
      // resolved.
      name = stem(pi->Prefab);
    }
    return {{name, true}, outer};
  }
  return {outer};
}

// ---- helpers ---------------------------------------------------------------------------

std::string fileSafe(std::string_view name) {
  std::string out(strs::TrimSpace(name));
  for (char& c : out) {
    // The cast matters where char is signed: UTF-8 bytes above 127 would be negative, pass the
    // test for values below 32 and turn into dashes.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      c = '-';
  }
  size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  // Leading dots go after the replacement, and a name made of dots alone becomes empty and takes
  // the translated fallback below.
  out.erase(0, dots);
  if (out.empty()) return i18n::Tr("editor.prefabs.prefab", "Prefab");
  return out;
}

errs::Result<std::string> readFile(const std::string& abs) {
  auto r = project::ReadFile(abs);
  if (!r) return std::unexpected(errs::Wrap("editor.document", "cannot read the prefab", r.error()));
  return std::move(*r);
}

// Looks at ancestors only, not at the node itself: with a crate and its lid in the list, the lid
// is covered and the crate is not.
bool covered(scene::Scene& s, NodeHandle h, std::span<const NodeHandle> list) {
  for (NodeHandle p = s.Parent(h); !p.IsZero(); p = s.Parent(p))
    if (std::find(list.begin(), list.end(), p) != list.end()) return true;
  return false;
}

}  // namespace vorn::editor::core::prefabs
