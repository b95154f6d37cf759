// The script editor in the real editor under a private Xvfb with Mesa: a script asset
// opens in a code panel, typed keys reach it through the window system's events, and
// completion opens and inserts a snippet with its first placeholder selected; Ctrl+P is
// the panel's, not Play's; and the loop a user walks: a compile error refuses Play, the
// saved fix offers it again, and a field tuned in the Inspector drives the running game.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "vorn/app/edit/scripthost.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::cmd {
namespace {

namespace se = vorn::editor::panels::scripteditor;

inline const char* const kMoverScript = R"(package game

// Mover walks.
script Mover {
	var Speed float = 4.5

	func Update(dt float) {
		node
	}
}
)";

class ScriptEditorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root = d.path + "/game";
    std::ofstream(root + "/scripts/mover.vns") << kMoverScript;
    env = std::make_unique<clitest::Env>(std::initializer_list<const char*>{
        "DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "SDL_AUDIODRIVER"});
    clitest::Env::Set("DISPLAY", display.c_str());
    clitest::Env::Set("LIBGL_ALWAYS_SOFTWARE", "1");
    clitest::Env::Set("XDG_CONFIG_HOME", d.path.c_str());
    clitest::Env::Set("XDG_DATA_HOME", d.path.c_str());
    clitest::Env::Set("XDG_CACHE_HOME", d.path.c_str());
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
  }

  // Steps the editor until done() holds, at most about ten seconds (background analysis
  // and completion run on the job pool).
  template <class F>
  bool stepUntil(app::edit::Session& s, F&& done) {
    for (auto t0 = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10);) {
      if (!s.Step()) return false;
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Steps until the script at path shows in a code panel with the keyboard focus (and,
  // when asked, its first analysis); null when it does not.
  se::Panel* focused(app::edit::Session& s, const std::string& path, bool analysed = false) {
    se::Panel* p = nullptr;
    const bool ok = stepUntil(s, [&] {
      p = s.Code->PanelOf(path);
      return p != nullptr && s.App->UI()->Focus() == p->FocusID() && (!analysed || p->Analysed());
    });
    return ok ? p : nullptr;
  }
  static void push(SDL_Event ev) { ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1); }
  static void text(std::string_view t) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::memcpy(ev.text.text, t.data(), std::min(t.size(), sizeof ev.text.text - 1));
    push(ev);
  }
  static void key(SDL_Scancode sc) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.scancode = sc;
    push(ev);
    ev.type = SDL_KEYUP;
    ev.key.state = SDL_RELEASED;
    push(ev);
  }

  // Where the last frame drew the text inside r (near the start of its line).
  static std::optional<core::mathx::Vec2> textAt(app::edit::Session& s, std::string_view text, core::mathx::Rect r) {
    ui::draw::List& l = s.App->UI()->List();
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && l.TextOf(c) == text && r.Contains({c.rect.X, c.rect.Y}))
          return core::mathx::Vec2{c.rect.X + 4, c.rect.Y + 6};
    return std::nullopt;
  }
  // Where the last frame drew the value of a field inside r: the first text after its label,
  // right of it on its row or on the row below (a narrow Inspector puts it there).
  static std::optional<core::mathx::Vec2> fieldValueAt(app::edit::Session& s, std::string_view label,
                                                       core::mathx::Rect r) {
    ui::draw::List& l = s.App->UI()->List();
    std::optional<core::mathx::Rect> at;
    for (int layer = 0; layer < ui::draw::kLayers && !at; ++layer)
      for (const auto& c : l.Stream(layer))
        if (c.kind == ui::draw::cmdText && l.TextOf(c) == label && r.Contains({c.rect.X, c.rect.Y})) at = c.rect;
    if (!at) return std::nullopt;
    std::optional<core::mathx::Vec2> best;
    float bestDY = 1e9f;
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& c : l.Stream(layer)) {
        if (c.kind != ui::draw::cmdText || !r.Contains({c.rect.X, c.rect.Y})) continue;
        const float dy = c.rect.Y - at->Y;
        const bool sameRow = std::abs(dy) < 4 && c.rect.X > at->X + at->W, nextRow = dy >= 4 && dy < 32;
        if ((sameRow || nextRow) && dy < bestDY) {
          bestDY = dy;
          best = core::mathx::Vec2{c.rect.X + 2, c.rect.Y + 6};
        }
      }
    return best;
  }
  // Ctrl with a key, held over frames as a hand presses it.
  static void ctrlChord(app::edit::Session& s, SDL_Scancode code, SDL_Keycode sym) {
    for (const SDL_Event& ev : {clitest::KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
                                clitest::KeyEvent(SDL_KEYDOWN, code, sym, KMOD_LCTRL),
                                clitest::KeyEvent(SDL_KEYUP, code, sym, KMOD_LCTRL),
                                clitest::KeyEvent(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0)}) {
      push(ev);
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(s.Step());
    }
  }
  static void clickAt(app::edit::Session& s, core::mathx::Vec2 at) {
    for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
      push(clitest::MouseEvent(type, int(at.X), int(at.Y)));
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(s.Step());
    }
  }

  clitest::Dir d;
  std::string root;
  std::unique_ptr<clitest::Env> env;
};

