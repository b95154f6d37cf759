// The value types are registered by field offset and created as T{}: they must stay
// standard-layout aggregates whose zero value is all zeros.
#include <gtest/gtest.h>

#include <type_traits>

#include "vorn/core/mathx/mathx.hpp"

namespace mathx = vorn::core::mathx;

namespace {

template <class T>
constexpr bool kPlain = std::is_standard_layout_v<T> && std::is_aggregate_v<T> && std::is_trivially_copyable_v<T>;

static_assert(kPlain<mathx::Mat3> && sizeof(mathx::Mat3) == 36);
static_assert(kPlain<mathx::Mat4> && sizeof(mathx::Mat4) == 64);
static_assert(kPlain<mathx::Quat> && sizeof(mathx::Quat) == 16);
static_assert(kPlain<mathx::Rect> && sizeof(mathx::Rect) == 16);
static_assert(kPlain<mathx::AABB2> && sizeof(mathx::AABB2) == 16);
static_assert(kPlain<mathx::AABB3> && sizeof(mathx::AABB3) == 24);
static_assert(kPlain<mathx::Ray3> && kPlain<mathx::Plane> && kPlain<mathx::Frustum>);

TEST(MathxTypes, ZeroValues) {
  mathx::Mat4 m{};
  for (float e : m.M) EXPECT_EQ(e, 0);
  EXPECT_NE(m, mathx::Mat4Identity());
  EXPECT_TRUE(mathx::Quat{}.IsZero());
  EXPECT_EQ(mathx::Mat3Identity().M[8], 1);
  EXPECT_EQ(mathx::QuatIdentity(), (mathx::Quat{0, 0, 0, 1}));
}

}  // namespace
