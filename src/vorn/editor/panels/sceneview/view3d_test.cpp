/*
 * Exercises the 3D side of the scene view against a real scene document, with in-memory fakes for
 * the selection, notices and scene operations. DocFixture builds a scene with nodes A and B, opens
 * it as a document and makes editor hosts over it; InputFixture adds a UI driver and a known
 * camera, so pointer input goes from the driver through Side3D's input handling to the camera, the
 * host and the document's history. The tests share no state, but within one test the order of
 * frames matters, because hovering, dragging and clicking are recognised across frames.
 */
#include "vorn/editor/panels/sceneview/view3d.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/view3d_fixture_test.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

using namespace view3d_fixture;
namespace document = vorn::editor::core::document;
namespace context = vorn::editor::core::context;
namespace services = vorn::editor::core::services;
namespace gz = vorn::editor::core::gizmo;

// A selection held in a plain list. Adding appends without dropping duplicates, so a node added
// twice would show up twice in a comparison of items. Selected returns a view into that list,
// which a later change to the list can invalidate.
struct fakeSelection final : services::Selection {
  std::vector<NodeID> items;
  void AddToSelection(std::span<const NodeID> nodes) override { items.insert(items.end(), nodes.begin(), nodes.end()); }
  bool IsSelected(NodeID n) override { return std::find(items.begin(), items.end(), n) != items.end(); }
  void Select(std::span<const NodeID> nodes) override { items.assign(nodes.begin(), nodes.end()); }
  std::span<const NodeID> Selected() override { return items; }
  vorn::editor::core::selection::Service* SelectionState() override { return nullptr; }
  void ToggleSelection(NodeID) override {}
};

// Keeps every notification in order of arrival, so a test can check the count as well as the text.
// Questions are dropped and their callbacks never run.
struct fakeNotices final : services::Notices {
  std::vector<std::pair<context::Level, std::string>> got;
  void Ask(context::Question) override {}
  void Notify(context::Level l, std::string text) override { got.emplace_back(l, std::move(text)); }
};

// A scene document over the fixture's 3D scene, with the editor host of the scene view.
struct DocFixture : ::testing::Test {
  // Must stay declared before the nodes and the manager: members are initialised in declaration
  // order, and both node handles are created through it.
  World w;
  NodeHandle a = w.node("A", {0, 0, 0});
  NodeHandle b = w.node("B", {3, 0, 0});
  document::Manager docs{[] {
    document::Options o;
    o.Root = ::testing::TempDir();
    o.Types = edit_fixture::Types();
    return o;
  }()};
  document::SceneDocument* doc = nullptr;
  fakeSelection sel;
  fakeNotices notices;
  context::SceneSettings settings;

  // The document is created over the same scene object that w holds, so a test may commit through
  // the document and read the result from w.scene. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    auto d = docs.New("scenes/view3d.vnscene", w.scene);
    ASSERT_TRUE(d) << d.error().Text();
    doc = *d;
  }
  // Ctrl is fixed when the host is built, so a test that needs the other state builds another
  // host. The selection, settings and notices are passed by pointer and belong to the fixture.
  sv::EditorHost3 host(bool ctrl = false) {
    return sv::EditorHost3({.Selection = &sel, .Settings = &settings, .Notices = &notices, .Props = doc->Props.get()},
                           w.scene.get(), shape::Set{.Reg = w.reg.get()}, ctrl);
  }
};

// A drop name is the last path component with trailing slashes ignored, so "models/trees/" gives
// "trees", while a path of slashes alone gives "/".
TEST(View3DHelpers, DropNamesAndSnapSteps) {
  struct {
    const char* in;
    const char* want;
  } names[] = {{"models/tree.glb", "tree.glb"}, {"tree", "tree"}, {"models/trees/", "trees"}, {"", "."},
               {"///", "/"},                    {"/", "/"},       {"/a//", "a"}};
  for (const auto& n : names) EXPECT_EQ(sv::DropName(n.in), n.want) << n.in;
  // The step is in force when exactly one of snap and Ctrl is set: snap with Ctrl gives 0, Ctrl
  // alone gives 0.5.
  struct {
    bool snap, ctrl;
    float want;
  } steps[] = {{true, false, 0.5f}, {true, true, 0}, {false, true, 0.5f}, {false, false, 0}};
  for (const auto& s : steps) EXPECT_EQ(sv::SnapStep3(s.snap, 0.5f, s.ctrl), s.want) << s.snap << s.ctrl;
}

