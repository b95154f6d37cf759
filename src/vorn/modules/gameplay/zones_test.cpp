// Zone areas and the rules of kill zones, checkpoints, pickups, respawn and lifetimes.
#include "vorn/core/clock/clock.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

const Mat3 kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
// The nine numbers go in groups of three: where the x axis goes, where the y axis goes, and the
// shift, so p sits in the third group.
Mat3 gpAt(Vec2 p) { return Mat3{{1, 0, 0, 0, 1, 0, p.X, p.Y, 1}}; }

TEST(Areas, BoxesAndCirclesInWorldSpace) {
  // The default kill zone at (100, 50): the corner counts, a hair beyond does not.
  area a = areaOf(ShapeBox, {-10, -1, 20, 2}, gpAt({100, 50}));
  // The rectangle is x, y, width, height: {-10, -1, 20, 2} has its centre at (0, 0) and half sides
  // 10 and 1, and the matrix then moves that centre to (100, 50).
  EXPECT_EQ(a.c, (Vec2{100, 50}));
  EXPECT_TRUE(a.contains({110, 51}));
  EXPECT_FALSE(a.contains({110.01f, 50}));
  // A quarter turn takes the x axis to the y axis.
  a = areaOf(ShapeBox, {-10, -1, 20, 2}, Mat3{{0, 1, 0, -1, 0, 0, 100, 50, 1}});
  // ax and ay are the half sides as world vectors: 10 along x turns into (0, 10), and 1 along y
  // into (-1, 0).
  EXPECT_EQ(a.ax, (Vec2{0, 10}));
  EXPECT_EQ(a.ay, (Vec2{-1, 0}));
  // Both points lie 9 from the centre. The first is along the turned long side, half 10, the
  // second along the short one, half 1.
  EXPECT_TRUE(a.contains({100, 59}));
  EXPECT_FALSE(a.contains({109, 50}));
  // The circle inside the rectangle after scaling takes the smaller half side.
  EXPECT_EQ(areaOf(ShapeCircle, {-2, -1, 4, 2}, kIdentity).r, 1);
  // Scaling x by 3 gives half sides of 6 and 1, so the radius stays 1; the unscaled 2 and 1 give
  // the same.
  EXPECT_EQ(areaOf(ShapeCircle, {-2, -1, 4, 2}, Mat3{{3, 0, 0, 0, 1, 0, 0, 0, 1}}).r, 1);
  // A box of zero width holds nothing, not even its centre.
  EXPECT_FALSE(areaOf(ShapeBox, {0, -1, 0, 2}, kIdentity).contains({0, 0}));

  struct tc {
    const char* name;
    area a, b;
    bool want;
  };
  const area unit = areaOf(ShapeCircle, {-1, -1, 2, 2}, kIdentity);
  const area box = areaOf(ShapeBox, {-1, -1, 2, 2}, kIdentity);
  // Touching counts as overlap: two radii of 1 meet at distance 2 and part at 2.0001. The last row
  // has a box of zero width, which contains no point yet still overlaps what it crosses.
  for (const tc& c : {tc{"circles touching", unit, areaOf(ShapeCircle, {-1, -1, 2, 2}, gpAt({2, 0})), true},
                      tc{"circles apart", unit, areaOf(ShapeCircle, {-1, -1, 2, 2}, gpAt({2.0001f, 0})), false},
                      tc{"circle touching a box edge", box, areaOf(ShapeCircle, {-1, -1, 2, 2}, gpAt({2, 0})), true},
                      tc{"boxes sharing an edge", box, areaOf(ShapeBox, {-1, -1, 2, 2}, gpAt({2, 0})), true},
                      tc{"boxes with a gap", box, areaOf(ShapeBox, {-1, -1, 2, 2}, gpAt({2.001f, 0})), false},
                      tc{"a line crossing a box", areaOf(ShapeBox, {0, -3, 0, 6}, kIdentity), box, true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlap(c.a, c.b), c.want);
    // The result must not depend on which area comes first.
    EXPECT_EQ(overlap(c.b, c.a), c.want);
  }
}

struct zoneWorld {
  World w;
  // A fatal assertion leaves only the function it stands in, so tests wrap this call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void open() { ASSERT_NO_FATAL_FAILURE(w.Open()); }
  // The flags choose the components, so a test can have a node that respawns without having any
  // health to lose.
  H victim(Vec2 at, bool health, bool respawn) {
    const H n = w.Node("Victim", at);
    if (health) *scene::Add<Health>(*w.s, n) = DefaultHealth();
    if (respawn) *scene::Add<Respawn>(*w.s, n) = DefaultRespawn();
    return n;
  }
  H zone(Vec2 at) {
    const H n = w.Node("Zone", at);
    *scene::Add<KillZone2D>(*w.s, n) = DefaultKillZone();
    return n;
  }
};

TEST(KillZone, KillsOnEntryAndTheRespawnComesBackOnTime) {
  zoneWorld z;
  ASSERT_NO_FATAL_FAILURE(z.open());
  // Ten units above or below the zone's centre is well outside a box whose half height is 1.
  const H v = z.victim({0, -10}, true, true);
  z.zone({0, 0});
  ASSERT_NO_FATAL_FAILURE(z.w.Start());
  z.w.Frame();  // the first step records where the node starts
  z.w.s->SetPosition(v, {1, 0});
  z.w.Frame();
  EXPECT_TRUE(z.w.Get<Health>(v)->Dead);
  EXPECT_TRUE(z.w.Get<Respawn>(v)->st.waiting);
  int steps = 0;
  // The limit of 100 steps makes a respawn that never comes fail the test instead of hanging it.
  while (z.w.Get<Health>(v)->Dead && steps < 100) {
    z.w.Frame();
    ++steps;
  }
  EXPECT_EQ(steps, 30) << "0.5 s of 1/60 s steps, counted from the step after the death";
  // No checkpoint was touched, so the respawn point is still the place recorded in the first step.
  EXPECT_EQ(z.w.s->WorldPosition(v), (Vec2{0, -10}));
  EXPECT_EQ(z.w.Get<Health>(v)->Current, 3);
  // Seen outside at a step, then back in: killed once more.
  z.w.Frame();
  z.w.s->SetPosition(v, {2, 0});
  z.w.Frame();
  EXPECT_TRUE(z.w.Get<Health>(v)->Dead);
}

TEST(KillZone, ARespawnWithoutHealthAndNoDelayComesBackInTheSameStep) {
  zoneWorld z;
  ASSERT_NO_FATAL_FAILURE(z.open());
  const H v = z.victim({0, -10}, false, true);
  z.w.Get<Respawn>(v)->Delay = 0;
  z.zone({0, 0});
  ASSERT_NO_FATAL_FAILURE(z.w.Start());
  z.w.Frame();
  z.w.s->SetPosition(v, {0, 0});
  z.w.Frame();
  EXPECT_EQ(z.w.s->WorldPosition(v), (Vec2{0, -10}));
  // The counter shows that a respawn really ran; the position alone would look the same had the
  // zone missed the node.
  EXPECT_EQ(z.w.svc()->Stats().Respawns, 1u);
}

TEST(Checkpoint, PrioritiesDecideWhichPointStays) {
  struct tc {
    const char* name;
    int32_t first, second;
    Vec2 want;
  };
  // A later checkpoint takes over unless its priority is lower: 2 then 1 stays at x = 10, while 2
  // then 2 moves on to x = 20.
  for (const tc& c : {tc{"higher first keeps it", 2, 1, {10, 0}}, tc{"higher later takes over", 1, 2, {20, 0}},
                      tc{"equal later takes over", 2, 2, {20, 0}}}) {
    SCOPED_TRACE(c.name);
    zoneWorld z;
    ASSERT_NO_FATAL_FAILURE(z.open());
    const H v = z.victim({-50, 0}, true, true);
    for (auto [x, pri] : {std::pair{10.f, c.first}, std::pair{20.f, c.second}}) {
      const H cp = z.w.Node("Checkpoint", {x, 0});
      *scene::Add<Checkpoint2D>(*z.w.s, cp) = DefaultCheckpoint();
      z.w.Get<Checkpoint2D>(cp)->Priority = pri;
    }
    ASSERT_NO_FATAL_FAILURE(z.w.Start());
    // The node starts at x = -50 and gets one frame at each stop, so the checkpoints are met in
    // separate steps and in a known order.
    z.w.Frame();
    z.w.s->SetPosition(v, {10, 0});
    z.w.Frame();
    z.w.s->SetPosition(v, {20, 0});
    z.w.Frame();
    EXPECT_EQ(z.w.Get<Respawn>(v)->st.point, c.want);
  }
}

TEST(Pickup, AOneShotPickupGoesToTheFirstAndIsRemoved) {
  zoneWorld z;
  ASSERT_NO_FATAL_FAILURE(z.open());
  // Plain stands on the coin from the start, while A and B, which get Motion 2D, wait at a
  // distance.
  const H a = z.w.Node("A", {5, 5}), b = z.w.Node("B", {5, 5}), plain = z.w.Node("Plain", {0, 0});
  *scene::Add<Motion2D>(*z.w.s, a) = DefaultMotion();
  *scene::Add<Motion2D>(*z.w.s, b) = DefaultMotion();
  const H p = z.w.Node("Coin", {0, 0});
  *scene::Add<Pickup2D>(*z.w.s, p) = DefaultPickup();
  ASSERT_NO_FATAL_FAILURE(z.w.Start());
  z.w.Frame();
  EXPECT_TRUE(z.w.s->IsAlive(p)) << "a node without Motion 2D does not collect: " << plain.Index;
  z.w.s->SetPosition(a, {0, 0});
  z.w.s->SetPosition(b, {0.1f, 0});
  // A and B arrive in the same step, so a count of one pickup shows that the coin is not handed
  // out twice.
  z.w.Frame();
  EXPECT_EQ(z.w.svc()->Stats().Pickups, 1u);
  EXPECT_FALSE(z.w.s->IsAlive(p));
}

TEST(Lifetime, ScaledTimeStopsWhilePausedUnscaledRunsOut) {
  zoneWorld z;
  ASSERT_NO_FATAL_FAILURE(z.open());
  const H scaled = z.w.Node("Scaled"), unscaled = z.w.Node("Unscaled");
  for (H n : {scaled, unscaled}) {
    Lifetime* l = scene::Add<Lifetime>(*z.w.s, n);
    *l = DefaultLifetime();
    // At 1/60 s a step, 0.25 s is 15 steps, so each run of 30 frames below is long enough to end a
    // lifetime that is counting.
    l->Seconds = 0.25f;
  }
  z.w.Get<Lifetime>(unscaled)->Unscaled = true;
  ASSERT_NO_FATAL_FAILURE(z.w.Start());
  z.w.Frame();
  z.w.world->Time->SetPaused(true);
  z.w.Frames(30);
  // Both nodes had the same 30 paused frames; only the one on unscaled time ran out.
  EXPECT_TRUE(z.w.s->IsAlive(scaled));
  EXPECT_FALSE(z.w.s->IsAlive(unscaled));
  z.w.world->Time->SetPaused(false);
  z.w.Frames(30);
  EXPECT_FALSE(z.w.s->IsAlive(scaled));
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
