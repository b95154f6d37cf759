/*
 * Builds live nodes from prefab instance blocks and works out the block again from the live nodes.
 * Loading expands the prefab with the block's overrides, chooses a scene id for each node and
 * passes the tree to loadNode as an ordinary node; the root then gets a PrefabInstance holding the
 * key map. Saving reads the live subtree back, finds the prefab keys through that map and diffs
 * against the bare prefab. Outside strict mode, an instance that cannot be expanded becomes a
 * placeholder that keeps its block.
 */
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/scene/prefab/diff.hpp"
#include "vorn/scene/prefab/equal.hpp"
#include "vorn/scene/prefab/expand.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/internal.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::scene::sceneio {

namespace errs = core::errs;
namespace ids = core::ids;
using errs::F;

namespace instances_detail {

// A placeholder node standing for an instance that cannot be expanded; the block is kept
// on it and written back unchanged.
errs::Status missingInstance(loader& l, const vntext::Node& block, NodeHandle parent, NodeID root,
                             const prefab::Instance& in, const std::string& reason) {
  // Checked before the placeholder is created, so a strict failure adds no node for this block.
  if (l.opts.Strict)
    return std::unexpected(errs::New("sceneio.strict", "prefab instance cannot be loaded", F("path", l.path),
                                     F("reason", reason)));
  std::string name = "Missing prefab";
  // in.IDs maps prefab keys to scene ids, so the keys that mean the root are those whose id is the
  // block's label. The first name override on such a key names the placeholder.
  std::unordered_set<std::string_view> rootKeys;
  for (const auto& [key, id] : in.IDs)
    if (id == root) rootKeys.insert(key);
  for (const prefab::PropOverride& p : in.Overrides.Props) {
    if (rootKeys.contains(p.Node) && p.Prop.Owner == "node" && p.Prop.Field == "name") {
      name = p.Value.S;
      break;
    }
  }
  const NodeHandle h = l.scene->CreateWithID(parent, name, l.opts.KeepIDs ? root : NodeID{});
  if (h.IsZero()) return std::unexpected(errs::New("sceneio.parse", "cannot create a node", F("path", l.path)));
  l.noteMade(h);
  // The document's id is tied to the node even when KeepIDs is off and the scene gave it another
  // one.
  if (!root.IsZero()) l.rememberDoc(root, h);
  if (PrefabInstance* pi = addInstance(*l.scene, h, in.Prefab, false, false, true))
    pi->Block = std::make_shared<const vntext::Node>(block.Clone());
  l.report->Missing.push_back({l.scene->ID(h), in.Prefab, reason});
  l.report->warn(l.path, block.Pos, "prefab instance " + name + " is kept as is: " + reason);
  return {};
}

}  // namespace instances_detail

// The cast relies on PrefabInstanceTypeID being the registry's id of exactly this type. Callers
// take null to mean that the node carries no instance.
PrefabInstance* InstanceOf(Scene& s, NodeHandle h) {
  return static_cast<PrefabInstance*>(s.GetByType(h, PrefabInstanceTypeID));
}

// Sets the four plain members only; Keys, Orphans, Extra and Block are left to the caller.
PrefabInstance* addInstance(Scene& s, NodeHandle h, AssetID prefab, bool owner, bool nested, bool missing) {
  PrefabInstance* pi = Add<PrefabInstance>(s, h);
  if (!pi) return nullptr;
  pi->Prefab = prefab;
  pi->Owner = owner;
  pi->Nested = nested;
  pi->Missing = missing;
  return pi;
}

