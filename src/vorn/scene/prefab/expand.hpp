// Expansion: a prefab tree whose nodes may be instances of other prefabs becomes a
// tree of plain nodes, each instance replaced by its prefab's content (expanded in turn)
// with the instance's overrides applied, its nodes keyed by their path and given ids
// derived from it. An override set for the tree itself can be applied on top.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/prefab/tree.hpp"

namespace vorn::scene::prefab {

// Where expansion finds the trees of prefabs. The trees are shared and never changed.
class Library {
 public:
  virtual ~Library() = default;
  // The prefab's tree; null when the prefab is not available.
  virtual std::shared_ptr<const Node> Prefab(const AssetID& id) = 0;
};

// Prefabs nest at most this deep below the tree being expanded.
inline constexpr int kMaxNesting = 8;
// One expansion builds at most this many nodes: instances of instances multiply, so a
// small file could otherwise ask for billions.
inline constexpr int64_t kMaxNodes = 65536;

struct Expansion {
  Node Tree;
  // Entries of the given set that found no target, flagged Orphan.
  Overrides Orphans;
};

// Expands tree with the set ov (null: nothing applied, no orphans). Fails with
// "prefab.cycle" when an instance names a prefab being expanded, "prefab.depth" when
// nesting passes kMaxNesting, "prefab.size" when more than *budget nodes (kMaxNodes when
// budget is null) would be built; a given budget is lowered by the nodes built. Prefabs
// the library lacks become placeholders flagged Missing. Neither the tree nor the
// library's trees change.
core::errs::Result<Expansion> Expand(Library* lib, const Node& tree, const Overrides* ov,
                                     int64_t* budget = nullptr);

}  // namespace vorn::scene::prefab
