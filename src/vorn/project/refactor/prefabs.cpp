/*
 * Carries changes between a scene and its prefabs in both directions. Applying goes from Locate,
 * which finds the instance, through PlanApply, which splits its overrides into those baked into
 * prefab models and those that stay, to ApplyPrefab, which puts the new models in the library and
 * reloads the instances in one undoable step. The changed prefab texts are returned as edits and
 * not written there. CreatePrefab does write: it saves a node as a new file, imports it and
 * replaces the node by an instance, removing the file again when a later step fails.
 */
#include "vorn/project/refactor/prefabs.hpp"

#include <algorithm>
#include <unistd.h>

#include "vorn/project/project.hpp"
#include "vorn/project/refactor/bake.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::project::refactor {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace prefab = vorn::scene::prefab;
namespace sceneio = vorn::scene::sceneio;
using errs::F;
using scene::NodeHandle;

namespace prefabflow_detail {

errs::Error refuse(std::string msg) { return errs::New("editor.command", std::move(msg)); }

// A new kind of override has to be added here as well, or a pick that selects nothing else would
// be reported as matching nothing.
bool empty(const prefab::Overrides& o) {
  return o.Props.empty() && o.AddComps.empty() && o.RemoveComps.empty() && o.AddNodes.empty() && o.Remove.empty() &&
         o.Order.empty();
}

// Whether h is root or lies below it.
bool within(const scene::Scene& s, NodeHandle h, NodeHandle root) {
  // Climbs from h through its parents and ends at the zero handle above the scene root. The test
  // comes before the step up, so root counts as lying within itself.
  for (NodeHandle n = h; !n.IsZero(); n = s.Parent(n))
    if (n == root) return true;
  return false;
}

}  // namespace prefabflow_detail

namespace pfd = prefabflow_detail;

// Loads the project's prefabs into a new library. One that cannot be read or parsed is noted in
// Errors and left out while the rest still load, so the caller gets a usable library even when
// Errors is not empty.
LibraryResult PrefabLibrary(const schema::Registry& reg, const refs::Source& src, asset::Resolver* res) {
  LibraryResult out;
  out.Library = std::make_unique<sceneio::Library>(&reg, res);
  for (const refs::AssetInfo& a : src.Assets()) {
    if (a.Kind != "prefab") continue;
    auto bytes = ReadFile(src.Abs(a.Path));
    if (!bytes) {
      out.Errors.push_back(errs::Wrap("vfs.io", "cannot read " + a.Path, bytes.error()));
      continue;
    }
    auto model = sceneio::ParsePrefab(*bytes, a.Path, reg);
    if (!model) {
      out.Errors.push_back(model.error());
      continue;
    }
    out.Library->Set(a.ID, std::make_shared<const prefab::Node>(std::move(*model)));
  }
  return out;
}

// Finds the instance that owns a node and the key that names the node inside it. A key passed in
// wins, then the one the instance recorded for the node, and last the node's own id as text.
errs::Result<Located> Locate(scene::Scene& s, NodeID node, std::string_view key) {
  NodeHandle h = s.Handle(node);
  if (!s.IsAlive(h)) return std::unexpected(errs::New("scene.dead_node", "node is not in the scene"));
  auto owner = sceneio::OwnerRoot(s, h);
  if (!owner) return std::unexpected(pfd::refuse(std::string(s.Name(h)) + " is not part of a prefab instance"));
  if (owner->Instance->Missing)
    return std::unexpected(pfd::refuse("the prefab of " + std::string(s.Name(owner->Root)) + " is missing"));
  Located l{owner->Root, owner->Instance, std::string(key)};
  if (l.Key.empty() && owner->Instance->Keys) {
    auto it = owner->Instance->Keys->find(node);
    if (it != owner->Instance->Keys->end()) l.Key = it->second;
  }
  if (l.Key.empty()) l.Key = node.String();
  return l;
}

// The prefix for the keys of nodes added below parentKey. Below the root of a nested instance it
// is the whole parent key; otherwise it is the part before the last slash, so that the new node
// shares its parent's level. For a plain parent, "a/b" gives "a" and "b" gives an empty prefix;
// were "b" a nested root, it would give "b".
std::string addPrefix(const prefab::Node& expanded, std::string_view parentKey) {
  bool nestedRoot = false;
  for (const prefab::Node& c : expanded.Children) {
    const prefab::Node* n = c.Find(parentKey);
    if (n != nullptr) {
      nestedRoot = n->Origin != nullptr;
      break;
    }
  }
  if (nestedRoot) return std::string(parentKey);
  size_t slash = parentKey.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(parentKey.substr(0, slash));
}

