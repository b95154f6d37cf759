/*
 * Pins down the numeric rules of the scalar functions, vectors and colours: how NaN and signed
 * zeros behave, which functions clamp, and where rounding happens. Most results are compared
 * exactly, because callers may depend on the order of operations and on the narrowing from double;
 * tolerances appear where an irrational angle or a power is involved. The tests share just a NaN
 * constant and a bit-aware comparison helper, and otherwise stand alone.
 */
#include "vorn/core/mathx/vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace mathx = vorn::core::mathx;
using mathx::Color;
using mathx::Vec2;
using mathx::Vec3;
using mathx::Vec4;

namespace {

constexpr float kVecNaN = std::numeric_limits<float>::quiet_NaN();

// The value types are registered by field offset and created as T{}.
static_assert(std::is_standard_layout_v<Vec2> && std::is_aggregate_v<Vec2>);
static_assert(std::is_standard_layout_v<Vec3> && std::is_aggregate_v<Vec3>);
static_assert(std::is_standard_layout_v<Vec4> && std::is_aggregate_v<Vec4>);
static_assert(std::is_standard_layout_v<Color> && std::is_aggregate_v<Color>);
// Neither type may have padding: three floats are 12 bytes and four are 16.
static_assert(sizeof(Vec3) == 12 && sizeof(Color) == 16);
static_assert(std::is_trivially_copyable_v<Vec4>);

// Plain == treats -0 and +0 as equal and NaN as different from itself. This compares the sign bit
// as well and lets two NaNs of the same sign match, whatever their payload.
bool SameBits(float a, float b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }

TEST(MathxScalar, MinMaxPropagateNaNAndOrderZeros) {
  struct Case {
    float a, b, min, max;
  };
  // Both argument orders are listed for NaN and for the zeros, because Min and Max test a before b
  // and break ties by the sign bit.
  const Case cases[] = {
      {1, 2, 1, 2},
      {2, 1, 1, 2},
      {-0.0f, 0.0f, -0.0f, 0.0f},
      {0.0f, -0.0f, -0.0f, 0.0f},
      {kVecNaN, 1, kVecNaN, kVecNaN},
      {1, kVecNaN, kVecNaN, kVecNaN},
      {kVecNaN, mathx::Inf(), kVecNaN, kVecNaN},
      {-mathx::Inf(), 3, -mathx::Inf(), 3},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameBits(mathx::Min(c.a, c.b), c.min)) << c.a << " " << c.b;
    EXPECT_TRUE(SameBits(mathx::Max(c.a, c.b), c.max)) << c.a << " " << c.b;
  }
  Vec3 lo = mathx::Vec3Min({1, kVecNaN, -0.0f}, {0, 5, 0});
  EXPECT_EQ(lo.X, 0);
  EXPECT_TRUE(std::isnan(lo.Y));
  // The sign bit has to be read directly, since comparing with 0 would pass for either zero.
  EXPECT_TRUE(std::signbit(lo.Z));
  Vec3 hi = mathx::Vec3Max({1, 2, -0.0f}, {0, kVecNaN, 0});
  EXPECT_EQ(hi.X, 1);
  EXPECT_TRUE(std::isnan(hi.Y));
  EXPECT_FALSE(std::signbit(hi.Z));
}

