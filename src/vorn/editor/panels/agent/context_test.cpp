/*
 * Drives the Agent panel through a fake host, apart from a check of number texts. A test puts
 * events on the host, lets the panel take them in with a tick or a step, then reads the messages
 * sent, the transcript blocks, the meter or the text of a drawn frame. The popup opens from a
 * button that is missing while the figures are estimates, so a usage report has to come first. The
 * host's busy flag decides whether a submitted message goes out or waits in the queue.
 */
#include <gtest/gtest.h>

#include "vorn/editor/panels/agent/fixture_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

constexpr std::string_view kSummaryPrompt =
    "Write a summary of this session for a new session that continues it: what the user asked for, what you changed "
    "(files and node names), what you decided and why, and what is left to do. Do not call tools; answer with the "
    "summary only.";

TEST(AgentPanelContext, NumberTexts) {
  // The unit is chosen before rounding: 999999 is still counted in thousands and rounds to 1000k,
  // not 1M. One decimal is kept unless it is zero, so 2000 gives 2k and 12345 gives 12.3k.
  const std::pair<int64_t, std::string_view> tokens[] = {{0, "0"},          {999, "999"},       {1500, "1.5k"},
                                                         {2000, "2k"},      {12345, "12.3k"},   {999999, "1000k"},
                                                         {1000000, "1M"},   {1234567, "1.2M"}};
  for (const auto& [n, want] : tokens) EXPECT_EQ(Panel::Tokens(n), want) << n;
  EXPECT_EQ(Panel::Percent(1, 2), "50.0 %");
  EXPECT_EQ(Panel::Percent(3, 4), "75.0 %");
  EXPECT_EQ(Panel::Percent(5, 0), "0 %");
}

class AgentContext : public AgentPanel {
 protected:
  // A sent message, a scene read of 1,501 estimated tokens, and a usage report.
  void measured(int64_t used = 99000) {
    panel->Submit("Look at the scene");
    host->events = {{.Kind = agentui::EventToolCall, .Tool = "scene_tree", .CallID = "c1", .Args = "{}"},
                    {.Kind = agentui::EventToolResult, .Tool = "scene_tree", .CallID = "c1", .Result = std::string(5250, 'x')},
                    {.Kind = agentui::EventTurnDone}};
    step();
    // The host is left idle, so a test can submit at once instead of having its message queued.
    host->busy = false;
    host->events = {{.Kind = agentui::EventUsage, .Tokens = used, .Window = 200000, .Model = "opus"}};
    step();
  }
  // Gives the id of the first meter item of this tool, or 0 when there is none, which a test must
  // rule out before it builds spot names from it.
  int64_t itemOf(std::string_view tool) {
    for (const auto& it : panel->Meter()->Items())
      if (it.Tool == tool) return it.ID;
    return 0;
  }
};

// The usage report turns the meter from estimated to measured, which brings the button; 99000 of
// 200000 is 49.5 %, rounded to 50% on the button but shown exactly in the popup.
TEST_F(AgentContext, TheButtonWaitsForAUsageReportAndTheLabelRoundsHalfUp) {
  fakeHost& h = own<fakeHost>();
  make(h);
  frame();
  EXPECT_FALSE(panel->Spot("context"));  // no meter before the first message
  panel->Submit("Look at the scene");
  step();
  EXPECT_FALSE(panel->Spot("context"));  // estimated: no button
  h.busy = false;
  h.events = {{.Kind = agentui::EventUsage, .Tokens = 99000, .Window = 200000, .Model = "opus"}};
  panel->Tick();
  const std::string out = shot();
  ASSERT_TRUE(panel->Spot("context"));
  EXPECT_NE(out.find("50%"), std::string::npos) << out;  // 49.5 % shows 50%
  click("context");
  // Kept now because the spot is gone once the meter is reset, and the closing click at the end
  // still needs the place.
  const auto button = panel->Spot("context");
  const std::string pop = shot();
  EXPECT_NE(pop.find("Used: 49.5 %"), std::string::npos) << pop;
  EXPECT_NE(pop.find("99k / 200k"), std::string::npos) << pop;
  EXPECT_NE(pop.find("opus"), std::string::npos);
  // Only categories with tokens are listed, Messages always.
  EXPECT_NE(pop.find("Messages"), std::string::npos);
  // Equal first and last positions mean the word occurs at most once, so no Docs category row
  // stands beside the label.
  EXPECT_EQ(pop.find("Docs"), pop.rfind("Docs")) << "Docs only as the read limit's label";
  // A rebuild of the meter puts it back to estimated: an open popup says so.
  panel->Meter()->Reset();
  const std::string again = shot();
  EXPECT_NE(again.find("until the first answer"), std::string::npos) << again;
  EXPECT_FALSE(panel->Spot("context")) << "the button is gone";
  // The popup stays until closed: a click where the button was closes it.
  drv.Move(button->X + button->W / 2, button->Y + button->H / 2);
  frame();
  drv.Press();
  frame();
  drv.Release();
  frame();
}