errs::Result<ApplyPlan> PlanApply(scene::Scene& s, sceneio::Library& lib, const PrefabChange& c) {
  if (c.Level == prefab::Level::Orphan) return std::unexpected(pfd::refuse("unused overrides cannot be applied"));
  auto loc = Locate(s, c.Node, c.Key);
  if (!loc) return std::unexpected(loc.error());
  auto inst = sceneio::Overrides(s, loc->Root, &lib);
  if (!inst) return std::unexpected(inst.error());
  // Stays empty when the instance recorded no key for its root.
  std::string rootKey;
  if (loc->Instance->Keys) {
    auto it = loc->Instance->Keys->find(s.ID(loc->Root));
    if (it != loc->Instance->Keys->end()) rootKey = it->second;
  }
  prefab::Pick pick{c.Level, loc->Key, c.Prop.Owner, c.Prop.Field};
  // Selected goes into the prefab and Rest stays on the instance. The overrides are moved out
  // here, but the instance's prefab id and ids are still needed below.
  prefab::SplitResult split = prefab::Split(pick, rootKey, std::move(inst->Overrides));
  if (pfd::empty(split.Selected)) return std::unexpected(mutate::ErrNothingMatches());

  std::shared_ptr<const prefab::Node> model = lib.Prefab(inst->Prefab);
  if (!model) return std::unexpected(pfd::refuse("the prefab is not loaded"));
  // Expanded from the model as it was before the bake, because the parents of the added nodes are
  // looked up in that tree.
  auto expanded = prefab::Expand(&lib, *model, nullptr);
  if (!expanded) return std::unexpected(expanded.error());

  baker b(lib);
  if (auto ok = b.bake(inst->Prefab, c.Nearest, split.Selected); !ok) return std::unexpected(ok.error());

  // The scene nodes the apply moves into the prefab keep their ids.
  std::map<prefab::Key, NodeID> keyIDs = inst->IDs;
  for (const prefab::NodeAdd& add : split.Selected.AddNodes) {
    const std::string prefix = addPrefix(expanded->Tree, add.Parent);
    add.Node.Walk([&](const prefab::Node& n, const prefab::Node*) {
      // A node that itself stands for an instance gets no entry of its own.
      if (n.Instance) return;
      const std::string id = n.Local.String();
      // With prefix "a" and local id "b" the key is "a/b"; without a prefix it is just "b".
      keyIDs[prefix.empty() ? id : prefix + "/" + id] = n.Local;
    });
  }

  ApplyPlan plan;
  plan.Root = s.ID(loc->Root);
  plan.Prefab = inst->Prefab;
  plan.Target = inst->Prefab;
  // The text as it stands before the apply, kept so that undoing can bring it back exactly.
  plan.Before = sceneio::SaveSubtreeWith(s, loc->Root, &lib);
  prefab::Instance rest;
  rest.Prefab = inst->Prefab;
  rest.Overrides = std::move(split.Rest);
  rest.IDs = std::move(keyIDs);
  // The block is encoded under the root's present id, so the node that replaces the root can still
  // be addressed by it.
  plan.After = sceneio::EncodeInstance(*s.Registry(), plan.Root, rest);
  if (c.Nearest)
    if (auto target = b.Nearest(inst->Prefab, loc->Key)) plan.Target = *target;
  // Taken last, because the baker is still asked for the nearest target just above. Without such a
  // target, the plan keeps the instance's own prefab.
  plan.Models = std::move(b.models);
  return plan;
}

// Pairs each baked model with the present bytes of its file, so an edit holds both the old and the
// new text. Any prefab that is unknown or unreadable fails the whole call, so no partial list is
// returned.
errs::Result<std::vector<Edit>> ApplyPlan::Edits(const schema::Registry& reg, const refs::Source& src) const {
  std::vector<Edit> out;
  for (const auto& [id, model] : Models) {
    auto path = src.PathOf(id);
    if (!path) return std::unexpected(errs::New("editor.document", "prefab " + id.Short() + " is not in the project"));
    auto bytes = ReadFile(src.Abs(*path));
    if (!bytes) return std::unexpected(errs::Wrap("editor.document", "cannot read the prefab", bytes.error()));
    std::string encoded = sceneio::EncodePrefab(reg, model.get());
    // A model that encodes to exactly what is on disk needs no edit.
    if (encoded == *bytes) continue;
    out.push_back(Edit{id, *path, std::move(*bytes), std::move(encoded)});
  }
  std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.Path < b.Path; });
  return out;
}

