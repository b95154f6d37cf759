#include "vorn/editor/panels/animation/animation.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/panels/animation/fixture_test.hpp"

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace animation_panel_test {

using animpanel_fixture::MemFiles;
using animpanel_fixture::panelTypes;

namespace fs = std::filesystem;
namespace ae = vorn::editor::core::animedit;
namespace errs = vorn::core::errs;
namespace ctxns = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
namespace panel = vorn::editor::panels::animation;
namespace schema = vorn::schema;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

using animpanel_fixture::asset;
using animpanel_fixture::hex;
using animpanel_fixture::node;

// Player (1) plays walk (a), its child Gun (3) has nothing; Enemy (2) has a player without a
// clip; Boss (5) has an animator over the controller (c); the root's other child World (4)
// is not animated.
std::string panelScene() {
  return "scene version=1 {\n"
         "  node \"" + hex('1') + "\" name=\"Player\" {\n"
         "    component \"stage.Sprite\" {\n      alpha=1\n    }\n"
         "    component \"animation.AnimationPlayer\" {\n      clip=asset(\"" + hex('a') + "\")\n    }\n"
         "    node \"" + hex('3') + "\" name=\"Gun\" {}\n"
         "  }\n"
         "  node \"" + hex('2') + "\" name=\"Enemy\" {\n"
         "    component \"animation.AnimationPlayer\" {}\n  }\n"
         "  node \"" + hex('4') + "\" name=\"World\" {}\n"
         "  node \"" + hex('5') + "\" name=\"Boss\" {\n"
         "    component \"animation.Animator\" {\n      controller=asset(\"" + hex('c') + "\")\n    }\n  }\n"
         "}\n";
}

// Two seconds at 30 frames a second: the position keyed at 0 and 1, the alpha at 0.5.
constexpr const char* kWalk =
    "anim version=1 length=2 fps=30 loop=loop {\n"
    "  track prop=\"transform.position\" kind=vec2 {\n"
    "    key t=0 v=[0, 0] interp=linear {}\n    key t=1 v=[10, 0] interp=linear {}\n  }\n"
    "  track prop=\"stage.Sprite.alpha\" kind=float32 {\n    key t=0.5 v=0.5 {}\n  }\n"
    "  event t=1 name=\"Hit\" {}\n"
    "}\n";

class AnimationPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_ / "scenes");
    std::ofstream(root_ / "scenes/main.vnscene") << panelScene();
    document::Options o;
    o.Root = root_.string();
    o.Types = panelTypes();
    docs_ = std::make_unique<document::Manager>(std::move(o));
    ed_.Docs = docs_.get();
    ed_.Selection = &sel_;
    files_.files["assets/walk.vnanim"] = kWalk;
    files_.files["assets/run.vnanim"] = kWalk;
    paths_[asset('a')] = "assets/walk.vnanim";
    paths_[asset('b')] = "assets/run.vnanim";
    paths_[asset('d')] = "assets/broken.vnanim";
    paths_[asset('c')] = "assets/boss.vnctrl";
    reg_ = std::make_unique<ae::Registry>(&files_, [](std::string) {});
    panel::Deps d;
    d.Anim = reg_.get();
    d.Docs = &ed_;
    d.Selection = &ed_;
    d.Notices = &ed_;
    d.Files = &files_;
    d.PathOf = [this](AssetID id) -> std::pair<std::string, bool> {
      auto it = paths_.find(id);
      if (it == paths_.end()) return {"", false};
      return {it->second, true};
    };
    d.Events = [this] { return events_; };
    panel_ = std::make_unique<panel::Panel>(std::move(d));
  }
  void TearDown() override {
    panel_.reset();
    reg_.reset();
    ed_.Docs = nullptr;
    docs_.reset();
  }
  document::SceneDocument* open() {
    auto d = docs_->Open("scenes/main.vnscene");
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : nullptr;
  }
  void select(char c) {
    const NodeID id = node(c);
    ed_.Select(std::span<const NodeID>(&id, 1));
  }
  vorn::ui::draw::List& frame() {
    return drv_.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv_.Time, true};
      panel_->Draw(f, {0, 0, 800, 300});
    });
  }
  bool drew(vorn::ui::draw::List& l, std::string_view text) {
    for (int layer = 0; layer < vorn::ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == text) return true;
    return false;
  }
  // A document with the Player's walk clip shown.
  document::SceneDocument* shown() {
    auto* doc = open();
    select('1');
    frame();
    frame();
    EXPECT_TRUE(panel_->Active());
    return doc;
  }
  float keyY(int track) {
    auto [r, ok] = panel_->TrackRect(track);
    EXPECT_TRUE(ok) << "track " << track << " has no row";
    return r.Y + r.H / 2;
  }
  std::string clip() { return files_.files["assets/walk.vnanim"]; }

  vorn::vfs::testing::TempDir tmp_;
  fs::path root_;
  std::unique_ptr<document::Manager> docs_;
  vorn::editor::core::selection::Service sel_;
  ctxns::Editor ed_;
  MemFiles files_;
  std::map<AssetID, std::string> paths_;
  std::vector<std::string> events_{"Footstep", "Hit"};
  std::unique_ptr<ae::Registry> reg_;
  std::unique_ptr<panel::Panel> panel_;
  vorn::ui::uitest::Driver drv_{800, 300};
};

