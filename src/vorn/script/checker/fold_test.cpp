// Constant folding at the edges of the 64-bit integer and the float ranges, and the
// constant conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {
namespace {

using K = token::Kind;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The folded constant as its source-like text, or "error: " and the message.
std::string Text(const Folded& f) { return f ? (*f)->String() : "error: " + f.error(); }

// The operands sit on both sides of each limit: 0 - kMin would be 2^63 and overflows, while -1 -
// kMin is exactly kMax. 3037000499 is the largest integer whose square fits, and 4294967296
// squared is 2^64, which would wrap to 0 if unchecked.
TEST(Fold, Integers) {
  struct Case {
    K op;
    int64_t a, b;
    // Compared with the output of Text, so an expected failure carries the "error: " prefix.
    const char* want;
  } cases[] = {
      {K::Add, kMax, 1, "error: overflows"},
      {K::Add, kMin, -1, "error: overflows"},
      {K::Add, kMax, kMin, "-1"},
      {K::Sub, kMin, 1, "error: overflows"},
      {K::Sub, 0, kMin, "error: overflows"},
      {K::Sub, -1, kMin, "9223372036854775807"},
      {K::Mul, kMin, -1, "error: overflows"},
      {K::Mul, -1, kMin, "error: overflows"},
      {K::Mul, kMin, 0, "0"},
      {K::Mul, 0, kMin, "0"},
      {K::Mul, 4294967296, 4294967296, "error: overflows"},
      {K::Mul, -3037000499, 3037000499, "-9223372030926249001"},
      {K::Quo, 7, 2, "3"},
      {K::Quo, -7, 2, "-3"},
      {K::Quo, kMin, -1, "error: overflows"},
      {K::Quo, 1, 0, "error: division by zero"},
      {K::Rem, -7, 3, "-1"},
      {K::Rem, 7, -3, "1"},
      {K::Rem, kMin, -1, "0"},
      {K::Rem, 1, 0, "error: division by zero"},
      {K::Lss, kMin, kMax, "true"},
      {K::Geq, kMin, kMax, "false"},
      {K::Neq, 3, 3, "false"},
      {K::Leq, 3, 3, "true"},
      {K::LAnd, 1, 1, "error: is not a valid constant operation"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(foldInt(c.op, c.a, c.b)), c.want) << int(c.op) << " " << c.a << " " << c.b;
}

// Several rows repeat the same operands with f32 on and off, so that both the tighter limit and
// the rounding of the result show up as differences caused by the flag alone.
TEST(Fold, Floats) {
  struct Case {
    K op;
    bool f32;
    double a, b;
    const char* want;
  } cases[] = {
      {K::Mul, false, 1e308, 10, "error: overflows"},
      {K::Mul, false, 3e38, 10, "3e+39"},
      {K::Mul, true, 3e38, 10, "error: overflows"},
      {K::Add, true, 3.4028234663852886e38, 0, "3.4028234663852886e+38"},
      {K::Add, true, 0.1, 0.2, "0.30000001192092896"},  // rounded to float32
      {K::Add, false, 0.1, 0.2, "0.30000000000000004"},
      {K::Quo, false, 1, 0, "error: division by zero"},
      {K::Quo, false, 1, -0.0, "error: division by zero"},
      {K::Quo, false, 7, 2, "3.5"},
      {K::Rem, false, 7, 2, "error: is not a valid constant operation"},
      {K::Lss, true, 1e300, 2e300, "true"},  // comparisons are never checked for overflow
      {K::Eql, false, 0.5, 0.5, "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(foldFloat(c.op, c.f32, c.a, c.b)), c.want) << int(c.op) << " " << c.a;
}

TEST(Fold, KindsAndUnary) {
  // These helpers return the constant by value, because the pointer they dereference is a
  // temporary that ends with the return statement.
  auto i = [](int64_t v) { return *types::IntConst(v); };
  auto f = [](double v) { return *types::FloatConst(v); };
  auto s = [](const char* v) { return *types::StringConst(v); };
  auto b = [](bool v) { return *types::BoolConst(v); };
  // An integer paired with a float is folded as floating point, even though f32 is false here.
  EXPECT_EQ(Text(foldBinary(K::Add, i(7), f(0.5), false)), "7.5");
  EXPECT_EQ(Text(foldBinary(K::Add, s("ab"), s("cd"), false)), "\"abcd\"");
  EXPECT_EQ(Text(foldBinary(K::Lss, s("Z"), s("a"), false)), "true");  // byte-wise
  // The first byte 0xC3 is 195 and 'z' is 122, so the left string is greater. Comparing as signed
  // chars would read 0xC3 as -61 and turn the answer around.
  EXPECT_EQ(Text(foldBinary(K::Lss, s("\xC3\xA9"), s("z"), false)), "false");
  EXPECT_EQ(Text(foldBinary(K::LOr, b(false), b(true), false)), "true");
  EXPECT_EQ(Text(foldBinary(K::Add, b(true), b(true), false)), "error: is not a valid constant operation");
  EXPECT_EQ(Text(foldBinary(K::Add, s("a"), i(1), false)), "error: is not a valid constant operation");
  // Each half is within the limit on its own, but two of them exceed it by one or two bytes,
  // depending on whether the limit is odd or even.
  std::string half(kMaxConstString / 2 + 1, 'x');
  EXPECT_EQ(Text(foldBinary(K::Add, s(half.c_str()), s(half.c_str()), false)), "error: overflows");

  EXPECT_EQ(Text(foldUnary(K::Sub, i(kMin))), "error: overflows");
  // The maximum can be negated because the result is kMin + 1.
  EXPECT_EQ(Text(foldUnary(K::Sub, i(kMax))), "-9223372036854775807");
  EXPECT_EQ(Text(foldUnary(K::Sub, f(0.5))), "-0.5");
  EXPECT_EQ(Text(foldUnary(K::Not, b(false))), "true");
  // Integers have no truth value here; Not folds booleans only.
  EXPECT_EQ(Text(foldUnary(K::Not, i(1))), "error: is not a valid constant operation");
}

TEST(Fold, Conversions) {
  // Turns the null result into "none", so that refused conversions can be compared as text like
  // the others.
  auto conv = [](const types::ConstPtr& c, const types::Type* t) {
    auto r = convertConst(*c, t);
    return r ? r->String() : std::string("none");
  };
  EXPECT_EQ(conv(types::FloatConst(2.9), types::Int), "2");
  // Truncation goes toward zero; rounding down would give -3.
  EXPECT_EQ(conv(types::FloatConst(-2.9), types::Int), "-2");
  EXPECT_EQ(conv(types::FloatConst(-9223372036854775808.0), types::Int), "-9223372036854775808");
  // 2^63 is one past the largest integer, while -2^63 in the check above is the smallest one and
  // fits.
  EXPECT_EQ(conv(types::FloatConst(9223372036854775808.0), types::Int), "none");
  EXPECT_EQ(conv(types::FloatConst(1e30), types::Int), "none");
  // 16777217 is 2^24 + 1, which needs 25 significant bits where a float has 24; the tie rounds to
  // the even neighbour 2^24.
  EXPECT_EQ(conv(types::IntConst(16777217), types::Float), "1.6777216e+07");
  EXPECT_EQ(conv(types::FloatConst(1e39), types::Float), "none");
  EXPECT_EQ(conv(types::IntConst(65), types::String), "\"65\"");
  // The text comes from the float32 value and stays short, without the digits that widening it
  // back to a double would show.
  EXPECT_EQ(conv(types::FloatConst(0.1), types::String), "\"0.1\"");
  // This and the next three checks pin the notation on both sides of the switch: 1e6 and 0.00001
  // are written with an exponent, 123456 and 0.0001 without.
  EXPECT_EQ(conv(types::FloatConst(1e6), types::String), "\"1e+06\"");
  EXPECT_EQ(conv(types::FloatConst(123456), types::String), "\"123456\"");
  EXPECT_EQ(conv(types::FloatConst(0.0001), types::String), "\"0.0001\"");
  EXPECT_EQ(conv(types::FloatConst(0.00001), types::String), "\"1e-05\"");
  EXPECT_EQ(conv(types::BoolConst(true), types::String), "\"true\"");
  // A string is not parsed as a number, whatever it contains.
  EXPECT_EQ(conv(types::StringConst("x"), types::Int), "none");
  EXPECT_EQ(conv(types::IntConst(1), types::Bool), "none");
}

TEST(Fold, NarrowingToFloat32) {
  EXPECT_EQ(toF32(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toF32(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(toF32(3.4028235e38), FLT_MAX);  // just above the largest float, below halfway
  // Exactly the halfway value, 2^128 - 2^103, where the result changes from the largest float to
  // infinity.
  EXPECT_EQ(toF32(3.4028235677973366e38), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toF32(0.1), 0.1f);
  // NaN is unequal even to itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(toF32(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vorn::script::checker::detail
