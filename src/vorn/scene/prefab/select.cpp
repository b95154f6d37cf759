/*
 * Sorts the entries of an override set into a selected part and a rest. Split moves each entry
 * into just one of the two and asks picked, which holds the rules for every kind of entry. Entries
 * without an owner of their own pass a marker such as "#order" in its place, so a pick at
 * component level can name them too.
 */
#include "vorn/scene/prefab/select.hpp"

namespace vorn::scene::prefab {

std::string_view String(Level l) {
  switch (l) {
    case Level::Property:
      return "property";
    case Level::Component:
      return "component";
    case Level::Node:
      return "node";
    case Level::Orphan:
      return "orphan";
    default:
      return "all";
  }
}

namespace select_detail {
bool picked(const Pick& p, std::string_view root, std::string_view t, std::string_view o, std::string_view f,
            bool flagged) {
  // At this level an empty owner or field widens the pick: a key alone takes all orphans of that
  // node, and a key with an owner takes those of one record.
  if (p.Level == Level::Orphan)
    return flagged && t == p.Key && (p.Owner.empty() || (o == p.Owner && (p.Field.empty() || f == p.Field)));
  if (flagged) return false;
  // This stands before the switch, so not even an exact property pick can select the root's
  // transform.
  if (t == root && o == "transform") return false;
  switch (p.Level) {
    case Level::Property:
      return t == p.Key && o == p.Owner && f == p.Field;
    case Level::Component:
      return t == p.Key && o == p.Owner;
    case Level::Node:
      return t == p.Key;
    default:
      return true;
  }
}
}  // namespace select_detail

SplitResult Split(const Pick& pick, std::string_view rootKey, Overrides set) {
  using select_detail::picked;
  SplitResult r;
  for (PropOverride& e : set.Props)
    (picked(pick, rootKey, e.Node, e.Prop.Owner, e.Prop.Field, e.Orphan) ? r.Selected : r.Rest)
        .Props.push_back(std::move(e));
  for (CompAdd& e : set.AddComps)
    (picked(pick, rootKey, e.Node, e.Comp.Owner, "", e.Orphan) ? r.Selected : r.Rest).AddComps.push_back(std::move(e));
  for (CompRemove& e : set.RemoveComps)
    (picked(pick, rootKey, e.Node, e.Owner, "", false) ? r.Selected : r.Rest).RemoveComps.push_back(std::move(e));
  for (NodeAdd& e : set.AddNodes) {
    // An added node is matched by its own local id, not by its parent, so picking the parent
    // leaves it in Rest.
    const std::string local = e.Node.Local.String();
    (picked(pick, rootKey, local, "#node", "", e.Orphan) ? r.Selected : r.Rest).AddNodes.push_back(std::move(e));
  }
  for (Key& e : set.Remove)
    (picked(pick, rootKey, e, "#remove", "", false) ? r.Selected : r.Rest).Remove.push_back(std::move(e));
  for (ChildOrder& e : set.Order)
    (picked(pick, rootKey, e.Parent, "#order", "", false) ? r.Selected : r.Rest).Order.push_back(std::move(e));
  return r;
}

}  // namespace vorn::scene::prefab