// Saves the other instances of the scene as text so that they can be reloaded against changed
// models. It has to run while the library still holds the old models, since what an instance
// overrides depends on the prefab it is compared with.
InstanceBlocks instanceBlocks(scene::Scene& s, sceneio::Library& lib, NodeID applied) {
  InstanceBlocks out;
  const NodeHandle root = s.Handle(applied);
  const std::vector<NodeHandle> order = s.PreOrder();  // a copy: saving may rebuild the list
  for (NodeHandle h : order) {
    // The scene root is passed over because it cannot be replaced.
    if (h == s.Root() || !s.IsAlive(h)) continue;
    // Whatever lies inside the applied instance is already covered by the plan's own text.
    if (!root.IsZero() && pfd::within(s, h, root)) continue;
    const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, h);
    if (pi == nullptr || !pi->Owner || pi->Missing) continue;
    const NodeID id = s.ID(h);
    out.Saved[id] = sceneio::SaveSubtreeWith(s, h, &lib);
    out.Order.push_back(id);
  }
  return out;
}

// Planning, encoding the edits and saving the other instances come first, so a failure in planning
// or encoding returns before the library has been given a new model.
errs::Result<PrefabResult> ApplyPrefab(mutate::Document& doc, sceneio::Library& lib, const refs::Source& src,
                                       const PrefabChange& c) {
  scene::Scene& s = *doc.Scene;
  auto plan = PlanApply(s, lib, c);
  if (!plan) return std::unexpected(plan.error());
  auto edits = plan->Edits(*s.Registry(), src);
  if (!edits) return std::unexpected(edits.error());
  InstanceBlocks others = instanceBlocks(s, lib, plan->Root);

  std::map<AssetID, std::shared_ptr<const prefab::Node>> previous;
  for (const auto& [id, model] : plan->Models) {
    // This is null for a prefab the library did not hold, and the rollback then unsets the id
    // instead of restoring a model.
    previous[id] = lib.Prefab(id);
    lib.Set(id, model);
  }
  std::vector<mutate::Op> ops;
  // The applied instance goes first and the others follow in scene order; the inverse is patched
  // below by relying on this order.
  ops.push_back(mutate::Replace("#" + plan->Root.String(), plan->After));
  for (const NodeID& id : others.Order) ops.push_back(mutate::Replace("#" + id.String(), others.Saved[id]));
  auto run = doc.Apply("Apply Prefab", ops);
  if (!run) {
    for (const auto& [id, model] : previous) {
      if (model) {
        lib.Set(id, model);
      } else {
        lib.Unset(id);
      }
    }
    return std::unexpected(run.error());
  }
  // Undoing restores every instance from the text it was saved as before the apply.
  auto& inverse = run->Inverse.Ops;
  // The inverse runs backwards. For the applied root and two others A and B, n is 3 and the
  // inverse holds B, A, root: index 2 gets the root's text, j = 0 fills index 1 with A and j = 1
  // fills index 0 with B. The texts recorded by the step itself were saved after the library had
  // changed, which is why they are replaced.
  const size_t n = ops.size();
  if (inverse.size() == n) {
    inverse[n - 1].Fragment = plan->Before;
    for (size_t j = 0; j + 1 < n; ++j) inverse[n - 2 - j].Fragment = others.Saved[others.Order[j]];
  }
  return PrefabResult{std::move(*edits), std::move(*run)};
}

// Tells two refusals apart: a node that is already the root of an instance, and a node somewhere
// inside one.
errs::Status CheckCreate(scene::Scene& s, NodeHandle h) {
  if (h == s.Root()) return std::unexpected(pfd::refuse("the scene root cannot become a prefab"));
  const std::string name(s.Name(h));
  if (const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, h); pi != nullptr && pi->Owner)
    return std::unexpected(pfd::refuse(name + " is already a prefab instance, use Create Variant"));
  if (auto owner = sceneio::OwnerRoot(s, h); owner && owner->Root != h)
    return std::unexpected(pfd::refuse(name + " belongs to a prefab instance, unpack it first"));
  return {};
}

// Finds the scene node that matches a key of the expanded new prefab. A key without a slash is
// itself a scene node's id. In "A/B", A names a nested instance and B is looked up among the keys
// that instance recorded.
std::optional<NodeID> sceneIDOf(scene::Scene& s, std::string_view key) {
  const size_t slash = key.find('/');
  auto head = ids::ParseNodeID(key.substr(0, slash));
  if (!head) return std::nullopt;
  if (slash == std::string_view::npos) {
    if (s.IsAlive(s.Handle(*head))) return *head;
    return std::nullopt;
  }
  const std::string_view rest = key.substr(slash + 1);
  NodeHandle h = s.Handle(*head);
  if (s.IsAlive(h)) {
    if (const sceneio::PrefabInstance* pi = sceneio::InstanceOf(s, h); pi != nullptr) {
      if (pi->Keys)
        for (const auto& [id, k] : *pi->Keys)
          if (k == rest) return id;
      // A live instance that does not know the key ends the search; only when the head is no live
      // instance is the last part of the key tried as a scene id.
      return std::nullopt;
    }
  }
  if (auto local = prefab::KeyLocal(key); local && s.IsAlive(s.Handle(*local))) return *local;
  return std::nullopt;
}

