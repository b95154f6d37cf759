/*
 * Writes records straight into a Sink, draws the Panel on a test UI driver and checks both its
 * accessors and a text dump of what was drawn. Input is queued on the driver and takes effect in
 * the next frame, so the tests alternate between logging or clicking and calling frame(). Pointer
 * positions are worked out from the panel's layout.
 */
#include "vorn/editor/panels/console/console.hpp"

#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::console {
namespace {

using log::F;
using log::Field;
using log::Level;

class ConsolePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    drv_.Ctx().Clipboard = &clip_;
    panel_.OnOpen = [this](std::string_view p, int64_t l) { opened_.emplace_back(std::string(p), l); };
  }
  void log(std::string_view msg, Level l = Level::INFO, std::span<const Field> fs = {}, std::string_view ch = "editor") {
    // The record is written without Prepare, so Write formats it itself. The time 1.25 is what the
    // time column is later searched for.
    sink_.Write(log::Record{1.25, l, ch, msg, fs});
  }
  // The default width of 600 gives the wide toolbar, which starts at 480. The dump holds layer 0
  // alone.
  std::string frame(float w = 600, float h = 300) {
    return ui::uitest::DumpLayer(drv_.Frame([&](ui::core::Context& c) {
                                   services::Frame f{&c, nullptr, drv_.Time, true};
                                   panel_.Draw(f, {0, 0, w, h});
                                 }),
                                 0);
  }
  // The middle of a row of the view on screen. It needs a frame drawn before, as ListTop and
  // Scroll come from the last Draw.
  float rowY(int row) {
    return panel_.ListTop() - panel_.Scroll() + drv_.Ctx().Theme.RowHeight * (float(row) + 0.5f);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int i : panel_.View()) out.push_back(panel_.Entries()[size_t(i)].Text);
    return out;
  }

  // Declared before panel_, which keeps a pointer to it.
  Sink sink_{4000};
  Panel panel_{&sink_};
  ui::uitest::Driver drv_{600, 300};
  ui::uitest::FakeClipboard clip_;
  std::vector<std::pair<std::string, int64_t>> opened_;
};

TEST_F(ConsolePanel, FiltersByLevelAndFoldedSearch) {
  log("Build started");
  log("the BUILD failed", Level::ERROR);
  log("unrelated warning", Level::WARN, {}, "build");
  log("Überprüfung läuft", Level::INFO);
  // DEBUG falls under the Info toggle, so this row is the third in "Info 3" below.
  log("fine", Level::DEBUG, {}, "Build");
  frame();
  EXPECT_EQ(panel_.View().size(), 5u);

  panel_.Search() = "  Build ";
  frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Build started", "the BUILD failed", "unrelated warning"}))
      << "the channel matches only as written";
  panel_.Search() = "ÜBERPRÜFUNG";
  frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Überprüfung läuft"})) << "case folds beyond ASCII";

  // The level toggles in the wide toolbar: Clear, then Info, Warn, Error.
  panel_.Search().clear();
  frame();
  const float y = drv_.Ctx().Theme.RowHeight / 2;
  // Clear takes 60 and a gap of 4, and the toggles are 84 wide with gaps of 4, so their centres
  // lie at 106, 194 and 282.
  for (float x : {60.0f + 4 + 42, 60.0f + 4 + 88 + 42, 60.0f + 4 + 176 + 42}) {
    drv_.Move(x, y).Press().Release();
    frame();
  }
  // One more frame, since the toolbar is drawn after the view is built and the last click has not
  // filtered anything yet.
  const std::string all = frame();
  EXPECT_TRUE(panel_.View().empty()) << "every level is off";
  EXPECT_NE(all.find("Info 3"), std::string::npos) << "the counts stay the sink's totals";
  EXPECT_NE(all.find("Warn 1"), std::string::npos);
  EXPECT_NE(all.find("Error 1"), std::string::npos);
}

TEST_F(ConsolePanel, RepeatsSelectionAndOpeningAPlace) {
  const Field at[] = {F("path", "scripts/player.vns"), F("line", int64_t(12))};
  // Equal records in a row are merged into one entry with a count of 3, which makes the next
  // record row 1.
  for (int i = 0; i < 3; ++i) log("again");
  log("with a place", Level::WARN, at);
  const std::string d = frame();
  EXPECT_NE(d.find("(3) again"), std::string::npos) << d;

  // The first click selects the row, which also ends following; the second, in the next frame,
  // completes the double click.
  drv_.Move(200, rowY(1)).Press().Release();
  frame();
  drv_.Move(200, rowY(1)).Press().Release();
  frame();
  ASSERT_EQ(opened_.size(), 1u) << "a double-click opens the place";
  EXPECT_EQ(opened_[0], (std::pair<std::string, int64_t>{"scripts/player.vns", 12}));
  EXPECT_EQ(panel_.Selected(), 1);
  EXPECT_FALSE(panel_.Following());

  for (int i = 0; i < 5; ++i) log("later " + std::to_string(i));
  frame();
  ASSERT_GE(panel_.Selected(), 0);
  // The row has kept its selection by ID, and its text carries the fields as " key=value" after
  // the message.
  EXPECT_EQ(panel_.Entries()[size_t(panel_.Selected())].Text, "with a place path=scripts/player.vns line=12");
  sink_.Clear();
  frame();
  EXPECT_EQ(panel_.Selected(), -1);
}

