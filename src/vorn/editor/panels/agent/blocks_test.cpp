/*
 * Feeds hand-made events, cards and transcript entries to Blocks and checks the list that results.
 * A stub describer replaces the host, so tool names alone decide which calls are writes. Most
 * checks compare the order of block kinds as a string of digits, then look into single blocks for
 * text, steps, labels and card ids. Nothing is drawn here, so a test that needs a measured block
 * sets its HW by hand.
 */
#include "vorn/editor/panels/agent/blocks.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::panels::agent {
namespace {

// Writes are the tools named "*_set"; the summary is the result, so a label shows it.
Blocks Fresh() {
  return Blocks([](std::string_view tool, std::string_view, std::string_view result, bool) {
    agentui::Step s;
    s.Title = tool;
    s.Summary = result;
    s.Write = tool.ends_with("_set");
    return s;
  });
}

agentui::Event Start(std::string tool, std::string call, std::string args = "{}") {
  agentui::Event e;
  e.Kind = agentui::EventToolCall;
  e.Tool = tool;
  e.CallID = call;
  e.Args = args;
  return e;
}
// The arguments are left empty because ToolResult takes them from the step it finds, not from the
// event.
agentui::Event Result(std::string tool, std::string call, std::string result, bool failed,
                      std::vector<std::string> keys = {}) {
  agentui::Event e = Start(tool, call, "");
  e.Kind = agentui::EventToolResult;
  e.ImageKeys = keys;
  e.Result = result;
  e.Failed = failed;
  return e;
}
// Kind stays unset, since TextEvent decides by Delta and MessageID alone.
agentui::Event Txt(std::string text, bool delta = false, std::string id = "") {
  agentui::Event e;
  e.Text = text;
  e.Delta = delta;
  e.MessageID = id;
  return e;
}
// The id must not be 0, which marks a card block as still unbound.
agentui::Card MakeCard(int64_t id, std::string command, agentui::State state = agentui::StatePending) {
  agentui::Card c;
  c.ID = id;
  c.Command = command;
  c.State = state;
  return c;
}

// One digit per block, the value of its BlockKind: "242" is a step group, a card and another step
// group. This works while the values stay below 10; the highest is 8.
std::string Kinds(const Blocks& b) {
  std::string k;
  for (const auto& x : b.Items()) k += char('0' + x.Kind);
  return k;
}

TEST(AgentBlocks, TextMergesUntilItsLimitAndStreamsByMessage) {
  Blocks b = Fresh();
  b.TextEvent(Txt("one"));
  b.TextEvent(Txt("two"));
  b.TextEvent(Txt("three"));
  ASSERT_EQ(b.Items().size(), 1u);
  EXPECT_EQ(b.Items()[0].Text, "one\n\ntwo\n\nthree");
  // Exactly at the limit: 2048 is not less than 2048, so the next text starts a block.
  b.Items()[0].Text.assign(2048, 'x');
  b.TextEvent(Txt("next"));
  EXPECT_EQ(b.Items().size(), 2u) << "a full block takes no more";

  Blocks s = Fresh();
  s.TextEvent(Txt("Hel", true, "m1"));
  s.TextEvent(Txt("lo", true, "m1"));
  EXPECT_EQ(s.Items().back().Text, "Hello");
  s.TextEvent(Txt("Hello!", false, "m1"));
  EXPECT_EQ(s.Items().back().Text, "Hello!") << "the final text replaces the fragments";
  // A new message id matches no block, so a second text block is added although the newest block
  // is text.
  s.TextEvent(Txt("second", true, "m2"));
  EXPECT_EQ(s.Items().size(), 2u);
  // The newest block belongs to "m2", so a fragment without an id cannot continue it and becomes
  // the third text block. The step then adds a 2, and "b" finds that step newest and starts the
  // last text block.
  s.TextEvent(Txt("a", true));
  s.ToolStart(Start("scene_tree", "c1"));
  s.TextEvent(Txt("b", true));
  EXPECT_EQ(Kinds(s), "11121") << "a delta without an id after a step starts a new block";
  for (const auto& x : s.Items()) EXPECT_EQ(x.HW, -1);
}

TEST(AgentBlocks, ReadingStepsGroupAndWritesSplitThem) {
  Blocks b = Fresh();
  b.ToolStart(Start("scene_tree", "1"));
  b.ToolStart(Start("scene_get", "2"));
  b.ToolStart(Start("scene_set", "3"));
  // The write is now the newest block, so this read cannot join the first group and opens another.
  b.ToolStart(Start("scene_get", "4"));
  EXPECT_EQ(Kinds(b), "242");
  EXPECT_EQ(b.Items()[0].Steps.size(), 2u);
  EXPECT_TRUE(b.Items()[1].Open) << "a write step's block starts open";
  EXPECT_FALSE(b.Items()[0].Open);

  // Stands for a block that has been measured, so that an untouched block can be told from one
  // marked with -1.
  b.Items()[2].HW = 10;
  b.ToolResult(Result("scene_get", "nope", "x", false));
  EXPECT_EQ(b.Items()[2].HW, 10) << "an unknown call id changes nothing";
  b.ToolResult(Result("scene_get", "", "found", false));
  EXPECT_TRUE(b.Items()[2].Steps[0].Done) << "no call id: the newest open step of that tool";
  EXPECT_FALSE(b.Items()[0].Steps[1].Done);
  EXPECT_EQ(b.Items()[2].Steps[0].Label, "scene_get · found");
  // All zeros is the value before a result arrives.
  EXPECT_NE(b.Items()[2].Steps[0].ResultHash, (std::array<uint8_t, 32>{}));
}

TEST(AgentBlocks, FailedStepsLeaveTheirGroupAndRepeatedSceneRunsCount) {
  Blocks b = Fresh();
  for (auto c : {"1", "2", "3"}) b.ToolStart(Start("scene_get", c));
  // The middle one of three steps fails: it moves to a failed block behind the group, and steps 1
  // and 3 stay.
  b.ToolResult(Result("scene_get", "2", "boom", true));
  ASSERT_EQ(Kinds(b), "23");
  EXPECT_EQ(b.Items()[0].Steps.size(), 2u);
  EXPECT_EQ(b.Items()[0].Steps[1].Call, "3") << "the others keep their order";
  EXPECT_EQ(b.Items()[1].Steps[0].Call, "2");

  Blocks one = Fresh();
  one.ToolStart(Start("scene_get", "1"));
  one.ToolResult(Result("scene_get", "1", "boom", true));
  EXPECT_EQ(Kinds(one), "3") << "a group's only step fails in place";

  Blocks r = Fresh();
  // Each run has the same arguments, because a repeat needs the same tool, arguments and result
  // hash. ToolStart finds a failed block newest and opens a new group; a matching failure then
  // removes that group and raises the count on the block before.
  auto run = [&](std::string call, std::string result) {
    r.ToolStart(Start("scene_run", call, R"({"scene":"a"})"));
    r.ToolResult(Result("scene_run", call, result, true));
  };
  run("1", "crash");
  run("2", "crash");
  ASSERT_EQ(Kinds(r), "3");
  EXPECT_EQ(r.Items()[0].Repeats, 2);
  run("3", "crash");
  EXPECT_EQ(r.Items()[0].Repeats, 3);
  // Only the result differs, so the hashes do not match and the new group becomes a second failed
  // block.
  run("4", "other crash");
  EXPECT_EQ(Kinds(r), "33") << "a different result is a failure of its own";
}

TEST(AgentBlocks, ResultImagesOpenTheStepAndCardsBindToTheirWrite) {
  Blocks b = Fresh();
  b.ToolStart(Start("scene_get", "1"));
  b.ToolResult(Result("scene_get", "1", "ok", false, {"k1"}));
  // A reference into Items() that holds only until another block is added, so it is not used after
  // the next ToolStart.
  const auto& s = b.Items()[0].Steps[0];
  EXPECT_TRUE(s.Open && b.Items()[0].Open);
  EXPECT_EQ(s.Look.Detail.Kind, agentui::DetailRows) << "images give a detail to expand";
  EXPECT_EQ(s.Look.Detail.Images, std::vector<std::string>{"k1"});

  b.ToolStart(Start("scene_set", "2"));
  // The command becomes "scene_set" and so finds the write step started just before; no block is
  // added.
  b.Attach(MakeCard(7, "scene.set"), {"p"});
  ASSERT_EQ(Kinds(b), "24");
  EXPECT_EQ(b.Items()[1].Card, 7);
  EXPECT_EQ(b.Items()[1].Steps[0].Look.Detail.Images, std::vector<std::string>{"p"});

  struct Case {
    agentui::State state;
    bool open;
  } cases[] = {{agentui::StatePending, true}, {agentui::StateApplied, false}};
  for (const auto& c : cases) {
    // No write named "node_add" is waiting, so each card gets its own block. The second one does
    // too despite its equal id, because Attach looks only at blocks whose Card is still 0.
    b.Attach(MakeCard(8, "node-add", c.state), {});
    const Block& own = b.Items().back();
    EXPECT_EQ(own.Card, 8);
    EXPECT_EQ(own.Steps[0].Tool, "node_add");
    EXPECT_TRUE(own.Steps[0].Done);
    EXPECT_EQ(own.Open, c.open) << "open only while the card waits";
  }
}

TEST(AgentBlocks, APastSessionIsRebuiltFromItsEntries) {
  agentui::Card card = MakeCard(5, "scene.set");
  agentui::Change ch;
  ch.Op = "set";
  ch.Node = "Player";
  card.Changes.push_back(ch);
  card.Notes = {"note"};
  EXPECT_EQ(Summary(card), "scene.set\nset Player\nnote");

  using E = agentui::Entry;
  // The two card entries share id 5: the first binds the block of "scene_set" to -5, the second
  // finds it by that id and replaces the text. The result entry fails the only step of its group,
  // which turns that group into a failed block.
  const std::vector<E> entries = {
      E{.Kind = "session", .Provider = "claude"},
      E{.Kind = "user", .Text = "move it"},
      E{.Kind = "text", .Text = "On it"},
      E{.Kind = "tool", .Tool = "scene_set", .CallID = "c1", .Args = "{}"},
      E{.Kind = "card", .Text = "first", .Card = 5, .State = "pending"},
      E{.Kind = "card", .Text = "applied text", .Card = 5, .State = "applied"},
      E{.Kind = "user", .Text = "again"},
      E{.Kind = "tool", .Tool = "scene_get", .CallID = "c2", .Args = "{}"},
      E{.Kind = "result", .Text = "no such node", .Tool = "scene_get", .CallID = "c2", .Failed = true},
      E{.Kind = "error", .Text = "bad"},
      E{.Kind = "notice", .Text = "heads up"},
      E{.Kind = "question", .Text = "q\na"},
  };
  const auto past = BlocksFrom(entries, [](std::string_view t, std::string_view, std::string_view, bool) {
    agentui::Step s;
    s.Title = t;
    s.Write = t.ends_with("_set");
    return s;
  });
  std::string kinds;
  for (const auto& x : past) kinds += char('0' + x.Kind);
  // In order: user, text, card, turn, user, failed, error, notice. The turn comes from the second
  // user message, as the first finds the list empty; the session and question entries leave
  // nothing. Index 2 is therefore the card and index 5 the failed step.
  EXPECT_EQ(kinds, "01470368");
  EXPECT_EQ(past[2].Card, -5) << "past cards never match a live one";
  EXPECT_EQ(past[2].Text, "applied text") << "the card's last entry wins";
  EXPECT_FALSE(past[2].Open);
  EXPECT_EQ(past[5].Steps[0].Call, "c2");
}

}  // namespace
}  // namespace vorn::editor::panels::agent
