// The editor shell as a user meets it, in the real editor on a new game: the workspace
// button's tooltip, a click on a node bringing the Inspector forward, the pose shown
// while an animation records, slow-frame warnings, the Quit shortcut, the Documentation
// panel's first page, and a new drawing's colour mode with the Art workspace it opens.
#include <gtest/gtest.h>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/editor/panels/profiler/profiler.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::cmd {
namespace {

using namespace edite2e;
namespace uitest = vorn::ui::uitest;
using Rect = core::mathx::Rect;

class ShellEndToEnd : public EditorEndToEnd {
 protected:
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(s_->Step());
  }
  void push(SDL_Event ev) {
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    step(2);
  }
  void click(float x, float y) {
    push(clitest::MouseEvent(SDL_MOUSEMOTION, int(x), int(y)));
    push(clitest::MouseEvent(SDL_MOUSEBUTTONDOWN, int(x), int(y)));
    push(clitest::MouseEvent(SDL_MOUSEBUTTONUP, int(x), int(y)));
  }
  void press(SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    push(clitest::KeyEvent(SDL_KEYDOWN, code, sym, mod));
    push(clitest::KeyEvent(SDL_KEYUP, code, sym, mod));
  }
  // The texts the last frame drew, inside r when given.
  std::vector<uitest::DrawnText> texts(Rect r = {0, 0, 1e6f, 1e6f}) {
    std::vector<uitest::DrawnText> out;
    for (auto& t : uitest::Texts(*s_->App->UIList(), {0, 0, 1e6f, 1e6f}))
      if (t.X >= r.X && t.X < r.X + r.W && t.Y >= r.Y && t.Y < r.Y + r.H) out.push_back(std::move(t));
    return out;
  }
  std::optional<uitest::DrawnText> text(std::string_view want, Rect r = {0, 0, 1e6f, 1e6f}) {
    for (auto& t : texts(r))
      if (t.Text == want) return t;
    return std::nullopt;
  }
  Rect panel(std::string_view id) {
    auto [r, shown] = s_->App->Workspace()->Tree->PanelRect(id);
    EXPECT_TRUE(shown) << id;
    return r;
  }
  // The tab in front of the tab group that holds the panel.
  std::string front(std::string_view panel) {
    auto& t = *s_->App->Workspace()->Tree;
    const ui::dock::Node* n = t.Node(t.FindPanel(panel));
    if (n == nullptr) return {};
    return std::string(n->ActivePanel().first);
  }
  void openMain() {
    auto& ctx = *s_->App->Context();
    ctx.Open(editor::core::context::Location{.Path = "scenes/main.vnscene", .Line = 1, .Col = 1, .Offset = -1});
    step(3);
  }
  core::ids::NodeID spriteID() {
    auto* doc = s_->App->Documents()->Active();
    scene::NodeHandle h;
    EXPECT_NE(doc == nullptr ? nullptr : templateSprite(*doc->Scene(), h), nullptr);
    return doc == nullptr ? core::ids::NodeID{} : doc->Scene()->ID(h);
  }
  int notices(std::string_view part) {
    int n = 0;
    for (const auto& x : s_->App->Context()->Notices()) n += x.Text.find(part) != std::string::npos;
    return n;
  }
  // A crop of the next presented frame, against a reference image.
  void compare(Rect r, const std::string& ref) { clitest::ExpectWindowPartLike(*s_, r, ref); }

  std::unique_ptr<app::edit::Session> s_;
};

// The workspace button's tooltip names the shortcuts of the seven workspaces its menu
// lists, where it said "Ctrl+1…4".
TEST_F(ShellEndToEnd, TheWorkspaceButtonsTooltipSpansTheSevenWorkspaces) {
  s_ = open();
  ASSERT_TRUE(s_);
  step(3);
  ASSERT_EQ(s_->App->Workspace()->Presets().size(), 7u);
  auto button = text("Design   ");
  ASSERT_TRUE(button) << "the workspace button";
  push(clitest::MouseEvent(SDL_MOUSEMOTION, int(button->X + 8), int(button->Y + 6)));
  const std::string want = "Workspace (" + s_->App->Commands()->Shortcut("window.workspace.1") + "\u20267)";
  std::optional<uitest::DrawnText> tip;
  for (auto t0 = std::chrono::steady_clock::now(); !tip && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5);) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tip = text(want);
  }
  ASSERT_TRUE(tip) << "no tooltip \"" << want << "\"";
  EXPECT_FALSE(text("Workspace (" + s_->App->Commands()->Shortcut("window.workspace.1") + "\u20264)"));
  ASSERT_GT(tip->Box.W, 0) << "the tooltip's box";
  compare({tip->Box.X - 2, tip->Box.Y - 2, tip->Box.W + 4, tip->Box.H + 4}, "src/cmd/vorn/cli/testdata/workspace-tip.png");
  s_->Close();
}

