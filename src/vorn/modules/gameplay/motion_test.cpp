// The character controller on tile geometry through the engine's frame loop: standing,
// walking, jumping, walls, steps, ledges, the requests, and the solver's limits.
#include <cmath>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/modules/physics/components/components.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

namespace phc = vorn::modules::physics::components;

// A floor of unit tiles whose top is at y = 0.5, from x = -5 to x = 20.
struct level {
  World w;
  H hero;
  // The floor and the character are made before Start; some tests add more tiles afterwards. A
  // fatal assert leaves only the function it stands in, so each caller wraps open in
  // ASSERT_NO_FATAL_FAILURE again. Y grows downward: the default start is 0.02 above the resting
  // height of 0.
  void open(Vec2 start = {0, -0.02f}) {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    for (int x = -5; x <= 20; ++x) w.Tile({float(x), 1});
    hero = w.Character(start);
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  // Looks the component up on every call, so tests keep no pointer into the store across frames.
  // The result is dereferenced unchecked: hero must be alive and have a Motion2D.
  Motion2D& m() { return *w.Get<Motion2D>(hero); }
  Vec2 pos() { return w.s->WorldPosition(hero); }
};

TEST(Motion, StandsOnTheFloorAndLands) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open({0, -1}));
  l.w.Frames(60);
  EXPECT_TRUE(l.m().Grounded);
  // The floor's top is at 0.5 and the body reaches 0.5 below its origin, so the origin rests at 0.
  EXPECT_NEAR(l.pos().Y, 0, 0.05f);
  EXPECT_NEAR(l.m().FloorNormal.Y, -1, 1e-4f);
  EXPECT_NEAR(l.m().FloorAngle, 0, 1e-3f);
  // Standing still keeps the contact for good, even without snapping.
  l.m().SnapToGround = 0;
  l.w.Frames(30);
  EXPECT_TRUE(l.m().Grounded);
  EXPECT_NEAR(l.pos().Y, 0, 0.05f);
}

TEST(Motion, WalksAtItsTopSpeedAndJumpsItsHeight) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  l.w.Frames(5);
  l.m().Move(1);
  l.w.Frames(30);
  EXPECT_NEAR(l.m().Velocity.X, 6, 1e-3f);
  EXPECT_GT(l.pos().X, 2);
  EXPECT_TRUE(l.m().Grounded);

  l.m().Move(0);
  l.w.Frames(20);
  EXPECT_EQ(l.m().Velocity.X, 0);
  const float y0 = l.pos().Y;
  l.m().Jump();
  // Up is negative y, so the smallest y seen is the peak. The airborne flag shows that the
  // Grounded at the end is a landing and not a jump that never started.
  float top = y0;
  bool airborne = false;
  for (int i = 0; i < 120; ++i) {
    l.w.Frame();
    top = std::min(top, l.pos().Y);
    airborne = airborne || !l.m().Grounded;
  }
  EXPECT_TRUE(airborne);
  EXPECT_TRUE(l.m().Grounded);
  EXPECT_NEAR(y0 - top, 2.2f, 0.1f) << "a full jump rises Jump Height";
}

TEST(Motion, AWallStopsTheCharacterAndAStepIsClimbed) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  l.w.Tile({4, -1}, {1, 2});       // a wall: its face at x = 3.5
  l.w.Tile({-2, 0.4f}, {1, 0.2f}); // a step 0.2 - 0.1 = 0.1 high at x = -2.5 .. -1.5
  l.m().Move(1);
  l.w.Frames(90);
  // The wall's face less half the character's width: 3.5 - 0.3 = 3.2.
  EXPECT_NEAR(l.pos().X, 3.5f - 0.3f, 0.05f);
  EXPECT_TRUE(l.m().OnWall);
  EXPECT_NEAR(l.m().WallNormal.X, -1, 1e-4f);
  EXPECT_NEAR(l.m().Velocity.X, 0, 1e-5f);

  l.m().Move(-1);
  l.w.Frames(60);
  // If the step's right side at -1.5 blocked the way, the centre would stay near -1.5 + 0.3 =
  // -1.2.
  EXPECT_LT(l.pos().X, -2.3f) << "the step does not stop the character";
  EXPECT_TRUE(l.m().Grounded);
}

TEST(Motion, ClimbsALedgeWithinReach) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  // A block whose top is at y = -0.5, one unit above the floor, its face at x = 2.5.
  for (int x = 3; x <= 8; ++x) l.w.Tile({float(x), 0});
  // The block is 1.0 high. A jump of 0.6 cannot lift the feet onto it, but a reach of 1.2 covers
  // it, so the test passes only through the ledge climb.
  l.m().LedgeClimb = 1.2f;
  l.m().JumpHeight = 0.6f;
  l.w.Frames(5);
  l.m().Move(1);
  l.m().Jump();
  bool climbing = false;
  for (int i = 0; i < 90; ++i) {
    l.w.Frame();
    // The climb may end before the loop does, so it is enough to have seen the flag once.
    climbing = climbing || l.m().Climbing;
  }
  EXPECT_TRUE(climbing);
  EXPECT_TRUE(l.m().Grounded);
  EXPECT_NEAR(l.pos().Y, -1, 0.06f) << "standing on the block";
  EXPECT_GT(l.pos().X, 2.5f);
}

