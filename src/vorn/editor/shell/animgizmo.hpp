// The motion-path gizmo's pick rule, apart from the gizmo so it can be checked alone.
#pragma once

#include <span>
#include <utility>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::editor::shell {

// The key nearest to the point within the distance (in the same pixels) and its distance;
// -1 when none is that close. A later key wins a tie.
std::pair<int, float> NearestPathKey(std::span<const vorn::core::mathx::Vec2> keys, vorn::core::mathx::Vec2 at,
                                     float within);

}  // namespace vorn::editor::shell