errs::Status loadInstance(loader& l, const vntext::Node& block, NodeHandle parent) {
  using instances_detail::missingInstance;
  const NodeID root = localOf(block);
  // Receives what was read before a failure, so the placeholder can still use it.
  prefab::Instance partial;
  auto read = readInstance(l, block, &partial);
  if (!read) {
    // A block whose prefab id cannot be read is kept whole on a placeholder, like one
    // whose prefab is missing, so that saving the scene does not lose it.
    if (l.opts.Strict) return std::unexpected(read.error());
    return missingInstance(l, block, parent, root, partial, read.error().Text());
  }
  prefab::Instance& in = *read;

  std::shared_ptr<const prefab::Node> tree = l.lib->Prefab(in.Prefab);
  if (!tree) return missingInstance(l, block, parent, root, in, "prefab " + in.Prefab.String() + " is not imported");
  // Each expansion has its own limit, and all of one load share a larger one.
  auto expand = [&](const prefab::Overrides* ov) {
    int64_t budget = std::min(prefab::kMaxNodes, l.expansionBudget);
    const int64_t start = budget;
    auto e = prefab::Expand(l.lib, *tree, ov, &budget);
    // If budget starts at 100 and Expand leaves 70, the load's allowance drops by 30. This happens
    // before the result is checked, so a failed expansion is charged as well.
    l.expansionBudget -= start - budget;
    return e;
  };
  // The bare expansion shows which keys belong to the prefab itself; the one with overrides gives
  // the tree to build.
  auto base = expand(nullptr);
  if (!base) return missingInstance(l, block, parent, root, in, base.error().Text());
  auto exp = expand(&in.Overrides);
  if (!exp) return missingInstance(l, block, parent, root, in, exp.error().Text());

  std::unordered_set<prefab::Key> prefabKeys;
  base->Tree.Walk([&](const prefab::Node& n, const prefab::Node*) { prefabKeys.insert(n.Key); });

  // The scene id of every node: the root's from the block, the recorded ones, fresh ones
  // for prefab nodes the block does not know, and the own ids of nodes the overrides add.
  std::unordered_map<prefab::Key, NodeID> chosen;
  prefab::IDMap idmap;
  exp->Tree.Walk([&](const prefab::Node& n, const prefab::Node* p) {
    NodeID id;
    if (!p) {
      // Tested first, so the block's label wins over an id recorded for the root's key.
      id = root;
    } else if (auto it = in.IDs.find(n.Key); it != in.IDs.end()) {
      id = it->second;
    } else if (prefabKeys.contains(n.Key)) {
      // For example, a node added to the prefab after the block was written.
      id = ids::NewNodeID();
    } else {
      id = prefab::KeyID(n.Key);
    }
    chosen[n.Key] = id;
    idmap[prefab::KeyID(n.Key)] = id;
  });
  // References in the tree still use ids derived from prefab keys. They can be rewritten only once
  // the walk has chosen every id, and must be before modelNode turns the tree into a document
  // node.
  prefab::MapRefs(idmap, exp->Tree);

  writer w;
  w.reg = l.reg;
  w.lib = l.lib;
  const vntext::Node obj = modelNode(
      w, exp->Tree, [&](const prefab::Node& n) { return chosen[n.Key]; }, &prefabKeys);
  // The first node made below is the instance's root; an instance nested in this one may
  // make it, so the watch of an enclosing instance is kept and handed back.
  const int64_t outerAt = l.watchAt;
  const NodeHandle outerSeen = l.watched;
  const int64_t before = l.made;
  l.watchAt = before;
  l.watched = {};
  auto loaded = loadNode(l, obj, parent);
  const NodeHandle first = l.watched;
  l.watchAt = outerAt;
  // If the enclosing instance watches at 5 and this one also starts at 5, they share their first
  // node, so it is passed outward. If the outer root was already made, this one starts later and
  // outerSeen is kept.
  l.watched = outerAt == before && outerSeen.IsZero() ? first : outerSeen;
  if (!loaded) return loaded;
  if (l.made == before) return {};

  const NodeHandle h = first;
  PrefabInstance* pi = addInstance(*l.scene, h, in.Prefab, true, false, false);
  if (!pi) return {};
  auto keys = std::make_shared<KeyMap>();
  for (const auto& [key, id] : chosen) {
    // Nodes added by overrides get no entry, which is how computeInstance later tells them from
    // prefab nodes. Entries use the id the scene gave the node, which can differ from the chosen
    // one.
    if (!prefabKeys.contains(key)) continue;
    if (const NodeHandle found = l.docNode(id); !found.IsZero()) (*keys)[l.scene->ID(found)] = key;
  }
  pi->Keys = std::move(keys);
  // Joins the orphans the block already had with those this expansion could not place.
  auto orphans = std::make_shared<prefab::Overrides>(in.Overrides.Orphans());
  orphans->Merge(exp->Orphans);
  pi->Orphans = std::move(orphans);
  if (auto* raw = dynamic_cast<const rawObjects*>(in.Raw.get())) pi->Extra = std::make_shared<const vntext::NodeList>(cloneNodes(raw->Nodes));
  pi->Block = std::make_shared<const vntext::Node>(block.Clone());
  if (!exp->Orphans.Empty())
    l.report->warn(l.path, block.Pos,
                   "some overrides of " + std::string(l.scene->Name(h)) +
                       " lost their target in the prefab and are kept as unused");
  return {};
}