TEST_F(ScriptEditorEndToEnd, AScriptAssetOpensInACodePanelAndCompletesWhileTyping) {
  const app::Subsystems systems = wire();
  auto s = clitest::OpenEditor(root, false, systems, "scripts/mover.vns");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Code);
  se::Panel* p = nullptr;
  ASSERT_TRUE(stepUntil(*s, [&] {
    p = s->Code->PanelOf("scripts/mover.vns");
    return p != nullptr && s->App->UI()->Focus() == p->FocusID();
  })) << "the script asset did not open in a focused code panel";
  EXPECT_TRUE(s->App->Workspace()->Visible("script:scripts/mover.vns"));
  // The analysis arrives and the status bar's caret item reads the panel.
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Analysed(); }));
  // The caret after "node"; "." asks the language service.
  const std::string t = p->Code()->Bytes();
  p->Code()->SetCursor(int64_t(t.find("\t\tnode") + 6), false);
  p->saveSel();
  text(".");
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Completion().open; })) << "typing . opened no completion popup";
  bool hasMethod = false;
  for (int64_t i : p->Completion().view) hasMethod |= p->Completion().items[size_t(i)].Label == "Position";
  EXPECT_TRUE(hasMethod) << "node's members are offered";
  key(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(stepUntil(*s, [&] { return !p->Completion().open; }));
  // On a line of its own in the script's body, "si" offers the signal snippet; accepting it
  // leaves its first placeholder selected.
  const std::string t2 = p->Code()->Bytes();
  p->Code()->SetCursor(int64_t(t2.find("\tvar Speed")), false);
  p->Code()->Type("\n");
  p->Code()->SetCursor(int64_t(t2.find("\tvar Speed")), false);
  p->Code()->Type("\t");
  p->saveSel();
  text("s");
  text("i");
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Completion().open; })) << "typing a word opened no completion popup";
  int64_t at = -1;
  for (size_t i = 0; i < p->Completion().view.size(); ++i)
    if (p->Completion().items[size_t(p->Completion().view[i])].Label == "signal") at = int64_t(i);
  ASSERT_GE(at, 0) << "no signal snippet among the items";
  for (int64_t i = 0; i < at; ++i) key(SDL_SCANCODE_DOWN);
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Completion().sel == at; }));
  key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(stepUntil(*s, [&] { return !p->Completion().open; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(p->Code()->Selected(), "Name");
  EXPECT_NE(p->Code()->Bytes().find("\tsignal Name()"), std::string::npos) << p->Code()->Bytes();
  s->Close();
}

// Typed as a user types in the real window: Enter after "@export" typed out in full
// breaks the line instead of accepting the item that changes nothing, and an opening brace
// that arrives in one text event with what came before it still gets its closer.
TEST_F(ScriptEditorEndToEnd, EnterAfterACompleteWordBreaksTheLineAndBracketsPair) {
  const app::Subsystems systems = wire();
  auto s = clitest::OpenEditor(root, false, systems, "scripts/mover.vns");
  ASSERT_TRUE(s);
  se::Panel* p = focused(*s, "scripts/mover.vns", true);
  ASSERT_NE(p, nullptr);
  const std::string t = p->Code()->Bytes();
  p->Code()->SetCursor(int64_t(t.find("\tvar Speed")), false);
  p->Code()->Type("\n");
  p->Code()->SetCursor(int64_t(t.find("\tvar Speed")), false);
  p->Code()->Type("\t");
  p->saveSel();
  text("@");
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Completion().open; })) << "typing @ opened no completion popup";
  for (const char* ch : {"e", "x", "p", "o", "r", "t"}) {
    text(ch);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  }
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Completion().open; }));
  key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(stepUntil(*s, [&] { return !p->Completion().open; }));
  text("var speed float");
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Code()->Bytes().find("speed float") != std::string::npos; }));
  EXPECT_NE(p->Code()->Bytes().find("\t@export\n\tvar speed float"), std::string::npos) << p->Code()->Bytes();

  // Before the closing brace of Update, "if true {" in one event gets its closer.
  const std::string t2 = p->Code()->Bytes();
  p->Code()->SetCursor(int64_t(t2.find("\t\tnode") + 6), false);
  p->saveSel();
  text(" if true {");
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Code()->Bytes().find("if true") != std::string::npos; }));
  EXPECT_NE(p->Code()->Bytes().find("\t\tnode if true {}\n"), std::string::npos) << p->Code()->Bytes();
  EXPECT_EQ(p->Code()->Bytes()[size_t(p->CaretOffset()) - 1], '{');
  s->Close();
}