TEST(AnimationClock, FramesNotHundredthsAndNames) {
  struct Case {
    float t, fps;
    const char* want;
  } cases[] = {{1.5f, 24, "0:01.12"}, {75, 30, "1:15.00"}, {1, 0, "0:01.00"}, {0.5f, -5, "0:00.30"}, {0, 30, "0:00.00"}};
  for (const auto& c : cases) EXPECT_EQ(panel::ClockText(c.t, c.fps), c.want) << c.t << " at " << c.fps;
  struct Name {
    const char* path;
    const char* want;
  } names[] = {{"assets/anim/walk.vnanim", "walk"}, {"hero.run.vnanim", "hero.run"}, {"a/b/", "b"}, {"", "."},
               {"///", "/"}, {"plain", "plain"}};
  for (const auto& n : names) EXPECT_EQ(panel::ClipName(n.path), n.want) << n.path;
}

// Which node is edited and what the panel says when there is nothing to edit.
TEST_F(AnimationPanel, FindsTheAnimatedNodeOrSaysWhy) {
  EXPECT_TRUE(drew(frame(), "Open a scene to animate its nodes"));
  open();
  select('4');
  EXPECT_TRUE(drew(frame(), "Select a node with an Animation Player or an Animator, or Create → Animation → Clip"));
  select('2');
  EXPECT_TRUE(drew(frame(), "The node has no clip yet: set the Clip of its Animation Player or the clips of its "
                            "controller"));
  // A child of the player edits the player's clip.
  select('3');
  frame();
  auto& l = frame();
  ASSERT_TRUE(panel_->Active());
  EXPECT_EQ(panel_->Service()->ClipPath(), "assets/walk.vnanim");
  EXPECT_EQ(panel_->Service()->Target(), node('1'));
  EXPECT_TRUE(drew(l, "walk")) << "one candidate shows its name as text";
  EXPECT_EQ(panel_->Clock(), "0:00.00 / 0:02.00  loop");
  EXPECT_EQ(panel_->Title(), "Animation");
}

