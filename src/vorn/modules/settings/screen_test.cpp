// The settings screen laid out in a test UI context and driven by clicks and keys: what
// small outputs show, Escape in the opening frame, tabs, staging, Apply in one
// transaction with the confirmation bar, refused values, Defaults and closing.
#include <gtest/gtest.h>

#include <string>

#include "vorn/core/clock/clock.hpp"
#include "vorn/modules/settings/fixture_test.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::settings {
namespace {

using testing::settingsGame;
namespace uitest = vorn::ui::uitest;

const char* const kIdle = R"(package game

script Hero {
	func Update(dt float) {}
}
)";

constexpr int kEscapeKey = 41;

// A played world whose screen is at hand.
struct screenGame : settingsGame {
  View* v = nullptr;
  void open() {
    ASSERT_NO_FATAL_FAILURE(settingsGame::open(kIdle));
    v = Of(w.world);
    ASSERT_NE(v, nullptr);
  }
};

// A test UI context with the editor theme, as the screen uses.
struct screenDriver {
  uitest::Driver d;
  View* v;
  std::string last;  // the dump of the last frame
  screenDriver(View* v, float w, float h) : d(w, h), v(v) { d.Ctx().Theme = ui::theme::Editor(); }
  void frame() {
    last = uitest::Dump(d.Frame([&](ui::core::Context& c) { v->DrawUI(c, d.Width, d.Height); }));
  }
  // The top left of the nth drawing of a text, or (-1, -1).
  std::pair<float, float> at(std::string_view text, int nth = 0) const {
    const std::string q = " \"" + std::string(text) + "\" ";
    size_t i = last.find(q);
    for (; nth > 0 && i != std::string::npos; --nth) i = last.find(q, i + 1);
    if (i == std::string::npos) return {-1, -1};
    const size_t start = last.rfind('\n', i) + 1;
    const std::string line = last.substr(start, i - start);  // "text X,Y"
    const size_t sp = line.find(' '), comma = line.find(',');
    return {std::stof(line.substr(sp + 1, comma - sp - 1)), std::stof(line.substr(comma + 1))};
  }
  // Clicks a drawn text (inside its button) and draws the frame that sees the click.
  void click(std::string_view text, int nth = 0) {
    auto [x, y] = at(text, nth);
    ASSERT_GE(x, 0) << "no text \"" << text << "\" in\n" << last;
    d.Click(x + 2, y + 4);
    frame();
  }
};

TEST(SettingsScreen, SmallOutputsShowOnlyTheDim) {
  screenGame g;
  ASSERT_NO_FATAL_FAILURE(g.open());
  View* v = g.v;
  v->Open();
  struct Case {
    float w, h;
    bool panel;
  } cases[] = {{271, 400, false}, {272, 400, true}, {400, 211, false}, {400, 212, true}, {1920, 1080, true}};
  for (const Case& c : cases) {
    screenDriver s(v, c.w, c.h);
    s.frame();
    EXPECT_NE(s.last.find("rect 0,0 "), std::string::npos) << "the dim";
    EXPECT_EQ(s.last.find("\"Settings\"") != std::string::npos, c.panel) << c.w << "x" << c.h << "\n" << s.last;
  }
  // Even with only the dim drawn, Escape still closes in a later frame.
  screenDriver s(v, 200, 150);
  g.w.Frame();
  s.d.Key(kEscapeKey);
  s.frame();
  EXPECT_FALSE(v->Opened());
}

