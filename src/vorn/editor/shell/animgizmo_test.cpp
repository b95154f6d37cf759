/*
 * Runs NearestPathKey on small key lists around the point (100, 100) with a distance of 8,
 * covering nearness, the limit itself, ties and an empty list.
 */
#include "vorn/editor/shell/animgizmo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::editor::shell {
namespace {

using vorn::core::mathx::Vec2;

TEST(PathGizmo, PicksTheNearestKeyWithinEightPixels) {
  struct Case {
    const char* what;
    std::vector<Vec2> keys;
    // Index into keys: in the first row {100, 103} is 3 pixels off and beats 5, so it wants 1.
    int want;
  } cases[] = {
      {"keys 5 and 3 pixels away", {{105, 100}, {100, 103}}, 1},
      {"a key 9 pixels away", {{109, 100}}, -1},
      {"exactly 8 pixels", {{100, 108}}, 0},
      {"a tie goes to the later key", {{104, 100}, {96, 100}}, 1},
      {"no keys", {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestPathKey(c.keys, {100, 100}, 8).first, c.want) << c.what;
}

}  // namespace
}  // namespace vorn::editor::shell
