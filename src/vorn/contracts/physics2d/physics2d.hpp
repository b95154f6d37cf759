// The 2D physics queries other modules and scripts use, published by the physics module
// under "physics2d.queries".
#pragma once

#include <cstdint>
#include <span>

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::contracts::physics2d {

struct QueryFilter {
  uint32_t LayerMask = 0;  // layers to include
  bool IncludeTriggers = false;
  bool SkipDynamic = false;
  NodeHandle ExcludeNode{};  // zero excludes nothing
  NodeHandle ExcludeBody{};
};

class Queries {
 public:
  virtual ~Queries() = default;
  // Writes the nodes whose colliders overlap the box, at most out's length; the count.
  virtual int64_t OverlapBox(core::mathx::Vec2 centre, core::mathx::Vec2 half, float angle, const QueryFilter& f,
                             std::span<NodeHandle> out) = 0;
};

}  // namespace vorn::contracts::physics2d
