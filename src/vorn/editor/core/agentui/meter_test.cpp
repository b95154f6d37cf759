/*
 * Checks the meter from the estimate of a single text up to whole conversations. The layout test
 * follows one meter from pure estimates through two usage reports, and the conversation tests feed
 * messages, calls and results in the order a session would and read back the items and the
 * projected text. The last test compares the running counts of streamed text with one estimate of
 * the whole.
 */
#include "vorn/editor/core/agentui/meter.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::agentui {
namespace {

TEST(AgentMeter, EstimateAndCategories) {
  EXPECT_EQ(Estimate(""), 0);
  EXPECT_EQ(Estimate("hello world"), 4) << "11 plain characters over 3.5";
  EXPECT_EQ(Estimate("{a:[1]}"), 5) << "7 characters, 5 of them punctuation, over 1.7";
  EXPECT_EQ(Estimate("абвгдежзи"), 6) << "9 other characters over 1.8";
  EXPECT_EQ(Estimate(std::string(47, 'a') + ",,,"), 15) << "exactly 6 % punctuation keeps 3.5";
  // 4 of 50 is 8 %, past the limit: 50 / 1.7 = 29.4, cut to 29, plus 1.
  EXPECT_EQ(Estimate(std::string(46, 'a') + ",,,,"), 30);
  EXPECT_EQ(Estimate("\xff\xfe"), 2) << "each invalid byte is one other character";
  // scene_set and project_settings fall through to results although other tools with the same
  // heads have a category, while material_get is placed by its tail alone.
  const std::pair<const char*, Category> cats[] = {
      {"scene_tree", CatScene},       {"scene_set", CatResults},      {"project_get", CatProject},
      {"project_settings", CatResults}, {"docs_search", CatDocs},     {"script_read", CatCode},
      {"ask_user", CatMessages},      {"asset_generate_variants", CatProject}, {"script", CatCode},
      {"data_rows", CatProject},      {"prefab_overrides", CatScene}, {"material_get", CatScene},
  };
  for (auto [tool, cat] : cats) EXPECT_EQ(CategoryOf(tool), cat) << tool;
}

TEST(AgentMeter, LayoutScalesEstimatesToTheReportedUse) {
  Meter m(std::string(700, 'a'), std::string(700, 'a'));  // 201 tokens each
  // The item's text is "User: hi", 8 characters with one colon. That is 12.5 % punctuation, so 8 /
  // 1.7 = 4.7 is cut to 4, and 1 more makes 5.
  m.User("hi");
  agentui::Layout l;
  m.Layout(l);
  EXPECT_FALSE(l.Measured);
  EXPECT_EQ(l.Used, 201 + 201 + m.Items()[0].Est) << "estimates only before any report";
  EXPECT_EQ(l.Buffer, 33000) << "a quarter of 200000 is capped";
  m.Usage(10000);
  m.Layout(l);
  EXPECT_TRUE(l.Measured);
  EXPECT_EQ(l.Rows[CatSystem].Tokens, 10000 - 201 - 201 - m.Items()[0].Est) << "the unexplained part is the system prompt";
  // A second report changes Used but not the system part, which stays at 10000 - 402 - 5 = 9593.
  // Far more is left than the item's 5 estimated tokens, so the cap applies and it gets 12.
  m.Usage(200000);
  m.Layout(l);
  EXPECT_EQ(m.Items()[0].Tokens, int64_t(double(m.Items()[0].Est) * 2.5)) << "items grow at most 2.5 times";
  int64_t sum = 0;
  for (const auto& r : l.Rows) sum += r.Tokens;
  EXPECT_EQ(sum, 200000) << "the messages row takes what the items leave";
  EXPECT_EQ(l.Free, 0);
  EXPECT_TRUE(l.NearCompaction());

  Meter small("", "");
  small.SetWindow(100000);
  small.Usage(65000);
  small.Layout(l);
  // A quarter of 100000 is below the cap of 33000. The limit is then 100000 - 25000 - 10000 =
  // 65000, met exactly here and missed by one below.
  EXPECT_EQ(l.Buffer, 25000);
  EXPECT_TRUE(l.NearCompaction());
  small.Usage(64999);
  small.Layout(l);
  EXPECT_FALSE(l.NearCompaction());
}

TEST(AgentMeter, MessagesCallsAndResultsBecomeItems) {
  Meter m("", "");
  // With no user message before it, the agent's text opens an item of its own.
  m.Text("first\nsecond");
  ASSERT_EQ(m.Items().size(), 1u);
  EXPECT_EQ(m.Items()[0].Label, "first");
  m.Text("more");
  EXPECT_EQ(m.Items()[0].Text, "Agent: first\nsecond\nAgent: more");
  // Pieces with the same message id run on; a new id begins a new "Agent: " line.
  m.TextDelta("m1", "a");
  m.TextDelta("m1", "b");
  m.TextDelta("m2", "c");
  EXPECT_EQ(m.Items()[0].Text, "Agent: first\nsecond\nAgent: more\nAgent: ab\nAgent: c");
  m.Call("scene_tree", "c1", "{}", "Read the tree");
  // The empty tool name is filled in from call c1, and so is the label.
  m.Result("", "c1", "tree", "3 nodes", false);
  // No call was announced under this id, so the tool name serves as the label.
  m.Result("docs_read", "never", "page", "", false);
  // The call itself adds no item; it only extends the open message.
  ASSERT_EQ(m.Items().size(), 3u);
  EXPECT_EQ(m.Items()[1].Label, "Read the tree");
  EXPECT_EQ(m.Items()[1].Cat, CatScene);
  EXPECT_EQ(m.Items()[2].Label, "docs_read");
  EXPECT_EQ(m.Items()[2].Cat, CatDocs);
  m.User(std::string(61, 'x'));
  EXPECT_EQ(m.Items().back().Label, std::string(60, 'x') + "\u2026");
}

TEST(AgentMeter, DropPinCompactProjectAndRebuild) {
  Meter m("", "");
  m.User("do it");
  m.Call("script_read", "a", "{}", "Read player");
  m.Result("", "a", "the script", "40 lines", false);
  m.Call("scene_run", "b", "{}", "Play");
  m.Result("", "b", "boom", "failed", true);
  m.Attach("Scene", "open scene");
  m.User("again");
  m.Call("docs_read", "c", "{}", "Read docs");
  m.Result("", "c", "page text", "", false);
  const int64_t pinned = m.Items()[1].ID, last = m.Items().back().ID;
  const uint64_t r0 = m.Rev();
  m.Pin(pinned, true);
  m.Drop(999, true);
  EXPECT_EQ(m.Rev(), r0 + 2) << "even an unknown id counts";
  m.Drop(pinned, true);
  EXPECT_FALSE(m.Item(pinned)->Pinned) << "dropping unpins";
  m.Pin(pinned, true);
  EXPECT_FALSE(m.Item(pinned)->Dropped);
  m.Drop(last, true);
  EXPECT_EQ(m.Dropped().first, 1);
  // The calls stay because they are part of the user items' text. Missing are the failed Play
  // result, the attachment and the dropped docs result, while the pinned script appears in full
  // instead of as "40 lines".
  EXPECT_EQ(m.Projection(),
            "This continues an earlier session with you in the Vorn editor. The history is shortened: tool results are "
            "summaries unless kept in full, and some were left out. Read again what you need.\n"
            "\nUser: do it\nTool script_read {}\nTool scene_run {}\nResult of Read player:\nthe script\n"
            "\nUser: again\nTool docs_read {}\n");
  // Compacted works on a copy, so m still has all its items for Rebuilt.
  Meter c = m;
  c.Compacted();
  EXPECT_EQ(c.Items().size(), 2u) << "the pinned result and the attachment";
  m.Rebuilt("earlier text that is long enough to count");
  // The attachment is pinned too, but Rebuilt removes it because it has no tool name.
  ASSERT_EQ(m.Items().size(), 2u);
  EXPECT_EQ(m.Items()[0].ID, pinned);
  EXPECT_EQ(m.Items()[1].Label, "Earlier session, shortened");
  EXPECT_GE(m.Items()[1].Est, 1);
  EXPECT_EQ(m.Used, 0);
}

}  // namespace
}  // namespace vorn::editor::core::agentui