TEST_F(DocFixture, HostMapsToolsSnappingAndSelection) {
  // Tool 0 reports the move operation but hides the gizmo, so the operation alone does not tell
  // whether a gizmo is shown. An unknown number such as 9 falls back to move with the gizmo
  // visible.
  struct {
    uint8_t tool;
    gz::Op3 op;
    bool gizmo;
  } tools[] = {{0, gz::Op3Move, false}, {1, gz::Op3Move, true}, {2, gz::Op3Rotate, true},
               {3, gz::Op3Scale, true}, {9, gz::Op3Move, true}};
  for (const auto& t : tools) {
    settings.Tool = t.tool;
    auto h = host();
    EXPECT_EQ(h.Tool3(), t.op) << int(t.tool);
    EXPECT_EQ(h.ShowGizmo(), t.gizmo) << int(t.tool);
  }
  settings.Snap = false;
  settings.SnapRotate = 15;
  EXPECT_FALSE(host().Snap3().Enabled);
  EXPECT_TRUE(host(true).Snap3().Enabled) << "Ctrl inverts snapping";
  EXPECT_EQ(host(true).Snap3().Angle, 15);
  settings.Snap = true;
  EXPECT_FALSE(host(true).Snap3().Enabled);

  // The second argument chooses between adding and replacing: A, then B added, gives A and B;
  // selecting B without adding leaves B alone.
  auto h = host();
  const std::vector<NodeID> one{w.id(a)}, two{w.id(b)};
  h.Select(one, false);
  h.Select(two, true);
  EXPECT_EQ(sel.items, (std::vector<NodeID>{w.id(a), w.id(b)}));
  h.Select(two, false);
  EXPECT_EQ(sel.items, two);
}

TEST_F(DocFixture, CommitIsOneHistoryStep) {
  auto h = host();
  vorn::scene::Transform3D before = w.scene->Local3D(a), after = before;
  after.Position = {1, 2, 3};
  // B's edit has equal before and after values. Both edits go in one call and must leave a single
  // "Move" label, not one per node.
  const vorn::editor::core::props::Transform3DEdit edits[] = {{w.id(a), before, after}, {w.id(b), before, before}};
  h.Commit3D("Move", edits);
  EXPECT_EQ(w.scene->Local3D(a).Position, (Vec3{1, 2, 3}));
  EXPECT_EQ(doc->History.Labels(5).first, std::vector<std::string>{"Move"});
  h.Commit3D("Move", {});
  EXPECT_EQ(doc->History.Labels(5).first.size(), 1u) << "an empty list records nothing";

  // A refused commit reports the lock's reason as an error. The count of one also shows that the
  // earlier commits, including the empty one, notified nothing.
  doc->History.SetLocked("the game is running");
  h.Commit3D("Rotate", edits);
  ASSERT_EQ(notices.got.size(), 1u);
  EXPECT_EQ(notices.got[0].first, context::LevelError);
  EXPECT_NE(notices.got[0].second.find("the game is running"), std::string::npos);
}

TEST_F(DocFixture, ModesFollowTheDocumentAndTheFirstSwitchFrames) {
  sv::Side3D side;
  EXPECT_TRUE(side.syncMode(*doc)) << "a document never switched follows its scene's 3D default";
  EXPECT_EQ(side.c3Doc, doc->ID);
  EXPECT_EQ(side.c3.Cam.Distance, 10) << "no stored orbit: the default camera";

  auto h = host();
  sel.items = {w.id(b)};
  side.toggleMode(*doc, &h);
  EXPECT_FALSE(side.mode3D);
  EXPECT_EQ(doc->View.Mode, document::View2D);
  side.toggleMode(*doc, &h);
  EXPECT_EQ(doc->View.Mode, document::View3D);
  EXPECT_EQ(doc->View.Orbit.Target, (Vec3{3, 0, 0})) << "the first switch to 3D frames the selection";
  // The target is moved far from B's {3, 0, 0}, so framing the selection a second time would be
  // noticed after the trip to 2D and back.
  side.c3.Cam.Target = {9, 9, 9};
  side.c3.Orbit(doc->View);
  side.toggleMode(*doc, &h);
  side.toggleMode(*doc, &h);
  EXPECT_EQ(doc->View.Orbit.Target, (Vec3{9, 9, 9})) << "later switches keep the stored viewpoint";

  doc->View.Mode = document::View2D;
  EXPECT_FALSE(side.syncMode(*doc));
  // Clearing the target and the remembered document ID makes the next sync see a change of
  // document. The orbit is loaded even though the document is in 2D mode and the call returns
  // false.
  side.c3.Cam.Target = {};
  side.c3Doc = 0;
  EXPECT_FALSE(side.syncMode(*doc));
  EXPECT_EQ(side.c3.Cam.Target, (Vec3{9, 9, 9})) << "another document's orbit is loaded on change";
}

// The 3D view under the UI driver: a 400 x 300 view at scale 1 with a 24-point toolbar strip.
struct InputFixture : DocFixture {
  vorn::ui::uitest::Driver ui{400, 300, 1};
  sv::Side3D side;
  // The strip lies inside the view's own rectangle, so a point with Y below 24 is in both and the
  // strip has to win.
  const mathx::Rect view{0, 0, 400, 300}, bar{0, 0, 400, 24};
  // The result of the latest frame only; each frame overwrites it, so it must be read before the
  // next one.
  bool menu = false;