// Returns nothing when the live subtree cannot be compared with its prefab. In that case
// instance() falls back to the stored block and Overrides() reports an error.
std::optional<prefab::Instance> computeInstance(const writer& w, Scene& s, NodeHandle h, const PrefabInstance& pi) {
  if (!w.lib) return std::nullopt;
  std::shared_ptr<const prefab::Node> tree = w.lib->Prefab(pi.Prefab);
  if (!tree) return std::nullopt;
  auto base = prefab::Expand(w.lib, *tree, nullptr);
  if (!base) return std::nullopt;

  writer flat;
  flat.reg = w.reg;
  flat.lib = w.lib;
  // Writing h as an instance block would lead back into this function, so h is named as the node
  // to write out.
  flat.flatRoot = h;
  auto obj = node(flat, s, h);
  if (!obj) return std::nullopt;
  // Takes the warnings of reading back, which are dropped.
  Report scratch;
  loader rl;
  rl.reg = w.reg;
  rl.report = &scratch;
  rl.path = "instance";
  auto live = readModel(rl, *obj);
  if (!live) return std::nullopt;

  static const KeyMap noKeys;
  const KeyMap& keys = pi.Keys ? *pi.Keys : noKeys;
  prefab::IDMap idmap;
  for (const auto& [id, key] : keys) idmap[id] = prefab::KeyID(key);
  prefab::Instance out;
  out.Prefab = pi.Prefab;
  // The key map separates prefab nodes from additions: a node with an entry gets its prefab key
  // back, another one a key made from its own id.
  live->WalkMut([&](prefab::Node& n, prefab::Node*) {
    if (auto it = keys.find(n.Local); it != keys.end()) {
      n.Key = it->second;
      out.IDs[it->second] = n.Local;
    } else {
      n.Key = prefab::LocalKey(n.Local);
      if (n.Instance) n.Origin = std::move(n.Instance);
    }
  });
  // With different roots the diff would compare unrelated trees.
  if (live->Key != base->Tree.Key) return std::nullopt;
  // Undoes the mapping made at load. Without it, references between the instance's own nodes would
  // differ from the prefab and show up as overrides.
  prefab::MapRefs(idmap, *live);
  out.Overrides = prefab::Diff(*live, base->Tree);
  // No live node reflects these, so the diff cannot find them.
  if (pi.Orphans) out.Overrides.Merge(*pi.Orphans);
  out.Overrides.Sort();
  if (pi.Extra && !pi.Extra->empty()) out.Raw = std::make_shared<rawObjects>(cloneNodes(*pi.Extra));
  return out;
}

std::optional<vntext::Node> instance(const writer& w, Scene& s, NodeHandle h, const PrefabInstance& pi) {
  if (!pi.Missing) {
    if (auto in = computeInstance(w, s, h, pi)) return instanceBlock(w, s.ID(h), *in);
  }
  if (pi.Block) {
    // The stored block is shared and must not change, so a copy gets the node's current id as its
    // label. Edits made since loading are not in it.
    vntext::Node b = pi.Block->Clone();
    b.Label = s.ID(h).String();
    return b;
  }
  return std::nullopt;
}

std::optional<NodeHandle> PrefabRoot(Scene& s, NodeHandle h) {
  while (!h.IsZero() && h != s.Root() && s.IsAlive(h)) {
    // Unlike OwnerRoot, this stops at the nearest node with the component, whatever its flags.
    if (InstanceOf(s, h)) return h;
    h = s.Parent(h);
  }
  return std::nullopt;
}

errs::Result<NodeHandle> Instantiate(Scene& s, NodeHandle parent, const Template& t) {
  LoadedInto r = LoadInto(s, parent, t.Doc, "prefab " + t.Prefab.Short(), LoadOptions{}, nullptr);
  if (r.Err) return std::unexpected(r.Err);
  // A zero parent means the scene root; the comparison below needs the actual handle.
  const NodeHandle p = parent.IsZero() ? s.Root() : parent;
  for (NodeHandle h : r.Created) {
    if (s.Parent(h) != p) continue;
    const PrefabInstance* had = InstanceOf(s, h);
    // Read before addInstance overwrites the flag, so a template root that loaded as a placeholder
    // stays marked as one.
    const bool missing = had && had->Missing;
    addInstance(s, h, t.Prefab, false, false, missing);
    return h;
  }
  return std::unexpected(
      errs::New("sceneio.parse", "prefab template has no root node", F("prefab", t.Prefab.String())));
}

}  // namespace vorn::scene::sceneio
