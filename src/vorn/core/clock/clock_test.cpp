/*
 * Drives the game clock with made-up frame times and compares its plans, counters and spans with
 * values worked out by hand. Frames of 1/60 s, the default step length, keep the expected counts
 * small. Later tests check that a restored state replays the same plans, and that the hash covers
 * the state in a fixed order but leaves out the configuration. Only the wall clock test waits for
 * real time.
 */
#include "vorn/core/clock/clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace clk = vorn::core::clock;
// Aliased: `rewind` is also the C stdio function.
namespace vrewind = vorn::core::rewind;

namespace {

constexpr double kStep = 1.0 / 60.0;

TEST(Time, DefaultsAndConfigure) {
  clk::Time t;
  EXPECT_EQ(t.Scale(), 1);
  EXPECT_EQ(t.FixedDelta(), 1.0 / 60.0);
  t.Configure(clk::Config{});
  EXPECT_EQ(t.Config().FixedDelta, 0.016666666666666666);
  EXPECT_EQ(t.Config().MaxFrameDelta, 0.1);
  EXPECT_EQ(t.Config().MaxFixedSteps, 4);
  // -1 and NaN both fail the test for a positive value and fall back to the defaults; 2 is kept.
  t.Configure(clk::Config{-1, std::nan(""), 2});
  EXPECT_EQ(t.Config().FixedDelta, 1.0 / 60.0);
  EXPECT_EQ(t.Config().MaxFrameDelta, 0.1);
  EXPECT_EQ(t.Config().MaxFixedSteps, 2);
}

TEST(Time, RunningFramesPlanSteps) {
  clk::Time t;
  for (int i = 0; i < 100; i++) {
    auto p = t.Begin(kStep);
    ASSERT_EQ(p.Steps, 1) << "frame " << i;
    EXPECT_TRUE(p.Update);
    EXPECT_FALSE(p.Paused);
    EXPECT_LT(t.Alpha(), 1e-6);
  }
  EXPECT_EQ(t.Frame(), 100u);
  EXPECT_EQ(t.Updates(), 100u);
  EXPECT_NEAR(t.Span(clk::Fixed).Elapsed, 100 * kStep, 1e-9);

  clk::Time half;
  int64_t total = 0;
  for (int i = 0; i < 10; i++) {
    // Even frames leave half a step in the accumulator and odd ones complete it, so ten frames
    // give five steps.
    auto p = half.Begin(kStep / 2);
    EXPECT_EQ(p.Steps, i % 2) << "frame " << i;
    total += p.Steps;
  }
  EXPECT_EQ(total, 5);
  EXPECT_EQ(half.Updates(), 10u);  // every running frame updates
}

TEST(Time, LongFramesAreCutAndStepsDropped) {
  clk::Time t;
  // 0.25 s is cut to 0.1 s, which counts 0.15 s as clamped; 0.1 s holds six steps, of which four
  // run and two are dropped.
  auto p = t.Begin(0.25);
  EXPECT_NEAR(t.ClampedTime(), 0.15, 1e-12);
  EXPECT_EQ(p.Steps, 4);
  EXPECT_EQ(t.DroppedSteps(), 2u);
  EXPECT_GE(t.Alpha(), 0);
  EXPECT_LT(t.Alpha(), 1);
  EXPECT_EQ(t.Span(clk::Real).Delta, 0.1);
  EXPECT_EQ(t.Span(3).Delta, 0.1);
  EXPECT_EQ(t.Span(4).Elapsed, 0.1);
  EXPECT_NEAR(t.Span(clk::Fixed).Elapsed, 4 * kStep, 1e-12);
}

TEST(Time, BadFrameTimesCountAsZero) {
  for (double dt : {std::numeric_limits<double>::infinity(), -0.5, std::nan("")}) {
    clk::Time t;
    auto p = t.Begin(dt);
    EXPECT_EQ(p.Steps, 0);
    EXPECT_EQ(t.Frame(), 1u);
    EXPECT_EQ(t.Span(clk::Real).Delta, 0);
    EXPECT_EQ(t.ClampedTime(), 0);
  }
}

TEST(Time, Scale) {
  struct Case {
    double in, want;
  };
  // Infinity is neither NaN nor negative, so it goes on to the upper limit and gives 8.
  for (auto c : {Case{2, 2}, Case{20, 8}, Case{-1, 0}, Case{std::nan(""), 0},
                 Case{std::numeric_limits<double>::infinity(), 8}, Case{0.5, 0.5}}) {
    clk::Time t;
    t.SetScale(c.in);
    EXPECT_EQ(t.Scale(), c.want) << c.in;
  }

  clk::Time twice;
  twice.SetScale(2);
  auto p = twice.Begin(kStep);
  EXPECT_EQ(p.Steps, 2);
  EXPECT_EQ(twice.Span(clk::Game).Delta, 2 * kStep);
  EXPECT_EQ(twice.Span(clk::Game).Scale, 2);

  clk::Time stopped;
  stopped.SetScale(0);
  p = stopped.Begin(kStep);
  EXPECT_EQ(p.Steps, 0);
  EXPECT_TRUE(p.Update);
  EXPECT_EQ(stopped.Span(clk::Game).Elapsed, 0);
  EXPECT_EQ(stopped.Span(clk::Real).Elapsed, kStep);
}

TEST(Time, PauseAndSingleSteps) {
  clk::Time t;
  t.Begin(kStep);  // lastGame = 1/60
  t.SetPaused(true);
  auto p = t.Begin(kStep);
  EXPECT_EQ(p.Steps, 0);
  EXPECT_FALSE(p.Update);
  EXPECT_TRUE(p.Paused);
  EXPECT_EQ(t.Span(clk::Game).Delta, 0);
  EXPECT_TRUE(t.Span(clk::Game).Paused);
  EXPECT_FALSE(t.Span(clk::Real).Paused);
  const double gameBefore = t.Span(clk::Game).Elapsed;
  const uint64_t updatesBefore = t.Updates();

  t.StepFixed();
  p = t.Begin(kStep);
  EXPECT_EQ(p.Steps, 1);
  EXPECT_FALSE(p.Update);
  EXPECT_TRUE(p.Paused);
  EXPECT_EQ(t.Span(clk::Game).Delta, 0);
  EXPECT_EQ(t.Span(clk::Game).Elapsed, gameBefore + kStep);  // a fixed step advances game time
  EXPECT_EQ(t.Updates(), updatesBefore + 1);
  p = t.Begin(kStep);  // consumed by exactly one Begin
  EXPECT_EQ(p.Steps, 0);

  t.StepFrame();
  // The game delta comes from the last running frame, 1/60 s, and not from the argument, which
  // happens to be equal.
  p = t.Begin(kStep);
  EXPECT_EQ(p.Steps, 1);
  EXPECT_TRUE(p.Update);
  EXPECT_FALSE(p.Paused);
  EXPECT_EQ(t.Span(clk::Game).Delta, kStep);

  // A later request replaces an earlier one; unpausing cancels it.
  t.StepFrame();
  t.StepFixed();
  p = t.Begin(kStep);
  EXPECT_FALSE(p.Update);
  EXPECT_EQ(p.Steps, 1);
  t.StepFrame();
  t.SetPaused(false);
  // Setting pause clears the pending frame step, so pausing again finds nothing to run.
  t.SetPaused(true);
  p = t.Begin(kStep);
  EXPECT_EQ(p.Steps, 0);
  EXPECT_FALSE(p.Update);
}

TEST(Time, FrameStepWithoutHistoryUsesOneFixedStep) {
  clk::Time t;
  t.SetPaused(true);
  t.StepFrame();
  // No running frame has set a game delta yet, so the length of one fixed step stands in for it;
  // the 0.05 s reach only the real-time spans.
  auto p = t.Begin(0.05);
  EXPECT_EQ(p.Steps, 1);
  EXPECT_TRUE(p.Update);
  EXPECT_EQ(t.Span(clk::Game).Delta, kStep);

  // A frame step carrying a long game delta still runs one fixed step.
  clk::Time slow;
  slow.SetScale(8);
  slow.Begin(0.1);  // lastGame = 0.8
  slow.SetPaused(true);
  slow.StepFrame();
  // The accumulator gains 0.8 s, about 48 steps; one runs and the whole steps left are discarded,
  // which keeps alpha below 1.
  p = slow.Begin(0.1);
  EXPECT_EQ(p.Steps, 1);
  EXPECT_LT(slow.Alpha(), 1);
}

TEST(Time, StepRequestsWhileRunningAreIgnored) {
  clk::Time t;
  t.StepFixed();
  t.StepFrame();
  auto p = t.Begin(0);
  EXPECT_EQ(p.Steps, 0);
  EXPECT_TRUE(p.Update);
}

TEST(Time, SpanOfUnknownDomainIsZero) {
  clk::Time t;
  t.Begin(kStep);
  auto s = t.Span(7);
  EXPECT_EQ(s.Delta, 0);
  EXPECT_EQ(s.Elapsed, 0);
  EXPECT_EQ(s.Scale, 0);
  EXPECT_FALSE(s.Paused);
}

TEST(Time, CaptureRestoreAndHash) {
  clk::Time t;
  for (int i = 0; i < 7; i++) {
    auto p = t.Begin(0.013);
    for (int s = 0; s < p.Steps; s++) t.BeginTick();
  }
  clk::TimeState saved;
  t.Capture(saved);
  vrewind::Hasher h0;
  t.Hash(h0);

  std::vector<clk::Plan> first;
  for (int i = 0; i < 5; i++) first.push_back(t.Begin(0.021));
  t.SetScale(3);
  t.SetPaused(true);
  // The step length changes too; the hash leaves it out, so the FixedDelta check after the restore
  // covers its return.
  t.Configure(clk::Config{0.5, 1, 1});
  vrewind::Hasher changed;
  t.Hash(changed);
  EXPECT_NE(changed.Sum(), h0.Sum());

  t.Restore(saved);
  vrewind::Hasher h1;
  t.Hash(h1);
  EXPECT_EQ(h1.Sum(), h0.Sum());
  EXPECT_EQ(t.FixedDelta(), kStep);
  for (int i = 0; i < 5; i++) {
    auto p = t.Begin(0.021);
    EXPECT_EQ(p.Steps, first[i].Steps);
    EXPECT_EQ(p.Update, first[i].Update);
  }

  // The configuration is not part of the hash.
  clk::Time a, b;
  b.Configure(clk::Config{0.02, 0.2, 8});
  vrewind::Hasher ha, hb;
  a.Hash(ha);
  b.Hash(hb);
  EXPECT_EQ(ha.Sum(), hb.Sum());
}

TEST(Time, HashLayout) {
  clk::Time t;
  vrewind::Hasher got, want;
  t.Hash(got);
  want.String("time");
  // Frame, update, tick and dropped-step counts, then scale, pause and pending request.
  for (int i = 0; i < 4; i++) want.U64(0);
  want.F64(1);
  want.Bool(false);
  want.U64(0);
  // Accumulator, alpha, clamped time and last game delta; the five spans follow, and their scale
  // is 0 until the first Begin.
  for (int i = 0; i < 4; i++) want.F64(0);
  for (int i = 0; i < 5; i++) {
    want.F64(0);
    want.F64(0);
    want.F64(0);
    want.Bool(false);
  }
  EXPECT_EQ(got.Sum(), want.Sum());
}

TEST(Clock, NowGrows) {
  clk::Clock c;
  const double a = c.Now();
  // sleep_for blocks for at least the given time, so the second reading must be strictly greater.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double b = c.Now();
  EXPECT_GE(a, 0);
  EXPECT_GT(b, a);
}

}  // namespace