// The script tabs open when the editor closed come back when the project opens again,
// the one in front in front with the keyboard focus.
TEST_F(ScriptEditorEndToEnd, ScriptTabsAreReopenedWithTheProject) {
  std::ofstream(root + "/scripts/hud.vns") << "package game\n\n// Hud shows the score.\nscript Hud {\n}\n";
  const app::Subsystems systems = wire();
  {
    auto s = clitest::OpenEditor(root, false, systems, "scripts/hud.vns");
    ASSERT_TRUE(s);
    ASSERT_TRUE(stepUntil(*s, [&] { return s->Code->PanelOf("scripts/hud.vns") != nullptr; }));
    s->Code->Open("scripts/mover.vns", 3);
    ASSERT_NE(focused(*s, "scripts/mover.vns"), nullptr);
    s->Close();
  }
  auto s = clitest::OpenEditor(root, false, systems);
  ASSERT_TRUE(s);
  ASSERT_NE(focused(*s, "scripts/mover.vns"), nullptr) << "the script in front did not come back focused";
  EXPECT_NE(s->Code->PanelOf("scripts/hud.vns"), nullptr);
  EXPECT_EQ(s->Code->Tabs().Active, "scripts/mover.vns");
  s->Close();
}

// Zen mode in the real editor: the command maximises the focused script panel; the dock's
// own restore button, clicked, brings the layout back and ends zen mode.
TEST_F(ScriptEditorEndToEnd, ZenModeEndsWhenTheDocksButtonRestoresTheLayout) {
  const app::Subsystems systems = wire();
  auto s = clitest::OpenEditor(root, false, systems, "scripts/mover.vns");
  ASSERT_TRUE(s);
  se::Panel* p = focused(*s, "scripts/mover.vns");
  ASSERT_NE(p, nullptr);
  auto* cmds = s->App->Commands();
  ASSERT_TRUE(cmds->Enabled("code.zen"));
  ASSERT_TRUE(cmds->Run("code.zen"));
  ASSERT_TRUE(stepUntil(*s, [&] { return p->InZen(); }));
  auto& tree = *s->App->Workspace()->Tree;
  EXPECT_EQ(tree.Maximized(), p->ID());
  EXPECT_TRUE(cmds->Get("code.zen").first.Checked());
  auto [mr, ok] = tree.PanelRect(p->ID());
  ASSERT_TRUE(ok);
  const float tab = s->App->UI()->Theme.TabHeight > 0 ? s->App->UI()->Theme.TabHeight : 24;
  const int x = int(mr.X + mr.W - tab / 2), y = int(mr.Y - tab / 2);
  for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
    push(clitest::MouseEvent(type, x, y));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(s->Step());
  }
  ASSERT_TRUE(stepUntil(*s, [&] { return tree.Maximized().empty(); })) << "the dock's restore button did nothing";
  EXPECT_FALSE(p->InZen());
  EXPECT_FALSE(cmds->Get("code.zen").first.Checked());
  s->Close();
}

