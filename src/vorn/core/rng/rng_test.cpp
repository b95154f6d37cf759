#include "vorn/core/rng/rng.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rng = vorn::core::rng;

namespace {

TEST(Source, MatchesSplitMix64Reference) {
  auto s = rng::New(1);
  EXPECT_EQ(s.Uint64(), 0x910a2dec89025cc1ull);
  EXPECT_EQ(s.Uint64(), 0xbeeb8da1658eec67ull);
  s.Reset();
  // Each kind of draw takes one step and derives from the same output.
  EXPECT_EQ(s.Uint32(), 0x910a2decu);
  EXPECT_EQ(s.Float64(), double(0xbeeb8da1658eec67ull >> 11) / 9007199254740992.0);
  EXPECT_EQ(s.Float32(), float(0xf893a2eefb32555eull >> 40) / 16777216.0f);
  s.Reset();
  EXPECT_EQ(s.IntN(1000), int64_t(0x910a2dec89025cc1ull % 1000));
}

TEST(Source, SeedResetAndState) {
  auto s = rng::New(42);
  EXPECT_EQ(s.Seed(), 42u);
  std::vector<uint64_t> first;
  for (int i = 0; i < 5; i++) first.push_back(s.Uint64());
  s.Reset();
  for (int i = 0; i < 5; i++) EXPECT_EQ(s.Uint64(), first[i]);

  s.Reset();
  s.Uint64();
  s.Uint64();
  const uint64_t mid = s.State();
  const uint64_t next = s.Uint64();
  s.Uint64();
  s.SetState(mid);
  EXPECT_EQ(s.Uint64(), next);
  EXPECT_EQ(s.Seed(), 42u);

  // A zero seed is replaced by the time, so it is not zero and differs between sources.
  auto a = rng::New(0);
  EXPECT_NE(a.Seed(), 0u);
  EXPECT_EQ(a.State(), a.Seed());
}

TEST(Source, IntNEdgeCases) {
  for (int64_t n : {0, -5}) {
    auto a = rng::New(7), b = rng::New(7);
    EXPECT_EQ(a.IntN(n), 0);
    EXPECT_EQ(a.Uint64(), b.Uint64()) << "IntN(" << n << ") must not draw";
  }
  auto a = rng::New(7), b = rng::New(7);
  for (int i = 0; i < 10; i++) EXPECT_EQ(a.IntN(1), 0);
  for (int i = 0; i < 10; i++) b.Uint64();
  EXPECT_EQ(a.Uint64(), b.Uint64());
  // The remainder is unsigned: outputs with the top bit set still give 0…n-1.
  auto c = rng::New(3);
  for (int i = 0; i < 1000; i++) {
    const int64_t v = c.IntN(6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
  }
}

TEST(Source, FloatRanges) {
  auto s = rng::New(99);
  for (int i = 0; i < 100000; i++) {
    const double d = s.Float64();
    const float f = s.Float32();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    const float r = s.Range(2, 1);
    ASSERT_GE(r, 1.0f);
    ASSERT_LE(r, 2.0f);
  }
}

}  // namespace
