/*
 * Implements the operations on an override set: testing it for content, deep copying, extracting
 * flagged entries, appending another set and putting entries in a fixed order. Cloning is merging
 * into an empty set, so both take the same copy path through the helpers in overrides_detail.
 * Merging only appends: it neither orders entries nor drops duplicates, so a caller that needs a
 * fixed order calls Sort afterwards.
 */
#include <algorithm>

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// Flagged entries count as content, and so does a set that holds only a child order.
bool Overrides::Empty() const {
  return Props.empty() && AddComps.empty() && RemoveComps.empty() && AddNodes.empty() && Remove.empty() &&
         Order.empty();
}

namespace overrides_detail {
PropOverride overridesCloneProp(const PropOverride& p) { return {p.Node, p.Prop, p.Value.Clone(), p.Orphan}; }
CompAdd overridesCloneAdd(const CompAdd& a) { return {a.Node, a.Comp.Clone(), a.Orphan}; }
NodeAdd overridesCloneNode(const NodeAdd& a) { return {a.Parent, a.Node.Clone(), a.Orphan}; }
}  // namespace overrides_detail

Overrides Overrides::Clone() const {
  Overrides o;
  o.Merge(*this);
  return o;
}

// Removals and child orders are never copied, so RemoveComps, Remove and Order stay empty in the
// result.
Overrides Overrides::Orphans() const {
  Overrides o;
  for (const PropOverride& p : Props)
    if (p.Orphan) o.Props.push_back(overrides_detail::overridesCloneProp(p));
  for (const CompAdd& a : AddComps)
    if (a.Orphan) o.AddComps.push_back(overrides_detail::overridesCloneAdd(a));
  for (const NodeAdd& a : AddNodes)
    if (a.Orphan) o.AddNodes.push_back(overrides_detail::overridesCloneNode(a));
  return o;
}

void Overrides::Merge(const Overrides& other) {
  // other may be this set: take the lengths first so appended entries are not visited.
  const size_t np = other.Props.size(), na = other.AddComps.size(), nr = other.RemoveComps.size(),
               nn = other.AddNodes.size(), nx = other.Remove.size(), no = other.Order.size();
  Props.reserve(Props.size() + np);
  for (size_t i = 0; i < np; i++) Props.push_back(overrides_detail::overridesCloneProp(other.Props[i]));
  AddComps.reserve(AddComps.size() + na);
  for (size_t i = 0; i < na; i++) AddComps.push_back(overrides_detail::overridesCloneAdd(other.AddComps[i]));
  // Reading by index stays valid in a self-merge, where growing the vector may reallocate the one
  // being read; an iterator would not.
  for (size_t i = 0; i < nr; i++) RemoveComps.push_back(other.RemoveComps[i]);
  AddNodes.reserve(AddNodes.size() + nn);
  for (size_t i = 0; i < nn; i++) AddNodes.push_back(overrides_detail::overridesCloneNode(other.AddNodes[i]));
  for (size_t i = 0; i < nx; i++) Remove.push_back(other.Remove[i]);
  for (size_t i = 0; i < no; i++) Order.push_back(other.Order[i]);
}

void Overrides::Sort() {
  // std::string compares bytes as unsigned values, shorter prefixes first.
  std::stable_sort(Props.begin(), Props.end(), [](const PropOverride& a, const PropOverride& b) {
    if (a.Node != b.Node) return a.Node < b.Node;
    if (a.Prop.Owner != b.Prop.Owner) return a.Prop.Owner < b.Prop.Owner;
    if (a.Prop.Field != b.Prop.Field) return a.Prop.Field < b.Prop.Field;
    // For one property given twice, the unflagged entry comes first.
    return !a.Orphan && b.Orphan;
  });
  std::stable_sort(AddComps.begin(), AddComps.end(), [](const CompAdd& a, const CompAdd& b) {
    if (a.Node != b.Node) return a.Node < b.Node;
    if (a.Comp.Owner != b.Comp.Owner) return a.Comp.Owner < b.Comp.Owner;
    return !a.Orphan && b.Orphan;
  });
  std::stable_sort(RemoveComps.begin(), RemoveComps.end(), [](const CompRemove& a, const CompRemove& b) {
    if (a.Node != b.Node) return a.Node < b.Node;
    return a.Owner < b.Owner;
  });
  // Only the parent is compared, so nodes added under one parent keep the order they were listed
  // in.
  std::stable_sort(AddNodes.begin(), AddNodes.end(),
                   [](const NodeAdd& a, const NodeAdd& b) { return a.Parent < b.Parent; });
  std::stable_sort(Remove.begin(), Remove.end());
  // unique drops only adjacent equals, so the sort must come first: b, a, b, b becomes a, b, b, b
  // and then a, b.
  Remove.erase(std::unique(Remove.begin(), Remove.end()), Remove.end());
  std::stable_sort(Order.begin(), Order.end(),
                   [](const ChildOrder& a, const ChildOrder& b) { return a.Parent < b.Parent; });
}

}  // namespace vorn::scene::prefab
