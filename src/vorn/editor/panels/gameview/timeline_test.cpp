/*
 * Drives a TimelineBar with simulated pointer input and checks which scrub and seek calls reach a
 * fake recording, and in what order. The fixture's frame() runs Apply before Draw. Apply takes no
 * UI context, so what a Draw picks up from the pointer can need the next frame's Apply to reach
 * the source, which is why several steps draw twice. The tests share one bar and one fake, and set
 * fields of the fake's timeline to choose the case.
 */
#include <gtest/gtest.h>

#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::editor::panels::gameview {
namespace {

// A recording as the timeline sees it; seeks and scrubs recorded.
struct fakeScrubber final : Scrubber {
  play::Timeline t;
  play::State state = play::StatePaused;
  std::vector<std::string> calls;
  vorn::core::errs::Error fail;
  vorn::core::errs::Status Scrub(int64_t f) override {
    // Logged before the failure check, so a refused call still counts in calls while the cursor
    // stays where it was.
    calls.push_back("scrub " + std::to_string(f));
    if (fail) return std::unexpected(fail);
    t.Cursor = f;
    return {};
  }
  vorn::core::errs::Status Seek(int64_t f) override {
    calls.push_back("seek " + std::to_string(f));
    if (fail) return std::unexpected(fail);
    t.Cursor = f;
    return {};
  }
  play::State State() const override { return state; }
  uint64_t Ticks() const override { return 7; }
  play::Timeline Timeline() const override { return t; }
};

class TimelineTest : public ::testing::Test {
 protected:
  // The cursor starts at the usable end, so a drag to a lower frame goes back in time. Frames 0 to
  // 9 exist but lie below the floor.
  void SetUp() override {
    src_.t.Frames = 100;
    src_.t.Cursor = 100;
    src_.t.Usable = 100;
    src_.t.Floor = 10;
  }
  // One Game panel frame: apply first, then draw.
  void frame() {
    drv_.Frame([&](ui::core::Context& c) {
      bar_.Apply();
      bar_.Draw(c, 0, 0, 600, 300);
    });
  }
  // The x of a frame on the track: with a track 500 wide, frame 40 lies 200 right of its left
  // edge. The 100 must equal Frames from SetUp, and a frame must be drawn first so that the bar
  // has a layout.
  float at(int64_t f) { return bar_.TrackLeft() + float(f) * bar_.TrackWidth() / 100; }
  float y() { return bar_.Bar().Y + bar_.Bar().H / 2; }

  fakeScrubber src_;
  TimelineBar bar_{&src_};
  ui::uitest::Driver drv_{600, 300};
};

TEST_F(TimelineTest, DraggingScrubsAndTheReleaseCommitsOnce) {
  frame();
  drv_.Move(at(50), y()).Press();
  frame();
  drv_.Move(at(40) + 1, y());
  frame();
  frame();
  drv_.Release();
  frame();
  frame();
  // Every position was scrubbed while dragging; the release found the last one shown and
  // needs no commit.
  ASSERT_FALSE(src_.calls.empty());
  EXPECT_EQ(src_.calls.back(), "scrub 40");
  EXPECT_EQ(std::count_if(src_.calls.begin(), src_.calls.end(), [](const std::string& s) { return s.starts_with("seek"); }),
            0);
  // Past the ends the handle pins to the floor and the usable end.
  drv_.Move(at(50), y()).Press();
  frame();
  // The window's left edge would mean frame 0 or less, and the floor raises that to 10.
  drv_.Move(0, y());
  frame();
  EXPECT_EQ(bar_.Pending(), 10);
  drv_.Move(599, y());
  frame();
  EXPECT_EQ(bar_.Pending(), 100);
  drv_.Release();
  frame();
  frame();
}

TEST_F(TimelineTest, WithoutKeyframesGoingBackWaitsForTheRelease) {
  src_.t.KeysOff = "plain";
  frame();
  drv_.Move(at(60), y()).Press();
  frame();
  // Both 60 and 30 lie before the cursor at 100, so neither position may be sent while the button
  // is down.
  drv_.Move(at(30), y());
  frame();
  frame();
  EXPECT_TRUE(src_.calls.empty());  // back: only the handle moves
  drv_.Release();
  frame();
  frame();
  EXPECT_EQ(src_.calls, std::vector<std::string>{"seek 30"});
}

TEST_F(TimelineTest, AnErrorStaysUntilTheNextPressAndBlockedShowsOnlyTheReason) {
  src_.fail = vorn::core::errs::New("editor.command", "rewind works during Play");
  frame();
  drv_.Move(at(50), y()).Press();
  frame();
  frame();
  EXPECT_FALSE(bar_.Error().empty());
  // The refused scrub is already in this count, so an equal size later proves that the drag sent
  // nothing more.
  const size_t n = src_.calls.size();
  drv_.Move(at(45), y());
  frame();
  EXPECT_EQ(src_.calls.size(), n);  // no more scrubs in this drag
  drv_.Release();
  frame();
  EXPECT_FALSE(bar_.Error().empty());
  drv_.Move(at(50), y()).Press();
  frame();
  EXPECT_TRUE(bar_.Error().empty());
  drv_.Release();
  frame();

  // Only Draw runs from here, on an empty timeline. The fake still reports 7 ticks, so the missing
  // "tick" text shows that the reason replaces the readout.
  src_.t = {};
  src_.t.Blocked = "Rewind is off: module net";
  src_.state = play::StateStopped;
  const ui::draw::List& l = drv_.Frame([&](ui::core::Context& c) { bar_.Draw(c, 0, 0, 600, 300); });
  const std::string dump = ui::uitest::Dump(l);
  EXPECT_NE(dump.find("Rewind is off: module net"), std::string::npos);
  EXPECT_EQ(dump.find("tick"), std::string::npos);
}

TEST_F(TimelineTest, ANarrowBarHasATrackOfOnePixel) {
  // At a width of 12 nothing is left for the bar, yet the track keeps one pixel, so a division by
  // its width stays defined.
  drv_.Frame([&](ui::core::Context& c) { bar_.Draw(c, 0, 0, 12, 300); });
  EXPECT_EQ(bar_.Bar().W, 0);
  EXPECT_EQ(bar_.TrackWidth(), 1);
  // 1572864 is 1.5 times 1048576, so the unit is the binary megabyte.
  EXPECT_EQ(MB(1572864), "1.5 MB");
}

}  // namespace
}  // namespace vorn::editor::panels::gameview