TEST_F(ConsolePanel, FollowsUntilScrolledUp) {
  for (int i = 0; i < 60; ++i) log("line " + std::to_string(i));
  frame();
  frame();
  const float end = panel_.Scroll();
  EXPECT_GT(end, 0);
  log("one more");
  frame();
  EXPECT_GT(panel_.Scroll(), end) << "new rows keep the list at its end";
  // A positive wheel step scrolls towards older rows, which ends following, so the row logged
  // afterwards must not move the list.
  drv_.Move(300, 150).Wheel(1);
  frame();
  EXPECT_FALSE(panel_.Following());
  const float held = panel_.Scroll();
  log("and another");
  frame();
  EXPECT_EQ(panel_.Scroll(), held);
}

TEST_F(ConsolePanel, MenuCopiesAndTheAgentPrompt) {
  const Field at[] = {F("path", "scenes/main.vnscene")};
  log("lost <node>", Level::ERROR, at);
  frame();
  // Button 1 is the right button here and opens the menu of the row.
  drv_.Move(200, rowY(0)).Press(1).Release(1);
  frame();
  std::string asked;
  panel_.Ask = [&](std::string_view p) { asked = p; };
  // Dumps all that was drawn rather than layer 0, so that the popup's entries can be found.
  const std::string menu = ui::uitest::Dump(drv_.Frame([&](ui::core::Context& c) {
    services::Frame f{&c, nullptr, drv_.Time, true};
    panel_.Draw(f, {0, 0, 600, 300});
  }));
  ASSERT_NE(menu.find("Copy location"), std::string::npos) << menu;
  // The popup lists its entries one row each from its top.
  const auto pr = drv_.Ctx().PopupRect(drv_.Ctx().ID("console-entry-menu"));
  const float R = drv_.Ctx().Theme.RowHeight;
  // Two and a half rows below the padding is the middle of the third entry, "Copy location".
  drv_.Move(pr.X + 30, pr.Y + drv_.Ctx().Theme.Padding + R * 2.5f).Press().Release();
  frame();
  EXPECT_EQ(clip_.Value, "scenes/main.vnscene") << "line 0: the path alone";

  const Entry e = panel_.Entries()[0];
  const std::string p = Panel::Prompt(e);
  const size_t nl = p.find('\n');
  // Cuts out the second line of the prompt, between its first two newlines. It is there because
  // the record has a path and no line.
  EXPECT_EQ(p.substr(nl + 1, p.find('\n', nl + 1) - nl - 1), "Source line unknown.");
  // The angle brackets of "lost <node>" leave details() as JSON escapes.
  EXPECT_NE(p.find("\\u003cnode\\u003e"), std::string::npos);
}

TEST_F(ConsolePanel, NarrowToolbarAndMarkTint) {
  log("a");
  const std::string narrow = frame(400);
  EXPECT_NE(narrow.find("\"I 1\""), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("\"Tail\""), std::string::npos);
  EXPECT_EQ(narrow.find("\"1.25\""), std::string::npos) << "no time column when narrow";
  EXPECT_NE(frame().find("\"1.25\""), std::string::npos);

  // The copy holds one entry at this point, so "b" at position 1 is the first to be tinted.
  panel_.Mark(drv_.Time);
  log("b");
  const std::string tinted = frame();
  drv_.Time += 4;
  EXPECT_NE(tinted, frame()) << "the tint fades after three seconds";
}

TEST_F(ConsolePanel, FullRingAtMarkTintsNothing) {
  Sink small(3);
  Panel panel(&small);
  for (const char* m : {"a", "b", "c"}) small.Write(log::Record{0, Level::INFO, "editor", m, {}});
  auto draw = [&] {
    return ui::uitest::DumpLayer(drv_.Frame([&](ui::core::Context& c) {
                                   services::Frame f{&c, nullptr, drv_.Time, true};
                                   panel.Draw(f, {0, 0, 600, 300});
                                 }),
                                 0);
  };
  const std::string before = draw();
  panel.Mark(drv_.Time);
  // The ring holds three entries, so "d" pushes out "a" and the positions remain 0 to 2, below the
  // marked length of 3.
  small.Write(log::Record{0, Level::INFO, "editor", "d", {}});
  const std::string after = draw();
  drv_.Time += 4;
  EXPECT_EQ(after, draw()) << "positions stay below the ring's length: no row is tinted";
}

// A warm frame allocates as much over 40 entries as over 4,000: nothing per entry.
TEST_F(ConsolePanel, WarmFrameWithASearchAllocatesNothingPerEntry) {
  auto perFrame = [&](int n) {
    Sink sink(4000);
    Panel panel(&sink);
    for (int i = 0; i < n; ++i) {
      // The running number makes each text different; equal neighbours would be merged and leave
      // fewer than n entries.
      const Field fs[] = {F("i", i)};
      sink.Write(log::Record{1, Level(i % 5), "editor", i % 7 ? "asset imported" : "Asset FAILED to import", fs});
    }
    panel.Search() = "failed";
    auto draw = [&] {
      drv_.Frame([&](ui::core::Context& c) {
        services::Frame f{&c, nullptr, drv_.Time, true};
        panel.Draw(f, {0, 0, 600, 300});
      });
    };
    // Two frames let the buffers grow to their size before the count starts.
    draw();
    draw();
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    draw();
    draw();
    // Every seventh record from 0 on matches, so the count is n / 7 rounded up: 46 / 7 gives 6 for
    // 40 entries, 4006 / 7 gives 572 for 4000.
    EXPECT_EQ(panel.View().size(), size_t((n + 6) / 7));
    return vorn::core::stats::HeapAllocObjects() - before;
  };
  const uint64_t few = perFrame(40), many = perFrame(4000);
  EXPECT_EQ(many, few);
}

}  // namespace
}  // namespace vorn::editor::panels::console
