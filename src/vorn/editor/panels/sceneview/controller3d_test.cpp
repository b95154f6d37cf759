/*
 * Drives the 3D controller one pointer digest at a time against a small world and a fake host,
 * then checks the scene, the selection and the recorded steps. A gesture is a sequence of Press,
 * Hold and Hover frames, where Hover means no button is down and so acts as the release. Screen
 * points are projected from world positions through the controller's own camera, which ties each
 * gesture to a place in the scene.
 */
#include "vorn/editor/panels/sceneview/controller3d.hpp"

#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/sceneview/pass3d.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/editor/panels/sceneview/view3d_fixture_test.hpp"

namespace {

using namespace view3d_fixture;
namespace gz = vorn::editor::core::gizmo;

// A sits at the origin and B three units to its right, both with boxes; Bare, three units to the
// left, has none and can be hit by its position alone.
struct Controller3Test : ::testing::Test {
  World w;
  Host host{w};
  sv::Controller3 c = FrontController();
  NodeHandle a = w.node("A", {0, 0, 0});
  NodeHandle b = w.node("B", {3, 0, 0});
  NodeHandle bare = w.node("Bare", {-3, 0, 0}, false);

  bool frame(const sv::Input3& in) { return c.Update(host, in); }
  // A full click: press, then release at the same point.
  void click(Vec2 at, bool shift = false) {
    // Shift is set on both frames because the selection is made on release, from the Shift of that
    // frame.
    sv::Input3 in = Press(at);
    in.Shift = shift;
    frame(in);
    in = Hover(at);
    in.Shift = shift;
    frame(in);
  }
  Vec2 at(NodeHandle n) { return ScreenOf(c, w.scene->World4(n).Translation()); }
  // Where the move gizmo's X arrow of the selection lies on screen.
  Vec2 arrowX() {
    const auto pl = c.gizmoFrame(host);
    EXPECT_TRUE(pl.Ok);
    // The arrow is 90 pixels long, turned into world units at the pivot; 0.7 of it is a point well
    // along the shaft.
    const float l = gz::PxToWorld(pl.Frame.Pivot, 90, pl.Frame.View);
    return ScreenOf(c, pl.Frame.Pivot.Add({0.7f * l, 0, 0}));
  }
  std::vector<NodeID> ids(std::initializer_list<NodeHandle> ns) {
    std::vector<NodeID> out;
    for (NodeHandle n : ns) out.push_back(w.id(n));
    return out;
  }
};

TEST_F(Controller3Test, ClicksPickAndShiftAdds) {
  host.gizmo = false;  // the select tool: every press is a click or a box
  click(at(a));
  EXPECT_EQ(host.selection, ids({a}));
  click(at(b), true);
  EXPECT_EQ(host.selection, ids({a, b}));
  click(at(bare), true);
  EXPECT_EQ(host.selection, ids({a, b, bare})) << "a node without a box is picked by its position";
  click({5, 5}, true);
  EXPECT_EQ(host.selection.size(), 3u) << "shift-click on nothing keeps the selection";
  click({5, 5});
  EXPECT_TRUE(host.selection.empty()) << "a plain click on nothing clears it";
  EXPECT_FALSE(c.Busy());
}

TEST_F(Controller3Test, PressesThatMoveBecomeRectangleSelection) {
  host.gizmo = false;
  // The rectangle spans x from -4 to 1, which takes in Bare at -3 and A at 0 but not B at 3.
  const Vec2 from = ScreenOf(c, {-4, 1, 0}), to = ScreenOf(c, {1, -1, 0});
  EXPECT_TRUE(frame(Press(from)));
  // A move of (2, 2) is about 2.8 pixels, below the slop of 4.
  EXPECT_TRUE(frame(Hold(from.Add({2, 2}))));
  EXPECT_FALSE(c.Boxing()) << "within the slop";
  EXPECT_TRUE(frame(Hold(to)));
  EXPECT_TRUE(c.Boxing());
  EXPECT_TRUE(frame(Hover(to)));
  EXPECT_EQ(host.selection, ids({a, bare}));

  // Escape drops a rectangle without touching the selection.
  frame(Press(ScreenOf(c, {2, 1, 0})));
  frame(Hold(ScreenOf(c, {4, -1, 0})));
  sv::Input3 esc = Hold(ScreenOf(c, {4, -1, 0}));
  esc.Cancel = true;
  frame(esc);
  EXPECT_FALSE(c.Busy());
  EXPECT_EQ(host.selection, ids({a, bare}));
}

TEST_F(Controller3Test, PickAtPrefersBoxesOverEquallyNearPositions) {
  // A node without a box sitting on the front face of A's box: both are 9.5 away.
  const NodeHandle onFace = w.node("OnFace", {0, 0, 0.5f}, false);
  // The tie at 9.5 goes to the shape, because a position must be strictly nearer to win.
  auto h = c.PickAt(host, at(a));
  EXPECT_EQ(h.Node, a);
  // The smaller box moves A's front face back to 9.8 while the position stays at 9.5.
  w.half = 0.2f;  // now the position is strictly nearer
  h = c.PickAt(host, at(a));
  EXPECT_EQ(h.Node, onFace);
}

TEST_F(Controller3Test, GizmoDragCommitsOneStepFromBeforeAndAfter) {
  host.selection = ids({a});
  const Vec2 arrow = arrowX();
  frame(Hover(arrow));
  EXPECT_EQ(c.Hot(), gz::Part3X);
  ASSERT_TRUE(frame(Press(arrow)));
  ASSERT_TRUE(c.Busy());
  // The arrow was grabbed 0.7 of its length from the pivot, so the pointer must end that much
  // beyond 1.5 to move the node by 1.5.
  const Vec2 target = ScreenOf(c, {1.5f + 0.7f * gz::PxToWorld({}, 90, c.View()), 0, 0});
  // Being 40 pixels off the axis checks that the drag follows X alone.
  frame(Hold({target.X, arrow.Y + 40}));
  EXPECT_NEAR(w.scene->Local3D(a).Position.X, 1.5f, 0.03f) << "live feedback (the pointer is off the axis)";
  EXPECT_NEAR(w.scene->Local3D(a).Position.Y, 0, 1e-6f) << "only along the axis";
  EXPECT_TRUE(host.steps.empty());
  frame(Hover({target.X, arrow.Y + 40}));
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].label, "Move");
  ASSERT_EQ(host.steps[0].edits.size(), 1u);
  EXPECT_EQ(host.steps[0].edits[0].Node, w.id(a));
  EXPECT_EQ(host.steps[0].edits[0].Before.Position, (Vec3{0, 0, 0}));
  EXPECT_NEAR(host.steps[0].edits[0].After.Position.X, 1.5f, 0.03f);
  EXPECT_EQ(w.scene->Local3D(a).Position, (Vec3{0, 0, 0})) << "the scene is put back; the host applies the step";
  EXPECT_EQ(host.selection, ids({a})) << "a drag does not change the selection";
}