// A key the focused code panel takes is not a global command as well: Ctrl+P asks the
// script editor for parameter hints and leaves Play alone.
TEST_F(ScriptEditorEndToEnd, CtrlPInACodePanelShowsHintsAndDoesNotStartPlay) {
  const app::Subsystems systems = wire();
  auto s = clitest::OpenEditor(root, false, systems, "scripts/mover.vns");
  ASSERT_TRUE(s);
  se::Panel* p = nullptr;
  ASSERT_TRUE(stepUntil(*s, [&] {
    p = s->Code->PanelOf("scripts/mover.vns");
    return p != nullptr && s->App->UI()->Focus() == p->FocusID();
  }));
  ASSERT_TRUE(stepUntil(*s, [&] { return p->Analysed(); }));
  auto* play = s->App->LocalPlay();
  ASSERT_NE(play, nullptr);
  // A click on the line's "not attached" hint, a link that takes no keyboard: the text
  // keeps it, and the panel stays the focused one.
  auto [pr, shownp] = s->App->Workspace()->Tree->PanelRect(p->ID());
  ASSERT_TRUE(shownp);
  auto hint = textAt(*s, "not attached to any node", pr);
  ASSERT_TRUE(hint) << "no hint beside the script's line";
  clickAt(*s, *hint);
  ASSERT_TRUE(stepUntil(*s, [&] { return s->App->UI()->Focus() == p->FocusID(); }));
  ctrlChord(*s, SDL_SCANCODE_P, SDLK_p);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_EQ(play->Controller()->State(), editor::core::play::StateStopped) << "Ctrl+P in the code panel started Play";
  EXPECT_EQ(p->Note(), "No call at the cursor");
  s->Close();
}