// A controller's states give the candidates once each, in state order; a clip that fails
// to open is reported once and tried again only when the user picks it.
TEST_F(AnimationPanel, ControllerCandidatesAndAFailingClip) {
  files_.files["assets/boss.vnctrl"] = "controller version=1 {\n  entry=\"Broken\"\n"
                                       "  state \"Broken\" clip=asset(\"" + hex('d') + "\") {}\n"
                                       "  state \"Run\" clip=asset(\"" + hex('b') + "\") {}\n"
                                       "  state \"Again\" clip=asset(\"" + hex('d') + "\") {}\n"
                                       "  state \"Walk\" clip=asset(\"" + hex('a') + "\") {}\n}\n";
  open();
  select('5');
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(panel_->Candidates(),
            (std::vector<std::string>{"assets/broken.vnanim", "assets/run.vnanim", "assets/walk.vnanim"}));
  EXPECT_EQ(ed_.Notices().size(), 1u) << "a failing clip is reported once, not each frame";
  EXPECT_FALSE(panel_->Active());
  ASSERT_TRUE(panel_->PickClip("assets/run.vnanim"));
  frame();
  EXPECT_EQ(panel_->Service()->ClipPath(), "assets/run.vnanim");
  EXPECT_FALSE(panel_->PickClip("assets/elsewhere.vnanim"));
  ASSERT_TRUE(panel_->PickClip("assets/broken.vnanim"));
  frame();
  EXPECT_EQ(ed_.Notices().size(), 2u) << "picking it again tries again";
  // An unreadable controller gives no candidates.
  files_.files["assets/boss.vnctrl"] = "controller version=1 { nonsense";
  ASSERT_TRUE(docs_->Active()->Props->Rename(nullptr, node('5'), "Boss 2"));
  frame();
  EXPECT_TRUE(panel_->Candidates().empty());
}

// A click on a key selects it without a step; a drag moves the selection by whole frames
// as one history step; a click on the ruler previews at a frame.
TEST_F(AnimationPanel, KeysMoveByWholeFramesAsOneStep) {
  auto* doc = shown();
  const std::string before = clip();
  const float y = keyY(0);
  const float x1 = panel_->TimeX(1);
  drv_.Move(x1, y).Press();
  frame();
  drv_.Release();
  frame();
  EXPECT_EQ(panel_->Selected(), (std::set<ae::KeyRef>{{0, 1.0f}}));
  EXPECT_FALSE(doc->History.CanUndo()) << "a click is not a step";
  EXPECT_EQ(clip(), before);
  // Drag it by a little over three frames to the right.
  const float px = panel_->TimeX(1.0f + 1.0f / 30) - panel_->TimeX(1);
  drv_.Move(x1, y).Press();
  frame();
  drv_.Move(x1 + px * 3.3f, y);
  frame();
  drv_.Release();
  frame();
  frame();
  ASSERT_TRUE(doc->History.CanUndo());
  EXPECT_EQ(doc->History.Cursor(), 1);
  ASSERT_EQ(panel_->Selected().size(), 1u);
  const float moved = panel_->Selected().begin()->T;
  EXPECT_NEAR(moved, 1.1f, 1e-5);
  EXPECT_NE(clip().find("key t=1.1 "), std::string::npos) << clip();
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(clip(), before);
  // Shift-click on a selected key deselects it without a drag.
  frame();
  panel_->Select({{0, 1.0f}});
  drv_.Hold(1).Move(x1, y).Press();
  frame();
  drv_.Release().Hold(0);
  frame();
  frame();
  EXPECT_TRUE(panel_->Selected().empty());
  // The ruler: Off becomes Preview and the time lands on a frame.
  panel_->Service()->SetMode(ae::ModeOff);
  const auto ruler = panel_->Ruler();
  drv_.Move(panel_->TimeX(0.517f), ruler.Y + 5).Press();
  frame();
  drv_.Release();
  frame();
  EXPECT_EQ(panel_->Service()->Mode(), ae::ModePreview);
  EXPECT_NEAR(panel_->Service()->Time(), 16.0f / 30, 1e-5);
}

// The wheel over the keys zooms about the mouse within four frames and twice the clip,
// and with Shift pans no further than half a span past either end.
TEST_F(AnimationPanel, ZoomAndPanStayInBounds) {
  shown();
  const float y = keyY(0);
  drv_.Move(400, y).Wheel(50);
  frame();
  EXPECT_NEAR(panel_->Window().second, 4.0f / 30, 1e-5);
  drv_.Move(400, y).Wheel(-80);
  frame();
  EXPECT_NEAR(panel_->Window().second, 4.0f, 1e-4);
  EXPECT_GE(panel_->Window().first, -2.0f);
  drv_.Hold(1).Move(400, y).Wheel(-40);
  frame();
  drv_.Hold(0);
  EXPECT_NEAR(panel_->Window().first, 2.0f - 2.0f, 1e-4) << "no further than half a span past the end";
  drv_.Hold(1).Move(400, y).Wheel(40);
  frame();
  drv_.Hold(0);
  EXPECT_NEAR(panel_->Window().first, -2.0f, 1e-4);
}

