// Prefab instances in scene documents: placing a new instance, reverting overrides and
// unpacking an instance into plain nodes.
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/prefab/select.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::scene::mutate {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
using errs::F;

namespace mutate_prefab {

// Root is the root node of the instance and Addressed the ID of the node the caller named, which
// may be the root or a node inside it. Instance points at the scene's own record, so what is
// needed after the nodes are replaced must be copied first.
struct owning {
  NodeHandle Root;
  ids::NodeID Addressed;
  sceneio::PrefabInstance* Instance;
};

}  // namespace mutate_prefab

// Encodes an instance without overrides as text under a new node ID and loads it below the parent.
// The redo inserts the saved subtree, since instantiating again would draw a different ID.
errs::Result<Step> Document::instantiate(Result& r, const Op& op) {
  auto parent = Node(op.Parent);
  if (!parent) return std::unexpected(parent.error());
  auto prefabID = AssetID(op.Prefab);
  if (!prefabID) return std::unexpected(prefabID.error());
  // Asked before any node exists, so an unknown prefab fails with the scene untouched.
  if (auto t = library()->Template(*prefabID); !t) return std::unexpected(t.error());
  prefab::Instance in;
  in.Prefab = *prefabID;
  const std::string text = sceneio::EncodeInstance(*reg_, ids::NewNodeID(), in);
  auto h = load(*parent, text, "prefab");
  if (!h) return std::unexpected(h.error());
  if (!op.Name.empty()) Scene->SetName(*h, op.Name);
  if (auto ok = place(*h, *parent, op); !ok) {
    // The nodes are already loaded at this point; they must go again for a failed operation to
    // leave the document as it was.
    Scene->Destroy(*h);
    Scene->Flush();
    return std::unexpected(ok.error());
  }
  r.Created.push_back(idRef(*h));
  Step st;
  st.inv = RemoveNode(idRef(*h));
  // The index is read after place, so a redo lands at the final position.
  st.redo = Insert(idRef(*parent), subtree(*h)).At(ChildIndex(*Scene, *h));
  st.change = change(op.Kind, *h);
  st.change.Path = prefabID->String();
  return st;
}

namespace mutate_prefab {

// Refuses the scene root, and also a node whose owning instance is rooted there.
errs::Result<owning> owner(Document& d, std::string_view address) {
  auto h = d.Node(address);
  if (!h) return std::unexpected(h.error());
  scene::Scene& s = *d.Scene;
  if (*h != s.Root())
    if (auto o = sceneio::OwnerRoot(s, *h); o && o->Root != s.Root())
      return owning{o->Root, s.ID(*h), o->Instance};
  return std::unexpected(
      errs::New("editor.command", d.nodeName(*h) + " is not part of a prefab instance"));
}

bool empty(const prefab::Overrides& o) {
  return o.Props.empty() && o.AddComps.empty() && o.RemoveComps.empty() && o.AddNodes.empty() && o.Remove.empty() &&
         o.Order.empty();
}

}  // namespace mutate_prefab

// Splits the instance's overrides into the picked ones and the rest, then rebuilds the instance
// from the rest under the same root ID.
errs::Result<Step> Document::revertPrefab(const Op& op) {
  auto o = mutate_prefab::owner(*this, op.Node);
  if (!o) return std::unexpected(o.error());
  if (o->Instance->Missing)
    return std::unexpected(errs::New("editor.command", "the prefab of " + nodeName(o->Root) + " is missing"));
  prefab::Level level = prefab::Level::All;
  if (op.Level.empty() || op.Level == "all") {
    level = prefab::Level::All;
  } else if (op.Level == "property") {
    level = prefab::Level::Property;
  } else if (op.Level == "component") {
    level = prefab::Level::Component;
  } else if (op.Level == "node") {
    level = prefab::Level::Node;
  } else if (op.Level == "orphan") {
    level = prefab::Level::Orphan;
  } else {
    return std::unexpected(errs::New("editor.command", "level is property, component, node, all or orphan"));
  }
  const auto& keys = o->Instance->Keys;
  // An explicit key wins, then the key the instance's map holds for the addressed node, then that
  // node's own ID as text.
  prefab::Key key = op.Key;
  if (key.empty()) {
    if (keys)
      if (auto it = keys->find(o->Addressed); it != keys->end()) key = it->second;
    if (key.empty()) key = o->Addressed.String();
  }
  prefab::Key rootKey;
  if (keys)
    if (auto it = keys->find(Scene->ID(o->Root)); it != keys->end()) rootKey = it->second;
  auto in = sceneio::Overrides(*Scene, o->Root, library());
  if (!in) return std::unexpected(in.error());
  prefab::SplitResult split = prefab::Split(prefab::Pick{level, key, op.Owner, op.Field}, rootKey, std::move(in->Overrides));
  // Checked before anything is replaced, so a revert that picks nothing leaves the scene alone.
  if (mutate_prefab::empty(split.Selected)) return std::unexpected(ErrNothingMatches());
  in->Overrides = std::move(split.Rest);
  const std::string text = sceneio::EncodeInstance(*reg_, Scene->ID(o->Root), *in);
  auto rep = replaceWith(o->Root, text, op.Kind);
  if (!rep) return std::unexpected(rep.error());
  return std::move(rep->Step);
}

errs::Result<Step> Document::unpack(const Op& op) {
  auto o = mutate_prefab::owner(*this, op.Node);
  if (!o) return std::unexpected(o.error());
  // Both are copied before replaceWith exchanges the nodes they are read from; the shared pointer
  // keeps the key map alive for the loop below.
  const std::shared_ptr<const sceneio::KeyMap> keys = o->Instance->Keys;
  const bool missing = o->Instance->Missing;
  const std::string flat = sceneio::SaveFlat(*Scene, o->Root, op.Deep);
  auto rep = replaceWith(o->Root, flat, op.Kind);
  if (!rep) return std::unexpected(rep.error());
  // In a shallow unpack the nested instances stay instances, but lose the outer one that held
  // their keys. Each becomes an owner with a key map of its own.
  if (!op.Deep && !missing && keys) {
    sceneio::Library* lib = library();
    for (const auto& [id, key] : *keys) {
      // A key with a slash lies inside a nested instance and is handled with that instance's root.
      if (key.find('/') != std::string::npos) continue;
      const NodeHandle n = Scene->Handle(id);
      if (!Scene->IsAlive(n)) continue;
      sceneio::PrefabInstance* pi = sceneio::InstanceOf(*Scene, n);
      if (!pi || !pi->Nested) continue;
      std::shared_ptr<const prefab::Node> tree = lib->Prefab(pi->Prefab);
      if (!tree) continue;
      auto fresh = std::make_shared<sceneio::KeyMap>();
      (*fresh)[id] = tree->Local.String();
      const std::string prefix = key + "/";
      // Keys are made relative to the nested root: under root key "a", "a/b/c" becomes "b/c". The
      // slash in the prefix keeps "ab/c" out.
      for (const auto& [other, k] : *keys)
        if (k.starts_with(prefix)) (*fresh)[other] = k.substr(prefix.size());
      pi->Owner = true;
      pi->Nested = false;
      pi->Keys = std::move(fresh);
    }
    // The redo was made before the loop changed the nested instances, so its fragment is taken
    // again to include them as owners.
    rep->Step.redo.Fragment = subtree(rep->New);
  }
  return std::move(rep->Step);
}

}  // namespace vorn::scene::mutate
