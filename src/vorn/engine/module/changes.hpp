// Change sets: what one edit changed in the components of a scene, gathered by the
// editor's undo history and handed to the component types' change hooks.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/schema/value.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::engine::module {

class Hooks;

// The changes of one component type on one node.
struct Change {
  core::ids::NodeID Node{};
  schema::TypeID Type = 0;
  std::vector<schema::FieldID> Fields;  // each once, in the order first marked
  bool Added = false;
  bool Removed = false;
};

// The changes of one edit, one entry per node and type in the order first marked. A set
// is reused from one edit to the next and keeps its storage. Main thread only.
class ChangeSet {
 public:
  scene::Scene* Scene = nullptr;  // the scene the changes belong to; may be absent

  // The set now belongs to the scene and holds no entries.
  void Reset(scene::Scene* s);
  void MarkField(core::ids::NodeID node, schema::TypeID type, schema::FieldID field);
  // Cancels a removal marked before, else marks the addition.
  void MarkAdded(core::ids::NodeID node, schema::TypeID type);
  // Cancels an addition marked before (dropping the fields marked), else marks the
  // removal.
  void MarkRemoved(core::ids::NodeID node, schema::TypeID type);
  // The entries themselves, in order; valid until the set is next changed.
  std::span<const Change> Changes() const { return {list.data(), used}; }
  // True when no entry is added, removed or has a changed field.
  bool Empty() const;

 private:
  Change& entry(core::ids::NodeID node, schema::TypeID type);

  std::vector<Change> list;  // the first `used` entries are live; the rest keep storage
  size_t used = 0;
};

// Calls, once each, the change hook of every type the set names (in the order the types
// first appear) with the whole set. Nothing without a set, without a scene or when the
// set is empty; types without a hook in the table, or not registered, are passed over.
void RunChanged(const Hooks& h, ChangeSet* cs);

}  // namespace vorn::engine::module