namespace vorn::editor::core::agentui {
namespace {

// A streamed message is counted piece by piece, never estimated again as a whole: the
// running counts must give what one estimate of the whole text gives, characters split
// between pieces included.
TEST(AgentMeter, StreamedTextKeepsRunningCounts) {
  // Holds characters of one, two, three and four bytes; pieces of a single byte split every one of
  // the longer ones.
  const std::string text = "{\"a\": [1, 2]} Привет, мир — ok; 日本 \xF0\x9F\x98\x80 end";
  for (size_t cut = 1; cut < 5; ++cut) {
    Meter m("", "");
    m.User("hi");
    for (size_t i = 0; i < text.size(); i += cut) m.TextDelta("m", text.substr(i, cut));
    ASSERT_FALSE(m.Items().empty());
    const auto& it = m.Items().back();
    EXPECT_EQ(it.Est, Estimate(it.Text)) << "pieces of " << cut;
    m.Call("scene_get", "c1", "{\"id\":1}", "Read");
    // The call's arguments join the same open item, so its counts must go on from where the stream
    // stopped.
    EXPECT_EQ(m.Items().back().Est, Estimate(m.Items().back().Text));
  }
  TextCounts c;
  c.Add("\xE6\x97");  // the first two bytes of 日, nothing more
  // Each waiting byte counts as one character: 2 / 1.8 = 1.1, cut to 1, plus 1 makes 2 on both
  // sides.
  EXPECT_EQ(c.Estimate(), Estimate("\xE6\x97"));
}

}  // namespace
}  // namespace vorn::editor::core::agentui
