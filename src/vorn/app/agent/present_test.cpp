/*
 * Checks the wording shown for a tool call: titles made from arguments, summaries made from
 * results, and results read back from JSON text. A look is fetched by tool name through Present
 * and its Title or Summary is then called directly on hand-made Args or Output values, so no
 * session is involved. The wording follows the process-wide default i18n bundle. The first two
 * tests expect it to be English, and the last one switches it to Russian and must put it back.
 */
#include <gtest/gtest.h>

#include "vorn/app/agent/fixture_test.hpp"
#include "vorn/app/agent/present.hpp"
#include "vorn/i18n/i18n.hpp"

namespace agent = vorn::app::agent;
using agent::Json;
using agenttest::A;

TEST(AgentPresent, LooksOfToolsAndTitles) {
  EXPECT_TRUE(agent::Present("scene_get").second);
  EXPECT_TRUE(agent::Present("docs_search").second);
  // Looks are keyed by the underscore form, so the dotted command name is not found.
  EXPECT_FALSE(agent::Present("scene.get").second);
  EXPECT_FALSE(agent::Present("nothing_here").second);
  for (const auto& c : agent::Commands()) {
    auto [look, ok] = agent::Present(c->Tool());
    ASSERT_TRUE(ok) << c->Name;
    EXPECT_TRUE(look.Title && look.Summary) << c->Name;
  }
  struct row {
    const char* tool;
    Json args;
    std::string title;
  };
  // An empty parent reads as the root, and an empty file as a dot. The 80-letter question is cut
  // to 59 letters plus the ellipsis, 60 characters in all.
  const row rows[] = {
      {"scene_get", {{"node", "Root/Player"}}, "Read Player"},
      {"scene_get", {{"node", "Root/Player"}, {"path", "position"}}, "Read Player \u203a position"},
      {"scene_move", {{"node", "/A/B"}, {"parent", ""}}, "Move A \u203a B under the root"},
      {"scene_apply", {{"file", "scenes/level.vnscene"}, {"tx", "tx version=1 {\n  label=\"Move hero\"\n}"}}, "Move hero in level.vnscene"},
      {"scene_apply", {{"file", "scenes/level.vnscene"}, {"tx-file", "a.tx"}}, "Change level.vnscene"},
      {"project_main_scene", {{"file", "scenes/a.vnscene"}}, "Set mainScene \u203a scenes/a.vnscene"},
      {"asset_move", {{"asset", "assets/a/hero.png"}, {"to", "assets/b/hero.png"}}, "Move hero.png to assets/b/hero.png"},
      {"scene_tree", {{"file", ""}}, "Read scene ."},
      {"ask_user", {{"question", std::string(80, 'q')}}, "Asked you: " + std::string(59, 'q') + "\u2026"},
  };
  for (const auto& r : rows) EXPECT_EQ(agent::Present(r.tool).first.Title(agent::Args(r.args)), r.title) << r.tool;
}