// The loop a user walks: a script of the game's package fails to compile and Play is
// refused; once the fix is saved the whole package compiles, Play is offered and starts;
// an exported field tuned in the Inspector during Play drives the running game at once.
TEST_F(ScriptEditorEndToEnd, FixAScriptPlayAndTuneItsFieldInTheInspector) {
  const std::string runner = R"(package game

script Runner {
	@export
	var speed float = 5

	func FixedUpdate(dt float) {
		p := node.Position()
		node.SetPosition(Vec2{p.X + speed, p.Y})
	}
}
)";
  // The fixture's mover is left unfinished on purpose; this game has none.
  std::filesystem::remove(root + "/scripts/mover.vns");
  clitest::WriteFile(root + "/scripts/game/runner.vns", runner);
  const core::ids::NodeID runnerNode = *core::ids::ParseNodeID("c0000000000000000000000000000001");
  clitest::AddToMainScene(root, "  node \"c0000000000000000000000000000001\" name=\"Runner\" enabled=true layers=1 {\n"
                                "    transform {\n      position=[0, 0]\n      rotation=0\n      scale=[1, 1]\n    }\n"
                                "    component \"engine.Script\" version=7 {\n"
                                "      script \"game.game.Runner\" { }\n    }\n  }\n");
  clitest::Captured meta = clitest::Exec({"check", "--ensure-meta"}, root);
  ASSERT_EQ(meta.code, 0) << meta.out << meta.err;
  const app::Subsystems systems = wire();
  auto s = clitest::OpenEditor(root, false, systems, "scripts/game/runner.vns");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Scripts);
  ASSERT_TRUE(s->Watch());  // saved scripts reach the pipeline as in the editor's own loop
  se::Panel* p = nullptr;
  ASSERT_TRUE(stepUntil(*s, [&] {
    p = s->Code->PanelOf("scripts/game/runner.vns");
    return p != nullptr && s->App->UI()->Focus() == p->FocusID() && p->Analysed();
  }));
  auto* cmds = s->App->Commands();
  auto* play = s->App->LocalPlay()->Controller();
  // Replaces the first occurrence of what in the panel's text and saves with Ctrl+S.
  auto edit = [&](std::string_view what, std::string_view with) {
    const std::string t = p->Code()->Bytes();
    const size_t at = t.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    p->Code()->SetCursor(int64_t(at), false);
    p->Code()->SetCursor(int64_t(at + what.size()), true);
    p->Code()->Type(with);
    p->saveSel();
    ctrlChord(*s, SDL_SCANCODE_S, SDLK_s);
  };

  edit("= 5", "= \"fast\"");
  ASSERT_TRUE(stepUntil(*s, [&] {
    return clitest::ReadFile(root + "/scripts/game/runner.vns").find("\"fast\"") != std::string::npos;
  })) << "Ctrl+S did not save the script";
  ASSERT_TRUE(stepUntil(*s, [&] { return s->Scripts->Errors() > 0; })) << "the broken script gave no error";
  EXPECT_FALSE(cmds->Enabled("play.start")) << "Play is offered with a script error";
  EXPECT_FALSE(cmds->Run("play.start"));

  edit("= \"fast\"", "= 5");
  ASSERT_TRUE(stepUntil(*s, [&] { return s->Scripts->Errors() == 0; }))
      << "Play stays refused after the fix: " << s->Scripts->Errors() << " error(s)";
  for (const auto& info : s->Host->Pipeline->Assets())
    EXPECT_EQ(info.Error, "") << info.Path << " keeps an error of the failed build";
  ASSERT_TRUE(cmds->Run("play.start"));
  ASSERT_NE(play->State(), editor::core::play::StateStopped);
  ASSERT_TRUE(cmds->Run("play.pause"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());

  scene::Scene* game = play->Scene();
  ASSERT_NE(game, nullptr);
  const scene::NodeHandle h = game->Handle(runnerNode);
  // One fixed step of the paused game moves the runner by its speed.
  auto stepOnce = [&] {
    const float x0 = game->Local(h).Position.X;
    EXPECT_TRUE(cmds->Run("play.step_fixed"));
    float x = x0;
    EXPECT_TRUE(stepUntil(*s, [&] { return (x = game->Local(h).Position.X) != x0; }));
    return x - x0;
  };
  EXPECT_FLOAT_EQ(stepOnce(), 5);

  // The Inspector of the selected runner: its Speed field takes 12 from the keyboard.
  s->App->Context()->Select(std::vector<core::ids::NodeID>{runnerNode});
  if (s->App->Workspace()->Visible("agent")) s->App->Workspace()->Toggle("agent");
  s->App->Workspace()->Show("inspector");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  auto [insp, shown] = s->App->Workspace()->Tree->PanelRect("inspector");
  ASSERT_TRUE(shown);
  auto value = fieldValueAt(*s, "Speed", insp);
  ASSERT_TRUE(value) << "no Speed field in the Inspector";
  clickAt(*s, *value);
  text("12");
  key(SDL_SCANCODE_RETURN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  EXPECT_FLOAT_EQ(stepOnce(), 12) << "the running script kept its old speed";
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