// Getting Started in front of the right column: a node clicked in the hierarchy brings the
// Inspector forward; a selection the editor makes itself leaves the tabs alone.
TEST_F(ShellEndToEnd, ANodeTheUserPicksBringsTheInspectorForward) {
  s_ = open();
  ASSERT_TRUE(s_);
  step(2);
  openMain();
  auto* ws = s_->App->Workspace();
  auto& ctx = *s_->App->Context();
  if (ws->Visible("agent")) ws->Toggle("agent");
  ctx.Select({});
  ws->Show("welcome");
  step(3);
  ASSERT_EQ(front("inspector"), "welcome") << "Getting Started shares the Inspector's tab group";
  const core::ids::NodeID sprite[] = {spriteID()};
  ctx.Select(sprite);
  step(3);
  EXPECT_EQ(front("inspector"), "welcome") << "a selection the editor made brought the Inspector forward";
  ctx.Select({});
  step(3);
  auto row = text("Sprite", panel("hierarchy"));
  ASSERT_TRUE(row) << "the Sprite row";
  click(row->X + 3, row->Y + 6);
  step(3);
  ASSERT_TRUE(ctx.IsSelected(sprite[0]));
  EXPECT_EQ(front("inspector"), "inspector") << "the clicked node's Inspector stayed behind Getting Started";
  EXPECT_EQ(ws->Focused(), "hierarchy") << "the keys stay with the hierarchy";
  compare(panel("inspector"), "src/cmd/vorn/cli/testdata/inspector-picked.png");
  s_->Close();
}

// While an animation records, the Inspector shows the pose the scene view draws: a node
// keyed at 10° reads 10°, and turning it to 20° in the Inspector keys 20° and reads 20°.
TEST_F(ShellEndToEnd, WhileRecordingTheInspectorShowsTheKeyedRotation) {
  constexpr const char* kSpinner = "a0000000000000000000000000000c11";
  e2eAnimatedNode(root, "assets/anim/spin.vnanim",
                  "anim version=1 length=1 fps=30 loop=loop {\n"
                  "  track prop=\"transform.rotation\" kind=float32 {\n    key t=0 v=0.17453292 {}\n  }\n}\n",
                  "a0000000000000000000000000000c1c", "animclip", kSpinner, "Spinner", "animation.AnimationPlayer",
                  "clip");
  s_ = open();
  ASSERT_TRUE(s_);
  step();
  e2eShowOnNode(*s_, kSpinner, "animation");
  auto* app = s_->App.get();
  ASSERT_TRUE(app->AnimationPanel()->Active());
  ASSERT_TRUE(app->Commands()->Run("animation.record"));
  ASSERT_EQ(app->AnimationPanel()->Service()->Mode(), editor::core::animedit::ModeRecord);
  auto* ws = app->Workspace();
  ws->Tree->Restore();
  // The Agent panel below the Inspector leaves it too short for the transform's rows.
  if (ws->Visible("agent")) ws->Toggle("agent");
  ws->Show("inspector");
  step(4);
  auto* doc = app->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  const auto id = *core::ids::ParseNodeID(kSpinner);
  EXPECT_FLOAT_EQ(doc->Scene()->Local(doc->Scene()->Handle(id)).Rotation, 0) << "the node's own rotation";
  const Rect inspector = panel("inspector");
  EXPECT_TRUE(text("10", inspector)) << "the Inspector does not show the pose's 10°";
  EXPECT_FALSE(text("0", inspector) && !text("10", inspector));
  // Turned to 20° as the Inspector's rotation field does: the edit keys the clip.
  const core::ids::NodeID nodes[] = {id};
  ASSERT_TRUE(doc->Props->EditTransform(nullptr, nodes, [](scene::Transform2D& t) { t.Rotation = 0.34906584f; }));
  step(3);
  EXPECT_NE(clitest::ReadFile(root + "/assets/anim/spin.vnanim").find("v=0.34906584"), std::string::npos)
      << clitest::ReadFile(root + "/assets/anim/spin.vnanim");
  EXPECT_FLOAT_EQ(doc->Scene()->Local(doc->Scene()->Handle(id)).Rotation, 0) << "recording changed the node";
  EXPECT_TRUE(text("20", inspector)) << "the Inspector does not show the keyed 20°";
  compare(inspector, "src/cmd/vorn/cli/testdata/inspector-recording.png");
  s_->Close();
}

