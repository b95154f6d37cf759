// What a preset's thumbnail pictures: how long a fresh preview is sampled, the next birth it
// steps to when nothing lives, and the framing of the particles it finds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/modules/particles/editor/types_test.hpp"

namespace vorn::modules::particles::editor {
namespace {

ParticleSystem2D thumbEmitter(bool loop, float rate, mathx::Vec2 life) {
  ParticleSystem2D c = DefaultParticleSystem2D();
  c.Loop = loop;
  c.Rate = rate;
  c.Lifetime = life;
  c.Bursts.clear();
  c.Prewarm = 0;
  return c;
}

TEST(ParticleThumbnail, SamplingLengthFollowsTheLoopAndTheLifetimes) {
  struct row {
    bool loop;
    float rate;
    mathx::Vec2 life;
    int frames;
  };
  const row rows[] = {
      {true, 10, {1, 3}, 150},     // 2.5 s of a looping stream
      {true, 10, {0.2f, 0.5f}, 60},  // at least one second
      {true, 0, {0.5f, 3}, 9},     // a loop without a stream counts as a one-shot
      {false, 10, {2, 3}, 24},
      {false, 10, {0.01f, 3}, 1},
  };
  for (const row& r : rows)
    EXPECT_EQ(transport::thumbnailFrames(thumbEmitter(r.loop, r.rate, r.life)), r.frames)
        << r.loop << " " << r.rate << " " << r.life.X << ".." << r.life.Y;
}

TEST(ParticleThumbnail, TheNextBirthComesFromTheStreamOrTheFirstBurst) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct row {
    bool loop;
    float rate, prewarm, duration;
    std::vector<mathx::Vec2> bursts;
    double want;
  };
  const row rows[] = {
      {false, 0, 0, 1, {{0.5f, 6}}, 0.5},
      {false, 0, 0, 1, {{0.2f, 0}, {0.7f, 3}}, 0.7},  // an empty burst is no birth
      {true, 4, 0.1f, 1, {}, 0.15},                   // (1 − frac(0.4)) / 4
      {false, 1, 0, 0.5f, {}, inf},                   // the stream's first birth comes after the end
      {true, 0, 0.3f, 1, {{0.1f, 2}}, 0.8},           // passed in this cycle: the next one
      {false, 0, 0.3f, 1, {{0.1f, 2}}, 0.1},          // a one-shot has no prewarm
      {true, 0, 0, 1, {}, inf},
  };
  for (const row& r : rows) {
    ParticleSystem2D c = thumbEmitter(r.loop, r.rate, {1, 1});
    c.Prewarm = r.prewarm;
    c.Duration = r.duration;
    c.Bursts = r.bursts;
    const double got = transport::nextBirth(c);
    if (std::isinf(r.want)) {
      EXPECT_TRUE(std::isinf(got)) << got;
    } else {
      EXPECT_NEAR(got, r.want, 1e-6);
    }
  }
}

TEST(ParticleThumbnail, EveryKindOfEffectGetsParticlesIntoThePicture) {
  auto types = particleEditorTypes();
  ASSERT_NE(types, nullptr);
  auto explosion = PresetSource("Explosion");
  ASSERT_TRUE(explosion);
  ReadResult ex = ReadPreset(types, nullptr, *explosion);
  ASSERT_TRUE(ex.Err) << ex.Err.error().Text();
  ParticleSystem2D late = thumbEmitter(false, 0, {0.4f, 0.6f});
  late.Bursts = {{0.5f, 5}};
  late.Duration = 1;
  ParticleSystem2D demand = thumbEmitter(false, 0, {0.4f, 0.6f});
  demand.PlayOnStart = false;
  struct row {
    const char* name;
    ParticleSystem2D cfg;
    int64_t atLeast;
  };
  const row rows[] = {
      {"explosion", ex.Value, 1},
      {"a burst at 0.5 s", late, 5},
      {"on demand only", demand, 8},
  };
  for (const row& r : rows) {
    transport t;
    t.configure(nullptr, true, r.cfg);
    ASSERT_EQ(t.bad, "") << r.name;
    t.sampleThumbnail();
    EXPECT_GE(t.sim->Count(), r.atLeast) << r.name;
    t.close();
  }
}

TEST(ParticleThumbnail, FramingFillsTheWidthWithTheParticles) {
  const Bounds tiny{true, 1.0f, 2.0f, 1.1f, 2.05f};
  const framing thumb = frameParticles(tiny, true), panel = frameParticles(tiny, false);
  EXPECT_FLOAT_EQ(thumb.extent, 1.22f * 0.25f);
  EXPECT_FLOAT_EQ(thumb.centre.X, 1.05f);
  EXPECT_FLOAT_EQ(panel.extent, 2.6f);
  EXPECT_FLOAT_EQ(panel.centre.X, 0.7f * 1.05f) << "pulled towards the emitter";
  const Bounds wide{true, -3, -1, 5, 1};
  EXPECT_FLOAT_EQ(frameParticles(wide, true).extent, 1.22f * 8);
  const framing none = frameParticles(Bounds{false, 0, 0, 0, 0}, true);
  EXPECT_EQ(none.extent, 2);
  EXPECT_EQ(none.centre.X, 0);
}

}  // namespace
}  // namespace vorn::modules::particles::editor
