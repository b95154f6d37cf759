/*
 * Builds small scenes, runs a frame and checks the views that the cameras leave on the runner:
 * pose, viewport, order, which cameras count and the adjuster hook. Scene and runner settings have
 * to be in place before Frame, because the views are built inside it. A further Frame builds them
 * anew, which some tests use to change a setting and look again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/transform.hpp"

namespace vorn::modules::render2d {
namespace {

using r2dtest::World;

TEST(Render2DCameras, ViewCarriesTheCameraAndRunnerValues) {
  World w;
  scene::NodeHandle n = w.Node2D("Main");
  w.scene->SetPosition(n, {3, -2});
  Camera2D* c = w.AddCamera(n);
  c->Zoom = 32;
  c->Viewport = {0.5f, 0, 0.5f, 0.5f};
  c->Mask = 0b101;
  c->ClearColor = {1, 0, 0, 1};
  c->Scale = render::view::ScaleFitVirtual;
  c->Virtual = {320, 180};
  c->Order = 4;
  w.Frame(1280, 720);

  ASSERT_EQ(w.runner->Views().size(), 1u);
  const auto& v = w.runner->Views()[0];
  EXPECT_EQ(v.Projection, render::view::Projection2D);
  EXPECT_EQ(v.ID, w.runner->ViewIDOf(w.scene->ID(n)));
  EXPECT_EQ(v.OutputID, w.runner->OutputID());
  EXPECT_EQ(v.Camera.Position, (mathx::Vec2{3, -2}));
  EXPECT_EQ(v.Camera.Zoom, 32);
  // The camera's viewport is a fraction of the output and the view's is in pixels: x and width are
  // 0.5 * 1280 = 640, the height is 0.5 * 720 = 360.
  EXPECT_EQ(v.Viewport, (mathx::Rect{640, 0, 640, 360}));
  EXPECT_EQ(v.TargetW, 1280);
  EXPECT_EQ(v.TargetH, 720);
  EXPECT_EQ(v.PixelScale, 1);
  EXPECT_EQ(v.Layers, 0b101u);
  EXPECT_TRUE(v.DoClear);
  EXPECT_EQ(v.Clear, (mathx::Color{1, 0, 0, 1}));
  EXPECT_EQ(v.Scale, render::view::ScaleFitVirtual);
  EXPECT_EQ(v.Virtual, (mathx::Vec2{320, 180}));
  EXPECT_EQ(v.Label, "Main");
  EXPECT_EQ(v.PixelsPerUnit, 0);
  EXPECT_EQ(w.runner->ViewOrder(0), 4);
}

TEST(Render2DCameras, EmptyViewportCoversTheWholeOutput) {
  // One side that is zero or negative is enough to select the whole output, and the 0.2 offset is
  // then dropped too.
  const mathx::Rect cases[] = {{0, 0, 0, 0}, {0.2f, 0.2f, 0, 0.5f}, {0.2f, 0.2f, 0.5f, -1}};
  for (const auto& vp : cases) {
    World w;
    w.AddCamera(w.Node2D("c"))->Viewport = vp;
    w.Frame(800, 600);
    ASSERT_EQ(w.runner->Views().size(), 1u);
    EXPECT_EQ(w.runner->Views()[0].Viewport, (mathx::Rect{0, 0, 800, 600}));
  }
}

TEST(Render2DCameras, OnlyActiveCamerasOnLive2DNodesAddViews) {
  World w;
  w.AddCamera(w.Node2D("on"));
  w.AddCamera(w.Node2D("inactive"))->Active = false;
  scene::NodeHandle off = w.Node2D("disabled");
  w.AddCamera(off);
  w.scene->SetEnabled(off, false);
  scene::NodeHandle parent = w.Node2D("parent");
  w.scene->SetEnabled(parent, false);
  // The child itself is enabled; its disabled parent is what keeps the camera out.
  w.AddCamera(w.Node2D("child of disabled", parent));
  scene::NodeHandle n3 = w.scene->Create3D(w.scene->Root(), "3d");
  // The node is 2D, but its parent is 3D, so the Under3D test in cameras::Run rejects it.
  w.AddCamera(w.Node2D("below 3d", n3));
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 1u);
  EXPECT_EQ(w.runner->Views()[0].Label, "on");
}

TEST(Render2DCameras, OrdersAreKeptForTheRunnersStableSort) {
  World w;
  w.AddCamera(w.Node2D("a"));
  w.AddCamera(w.Node2D("b"))->Order = -1;
  w.AddCamera(w.Node2D("c"));
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 3u);
  // Views() keeps the order in which the cameras were added. The order values sit beside it under
  // the same index, so b stays second although its -1 is the lowest.
  EXPECT_EQ(w.runner->Views()[0].Label, "a");
  EXPECT_EQ(w.runner->ViewOrder(0), 0);
  EXPECT_EQ(w.runner->ViewOrder(1), -1);
  EXPECT_EQ(w.runner->Views()[2].Label, "c");
}

TEST(Render2DCameras, FixedViewAndCaptureViewRestrictTheCameras) {
  World w;
  scene::NodeHandle a = w.Node2D("a");
  w.AddCamera(a);
  w.AddCamera(w.Node2D("b"));
  w.runner->SelectCaptureView(w.runner->ViewIDOf(w.scene->ID(a)));
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 1u);
  EXPECT_EQ(w.runner->Views()[0].Label, "a");

  w.runner->SelectCaptureView({});
  render::view::View fixed{};
  fixed.Label = "editor";
  // From here cameras::Run returns before it looks at a camera, so neither a nor b adds a view.
  w.runner->SetFixedView(fixed);
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 1u);
  EXPECT_EQ(w.runner->Views()[0].Label, "editor");
}

TEST(Render2DCameras, RotationComesFromTheXAxisAndScaleIsIgnored) {
  World w;
  scene::NodeHandle turned = w.Node2D("turned");
  w.scene->SetRotation(turned, float(M_PI / 2));
  w.AddCamera(turned);
  scene::NodeHandle scaled = w.Node2D("scaled");
  w.scene->SetScale(scaled, {2, 2});
  w.scene->SetPosition(scaled, {1, 1});
  w.AddCamera(scaled);
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 2u);
  EXPECT_NEAR(w.runner->Views()[0].Camera.Rotation, M_PI / 2, 1e-6);
  // Scaling by 2 turns the X axis into (2, 0), and atan2(0, 2) is still 0. The zoom also stays at
  // the camera's initial 64, so a scaled node does not magnify the picture.
  EXPECT_EQ(w.runner->Views()[1].Camera.Rotation, 0);
  EXPECT_EQ(w.runner->Views()[1].Camera.Zoom, 64);
  EXPECT_EQ(w.runner->Views()[1].Camera.Position, (mathx::Vec2{1, 1}));
}

TEST(Render2DCameras, AdjusterReplacesThePose) {
  struct shifter final : contracts::camera2d::Adjuster {
    void Adjust(scene::NodeHandle, render::view::View& v) override { v.Camera.Position.X += 10; }
  };
  World w;
  w.AddCamera(w.Node2D("c"));
  // Registered as the interface type, since that is the type cameras::Run asks for under this id.
  w.world->SetService(contracts::camera2d::ServiceID,
                      engine::ServiceValue::Of<contracts::camera2d::Adjuster>(std::make_shared<shifter>()));
  w.Frame();
  ASSERT_EQ(w.runner->Views().size(), 1u);
  EXPECT_EQ(w.runner->Views()[0].Camera.Position.X, 10);

  // A service of that id that is no adjuster is ignored.
  w.world->SetService(contracts::camera2d::ServiceID, std::make_shared<int>(3));
  w.Frame();
  // Back at the node's own position: the view is rebuilt from the node every frame, so the earlier
  // shift of 10 does not carry over.
  EXPECT_EQ(w.runner->Views()[0].Camera.Position.X, 0);
}

TEST(Render2DCameras, FreeZoomShowsScreenPixelsOverZoomWorldUnits) {
  World w;
  w.AddCamera(w.Node2D("c"));
  w.Frame(1280, 720);
  ASSERT_EQ(w.runner->Views().size(), 1u);
  render::view::View v = w.runner->Views()[0];
  // The bounds are read after the view has been resolved against the output size. At the initial
  // zoom of 64 pixels per world unit, 1280 / 64 = 20 units across and 720 / 64 = 11.25 units down.
  v.Normalize(1280, 720, 1);
  const auto b = v.VisibleBounds();
  EXPECT_FLOAT_EQ(b.Max.X - b.Min.X, 20);
  EXPECT_FLOAT_EQ(b.Max.Y - b.Min.Y, 11.25f);
}

}  // namespace
}  // namespace vorn::modules::render2d
