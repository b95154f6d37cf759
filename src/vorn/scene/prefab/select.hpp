// Selecting override entries: one property, one record, one node, everything, or the
// orphans of one node. Reverting keeps the rest; applying bakes the selection into the
// prefab.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

enum class Level : uint8_t { Property = 0, Component = 1, Node = 2, All = 3, Orphan = 4 };
// "property", "component", "node", "all", "orphan"; "all" for any other value.
std::string_view String(Level l);

struct Pick {
  prefab::Level Level{};
  prefab::Key Key;
  std::string Owner;
  std::string Field;
};

struct SplitResult {
  Overrides Selected;
  Overrides Rest;
};
// Divides set by the pick; rootKey is the key of the instance's root. The root's
// transform fields and flagged entries are never selected except at level "orphan".
// Entries are moved over as they are.
SplitResult Split(const Pick& pick, std::string_view rootKey, Overrides set);

}  // namespace vorn::scene::prefab