// Rec: the title and the outline; the commands' operations without a selection.
TEST_F(AnimationPanel, RecordingShowsInTheTitleAndOutline) {
  shown();
  panel_->ToggleRecord();
  auto& l = frame();
  EXPECT_EQ(panel_->Title(), "Animation (Rec)");
  bool outline = false;
  for (const auto& c : l.Stream(0))
    if (c.color == drv_.Ctx().Theme.Record && c.rect.W == 800 && c.rect.H == 1 && c.rect.Y == 299) outline = true;
  EXPECT_TRUE(outline);
  panel_->ToggleRecord();
  EXPECT_EQ(panel_->Service()->Mode(), ae::ModePreview);
  panel_->TogglePreview();
  EXPECT_EQ(panel_->Service()->Mode(), ae::ModeOff);
  panel_->TogglePlay();
  EXPECT_EQ(panel_->Service()->Mode(), ae::ModePreview) << "playing turns Preview on";
  EXPECT_TRUE(panel_->Service()->Playing());
  panel_->TogglePlay();
  EXPECT_FALSE(panel_->Service()->Playing());
}

// The panel keeps its row labels and its clock line between frames: a language switch
// words them again ("This node" and the loop mode).
TEST_F(AnimationPanel, ASwitchOfLanguageWordsTheRowsAndClockAgain) {
  struct restore {
    ~restore() { vorn::i18n::Default().SetLanguage("en"); }
  } back;
  shown();
  auto& en = frame();
  EXPECT_TRUE(drew(en, "This node"));
  EXPECT_TRUE(drew(en, "0:00.00 / 0:02.00  loop"));
  vorn::i18n::Default().SetLanguage("ru");
  auto& ru = frame();
  EXPECT_FALSE(drew(ru, "This node"));
  EXPECT_TRUE(drew(ru, vorn::i18n::Tr("editor.animedit.this_node", "This node")));
  EXPECT_TRUE(drew(ru, "0:00.00 / 0:02.00  " + vorn::i18n::Tr("editor.animation.loop_mode.loop", "loop")));
  EXPECT_FALSE(drew(ru, "0:00.00 / 0:02.00  loop"));
}

// DeleteKeys empties the selection whatever the service answers.
TEST_F(AnimationPanel, DeleteKeysAlwaysEmptiesTheSelection) {
  auto* doc = shown();
  panel_->Select({{1, 0.5f}});
  EXPECT_TRUE(panel_->DeleteKeys());
  EXPECT_TRUE(panel_->Selected().empty());
  EXPECT_EQ(doc->History.Cursor(), 1);
  EXPECT_EQ(clip().find("v=0.5"), std::string::npos) << clip();
  panel_->Select({{0, 1.0f}});
  files_.refuse = true;
  EXPECT_FALSE(panel_->DeleteKeys());
  EXPECT_TRUE(panel_->Selected().empty());
}

// A double click on the events strip opens the add-event menu at the snapped time; a
// single press does not. The chosen name is one "Add Event" step.
TEST_F(AnimationPanel, EventsAreAddedFromTheStripMenu) {
  auto* doc = shown();
  const auto strip = panel_->EventsStrip();
  const float x = panel_->TimeX(0.251f);
  drv_.Click(x, strip.Y + 9);
  frame();
  EXPECT_FALSE(drv_.Ctx().AnyPopup());
  drv_.Click(x, strip.Y + 9);
  frame();
  ASSERT_TRUE(drv_.Ctx().AnyPopup());
  frame();
  // The first entry is "Footstep".
  const auto menu = drv_.Ctx().PopupRect(drv_.Ctx().IDInt(0));
  (void)menu;
  bool found = false;
  auto& l = frame();
  for (int layer = 0; layer < vorn::ui::draw::kLayers && !found; ++layer)
    for (const auto& c : l.Stream(layer))
      if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == "Footstep") {
        drv_.Click(c.rect.X + 2, c.rect.Y + 4);
        found = true;
        break;
      }
  ASSERT_TRUE(found);
  frame();
  frame();
  EXPECT_EQ(doc->History.Cursor(), 1);
  EXPECT_NE(clip().find("name=\"Footstep\""), std::string::npos) << clip();
  EXPECT_NE(clip().find("t=0.2666"), std::string::npos) << "snapped to frame 8: " << clip();
}

