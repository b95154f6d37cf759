// Views: the pose each Camera 2D is drawn with, computed once per update and output, with
// zoom, bounds and pixel snapping; the read-outs and the status line.
#include "vorn/core/stats/metrics.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/modules/render2d/render2d.hpp"

namespace vorn::modules::camera::camtest {
namespace {

// Checks the pose a Camera 2D is drawn with, and the read-outs that report it. The tests place
// virtual cameras, call Step and then draw through the "Screen" node, whose own position of (100,
// 100) shows up whenever no virtual camera drives the view. Step flushes the scene, updates
// transforms and then the service, in that order; it also opens a new tick, without which a second
// draw repeats the stored pose. The final test counts heap allocations over many frames of
// follows, shakes and zones together.
struct Views : ::testing::Test {
  World w;
  Service* c = nullptr;
  H screen;  // the node of the Camera 2D that draws
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    c = w.svc();
    screen = w.Node("Screen");
    w.s->SetPosition(screen, {100, 100});
  }
  void Step(float dt = 0.1f) {
    w.s->Flush();
    w.s->UpdateTransforms();
    c->Update(dt, dt);
  }
};

TEST_F(Views, OutputsWithoutCamerasKeepTheAuthoredView) {
  const H m = w.Cam("m", 1, {5, 5}, "map");
  Step();
  const RenderView v = w.Draw(screen);
  EXPECT_EQ(v.Camera.Position.X, 100) << "no Camera Output Selector: the main output, which has no camera";
  *scene::Add<CameraBrain2D>(*w.s, screen) = CameraBrain2D{"map"};
  Step();
  EXPECT_EQ(w.Draw(screen).Camera.Position.X, 5);
  // No Step is needed: Adjust reads the selector at each draw, and "mpa" has no output, so the
  // view stays as authored.
  scene::Get<CameraBrain2D>(*w.s, screen)->Output = "mpa";
  EXPECT_EQ(w.Draw(screen).Camera.Position.X, 100) << "a misspelled output shows the authored view";
  (void)m;
  auto [view, ok] = c->View("mpa");
  EXPECT_FALSE(ok);
  // The main output never had a camera or a stored view here, so the centre is flagged as not
  // valid.
  EXPECT_FALSE(c->ViewCenter().second);
}

TEST_F(Views, OnePosePerUpdateSharedByEveryCamera2DOfTheOutput) {
  const H a = w.Cam("a", 1, {3, 4});
  w.vc(a).Zoom = 2;
  w.s->SetRotation(a, 0.5f);
  Step();
  RenderView first = w.BaseView(screen);
  // Unlike the 320 wide viewport of the second draw, so the checks can tell whose view the output
  // stored.
  first.Viewport = {0, 0, 100, 100};
  c->Adjust(screen, first);
  EXPECT_EQ(first.Camera.Position, (mathx::Vec2{3, 4}));
  EXPECT_FLOAT_EQ(first.Camera.Rotation, 0.5f) << "the virtual camera's own rotation";
  EXPECT_FLOAT_EQ(first.Camera.Zoom, 2);
  // Moved without a Step: the tick is unchanged, so the next draw must still show (3, 4).
  w.s->SetPosition(a, {9, 9});
  w.s->UpdateTransforms();
  const RenderView second = w.Draw(screen);
  EXPECT_EQ(second.Camera.Position, first.Camera.Position) << "computed once per update";
  EXPECT_EQ(second.Viewport.W, 320) << "the second camera keeps its own viewport";
  EXPECT_EQ(c->View("").first.Viewport.W, 100) << "the output keeps the first view";
  EXPECT_EQ(c->ViewCenter().first, (mathx::Vec2{3, 4}));
  Step();
  EXPECT_EQ(w.Draw(screen).Camera.Position, (mathx::Vec2{9, 9}));
  EXPECT_EQ(c->Logical(""), c->Render("")) << "no shake, no snapping";
}

TEST_F(Views, ZoneZoomAndBoundsAndTheCameraZoom) {
  const H a = w.Cam("a", 1, {0, 0});
  Step();
  EXPECT_FLOAT_EQ(w.Draw(screen).Camera.Zoom, 16) << "Zoom 0 keeps the Camera 2D's";
  // A zone lifting A with zoom 4 and bounds 0..40 × 0..100: the 80×45 view at zoom 4 is
  // wider than the bounds (centred at x 20) and kept at y ≥ 22.5.
  const H hero = w.Node("Hero");
  auto* z = scene::Add<CameraZone2D>(*w.s, a);
  *z = DefaultZone();
  // The hero is inside the default area around camera a, so the zone takes effect on the next
  // update.
  z->Target.Set(w.s.get(), hero);
  z->Zoom = 4;
  z->UseBounds = true;
  z->Bounds = {0, 0, 40, 100};
  Step();
  // The zone is known by the node that carries it, which is the camera's own node here.
  ASSERT_EQ(c->find("")->zone, a);
  // Ten seconds are far beyond the default BlendTime of 0.5 s.
  Step(10);  // the zone switch blends; let it end
  const RenderView v = w.Draw(screen);
  EXPECT_FLOAT_EQ(v.Camera.Zoom, 4);
  EXPECT_FLOAT_EQ(v.Camera.Position.X, 20);
  EXPECT_FLOAT_EQ(v.Camera.Position.Y, 22.5f);
  // Bounds of no width are ignored.
  scene::Get<CameraZone2D>(*w.s, a)->Bounds.W = 0;
  Step();
  EXPECT_FLOAT_EQ(w.Draw(screen).Camera.Position.X, 0);
}

TEST_F(Views, PixelSnappingRoundsHalvesAwayFromZero) {
  const H a = w.Cam("a", 1);
  w.vc(a).SnapToPixels = true;
  struct tc {
    float x, want;
    render::view::ScaleMode mode;
  };
  // At zoom 16, 1.03 becomes 16.48 and rounds to 16, or 1.0; 1.03125 becomes exactly 16.5 and
  // rounds to 17, or 1.0625. The negative row mirrors this, where rounding halves up would give
  // -1.0. In pixel-perfect mode snapped returns the pose untouched.
  for (const tc& t : {tc{1.03f, 1.0f, render::view::ScaleFree}, tc{1.03125f, 1.0625f, render::view::ScaleFree},
                      tc{-1.03125f, -1.0625f, render::view::ScaleFree},
                      tc{1.03f, 1.03f, render::view::ScalePixelPerfect}}) {
    w.s->SetPosition(a, {t.x, 0});
    Step();
    RenderView v = w.BaseView(screen, 16);
    v.Scale = t.mode;
    v.Virtual = {320, 180};
    c->Adjust(screen, v);
    EXPECT_FLOAT_EQ(v.Camera.Position.X, t.want) << t.x;
    EXPECT_FLOAT_EQ(c->Logical("").Position.X, t.x) << "the logical pose is never snapped";
  }
}

TEST_F(Views, StatusAndItsText) {
  const H a = w.Cam("a", 3, {0, 0}, "map");
  const H b = w.Cam("b", -1, {7, 8});
  // Outranks b on the main output, so b reports as inactive.
  const H other = w.Cam("other", 4, {1, 1});
  Step();
  auto [sb, okb] = c->Status(b);
  ASSERT_TRUE(okb);
  EXPECT_EQ(sb.Text(), "inactive \u00b7 priority -1");
  EXPECT_EQ(sb.Pose.Position, (mathx::Vec2{7, 8}));
  // Active on "map", a third through a blend, with trauma.
  w.vc(a).BlendTime = 3;
  const H a2 = w.Cam("a2", 5, {}, "map");
  // Zero time: a2 takes over "map" by priority without moving any blend along, so a has to be
  // blended back to.
  Step(0);
  (void)a2;
  ASSERT_TRUE(c->BlendTo(a, 3, false));
  // 1 s of 3 s is 0.333, which the status text cuts to 33%.
  Step(1);
  // Added after the Step, so nothing has decayed and the text shows exactly 0.50.
  c->Shake("map", 0.5f);
  auto [sa, oka] = c->Status(a);
  ASSERT_TRUE(oka);
  EXPECT_TRUE(sa.Active && sa.Blending);
  EXPECT_EQ(sa.Text(), "active \u00b7 priority 3 \u00b7 output map \u00b7 blend 33% \u00b7 trauma 0.50");
  // The screen node has no virtual camera, hence no status.
  EXPECT_FALSE(c->Status(screen).second);
  (void)other;
}

TEST_F(Views, UpdateAndAdjustAllocateNothingOnceWarm) {
  std::vector<H> targets, screens;
  for (int i = 0; i < 3; ++i) {
    const std::string out = "out" + std::to_string(i);
    const H t = w.Node("t" + std::to_string(i));
    const H v = w.Cam("v" + std::to_string(i), 0, {}, out);
    *scene::Add<CameraFollow2D>(*w.s, v) = DefaultFollow();
    *scene::Add<CameraShake2D>(*w.s, v) = DefaultShake();
    *scene::Add<CameraZone2D>(*w.s, v) = DefaultZone();
    const H sc = w.Node("s" + std::to_string(i));
    *scene::Add<CameraBrain2D>(*w.s, sc) = CameraBrain2D{out};
    // Flushed before the Get calls below, which look the new components up again.
    w.s->Flush();
    scene::Get<CameraFollow2D>(*w.s, v)->Target.Set(w.s.get(), t);
    scene::Get<CameraZone2D>(*w.s, v)->Target.Set(w.s.get(), t);
    targets.push_back(t);
    screens.push_back(sc);
  }
  uint64_t allocs = 0;
  for (int f = 0; f < 40; ++f) {
    // The targets keep moving, so the follows have real work to do in the counted frames.
    for (size_t i = 0; i < targets.size(); ++i) w.s->SetPosition(targets[i], {0.1f * float(f), float(i)});
    w.s->UpdateTransforms();
    if (f % 10 == 0)
      for (int i = 0; i < 3; ++i) c->Shake("out" + std::to_string(i), 0.4f);  // names built outside the count
    // Read after the shakes, whose name strings may allocate.
    const uint64_t before = core::stats::HeapAllocObjects();
    c->Update(1.0f / 60, 1.0f / 60);
    for (H sc : screens) {
      RenderView v = w.BaseView(sc);
      c->Adjust(sc, v);
    }
    // The first five frames are left out, as buffers may still grow while warming up.
    if (f >= 5) allocs += core::stats::HeapAllocObjects() - before;
  }
  EXPECT_EQ(allocs, 0u);
  // The last hit lands at frame 30. The ten updates from there cost 10/60 * 1.5 = 0.25, so at
  // least 0.15 of its 0.4 remains.
  EXPECT_GT(c->Trauma("out1"), 0);
  EXPECT_EQ(c->followList().size(), 3u);
}

}  // namespace
}  // namespace vorn::modules::camera::camtest