// Covers three ways a drag can end without a step: it never leaves the slop, it returns to its
// start, or it is cancelled.
TEST_F(Controller3Test, DragsWithoutChangeRecordNothing) {
  host.selection = ids({a});
  const Vec2 arrow = arrowX();
  struct {
    const char* name;
    std::vector<sv::Input3> frames;
  } cases[] = {
      {"release inside the slop", {Press(arrow), Hold(arrow.Add({2, 1})), Hover(arrow.Add({2, 1}))}},
      {"back where it started", {Press(arrow), Hold(arrow.Add({60, 0})), Hold(arrow), Hover(arrow)}},
      {"escape", {Press(arrow), Hold(arrow.Add({60, 0})), [&] {
                    sv::Input3 in = Hold(arrow.Add({60, 0}));
                    in.Cancel = true;
                    return in;
                  }()}},
  };
  // The cases share one controller and scene, so each must leave both as it found them for the
  // next to start cleanly.
  for (const auto& cs : cases) {
    for (const auto& in : cs.frames) frame(in);
    EXPECT_TRUE(host.steps.empty()) << cs.name;
    EXPECT_EQ(w.scene->Local3D(a).Position, (Vec3{0, 0, 0})) << cs.name;
    EXPECT_EQ(host.selection, ids({a})) << cs.name;
  }
  // After escape the held button does nothing until pressed again.
  EXPECT_FALSE(c.Busy());
  frame(Hold(arrow.Add({90, 0})));
  EXPECT_FALSE(c.Busy());
  EXPECT_EQ(w.scene->Local3D(a).Position, (Vec3{0, 0, 0}));
}

TEST_F(Controller3Test, NodesDeletedDuringADragAreSkipped) {
  host.selection = ids({a, b});
  const Vec2 arrow = arrowX();
  frame(Press(arrow));
  frame(Hold(arrow.Add({80, 0})));
  // B's position shows the live feedback, as it has already left x = 3 before the release.
  const float moved = w.scene->Local3D(b).Position.X;
  EXPECT_GT(moved, 3);
  // Flush completes the removal, so A's ID no longer resolves while the drag still lists it.
  w.scene->Destroy(a);
  w.scene->Flush();
  frame(Hold(arrow.Add({120, 0})));
  frame(Hover(arrow.Add({120, 0})));
  ASSERT_EQ(host.steps.size(), 1u);
  ASSERT_EQ(host.steps[0].edits.size(), 1u);
  EXPECT_EQ(host.steps[0].edits[0].Node, w.id(b));
  // B is put back at 3 on release although the other dragged node is gone.
  EXPECT_EQ(w.scene->Local3D(b).Position, (Vec3{3, 0, 0}));
}

