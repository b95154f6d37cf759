/*
 * Checks the easing presets through their names and their responses. Some tests loop over the
 * whole enum for properties shared by the presets, such as the end values, clamping and NaN
 * handling. Others compare single points with values worked out by hand, or check overshoot,
 * symmetry and the branch bounds of the bounce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/core/curve/curve.hpp"

namespace curve = vorn::core::curve;
using curve::Easing;

namespace {

constexpr float kEasingNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Easing, NamesRoundTrip) {
  // The names are spelled out again in enum order, so a swapped entry in the library's table shows
  // up instead of being compared with itself.
  const char* names[] = {"none",      "linear",    "inQuad",     "outQuad",      "inOutQuad", "inCubic",
                         "outCubic",  "inOutCubic", "inSine",    "outSine",      "inOutSine", "inExpo",
                         "outExpo",   "inOutExpo", "inBack",     "outBack",      "inOutBack", "inElastic",
                         "outElastic", "inOutElastic", "inBounce", "outBounce",   "inOutBounce"};
  // Adding a preset to the count without extending this list stops the build, and the loop below
  // relies on equal lengths.
  static_assert(std::size(names) == curve::kEasingCount);
  for (int i = 0; i < curve::kEasingCount; ++i) {
    EXPECT_EQ(curve::String(Easing(i)), names[i]);
    auto p = curve::ParseEasing(names[i]);
    EXPECT_TRUE(p.Ok);
    EXPECT_EQ(p.Value, Easing(i));
  }
  EXPECT_EQ(curve::String(Easing(200)), "none");
  auto bad = curve::ParseEasing("InQuad");
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Value, Easing::None);
}

TEST(Easing, EndpointsAndClamping) {
  for (int i = 0; i < curve::kEasingCount; ++i) {
    Easing e = Easing(i);
    // Near rather than equal, because several formulas round at the ends; the presets that return
    // the ends directly are checked exactly below.
    EXPECT_NEAR(curve::Ease(e, 0), 0, 1e-6f) << curve::String(e);
    EXPECT_NEAR(curve::Ease(e, 1), 1, 1e-6f) << curve::String(e);
    EXPECT_EQ(curve::Ease(e, kEasingNaN), 0) << curve::String(e);
    // Exact equality holds because x is clamped before the preset is chosen, so both calls run the
    // same arithmetic.
    EXPECT_EQ(curve::Ease(e, -3), curve::Ease(e, 0)) << curve::String(e);
    EXPECT_EQ(curve::Ease(e, 7), curve::Ease(e, 1)) << curve::String(e);
  }
  // The exponential and elastic presets are exact at both ends.
  for (Easing e : {Easing::InExpo, Easing::OutExpo, Easing::InOutExpo, Easing::InElastic, Easing::OutElastic,
                   Easing::InOutElastic}) {
    EXPECT_EQ(curve::Ease(e, 0), 0) << curve::String(e);
    EXPECT_EQ(curve::Ease(e, 1), 1) << curve::String(e);
  }
  // A value outside the enum returns x, but still after clamping, so 3 comes back as 1.
  EXPECT_EQ(curve::Ease(Easing(200), 0.3f), 0.3f);
  EXPECT_EQ(curve::Ease(Easing(200), 3.0f), 1.0f);
}

TEST(Easing, KnownValues) {
  struct Case {
    Easing e;
    float x, want;
  };
  // Most inputs are short binary fractions, so the results can be worked out by hand. InOutExpo at
  // 0.25 is 2^(5 - 10)·0.5 = 0.015625, and OutBounce at 0.5 falls on the second arc: 0.015625 +
  // 0.75.
  const Case cases[] = {
      {Easing::Linear, 0.25f, 0.25f},
      {Easing::InQuad, 0.5f, 0.25f},
      {Easing::OutQuad, 0.5f, 0.75f},
      {Easing::InOutQuad, 0.25f, 0.125f},
      {Easing::InOutQuad, 0.5f, 0.5f},  // the second branch: 1 − 1²·0.5
      {Easing::InCubic, 0.5f, 0.125f},
      {Easing::OutCubic, 0.5f, 0.875f},
      {Easing::InOutCubic, 0.25f, 0.0625f},
      {Easing::InOutCubic, 0.75f, 0.9375f},
      {Easing::InSine, 0.5f, float(1 - std::cos(double(3.1415927f * 0.5f * 0.5f)))},
      {Easing::OutSine, 0.5f, float(std::sin(double(3.1415927f * 0.5f * 0.5f)))},
      {Easing::InOutSine, 0.5f, 0.5f},
      {Easing::InExpo, 0.5f, 0.03125f},
      {Easing::OutExpo, 0.5f, 0.96875f},
      {Easing::InOutExpo, 0.25f, 0.015625f},
      {Easing::InOutExpo, 0.75f, 0.984375f},
      {Easing::OutBounce, 0.5f, 0.765625f},
      {Easing::InBounce, 0.5f, 0.234375f},
      {Easing::InOutBounce, 0.25f, 0.1171875f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(curve::Ease(c.e, c.x), c.want) << curve::String(c.e) << " " << c.x;
}

TEST(Easing, OvershootShapes) {
  // Starting both at 0 is enough, since OutBack must climb well above it and InBack must dip below
  // it.
  float maxOut = 0, minIn = 0;
  for (int i = 0; i <= 1000; ++i) {
    float x = float(i) / 1000;
    maxOut = std::max(maxOut, curve::Ease(Easing::OutBack, x));
    minIn = std::min(minIn, curve::Ease(Easing::InBack, x));
  }
  EXPECT_NEAR(maxOut, 1.1f, 0.01f);
  EXPECT_LT(minIn, -0.09f);
  EXPECT_GT(curve::Ease(Easing::OutBack, 0.58f), 1.09f);
  // Here the value is 2^-1·sin(π/6) + 1 = 1.25. InElastic at 0.9 is its mirror image, -0.25.
  EXPECT_GT(curve::Ease(Easing::OutElastic, 0.1f), 1);
  EXPECT_LT(curve::Ease(Easing::InElastic, 0.9f), 0);
  // Each inOut preset is symmetric about the middle.
  for (Easing e : {Easing::InOutQuad, Easing::InOutCubic, Easing::InOutSine, Easing::InOutExpo, Easing::InOutBack,
                   Easing::InOutElastic, Easing::InOutBounce}) {
    // Points from the first half are paired with their mirrors in the second, so both branches of
    // each preset are compared.
    for (float x : {0.1f, 0.2f, 0.35f}) EXPECT_NEAR(curve::Ease(e, x), 1 - curve::Ease(e, 1 - x), 1e-5f)
        << curve::String(e) << " " << x;
  }
}

TEST(Easing, BounceBranchesAreStrict) {
  // x = 1/2.75 is not below the first bound: it takes the second parabola, which meets
  // the first there.
  float at = 0.36363637f;
  EXPECT_FLOAT_EQ(curve::Ease(Easing::OutBounce, at), 7.5625f * (at - 0.54545456f) * (at - 0.54545456f) + 0.75f);
  // Both parabolas reach 1 at this bound, as 7.5625/2.75² = 1, so the bounce has no jump.
  EXPECT_NEAR(curve::Ease(Easing::OutBounce, at), 1, 1e-6f);
  // The closest float below the bound, which satisfies the strict comparison and so uses the first
  // parabola.
  float justBelow = std::nextafter(at, 0.0f);
  EXPECT_FLOAT_EQ(curve::Ease(Easing::OutBounce, justBelow), justBelow * (7.5625f * justBelow));
}

}  // namespace