TEST(MathxScalar, ClampAbsSign) {
  // Both comparisons in Clamp are false for NaN, so it falls through unchanged.
  EXPECT_TRUE(std::isnan(mathx::Clamp(kVecNaN, 0.0f, 1.0f)));
  EXPECT_EQ(mathx::Clamp(-2.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(mathx::Clamp(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(mathx::Clamp<int8_t>(-100, -5, 5), -5);
  // 2^40 has all of its low 32 bits clear, so narrowing to 32 bits would give 0 instead of the
  // upper limit 7.
  EXPECT_EQ(mathx::Clamp<int64_t>(int64_t(1) << 40, 0, 7), 7);
  EXPECT_EQ(mathx::Clamp(3, 0, 7), 3);
  EXPECT_TRUE(std::signbit(mathx::Abs(-0.0f)));  // only values below 0 are negated
  EXPECT_EQ(mathx::Abs(-2.5f), 2.5f);
  EXPECT_EQ(mathx::Abs(int64_t(-7)), 7);
  // The positive counterpart does not fit in 64 bits; the unsigned negation wraps back to the same
  // value.
  EXPECT_EQ(mathx::Abs(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(mathx::Sign(-3.0f), -1.0f);
  EXPECT_EQ(mathx::Sign(0.0f), 0.0f);
  EXPECT_EQ(mathx::Sign(kVecNaN), 0.0f);
  EXPECT_EQ(mathx::Sign(1e-30f), 1.0f);
}

TEST(MathxScalar, NearlyEqualAndTrig) {
  // 1, 1.25 and 0.25 are exact in binary, so this hits the limit itself and shows that it is
  // inclusive.
  EXPECT_TRUE(mathx::NearlyEqual(1.0f, 1.25f, 0.25f));
  EXPECT_FALSE(mathx::NearlyEqual(1.0f, 1.25f, 0.2f));
  EXPECT_FALSE(mathx::NearlyEqual(kVecNaN, kVecNaN, 1.0f));
  EXPECT_TRUE(mathx::NearlyEqual(-0.0f, 0.0f, 0.0f));

  EXPECT_EQ(mathx::Asin(1.5f), mathx::Asin(1.0f));
  EXPECT_EQ(mathx::Asin(1.0f), mathx::kHalfPi);
  // -7 is clamped to -1, and π/2 - (-π/2) narrows to exactly kPi.
  EXPECT_EQ(mathx::Acos(-7.0f), mathx::kPi);
  EXPECT_EQ(mathx::Acos(1.0f), 0.0f);
  // Narrowed from double, not computed by a float libm.
  EXPECT_EQ(mathx::Sin(1e6f), float(std::sin(1e6)));
  EXPECT_EQ(mathx::Atan2(1.0f, -1.0f), float(std::atan2(1.0, -1.0)));
  EXPECT_EQ(mathx::Tan(0.5f), float(std::tan(0.5)));
  EXPECT_EQ(mathx::Deg2Rad(180.0f), mathx::kPi);
  EXPECT_EQ(mathx::Rad2Deg(mathx::kPi), 180.0f);
  // The product is formed before the division. Multiplying by a precomputed kPi / 180 could round
  // differently and break this exact match.
  EXPECT_EQ(mathx::Deg2Rad(90.0f), 90.0f * 3.1415927f / 180.0f);
  EXPECT_TRUE(std::isinf(mathx::Inf()) && mathx::Inf() > 0);
}

TEST(MathxVec, Arithmetic) {
  Vec2 a{1, 2}, b{3, -4};
  EXPECT_EQ(a.Add(b), (Vec2{4, -2}));
  EXPECT_EQ(a.Sub(b), (Vec2{-2, 6}));
  EXPECT_EQ(a.Mul(b), (Vec2{3, -8}));
  EXPECT_EQ(a.Scale(2), (Vec2{2, 4}));
  EXPECT_EQ(a.Neg(), (Vec2{-1, -2}));
  EXPECT_EQ(a.Dot(b), -5);
  // 1·(-4) - 2·3 = -10: negative because b lies clockwise of a.
  EXPECT_EQ(a.Cross(b), -10);
  EXPECT_EQ(b.LenSq(), 25);
  EXPECT_EQ(b.Len(), 5);
  // X is 1 + (3 - 1)·2 = 5 and Y is 2 + (-4 - 2)·2 = -10.
  EXPECT_EQ(a.Lerp(b, 2), (Vec2{5, -10}));  // t is not clamped

  Vec3 x{1, 0, 0}, y{0, 1, 0};
  EXPECT_EQ(x.Cross(y), (Vec3{0, 0, 1}));
  EXPECT_EQ(y.Cross(x), (Vec3{0, 0, -1}));
  EXPECT_EQ((Vec3{-1, 2, -3}).Abs(), (Vec3{1, 2, 3}));
  EXPECT_EQ((Vec3{2, 3, 6}).Len(), 7);
  EXPECT_EQ((Vec3{1, 2, 3}).XY(), (Vec2{1, 2}));
  EXPECT_EQ((Vec3{1, 2, 3}).Lerp({3, 2, 1}, 0.5f), (Vec3{2, 2, 2}));

  Vec4 p{1, 2, 3, 4};
  EXPECT_EQ(p.Add(p).Sub(p), p);
  EXPECT_EQ(p.Scale(-1), (Vec4{-1, -2, -3, -4}));
  EXPECT_EQ(p.Dot(p), 30);
  EXPECT_EQ((Vec4{1, 1, 1, 1}).Len(), 2);
  EXPECT_EQ(p.XYZ(), (Vec3{1, 2, 3}));
}

TEST(MathxVec, Normalized) {
  EXPECT_EQ((Vec2{}).Normalized(), (Vec2{}));
  EXPECT_EQ((Vec3{}).Normalized(), (Vec3{}));
  // Vec2 divides each component by the length, and 3 / 5 rounds to the same float as the literal
  // 0.6f, so the match is exact.
  EXPECT_EQ((Vec2{3, 4}).Normalized(), (Vec2{0.6f, 0.8f}));
  // Vec3 multiplies by the reciprocal: 1/3 rounded, then times 3, is not always 1.
  Vec3 n = Vec3{0, 3, 0}.Normalized();
  EXPECT_EQ(n.Y, 3.0f * (1.0f / 3.0f));
  // A NaN length is not equal to 0, so the early return is skipped and the division spreads NaN to
  // the component that was 1.
  Vec2 nan2 = (Vec2{kVecNaN, 1}).Normalized();
  EXPECT_TRUE(std::isnan(nan2.X) && std::isnan(nan2.Y));
  Vec3 nan3 = Vec3{1, kVecNaN, 0}.Normalized();
  EXPECT_TRUE(std::isnan(nan3.X) && std::isnan(nan3.Z));
}

TEST(MathxVec, RotatedAndNearlyEqual) {
  // kHalfPi is slightly above π/2, so the cosine is about -4.4e-8 rather than 0 and a tolerance is
  // needed.
  Vec2 r = Vec2{1, 0}.Rotated(mathx::kHalfPi);
  EXPECT_TRUE(r.NearlyEqual({0, 1}, 1e-6f));
  EXPECT_TRUE((Vec2{2, 1}.Rotated(mathx::kPi).NearlyEqual({-2, -1}, 1e-6f)));
  EXPECT_TRUE((Vec2{-0.0f, 1}).NearlyEqual({0.0f, 1}, 0));
  // The literal rounds to the next float after 1, the smallest difference that a tolerance of 0
  // must still reject.
  EXPECT_FALSE((Vec2{0, 1}).NearlyEqual({0, 1.0000001f}, 0));
  EXPECT_FALSE((Vec3{kVecNaN, 0, 0}).NearlyEqual({kVecNaN, 0, 0}, 1));
  EXPECT_FALSE((Vec4{0, 0, 0, 1}).NearlyEqual({0, 0, 0, 1.5f}, 0.25f));
  EXPECT_TRUE((Vec4{0, 0, 0, 1}).NearlyEqual({0, 0, 0, 1.25f}, 0.25f));
}

TEST(MathxColor, TransferFunctions) {
  // The thresholds belong to the linear branch.
  EXPECT_EQ(mathx::SRGBToLinear(0.04045f), 0.04045f / 12.92f);
  EXPECT_EQ(mathx::LinearToSRGB(0.0031308f), 0.0031308f * 12.92f);
  // Negative input stays on the linear branch; the power branch would raise a negative base to 2.4
  // and give NaN.
  EXPECT_EQ(mathx::SRGBToLinear(-1.0f), -1.0f / 12.92f);  // no clamping
  EXPECT_EQ(mathx::SRGBToLinear(1.0f), 1.0f);
  EXPECT_EQ(mathx::LinearToSRGB(1.0f), 1.0f);
  EXPECT_NEAR(mathx::SRGBToLinear(0.5f), 0.21404114f, 1e-7f);
  EXPECT_NEAR(mathx::LinearToSRGB(0.21404114f), 0.5f, 1e-6f);
  // The tolerance is far below half a byte step (1/510, about 0.002), so all 256 byte values
  // survive the round trip.
  for (int i = 0; i <= 255; ++i) {
    float x = float(i) / 255.0f;
    EXPECT_NEAR(mathx::LinearToSRGB(mathx::SRGBToLinear(x)), x, 2e-6f) << i;
  }
}

TEST(MathxColor, FromBytesAndPack) {
  // Alpha is 128/255 with no sRGB decoding, unlike the three colour channels.
  EXPECT_EQ(mathx::ColorRGBA8(255, 255, 255, 128), (Color{1, 1, 1, 128.0f / 255.0f}));
  EXPECT_EQ(mathx::ColorRGBA8(0, 0, 0, 0), (Color{}));
  EXPECT_EQ(mathx::ColorRGB8(0, 0, 0).A, 1.0f);
  EXPECT_EQ(mathx::ColorRGB8(128, 0, 0).R, mathx::SRGBToLinear(128.0f / 255.0f));

  struct Case {
    Color c;
    uint32_t word;
  };
  // 0.5 gives 127.5 + 0.5 = 128, or 0x80. In the third row -3 clamps to 0, 7 clamps to 0xFF and
  // 0.2 gives 51.5, cut to 51 or 0x33; R sits in the lowest byte and A in the highest. In the last
  // row 0.49 + 0.5 stays below 1 and packs to 0.
  const Case cases[] = {
      {{1, 0, 0, 1}, 0xFF0000FFu},
      {{0.5f, 0.5f, 0.5f, 0.5f}, 0x80808080u},
      {{-3, 7, 0.2f, 1}, 0xFF33FF00u},
      {{kVecNaN, 0, 0, 0}, 0x00000000u},
      {{0, 0, 0, 1.0f / 255.0f * 0.49f}, 0x00000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.PackRGBA8(), c.word) << std::hex << c.word;

  // Linear channels are stored as they are, so bytes do not round-trip through both.
  Color decoded = mathx::ColorRGB8(128, 128, 128);
  // Byte 128 decodes to about 0.216, which packs to 55.
  EXPECT_NE(decoded.PackRGBA8() & 0xFF, 128u);
}

TEST(MathxColor, PremultipliedAndLerp) {
  EXPECT_EQ((Color{1, 0.5f, 0.25f, 0.5f}).Premultiplied(), (Color{0.5f, 0.25f, 0.125f, 0.5f}));
  EXPECT_EQ((Color{0, 0, 0, 0}).Lerp({1, 2, 3, 4}, 0.5f), (Color{0.5f, 1, 1.5f, 2}));
  // A t of -1 extrapolates backwards: 0 + (1 - 0)·(-1) = -1, with no clamping of t or of the
  // channels.
  EXPECT_EQ((Color{0, 0, 0, 0}).Lerp({1, 1, 1, 1}, -1), (Color{-1, -1, -1, -1}));
}

TEST(MathxVec, ZeroValueIsAllZero) {
  Vec4 v{};
  Color c{};
  EXPECT_EQ(v, (Vec4{0, 0, 0, 0}));
  EXPECT_EQ(c, (Color{0, 0, 0, 0}));
}

}  // namespace
