/*
 * Checks clip sampling, the events crossed between two play times, and root motion. Clips are
 * built by hand with length 1, so play time 1.25 reads directly as cycle 1 at 0.25. Sampler tests
 * compare cached and uncached lookups, since the cache may change the speed but not the value.
 * Crossing tests compare complete lists, because the order of events matters as much as which ones
 * are found.
 */
#include "vorn/anim/sample.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::anim {
namespace {

Key k1(float t, float v, core::curve::Interp in = core::curve::Interp::Bezier) {
  Key k;
  k.T = t;
  k.V.L[0] = v;
  k.Interp = in;
  return k;
}

// The keys go in as given and Clip::Fix is not run, so callers must pass them in time order.
Clip oneTrack(uint8_t kind, std::vector<Key> keys, bool numeric = false) {
  Clip c;
  c.Length = 1;
  Track tr;
  tr.Kind = kind;
  tr.Numeric = numeric;
  tr.Keys = std::move(keys);
  c.Tracks.push_back(tr);
  return c;
}

TEST(Sampler, EndsAndSegments) {
  Clip c = oneTrack(KindFloat32, {k1(0, 2), k1(1, 6)});
  Sampler s;
  s.Reset(c);
  for (float t : {-1.f, NAN}) EXPECT_EQ(s.Track(c, 0, t).L[0], 2);
  for (float t : {1.f, 5.f}) EXPECT_EQ(s.Track(c, 0, t).L[0], 6);
  // bezier with zero tangents: smoothstep of the mix
  const float u = 0.25f, smooth = 3 * u * u - 2 * u * u * u;
  EXPECT_FLOAT_EQ(s.Track(c, 0, u).L[0], 2 + 4 * smooth);
  c.Tracks[0].Keys[0].Interp = core::curve::Interp::Linear;
  EXPECT_FLOAT_EQ(s.Track(c, 0, u).L[0], 3);
  c.Tracks[0].Keys[0].Interp = core::curve::Interp::Step;
  EXPECT_EQ(s.Track(c, 0, 0.9f).L[0], 2);
  EXPECT_EQ(s.Track(oneTrack(KindFloat32, {}), 0, 0).L[0], 0);
}

TEST(Sampler, IntegersAndQuaternions) {
  Key a, b;
  b.T = 1;
  struct Case {
    int64_t from, to;
    bool numeric;
    // Halfway values of 1.5 and -1.5 round away from zero to 2 and -2; a track that is not numeric
    // holds its first key instead of mixing.
    int64_t want;
  } cases[] = {{0, 3, true, 2}, {0, -3, true, -2}, {0, 3, false, 0}};
  for (const Case& cs : cases) {
    a.V.I = cs.from;
    b.V.I = cs.to;
    Clip c = oneTrack(KindInt32, {a, b}, cs.numeric);
    // No Reset is called, so the sampler has no cache entries and finds the segment by search.
    Sampler s;
    EXPECT_EQ(s.Track(c, 0, 0.5f).I, cs.want);
  }
  // The second key is the negated first, which is the same rotation. Without the sign flip in
  // Slerp the two would cancel to zero at the middle.
  Key q0, q1;
  q0.V.L = {0.f, 0.f, 0.7071068f, 0.7071068f};
  q1.T = 1;
  q1.V.L = {-0.f, -0.f, -0.7071068f, -0.7071068f};
  Clip c = oneTrack(KindQuat, {q0, q1});
  Sampler s;
  for (float t : {0.1f, 0.5f, 0.9f}) {
    const Value v = s.Track(c, 0, t);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.L[i], q0.V.L[i], 1e-6) << t;
  }
  // From no rotation to a half turn about z; the midpoint is a quarter turn, with both components
  // at sqrt(0.5).
  Value x, y;
  x.L = {0, 0, 0, 1};
  y.L = {0, 0, 1, 0};
  const Value half = Slerp(x, y, 0.5f);
  EXPECT_NEAR(half.L[2], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(half.L[3], std::sqrt(0.5), 1e-6);
}

TEST(Sampler, CacheFollowsAndJumps) {
  std::vector<Key> keys;
  for (int i = 0; i <= 10; ++i) keys.push_back(k1(float(i) / 10, float(i), core::curve::Interp::Linear));
  Clip c = oneTrack(KindFloat32, keys);
  Sampler s, fresh;
  s.Reset(c);
  // forward play, a jump back and a jump far ahead agree with an uncached sampler
  for (float t : {0.05f, 0.15f, 0.25f, 0.02f, 0.95f, 0.55f, 0.56f}) {
    EXPECT_FLOAT_EQ(s.Track(c, 0, t).L[0], t * 10) << t;
    EXPECT_FLOAT_EQ(fresh.Track(c, 0, t).L[0], t * 10) << t;
  }
  std::vector<Value> out(1);
  s.Sample(c, out.data(), 0.35f);
  EXPECT_FLOAT_EQ(out[0].L[0], 3.5f);
}

std::vector<Crossing> cross(const Clip& c, LoopMode m, double from, double to, bool inclusive = false) {
  std::vector<Crossing> out;
  Crossings(c, m, from, to, inclusive, out);
  return out;
}

Clip withEvents(std::vector<float> times) {
  Clip c;
  c.Length = 1;
  for (float t : times) c.Events.push_back({t, "e", -1, 0, ModeGameplay});
  return c;
}

TEST(Crossings, OnceAndLoopEnds) {
  const Clip c = withEvents({0, 1});
  // The start of the range is excluded unless asked for, so consecutive steps do not report an
  // event twice.
  EXPECT_EQ(cross(c, LoopOnce, 0, 1), (std::vector<Crossing>{{1, 0, 1}}));
  EXPECT_EQ(cross(c, LoopOnce, 0, 1, true), (std::vector<Crossing>{{0, 0, 0}, {1, 0, 1}}));
  // At play time 1 the end of cycle 0 and the start of cycle 1 coincide; the end event comes
  // first.
  EXPECT_EQ(cross(c, LoopLoop, 0, 1), (std::vector<Crossing>{{1, 0, 1}, {0, 1, 1}}));
  EXPECT_TRUE(cross(c, LoopOnce, 2, 3).empty());
  // Past the end, a clip played once stays at its end, so an inclusive start still meets the event
  // there.
  EXPECT_EQ(cross(c, LoopOnce, 2, 3, true), (std::vector<Crossing>{{1, 0, 1}}));
  EXPECT_TRUE(cross(c, LoopLoop, NAN, 1).empty());
}

TEST(Crossings, LoopBothDirections) {
  const Clip c = withEvents({0.2f, 0.8f});
  const double a = double(0.2f), b = double(0.8f);
  // T is play time, not clip time: 0.2 in cycle 1 is reported as 1.2.
  const std::vector<Crossing> fwd = {{1, 0, b}, {0, 1, a + 1}, {1, 1, b + 1}, {0, 2, a + 2}};
  EXPECT_EQ(cross(c, LoopLoop, 0.5, 2.3), fwd);
  const std::vector<Crossing> back(fwd.rbegin(), fwd.rend());
  EXPECT_EQ(cross(c, LoopLoop, 2.3, 0.5), back);
}

TEST(Crossings, PingPongMirrors) {
  const Clip ends = withEvents({1});
  // An event on the turning point belongs to two passes but is reported once per turn, at 1 and 3.
  EXPECT_EQ(cross(ends, LoopPingPong, 0, 4), (std::vector<Crossing>{{0, 0, 1}, {0, 2, 3}}));
  const Clip mid = withEvents({0.25f, 0.75f});
  // Cycle 1 runs the clip backwards, so the event at 0.75 is met at 1.25 and the one at 0.25 at
  // 1.75.
  auto f = cross(mid, LoopPingPong, 1, 2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Event, 1);  // T = 1.25 first going forward
  EXPECT_DOUBLE_EQ(f[1].T, 2 - double(0.25f));
  auto b = cross(mid, LoopPingPong, 2, 1);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Event, 0);
}

