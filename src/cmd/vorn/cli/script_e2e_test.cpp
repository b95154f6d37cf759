// The script editor in the real editor under a private Xvfb with Mesa: a script asset
// opens in a code panel, typed keys reach it through the window system's events, and
// completion opens and inserts a snippet with its first placeholder selected.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"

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

}  // namespace
}  // namespace vorn::cmd
