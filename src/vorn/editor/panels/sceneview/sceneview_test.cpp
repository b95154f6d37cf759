// The scene view panel end to end: a 2D scene drawn into its target and compared with a
// reference image, a press and drag on a sprite as one "Move" step (none after Escape),
// wheel zoom limits, isolation following reparenting, view worlds dropped with their
// documents, and the tab title.
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/sceneview/fixture_test.hpp"
#include "vorn/render/testing/png_test.hpp"

namespace vorn::editor::panels::sceneview {
namespace {

using sceneview_fixture::SceneView;

TEST_F(SceneView, RendersGridSpriteAndSelectionOutline) {
  make(true);
  // GTEST_SKIP ends only the function it stands in, so when make skips, the test body has to leave
  // by itself.
  if (IsSkipped()) return;
  auto n = sprite("box", {0.5f, 0.25f}, {1.5f, 1}, {0.9f, 0.3f, 0.2f, 1});
  const ids::NodeID id[] = {scene->ID(n)};
  hub.Select(id);
  frame();
  frame();
  auto* t = panel->RenderTarget();
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> px(size_t(t->W * t->H * 4));
  ASSERT_TRUE(rig.dev->ReadPixels(t->Texture, 0, 0, t->W, t->H, px));
  render::testing::CompareWithReference("src/vorn/editor/panels/sceneview/testdata/sceneview-2d.png", uint32_t(t->W),
                                        uint32_t(t->H), px, 60);
}

// Four mouse moves within one press must merge into a single undo step, and Escape before the
// release must restore the node and leave no step.
TEST_F(SceneView, PressAndDragOnASpriteIsOneMoveStep) {
  struct Row {
    const char* name;
    bool escape;
  } rows[] = {{"released", false}, {"escaped", true}};
  make(true);
  if (IsSkipped()) return;
  // Tool 1 is neither 2 nor 3, so Draw sets the gizmo to move.
  hub.Settings.Tool = 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto n = sprite("box", {0, 0}, {1, 1}, {1, 1, 1, 1});
    frame();
    const Vec2 p = at({0, 0});
    drv.Move(p.X, p.Y).Press();
    frame();
    EXPECT_EQ(panel->InputMode(), ModeGizmo);
    for (int i = 1; i <= 4; ++i) {
      drv.Move(p.X + 16 * float(i), p.Y);
      frame();
    }
    // The key is sent while the button is still down, so the cancel and the release reach the
    // panel in the same frame.
    if (r.escape) drv.Key(41);
    drv.Release();
    frame();
    EXPECT_EQ(panel->InputMode(), ModeIdle);
    auto [undo, redo] = doc->History.Labels(5);
    if (r.escape) {
      EXPECT_TRUE(undo.empty());
      EXPECT_FLOAT_EQ(scene->Local(n).Position.X, 0);
    } else {
      ASSERT_EQ(undo.size(), 1u);
      EXPECT_EQ(undo[0], "Move");
      EXPECT_NEAR(scene->Local(n).Position.X, 1, 1e-4);  // 64 points at 64 points per unit
    }
    // Both rows share scene and history, so the sprite and the recorded step must go or the second
    // row would find them.
    scene->Destroy(n);
    scene->Flush();
    doc->History.Clear();
  }
}

TEST_F(SceneView, ClickWithoutMovingAndEmptySpace) {
  make(true);
  if (IsSkipped()) return;
  hub.Settings.Tool = 1;
  auto n = sprite("box", {0, 0}, {1, 1}, {1, 1, 1, 1});
  frame();
  const Vec2 p = at({0, 0});
  drv.Move(p.X, p.Y).Press();
  frame();
  // Two points of movement are too few for a drag, so this counts as a click: it selects the node
  // and records no step.
  drv.Move(p.X + 2, p.Y).Release();
  frame();
  EXPECT_TRUE(doc->History.Labels(5).first.empty());
  EXPECT_TRUE(hub.IsSelected(scene->ID(n)));
  // A plain click on empty space clears the selection.
  drv.Move(p.X + 100, p.Y + 80).Press();
  // 100 and 80 points are about 1.56 and 1.25 units at zoom 64, which is off the 1 by 1 sprite at
  // the origin.
  frame();
  drv.Release();
  frame();
  EXPECT_TRUE(hub.Selected().empty());
}

// A component gizmo whose edit happens at the press (an Alt-click that removes a vertex)
// marks the edit committed: the click keeps it as one step. Without the mark a click that
// never moved 4 pixels is no gesture and its change is put back.
TEST_F(SceneView, AGizmoEditMadeAtThePressStaysWhenItSaysSo) {
  // Makes its whole edit in Begin and leaves Update and End empty, so what remains after the click
  // can only come from the press.
  struct pressGizmo final : core::gizmo::Gizmo {
    bool commits = false;
    void Begin(core::gizmo::EditCtx* e, core::gizmo::Hit) override {
      const scene::NodeHandle h = e->Scene->Handle(e->Node);
      const scene::Transform2D start = e->Scene->Local(h);
      scene::Transform2D moved = start;
      moved.Position.X += 3;
      e->Scene->SetLocal(h, moved);
      // The transform from before the change is handed over, since the scene already holds the new
      // one and undo needs the old.
      core::gizmo::RecordTransform(e, e->Node, start);
      e->Committed = commits;
    }
    void Draw(core::gizmo::DrawCtx*) override {}
    void End(core::gizmo::EditCtx*) override {}
    std::pair<core::gizmo::Hit, bool> HitTest(core::gizmo::HitCtx*) override { return {{1, 0}, true}; }
    void Update(core::gizmo::EditCtx*) override {}
  };
  auto g = std::make_shared<pressGizmo>();
  ASSERT_TRUE(gizmos->Register(scene->Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID, g));
  make(true);
  if (IsSkipped()) return;
  for (bool commits : {false, true}) {
    SCOPED_TRACE(commits);
    g->commits = commits;
    auto n = sprite("box", {0, 0}, {1, 1}, {1, 1, 1, 1});
    const ids::NodeID one[] = {scene->ID(n)};
    hub.Select(one);
    frame();
    const Vec2 p = at({0, 0});
    drv.Move(p.X, p.Y).Press();
    frame();
    drv.Move(p.X + 2, p.Y).Release();
    frame();
    EXPECT_EQ(panel->InputMode(), ModeIdle);
    // Unmarked gives no step and x back at 0; marked gives one step and x left at 3.
    EXPECT_EQ(doc->History.Labels(5).first.size(), commits ? 1u : 0u);
    EXPECT_FLOAT_EQ(scene->Local(n).Position.X, commits ? 3 : 0);
    scene->Destroy(n);
    scene->Flush();
    doc->History.Clear();
  }
}

// The press lands on empty space beside the sprites, which starts a box instead of a gizmo drag.
// The box from (-0.5, -0.5) to (1.5, 0.5) covers the sprites at x 0 and 1 but not the one at (-2,
// -1.5).
TEST_F(SceneView, BoxSelectsTheNodesInside) {
  make(true);
  if (IsSkipped()) return;
  auto a = sprite("a", {0, 0}, {0.5f, 0.5f}, {1, 1, 1, 1});
  auto b = sprite("b", {1, 0}, {0.5f, 0.5f}, {1, 1, 1, 1});
  sprite("far", {-2, -1.5f}, {0.5f, 0.5f}, {1, 1, 1, 1});
  frame();
  const Vec2 from = at({-0.5f, -0.5f}), to = at({1.5f, 0.5f});
  drv.Move(from.X, from.Y).Press();
  frame();
  drv.Move(to.X, to.Y);
  frame();
  drv.Release();
  frame();
  const ids::NodeID want[] = {scene->ID(a), scene->ID(b)};
  ASSERT_EQ(hub.Selected().size(), 2u);
  EXPECT_EQ(hub.Selected()[0], want[0]);
  EXPECT_EQ(hub.Selected()[1], want[1]);
}

TEST_F(SceneView, WheelZoomStaysWithinLimitsAndKeepsThePointUnderTheMouse) {
  make(true);
  if (IsSkipped()) return;
  frame();
  const Vec2 m{200, 100};
  const Vec2 before = panel->WorldAt(m.X, m.Y);
  drv.Move(m.X, m.Y).Wheel(1);
  frame();
  // One notch multiplies the zoom by 1.15, so 64 becomes 73.6.
  EXPECT_NEAR(doc->View.Camera.Zoom, 64 * 1.15f, 1e-3);
  // The same mouse point is converted with the view rebuilt after input, so a zoom about any other
  // point would shift the result.
  const Vec2 after = panel->WorldAt(m.X, m.Y);
  EXPECT_NEAR(after.X, before.X, 1e-4);
  EXPECT_NEAR(after.Y, before.Y, 1e-4);
  // From 73.6, 200 notches at 1.15 each would pass 4096 by far, and 400 back would fall far below
  // 1, so both limits are reached.
  for (float notches : {200.0f, -400.0f}) {
    drv.Wheel(notches);
    frame();
    EXPECT_GE(doc->View.Camera.Zoom, 1);
    EXPECT_LE(doc->View.Camera.Zoom, 4096);
  }
  struct Row {
    float in, want;
  } rows[] = {{0, 1}, {NAN, 1}, {1e9f, 4096}, {INFINITY, 4096}, {100, 100}};
  for (const auto& r : rows) EXPECT_EQ(ClampZoom(r.in), r.want) << r.in;
}

TEST_F(SceneView, IsolationFollowsReparentingByAnyPath) {
  make(false);
  auto parent = sprite("parent", {0, 0}, {1, 1}, {1, 1, 1, 1});
  auto child = sprite("child", {0, 0}, {1, 1}, {1, 1, 1, 1}, parent);
  auto other = sprite("other", {3, 0}, {1, 1}, {1, 1, 1, 1});
  const ids::NodeID iso[] = {scene->ID(parent)};
  hub.Select(iso);
  ASSERT_TRUE(panel->ToggleIsolation());
  frame();
  EXPECT_FALSE(panel->Hidden(*scene, child));
  EXPECT_TRUE(panel->Hidden(*scene, other));
  // Dragged into the isolated subtree: shown at the next frame.
  ASSERT_TRUE(scene->Reparent(other, parent, -1));
  scene->Flush();
  // The test does not tell the panel about the move; the panel has to notice it by itself in this
  // Draw.
  frame();
  EXPECT_FALSE(panel->Hidden(*scene, other));
  // Dragged out again: hidden.
  ASSERT_TRUE(scene->Reparent(other, scene->Root(), -1));
  scene->Flush();
  frame();
  EXPECT_TRUE(panel->Hidden(*scene, other));
  ASSERT_TRUE(panel->ToggleIsolation());
  frame();
  EXPECT_FALSE(panel->Hidden(*scene, other));
  EXPECT_FALSE(panel->Isolated());
}

TEST_F(SceneView, IsolationWithoutSelectionOnlyNotifies) {
  make(false);
  // The call itself succeeds; the missing selection is reported as a notice, not as an error.
  ASSERT_TRUE(panel->ToggleIsolation());
  EXPECT_FALSE(panel->Isolated());
  auto [n, ok] = hub.LastNotice();
  ASSERT_TRUE(ok);
  EXPECT_EQ(n.Text, "Select the nodes to isolate");
}

TEST_F(SceneView, ClosingADocumentDropsItsViewWorldAndRunner) {
  make(true);
  if (IsSkipped()) return;
  frame();
  ASSERT_EQ(panel->Worlds(), 1u);
  // A weak pointer does not keep the runner alive, so it expires only once the world and
  // everything else holding a share have let go.
  std::weak_ptr<scene::frame::Runner> runner = panel->Current()->Runner;
  ASSERT_TRUE(docs->Close(doc->ID, true));
  // The world goes in this Draw, whose prune no longer finds the document.
  frame();
  EXPECT_EQ(panel->Worlds(), 0u);
  EXPECT_TRUE(runner.expired());
  EXPECT_EQ(panel->Title(), "Scene");
}

TEST_F(SceneView, TitleFromThePath) {
  make(false);
  frame();
  EXPECT_EQ(panel->Title(), "intro");
  EXPECT_EQ(panel->Icon(), "file.scene");
  EXPECT_EQ(panel->ZoomLabel(), "100%");
  panel->SetZoom(128);
  EXPECT_EQ(panel->ZoomLabel(), "200%");
  panel->SetZoom(100);
  // 100 / 64 is 156.25%, which rounds down to 156.
  EXPECT_EQ(panel->ZoomLabel(), "156%");
  const Vec2 p{123, 77};
  const Vec2 back = panel->ScreenAt(panel->WorldAt(p.X, p.Y).X, panel->WorldAt(p.X, p.Y).Y);
  EXPECT_NEAR(back.X, p.X, 1e-3);
  EXPECT_NEAR(back.Y, p.Y, 1e-3);
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview

namespace vorn::editor::panels::sceneview {
namespace {

TEST_F(SceneView, EscapeLeavesAnUnchangedPrefabForItsScene) {
  make(true);
  if (IsSkipped()) return;
  // The prefab is made, saved and closed first so that OpenFrom below opens it anew, with the
  // scene document as the one to return to.
  auto made = docs->New("box.vnprefab", vorn::scene::New(types, &res));
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_TRUE(docs->Save((*made)->ID));
  ASSERT_TRUE(docs->Close((*made)->ID, true));
  docs->SetActive(doc->ID);
  auto p = docs->OpenFrom("box.vnprefab", doc->ID);
  ASSERT_TRUE(p) << p.error().Text();
  docs->SetActive((*p)->ID);
  frame();
  EXPECT_EQ(panel->Icon(), "file.prefab");
  drv.Key(41);
  frame();
  // The prefab has no unsaved change, so one key press closes it and the scene is the active
  // document again.
  EXPECT_EQ(docs->Active(), doc);
  EXPECT_EQ(docs->Find("box.vnprefab"), nullptr);
}

TEST_F(SceneView, WarmFramesAllocateNothing) {
  make(true);
  if (IsSkipped()) return;
  hub.Settings.Tool = 1;
  std::vector<ids::NodeID> picked;
  // A grid of ten columns and five rows, 0.3 apart: index 49 sits at (2.7, 1.2).
  for (int i = 0; i < 50; ++i)
    picked.push_back(scene->ID(sprite("s", {float(i % 10) * 0.3f, float(i / 10) * 0.3f}, {0.2f, 0.2f}, {1, 1, 1, 1})));
  hub.Select(picked);
  drv.Move(100, 100);
  // These ten frames may allocate while scratch vectors and caches grow; the next ten run with the
  // same selection and mouse position and must add nothing to the count.
  for (int i = 0; i < 10; ++i) frame();
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview

namespace vorn::editor::panels::sceneview {
namespace {

TEST(EditorSceneView, MadeForTheHubWithItsVectorCommands) {
  auto cmds = core::command::Registry::New();
  core::context::Editor ed;
  ed.Commands = cmds.get();
  // Only a command registry has been set; making the panel must work without a document.
  auto made = NewForEditor(ed, {});
  ASSERT_TRUE(made) << made.error().Text();
  auto p = *made;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ID(), "scene");
  EXPECT_EQ(p->Title(), "Scene");
  EXPECT_TRUE(cmds->Get("view.vectors").second);
  EXPECT_TRUE(cmds->Get("view.vectors.fixed").second);
  EXPECT_TRUE(ed.Notices().empty());
  // Without a document the bridge answers its defaults.
  EXPECT_EQ(p->LightingView(), (std::pair<bool, uint8_t>{true, 0}));
  EXPECT_EQ(p->LightingWorld(), nullptr);
}

// A command id the view needs that is already taken stops the view from being made, with
// the registry's error, instead of leaving a view without its vector switches.
TEST(EditorSceneView, ARefusedVectorCommandIsReturned) {
  auto cmds = core::command::Registry::New();
  // Takes the id first, so the registration made by NewForEditor is the duplicate.
  ASSERT_TRUE(cmds->Register({.ID = "view.vectors", .Run = []() -> vorn::core::errs::Status { return {}; }}));
  core::context::Editor ed;
  ed.Commands = cmds.get();
  auto made = NewForEditor(ed, {});
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().Text().find("duplicate command id"), std::string::npos) << made.error().Text();
  // The error is only returned; it must not also appear as a notice.
  EXPECT_TRUE(ed.Notices().empty());
}

// The viewport forwards the render editors' preview answers, and nothing without them.
TEST(EditorSceneView, ViewportForwardsThePreviewHooks) {
  core::context::Editor ed;
  auto v = NewEditorViewport(ed, nullptr);
  EXPECT_EQ(v->CameraPreview(), nullptr);
  EXPECT_TRUE(v->GameHUD.empty());
  EXPECT_FALSE(v->Bare);
  EXPECT_EQ(v->EffectPreview(), (std::pair<vorn::core::ids::NodeID, std::string>{}));
  auto types = vorn::engine::base::NewTypes();
  ASSERT_TRUE(types) << types.error().Text();
  std::shared_ptr<scene::Scene> s = scene::New(*types);
  // Answers with fixed values, so the checks below can tell a forwarded answer from the empty
  // defaults.
  struct fixedPreview final : core::services::PostPreview {
    explicit fixedPreview(scene::Scene* s) : s(s) {}
    scene::Scene* CameraPreview() override { return s; }
    std::pair<vorn::core::ids::NodeID, std::string> EffectPreview() override {
      return {vorn::core::ids::NodeID{0, 7}, std::string("bloom")};
    }
    scene::Scene* s;
  };
  // The viewport was made before this assignment, so it has to look the hook up when called rather
  // than keep what it saw when created.
  ed.PostPreviews = std::make_shared<fixedPreview>(s.get());
  EXPECT_EQ(v->CameraPreview(), s.get());
  EXPECT_EQ(v->EffectPreview(), (std::pair{vorn::core::ids::NodeID{0, 7}, std::string("bloom")}));
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview
