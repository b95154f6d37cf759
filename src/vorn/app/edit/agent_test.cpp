/*
 * Exercises the agent host and its free helpers with no editor, bridge or conversation behind
 * them. The settings test replaces storage with a map that the host reads and writes through its
 * two callbacks, so what a setter saves shows up in the next getter. The remaining tests pass
 * literal changes, tool results and reference text to the helpers and compare what comes back,
 * with a null editor wherever one is asked for.
 */
#include "vorn/app/edit/agent.hpp"

#include <gtest/gtest.h>

#include "vorn/scene/mutate/op.hpp"

namespace vorn::app::edit {
namespace {

TEST(AgentHost, ChangesCarryTheirScriptLine) {
  const std::vector<scene::mutate::Change> in = {{.Op = "script-edit", .Node = "a.vns", .Path = "line 42"},
                                                 {.Op = "script-edit", .Node = "a.vns", .Path = "line x"},
                                                 {.Op = "script-new", .Node = "b.vns", .Path = "anything"},
                                                 {.Op = "set", .Node = "Root/P", .Path = "line 3"}};
  const auto out = changesOf(in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Line, 42);
  EXPECT_EQ(out[1].Line, 0);
  EXPECT_EQ(out[2].Line, 1);
  EXPECT_EQ(out[3].Line, 0);
}

TEST(AgentHost, SettingsRefuseWhatTheyCannotKeep) {
  std::map<std::string, aui::ProviderSettings> stored = {{"claude", {"claude", "", "m0", ""}}};
  std::string provider = "claude";
  agentHost h;
  // An empty name asks for the current provider. Indexing the map creates an entry for a provider
  // that was never saved, so codex starts from default fields and its name has to be filled in
  // afterwards.
  h.settings = [&](std::string_view p) {
    aui::ProviderSettings s = stored[std::string(p.empty() ? provider : p)];
    s.Provider = p.empty() ? provider : std::string(p);
    return s;
  };
  // Saving also makes the saved provider the current one, which is how the later switch to codex
  // reaches Provider() and Command().
  h.save = [&](const aui::ProviderSettings& s) {
    stored[s.Provider] = s;
    provider = s.Provider;
  };
  EXPECT_EQ(h.Command(), "claude");
  // Outer spaces are trimmed before the model is stored, while a space inside the name or a length
  // of 257 is refused.
  EXPECT_TRUE(h.SetModel("  m1  "));
  EXPECT_EQ(h.Model(), "m1");
  EXPECT_EQ(h.SetModel("two words").error().Text(), "invalid agent model");
  EXPECT_EQ(h.SetModel(std::string(257, 'x')).error().Text(), "invalid agent model");
  // Claude is still current here, so a named effort is refused but an empty one is accepted; the
  // same "high" succeeds after the switch to codex.
  EXPECT_EQ(h.SetEffort("high").error().Text(), "reasoning effort is configured here only for Codex");
  EXPECT_TRUE(h.SetEffort(""));
  // Provider names are matched with their case.
  EXPECT_EQ(h.SetProvider("Claude").error().Text(), "unknown agent provider \"Claude\"");
  EXPECT_TRUE(h.SetProvider("codex"));
  EXPECT_EQ(h.Provider(), "codex");
  EXPECT_EQ(h.Command(), "codex");
  h.SetCommand("codex");
  EXPECT_EQ(stored["codex"].Command, "") << "the provider's own name is the default command";
  EXPECT_TRUE(h.SetEffort("high"));
  const auto d = h.Diagnostics();
  EXPECT_EQ(d.State, "not connected");
  EXPECT_EQ(d.Vision, "unverified");
  EXPECT_EQ(h.ExplainScene("x").error().Text(), "the agent bridge is unavailable");
}

TEST(AgentSteps, DescribeToolsWithoutAnEditor) {
  struct row {
    const char* tool;
    std::string args, result;
    bool failed;
    aui::DetailKind kind;
    std::string summary;
  };
  // The summary is the first top-level heading, so the "##" line before it must be passed over.
  const std::string page = "intro\n## Not this\n# Sprites\ntext";
  const std::vector<row> rows = {
      {"scene_tree", "{}", "", true, aui::DetailNone, ""},
      {"scene_tree", "{}", "line one\nline two", true, aui::DetailText, "line one"},
      {"docs_read", "{}", page, false, aui::DetailText, "Sprites"},
      {"docs_search", "{}", "not json", false, aui::DetailRows, "0 results"},
      {"ask_user", "{}", "The user chose: The user answered: blue", false, aui::DetailNone, "blue"},
      {"no_such_tool", "{}", "plain text", false, aui::DetailText, ""},
  };
  for (const auto& r : rows) {
    const auto s = describeStep(nullptr, r.tool, r.args, r.result, r.failed);
    EXPECT_EQ(s.Detail.Kind, r.kind) << r.tool << " " << r.result;
    EXPECT_EQ(s.Summary, r.summary) << r.tool << " " << r.result;
  }
  EXPECT_EQ(describeStep(nullptr, "no_such_tool", "", "", false).Icon, "code.block");
  EXPECT_TRUE(describeStep(nullptr, "scene_set", "{}", "", false).Write);
  // 1200 characters are shown whole. At 1201 the text is cut to 1199 and the ellipsis takes the
  // last place, so the shown length stays at 1200.
  const std::string long1201(1201, 'a');
  EXPECT_EQ(describeStep(nullptr, "docs_read", "{}", long1201, false).Detail.Text, std::string(1199, 'a') + "\u2026");
  EXPECT_EQ(describeStep(nullptr, "docs_read", "{}", std::string(1200, 'a'), false).Detail.Text, std::string(1200, 'a'));
}

TEST(AgentSteps, RowsAndReferences) {
  const std::vector<scene::mutate::Change> changes = {
      {.Op = "set", .Node = "Root/Player", .Path = "transform.position", .Before = "[0, 0]", .After = "[1, 2]"},
      {.Op = "add-comp", .Node = "Root/Player", .After = "Body2D"},
      {.Op = "remove-node", .Node = "Root/Enemy"},
      {.Op = "set", .Node = "Root/P", .Path = "Sprite.texture", .After = "asset(\"00000000000000000000000000000000\")"},
  };
  const auto rows = changeRows(nullptr, "s.vnscene", changes);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Title, "Player");
  EXPECT_EQ(rows[0].Text, "Transform \u203a Position");
  EXPECT_EQ(rows[1].Text, "+ Body2D");
  EXPECT_EQ(rows[2].Text, "removed");
  EXPECT_EQ(rows[3].After, "none");
  EXPECT_EQ(readableRefs(nullptr, "s", "node(\"0123456789abcdef0123456789abcdef\") and asset(\"ABC\")"),
            "#01234567 and asset(\"ABC\")")
      << "an unknown node reads as its first digits; capital digits do not match";
  EXPECT_EQ(templateLabel("empty", "x", "y").first, "Empty");
  // For "2d" the description comes from the table instead of the argument "y", while "new" gets
  // both of its arguments back unchanged.
  EXPECT_EQ(templateLabel("2d", "2D", "y"), (std::pair<std::string, std::string>{"2D", "2D camera and a sprite"}));
  EXPECT_EQ(templateLabel("new", "N", "D"), (std::pair<std::string, std::string>{"N", "D"}));
}

}  // namespace
}  // namespace vorn::app::edit
