// vorn/rand from compiled scripts: the exact SplitMix64 sequence, draws that advance the
// generator and calls that do not, the world's generator before the package's fallback.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "vorn/core/rng/rng.hpp"
#include "vorn/script/stdlib/harness_test.hpp"

namespace vorn::script::stdlib::randtest {

using stdtest::Lib;

const char* const kRandScript = R"(package game

import "vorn/rand"

func DrawFloat() float { return rand.Float() }
func DrawBool() bool { return rand.Bool() }
func DrawInt(lo int, hi int) int { return rand.Int(lo, hi) }
func DrawRange(lo float, hi float) float { return rand.Range(lo, hi) }
func SeedOf() int { return rand.Seed() }

func Rolls(n int) int {
	s := 0
	for i := 0; i < n; i++ {
		s = s*7 + rand.Int(0, 7)
	}
	return s
}
)";

constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();

// The raw draw behind Int over the whole range: the span is 2^64 - 1, so every draw
// below it comes back shifted by -2^63.
uint64_t rawDraw(Lib& lib) {
  return uint64_t(lib.I("DrawInt", {vm::Int(kMinInt), vm::Int(kMaxInt)})) ^ (uint64_t(1) << 63);
}

TEST(ScriptRand, DrawsFollowTheSplitMixSequence) {
  Lib lib(kRandScript);
  core::rng::Source world(7);
  world.SetState(0);
  lib.Ctx.Random = &world;
  EXPECT_EQ(rawDraw(lib), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(rawDraw(lib), 0x6E789E6AA1B965F4ull);

  // Float takes the top 24 bits, Bool the lowest bit of one draw each.
  world.SetState(0);
  EXPECT_EQ(lib.F("DrawFloat"), float(0xE220A8397B1DCDAFull >> 40) * 0x1.0p-24f);
  EXPECT_EQ(lib.One("DrawBool").A, 0u);  // 0x6E...F4: even
  world.SetState(0);
  EXPECT_EQ(lib.One("DrawBool").A, 1u);  // 0xE2...AF: odd
}

TEST(ScriptRand, SeedOneGivesTheKnownValues) {
  Lib lib(kRandScript);
  core::rng::Source world(1);
  lib.Ctx.Random = &world;
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(1), vm::Int(7)}), 6);
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(1), vm::Int(7)}), 2);
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(1), vm::Int(7)}), 1);
  world.Reset();
  EXPECT_FLOAT_EQ(lib.F("DrawFloat"), 0.56656152f);
  EXPECT_EQ(lib.I("SeedOf"), 1);
}

TEST(ScriptRand, EmptyRangesReturnMinWithoutDrawing) {
  Lib lib(kRandScript);
  core::rng::Source world(3), twin(3);
  lib.Ctx.Random = &world;
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(5), vm::Int(5)}), 5);
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(7), vm::Int(1)}), 7);
  (void)lib.I("SeedOf");
  EXPECT_EQ(world.State(), twin.State());
  EXPECT_EQ(lib.F("DrawFloat"), twin.Float32());
}

TEST(ScriptRand, ReversedRangeStaysInsideItsBounds) {
  Lib lib(kRandScript);
  core::rng::Source world(11);
  lib.Ctx.Random = &world;
  for (int i = 0; i < 200; ++i) {
    const float v = lib.F("DrawRange", {vm::Float(3), vm::Float(1)});
    EXPECT_GT(v, 1.0f);
    EXPECT_LE(v, 3.0f);
  }
}

TEST(ScriptRand, SequencesRepeatFromTheSameSeed) {
  Lib lib(kRandScript);
  core::rng::Source a(42), b(42), c(43);
  lib.Ctx.Random = &a;
  const int64_t first = lib.I("Rolls", {vm::Int(20)});
  lib.Ctx.Random = &b;
  EXPECT_EQ(lib.I("Rolls", {vm::Int(20)}), first);
  lib.Ctx.Random = &c;
  EXPECT_NE(lib.I("Rolls", {vm::Int(20)}), first);
  // A rewound generator repeats its draws.
  a.SetState(b.State());
  lib.Ctx.Random = &a;
  const int64_t next = lib.I("Rolls", {vm::Int(5)});
  lib.Ctx.Random = &b;
  EXPECT_EQ(lib.I("Rolls", {vm::Int(5)}), next);
}

TEST(ScriptRand, WithoutAWorldGeneratorTheFallbackIsUsed) {
  Lib lib(kRandScript, false, /*seed=*/1);
  // The installer's seed: the same first rolls as a world generator of seed 1, and the
  // fallback advances across calls.
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(1), vm::Int(7)}), 6);
  EXPECT_EQ(lib.I("DrawInt", {vm::Int(1), vm::Int(7)}), 2);
  EXPECT_EQ(lib.I("SeedOf"), 1);

  Lib clock(kRandScript, false, /*seed=*/0);
  EXPECT_NE(clock.I("SeedOf"), 0);  // seed 0 takes the wall clock
}

}  // namespace vorn::script::stdlib::randtest
