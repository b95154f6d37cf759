/*
 * Tests how mentions are built, expanded in a text and dropped from the picked list. The expansion
 * cases compare whole strings, so text around the labels must survive unchanged too.
 */
#include "vorn/editor/panels/agent/mentions.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::panels::agent {
namespace {

TEST(AgentMentions, ExpandInInsertionOrderAndSameNamedNodesEachGetTheirOwn) {
  // Two ids under one name give equal labels with different full forms, so a swapped or repeated
  // expansion shows up in the result.
  const vorn::core::ids::NodeID a{.Hi = 1, .Lo = 2}, b{.Hi = 3, .Lo = 4};
  const Mention e1 = NodeMention("Enemy", a, "scenes/main.scene");
  const Mention e2 = NodeMention("Enemy", b, "scenes/main.scene");
  const Mention hero = AssetMention("art/hero.png");
  EXPECT_EQ(e1.Label, "@Enemy");
  EXPECT_EQ(e1.Full, "@Enemy (#" + a.String() + " in scenes/main.scene)");
  EXPECT_EQ(hero.Label, "@hero.png");
  EXPECT_EQ(hero.Full, "@art/hero.png");
  struct Case {
    std::string text;
    std::vector<Mention> picked;
    std::string want;
  } cases[] = {
      {"give @hero.png to @Enemy ", {e1, hero}, "give @art/hero.png to " + e1.Full + " "},
      {"@Enemy and @Enemy ", {e1, e2}, e1.Full + " and " + e2.Full + " "},
      {"@Enem and @Enemy", {e2, e1}, "@Enem and " + e2.Full},  // the label of e1 is gone: left as typed
      {"no labels", {e1}, "no labels"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandMentions(c.text, c.picked), c.want) << c.text;
}

TEST(AgentMentions, ADeletedLabelDropsItsMention) {
  std::vector<Mention> picked = {AssetMention("a/one.png"), AssetMention("b/two.png")};
  // The first label has lost its last letter and no longer occurs, so just the second mention
  // remains.
  DropMentions(picked, "see @one.pn and @two.png");
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].Full, "@b/two.png");
}

}  // namespace
}  // namespace vorn::editor::panels::agent