// Drop and pin exclude each other on an item, and a drop takes effect with the next message, which
// resets the host's session and carries the rebuilt history.
TEST_F(AgentContext, DropAndPinThenTheNextMessageStartsAgainWithTheShortenedHistory) {
  fakeHost& h = own<fakeHost>();
  make(h);
  measured();
  click("context");
  click("ctx.cat.3");  // Scene: its items open
  const int64_t id = itemOf("scene_tree");
  ASSERT_NE(id, 0);
  const auto item = [&] { return *panel->Meter()->Item(id); };
  click("ctx.drop." + std::to_string(id));
  EXPECT_TRUE(item().Dropped);
  { const std::string out = shot(); EXPECT_NE(out.find("The next message starts the session again"), std::string::npos) << out; }
  // Pinning a dropped item takes it back; dropping a pinned one unpins it.
  click("ctx.pin." + std::to_string(id));
  EXPECT_TRUE(item().Pinned);
  EXPECT_FALSE(item().Dropped);
  click("ctx.drop." + std::to_string(id));
  EXPECT_TRUE(item().Dropped);
  EXPECT_FALSE(item().Pinned);

  panel->Submit("Now fix it");
  EXPECT_EQ(h.resets, 1);
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_TRUE(h.sent[1].starts_with("This continues an earlier session")) << h.sent[1];
  EXPECT_TRUE(h.sent[1].ends_with("\n\nNow fix it"));
  EXPECT_EQ(h.sent[1].find(std::string(100, 'x')), std::string::npos) << "the dropped result is left out";
  bool noticed = false;
  for (const auto& b : panel->Live())
    noticed |= b.Kind == blockNotice && b.Text == "Started the session again without 1 dropped results (1.5k tokens fewer)";
  EXPECT_TRUE(noticed);
  EXPECT_EQ(panel->Meter()->Dropped().first, 0);
}

