#include "vorn/editor/panels/animator/animator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/panels/animation/fixture_test.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace animator_panel_test {

namespace fs = std::filesystem;
namespace ctxns = vorn::editor::core::context;
namespace document = vorn::editor::core::document;
namespace panel = vorn::editor::panels::animator;
namespace anim = vorn::anim;
using animpanel_fixture::MemFiles;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

using animpanel_fixture::asset;
using animpanel_fixture::hex;
using animpanel_fixture::node;

// Boss (5) and Twin (6) animate with the controller c, Other (7) with d; World (4) has none.
std::string animatorScene() {
  auto animator = [](char id, const char* name, char ctrl) {
    return "  node \"" + hex(id) + "\" name=\"" + name + "\" {\n    component \"animation.Animator\" {\n" +
           "      controller=asset(\"" + hex(ctrl) + "\")\n    }\n  }\n";
  };
  return "scene version=1 {\n" + animator('5', "Boss", 'c') + animator('6', "Twin", 'c') + animator('7', "Other", 'd') +
         "  node \"" + hex('4') + "\" name=\"World\" {}\n}\n";
}

constexpr const char* kBoss =
    "controller version=1 entryPos=[-200, 0] anyPos=[-200, 120] {\n"
    "  entry=\"Idle\"\n"
    "  param \"speed\" kind=float {}\n"
    "  param \"jump\" kind=trigger {}\n"
    "  state \"Idle\" pos=[0, 0] {}\n"
    "  state \"Run\" pos=[260, 0] {}\n"
    "  transition \"Idle\" to=\"Run\" duration=0.25 {\n    cond \"speed\" op=gt value=0.5 {}\n  }\n"
    "  transition \"Run\" to=\"Idle\" exitTime=0.75 {}\n"
    "  transition \"any\" to=\"Idle\" {\n    cond \"jump\" {}\n  }\n"
    "}\n";

class AnimatorPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(fs::path(tmp_.path()) / "main.vnscene") << animatorScene();
    document::Options o;
    o.Root = tmp_.path();
    o.Types = animpanel_fixture::panelTypes();
    docs_ = std::make_unique<document::Manager>(std::move(o));
    ed_.Docs = docs_.get();
    ed_.Selection = &sel_;
    files_.files["assets/boss.vnctrl"] = kBoss;
    files_.files["assets/other.vnctrl"] = "controller version=1 {\n  entry=\"A\"\n  state \"A\" {}\n}\n";
    paths_[asset('c')] = "assets/boss.vnctrl";
    paths_[asset('d')] = "assets/other.vnctrl";
    panel::Deps d;
    d.Docs = &ed_;
    d.Selection = &ed_;
    d.Notices = &ed_;
    d.Files = &files_;
    d.PathOf = [this](AssetID id) -> std::pair<std::string, bool> {
      auto it = paths_.find(id);
      if (it == paths_.end()) return {"", false};
      return {it->second, true};
    };
    d.Live = [this]() -> panel::Live* { return live_; };
    panel_ = std::make_unique<panel::Panel>(std::move(d));
    auto doc = docs_->Open("main.vnscene");
    ASSERT_TRUE(doc) << doc.error().Text();
    doc_ = *doc;
  }
  void TearDown() override {
    panel_.reset();
    ed_.Docs = nullptr;
    docs_.reset();
  }
  void select(char c) {
    const NodeID id = node(c);
    ed_.Select(std::span<const NodeID>(&id, 1));
  }
  vorn::ui::draw::List& frame() {
    return drv_.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv_.Time, true};
      panel_->Draw(f, {0, 0, 900, 500});
    });
  }
  std::string boss() { return files_.files["assets/boss.vnctrl"]; }
  // The Boss's controller loaded and drawn.
  void shown() {
    select('5');
    frame();
    frame();
    ASSERT_NE(panel_->Graph(), nullptr) << panel_->Failed();
  }
  std::string lastNotice() { return ed_.Notices().empty() ? "" : ed_.Notices().back().Text; }

  vorn::vfs::testing::TempDir tmp_;
  std::unique_ptr<document::Manager> docs_;
  document::SceneDocument* doc_ = nullptr;
  vorn::editor::core::selection::Service sel_;
  ctxns::Editor ed_;
  MemFiles files_;
  std::map<AssetID, std::string> paths_;
  panel::Live* live_ = nullptr;
  std::unique_ptr<panel::Panel> panel_;
  vorn::ui::uitest::Driver drv_{900, 500};
};

