/*
 * Turns a tree with prefab instances into a tree of plain nodes. Expand sets up the shared state
 * and calls expandTree, which copies the tree with build and then applies the overrides. For an
 * instance, build calls expandInstance, which goes back into expandTree for the prefab's own tree
 * and gives the result new keys. One state passes through the whole recursion, so nesting and node
 * count are limited over all levels together.
 */
#include "vorn/scene/prefab/expand.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/scene/prefab/equal.hpp"

namespace vorn::scene::prefab {

namespace errs = core::errs;
using errs::F;

namespace expand_detail {

// The budget is a pointer because every level draws on the same count; limit keeps the starting
// value for the error text.
struct state {
  Library* lib;
  std::vector<AssetID> stack;  // prefabs being expanded, innermost last
  int64_t* budget;
  int64_t limit;  // the budget at the start
};

errs::Error tooMany(const state& st) {
  return errs::New("prefab.size", "prefab instances expand to too many nodes", F("limit", st.limit));
}

errs::Result<Expansion> expandTree(state& st, const Node& tree, const Overrides* ov);

// A placeholder for an instance whose prefab is not available.
Node placeholder(const Node& n, const std::shared_ptr<Instance>& inst) {
  Node p;
  p.Local = n.Local;
  p.Space3D = n.Space3D;
  p.Key = n.Local.String();
  p.Missing = true;
  p.Origin = inst;
  // The instance's own components are used when there are some, so they survive while the prefab
  // is absent.
  p.Comps = n.Comps.empty() ? NewNode(n.Local, "Missing prefab", n.Space3D).Comps : CloneComps(n.Comps);
  return p;
}

errs::Result<Node> expandInstance(state& st, const Node& n) {
  const std::shared_ptr<Instance>& inst = n.Instance;
  // The shared pointer keeps the prefab's tree alive while it is being expanded.
  std::shared_ptr<const Node> tree = st.lib ? st.lib->Prefab(inst->Prefab) : nullptr;
  if (!tree) return placeholder(n, inst);
  // Only prefabs now being expanded count. The same prefab may appear twice side by side, since
  // its entry is popped after each expansion.
  if (std::find(st.stack.begin(), st.stack.end(), inst->Prefab) != st.stack.end())
    return std::unexpected(
        errs::New("prefab.cycle", "prefab contains an instance of itself", F("prefab", inst->Prefab.String())));
  if (st.stack.size() >= size_t(kMaxNesting))
    return std::unexpected(errs::New("prefab.depth",
                                     "prefabs are nested deeper than " + std::to_string(kMaxNesting) + " levels",
                                     F("prefab", inst->Prefab.String())));
  st.stack.push_back(inst->Prefab);
  // The overrides apply before the re-keying below, so their keys are those of the prefab's own
  // tree and not of the tree around the instance.
  auto inner = expandTree(st, *tree, &inst->Overrides);
  st.stack.pop_back();
  if (!inner) return std::unexpected(inner.error());
  Node e = std::move(inner->Tree);  // the inner orphans are dropped

  // Re-key the content under the instance node's id; references between its nodes
  // follow them to their new ids.
  const std::string x = n.Local.String();
  // A copy, because the walk below changes the root's key as well.
  const Key r = e.Key;
  IDMap ids;
  e.WalkMut([&](Node& m, Node*) {
    // The content's root takes the instance's id as its key and the others get it as a prefix:
    // under instance x, the node "a" becomes "x/a" and "b/c" becomes "x/b/c".
    Key k = m.Key == r ? x : x + "/" + m.Key;
    const NodeID to = KeyID(k);
    ids[KeyID(m.Key)] = to;
    m.Key = std::move(k);
    m.Local = to;
  });
  // Runs after the walk, when the map is complete, since a node may refer to one visited after it.
  MapRefs(ids, e);
  e.Origin = inst;
  return e;
}

// The expanded copy of a tree: plain nodes copied, instances expanded.
errs::Result<Node> build(state& st, const Node& src) {
  Node out;
  std::vector<std::pair<const Node*, Node*>> stack{{&src, &out}};
  while (!stack.empty()) {
    auto [s, d] = stack.back();
    stack.pop_back();
    if (s->Instance) {
      auto e = expandInstance(st, *s);
      if (!e) return std::unexpected(e.error());
      *d = std::move(*e);
      continue;
    }
    // Only plain nodes are charged here; an instance pays through the nodes of its content. With a
    // budget of 3, three nodes pass and the fourth fails.
    if (--*st.budget < 0) return std::unexpected(tooMany(st));
    d->Local = s->Local;
    d->Space3D = s->Space3D;
    d->Key = s->Local.String();
    d->Comps = CloneComps(s->Comps);
    // Sized once before the addresses are taken, so the pointers on the stack stay valid.
    d->Children.resize(s->Children.size());
    for (size_t i = s->Children.size(); i-- > 0;) stack.push_back({&s->Children[i], &d->Children[i]});
  }
  return out;
}

// The tree's nodes in pre-order.
std::vector<Node*> preorder(Node& root) {
  std::vector<Node*> out;
  root.WalkMut([&](Node& n, Node*) { out.push_back(&n); });
  return out;
}

// Applies the overrides in a fixed order: removals, removed components, added components, field
// values, added nodes, child order. Field values come after added components so that they can land
// in them. Additions and field values whose target is gone are copied to orphans; removals and
// orders without a target are skipped.
errs::Status apply(state& st, Node& root, const Overrides& o, Overrides& orphans) {
  TreeIndex ix = Index(root);
  // Captures the index by reference, so lookups after a rebuild use the new one. The index holds
  // plain node pointers and must be rebuilt after a child list changes and before the next lookup
  // that needs it.
  auto nodeAt = [&](const Key& k) -> Node* {
    auto it = ix.Nodes.find(k);
    return it == ix.Nodes.end() ? nullptr : it->second;
  };

  if (!o.Remove.empty()) {
    // Every removal names its parent through the index taken before any of them; the
    // children lists are filtered deepest first, so no pointer still needed is moved.
    std::unordered_map<Node*, std::unordered_set<Key>> gone;
    for (const Key& k : o.Remove) {
      auto p = ix.Parents.find(k);
      // The root has no parent entry and so cannot be removed.
      if (p == ix.Parents.end()) continue;
      if (Node* parent = nodeAt(p->second)) gone[parent].insert(k);
    }
    if (!gone.empty()) {
      std::vector<Node*> order = preorder(root);
      for (size_t i = order.size(); i-- > 0;) {
        auto g = gone.find(order[i]);
        if (g == gone.end()) continue;
        std::erase_if(order[i]->Children, [&](const Node& c) { return g->second.contains(c.Key); });
      }
    }
    ix = Index(root);
  }

  for (const CompRemove& r : o.RemoveComps) {
    Node* n = nodeAt(r.Node);
    if (!n) continue;
    const Comp* c = n->CompOf(r.Owner);
    if (c && Removable(c->Kind)) n->RemoveComp(r.Owner);
  }

  for (const CompAdd& a : o.AddComps) {
    if (a.Orphan) continue;
    Node* n = nodeAt(a.Node);
    if (!n) {
      orphans.AddComps.push_back({a.Node, a.Comp.Clone(), true});
      continue;
    }
    // A component with this owner already there is kept and only the listed fields are set, so the
    // node does not get a second one.
    if (Comp* had = n->CompOf(a.Comp.Owner)) {
      for (const Field& f : a.Comp.Fields) had->Set(f.Name, f.Value.Clone());
    } else {
      n->Comps.push_back(a.Comp.Clone());
    }
  }

  for (const PropOverride& p : o.Props) {
    if (p.Orphan) continue;
    Node* n = nodeAt(p.Node);
    Comp* c = n ? n->CompOf(p.Prop.Owner) : nullptr;
    if (!c) {
      orphans.Props.push_back({p.Node, p.Prop, p.Value.Clone(), true});
      continue;
    }
    c->Set(p.Prop.Field, p.Value.Clone());
  }

  bool adds = false;
  for (const NodeAdd& a : o.AddNodes) adds = adds || !a.Orphan;
  if (adds) {
    // Room first, deepest parents first, so that appending moves no node the index
    // points at; then a fresh index.
    std::unordered_map<Node*, size_t> more;
    for (const NodeAdd& a : o.AddNodes)
      if (!a.Orphan)
        if (Node* p = nodeAt(a.Parent)) more[p]++;
    std::vector<Node*> order = preorder(root);
    for (size_t i = order.size(); i-- > 0;)
      if (auto m = more.find(order[i]); m != more.end()) order[i]->Children.reserve(order[i]->Children.size() + m->second);
    ix = Index(root);
  }
  // Nodes appended here do not enter the index, so an entry naming one of them as its parent
  // becomes an orphan. Content below an added node belongs inside that entry, as Diff writes it.
  for (const NodeAdd& a : o.AddNodes) {
    if (a.Orphan) continue;
    Node* p = nodeAt(a.Parent);
    if (!p) {
      orphans.AddNodes.push_back({a.Parent, a.Node.Clone(), true});
      continue;
    }
    // Built with the same state, so added nodes use the shared budget and instances among them
    // meet the same cycle and depth checks.
    auto built = build(st, a.Node);
    if (!built) return std::unexpected(built.error());
    p->Children.push_back(std::move(*built));
  }

  if (!o.Order.empty()) {
    ix = Index(root);
    // Entries of one parent apply in list order; parents deepest first, since rebuilding
    // a child list moves those children.
    std::unordered_map<Node*, std::vector<const ChildOrder*>> byParent;
    for (const ChildOrder& c : o.Order)
      if (Node* p = nodeAt(c.Parent)) byParent[p].push_back(&c);
    std::vector<Node*> order = preorder(root);
    for (size_t i = order.size(); i-- > 0;) {
      auto g = byParent.find(order[i]);
      if (g == byParent.end()) continue;
      Node& parent = *order[i];
      // Listed children come first in the listed order and the rest keep their relative order: for
      // children a, b, c, d and the list c, a the result is c, a, b, d. Listed keys that match no
      // child are skipped.
      for (const ChildOrder* c : g->second) {
        std::unordered_map<std::string_view, size_t> first;  // key -> first child with it
        // Runs backwards so that, for a repeated key, the lowest position is written last and
        // stays.
        for (size_t j = parent.Children.size(); j-- > 0;) first[parent.Children[j].Key] = j;
        std::vector<bool> taken(parent.Children.size(), false);
        std::unordered_set<std::string_view> placed;
        std::vector<size_t> seq;
        seq.reserve(parent.Children.size());
        for (const Key& k : c->Children) {
          if (placed.contains(k)) continue;
          auto f = first.find(k);
          if (f == first.end()) continue;
          placed.insert(f->first);
          taken[f->second] = true;
          seq.push_back(f->second);
        }
        for (size_t j = 0; j < parent.Children.size(); j++)
          if (!taken[j] && !placed.contains(parent.Children[j].Key)) seq.push_back(j);
        std::vector<Node> rebuilt;
        rebuilt.reserve(seq.size());
        // The nodes are moved only after seq is complete, because the views in first and placed
        // point into their keys.
        for (size_t j : seq) rebuilt.push_back(std::move(parent.Children[j]));
        parent.Children = std::move(rebuilt);
      }
    }
  }
  return {};
}

errs::Result<Expansion> expandTree(state& st, const Node& tree, const Overrides* ov) {
  auto copy = build(st, tree);
  if (!copy) return std::unexpected(copy.error());
  Expansion out{std::move(*copy), {}};
  if (ov) {
    if (auto a = apply(st, out.Tree, *ov, out.Orphans); !a) return std::unexpected(a.error());
  }
  return out;
}

}  // namespace expand_detail

// Without a budget the call has its own of kMaxNodes. A budget passed in is reduced in place, so
// several calls can share one total. Only the orphans of the outermost overrides are returned.
errs::Result<Expansion> Expand(Library* lib, const Node& tree, const Overrides* ov, int64_t* budget) {
  int64_t own = kMaxNodes;
  if (!budget) budget = &own;
  expand_detail::state st{lib, {}, budget, *budget};
  return expand_detail::expandTree(st, tree, ov);
}

}  // namespace vorn::scene::prefab