// Builds the instance text that takes the place of h. Prefab keys are mapped to the ids the scene
// nodes already have, so those nodes keep their ids after the replacement; a key without a
// matching node is left out.
errs::Result<std::string> LinkBlock(scene::Scene& s, NodeHandle h, sceneio::Library& lib, const AssetID& prefabID) {
  std::shared_ptr<const prefab::Node> model = lib.Prefab(prefabID);
  if (!model) return std::unexpected(pfd::refuse("the new prefab did not import"));
  auto expanded = prefab::Expand(&lib, *model, nullptr);
  if (!expanded) return std::unexpected(expanded.error());
  prefab::Instance inst;
  inst.Prefab = prefabID;
  expanded->Tree.Walk([&](const prefab::Node& n, const prefab::Node*) {
    if (auto id = sceneIDOf(s, n.Key)) inst.IDs[n.Key] = *id;
  });
  const NodeID id = s.IsAlive(h) ? s.ID(h) : NodeID{};
  return sceneio::EncodeInstance(*s.Registry(), id, inst);
}

errs::Result<Created> CreatePrefab(Pipeline& pipe, mutate::Document& doc, sceneio::Library& lib,
                                   std::string_view address, std::string_view path) {
  scene::Scene& s = *doc.Scene;
  auto h = doc.Node(address);
  if (!h) return std::unexpected(h.error());
  // Both this check and the one for an existing file come before the write, so a refusal leaves
  // the disk as it was and no existing file is overwritten.
  if (auto ok = CheckCreate(s, *h); !ok) return std::unexpected(ok.error());
  const std::string abs = pipe.Abs(path);
  if (Exists(abs)) return std::unexpected(errs::New("vfs.bad_path", std::string(path) + " already exists"));

  sceneio::Library fresh(s.Registry(), s.Resolver());
  const std::string bytes = sceneio::SaveSubtreeWith(s, *h, &fresh);
  if (auto ok = WriteAtomic(abs, bytes); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write " + std::string(path), ok.error()));

  // Used for each failure after the write. It removes the new file and its .meta file and scans
  // again so that the pipeline notices they are gone. Errors on the way are dropped, since the
  // caller needs the one that caused the clean-up.
  auto cleanUp = [&](errs::Error e) -> errs::Result<Created> {
    (void)::unlink(abs.c_str());
    (void)::unlink((abs + ".meta").c_str());
    (void)pipe.Scan();
    return std::unexpected(std::move(e));
  };
  if (ScanResult sr = pipe.Scan(); sr.Err) return cleanUp(sr.Err);
  // The pipeline can only name the asset once the file exists and was scanned, so an unsuitable
  // path shows up here, after the write.
  auto id = pipe.Lookup(path);
  if (!id)
    return cleanUp(errs::New("vfs.bad_path",
                             std::string(path) + " has no importer or is outside assets, scenes, scripts and prefabs",
                             F("path", path)));
  BatchResult imported = pipe.Import({*id});
  if (imported.Err) return cleanUp(imported.Err);
  // A run without an error of its own can still list this asset among its failures, so both places
  // are checked.
  if (imported.Batch) {
    auto failed = imported.Batch->Failed.find(*id);
    if (failed != imported.Batch->Failed.end()) return cleanUp(failed->second);
  }
  auto model = sceneio::ParsePrefab(bytes, path, *s.Registry());
  if (!model) return cleanUp(model.error());
  // The model must be in the library before LinkBlock, which looks it up there by id.
  lib.Set(*id, std::make_shared<const prefab::Node>(std::move(*model)));

  auto block = LinkBlock(s, *h, lib, *id);
  errs::Error err;
  if (block) {
    std::vector<mutate::Op> ops{mutate::Replace("#" + s.ID(*h).String(), *block)};
    auto run = doc.Apply("Create Prefab", ops);
    if (run) return Created{*id, std::move(*run)};
    err = run.error();
  } else {
    err = block.error();
  }
  // The clean-up only handles files, so the library entry is taken back here first.
  lib.Unset(*id);
  return cleanUp(std::move(err));
}

}  // namespace vorn::project::refactor