TEST_F(AgentContext, PinnedEditorStateGoesFirstAndNamesAtMostTwentyLiveNodes) {
  std::string text = "scene version=1 {\n";
  std::vector<vorn::core::ids::NodeID> ids;
  for (int i = 0; i < 25; ++i) {
    // Room for 32 hex digits and the terminating zero. The ids start at 1 while the names start at
    // N0, and ids[i] belongs to the node named N followed by i.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%032x", i + 1);
    text += "  node \"" + std::string(hex) + "\" name=\"N" + std::to_string(i) + "\" {}\n";
    ids.push_back(*vorn::core::ids::ParseNodeID(hex));
  }
  openScene("scenes/main.vnscene", text + "}\n");
  fakeHost& h = own<fakeHost>();
  make(h);
  // Only the selection, nothing selected: the state alone.
  panel->PinEditor(false, true);
  panel->Submit("one");
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0], "[Editor] \n\none");
  const auto& items = panel->Meter()->Items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().Cat, agentui::CatScene);
  EXPECT_TRUE(items.back().Pinned);
  EXPECT_EQ(items.back().Label, "Open scene and selection");

  // A dead node first, then 25 live ones: the first 20 live are named.
  sel.nodes = {*vorn::core::ids::ParseNodeID("ffffffffffffffffffffffffffffffff")};
  sel.nodes.insert(sel.nodes.end(), ids.begin(), ids.end());
  panel->PinEditor(true, true);
  h.busy = false;
  panel->Submit("two");
  ASSERT_EQ(h.sent.size(), 2u);
  std::string want = "[Editor] Open scene: scenes/main.vnscene. Selected: ";
  // The dead node takes none of the twenty places: N0 to N19 are expected and N20 to N24 are left
  // out.
  for (int i = 0; i < 20; ++i) want += (i ? ", N" : "N") + std::to_string(i) + " (#" + ids[size_t(i)].String() + ")";
  EXPECT_EQ(h.sent[1], want + ".\n\ntwo");
  // Only the selection: two blanks in a row.
  panel->PinEditor(false, true);
  // Leaves the dead node and N0, so one live node remains to be named. One blank ends the header
  // and the other begins the selection's part.
  sel.nodes.resize(2);
  h.busy = false;
  panel->Submit("three");
  EXPECT_TRUE(h.sent[2].starts_with("[Editor]  Selected: N0 (#")) << h.sent[2];

  // The popup's check rows toggle the pins.
  h.busy = false;
  h.events = {{.Kind = agentui::EventUsage, .Tokens = 5000, .Window = 200000}};
  step();
  click("context");
  // The scene pin is already off, so unpinning the selection leaves no state to send and the
  // message goes out bare.
  click("ctx.pin_selection");
  panel->Submit("four");
  EXPECT_EQ(h.sent[3], "four");
}

TEST_F(AgentContext, ASummaryStartsANewSessionWhoseSeedGoesWithTheNextMessage) {
  fakeHost& h = own<fakeHost>();
  make(h);
  measured();
  // Only the applied card adds to the seed's list of nodes. Its Root/Player is shortened to Player
  // and listed once though changed twice, the change without a node is skipped, and Boss stays out
  // with the rejected card.
  agentui::Card applied = card(1), skipped = card(2);
  applied.State = agentui::StateApplied;
  applied.Changes = {{.Op = "set", .Node = "Root/Player"}, {.Op = "set", .Node = "Root/Player"},
                     {.Op = "add", .Node = "Enemy"}, {.Op = "set", .Node = ""}};
  skipped.State = agentui::StateRejected;
  skipped.Changes = {{.Op = "set", .Node = "Root/Boss"}};
  h.cards = {applied, skipped};
  step();
  click("context");
  h.busy = true;  // the button waits for the turn
  click("ctx.new_summary");
  EXPECT_FALSE(panel->Summarizing());
  h.busy = false;
  click("ctx.new_summary");
  ASSERT_TRUE(panel->Summarizing());
  EXPECT_EQ(h.sent.back(), kSummaryPrompt);
  EXPECT_EQ(panel->Meter()->Items().back().Text, "User: " + std::string(kSummaryPrompt));
  // The two deltas share a message id and are joined before the ends are trimmed, which gives
  // "Added an enemy. Left: sounds."
  h.events = {{.Kind = agentui::EventText, .Text = "  Added an enemy. ", .Delta = true, .MessageID = "m"},
              {.Kind = agentui::EventText, .Text = "Left: sounds.\n", .Delta = true, .MessageID = "m"},
              {.Kind = agentui::EventTurnDone}};
  const int resets = h.resets;
  step();
  EXPECT_FALSE(panel->Summarizing());
  EXPECT_GT(h.resets, resets);
  const std::string seed =
      "Summary of the previous session in the Vorn editor:\nAdded an enemy. Left: sounds.\nNodes changed in that "
      "session: Player, Enemy.";
  EXPECT_EQ(panel->Seed(), seed);
  ASSERT_EQ(panel->Live().size(), 2u);
  EXPECT_EQ(panel->Live()[0].Text, "New session from the summary; it goes with your next message");
  EXPECT_EQ(panel->Live()[1].Kind, blockText);
  h.busy = false;
  panel->Submit("Go on");
  // The seed goes out once, ahead of the message, and is then cleared so later messages do not
  // repeat it.
  EXPECT_EQ(h.sent.back(), seed + "\n\nGo on");
  EXPECT_EQ(panel->Seed(), "");
}