TEST(SettingsScreen, TabsStageAndOneApplyCommitsThemAll) {
  screenGame g;
  ASSERT_NO_FATAL_FAILURE(g.open());
  View* v = g.v;
  const est::Key flag = g.store->Key("probe.flag"), stuck = g.store->Key("probe.stuck"),
                 mode = g.store->Key("probe.mode");
  v->Open();
  screenDriver s(v, 1000, 700);
  // Escape in the frame that opened the screen does not close it.
  s.d.Key(kEscapeKey);
  s.frame();
  EXPECT_TRUE(v->Opened());
  EXPECT_EQ(v->Cat(), "Display");

  ASSERT_NO_FATAL_FAILURE(s.click("Gameplay"));
  EXPECT_EQ(v->Cat(), "Gameplay");
  ASSERT_EQ(v->Keys(), (std::vector<est::Key>{stuck, flag})) << "sorted by order";
  s.frame();
  // The two switches show "Off": the first is Stuck's (order 10), the second Flag's.
  ASSERT_NO_FATAL_FAILURE(s.click("Off", 1));
  ASSERT_EQ(v->Staged(), 1u);
  EXPECT_EQ(v->Shown(flag).I, 1);
  EXPECT_EQ(g.store->Value(flag).I, 0) << "staged, not applied";

  // A staged value on another tab is applied by the same Apply.
  v->Stage(mode, schema::Value{.Kind = schema::Kind::Int64, .I = 5});
  ASSERT_NO_FATAL_FAILURE(s.click("Apply"));
  EXPECT_EQ(v->Staged(), 0u);
  EXPECT_EQ(g.store->Value(flag).I, 1);
  EXPECT_EQ(g.store->Value(mode).I, 5);
  ASSERT_TRUE(g.store->Pending().first) << "a confirm setting was applied";
  g.mod->tick(0.7);  // 14.3 s left show as 15
  s.frame();
  EXPECT_NE(s.last.find("\"Keep these display settings? Reverting in 15 s\""), std::string::npos) << s.last;
  ASSERT_NO_FATAL_FAILURE(s.click("Keep"));
  EXPECT_FALSE(g.store->Pending().first);
  s.frame();
  EXPECT_EQ(s.last.find("Reverting"), std::string::npos);

  // A refused value keeps every staged value and shows the error in the footer.
  v->Stage(stuck, schema::Value{.Kind = schema::Kind::Bool, .I = 1});
  v->Stage(flag, schema::Value{.Kind = schema::Kind::Bool, .I = 0});
  ASSERT_NO_FATAL_FAILURE(s.click("Apply"));
  EXPECT_EQ(v->Staged(), 2u);
  EXPECT_EQ(g.store->Value(flag).I, 1) << "rolled back with the failing hook";
  EXPECT_NE(v->Note().find("the probe is stuck"), std::string::npos) << v->Note();
  s.frame();
  EXPECT_NE(s.last.find("the probe is stuck"), std::string::npos) << "the note shows in the footer";
  // Revert drops the staged values and the note.
  ASSERT_NO_FATAL_FAILURE(s.click("Revert"));
  EXPECT_EQ(v->Staged(), 0u);
  EXPECT_TRUE(v->Note().empty());

  // Defaults stages the defaults of this tab's rows only; nothing changes until Apply.
  ASSERT_NO_FATAL_FAILURE(s.click("Defaults"));
  EXPECT_EQ(v->Staged(), 2u);
  EXPECT_EQ(v->Shown(flag).I, 0);
  EXPECT_EQ(g.store->Value(flag).I, 1);
  EXPECT_EQ(g.store->Value(mode).I, 5);

  // Closing discards the staged values; reopening keeps the category, scrolled to the top.
  g.w.Frame();
  s.d.Key(kEscapeKey);
  s.frame();
  EXPECT_FALSE(v->Opened());
  EXPECT_FALSE(g.w.world->Time->Paused());
  EXPECT_EQ(v->Staged(), 0u);
  v->Open();
  EXPECT_EQ(v->Cat(), "Gameplay");
  EXPECT_EQ(v->Shown(flag).I, 1);
  s.frame();
  ASSERT_NO_FATAL_FAILURE(s.click("Close"));
  EXPECT_FALSE(v->Opened());
}

TEST(SettingsScreen, TabsThatNeedTwoLinesMoveTheRowsDown) {
  screenGame g;
  ASSERT_NO_FATAL_FAILURE(g.open());
  View* v = g.v;
  v->Open();
  // The top of the list: its clip is the first of the frame.
  auto listTop = [&](float w) {
    screenDriver s(v, w, 600);
    s.frame();
    const size_t i = s.last.find("\nclip ");
    if (i == std::string::npos) return -1.0f;
    const size_t comma = s.last.find(',', i);
    return std::stof(s.last.substr(comma + 1));
  };
  v->Select("Gameplay");
  const ui::theme::Theme t = ui::theme::Editor();
  // Three tabs fit on one line at 1000 units; at 280 the panel is 248 wide and the third
  // tab starts a second line. The panel's top is the same for both.
  const float one = listTop(1000), two = listTop(280);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  EXPECT_FLOAT_EQ(two - one, t.RowHeight + 4);
}

}  // namespace
}  // namespace vorn::modules::settings
