// The override set of an instance: what expansion must do to the prefab's expanded tree
// to obtain the instance's live tree.
#pragma once

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// Compares live with base, both keyed in the prefab's key space (live nodes the prefab
// lacks keyed by their own id text) with node references already mapped to the ids
// expansion gives. The result is sorted, flags no orphan and copies what it takes;
// neither tree changes. The root's transform fields are always listed: an instance's
// placement is stored with it.
Overrides Diff(const Node& live, const Node& base);

}  // namespace vorn::scene::prefab
