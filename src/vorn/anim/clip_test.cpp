/*
 * Exercises the clip model through its public calls: Fix on unsorted, duplicate and NaN times, the
 * tangents it computes, the mapping of play time to cycle and local time, the order in which Check
 * reports problems, and the name tables. Clips are built in memory with two small helpers, so no
 * document or artifact is read. Tests on keys and tangents call Fix before looking at results,
 * since building a track neither sorts it nor computes slopes.
 */
#include "vorn/anim/clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::anim {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Only lane 0 is set, which is the single lane of a float track.
Key key(float t, float v, core::curve::Tangent tan = core::curve::Tangent::Auto) {
  Key k;
  k.T = t;
  k.V.L[0] = v;
  k.Tangent = tan;
  return k;
}

Track floatTrack(std::vector<Key> keys) {
  Track tr;
  tr.Property = "p";
  tr.Kind = KindFloat32;
  tr.Keys = std::move(keys);
  return tr;
}

TEST(ClipFix, LastOfEqualTimesWinsAndNaNKeysGo) {
  Clip c;
  c.Length = 2;
  // The two keys at time 1 hold 5 and then 7. After the sort 7 still follows 5 and replaces it,
  // and the NaN key is dropped, leaving times 0, 1 and 2.
  c.Tracks.push_back(floatTrack({key(2, 0), key(1, 5), key(kNaN, 9), key(0, 0), key(1, 7)}));
  c.Fix();
  const auto& k = c.Tracks[0].Keys;
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].T, 0);
  EXPECT_EQ(k[1].T, 1);
  EXPECT_EQ(k[1].V.L[0], 7);
  EXPECT_EQ(k[2].T, 2);
}

TEST(ClipFix, NaNEventsStayFirstAndAreReported) {
  Clip c;
  c.Length = 1;
  c.Events = {{0.5f, "b", 0, 0, ModeGameplay}, {kNaN, "a", 0, 0, ModeGameplay}, {0.5f, "c", 0, 0, ModeGameplay},
              {kNaN, "d", 0, 0, ModeGameplay}};
  c.Fix();
  ASSERT_EQ(c.Events.size(), 4u);
  EXPECT_EQ(c.Events[0].Name, "a");
  EXPECT_EQ(c.Events[1].Name, "d");
  EXPECT_EQ(c.Events[2].Name, "b");
  EXPECT_EQ(c.Events[3].Name, "c");
  std::vector<Problem> p;
  c.Check(p);
  // Only the two NaN events are reported; "b" and "c" share time 0.5, and equal event times are no
  // problem.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].Kind, ProblemEventTime);
  EXPECT_EQ(p[0].Event, 0);
}

TEST(ClipFix, Tangents) {
  struct Case {
    std::vector<float> t, v;
    float want;  // the middle key's tangent (In = Out)
  } cases[] = {
      {{0, 1, 2}, {0, 1, 0}, 0.f},        // opposite slopes
      {{0, 1, 2}, {0, 1, 3}, 1.5f},       // mean within the limit
      {{0, 1, 1.1f}, {0, 0.1f, 10}, 0.3f},  // clamped to three times the smaller slope
  };
  // In the third case the secants are 0.1 and about 99, so the limit of 3 * 0.1 decides the
  // result. The comparison is approximate because 1.1f is not exact.
  for (const Case& cs : cases) {
    Clip c;
    c.Length = 3;
    c.Tracks.push_back(floatTrack({key(cs.t[0], cs.v[0]), key(cs.t[1], cs.v[1]), key(cs.t[2], cs.v[2])}));
    c.Fix();
    EXPECT_NEAR(c.Tracks[0].Keys[1].In[0], cs.want, 1e-5);
    EXPECT_EQ(c.Tracks[0].Keys[1].In[0], c.Tracks[0].Keys[1].Out[0]);
  }
  Clip c;
  c.Length = 3;
  Key freeKey = key(1, 1, core::curve::Tangent::Free);
  // Values that no secant here could produce, so any recomputation of the free key would show.
  freeKey.In[0] = 42;
  freeKey.Out[0] = -42;
  c.Tracks.push_back(floatTrack({key(0, 0), freeKey, key(2, 3, core::curve::Tangent::Linear)}));
  c.Tracks.push_back(floatTrack({key(0, 0), key(1, 1, core::curve::Tangent::Linear), key(2, 3)}));
  c.Tracks.push_back(floatTrack({key(0, 4)}));
  Track quat;
  quat.Kind = KindQuat;
  quat.Keys = {key(0, 1), key(1, 0)};
  quat.Keys[0].In[0] = 9;
  c.Tracks.push_back(quat);
  c.Fix();
  EXPECT_EQ(c.Tracks[0].Keys[1].In[0], 42);
  EXPECT_EQ(c.Tracks[0].Keys[1].Out[0], -42);
  // The last key is linear, and its slope runs from the free key: (3 - 1) / (2 - 1) = 2.
  EXPECT_EQ(c.Tracks[0].Keys[2].In[0], 2);  // last key: the incoming secant
  EXPECT_EQ(c.Tracks[1].Keys[1].In[0], 1);   // a linear corner
  EXPECT_EQ(c.Tracks[1].Keys[1].Out[0], 2);
  EXPECT_EQ(c.Tracks[2].Keys[0].In[0], 0);
  EXPECT_EQ(c.Tracks[3].Keys[0].In[0], 9);  // quaternion tangents are never touched
  // A second Fix must change nothing. Comparing whole clips works because no NaN is left in them.
  const Clip once = c;
  c.Fix();
  EXPECT_EQ(c, once);
}