// Slow frames warn once per cause and are counted after that; frames the editor need not
// draw fast (before the user has done anything, while it loads) raise nothing.
TEST_F(ShellEndToEnd, SlowFramesWarnOncePerCauseAndNotWhileNobodyWaits) {
  s_ = open();
  ASSERT_TRUE(s_);
  step(5);
  // The start's background work (thumbnails, imports) done: frames are no longer loading.
  for (int i = 0; i < 600 && s_->App->Tasks()->Busy(); ++i) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(s_->App->Tasks()->Busy());
  auto& ctx = *s_->App->Context();
  auto [view, shown] = s_->App->Workspace()->Tree->PanelRect("scene");
  ASSERT_TRUE(shown);
  // A frame that sleeps long in its render step, so that zone is the slowest on any
  // machine; with moved, the pointer moves in it, so the editor is not idle.
  int x = 0;
  auto slowFrames = [&](int n, bool moved) {
    for (int i = 0; i < n; ++i) {
      if (moved) {
        SDL_Event ev = clitest::MouseEvent(SDL_MOUSEMOTION, int(view.X + 40 + (x++ % 20)), int(view.Y + 40));
        ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
      }
      ctx.OnRender([] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
      step();
    }
  };
  slowFrames(6, false);
  EXPECT_EQ(notices("Frame took"), 0) << "slow frames warned before the user did anything";
  // Three runs of slow frames while the user moves the pointer, each after a frame at rest.
  for (int run = 0; run < 3; ++run) {
    slowFrames(5, true);
    step(2);
  }
  EXPECT_EQ(notices("Frame took"), 1) << "one cause warns once";
  const auto& causes = s_->App->ProfilerPanel()->SlowCauses();
  ASSERT_EQ(causes.size(), 1u);
  EXPECT_GE(causes[0].Runs, 1);
  EXPECT_GE(causes[0].WorstMS, 150);
  // The Profiler shows the count under its frame graphs.
  s_->App->Workspace()->Show("profiler");
  ASSERT_TRUE(s_->App->Workspace()->ToggleMaximize("profiler"));
  step(3);
  std::string line;
  for (const auto& t : texts())
    if (t.Text.starts_with("Slow frames: ")) line = t.Text;
  EXPECT_NE(line.find(", up to "), std::string::npos) << "the Profiler shows no count of slow frames: " << line;
  s_->Close();
}

// Ctrl+Q quits (asking first about the unsaved scene), except in the script editor, where
// it is the quick documentation.
TEST_F(ShellEndToEnd, CtrlQQuitsOutsideTheScriptEditor) {
  s_ = open();
  ASSERT_TRUE(s_);
  ASSERT_TRUE(dirtyMain(*s_));
  step(2);
  auto& ctx = *s_->App->Context();
  ctx.Open(editor::core::context::Location{.Path = "scripts/game/game.vns", .Line = 1, .Col = 1, .Offset = -1});
  step(4);
  std::string script;
  for (const auto& p : s_->App->Workspace()->Tree->Panels())
    if (p.starts_with("script:")) script = p;
  ASSERT_FALSE(script.empty()) << "the script is not open";
  const Rect code = panel(script);
  click(code.X + code.W / 2, code.Y + code.H / 2);
  ASSERT_EQ(s_->App->Workspace()->Focused(), script);
  ASSERT_TRUE(s_->App->UI()->WantsKeyboard()) << "the click put the caret into the script";
  press(SDL_SCANCODE_Q, SDLK_q, KMOD_CTRL);
  EXPECT_TRUE(s_->App->Modals().empty()) << "Ctrl+Q in the script editor asked to quit";
  ASSERT_TRUE(s_->App->Workspace()->Switch("design"));  // the script took the editor to Programming
  openMain();
  s_->App->Workspace()->Show("scene");
  step(2);
  const Rect view = panel("scene");
  click(view.X + 20, view.Y + view.H - 20);
  press(SDL_SCANCODE_Q, SDLK_q, KMOD_CTRL);
  ASSERT_EQ(s_->App->Modals().size(), 1u) << "Ctrl+Q did not quit";
  EXPECT_EQ(s_->App->Modals()[0].kind, editor::shell::modalQuit);
  EXPECT_EQ(s_->App->Commands()->Shortcut("app.quit"), (editor::core::command::Shortcut{20, editor::core::command::ModPrimary}.String()));
  s_->App->answer(2);  // Cancel
  step(2);
  s_->Close();
}

// The Documentation panel opens on the script language's page, as Getting Started's
// button does, not on an empty page.
TEST_F(ShellEndToEnd, TheDocumentationOpensOnTheLanguagesPage) {
  s_ = open();
  ASSERT_TRUE(s_);
  step(2);
  auto* ws = s_->App->Workspace();
  ws->Show("reference");
  ASSERT_TRUE(ws->ToggleMaximize("reference"));
  step(4);
  auto* docs = s_->App->DocsPanel();
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->Current(), "script");
  ASSERT_FALSE(docs->Page().empty());
  EXPECT_TRUE(text("Vorn Script", panel("reference"))) << "the page's title";
  // Getting Started's Open Documentation goes to the same page.
  docs->Follow("ref:welcome");
  ASSERT_EQ(docs->Current(), "welcome");
  auto* welcome = s_->App->Welcome();
  ASSERT_NE(welcome, nullptr);
  ASSERT_TRUE(welcome->Reference);
  welcome->Reference();
  EXPECT_EQ(docs->Current(), "script");
  s_->Close();
}

