// The camera editor part against a playing world: "Look Through" puts the Scene View's
// camera where the virtual camera looks, "Snap to Target" marks the follow record, the
// follow gizmo draws the frame, the dead zone and the line to the target, the game
// overlay the dead zone, the target's cross and the bounds of the active camera, and the
// profiler section lists the outputs.
#include "vorn/script/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/profiler.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/modules/camera/editor/editor.hpp"
#include "vorn/modules/camera/fixture_test.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::camera::editor {
namespace {

namespace ext = vorn::editor::ext;
namespace gizmo = vorn::editor::core::gizmo;
using camtest::H;

// A playing camera world shown as the play copy of the active document, and the camera
// editor part registered over it.
class CameraPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    w.Link("package game\n");
    w.Start();
    vorn::editor::core::document::Options o;
    o.Root = "/proj";
    o.Types = w.types;
    docs = std::make_unique<vorn::editor::core::document::Manager>(std::move(o));
    auto doc = docs->New("main.vnscene", scene::New(w.types, nullptr));
    ASSERT_TRUE(doc);
    // The world's scene stays the fixture's: the play copy only borrows it.
    docs->SetPlay((*doc)->PlayCopy(std::shared_ptr<scene::Scene>(w.s.get(), [](scene::Scene*) {})), w.world);
    ASSERT_EQ(docs->ActiveWorld(), w.world);
    ed.Docs = docs.get();
    ed.UI = &ui.Ctx();
    reg = std::make_unique<ext::Registry>(
        ext::Deps{&ed, nullptr, &insp, &gizmos, &templates, &shapes, &cmds, w.types->Schema()});
    ASSERT_TRUE(reg->Run("camera", Hook()));
  }
  void step() {
    w.s->Flush();
    w.s->UpdateTransforms();
    w.svc()->Update(0.1f, 0.1f);
  }
  const ext::inspect::Custom* inspectorOf(std::string_view type) {
    return insp.Custom(w.types->Schema()->ByName(type)->ID).first.get();
  }
  // One frame of an inspector over the nodes below no ordinary fields: what it drew.
  std::string inspect(std::string_view type, std::span<const core::ids::NodeID> nodes) {
    return ui::uitest::DumpLayer(ui.Frame([&](ui::core::Context& c) {
                                   c.Cursor() = {0, 0, 300, 20, 2, 2};
                                   inspectorOf(type)->Draw(&ed, nodes, [] {});
                                 }),
                                 0);
  }
  void click(std::string_view type, std::span<const core::ids::NodeID> nodes, float y) {
    ui.Move(100, y);
    inspect(type, nodes);
    ui.Press();
    inspect(type, nodes);
    ui.Release();
    inspect(type, nodes);
  }
  static int64_t lines(const render::debug::Draw& d) { return (d.Counts().World + int64_t(d.Dropped())) / 2; }
  // A camera that follows a node at (6, 0).
  H follower() {
    const H target = w.Node("target");
    w.s->SetPosition(target, {6, 0});
    const H vc = w.Cam("vc", 1);
    auto* f = scene::Add<CameraFollow2D>(*w.s, vc);
    *f = DefaultFollow();
    f->Target.ID = w.s->ID(target);
    return vc;
  }

  camtest::World w;
  std::unique_ptr<vorn::editor::core::document::Manager> docs;
  vorn::editor::core::context::Editor ed;
  vorn::editor::core::command::Registry cmds;
  ext::inspect::Registry insp;
  ext::Gizmos gizmos;
  ext::Templates templates;
  ext::Shapes shapes;
  std::unique_ptr<ext::Registry> reg;
  ui::uitest::Driver ui{400, 300};
};

TEST_F(CameraPlay, LookThroughMovesTheSceneViewCameraToTheVirtualCamerasPose) {
  const H vc = w.Cam("vc", 1, {3, 4});
  step();
  const core::ids::NodeID one[] = {w.s->ID(vc)};
  auto [status, ok] = w.svc()->Status(vc);
  ASSERT_TRUE(ok);
  const std::string drawn = inspect("camera.VirtualCamera2D", one);
  EXPECT_NE(drawn.find("\"" + status.Text() + "\""), std::string::npos) << drawn;
  ASSERT_NE(drawn.find("\"Look Through\""), std::string::npos) << drawn;
  // The status line, then the button: the second row below the ordinary fields.
  click("camera.VirtualCamera2D", one, 22 + 10);
  const auto& cam = ed.Doc()->View.Camera;
  EXPECT_FLOAT_EQ(cam.Position.X, status.Pose.Position.X);
  EXPECT_FLOAT_EQ(cam.Position.Y, status.Pose.Position.Y);
  EXPECT_FLOAT_EQ(cam.Zoom, status.Pose.Zoom > 0 ? status.Pose.Zoom : 64);
  // Two selected cameras: the ordinary fields only.
  const H other = w.Cam("other", 0, {0, 0});
  step();
  const core::ids::NodeID two[] = {w.s->ID(vc), w.s->ID(other)};
  EXPECT_EQ(inspect("camera.VirtualCamera2D", two).find("Look Through"), std::string::npos);
}