TEST_F(Controller3Test, FramesAllocateNothingOnceWarm) {
  host.selection = ids({a, b});
  vorn::render::testing::FakeDevice dev;
  auto d = *vorn::render::debug::Draw::New(dev, 1 << 14);
  const sv::Theme3 th{};
  const Vec2 arrow = arrowX();
  // One frame of each kind warms the scratch lists and the drag's lists.
  auto hover = [&] {
    frame(Hover(arrow));
    // Dropping the previous frame's lines keeps the draw buffer from filling up over the repeated
    // frames.
    d.Reset();
    c.DrawOverlay(host, d, th);
    sv::DrawGrid3(d, c.Cam, 1, th);
  };
  hover();
  frame(Press(arrow));
  frame(Hold(arrow.Add({40, 0})));
  frame(Hover(arrow.Add({40, 0})));
  // Removes the step that the warming drag committed.
  host.steps.clear();
  hover();

  vorn::core::stats::Metric allocs(vorn::core::stats::kHeapAllocsObjects);
  const uint64_t before = *allocs.Read();
  for (int i = 0; i < 3; ++i) hover();
  frame(Press(arrow));
  for (int i = 0; i < 3; ++i) {
    // The offsets 20, 30 and 40 all exceed the slop, so each frame really applies a delta.
    frame(Hold(arrow.Add({float(10 * i + 20), 0})));
    d.Reset();
    c.DrawOverlay(host, d, th);
  }
  // Read before the release, because the commit hands its edits to the host, whose recording is
  // not part of this measurement.
  EXPECT_EQ(*allocs.Read() - before, 0u) << "hovering, drawing and dragging";
  frame(Hover(arrow.Add({40, 0})));
}

TEST_F(Controller3Test, SelectedChildrenFollowTheirSelectedParent) {
  const NodeHandle child = w.node("Child", {0, 1, 0}, true, a);
  // The child comes first in the selection, which shows that dropping it does not depend on the
  // order.
  host.selection = ids({child, a});
  const Vec2 arrow = arrowX();
  frame(Press(arrow));
  frame(Hold(arrow.Add({80, 0})));
  frame(Hover(arrow.Add({80, 0})));
  ASSERT_EQ(host.steps.size(), 1u);
  // One edit for the parent is enough; a second for the child would move it twice.
  ASSERT_EQ(host.steps[0].edits.size(), 1u);
  EXPECT_EQ(host.steps[0].edits[0].Node, w.id(a));
}

TEST_F(Controller3Test, SnapAndScaleGizmoFollowTheHost) {
  host.selection = ids({a});
  host.snap = {.Enabled = true, .Move = 1};
  const Vec2 arrow = arrowX();
  frame(Press(arrow));
  frame(Hold(arrow.Add({45, 0})));
  const float x = w.scene->Local3D(a).Position.X;
  // A whole number equals its own rounding, so this holds just when the move snapped to the step
  // of 1.
  EXPECT_EQ(x, std::round(x));
  frame(Hover(arrow.Add({45, 0})));

  w.scene->SetRotation3D(a, mathx::QuatAxisAngle({0, 1, 0}, 0.5f));
  host.op = gz::Op3Scale;
  // The scale gizmo takes the node's rotation, while the move gizmo below stays on the world axes
  // for the same node.
  EXPECT_TRUE(c.gizmoFrame(host).Frame.Rotation.NearlySame(mathx::QuatAxisAngle({0, 1, 0}, 0.5f), 1e-5f));
  host.op = gz::Op3Move;
  EXPECT_EQ(c.gizmoFrame(host).Frame.Rotation, mathx::QuatIdentity());
}