// New Pixel Art offers its colour modes as a choice; the drawing it makes opens in the Art
// workspace, and closing it brings the editor back to the workspace it came from.
TEST_F(ShellEndToEnd, ANewDrawingsColourModeIsPickedAndTheArtWorkspaceEndsWithIt) {
  s_ = open();
  ASSERT_TRUE(s_);
  step(2);
  auto* ws = s_->App->Workspace();
  ASSERT_EQ(ws->Current().ID, "design");
  ASSERT_TRUE(s_->App->Commands()->Run("asset.new_art"));
  step(4);
  ASSERT_EQ(s_->App->Modals().size(), 1u);
  auto mode = text("RGBA");
  ASSERT_TRUE(mode) << "the colour mode's choice";
  ASSERT_GT(mode->Box.W, 0) << "drawn in a drop-down";
  compare({mode->Box.X - 4, mode->Box.Y - 4, mode->Box.W + 8, mode->Box.H + 8},
          "src/cmd/vorn/cli/testdata/new-art-mode.png");
  // To the fourth field, one mode down, Create.
  for (int i = 0; i < 3; ++i) press(SDL_SCANCODE_TAB, SDLK_TAB);
  press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_TRUE(text("Grayscale"));
  press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  step(4);
  ASSERT_TRUE(s_->App->Modals().empty());
  const std::string path = root + "/assets/sprite.vnart";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no drawing was made";
  editor::core::document::AssetDocument* drawing = nullptr;
  for (const auto& d : s_->App->Documents()->AssetDocuments())
    if (d->Path == "assets/sprite.vnart") drawing = d.get();
  ASSERT_NE(drawing, nullptr) << "the drawing is not open";
  auto model = editor::core::artedit::FromBinding(*drawing);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->Session->Document->GetInfo().Canvas.Mode, "grayscale");
  EXPECT_EQ(ws->Current().ID, "art") << "the drawing opens in the Art workspace";
  ASSERT_TRUE(s_->App->Documents()->CloseAsset(drawing->Asset, true));
  step(4);
  EXPECT_EQ(ws->Current().ID, "design") << "the Art workspace stayed after the drawing closed";
  s_->Close();
}

}  // namespace
}  // namespace vorn::cmd