TEST(Motion, CastsStayWithinTheBudgetAndAllocateNothingWhenWarm) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  l.w.Tile({4, -1}, {1, 2});
  for (int32_t slides : {0, 1, 4, 100}) {
    SCOPED_TRACE(slides);
    l.m().MaxSlides = slides;
    l.m().StepHeight = 0.2f;
    l.m().LedgeClimb = 0.5f;
    l.m().Move(1);
    l.w.Frames(60);  // pressed against the wall: slides, step-up tries and ledge probes
    // Casts is a running total; the difference is what a single frame spent.
    const uint64_t before = l.w.svc()->Stats().Casts;
    l.w.Frame();
    const uint64_t casts = l.w.svc()->Stats().Casts - before;
    // The solver is expected to keep the setting within 1 to 8: 0 counts as 1 and allows 1 + 8 = 9
    // casts, 100 counts as 8 and allows 8 + 8 = 16.
    const int32_t limit = std::clamp(slides, 1, 8);
    EXPECT_LE(casts, uint64_t(limit + 3 + 1 + 4)) << "slides, one step-up, a snap and the ledge probes";
    EXPECT_GE(casts, 1u);
  }
  l.m().MaxSlides = 4;
  l.w.Frames(30);
  const auto before = core::stats::HeapAllocObjects();
  // Steps the service directly, so allocations made elsewhere in a frame do not count. The frames
  // run before this let its buffers grow to their working size.
  for (int i = 0; i < 30; ++i) l.w.svc()->Fixed(float(kStep));
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
}

TEST(Motion, InvertedGravityWithoutJumpSpeedNeverGivesNaN) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  l.w.Frames(10);
  // Upward gravity makes a product of gravity and jump height negative, and the square root of a
  // negative number is NaN. One NaN would spread through velocity and position, hence the check
  // after every frame.
  l.m().GravityScale = -1;
  l.m().JumpSpeed = 0;
  l.m().Jump();
  for (int i = 0; i < 30; ++i) {
    l.w.Frame();
    ASSERT_TRUE(std::isfinite(l.m().Velocity.X) && std::isfinite(l.m().Velocity.Y));
    ASSERT_TRUE(std::isfinite(l.pos().X) && std::isfinite(l.pos().Y));
  }
  l.m().Move(std::nanf(""));
  l.w.Frames(3);
  EXPECT_TRUE(std::isfinite(l.m().Velocity.X));
}

TEST(Motion, RequestsQueueForTheNextStep) {
  Motion2D m = DefaultMotion();
  m.MoveDir({0, 1});
  m.Move(3);
  EXPECT_EQ(m.st.move, (Vec2{1, 0})) << "Move clamps and clears the vertical input";
  m.Move(-7);
  EXPECT_EQ(m.st.move.X, -1);
  m.Dash({5, 0}, -2);
  // A negative duration gives no dash instead of a negative time left.
  EXPECT_EQ(m.st.dashLeft, 0);
  m.AddVelocity({1, 0});
  m.AddVelocity({1, 0});
  EXPECT_EQ(m.st.addVel, (Vec2{2, 0}));
  m.st.teleport = true;
  // Stands for a leftover request that keeps the velocity; a plain Teleport must clear it.
  m.st.keepVel = true;
  m.Teleport({3, 4});
  EXPECT_FALSE(m.st.keepVel);
  EXPECT_EQ(m.st.teleportTo, (Vec2{3, 4}));
}

TEST(Motion, TopDownCutsALongInputToLengthOne) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open({0, -3}));
  l.m().Mode = ModeTopDown;
  // (3, 4) has length 5 and becomes (0.6, 0.8). Clamping each axis alone would give (1, 1), which
  // is faster on the diagonal than the top speed of 6.
  l.m().MoveDir({3, 4});
  l.w.Frames(30);
  EXPECT_NEAR(l.m().Velocity.X, 6 * 0.6f, 1e-3f);
  EXPECT_NEAR(l.m().Velocity.Y, 6 * 0.8f, 1e-3f);
}

TEST(Motion, ADynamicBodyIsReportedOnceAndTheValidatorNamesIt) {
  level l;
  ASSERT_NO_FATAL_FAILURE(l.open());
  l.w.Get<phc::Body2D>(l.hero)->Type = phc::BodyDynamic;
  l.w.Frames(10);
  // Ten frames run with the wrong body type, yet the message appears once.
  EXPECT_EQ(l.w.logs->count("GMP001: Motion 2D needs a kinematic Body2D on its node"), 1);

  mod::ValidateContext ctx{.Scene = l.w.s.get(), .Node = l.hero};
  auto d = validateMotion(ctx, &l.m());
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "GMP001");
  EXPECT_TRUE(d[0].BlocksPlay);
  Motion2D noGravity = DefaultMotion();
  noGravity.GravityScale = 0;
  // Puts the right body type back, so that GMP001 is gone and the zero gravity is the one problem
  // left to report.
  l.w.Get<phc::Body2D>(l.hero)->Type = phc::BodyKinematic;
  d = validateMotion(ctx, &noGravity);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Code, "GMP002");
  noGravity.JumpHeight = 0;
  EXPECT_TRUE(validateMotion(ctx, &noGravity).empty());
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