  // The sync comes first because it loads an orbit when the document changes, which would replace
  // the camera set after it.
  void SetUp() override {
    DocFixture::SetUp();
    side.syncMode(*doc);
    side.c3.Cam = sv::Camera3D{{0, 0, 0}, 10, 0, 0, 60, false};
    side.c3.SetViewport(400, 300);
  }
  // The host lives for one frame and is rebuilt from the current settings, while a drag in
  // progress persists in side.
  void frame() {
    ui.Frame([&](vorn::ui::core::Context& c) {
      side.c3.SetViewport(400, 300);
      auto h = host();
      menu = side.input3(c, *doc, view, bar, 1, h, &notices);
    });
  }
};

// The menu opens on release, not on press, since only then is it known that the pointer stayed
// put. The second gesture moves 10 pixels, past the limit of 4, and turns the camera instead.
TEST_F(InputFixture, RightClickOpensTheMenuAndRightDragOrbits) {
  ui.Move(200, 150).Press(1);
  frame();
  EXPECT_FALSE(menu);
  ui.Release(1);
  frame();
  EXPECT_TRUE(menu) << "a right click";

  const float yaw = side.c3.Cam.Yaw;
  ui.Move(200, 150).Press(1);
  frame();
  ui.Move(210, 150);
  frame();
  ui.Release(1);
  frame();
  EXPECT_FALSE(menu) << "a right drag beyond 4 pixels";
  EXPECT_LT(side.c3.Cam.Yaw, yaw);
}

// The same wheel step is tried at Y 10, inside the strip, and at Y 150, where it takes the
// distance from 10 to 8.5.
TEST_F(InputFixture, TheToolbarStripBlocksTheWheelAndPresses) {
  ui.Move(200, 10).Wheel(1);
  frame();
  EXPECT_EQ(side.c3.Cam.Distance, 10);
  ui.Move(200, 150).Wheel(1);
  frame();
  EXPECT_FLOAT_EQ(side.c3.Cam.Distance, 8.5f);
  ui.Move(200, 10).Press(0);
  frame();
  EXPECT_FALSE(side.c3.Busy());
  ui.Release(0);
  frame();
}

TEST_F(InputFixture, LockedHistoryWithdrawsGizmoPressesAndCapturesWhileBusy) {
  settings.Tool = 1;
  sel.items = {w.id(a)};
  auto h = host();
  const auto pl = side.c3.gizmoFrame(h);
  ASSERT_TRUE(pl.Ok);
  // The world length that covers 90 pixels at the pivot; seven tenths of it along X is a point on
  // the X arrow, clear of the centre.
  const float l = gz::PxToWorld(pl.Frame.Pivot, 90, pl.Frame.View);
  const Vec2 arrow = ScreenOf(side.c3, {0.7f * l, 0, 0});
  // A frame without a press comes first so that the arrow becomes the hot part, which the
  // following press acts on.
  ui.Move(arrow.X, arrow.Y);
  frame();
  ASSERT_EQ(side.c3.Hot(), gz::Part3X);

  doc->History.SetLocked("a save is running");
  ui.Press(0);
  frame();
  EXPECT_FALSE(side.c3.Busy());
  ASSERT_EQ(notices.got.size(), 1u);
  EXPECT_EQ(notices.got[0], (std::pair{context::LevelWarning, std::string("a save is running")}));
  ui.Release(0);
  frame();

  // The pointer has not moved since the refused press, so only the lock differs. This time the
  // press starts a drag, which holds the pointer capture until release and ends as one history
  // step.
  doc->History.SetLocked("");
  ui.Press(0);
  frame();
  EXPECT_TRUE(side.c3.Busy());
  EXPECT_EQ(ui.Ctx().Captured(), ui.Ctx().ID("view3"));
  ui.Move(arrow.X + 50, arrow.Y);
  frame();
  ui.Release(0);
  frame();
  EXPECT_FALSE(side.c3.Busy());
  EXPECT_EQ(ui.Ctx().Captured(), 0u);
  EXPECT_EQ(doc->History.Labels(5).first, std::vector<std::string>{"Move"});
}