TEST(Crossings, EqualTimesKeepListOrderBackwards) {
  const Clip c = withEvents({0.5f, 0.5f, 0.7f});
  auto b = cross(c, LoopOnce, 1, 0);
  ASSERT_EQ(b.size(), 3u);
  // Backward play is not a plain reversal of the list: events 0 and 1 share the time 0.5 and keep
  // their order.
  EXPECT_EQ(b[0].Event, 2);
  EXPECT_EQ(b[1].Event, 0);
  EXPECT_EQ(b[2].Event, 1);
}

TEST(Crossings, HugeJumpWalksBoundedCycles) {
  const Clip c = withEvents({0.5f});
  // Only the last 65 cycles of a jump are walked, which bounds the size of the result.
  auto out = cross(c, LoopLoop, 0, 1000);
  ASSERT_EQ(out.size(), 64u);  // cycles 936..1000, the last one ends before its event
  EXPECT_EQ(out.front().Cycle, 936);
  EXPECT_EQ(out.back().Cycle, 999);
  EXPECT_EQ(cross(c, LoopLoop, 0, 1e300).size(), 65u);  // saturated cycles, all within reach
}

TEST(RootDelta, LoopAddsWholeCycles) {
  Clip c;
  c.Length = 1;
  Track tr;
  tr.Kind = KindVec2;
  Key a, b;
  a.Interp = core::curve::Interp::Linear;
  b.T = 1;
  b.V.L = {10, 0, 0, 0};
  tr.Keys = {a, b};
  c.Tracks.push_back(tr);
  Sampler s;
  s.Reset(c);
  const auto d = RootDelta(c, s, 0, LoopLoop, 0.9, 1.1);
  EXPECT_NEAR(d.X, 2, 1e-5);
  EXPECT_EQ(d.Y, 0);
  EXPECT_NEAR(RootDelta(c, s, 0, LoopLoop, 1.1, 0.9).X, -2, 1e-5);
  // Played once, 1.1 is held at the clip's end, so the movement is 10 - 9 = 1 with no wrap added.
  EXPECT_NEAR(RootDelta(c, s, 0, LoopOnce, 0.9, 1.1).X, 1, 1e-5);
  EXPECT_EQ(RootDelta(c, s, 3, LoopLoop, 0, 1).X, 0);
}

}  // namespace
}  // namespace vorn::anim
