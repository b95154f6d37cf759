// The in-game settings screen in a real project: a game made with `vorn new` is played
// headless with a player profile; F10 arrives as a platform key event and opens the
// screen, clicks choose the Accessibility tab, switch "Reduce Motion" on and press
// Apply. The setting is applied, written to the player's profile half a second later,
// and the next run of the game starts with it. And the input settings of the editor: the
// input page of Project Settings, Input Focus and Input Devices in the real `vorn edit`
// under a private X server with Mesa, each compared with its reference image.
#include <gtest/gtest.h>

#include <string>

#include "cmd/vorn/cli/editor_e2e_test.hpp"
#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/host.hpp"
#include "vorn/core/clock/clock.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/platform/headless/headless.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::cmd {
namespace {

namespace uitest = vorn::ui::uitest;
using edite2e::EditorEndToEnd;
using edite2e::e2eMouse;

constexpr uint16_t kF10 = 67;

// The top left of the nth drawing of a text in a dumped draw list, or (-1, -1).
std::pair<float, float> settingsTextAt(const std::string& dump, std::string_view text, int nth = 0) {
  const std::string q = " \"" + std::string(text) + "\" ";
  size_t i = dump.find(q);
  for (; nth > 0 && i != std::string::npos; --nth) i = dump.find(q, i + 1);
  if (i == std::string::npos) return {-1, -1};
  const size_t start = dump.rfind('\n', i) + 1;
  const std::string line = dump.substr(start, i - start);
  const size_t sp = line.find(' '), comma = line.find(',');
  return {std::stof(line.substr(sp + 1, comma - sp - 1)), std::stof(line.substr(comma + 1))};
}

TEST(SettingsEndToEnd, AChangeMadeOnTheScreenIsAppliedAndKeptInTheProfile) {
  clitest::Dir d, home;
  clitest::Captured r = clitest::Exec({"new", "game"}, d.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string root = d.path + "/game";
  clitest::Env env{"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  clitest::Env::Set("XDG_CONFIG_HOME", home.path.c_str());
  clitest::Env::Set("XDG_DATA_HOME", home.path.c_str());
  app::run::Config cfg = clitest::PlayConfig();
  cfg.NoProfile = false;

  {
    auto game = clitest::OpenToPlay(root, cfg);
    ASSERT_TRUE(game);
    engine::Engine* e = game->Engine();
    engine::World* w = e->MainWorld();
    auto* plat = dynamic_cast<platform::headless::Platform*>(e->Platform());
    ASSERT_NE(plat, nullptr);
    engine::settings::Store* st = game->Host->Settings.get();
    ASSERT_NE(st, nullptr);
    const engine::settings::Key reduced = st->Key("accessibility.reducedMotion");
    ASSERT_NE(reduced, 0u);
    modules::settings::View* v = modules::settings::Of(w);
    ASSERT_NE(v, nullptr) << "the played world has the settings screen";
    ASSERT_TRUE(e->Step(game->Driver()));
    ASSERT_FALSE(v->Opened());

    // F10 opens the screen through the ToggleSettings action; the world pauses.
    platform::Event down;
    down.Kind = platform::EventKind::KeyDown;
    down.Key.Scan = platform::input::Scancode{kF10};
    plat->Push(down);
    ASSERT_TRUE(e->Step(game->Driver()));
    platform::Event up;
    up.Kind = platform::EventKind::KeyUp;
    up.Key.Scan = platform::input::Scancode{kF10};
    plat->Push(up);
    ASSERT_TRUE(e->Step(game->Driver()));
    ASSERT_TRUE(v->Opened());
    EXPECT_TRUE(w->Time->Paused());

    // Without a renderer the screen is laid out in a UI context of the test's, as a host
    // draws it inside its own UI.
    uitest::Driver ui(800, 600);
    ui.Ctx().Theme = ui::theme::Editor();
    std::string last;
    auto frame = [&] {
      last = uitest::Dump(ui.Frame([&](ui::core::Context& c) { v->DrawUI(c, ui.Width, ui.Height); }));
    };
    auto click = [&](std::string_view text, int nth) {
      auto [x, y] = settingsTextAt(last, text, nth);
      ASSERT_GE(x, 0) << "no \"" << text << "\" on the screen:\n" << last;
      ui.Click(x + 2, y + 4);
      frame();
    };
    frame();
    ASSERT_NO_FATAL_FAILURE(click("Accessibility", 0));
    ASSERT_EQ(v->Cat(), "Accessibility");
    frame();
    ASSERT_FALSE(v->Keys().empty());
    EXPECT_EQ(v->Keys().front(), reduced) << "Reduce Motion is the tab's first switch";
    ASSERT_NO_FATAL_FAILURE(click("Off", 0));
    ASSERT_EQ(v->Staged(), 1u);
    EXPECT_EQ(st->Value(reduced).I, 0) << "staged only";
    ASSERT_NO_FATAL_FAILURE(click("Apply", 0));
    EXPECT_EQ(v->Staged(), 0u);
    EXPECT_EQ(st->Value(reduced).I, 1) << v->Note();

    // The profile is written half a second after the change.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(e->Step(game->Driver()));
    EXPECT_FALSE(st->Dirty());
    const std::string profile = clitest::ReadFile(game->Host->ProfilePath);
    EXPECT_NE(profile.find("reducedMotion"), std::string::npos) << profile;
    ASSERT_NO_FATAL_FAILURE(click("Close", 0));
    EXPECT_FALSE(v->Opened());
    EXPECT_FALSE(w->Time->Paused());
    game->Close();
  }

  // The next run starts with the player's choice.
  auto game = clitest::OpenToPlay(root, cfg);
  ASSERT_TRUE(game);
  engine::settings::Store* st = game->Host->Settings.get();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->Value(st->Key("accessibility.reducedMotion")).I, 1);
  game->Close();
}

// The editor's input panels on a new game, each maximised: the input page of Project
// Settings with the template's actions, the Input Focus placeholder while nothing plays,
// and the Input Devices panel with its virtual gamepad switched on by a click of the
// window's mouse.
TEST_F(EditorEndToEnd, TheInputPageInputFocusAndInputDevicesShowTheirPanels) {
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Step());
  auto* ws = s->App->Workspace();
  auto shot = [&](std::string_view panel, const std::string& ref) {
    ASSERT_TRUE(ws->Tree->Maximize(panel));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
    auto [rect, shown] = ws->Tree->PanelRect(panel);
    ASSERT_TRUE(shown) << panel;
    clitest::ExpectWindowPartLike(*s, rect, ref);
  };

  auto* ps = s->App->ProjectSettings();
  ASSERT_NE(ps, nullptr);
  ASSERT_TRUE(s->App->Commands()->Run("file.project_settings"));
  ASSERT_TRUE(s->Step());
  const auto ids = ps->PageIDs();
  ASSERT_NE(std::find(ids.begin(), ids.end(), "input"), ids.end()) << "the input editor part's page is listed";
  ps->Show("input");
  ASSERT_NO_FATAL_FAILURE(shot("project_settings", "src/cmd/vorn/cli/testdata/project-settings-input.png"));
  EXPECT_EQ(ps->Page(), "input");
  EXPECT_FALSE(ps->IsDirty()) << "drawing the page changes nothing";

  ASSERT_TRUE(ws->Has("input.focus"));
  ws->Show("input.focus");
  ASSERT_NO_FATAL_FAILURE(shot("input.focus", "src/cmd/vorn/cli/testdata/input-focus-panel.png"));

  ASSERT_TRUE(ws->Has("input.devices"));
  ws->Show("input.devices");
  ASSERT_TRUE(ws->Tree->Maximize("input.devices"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Step());
  const std::string before = uitest::Dump(*s->App->UIList());
  auto [x, y] = settingsTextAt(before, "Virtual Gamepad");
  ASSERT_GE(x, 0) << before;
  for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)})
    ASSERT_NO_FATAL_FAILURE(e2eMouse(*s, type, int(x + 4), int(y + 6)));
  ASSERT_NO_FATAL_FAILURE(shot("input.devices", "src/cmd/vorn/cli/testdata/input-devices-panel.png"));
  const std::string after = uitest::Dump(*s->App->UIList());
  EXPECT_NE(after.find("Pad 1: Virtual Gamepad"), std::string::npos) << "the pad is connected:\n" << after;
  s->Close();
}

}  // namespace
}  // namespace vorn::cmd