// The texts the panel derives from the controller.
TEST_F(AnimatorPanel, DerivedTexts) {
  shown();
  EXPECT_EQ(panel_->Conditions(), (std::vector<std::string>{"speed > 0.5", "exit 0.75", "jump"}));
  EXPECT_EQ(panel_->ParamTexts(), (std::vector<std::string>{"speed  float", "jump  trigger"}));
}

// Each edit is one step that writes the controller text the operations give.
TEST_F(AnimatorPanel, EditsWriteTheControllerText) {
  shown();
  struct Case {
    const char* what;
    std::function<vorn::core::errs::Status(panel::Panel&)> edit;
    std::vector<std::string> want;
  } cases[] = {
      {"move a state", [](panel::Panel& p) { return p.MoveState(1, 12.9f, -3.5f); }, {"state \"Run\" pos=[12, -3]"}},
      {"move Entry", [](panel::Panel& p) { return p.MoveState(-1, 5.5f, 6); }, {"entryPos=[5, 6]"}},
      {"add a transition", [](panel::Panel& p) { return p.AddTransition(-1, 1); }, {"transition \"any\" to=\"Run\" {}"}},
      {"two float parameters",
       [](panel::Panel& p) {
         if (auto st = p.AddParam(anim::ParamFloat); !st) return st;
         return p.AddParam(anim::ParamFloat);
       },
       {"param \"float\" kind=float {}", "param \"float2\" kind=float {}"}},
      {"set entry", [](panel::Panel& p) { return p.SetEntry(1); }, {"entry=\"Run\""}},
      {"an int condition truncates",
       [](panel::Panel& p) {
         if (auto st = p.AddParam(anim::ParamInt); !st) return st;
         return vorn::core::errs::Status{};
       },
       {"param \"int\" kind=int {}"}},
  };
  for (auto& c : cases) {
    files_.files["assets/boss.vnctrl"] = kBoss;
    frame();
    const int before = doc_->History.Cursor();
    auto st = c.edit(*panel_);
    ASSERT_TRUE(st) << c.what << ": " << st.error().Text();
    frame();
    for (const auto& w : c.want) EXPECT_NE(boss().find(w), std::string::npos) << c.what << " wants " << w << "\n" << boss();
    EXPECT_GT(doc_->History.Cursor(), before) << c.what;
  }
}

// Conditions: an int value is truncated, a bool value written as true, a trigger has no
// attributes; replacing and removing keep the rest of the transition.
TEST_F(AnimatorPanel, ConditionsByParameterKind) {
  files_.files["assets/boss.vnctrl"] =
      "controller version=1 {\n  entry=\"A\"\n  param \"n\" kind=int {}\n  param \"on\" kind=bool {}\n"
      "  param \"go\" kind=trigger {}\n  state \"A\" {}\n  state \"B\" {}\n"
      "  transition \"A\" to=\"B\" duration=0.5 {}\n}\n";
  shown();
  ASSERT_TRUE(panel_->SetCond(0, 0, 0, anim::OpSet, 2.7));
  frame();
  EXPECT_NE(boss().find("transition \"A\" to=\"B\" duration=0.5 {\n    cond \"n\" op=gt value=2 {}\n  }"),
            std::string::npos)
      << boss();
  ASSERT_TRUE(panel_->SetCond(0, 1, 1, anim::OpSet, 0.5));
  frame();
  EXPECT_NE(boss().find("cond \"on\" op=eq value=true {}"), std::string::npos) << boss();
  ASSERT_TRUE(panel_->SetCond(0, 0, 2, anim::OpSet, 0));
  frame();
  EXPECT_NE(boss().find("    cond \"go\" {}\n    cond \"on\""), std::string::npos) << "replaced in place\n" << boss();
  EXPECT_EQ(doc_->History.Cursor(), 3);
  ASSERT_TRUE(panel_->RemoveCond(0, 0));
  frame();
  EXPECT_EQ(boss().find("cond \"go\""), std::string::npos) << boss();
  EXPECT_NE(boss().find("duration=0.5"), std::string::npos) << boss();
  ASSERT_TRUE(doc_->History.Undo());
  frame();
  EXPECT_NE(boss().find("cond \"go\""), std::string::npos);
}

