/*
 * Compares two expanded trees and records what turns the base into the live one. Both trees are
 * first indexed by key; one walk over the base finds removed nodes, then matching nodes are
 * compared pair by pair from the root down, for components, fields, added children and child
 * order. The pairs sit on an explicit stack, so deep trees do not deepen the call stack.
 */
#include "vorn/scene/prefab/diff.hpp"

#include <unordered_map>
#include <vector>

#include "vorn/scene/prefab/equal.hpp"

namespace vorn::scene::prefab {

namespace diff_detail {

// What a NodeAdd carries for an added node: a nested instance travels as its instance
// record, not as its expanded content.
Node collapsed(const Node& src) {
  Node out;
  std::vector<std::pair<const Node*, Node*>> stack{{&src, &out}};
  while (!stack.empty()) {
    auto [s, d] = stack.back();
    stack.pop_back();
    d->Local = s->Local;
    d->Space3D = s->Space3D;
    if (s->Origin) {
      d->Instance = CloneInstance(s->Origin);
      // A missing prefab cannot supply components again, so the placeholder's own are kept beside
      // the instance record.
      if (s->Missing) d->Comps = CloneComps(s->Comps);
      continue;
    }
    d->Comps = CloneComps(s->Comps);
    // The children get their final size before their addresses go on the stack; growing the vector
    // later would leave those pointers dangling.
    d->Children.resize(s->Children.size());
    for (size_t i = s->Children.size(); i-- > 0;) stack.push_back({&s->Children[i], &d->Children[i]});
  }
  return out;
}

// Holds views and pointers into the indexed tree, which must outlive it and stay unchanged.
struct keyed {
  std::unordered_map<std::string_view, const Node*> nodes;
  std::unordered_map<std::string_view, std::string_view> parents;
};

keyed indexOf(const Node& root) {
  keyed k;
  root.Walk([&](const Node& n, const Node* p) {
    k.nodes[n.Key] = &n;
    if (p) k.parents[n.Key] = p->Key;
  });
  return k;
}

}  // namespace diff_detail

Overrides Diff(const Node& live, const Node& base) {
  using namespace diff_detail;
  Overrides out;
  const keyed L = indexOf(live);
  const keyed B = indexOf(base);

  base.Walk([&](const Node& n, const Node* parent) {
    if (!parent) return;
    if (L.nodes.contains(n.Key)) return;
    auto bp = B.parents.find(n.Key);
    // Lists only the topmost node of a removed branch: if "a" and its child "b" are both gone, "a"
    // alone is recorded, since its removal takes "b" along.
    if (bp != B.parents.end() && L.nodes.contains(bp->second)) out.Remove.push_back(n.Key);
  });

  auto b0 = B.nodes.find(live.Key);
  if (b0 != B.nodes.end()) {
    std::vector<std::pair<const Node*, const Node*>> todo{{&live, b0->second}};
    while (!todo.empty()) {
      auto [n, b] = todo.back();
      todo.pop_back();
      const bool root = n == &live;

      for (const Comp& bc : b->Comps)
        if (Removable(bc.Kind) && !n->CompOf(bc.Owner)) out.RemoveComps.push_back({n->Key, bc.Owner});
      for (const Comp& r : n->Comps) {
        const Comp* bc = b->CompOf(r.Owner);
        if (!bc) {
          out.AddComps.push_back({n->Key, r.Clone(), false});
          continue;
        }
        const bool always = root && r.Kind == CompKind::Transform;
        for (const Field& f : r.Fields) {
          const schema::Value* was = bc->Get(f.Name);
          if (always || !was || !Equal(f.Value, *was))
            out.Props.push_back({n->Key, {r.Owner, f.Name}, f.Value.Clone(), false});
        }
      }

      // The order expected without an override is the base children still under this node, then
      // the added ones. For base a, b, c and live c, a, d that is a, c, d, while the actual order
      // is c, a, d, so an order entry is written. Live a, c, d needs none.
      std::vector<Key> expected, actual;
      for (const Node& bc : b->Children) {
        auto lp = L.parents.find(bc.Key);
        if (lp != L.parents.end() && lp->second == n->Key) expected.push_back(bc.Key);
      }
      std::vector<std::pair<const Node*, const Node*>> next;
      for (const Node& c : n->Children) {
        auto bn = B.nodes.find(c.Key);
        if (bn == B.nodes.end()) {
          out.AddNodes.push_back({n->Key, collapsed(c), false});
          expected.push_back(c.Key);
          actual.push_back(c.Key);
          continue;
        }
        auto bp = B.parents.find(c.Key);
        if (bp != B.parents.end() && bp->second == b->Key) {
          actual.push_back(c.Key);
          next.push_back({&c, bn->second});
        }
        // Under another parent in the prefab: not recorded, not descended into.
      }
      if (expected != actual) out.Order.push_back({n->Key, std::move(actual)});
      // Pushed in reverse so that the first child is taken from the stack first.
      for (size_t i = next.size(); i-- > 0;) todo.push_back(next[i]);
    }
  }
  out.Sort();
  return out;
}

}  // namespace vorn::scene::prefab
