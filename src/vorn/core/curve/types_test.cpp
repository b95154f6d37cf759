// Curves and keys are component fields: plain standard-layout aggregates, zero value
// all zero (easing "none", clamp wrapping, no keys).
#include <gtest/gtest.h>

#include <type_traits>

#include "vorn/core/curve/curve.hpp"

namespace curve = vorn::core::curve;

namespace {

static_assert(std::is_standard_layout_v<curve::Key> && std::is_aggregate_v<curve::Key>);
static_assert(std::is_trivially_copyable_v<curve::Key> && sizeof(curve::Key) == 20);
static_assert(std::is_standard_layout_v<curve::Curve> && std::is_aggregate_v<curve::Curve>);
static_assert(sizeof(curve::Easing) == 1 && sizeof(curve::Interp) == 1 && sizeof(curve::Wrap) == 1);

TEST(CurveTypes, ZeroValue) {
  curve::Curve c{};
  EXPECT_EQ(c.Ease, curve::Easing::None);
  EXPECT_EQ(c.Pre, curve::Wrap::Clamp);
  EXPECT_TRUE(c.Keys.empty());
}

}  // namespace
