/*
 * Drives the agent panel with a fake host and checks what the user would see and click. A test
 * gives the host a card, or a tool call with a prepared detail, runs frames, and then reads button
 * rectangles, the text of the drawn frame or the links that were opened. AgentDetails adds the
 * shared steps for opening a tool's detail and for resting the pointer on a text. The host has to
 * be made before either helper is used.
 */
#include <gtest/gtest.h>

#include "vorn/editor/panels/agent/fixture_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

TEST(AgentPanelCallbacks, MentionGroupIcons) {
  // The label has to match exactly: "nodes" in lower case gets no icon, and neither does an
  // unlisted or empty label.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Nodes", "cat.node"}, {"Assets", "panel.assets"}, {"Scripts", ""}, {"", ""}, {"nodes", ""}};
  for (auto [label, icon] : cases) EXPECT_EQ(MentionGroupIcon(label), icon) << label;
}

TEST_F(AgentPanel, CardButtonsFlowSixApart) {
  fakeHost& h = own<fakeHost>();
  make(h);
  agentui::Card done = card(1);
  done.State = agentui::StateApplied;
  done.CanUndo = true;
  done.Applied = {{.Op = "set", .Node = "Player", .NodeID = *vorn::core::ids::ParseNodeID("0000000000000000000000000000000a")}};
  h.cards = {done};
  step();
  panel->Chat().Expand();  // a finished card starts folded
  frame();
  const auto undo = panel->Spot("card.1.undo"), select = panel->Spot("card.1.select");
  ASSERT_TRUE(undo && select);
  EXPECT_FLOAT_EQ(undo->W, drv.Ctx().TextSize("Undo").X + 20);
  // The second button starts 6 after the first one's right edge: an undo button at 100 that is 50
  // wide puts select at 156.
  EXPECT_FLOAT_EQ(select->X, undo->X + undo->W + 6);
  EXPECT_FLOAT_EQ(select->Y, undo->Y);
}

class AgentDetails : public AgentPanel {
 protected:
  // One step of a tool whose detail is d, opened.
  void stepWith(std::string_view tool, agentui::Detail d) {
    // The detail is stored under the tool's name before step() hands the events to the panel.
    host->details[std::string(tool)] = std::move(d);
    // Both events carry call id "c1", so the result completes the step that the call began.
    host->events = {{.Kind = agentui::EventToolCall, .Tool = std::string(tool), .CallID = "c1", .Args = "{}"},
                    {.Kind = agentui::EventToolResult, .Tool = std::string(tool), .CallID = "c1", .Result = "ok"}};
    step();
    panel->Chat().Expand();
    frame();
  }
  // Rests the pointer on a drawn text for a second and gives the frame after.
  std::string rest(std::string_view label) {
    const std::string out = shot();
    // The quotes make the whole drawn text match, not a part of a longer one, and rfind takes the
    // last place it is drawn.
    const size_t at = out.rfind("\"" + std::string(label) + "\"");
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos) return {};
    float x = 0, y = 0;
    // Goes back to the start of the line holding the label and reads its position there; on the
    // very first line rfind gives npos, and adding 1 makes that 0.
    std::sscanf(out.c_str() + out.rfind('\n', at) + 1, "text %f,%f", &x, &y);
    drv.Move(x + 3, y + 4);
    for (int i = 0; i < 60; ++i) frame();
    return shot();
  }
};

TEST_F(AgentDetails, AHiddenRestShowsOnAClickAndOnlyLinkedRowsOpen) {
  fakeHost& h = own<fakeHost>();
  make(h);
  // Five rows down to depth 3, of which the first drawing must leave out two, Hand among them.
  agentui::Detail tree{.Kind = agentui::DetailTree};
  tree.Rows = {{.Title = "Root"},
               {.Title = "Player", .Depth = 1, .Link = "node:scenes/main.vnscene#0000000000000000000000000000000a"},
               {.Title = "Hand", .Depth = 2},
               {.Title = "Finger", .Depth = 3},
               {.Title = "Enemy", .Depth = 1}};
  stepWith("scene_tree", tree);
  std::string out = shot();
  EXPECT_NE(out.find("\"+2 more\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"Hand\""), std::string::npos);
  clickText("+2 more");
  out = shot();
  EXPECT_NE(out.find("\"Finger\""), std::string::npos);
  EXPECT_EQ(out.find("more\""), std::string::npos) << "the link is gone once all rows show";
  // A row without a link does nothing; one with a link opens it.
  clickText("Enemy");
  // Checked before the linked row is clicked, so an entry added by the plain row would show.
  EXPECT_TRUE(opened.empty());
  clickText("Player");
  EXPECT_EQ(opened, std::vector<std::string>{"node:scenes/main.vnscene#0000000000000000000000000000000a"});
  (void)h;
}

TEST_F(AgentDetails, OnlyALinkedChipExplainsItself) {
  fakeHost& h = own<fakeHost>();
  make(h);
  agentui::Detail chips{.Kind = agentui::DetailChips};
  // Both chips have an explaining text and the same group; only the link differs, so it alone
  // decides whether resting shows the text and a click opens something.
  chips.Rows = {{.Title = "Plain", .Text = "a plain chip", .Group = "Found"},
                {.Title = "Linked", .Text = "a linked chip", .Group = "Found", .Link = "doc:scripting/signals"}};
  stepWith("docs_search", chips);
  EXPECT_NE(shot().find("\"Found\""), std::string::npos) << "the group heading";
  EXPECT_EQ(rest("Plain").find("a plain chip"), std::string::npos);
  EXPECT_NE(rest("Linked").find("a linked chip"), std::string::npos);
  clickText("Plain");
  EXPECT_TRUE(opened.empty());
  clickText("Linked");
  EXPECT_EQ(opened, std::vector<std::string>{"doc:scripting/signals"});
  (void)h;
}

}  // namespace
}  // namespace vorn::editor::panels::agent
