/*
 * Tests the line window directly and then the script commands on a fixture project. The window
 * test is a table of ranges and budgets with the expected text and note. The command test is one
 * long story on scripts/helper.vns: a dry run, a creation with a type error, refused edits, the
 * edit that repairs it, and a write that changes nothing. Each step relies on the file as the step
 * before left it, so their order matters.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

namespace {
// Gives these tests a suite name of their own; run, proj and ses come from the base fixture.
struct ScriptCmds : agenttest::SessionTest {};
}  // namespace

TEST(AgentScript, WindowOfLines) {
  std::string thousand;
  // The last line gets no newline, so the text has exactly 1000 lines; with one, Window would
  // count 1001.
  for (int i = 1; i <= 1000; ++i) thousand += "l" + std::to_string(i) + (i < 1000 ? "\n" : "");
  struct row {
    std::string text;
    int64_t from, to, budget;
    std::string part, note;
  };
  const row rows[] = {
      {"a\nb\n", 0, 0, 0, "a\nb\n", ""},
      {"a\nb\n", 3, 0, 0, "", "lines 3-3 of 3; read others with from and to"},
      {"a\nb\n", 5, 0, 0, "", "the script has 3 lines"},
      {"a\nb\nc", 3, 1, 0, "", "the script has 3 lines"},
      {"a\nb\nc", 2, 2, 0, "b\n", "lines 2-2 of 3; read others with from and to"},
      {"a\nb\nc", 1, 9, 0, "a\nb\nc", "lines 1-3 of 3"},
      {thousand, 0, 0, 400, "", "lines 1-400 of 1000; read others with from and to"},
      {thousand, 990, 0, 400, "", "lines 990-1000 of 1000; read others with from and to"},
  };
  for (const auto& r : rows) {
    auto [part, note] = agent::Window(r.text, r.from, r.to, r.budget);
    EXPECT_EQ(note, r.note) << r.from << " " << r.to;
    // The rows on the long text leave part empty as a placeholder; their text is checked after the
    // loop by its first and last lines.
    if (r.text != thousand) {
      EXPECT_EQ(part, r.part) << r.from << " " << r.to;
    }
  }
  auto [first, n1] = agent::Window(thousand, 0, 0, 400);
  EXPECT_TRUE(first.starts_with("l1\n") && first.ends_with("l400\n"));
  auto [tail, n2] = agent::Window(thousand, 990, 0, 400);
  EXPECT_TRUE(tail.starts_with("l990\n") && tail.ends_with("l1000"));
}

TEST_F(ScriptCmds, ReadCreateEditWrite) {
  auto [notScript, e0] = run("script.read", A({{"file", "scenes/main.vnscene"}}));
  ASSERT_TRUE(e0);
  EXPECT_EQ(e0.Text(), "scenes/main.vnscene is not a script; script commands take .vns files");
  const std::string player = proj.get("scripts/player.vns");
  auto [rd, e1] = run("script.read", A({{"file", "scripts/player.vns"}}));
  ASSERT_FALSE(e1) << e1.Text();
  EXPECT_EQ(rd->Text, player);

  auto [exists, e2] = run("script.create", A({{"file", "scripts/player.vns"}, {"text", "package x"}}));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Text(), "scripts/player.vns exists; change it with script.edit");

  const std::string good = "package core\n\nfunc twice(x int) int {\n\treturn x * 2\n}\n";
  auto [dry, e3] = run("script.create", A({{"file", "scripts/helper.vns"}, {"text", good}, {"dry-run", true}}));
  ASSERT_FALSE(e3) << e3.Text();
  EXPECT_TRUE(dry->DryRun);
  EXPECT_EQ(dry->Changes[0].Op, "script-new");
  EXPECT_EQ(dry->Changes[0].Path, "5 lines");
  // The dry run must leave nothing on disk, or the real creation below would be refused.
  EXPECT_FALSE(proj.has("scripts/helper.vns"));

  // A type error is written all the same, and reported as a problem with its place.
  const std::string bad = "package core\n\nfunc twice(x int) int {\n\treturn \"no\"\n}";
  auto [made, e4] = run("script.create", A({{"file", "scripts/helper.vns"}, {"text", bad}}));
  ASSERT_FALSE(e4) << e4.Text();
  EXPECT_TRUE(made->OK);
  // The text was sent without a final newline, and the command added it.
  EXPECT_EQ(proj.get("scripts/helper.vns"), bad + "\n");
  // It has its .meta at once, so the metadata check finds nothing to report.
  EXPECT_TRUE(proj.has("scripts/helper.vns.meta"));
  EXPECT_TRUE(ses->Pipeline->MetaIssues().first.empty());
  EXPECT_TRUE(ses->Pipeline->Lookup("scripts/helper.vns").second);
  ASSERT_FALSE(made->Problems.empty()) << made->ToJSON().dump(2);
  EXPECT_TRUE(made->Problems[0].Message.starts_with("scripts/helper.vns:4:")) << made->Problems[0].Message;
  EXPECT_FALSE(made->Problems[0].Error);

  // "int" stands twice in the function's signature, as parameter type and as result type, so the
  // edit is refused and the file stays as it was.
  auto [twice, e5] = run("script.edit", A({{"file", "scripts/helper.vns"}, {"old", "int"}, {"new", "float"}}));
  ASSERT_TRUE(e5);
  EXPECT_EQ(e5.Text(), "old matches scripts/helper.vns 2 times; quote more lines around the change");
  auto [miss, e6] = run("script.edit", A({{"file", "scripts/helper.vns"}, {"old", "zzz"}, {"new", "y"}}));
  ASSERT_TRUE(e6);
  auto [fixed, e7] = run("script.edit", A({{"file", "scripts/helper.vns"}, {"old", "\treturn \"no\""}, {"new", "\treturn x * 2"}}));
  ASSERT_FALSE(e7) << e7.Text();
  EXPECT_EQ(fixed->Changes[0].Path, "line 4");
  EXPECT_TRUE(fixed->Problems.empty()) << fixed->ToJSON().dump(2);
  // The repaired file equals good to the last byte, which the next step builds on.
  EXPECT_EQ(proj.get("scripts/helper.vns"), good);

  // Sent without its last newline, the text still counts as the same, because the newline is added
  // before the comparison.
  auto [same, e8] = run("script.write", A({{"file", "scripts/helper.vns"}, {"text", good.substr(0, good.size() - 1)}}));
  ASSERT_FALSE(e8) << e8.Text();
  EXPECT_EQ(same->Notes, std::vector<std::string>{"scripts/helper.vns already has this text"});
}
