/*
 * Checks the life of a drag by running whole UI frames: Rig offers an int payload from src, lets
 * dst ask for it and then calls State::Frame, which is the order State needs. The tests script the
 * pointer between frames and compare the events collected through Trace, so that a drop, a cancel
 * and a plain click can be told apart.
 */
#include "vorn/ui/dnd/dnd.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::ui::dnd {
namespace {

struct Rig {
  uitest::Driver d;
  State s;
  std::vector<std::string> trace;
  const core::mathx::Rect src{0, 0, 50, 20}, dst{100, 0, 50, 20};
  std::vector<std::string_view> kinds{"asset"};
  bool got = false;
  int gotCount = 0;
  Rig() {
    s.Trace = [this](std::string_view ev, const Payload&) { trace.emplace_back(ev); };
  }
  // With second set, the target asks again after a drop in the same frame; if the payload were
  // still there, gotCount would reach 2.
  void frame(bool second = false) {
    d.Frame([&](core::Context& c) {
      const core::ID id = c.ID("source");
      c.Pressed(id, src);
      s.Source(c, id, "asset", "Tree", 7);
      auto [p, ok] = s.Target(c, kinds, dst);
      if (ok) {
        got = true;
        ++gotCount;
        ASSERT_NE(p.Data.As<int>(), nullptr);
        EXPECT_EQ(*p.Data.As<int>(), 7);
        // The stored type must match exactly: an int is not readable as a long.
        EXPECT_EQ(p.Data.As<long>(), nullptr);
      }
      if (second && s.Target(c, kinds, dst).second) ++gotCount;
      s.Frame(c);
    });
  }
};

TEST(DragDrop, ThresholdAndDropOnce) {
  Rig r;
  r.d.Move(10, 10).Press();
  r.frame();
  r.d.Move(16, 10);  // exactly 6 pixels: still pending
  r.frame();
  EXPECT_FALSE(r.s.Active());
  r.d.Move(16.1f, 10);
  r.frame();
  EXPECT_TRUE(r.s.Active());
  EXPECT_EQ(r.d.Ctx().Captured(), r.d.Ctx().ID("source"));
  r.d.Move(120, 10);
  r.frame();
  r.d.Release();
  r.frame(true);
  EXPECT_TRUE(r.got);
  EXPECT_EQ(r.gotCount, 1);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"drag started", "dropped"}));
  EXPECT_FALSE(r.s.Active());
}

TEST(DragDrop, ClickStartsNothingAndRefusedKindCancels) {
  Rig r;
  r.d.Move(10, 10).Press();
  r.frame();
  r.d.Release();
  r.frame();
  EXPECT_TRUE(r.trace.empty());

  // The source still offers "asset", so dst now refuses it: the cursor shows that while hovering,
  // and the release ends in a cancel.
  r.kinds = {"scene"};
  r.d.Move(10, 10).Press();
  r.frame();
  r.d.Move(120, 10);
  r.frame();
  EXPECT_EQ(r.d.Ctx().CursorShape(), core::CursorNotAllowed);
  r.d.Release();
  r.frame();
  EXPECT_FALSE(r.got);
  EXPECT_EQ(r.trace.back(), "drag cancelled, no target accepted it");
}

TEST(DragDrop, ExternalDropsLiveOneFrameAndClipsHide) {
  Rig r;
  // The point (300, 300) lies outside dst, so Frame cancels within the same frame; (110, 10) below
  // lies inside and is taken with no button release.
  r.s.External("asset", "", 7, 300, 300);
  r.frame();
  EXPECT_FALSE(r.got);
  EXPECT_EQ(r.trace.back(), "drag cancelled, no target accepted it");
  r.s.External("asset", "", 7, 110, 10);
  r.frame();
  EXPECT_TRUE(r.got);
  // Outside the current clip a target is not hovered.
  r.s.External("asset", "", 7, 110, 10);
  r.d.Frame([&](core::Context& c) {
    c.PushClip({0, 0, 50, 50});
    EXPECT_FALSE(r.s.Hovering(c, r.dst));
    c.PopClip();
    EXPECT_TRUE(r.s.Hovering(c, r.dst));
    r.s.Frame(c);
  });
}

}  // namespace
}  // namespace vorn::ui::dnd