TEST_F(CameraPlay, SnapToTargetMarksTheFollowRecordOfEverySelectedCamera) {
  const H vc = follower();
  step();
  w.Draw(vc);  // follow records are made as the output's view is adjusted
  ASSERT_EQ(w.svc()->followList().size(), 1u);
  EXPECT_FALSE(w.svc()->followList()[0].snap);
  const core::ids::NodeID one[] = {w.s->ID(vc)};
  ASSERT_NE(inspect("camera.CameraFollow2D", one).find("\"Snap to Target\""), std::string::npos);
  click("camera.CameraFollow2D", one, 10);
  EXPECT_TRUE(w.svc()->followList()[0].snap);
}

TEST_F(CameraPlay, TheFollowGizmoAndTheGameOverlayShowTheDeadZoneAndTheTarget) {
  const H vc = follower();
  w.vc(vc).UseBounds = true;
  w.vc(vc).Bounds = {-20, -20, 40, 40};
  step();
  w.Draw(vc);
  auto* f = scene::Get<CameraFollow2D>(*w.s, vc);
  const core::ids::NodeID target = f->Target.ID;
  // The gizmo: the frame (4), the dead zone (4) and the line to the target (1).
  render::debug::Draw d;
  gizmo::DrawCtx gc;
  gc.Debug = &d;
  gc.Scene = w.s.get();
  gc.Node = w.s->ID(vc);
  gizmos.For(w.types->Schema()->ByName("camera.CameraFollow2D")->ID)->Draw(&gc);
  EXPECT_EQ(lines(d), 9);
  f->Target.ID = {};
  d.Reset();
  gizmos.For(w.types->Schema()->ByName("camera.CameraFollow2D")->ID)->Draw(&gc);
  EXPECT_EQ(lines(d), 8) << "no target: no line";
  f->Target.ID = target;
  // The game overlay: the dead zone (4), the target's cross (2) and the bounds (4).
  vorn::editor::core::shape::OverlayCtx oc;
  oc.Scene = w.s.get();
  oc.World = w.world;
  oc.Debug = &d;
  oc.Game = true;
  oc.Px = 0.1f;
  auto game = [&] {
    d.Reset();
    for (const auto& o : shapes.Overlays())
      if (o.Game) o.Fn(oc);
    return lines(d);
  };
  EXPECT_EQ(game(), 10);
  ASSERT_TRUE(cmds.Run("camera.frames"));
  EXPECT_EQ(game(), 0) << "the switch is off";
}

TEST_F(CameraPlay, TheProfilerSectionListsTheOutputsWhilePlaying) {
  const H vc = w.Cam("Main Cam", 1);
  step();
  ASSERT_NE(ed.Profiler, nullptr);
  const auto sections = ed.Profiler->All();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_TRUE(sections[0].Play);
  const std::string drawn = ui::uitest::DumpLayer(ui.Frame([&](ui::core::Context& c) {
                                                    c.Cursor() = {0, 0, 300, 20, 2, 2};
                                                    sections[0].Draw();
                                                  }),
                                                  0);
  EXPECT_NE(drawn.find("\"main: Main Cam, zoom "), std::string::npos) << drawn;
  (void)vc;
  // Stopped: no world, no outputs to list.
  docs->ClearPlay();
  const std::string stopped = ui::uitest::DumpLayer(ui.Frame([&](ui::core::Context& c) {
                                                      c.Cursor() = {0, 0, 300, 20, 2, 2};
                                                      sections[0].Draw();
                                                    }),
                                                    0);
  EXPECT_NE(stopped.find("\"Cameras run only in Play\""), std::string::npos) << stopped;
}

}  // namespace
}  // namespace vorn::modules::camera::editor