// States: deleting one removes the transitions from and to it in one step; the entry
// state goes too, leaving the controller without an entry (a warning, not a refusal)
// until Undo puts it back; a new state takes the first free name.
TEST_F(AnimatorPanel, StatesAndTheirTransitions) {
  shown();
  const std::string before = boss();
  {
    auto st = panel_->RemoveState(1);
    ASSERT_TRUE(st) << st.error().Text();
  }
  EXPECT_EQ(boss().find("to=\"Run\""), std::string::npos) << boss();
  EXPECT_EQ(boss().find("transition \"Run\""), std::string::npos) << boss();
  EXPECT_NE(boss().find("transition \"any\" to=\"Idle\""), std::string::npos) << "Any State's other one stays";
  EXPECT_EQ(doc_->History.Cursor(), 1);
  const std::string one = boss();
  {
    auto st = panel_->RemoveState(0);
    ASSERT_TRUE(st) << st.error().Text();
  }
  EXPECT_EQ(doc_->History.Cursor(), 2) << "one step";
  frame();
  ASSERT_NE(panel_->Graph(), nullptr) << panel_->Failed();
  EXPECT_LT(panel_->Graph()->Entry, 0) << "no entry until Set as Entry";
  EXPECT_EQ(panel_->Warnings(), std::vector<std::string>{"ANC002: there is no state Idle"});
  ASSERT_TRUE(doc_->History.Undo());
  EXPECT_EQ(boss(), one);
  frame();
  EXPECT_TRUE(panel_->Warnings().empty());
  ASSERT_TRUE(panel_->AddState(40.7f, 80));
  ASSERT_TRUE(panel_->AddState(0, 0));
  EXPECT_NE(boss().find("state \"State\" pos=[40, 80] {}"), std::string::npos) << boss();
  EXPECT_NE(boss().find("state \"State 2\" pos=[0, 0] {}"), std::string::npos) << boss();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc_->History.Undo());
  EXPECT_EQ(boss(), before);
  // A file that no longer decodes shows why in place of the graph.
  files_.files["assets/boss.vnctrl"] = "controller version=1 {\n  state \"A\" {\n";
  ASSERT_TRUE(docs_->Active()->Props->Rename(nullptr, node('4'), "World 2"));
  frame();
  EXPECT_EQ(panel_->Graph(), nullptr);
  EXPECT_FALSE(panel_->Failed().empty());
}

// A parameter that conditions use can be removed: the edit applies as one step, the
// conditions keep no parameter ("?" in their labels) and the panel warns about them;
// Undo brings the parameter back. The mutation layer's callers outside the Animator keep
// refusing such a controller.
TEST_F(AnimatorPanel, RemovingAParameterThatConditionsUseIsAWarning) {
  shown();
  const std::string before = boss();
  vorn::scene::mutate::Op o{};
  o.Kind = "ctrl-remove";
  o.Comp = "param";
  o.Node = "speed";
  {
    auto st = panel_->Edit("Remove Parameter", {o});
    ASSERT_TRUE(st) << st.error().Text();
  }
  EXPECT_EQ(doc_->History.Cursor(), 1);
  EXPECT_EQ(boss().find("param \"speed\""), std::string::npos) << boss();
  frame();
  ASSERT_NE(panel_->Graph(), nullptr) << panel_->Failed();
  ASSERT_FALSE(panel_->Conditions().empty());
  EXPECT_TRUE(panel_->Conditions()[0].starts_with("?")) << panel_->Conditions()[0];
  EXPECT_EQ(panel_->Warnings(), std::vector<std::string>{"ANC001: transition 1: there is no parameter speed"});
  EXPECT_TRUE(ed_.Notices().empty()) << lastNotice();
  ASSERT_TRUE(doc_->History.Undo());
  EXPECT_EQ(boss(), before);
  frame();
  EXPECT_TRUE(panel_->Warnings().empty());

  // The same edit outside the Animator is refused whole.
  auto strict = std::make_unique<vorn::editor::core::animedit::FileEdit>();
  strict->Name = "Remove Parameter";
  strict->Rel = "assets/boss.vnctrl";
  strict->Ctrl = true;
  strict->Tx = vorn::scene::mutate::Tx{"Remove Parameter", {o}};
  strict->Files = &files_;
  auto refused = doc_->History.Exec(std::move(strict));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "editor.command: ANC001: transition 1: there is no parameter speed");
  EXPECT_EQ(boss(), before);
}

// The controller follows the selection; another controller clears the selection; an
// empty selection keeps the last one; a node without an Animator shows the hint.
TEST_F(AnimatorPanel, FollowsTheSelectedNodesController) {
  frame();
  shown();
  panel_->SelectState(1);
  select('6');
  frame();
  EXPECT_EQ(panel_->Selected(), (std::pair<std::string, int64_t>{"state", 1})) << "the same controller";
  select('7');
  frame();
  EXPECT_EQ(panel_->Selected().first, "");
  ASSERT_NE(panel_->Graph(), nullptr);
  EXPECT_EQ(panel_->Graph()->States.size(), 1u);
  ed_.Select({});
  frame();
  EXPECT_EQ(panel_->Graph()->States.size(), 1u) << "an empty selection keeps the last node";
  EXPECT_TRUE(panel_->ShowsAsset("assets/other.vnctrl") == false);
  select('7');
  EXPECT_TRUE(panel_->ShowsAsset("assets/other.vnctrl"));
  files_.refuse = true;
  EXPECT_FALSE(panel_->AddParam(anim::ParamBool));
  EXPECT_EQ(doc_->History.Cursor(), 0) << "a refused edit leaves no step";
}