TEST(AgentPresent, ReadersAndSummaries) {
  EXPECT_EQ(agent::BaseName(""), ".");
  EXPECT_EQ(agent::BaseName("a/b/"), "b");
  EXPECT_EQ(agent::BaseName("/"), "/");
  EXPECT_EQ(agent::NodeName("Root/"), "the root");
  EXPECT_EQ(agent::NodeName("Root"), "the root");
  // A leading slash keeps the first segment; without one, as in Root/Player above, the first
  // segment is taken for the root and dropped.
  EXPECT_EQ(agent::NodeName("/Root/Player"), "Root \u203a Player");
  EXPECT_EQ(agent::Clip(std::string(24, 'x'), 24), std::string(24, 'x'));
  // The limit includes the ellipsis: 24 characters fit whole, while 25 become 23 plus the mark.
  EXPECT_EQ(agent::Clip(std::string(25, 'x'), 24), std::string(23, 'x') + "\u2026");
  // A later line counts as cut text, so the ellipsis appears even though the limit is not reached.
  EXPECT_EQ(agent::Clip("  first\nsecond ", 24), "first\u2026");

  auto decode = [](const char* text) { return agent::DecodeOutput(text); };
  // Keys match in either case and unknown ones are skipped, but a known key of the wrong type
  // rejects the whole text.
  auto three = decode(R"({"OK":true,"value":[1,2,3],"unknown":5})");
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->OK);
  EXPECT_EQ(agent::Items(*three), 3);
  EXPECT_FALSE(decode("not json"));
  EXPECT_FALSE(decode("[1]"));
  EXPECT_FALSE(decode(R"({"ok":"yes"})"));
  EXPECT_FALSE(decode(R"({"changes":5})"));
  ASSERT_TRUE(decode("null"));
  EXPECT_FALSE(decode("{}")->Value.has_value());
  // A null list is passed over for the next one that has entries.
  EXPECT_EQ(agent::Items(*decode(R"({"value":{"results":null,"rows":[1,2]}})")), 2);
  EXPECT_EQ(agent::Items(*decode(R"({"value":{"a":1,"b":2}})")), 2);
  EXPECT_EQ(agent::Items(*decode(R"({"value":"text"})")), 0);
  // The outer object is not counted: its two children and the three below the first make 5.
  EXPECT_EQ(agent::Nodes(*decode(R"({"value":{"children":[{"children":[{},{},{}]},{}]}})")), 5);
  // Trailing newlines add no lines, yet an empty string still counts as one.
  EXPECT_EQ(agent::Lines(*decode(R"({"value":"a\nb\n\n"})")), 2);
  EXPECT_EQ(agent::Lines(*decode(R"({"value":""})")), 1);
  EXPECT_EQ(agent::Lines(*decode(R"({"value":3})")), 0);

  agent::Output one;
  one.Changes.push_back({.Op = "set", .Node = "n", .Path = "p", .Before = std::string(30, 'b'), .After = "x"});
  EXPECT_EQ(agent::Changes(one), std::string(23, 'b') + "\u2026 \u2192 x");
  // A value with a line break cannot be shown inline, so the text falls back to the count.
  one.Changes[0].After = "a\nb";
  EXPECT_EQ(agent::Changes(one), "1 change");
  EXPECT_EQ(agent::Changes(agent::Output{}), "nothing to change");
  EXPECT_EQ(agent::Problems(agent::Output{}), "no problems");

  auto run = agent::Present("scene_run").first.Summary;
  EXPECT_EQ(run(*decode(R"({"value":{"frames":120,"checks":[{"ok":true},{"ok":true},{"ok":false}],"shots":[{}]}})")),
            "120 ticks \u00b7 2 of 3 checks hold \u00b7 1 screenshot \u00b7 no problems");
  EXPECT_EQ(run(*decode(R"({"value":{"frames":120}})")), "120 ticks \u00b7 no problems");
  EXPECT_EQ(run(agent::Output{}), "0 ticks \u00b7 no problems");
  auto edit = agent::Present("script_edit").first.Summary;
  agent::Output two;
  two.Changes = {{.Op = "script-edit", .Node = "f", .Path = "line 4"}};
  EXPECT_EQ(edit(two), "line 4");
  two.Changes.push_back(two.Changes[0]);
  EXPECT_EQ(edit(two), "");
}

TEST(AgentPresent, RussianTitlesAndSummaries) {
  auto& bundle = vorn::i18n::Default();
  struct restore {
    vorn::i18n::Bundle& b;
    std::string lang;
    // Runs however the test ends, so later tests in the process do not see Russian.
    ~restore() { b.SetLanguage(lang); }
  } back{bundle, bundle.Language()};
  bundle.SetLanguage("en");
  std::map<std::string, std::string> english;
  for (const auto& c : agent::Commands()) english[c->Tool()] = agent::Present(c->Tool()).first.Title(agent::Args());
  bundle.SetLanguage("ru");
  // Every step title has its Russian text, but for the catalogue's default look, which
  // shows the command's own words.
  for (const auto& c : agent::Commands()) {
    if (c->Look.Icon == "comp.sprite") {
      EXPECT_EQ(agent::Present(c->Tool()).first.Title(agent::Args()), english[c->Tool()]) << c->Name;
      continue;
    }
    EXPECT_NE(agent::Present(c->Tool()).first.Title(agent::Args()), english[c->Tool()]) << c->Name;
  }
  EXPECT_EQ(agent::Present("material_set").first.Title(agent::Args(Json{{"file", "assets/hero.vnmat"}})), "material set hero.vnmat");
  EXPECT_EQ(agent::Present("scene_add_node").first.Title(agent::Args(Json{{"name", "Hero"}})), "Добавить узел Hero");
  struct row {
    size_t n;
    std::string changes;
  };
  // The plural form depends on the last digits: 21 goes with 1, but 12 goes with 5 and not with 2.
  const row rows[] = {{1, "1 изменение"}, {3, "3 изменения"}, {5, "5 изменений"}, {21, "21 изменение"}, {12, "12 изменений"}};
  for (const auto& r : rows) {
    agent::Output o;
    o.Changes.resize(r.n);
    EXPECT_EQ(agent::Changes(o), r.changes);
  }
  EXPECT_EQ(agent::Problems(agent::Output()), "проблем нет");
}
