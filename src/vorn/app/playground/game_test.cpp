#include "vorn/app/playground/game.hpp"

#include <gtest/gtest.h>

#include "vorn/app/playground/playground.hpp"
#include "vorn/scene/scene.hpp"

namespace app_playground_game_test {

namespace pg = vorn::app::playground;

// A headless playground of its own: the game it makes on the first play is kept.
struct PlaygroundGame : ::testing::Test {
  static std::unique_ptr<pg::Playground>& made() {
    static std::unique_ptr<pg::Playground> p = [] {
      auto m = pg::New();
      if (!m) ADD_FAILURE() << m.error().Text();
      if (m) (*m)->SetGame({.Headless = true, .FrameTime = 1.0 / 60, .Device = {}});
      return m ? std::move(*m) : nullptr;
    }();
    return p;
  }
  pg::Playground& p = *made();

  pg::Playground::Outcome play(const std::string& scene, const pg::Files& files) {
    std::string link;
    if (!files.empty()) {
      auto l = p.TryFiles(files);
      EXPECT_TRUE(l) << l.error().Text();
      if (l) link = *l;
    }
    return p.PlayScene("test", scene, link, {}, {});
  }
};

std::string nodes(int n, const std::string& script) {
  std::string s = "scene version=1 {\n";
  for (int i = 0; i < n; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "c%031x", i + 1);
    s += "  node \"" + std::string(id) + "\" name=\"N" + std::to_string(i) + "\" {\n";
    if (i == 0 && !script.empty())
      s += "    component \"engine.Script\" version=1 {\n      script \"" + script + "\" enabled=true {\n      }\n    }\n";
    s += "  }\n";
  }
  return s + "}\n";
}

TEST_F(PlaygroundGame, RefusesABrokenLinkBeforeAnyGameIsMade) {
  // Runs first in this binary's order of definition: nothing has played yet.
  EXPECT_EQ(p.GetGame(), nullptr);
  auto none = p.PollGame();
  EXPECT_TRUE(none.Log.empty());
  EXPECT_FALSE(none.Stats.Running);
  auto r = p.PlayScene("x", nodes(1, ""), "***", {}, {});
  EXPECT_FALSE(r.OK);
  EXPECT_FALSE(r.Err.empty());
  EXPECT_EQ(p.GetGame(), nullptr);
}

TEST_F(PlaygroundGame, PlaysTheExampleSceneAndHandsEachLineOnce) {
  const auto& ex = p.Project().scenes.at(0);
  auto r = play(ex.scene, ex.files);
  ASSERT_TRUE(r.OK) << r.Err;
  auto* g = p.GetGame();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->Step(3));
  auto first = p.PollGame();
  EXPECT_TRUE(first.Stats.Running);
  EXPECT_EQ(first.Stats.Example, "test");
  EXPECT_GE(first.Stats.Frames, 3u);
  bool kicked = false;
  for (const auto& l : first.Log) kicked = kicked || l.Text == "kick -4";
  EXPECT_TRUE(kicked);
  EXPECT_TRUE(first.Faults.empty());
  EXPECT_TRUE(p.PollGame().Log.empty());
  EXPECT_TRUE(g->Step(0));
  // The zero scene identifier replays the scene from its stored bytes and modules.
  ASSERT_TRUE(g->LoadScene({}));
  ASSERT_TRUE(g->Step(1));
  kicked = false;
  for (const auto& l : p.PollGame().Log) kicked = kicked || l.Text == "kick -4";
  EXPECT_TRUE(kicked);
  auto other = g->LoadScene({1, 2});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "playground cannot load a different scene asset");
  p.Stop();
  p.Stop();
  EXPECT_FALSE(p.PollGame().Stats.Running);
  auto idle = g->LoadScene({});
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().Text(), "playground has no running scene to reload");
}

TEST_F(PlaygroundGame, KeepsTheNewestLinesAndReportsFaults) {
  auto r = play(nodes(1, "game.spam.Spam"),
                {{"main.vns",
                  "package spam\n\nimport \"vorn/log\"\n\nscript Spam {\n\tvar n int\n\tvar z int\n\n"
                  "\tfunc Update(dt float) {\n\t\tfor i := 0; i < 100; i++ {\n\t\t\tlog.Info(\"line\")\n\t\t}\n"
                  "\t\tn++\n\t\tif n == 6 {\n\t\t\tz = 1 / z\n\t\t}\n\t}\n}\n"}});
  ASSERT_TRUE(r.OK) << r.Err;
  (void)p.PollGame();  // what the engine logged while the game was made
  ASSERT_TRUE(p.GetGame()->Step(7));
  auto got = p.PollGame();
  // 600 lines: the 500th cut the buffer to its newest 250, then 100 more came.
  EXPECT_EQ(got.Log.size(), 350u);
  ASSERT_EQ(got.Faults.size(), 1u);
  EXPECT_EQ(got.Faults[0].Code, "VNS6006");
  EXPECT_EQ(got.Faults[0].Script, "game.spam.Spam");
  EXPECT_TRUE(p.PollGame().Faults.empty());
}

TEST_F(PlaygroundGame, StopsAtTheNextPollAfterTheNodeLimit) {
  auto r = play(nodes(int(pg::kMaxNodes) + 1, ""), {});
  ASSERT_TRUE(r.OK) << r.Err;
  ASSERT_TRUE(p.GetGame()->Step(2));
  auto got = p.PollGame();
  int limit = 0;
  for (const auto& l : got.Log) limit += l.Text == "the scene grew past 10000 nodes, the game was stopped";
  EXPECT_EQ(limit, 1);
  EXPECT_FALSE(got.Stats.Running);
  EXPECT_EQ(p.GetGame()->Scene(), nullptr);
  const uint64_t before = got.Stats.Frames;
  ASSERT_TRUE(p.GetGame()->Step(1));
  EXPECT_EQ(p.PollGame().Stats.Frames, before + 1);
}

TEST_F(PlaygroundGame, ABadSceneLeavesTheGameIdle) {
  auto r = p.PlayScene("bad", "scene version=1 {\n  node {\n", "", {}, {});
  EXPECT_FALSE(r.OK);
  EXPECT_FALSE(r.Err.empty());
  EXPECT_FALSE(p.PollGame().Stats.Running);
}

}  // namespace app_playground_game_test
