/*
 * Checks the badge's opacity at chosen ages, then what the two drawing calls leave in the draw
 * list of one frame.
 */
#include "vorn/ui/widgets/presence/presence.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::widgets::presence {
namespace {

TEST(Presence, AlphaFadesAndLightScales) {
  uitest::Driver d;
  // Makes Alpha's sine argument 4 * 1.25 = 5, matching pulse.
  d.Ctx().Time = 1.25;
  const float pulse = 0.7f + 0.3f * float(std::sin(5.0));
  EXPECT_EQ(Alpha(d.Ctx(), 5), 0);
  EXPECT_EQ(Alpha(d.Ctx(), -0.1), 0);
  EXPECT_FLOAT_EQ(Alpha(d.Ctx(), 1), pulse);
  EXPECT_FLOAT_EQ(Alpha(d.Ctx(), 4.5), pulse * 0.5f);
  d.Frame([](core::Context& c) {
    Marker(c, 0, 0, 16, 16, -1);
    Light(c, 0, 0, 10, 10, 0);
    EXPECT_TRUE(c.List().Empty());
    // Differs from 0.22 to show that Light replaces the theme's alpha.
    c.Theme.Warn.A = 0.3f;
    Light(c, 0, 0, 10, 10, 1);
    EXPECT_FLOAT_EQ(c.List().Stream(0).back().color.A, 0.22f);
  });
}

}  // namespace
}  // namespace vorn::ui::widgets::presence