TEST_F(AgentContext, ASummaryIsDroppedWhenMessagesWaitOrTheTurnFails) {
  fakeHost& h = own<fakeHost>();
  make(h);
  measured();
  panel->SummarizeSession();
  ASSERT_TRUE(panel->Summarizing());
  panel->Submit("queued meanwhile");  // the host is busy with the summary
  ASSERT_EQ(panel->Queue().Size(), 1u);
  h.events = {{.Kind = agentui::EventText, .Text = "A summary"}, {.Kind = agentui::EventTurnDone}};
  const int resets = h.resets;
  panel->Tick();
  EXPECT_EQ(h.resets, resets);
  EXPECT_EQ(panel->Seed(), "");
  EXPECT_FALSE(panel->Summarizing());
  // An error abandons a summary; an empty one changes nothing.
  panel->QueueState().Clear();
  // The queue was emptied first, since a waiting message would by itself drop the next summary and
  // hide what the error does.
  h.busy = false;
  panel->SummarizeSession();
  // The text after the error must not bring the summary back, even with the turn reported as done.
  h.events = {{.Kind = agentui::EventError, .Text = "gone"}, {.Kind = agentui::EventText, .Text = "late"},
              {.Kind = agentui::EventTurnDone}};
  panel->Tick();
  EXPECT_FALSE(panel->Summarizing());
  EXPECT_EQ(panel->Seed(), "");
  h.busy = false;
  panel->SummarizeSession();
  h.events = {{.Kind = agentui::EventText, .Text = "  \n "}, {.Kind = agentui::EventTurnDone}};
  panel->Tick();
  EXPECT_EQ(panel->Seed(), "");
  EXPECT_EQ(h.resets, resets);
  // A refused prompt shows its error.
  h.busy = false;
  h.refuse = true;
  panel->SummarizeSession();
  EXPECT_FALSE(panel->Summarizing());
  EXPECT_EQ(panel->Live().back().Kind, blockError);
}

TEST_F(AgentContext, CompactionNotices) {
  fakeHost& h = own<fakeHost>();
  make(h);
  measured();
  // The percentage needs a token count: 150000 of the 200000 window from the earlier usage report
  // is 75.0 %. Without a count the notice names none.
  h.events = {{.Kind = agentui::EventCompacted}, {.Kind = agentui::EventCompacted, .Tokens = 150000}};
  panel->Tick();
  const auto& live = panel->Live();
  ASSERT_GE(live.size(), 2u);
  EXPECT_EQ(live[live.size() - 2].Text, "Context compacted");
  EXPECT_EQ(live.back().Text, "Context compacted at 75.0 %");
}

TEST_F(AgentContext, ReadLimitsGoToTheHostAndATypedValueToThePreferences) {
  fakeHost& h = own<fakeHost>();
  make(h);
  measured();
  click("context");
  // A drag hands every change to the host at once.
  auto r = panel->Spot("ctx.limit.0");
  ASSERT_TRUE(r);
  drv.Move(r->X + r->W / 2, r->Y + r->H / 2);
  frame();
  drv.Press();
  frame();
  drv.Move(r->X + r->W / 2 + 5, r->Y + r->H / 2);
  frame();
  drv.Release();
  frame();
  EXPECT_EQ(h.budgets.TreeNodes, 205);
  EXPECT_TRUE(stored.empty()) << "the drag's last frame moved nothing";
  // A typed value below 1 is kept at 1 and reaches the preferences.
  click("ctx.limit.3");
  // Selects the whole text of the field, so the typed 0 replaces the old value instead of being
  // added to it.
  drv.Key(0x04 /* A */, ui::core::Context::WordMod());
  frame();
  drv.Type("0");
  drv.Key(40 /* Return */);
  frame();
  frame();
  EXPECT_EQ(h.budgets.ScriptLines, 1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].ScriptLines, 1);
  // The whole set of limits is stored, so the dragged value arrives together with the typed one.
  EXPECT_EQ(stored[0].TreeNodes, 205);
}

}  // namespace
}  // namespace vorn::editor::panels::agent