TEST_F(Controller3Test, NavigationWheelAndSlop) {
  const float yaw = c.Cam.Yaw;
  // Button 1 is the right one, which orbits; button 2 further down is the middle one, which pans.
  sv::Input3 in = Press({400, 300}, 1);
  EXPECT_TRUE(frame(in));
  in = Hold({410, 300}, 1);
  in.Delta = {10, 0};
  in.Wheel = 3;  // navigation ignores the wheel
  frame(in);
  // Ten pixels to the right turn the yaw by 0.06, and the distance stays at 10 despite the three
  // wheel steps.
  EXPECT_FLOAT_EQ(c.Cam.Yaw, yaw - 0.06f);
  EXPECT_EQ(c.Cam.Distance, 10);
  frame(Hover({410, 300}));
  EXPECT_FALSE(c.Busy());

  in = Press({400, 300}, 2);
  frame(in);
  in = Hold({400, 300}, 2);
  in.Delta = {10, 0};
  frame(in);
  EXPECT_LT(c.Cam.Target.X, 0) << "a pan drags the scene with the pointer";
  frame(Hover({400, 300}));

  in = Hover({400, 300});
  in.Wheel = 1;
  EXPECT_TRUE(frame(in));
  // One wheel step over the idle view brings the camera from 10 to 8.5.
  EXPECT_FLOAT_EQ(c.Cam.Distance, 8.5f);
  in.Hovered = false;
  EXPECT_FALSE(frame(in)) << "not over the view";

  // The slop is 4 times the scale, with scales below 1 counted as 1: scale 2 gives 8, and 0.5
  // still gives 4.
  struct {
    float scale, slop;
  } slops[] = {{2, 8}, {0.5f, 4}, {1, 4}};
  for (const auto& s : slops) {
    sv::Input3 i;
    i.Scale = s.scale;
    EXPECT_EQ(i.slop(), s.slop);
  }
}

TEST_F(Controller3Test, DropPointsAndFraming) {
  sv::Controller3 top = sv::NewController3();
  // A pitch of -1.55 looks almost straight down, so a screen point maps to one clear spot on the
  // ground or on top of a box.
  top.Cam = sv::Camera3D{{0, 0, 0}, 10, 0, -1.55f, 60, false};
  top.SetViewport(800, 600);
  // Over empty ground the drop lands on y = 0, snapped on x and z only.
  const Vec2 p = ScreenOf(top, {1.26f, 0, -0.25f});
  Vec3 d = top.DropPoint(host, p, 0.5f);
  EXPECT_NEAR(d.X, 1.5f, 1e-5f);
  // -0.25 is half a step, and halves round away from zero: -0.5 becomes -1, which gives -0.5.
  EXPECT_NEAR(d.Z, -0.5f, 1e-5f);
  EXPECT_NEAR(d.Y, 0, 1e-4f);
  // Over a box the drop lands on its top.
  d = top.DropPoint(host, ScreenOf(top, {3, 0.5f, 0}), 0);
  EXPECT_NEAR(d.Y, 0.5f, 1e-3f);
  // Looking level at the horizon, the ray runs along the ground: the camera target.
  sv::Controller3 level = FrontController();
  level.Cam.Target = {7, 5, 7};
  // The pointer is in the upper part of the view, so the ray climbs from height 5 and meets
  // neither a box nor the ground.
  EXPECT_EQ(level.DropPoint(host, {400, 100}, 0), (Vec3{7, 5, 7})) << "a ray rising from above the ground";

  host.selection = ids({b});
  c.FrameSelection(host);
  EXPECT_EQ(c.Cam.Target, (Vec3{3, 0, 0}));
  host.selection.clear();
  c.FrameSelection(host);
  // The boxes of A at 0 and B at 3 centre on 1.5; Bare has no box and does not pull the middle to
  // the left.
  EXPECT_EQ(c.Cam.Target, (Vec3{1.5f, 0, 0})) << "the scene's 3D boxes";
  World empty;
  Host none{empty};
  c.FrameSelection(none);
  EXPECT_EQ(c.Cam.Target, (Vec3{0, 0, 0}));
  // The half diagonal of that cube is the root of 3, so the distance is 1.1 × 1.732 / 0.5, about
  // 3.81.
  EXPECT_NEAR(c.Cam.Distance, 1.1f * std::sqrt(3.0f) / 0.5f, 1e-4f) << "the box from -1 to 1";
}

TEST_F(Controller3Test, StoredOrbits) {
  vorn::editor::core::document::ViewState vs;
  // The distance is left at its default, which is not above zero, so LoadOrbit takes the default
  // camera and keeps just the projection.
  vs.Orbit.Ortho = true;
  c.LoadOrbit(vs);
  EXPECT_EQ(c.Cam.Distance, 10);
  EXPECT_TRUE(c.Cam.Ortho) << "no stored orbit keeps the projection";
  vs.Orbit = {{1, 2, 3}, 5, 0.1f, 0.2f, 0.5f, false};
  c.LoadOrbit(vs);
  EXPECT_EQ(c.Cam.FOV, 60) << "a stored field of view of 1 or less";
  EXPECT_EQ(c.Cam.Target, (Vec3{1, 2, 3}));
  c.Cam.Yaw = 2;
  vorn::editor::core::document::ViewState out;
  // The camera's current values are written out, so the yaw set after loading appears and not the
  // stored 0.1.
  c.Orbit(out);
  EXPECT_EQ(out.Orbit.Yaw, 2);
  EXPECT_EQ(out.Orbit.Distance, 5);
}

}  // namespace
