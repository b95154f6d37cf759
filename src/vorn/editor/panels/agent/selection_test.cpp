#include <gtest/gtest.h>

#include "vorn/editor/panels/agent/fixture_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

// Every glyph of the test font is 7 wide; a point a little right of a glyph's left edge
// lies before its middle, so it selects from that glyph on.
constexpr float kGlyph = ui::uitest::kGlyphAdvance;

class AgentSelection : public AgentPanel {
 protected:
  void SetUp() override {
    AgentPanel::SetUp();
    drv.Ctx().Clipboard = &drv.Clip;
  }
  // Where a text was drawn last (its left edge and top).
  std::pair<float, float> at(std::string_view text) {
    const std::string out = shot();
    const size_t k = out.find("\"" + std::string(text) + "\"");
    EXPECT_NE(k, std::string::npos) << text << "\n" << out;
    float x = 0, y = 0;
    if (k != std::string::npos) std::sscanf(out.c_str() + out.rfind('\n', k) + 1, "text %f,%f", &x, &y);
    return {x, y};
  }
  // A press at one glyph of a drawn text, a drag to a glyph of another, a release.
  void drag(std::string_view from, int fromGlyph, std::string_view to, int toGlyph) {
    const auto [fx, fy] = at(from);
    const auto [tx, ty] = at(to);
    drv.Move(fx + float(fromGlyph) * kGlyph + 1, fy + 4);
    frame();
    drv.Press();
    frame();
    drv.Move((fx + tx) / 2, (fy + ty) / 2);
    frame();
    drv.Move(tx + float(toGlyph) * kGlyph + 1, ty + 4);
    frame();
    drv.Release();
    frame();
  }
  std::string copied() {
    drv.Clip.Value = "<nothing>";
    drv.Key(6, 2);  // Ctrl+C
    frame();
    return drv.Clip.Value;
  }
  void conversation(fakeHost& h, std::string_view agent) {
    make(h);
    panel->Submit("alpha beta gamma");
    h.events = {{.Kind = agentui::EventToolCall, .Tool = "scene_tree", .CallID = "c1", .Args = "{}"},
                {.Kind = agentui::EventToolResult, .Tool = "scene_tree", .CallID = "c1", .Result = "ok"},
                {.Kind = agentui::EventText, .Text = std::string(agent)},
                {.Kind = agentui::EventTurnDone}};
    h.busy = false;
    step();
    frame();
  }
};

TEST_F(AgentSelection, ADragAcrossMessagesCopiesTheirPiecesAndNothingBetween) {
  fakeHost& h = own<fakeHost>();
  conversation(h, "delta epsilon");
  drag("alpha beta gamma", 6, "delta epsilon", 9);
  EXPECT_TRUE(panel->Chat().PickMoved());
  EXPECT_EQ(copied(), "beta gamma\n\ndelta eps");
  // Backwards, the same text.
  drag("delta epsilon", 9, "alpha beta gamma", 6);
  EXPECT_EQ(copied(), "beta gamma\n\ndelta eps");
  // A click without movement leaves an empty selection: nothing to copy.
  const auto [x, y] = at("alpha beta gamma");
  drv.Move(x + 10, y + 4);
  frame();
  drv.Press();
  frame();
  drv.Release();
  frame();
  EXPECT_FALSE(panel->Chat().PickMoved());
  EXPECT_EQ(copied(), "<nothing>");
}

TEST_F(AgentSelection, AgentTextCopiesAsSeenWrappedTablesAndCodeKept) {
  fakeHost& h = own<fakeHost>();
  const std::string para =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen";
  conversation(h, para + "\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nif x:\n\treturn\n```\n");
  const auto [x0, y0] = at("one two three four five six seven eight nine ten");
  const auto [x1, y1] = at("    return");
  drv.Move(x0 + 1, y0 + 4);
  frame();
  drv.Press();
  frame();
  drv.Move(x1 + 400, y1 + 4);
  frame();
  drv.Release();
  frame();
  EXPECT_EQ(copied(), para + "\na\tb\n1\t2\nif x:\n\treturn");
}

TEST_F(AgentSelection, TheCopyMenuKeepsOrCollapsesTheSelectionAndOffersTheCodeBlock) {
  fakeHost& h = own<fakeHost>();
  conversation(h, "look here\n\n```\nlet a = 1\n```\n");
  drag("alpha beta gamma", 0, "alpha beta gamma", 5);
  // A right-click inside the selection keeps it.
  const auto [ux, uy] = at("alpha beta gamma");
  drv.Move(ux + 2 * kGlyph + 1, uy + 4);
  frame();
  drv.Press(1);
  frame();
  drv.Release(1);
  std::string out = shot();
  EXPECT_NE(out.find("Copy selection"), std::string::npos);
  EXPECT_EQ(out.find("Copy code block"), std::string::npos) << "a user message has no code block";
  clickText("Copy selection");
  EXPECT_EQ(drv.Clip.Value, "alpha");
  // On the agent's code block: the menu offers it, and a right-click outside the selection
  // collapsed it.
  const auto [cx, cy] = at("let a = 1");
  drv.Move(cx + 2, cy + 4);
  frame();
  drv.Press(1);
  frame();
  drv.Release(1);
  out = shot();
  ASSERT_NE(out.find("Copy code block"), std::string::npos) << out;
  clickText("Copy code block");
  EXPECT_EQ(drv.Clip.Value, "let a = 1");
  EXPECT_EQ(copied(), "<nothing>") << "the right-click outside collapsed the selection";
  // The original message, as the agent wrote it.
  drv.Move(cx + 2, cy + 4);
  frame();
  drv.Press(1);
  frame();
  drv.Release(1);
  clickText("Copy original message");
  EXPECT_EQ(drv.Clip.Value, "look here\n\n```\nlet a = 1\n```\n");
}

TEST_F(AgentSelection, DraggingAboveTheTranscriptScrollsUpALineAFrame) {
  fakeHost& h = own<fakeHost>();
  make(h);
  for (int i = 0; i < 40; ++i) {
    panel->Submit("message " + std::to_string(i));
    h.busy = false;
    step();
  }
  frame();
  const float start = panel->Chat().ScrollOffset();
  ASSERT_GT(start, 100);
  const auto [x, y] = at("message 39");
  drv.Move(x + 1, y + 4);
  frame();
  drv.Press();
  frame();
  drv.Move(x + 1, 2);  // above the transcript, over the header
  frame();
  const float one = panel->Chat().ScrollOffset();
  frame();
  EXPECT_FLOAT_EQ(panel->Chat().ScrollOffset(), one - ui::uitest::kLineHeight);
  for (int i = 0; i < 400; ++i) frame();
  EXPECT_EQ(panel->Chat().ScrollOffset(), 0);
  EXPECT_FALSE(panel->Chat().Sticking());
  drv.Release();
  frame();
  EXPECT_NE(copied(), "<nothing>");
}

}  // namespace
}  // namespace vorn::editor::panels::agent