TEST(ClipLocal, Modes) {
  Clip c;
  c.Length = 2;
  struct Case {
    LoopMode m;
    double t;
    int64_t cycle;
    float local;
  } cases[] = {
      {LoopLoop, 3.5, 1, 1.5f},  {LoopPingPong, 3.5, 1, 0.5f}, {LoopLoop, -0.5, -1, 1.5f},
      {LoopPingPong, -0.5, -1, 0.5f}, {LoopOnce, -0.5, 0, 0.f}, {LoopLoop, 4, 2, 0.f},
      {LoopPingPong, 4, 2, 0.f}, {LoopOnce, 9, 0, 2.f},      {LoopMode(7), 3.5, 1, 1.5f},
      {LoopLoop, 1e300, std::numeric_limits<int64_t>::max(), 0.f},
  };
  for (const Case& cs : cases) {
    const LocalTime l = c.Local(cs.m, cs.t);
    EXPECT_EQ(l.Cycle, cs.cycle) << int(cs.m) << " " << cs.t;
    EXPECT_EQ(l.T, cs.local) << int(cs.m) << " " << cs.t;
  }
  EXPECT_EQ(c.Local(LoopLoop, std::nan("")).T, 0);
  c.Length = 0;
  EXPECT_EQ(c.Local(LoopLoop, 3).Cycle, 0);
}

TEST(ClipCheck, ProblemsInOrder) {
  Clip c;
  c.Length = 0;
  // The event sits at 0, which is still within a length of 0, so the length is the only problem.
  c.Events = {{0, "x", -1, 0, ModeGameplay}};
  std::vector<Problem> p;
  c.Check(p);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Kind, ProblemLength);

  Clip d;
  d.Length = 1;
  // Both key times lie outside the clip, but one ProblemKeyTime is expected, carrying the first
  // time, -1.
  Track root = floatTrack({key(-1, 0), key(2, 0)});
  // A root track must be vec2, so this kind alone causes ProblemRoot; the target is empty and the
  // property is right.
  root.Kind = KindVec3;
  root.Property = "transform.position";
  root.Root = true;
  Track str;
  str.Kind = KindString;
  Track empty = floatTrack({});
  d.Tracks = {root, str, empty};
  d.Events = {{0.5f, "", -1, 0, ModeGameplay}, {2, "late", -1, 0, ModeGameplay}};
  p.clear();
  d.Check(p);
  const std::vector<Problem> want = {{ProblemRoot, 0, -1, 0},      {ProblemKeyTime, 0, -1, -1},
                                     {ProblemTrackKind, 1, -1, 0}, {ProblemNoKeys, 2, -1, 0},
                                     {ProblemEventName, -1, 0, 0.5f}, {ProblemEventTime, -1, 1, 2}};
  EXPECT_EQ(p, want);
}

TEST(ClipNames, TablesAndParsing) {
  EXPECT_EQ(String(Authority(5)), "presentation");
  EXPECT_EQ(String(LoopMode(7)), "once");
  EXPECT_EQ(KindName(40), "unknown");
  EXPECT_TRUE(ParseKind("vec2").Ok);
  // All but "Vec2" are real registry names of kinds that cannot be animated; "Vec2" fails because
  // matching is case-sensitive.
  for (const char* bad : {"invalid", "string", "list", "curve", "Vec2"}) EXPECT_FALSE(ParseKind(bad).Ok) << bad;
  EXPECT_EQ(ParseLoop("pingPong").Value, LoopPingPong);
  EXPECT_FALSE(ParseMode("Gameplay").Ok);
  EXPECT_EQ(LaneCount(KindColor), 4);
  EXPECT_EQ(LaneCount(KindInt32), 0);
  EXPECT_TRUE(Interpolates(KindQuat));
  EXPECT_FALSE(Interpolates(KindBool));
}

}  // namespace
}  // namespace vorn::anim
