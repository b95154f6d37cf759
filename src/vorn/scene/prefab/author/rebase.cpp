/*
 * Expands the after tree twice, plain and with the overrides, and takes the difference as the new
 * set, so an override that now equals the prefab's value disappears. Orphans do not show in that
 * difference and are merged back from both sources.
 */
#include "vorn/scene/prefab/author/rebase.hpp"

#include "vorn/scene/prefab/diff.hpp"
#include "vorn/scene/prefab/equal.hpp"

namespace vorn::scene::prefab::author {

Rebased Rebase(Library* lib, const Node* before, const Node& after, const Overrides& set) {
  Rebased out;
  auto base = Expand(lib, after, nullptr);
  if (!base) {
    out.Err = base.error();
    return out;
  }
  auto live = Expand(lib, after, &set);
  if (!live) {
    out.Err = live.error();
    return out;
  }
  out.Set = Diff(live->Tree, base->Tree);
  out.Set.Merge(set.Orphans());
  out.Set.Merge(live->Orphans);
  out.Set.Sort();
  if (!before || before == &after) return out;

  auto old = Expand(lib, *before, nullptr);
  if (!old) {
    out.Err = old.error();
    return out;
  }
  TreeIndex oldIx = Index(old->Tree);
  TreeIndex newIx = Index(base->Tree);
  for (const PropOverride& p : out.Set.Props) {
    if (p.Orphan) continue;
    // Diff lists the root's transform even when it is unchanged, so its presence does not show a
    // clash.
    if (p.Node == base->Tree.Key && p.Prop.Owner == "transform") continue;
    auto o = oldIx.Nodes.find(p.Node);
    auto n = newIx.Nodes.find(p.Node);
    if (o == oldIx.Nodes.end() || n == newIx.Nodes.end()) continue;
    const schema::Value* was = o->second->Get(p.Prop.Owner, p.Prop.Field);
    const schema::Value* now = n->second->Get(p.Prop.Owner, p.Prop.Field);
    // With an override of 5, a prefab value going from 2 to 3 is a conflict; one that stays at 2
    // is not.
    if (was && now && !Equal(*was, *now)) out.Conflicts.push_back({p.Node, p.Prop, *was, *now, p.Value});
  }
  return out;
}

}  // namespace vorn::scene::prefab::author
