/*
 * Merges the marks of one edit into entries and then tells the component types about them. The
 * Mark methods share one lookup that finds or makes the entry of a node and type, which is what
 * lets an addition and a removal meet and cancel. RunChanged reads the finished set and calls
 * hooks by type, however many nodes are involved.
 */
#include "vorn/engine/module/changes.hpp"

#include <algorithm>
#include <array>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::engine::module {

namespace ids = vorn::core::ids;

void ChangeSet::Reset(scene::Scene* s) {
  Scene = s;
  used = 0;
}

Change& ChangeSet::entry(ids::NodeID node, schema::TypeID type) {
  for (size_t i = 0; i < used; ++i)
    if (list[i].Node == node && list[i].Type == type) return list[i];
  // Slots past used hold entries of earlier edits. They are cleared field by field, not replaced,
  // so that Fields keeps its storage. The returned reference lasts only until the list grows.
  if (used == list.size()) list.emplace_back();
  Change& c = list[used++];
  c.Node = node;
  c.Type = type;
  c.Fields.clear();
  c.Added = false;
  c.Removed = false;
  return c;
}

void ChangeSet::MarkField(ids::NodeID node, schema::TypeID type, schema::FieldID field) {
  Change& c = entry(node, type);
  if (std::find(c.Fields.begin(), c.Fields.end(), field) == c.Fields.end()) c.Fields.push_back(field);
}

void ChangeSet::MarkAdded(ids::NodeID node, schema::TypeID type) {
  Change& c = entry(node, type);
  if (c.Removed)
    c.Removed = false;
  else
    c.Added = true;
}

void ChangeSet::MarkRemoved(ids::NodeID node, schema::TypeID type) {
  Change& c = entry(node, type);
  if (c.Added) {
    // The entry stays in the list with nothing marked, so its type's hook still runs if the set
    // holds some other change.
    c.Added = false;
    c.Fields.clear();
  } else {
    // Fields marked earlier are kept and count again if the component is added back.
    c.Removed = true;
  }
}

bool ChangeSet::Empty() const {
  for (const Change& c : Changes())
    if (c.Added || c.Removed || !c.Fields.empty()) return false;
  return true;
}

void RunChanged(const Hooks& h, ChangeSet* cs) {
  if (!cs || !cs->Scene || cs->Empty()) return;
  const scene::Types* types = cs->Scene->Types();
  if (!types) return;

  // The distinct types in order of first appearance: the first few in place, any further
  // ones in a list.
  std::array<schema::TypeID, 4> few{};
  size_t nFew = 0;
  std::vector<schema::TypeID> more;
  auto seen = [&](schema::TypeID t) {
    return std::find(few.begin(), few.begin() + nFew, t) != few.begin() + nFew ||
           std::find(more.begin(), more.end(), t) != more.end();
  };
  // The types are gathered before the first hook runs, because hooks receive the set as mutable
  // and could change its entries during this walk.
  for (const Change& c : cs->Changes()) {
    if (seen(c.Type)) continue;
    if (nFew < few.size())
      few[nFew++] = c.Type;
    else
      more.push_back(c.Type);
  }

  auto run = [&](schema::TypeID id) {
    const ComponentHooks* hs = h.At(types->IndexOf(id));
    if (hs && hs->OnChanged.fn) hs->OnChanged.fn(*cs);
  };
  for (size_t i = 0; i < nFew; ++i) run(few[i]);
  for (schema::TypeID id : more) run(id);
}

}  // namespace vorn::engine::module