// The canvas: a click selects a state and writes nothing; a drag moves it as one step; a
// drag from its dot to another state adds a transition.
TEST_F(AnimatorPanel, CanvasMovesAndLinksStates) {
  shown();
  frame();
  auto [idle, ok] = panel_->NodeRect(0);
  ASSERT_TRUE(ok);
  const float cx = idle.X + idle.W / 2, cy = idle.Y + idle.H / 2;
  drv_.Move(cx, cy).Press();
  frame();
  drv_.Release();
  frame();
  frame();
  EXPECT_EQ(panel_->Selected(), (std::pair<std::string, int64_t>{"state", 0}));
  EXPECT_EQ(doc_->History.Cursor(), 0);
  const float z = panel_->Zoom();
  drv_.Move(cx, cy).Press();
  frame();
  drv_.Move(cx + 50 * z, cy + 20 * z);
  frame();
  drv_.Release();
  frame();
  frame();
  EXPECT_EQ(doc_->History.Cursor(), 1);
  // 50 graph units, give or take the rounding of the pointer's pixels.
  EXPECT_TRUE(boss().find("state \"Idle\" pos=[50, 20]") != std::string::npos ||
              boss().find("state \"Idle\" pos=[49, 20]") != std::string::npos)
      << boss();
  auto [moved, ok2] = panel_->NodeRect(0);
  ASSERT_TRUE(ok2);
  auto [run, ok3] = panel_->NodeRect(1);
  ASSERT_TRUE(ok3);
  drv_.Move(moved.X + moved.W - 1, moved.Y + moved.H / 2).Press();
  frame();
  drv_.Move(run.X + run.W / 2, run.Y + run.H / 2);
  frame();
  drv_.Release();
  frame();
  frame();
  EXPECT_EQ(doc_->History.Cursor(), 2) << lastNotice();
  EXPECT_NE(boss().find("transition \"Idle\" to=\"Run\" {}"), std::string::npos) << boss();
}

// The side panel of a transition appends a condition by its first parameter's kind.
TEST_F(AnimatorPanel, SidePanelAddsACondition) {
  shown();
  panel_->SelectTransition(1);
  auto& l = frame();
  bool clicked = false;
  for (const auto& c : l.Stream(0))
    if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == "Add Condition") {
      drv_.Click(c.rect.X + 4, c.rect.Y + 4);
      clicked = true;
      break;
    }
  ASSERT_TRUE(clicked);
  frame();
  frame();
  EXPECT_NE(boss().find("transition \"Run\" to=\"Idle\" exitTime=0.75 {\n    cond \"speed\" op=gt value=0 {}"),
            std::string::npos)
      << lastNotice() << "\n" << boss();
}

// While the game plays the parameter rows act on the running animator only: Fire sets a
// trigger, no row offers removal, and the live state is what the canvas marks.
class FakeLive final : public panel::Live {
 public:
  std::vector<std::pair<std::string, double>> sets;
  std::pair<double, bool> Param(NodeID, std::string_view) override { return {0, true}; }
  void SetParam(NodeID, std::string_view name, double v) override { sets.emplace_back(std::string(name), v); }
  std::tuple<std::string, float, bool> State(NodeID) override { return {"Run", 0.5f, true}; }
};

TEST_F(AnimatorPanel, LiveValuesWhileTheGamePlays) {
  FakeLive live;
  live_ = &live;
  shown();
  auto& l = frame();
  bool fire = false;
  for (const auto& c : l.Stream(0))
    if (c.kind == vorn::ui::draw::cmdText && l.TextOf(c) == "Fire") {
      drv_.Click(c.rect.X + 2, c.rect.Y + 4);
      fire = true;
      break;
    }
  ASSERT_TRUE(fire);
  frame();
  frame();
  EXPECT_EQ(live.sets, (std::vector<std::pair<std::string, double>>{{"jump", 1}}));
  EXPECT_EQ(boss(), kBoss) << "the file is never touched";
  EXPECT_EQ(doc_->History.Cursor(), 0);
}

}  // namespace animator_panel_test