// The curve view: the first numeric track with its lane buttons; a key dragged over several
// frames is one "Edit Curve" step that undoes to the clip's bytes; leaving curve mode in
// the middle of a drag closes the step.
TEST_F(AnimationPanel, CurveDragsAreOneStep) {
  auto* doc = shown();
  panel_->ShowCurves(true, -1, 0);
  auto& l = frame();
  EXPECT_EQ(panel_->CurveTrack(), 0);
  EXPECT_TRUE(drew(l, "x"));
  EXPECT_TRUE(drew(l, "y"));
  const std::string before = clip();
  const auto g = panel_->CurveRect();
  const auto& v = panel_->CurveWidget().view;
  auto yOf = [&](float value) { return g.Y + 10 + (1 - (value - v[2]) / (v[3] - v[2])) * (g.H - 20); };
  const float x = panel_->TimeX(1), y = yOf(10);
  drv_.Move(x, y).Press();
  frame();
  ASSERT_TRUE(panel_->CurveEditOpen()) << "the press on the key at 1 s opens the edit";
  for (int i = 1; i <= 4; ++i) {
    drv_.Move(x, y - 8 * float(i));
    frame();
  }
  drv_.Release();
  frame();
  EXPECT_FALSE(panel_->CurveEditOpen());
  EXPECT_EQ(doc->History.Cursor(), 1) << "four changes, one step";
  EXPECT_NE(clip(), before);
  EXPECT_EQ(clip().find("key t=1 v=[10, 0]"), std::string::npos) << clip();
  ASSERT_TRUE(doc->History.Undo());
  EXPECT_EQ(clip(), before);
  // A drag cut short by leaving curve mode is committed in the next frame.
  frame();
  drv_.Move(x, y).Press();
  frame();
  drv_.Move(x, y - 20);
  frame();
  ASSERT_TRUE(panel_->CurveEditOpen());
  panel_->ToggleCurves();
  frame();
  EXPECT_FALSE(panel_->CurveEditOpen());
  EXPECT_FALSE(doc->History.InTransaction());
  drv_.Release();
  frame();
}

// A clip without numeric tracks says so in curve mode.
TEST_F(AnimationPanel, CurvesNeedANumericTrack) {
  files_.files["assets/walk.vnanim"] =
      "anim version=1 length=1 {\n  track prop=\"stage.Sprite.visible\" kind=bool {\n    key t=0 v=true {}\n  }\n}\n";
  shown();
  panel_->ToggleCurves();
  EXPECT_TRUE(drew(frame(), "The clip has no numeric tracks to draw as curves"));
  EXPECT_EQ(panel_->CurveTrack(), -1);
}

// The commands run between frames: once the document's service is gone they do nothing.
TEST_F(AnimationPanel, CommandsAfterTheServiceIsGone) {
  auto* doc = shown();
  panel_->Select({{0, 1.0f}});
  reg_->Drop(doc->ID);
  EXPECT_FALSE(panel_->Active());
  EXPECT_FALSE(panel_->Previewing());
  panel_->TogglePlay();
  panel_->TogglePreview();
  panel_->CopyKeys();
  EXPECT_TRUE(panel_->DeleteKeys());
  EXPECT_TRUE(panel_->PasteKeys());
  EXPECT_EQ(panel_->Service(), nullptr);
  frame();
  EXPECT_TRUE(panel_->Active()) << "the next frame makes a new service";
}

}  // namespace animation_panel_test
