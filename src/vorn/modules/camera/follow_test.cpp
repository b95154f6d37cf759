// Follow: the dead-zone step, resets, look-ahead, reduced motion and the template.
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/modules/render2d/render2d.hpp"

namespace vorn::modules::camera::camtest {
namespace {

TEST(FollowStep, DeadZoneBandAndDamping) {
  struct tc {
    float c, t, d, dt, want;
  };
  // A 20-unit view with the centred fifth as dead zone: the band is c-2 .. c+2.
  for (const tc& x : {tc{0, 2, 6, 0.1f, 0}, tc{0, -2, 6, 0.1f, 0}, tc{0, 3, 0, 0, 1}, tc{0, -5, 0, 0.1f, -3},
                      tc{0, 3, 6, 0, 0}, tc{0, 4, 1, 1, float(2 * (1 - std::exp(-1.0)))}})
    EXPECT_NEAR(axisStep(x.c, x.t, 20, 0.4f, 0.2f, x.d, x.dt), x.want, 1e-6) << x.t << " d=" << x.d << " dt=" << x.dt;
  // A view of no size: the camera chases the desired position directly.
  EXPECT_FLOAT_EQ(axisStep(1, 5, 0, 0.4f, 0.2f, 0, 0), 5);
}

TEST(FollowStep, TheSameSpanEndsInTheSamePlaceAtAnyFrameRate) {
  float at[3];
  const int rates[3] = {30, 60, 144};
  for (int i = 0; i < 3; ++i) {
    float c = 0;
    for (int f = 0; f < rates[i]; ++f) c = axisStep(c, 10, 0, 0.5f, 0, 4, 1.0f / float(rates[i]));
    at[i] = c;
  }
  EXPECT_NEAR(at[0], at[1], 1e-4);
  EXPECT_NEAR(at[1], at[2], 1e-4);
}

struct Follow : ::testing::Test {
  World w;
  Service* c = nullptr;
  H cam, hero;
  CameraFollow2D* f = nullptr;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    hero = w.Node("Hero");
    cam = w.Cam("Cam", 1);
    f = scene::Add<CameraFollow2D>(*w.s, cam);
    *f = DefaultFollow();
    f->Target.Set(w.s.get(), hero);
    Step(0.1f);
    f = scene::Get<CameraFollow2D>(*w.s, cam);
  }
  // One frame: the update, then the view (which steps the followers).
  mathx::Vec2 Step(float dt, mathx::Vec2 heroAt = {NAN, NAN}) {
    if (!std::isnan(heroAt.X)) w.s->SetPosition(hero, heroAt);
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(dt, dt);
    return w.Draw(cam, 16).Camera.Position;  // a 20×11.25 view
  }
  const follow& rec() { return c->followList().at(0); }
};

TEST_F(Follow, ResetsOnFirstStepJumpsAndTargetChanges) {
  ASSERT_TRUE(rec().ready) << "the first step landed on the target";
  EXPECT_EQ(rec().pos, (mathx::Vec2{0, 0}));
  c->Snap(cam);
  EXPECT_EQ(Step(0.1f, {3, 1}), (mathx::Vec2{3, 1})) << "a snap lands on the target";
  f->Lookahead = {0, 0};
  // Exactly the snap distance does not reset; the camera moves by damping only.
  const mathx::Vec2 moved = Step(0.1f, {23, 1});
  EXPECT_LT(moved.X, 23);
  EXPECT_GT(moved.X, 3);
  // Longer jumps reset onto the target.
  EXPECT_EQ(Step(0.1f, {60, 1}), (mathx::Vec2{60, 1}));
  // A new target resets onto it at the next step.
  const H other = w.Node("Other");
  w.s->SetPosition(other, {-5, -5});
  f->Target.Set(w.s.get(), other);
  EXPECT_EQ(Step(0.1f), (mathx::Vec2{-5, -5}));
  // Snap asks for a reset; a dead target leaves the record as it was.
  w.s->SetPosition(other, {-4, -5});
  c->Snap(cam);
  EXPECT_EQ(Step(0.1f), (mathx::Vec2{-4, -5}));
  w.s->Destroy(other);
  EXPECT_EQ(Step(0.1f), (mathx::Vec2{-4, -5}));
}

TEST_F(Follow, LookaheadIsCappedAndEasedAndReducedMotionStiffensDamping) {
  f->Deadzone = {0.5f, 0.5f, 0, 0};
  f->Damping = {0, 0};  // rigid: the camera sits on the desired position
  f->Lookahead = {1, 0};
  f->MaxLookahead = {3, 1};
  f->LookaheadSmoothing = 0;
  Step(0.1f, {0, 0});
  EXPECT_FLOAT_EQ(Step(0.1f, {1, 0}).X, 1 + 3) << "velocity 10 looks 10 ahead, capped at 3";
  f->Lookahead = {-0.1f, 0};
  EXPECT_FLOAT_EQ(Step(0.1f, {2, 0}).X, 2 - 1) << "negative look-ahead trails the target";
  EXPECT_FLOAT_EQ(rec().vel.X, 10);
  // A frame of game time 0 keeps the velocity.
  w.s->SetPosition(hero, {2, 0});
  w.s->UpdateTransforms();
  c->Update(0, 0.1f);
  w.Draw(cam);
  EXPECT_FLOAT_EQ(rec().vel.X, 10);
  // Reduced motion: damping at least 8 and the look-ahead eases back to 0.
  c->SetAccessibility(1, true);
  f->LookaheadSmoothing = 2;
  const float look = rec().look.X;
  const float before = rec().pos.X;
  Step(0.1f, {3, 0});
  EXPECT_NEAR(rec().look.X, look * float(std::exp(-0.2)), 1e-5);
  const float desired = 3 + rec().look.X;
  EXPECT_NEAR(rec().pos.X, before + (desired - before) * float(1 - std::exp(-0.8)), 1e-4)
      << "a rigid 0 became 8 per second";
}

TEST_F(Follow, RemovingTheComponentDropsTheRecord) {
  Step(0.1f, {1, 1});
  ASSERT_EQ(c->followList().size(), 1u);
  w.s->SetEnabled(cam, false);
  Step(0.1f);
  EXPECT_EQ(c->followList().size(), 1u) << "an inactive node keeps its record";
  w.s->SetEnabled(cam, true);
  scene::Remove<CameraFollow2D>(*w.s, cam);
  Step(0.1f);
  EXPECT_TRUE(c->followList().empty());
}

TEST(FollowTemplate, AddsOnlyWhatIsMissing) {
  World w;
  ASSERT_NO_FATAL_FAILURE(w.Open());
  const H n = w.Cam("n", 7);
  followCamera(*w.s, n);
  w.s->Flush();
  EXPECT_TRUE(scene::Has<render2d::Camera2D>(*w.s, n));
  EXPECT_TRUE(scene::Has<CameraFollow2D>(*w.s, n));
  EXPECT_EQ(w.vc(n).Priority, 7) << "the existing virtual camera keeps its values";
  EXPECT_FLOAT_EQ(scene::Get<CameraFollow2D>(*w.s, n)->SnapDistance, 20);
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
