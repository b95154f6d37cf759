/*
 * Exercises the pool through its public calls, mostly with an identity pose and a configuration
 * stripped of randomness, so that births and deaths can be worked out by hand. A pool is
 * configured and seeded, then driven by Play and Step or filled directly by Burst, and its
 * counters and live particles are compared with the expected schedule. Other cases cover reduced
 * motion, the two spaces, bit-exact repetition, completion, extreme steps and counts, and heap
 * use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/modules/particles/particles.hpp"

namespace vorn::modules::particles {
namespace {

constexpr Mat3 kPoolIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// The translation sits in elements 6 and 7, so the matrix is stored column by column.
Mat3 poolAt(float x, float y) { return Mat3{{1, 0, 0, 0, 1, 0, x, y, 1}}; }

// A configuration with fixed ranges, so that tests reason about exact lifetimes.
ParticleSystem2D fixedCfg() {
  // Equal ranges draw no random number, and with no rate a test gets just the births it asks for.
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Lifetime = {5, 5};
  c.Speed = {0, 0};
  c.Spread = 0;
  c.MaxParticles = 1000;
  c.Rate = 0;
  return c;
}

Pool poolFor(const ParticleSystem2D& c, uint64_t seed = 9) {
  Pool p;
  EXPECT_TRUE(p.Configure(c.MaxParticles));
  // Configure leaves a new pool at seed 1, so the seed has to be set after it.
  p.Reset(seed);
  return p;
}

TEST(ParticlePool, RateBirthsFallInsideTheStepAndShortLivesNeverJoin) {
  ParticleSystem2D c = fixedCfg();
  c.Rate = 10;
  c.Lifetime = {0.45f, 0.45f};
  Pool p = poolFor(c);
  p.Play();
  EXPECT_FALSE(p.Step(c, 1.0, kPoolIdentity));
  EXPECT_EQ(p.Spawned, 10u);
  EXPECT_EQ(p.Requested, 10u);
  // Born at 0.1 … 1.0; those born by 0.55 died within the step.
  EXPECT_EQ(p.Particles().size(), 5u);
  // The oldest survivor is the birth at 0.6, aged 1.0 - 0.6 = 0.4.
  EXPECT_NEAR(p.Particles().front().Age, 0.4f, 1e-5);
}

TEST(ParticlePool, BurstKeysFireOnceAtTheirTimesAndTheStartKeysOpenEachCycle) {
  ParticleSystem2D c = fixedCfg();
  c.Bursts = {{0, 5}, {0.5f, 3}};
  Pool p = poolFor(c);
  p.Play();
  // The first step opens with the key at 0, the second ends on 0.5 and includes that key, the
  // third meets none, and the fourth reaches the end of the cycle and fires the next one's start
  // key.
  const uint64_t want[] = {5, 3, 0, 5};
  for (uint64_t w : want) {
    const uint64_t before = p.Spawned;
    p.Step(c, 0.25, kPoolIdentity);
    EXPECT_EQ(p.Spawned - before, w);
  }
  EXPECT_EQ(p.Cycle, 1u);
}

TEST(ParticlePool, AFullPoolAcceptsRateBirthsAfterDeathsButABurstGivesUp) {
  ParticleSystem2D c = fixedCfg();
  c.MaxParticles = 2;
  c.Lifetime = {0.3f, 0.3f};
  c.Rate = 10;
  Pool p = poolFor(c);
  p.Play();
  p.Step(c, 0.25, kPoolIdentity);  // births at 0.1 and 0.2: full
  ASSERT_EQ(p.Particles().size(), 2u);
  const uint64_t s0 = p.Spawned;
  p.Step(c, 0.25, kPoolIdentity);  // deaths at 0.15 and 0.25 of this step free the slots
  // The birth due at 0.05 finds both slots taken. Later ones fall almost exactly on the deaths,
  // where rounding decides, so growth is checked and not a count.
  EXPECT_GT(p.Spawned, s0);
  EXPECT_LE(p.Particles().size(), 2u);

  // The same full pool with a burst key mid-step: refused at the first try.
  ParticleSystem2D b = fixedCfg();
  b.MaxParticles = 2;
  b.Lifetime = {0.3f, 0.3f};
  b.Bursts = {{0, 2}, {0.2f, 4}};
  Pool q = poolFor(b);
  q.Play();
  q.Step(b, 0.25, kPoolIdentity);
  EXPECT_EQ(q.Spawned, 2u);
  // The first two live until 0.3, so at 0.2 no slot is free and all four births are dropped.
  EXPECT_EQ(q.Dropped, 4u);
}

TEST(ParticlePool, ReducedMotionKeepsAFractionOfBurstsAndHideEmptiesThePool) {
  ParticleSystem2D c = fixedCfg();
  c.ReducedMotion = ReducedMotionMode::Reduce;
  c.ReducedRate = 0.3f;
  Pool p = poolFor(c);
  p.SetReduced(c, true);
  std::vector<int> births;
  for (int i = 1; i <= 10; ++i) {
    const uint64_t before = p.Spawned;
    p.Burst(c, 1, kPoolIdentity);
    if (p.Spawned > before) births.push_back(i);
  }
  EXPECT_EQ(births, (std::vector<int>{4, 7, 10}));
  // Switching off and on restarts the carry.
  p.SetReduced(c, false);
  p.SetReduced(c, true);
  const uint64_t before = p.Spawned;
  for (int i = 0; i < 3; ++i) p.Burst(c, 1, kPoolIdentity);
  // From an empty carry, three bursts add up to 0.9, short of one birth.
  EXPECT_EQ(p.Spawned, before);

  c.ReducedMotion = ReducedMotionMode::Hide;
  c.Rate = 100;
  ASSERT_FALSE(p.Particles().empty());
  // Changing the mode in the configuration does not touch live particles; the call to SetReduced
  // removes them.
  p.SetReduced(c, false);
  p.SetReduced(c, true);
  EXPECT_TRUE(p.Particles().empty());
  p.Play();
  p.Step(c, 1, kPoolIdentity);
  EXPECT_EQ(p.Requested, 3u);  // the ten reduced bursts asked for 3; hidden, the rate asks for none
}

TEST(ParticlePool, AnEqualRangeConsumesNoDraw) {
  ParticleSystem2D c = fixedCfg();
  c.Lifetime = {1, 2};
  c.Speed = {1, 1};
  Pool a = poolFor(c);
  a.Burst(c, 1, kPoolIdentity);
  c.Speed = {1, 2};
  Pool b = poolFor(c);
  b.Burst(c, 1, kPoolIdentity);
  // The lifetime is the first draw for one, the second for the other.
  EXPECT_NE(a.Particles()[0].Lifetime, b.Particles()[0].Lifetime);
  // Goes back to the fixed speed of the first pool: with the same seed, the lifetime must again
  // take the first draw.
  ParticleSystem2D d = c;
  d.Speed = {1, 1};
  d.Lifetime = {1, 2};
  Pool again = poolFor(d);
  again.Burst(d, 1, kPoolIdentity);
  EXPECT_EQ(again.Particles()[0].Lifetime, a.Particles()[0].Lifetime);
}

TEST(ParticlePool, WorldParticlesKeepTheirBirthPoseAndLocalOnesFollow) {
  for (Space space : {Space::World, Space::Local}) {
    ParticleSystem2D c = fixedCfg();
    c.Space = space;
    Pool p = poolFor(c);
    p.Burst(c, 1, poolAt(3, 4));
    // The pose moves between birth and drawing. A still particle born at the emitter's origin must
    // stay at (3, 4) in world space and appear at (10, 0) in local space.
    p.Step(c, 0.1, poolAt(10, 0));
    const Quad q = Surface(p.Particles()[0], space, poolAt(10, 0));
    if (space == Space::World) {
      EXPECT_FLOAT_EQ(q.Centre.X, 3);
      EXPECT_FLOAT_EQ(q.Centre.Y, 4);
    } else {
      EXPECT_FLOAT_EQ(q.Centre.X, 10);
      EXPECT_FLOAT_EQ(q.Centre.Y, 0);
    }
  }
}

TEST(ParticlePool, ConfigureKeepsTheSameCapacityAndResetsOnAnother) {
  ParticleSystem2D c = fixedCfg();
  Pool p = poolFor(c, 77);
  p.Burst(c, 3, kPoolIdentity);
  EXPECT_TRUE(p.Configure(c.MaxParticles));
  EXPECT_EQ(p.Particles().size(), 3u);
  // A new capacity has to drop both the three particles and the seed 77.
  EXPECT_TRUE(p.Configure(10));
  EXPECT_TRUE(p.Particles().empty());
  EXPECT_EQ(p.RandomState(), 1u);
  auto bad = p.Configure(65537);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid particle pool capacity");
  // A refused capacity leaves the pool as it was.
  EXPECT_EQ(p.Capacity(), 10);
}

TEST(ParticlePool, TheSameSeedAndStepsGiveTheSameParticlesBitForBit) {
  // Noise, drag, gravity, gradients, a shape with draws and a moving pose are combined, so a
  // hidden input in one of them would show up as a difference.
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Shape = Shape::Circle;
  c.NoiseStrength = 0.5f;
  c.Drag = 0.2f;
  c.Gravity = {0, 3};
  c.ColorOverLife = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5f}}};
  c.Space = Space::World;
  c.MaxParticles = 200;
  c.Rate = 60;
  auto run = [&c](uint64_t seed) {
    Pool p = poolFor(c, seed);
    p.Play();
    for (int i = 0; i < 90; ++i) p.Step(c, 1.0 / 60, poolAt(float(i) * 0.01f, 0));
    return p;
  };
  Pool a = run(5), b = run(5), other = run(6);
  ASSERT_EQ(a.Particles().size(), b.Particles().size());
  ASSERT_FALSE(a.Particles().empty());
  // Comparing bytes is stricter than comparing values: it even tells 0 from -0.
  EXPECT_EQ(std::memcmp(a.Particles().data(), b.Particles().data(), a.Particles().size() * sizeof(Particle)), 0);
  EXPECT_NE(a.Particles()[0].Position.X, other.Particles()[0].Position.X);
}

TEST(ParticlePool, AFiniteScheduleCompletesOnceWhenItsLastParticleDies) {
  ParticleSystem2D c = fixedCfg();
  c.Loop = false;
  c.Lifetime = {0.5f, 0.5f};
  c.Bursts = {{0, 2}};
  Pool p = poolFor(c);
  p.Play();
  int completions = 0, at = -1;
  for (int i = 0; i < 20; ++i)
    if (p.Step(c, 0.125, kPoolIdentity)) completions++, at = i;
  EXPECT_EQ(completions, 1);
  // Steps are counted from 0, so index 7 is the eighth: 8 * 0.125 = 1 s.
  EXPECT_EQ(at, 7);  // the cycle ends at 1 s; the particles died at 0.5 s
  EXPECT_FALSE(p.Playing());

  // Stopped before the end: no completion.
  Pool q = poolFor(c);
  q.Play();
  q.Step(c, 0.125, kPoolIdentity);
  q.Stop(false);
  // The particles still die of age, but Stop has ended the schedule without a drain, so an empty
  // pool reports nothing.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(q.Step(c, 0.125, kPoolIdentity));
}

TEST(ParticlePool, HugeStepsAndCountsAreBoundedAndCounted) {
  ParticleSystem2D c = fixedCfg();
  c.MaxParticles = 16;
  c.Rate = 1000;
  c.Duration = 0.001f;
  c.Bursts = {{0, 65536}};
  Pool p = poolFor(c);
  p.Play();
  p.Step(c, 1e30, kPoolIdentity);  // cut to the largest float; 64 cycles, the rest by arithmetic
  // At 1000 per second, 1e30 seconds ask for about 1e33 births, far above the 1.8e19 that 64 bits
  // hold, so the counter must stop at its maximum.
  EXPECT_EQ(p.Requested, std::numeric_limits<uint64_t>::max());
  EXPECT_LE(p.Particles().size(), 16u);
  EXPECT_GT(p.Cycle, 64u);

  Pool q = poolFor(c);
  q.Burst(c, int64_t(1) << 60, kPoolIdentity);
  EXPECT_EQ(q.Spawned, 16u);
  // The refused births are found by subtraction, so a count of 2^60 costs no more than filling 16
  // slots.
  EXPECT_EQ(q.Dropped, (uint64_t(1) << 60) - 16);
  for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) EXPECT_FALSE(q.Step(c, bad, kPoolIdentity));
}

TEST(ParticlePool, AWarmPoolAllocatesNothingPerStepOrBurst) {
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.MaxParticles = 4096;
  c.Rate = 3000;
  c.NoiseStrength = 1;
  c.Bursts = {{0, 100}, {0.5f, 50}};
  c.ColorOverLife = {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 0}}};
  Pool p = poolFor(c);
  p.Play();
  for (int i = 0; i < 60; ++i) p.Step(c, 1.0 / 60, kPoolIdentity);
  // Measured after a second of running, when the pool already holds particles and both bursts have
  // been due.
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 120; ++i) {
    p.Step(c, 1.0 / 60, kPoolIdentity);
    p.Burst(c, 10, kPoolIdentity);
  }
  EXPECT_EQ(core::stats::HeapAllocObjects(), before);
  // Shows that the allocation check ran on a busy pool and not on a nearly empty one.
  EXPECT_GT(p.Particles().size(), 1000u);
}

TEST(ParticlePool, StableSeedsDifferByNodeAndActivation) {
  // The two nodes differ in their low half alone.
  const core::ids::NodeID a{1, 2}, b{1, 3};
  EXPECT_EQ(StableSeed(7, a, 1), StableSeed(7, a, 1));
  EXPECT_NE(StableSeed(7, a, 1), StableSeed(7, a, 2));
  EXPECT_NE(StableSeed(7, a, 1), StableSeed(7, b, 1));
  EXPECT_NE(StableSeed(7, a, 1), StableSeed(8, a, 1));
  // The noise lattice stays in [-1, 1).
  for (double s = -3; s < 3; s += 0.37) {
    const float v = noiseAt(12345, s);
    EXPECT_GE(v, -1);
    EXPECT_LT(v, 1);
  }
}

}  // namespace
}  // namespace vorn::modules::particles