TEST_F(InputFixture, MenuPointsSelectAndSnap) {
  auto h = host();
  sel.items = {w.id(a), w.id(b)};
  side.prepareMenu3(h, ScreenOf(side.c3, {3, 0, 0.5f}), 0);
  EXPECT_EQ(sel.items.size(), 2u) << "a node of a multiple selection keeps it";
  sel.items = {w.id(a)};
  const Vec3 at = side.prepareMenu3(h, ScreenOf(side.c3, {3, 0, 0.5f}), 0);
  EXPECT_EQ(sel.items, std::vector<NodeID>{w.id(b)}) << "an unselected node becomes the selection";
  EXPECT_NEAR(at.Z, 0.5f, 1e-3f) << "the menu acts on the front of its box";
  // The corner point lies under the toolbar strip, but this call bypasses the input handling, so
  // only what is under the point counts.
  side.prepareMenu3(h, {5, 5}, 0);
  EXPECT_EQ(sel.items, std::vector<NodeID>{w.id(b)}) << "empty space keeps the selection";
}

}  // namespace

namespace {

namespace templates = vorn::editor::core::templates;

// Only InstantiateAt3 records anything. The other calls succeed silently, so a drop sent through
// one of them would be missing from placed.
struct fakeOps final : services::SceneOps {
  std::vector<std::pair<std::string, Vec3>> placed;
  std::string fail;
  void AttachScript(std::span<const NodeID>, vorn::core::ids::AssetID) override {}
  void Create(NodeID, const templates::Place&, std::optional<Vec2>, std::function<void(std::span<const NodeID>)>) override {}
  vorn::core::errs::Status Instantiate(const templates::Template&, NodeID, int64_t) override { return {}; }
  vorn::core::errs::Status InstantiateAt(const templates::Template&, std::optional<Vec2>) override { return {}; }
  vorn::core::errs::Status InstantiateAt3(const templates::Template& t, Vec3 at) override {
    // Checked before recording, so a failed placement leaves placed unchanged.
    if (!fail.empty()) return std::unexpected(vorn::core::errs::Plain(fail));
    placed.emplace_back(t.Name, at);
    return {};
  }
  void RenameScene(document::SceneDocument*) override {}
  void SaveSceneAs(document::SceneDocument*) override {}
};

// Reports every prefab as 2D, whatever its asset ID.
struct flatPrefabs final : templates::PrefabSource {
  vorn::core::errs::Result<NodeHandle> Build(vorn::scene::Scene&, NodeHandle, vorn::core::ids::AssetID) override {
    return NodeHandle{};
  }
  std::pair<vorn::scene::Space, bool> Space(vorn::core::ids::AssetID) override { return {vorn::scene::Space::TwoD, true}; }
};

TEST_F(InputFixture, DropsPlaceAssetsThatFit3D) {
  templates::Registry reg;
  auto setup = [](vorn::scene::Scene&, NodeHandle, vorn::core::ids::AssetID) {};
  ASSERT_TRUE(reg.AddDrop("models", "mesh", vorn::scene::Space::ThreeD, setup));
  ASSERT_TRUE(reg.AddDrop("sprites", "texture", vorn::scene::Space::TwoD, setup));
  fakeOps ops;
  auto h = host();
  EXPECT_FALSE(sv::Side3D::acceptable3(nullptr, "mesh"));
  EXPECT_TRUE(sv::Side3D::acceptable3(&reg, "mesh"));
  EXPECT_FALSE(sv::Side3D::acceptable3(&reg, "texture")) << "only a 2D drop is registered";
  EXPECT_FALSE(sv::Side3D::acceptable3(&reg, "prefab")) << "no prefab source";

  const Vec2 ground = ScreenOf(side.c3, {1.26f, -1, -0.25f});
  EXPECT_TRUE(side.drop3(&notices, &reg, &ops, h, ground, 0, {1, 2}, "mesh", "models/props/crate.glb"));
  ASSERT_EQ(ops.placed.size(), 1u);
  EXPECT_EQ(ops.placed[0].first, "crate.glb");
  EXPECT_FALSE(side.drop3(&notices, &reg, &ops, h, ground, 0, {1, 2}, "texture", "a.png"));

  // A prefab authored in 2D is accepted as a drag but not placed.
  flatPrefabs flat;
  reg.SetPrefabs(&flat);
  // The check for a drag receives only the asset kind, not the asset, so it cannot know the
  // prefab's space. That is left to the drop, which refuses it.
  EXPECT_TRUE(sv::Side3D::acceptable3(&reg, "prefab"));
  EXPECT_FALSE(side.drop3(&notices, &reg, &ops, h, ground, 0, {3, 4}, "prefab", "prefabs/hud.vnprefab"));
  EXPECT_EQ(ops.placed.size(), 1u);

  ops.fail = "the scene is read-only";
  EXPECT_FALSE(side.drop3(&notices, &reg, &ops, h, ground, 0, {1, 2}, "mesh", "crate.glb"));
  // The one notice comes from the failed placement, so the refused texture and the 2D prefab
  // before it were turned down without a message.
  ASSERT_EQ(notices.got.size(), 1u);
  EXPECT_EQ(notices.got[0].first, context::LevelError);
  EXPECT_NE(notices.got[0].second.find("the scene is read-only"), std::string::npos);
}

}  // namespace
