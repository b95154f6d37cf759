#include "vorn/app/playground/game.hpp"

#include <gtest/gtest.h>

#include "vorn/app/playground/playground.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/renderer.hpp"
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

const pg::SceneExample& example(pg::Playground& p, std::string_view name) {
  for (const auto& ex : p.Project().scenes)
    if (ex.name == name) return ex;
  ADD_FAILURE() << "no example scene " << name;
  return p.Project().scenes.at(0);
}

// Keys reach the game as a device's would: through the platform's injected events, seen
// at the next frame's poll.
void key(pg::Game& g, std::string_view name, bool down) {
  auto* in = dynamic_cast<vorn::platform::Injector*>(g.Engine()->Platform());
  ASSERT_NE(in, nullptr);
  for (uint16_t k = 1; k <= 511; ++k) {
    const vorn::platform::input::Scancode sc{k};
    if (sc.String() != name) continue;
    vorn::platform::Event e;
    e.Kind = down ? vorn::platform::EventKind::KeyDown : vorn::platform::EventKind::KeyUp;
    e.Key.Scan = sc;
    e.Key.Key = vorn::platform::input::Keycode{vorn::platform::input::Keycode::kScancodeMask | sc.Code};
    in->Inject(std::move(e));
    return;
  }
  ADD_FAILURE() << "no key " << name;
}

vorn::core::mathx::Vec2 position(pg::Game& g, std::string_view node) {
  auto* sc = g.Scene();
  EXPECT_NE(sc, nullptr);
  if (sc == nullptr) return {};
  const auto h = sc->Find(sc->Root(), node);
  EXPECT_TRUE(sc->IsAlive(h)) << node;
  return sc->Local(h).Position;
}

TEST_F(PlaygroundGame, PlaysTheExampleSceneAndHandsEachLineOnce) {
  const auto& ex = example(p, "platformer");
  auto r = play(ex.scene, ex.files);
  ASSERT_TRUE(r.OK) << r.Err;
  auto* g = p.GetGame();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->Step(3));
  auto first = p.PollGame();
  EXPECT_TRUE(first.Stats.Running);
  EXPECT_EQ(first.Stats.Example, "test");
  EXPECT_GE(first.Stats.Frames, 3u);
  auto hints = [](const pg::Poll& poll) {
    int n = 0;
    for (const auto& l : poll.Log) n += l.Text == "A/D or arrows to run, Space to jump";
    return n;
  };
  EXPECT_EQ(hints(first), 1);
  EXPECT_TRUE(first.Faults.empty());
  EXPECT_TRUE(p.PollGame().Log.empty());
  EXPECT_TRUE(g->Step(0));
  // The zero scene identifier replays the scene from its stored bytes and modules.
  ASSERT_TRUE(g->LoadScene({}));
  ASSERT_TRUE(g->Step(1));
  EXPECT_EQ(hints(p.PollGame()), 1);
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

// The platformer as a player plays it: it lands, runs right while D is held, stops when
// it is let go, and jumps on Space only from the ground.
TEST_F(PlaygroundGame, ThePlatformerRunsOnMoveAndJumpsOnJump) {
  const auto& ex = example(p, "platformer");
  auto r = play(ex.scene, ex.files);
  ASSERT_TRUE(r.OK) << r.Err;
  pg::Game& g = *p.GetGame();
  ASSERT_TRUE(g.Step(90));  // falls onto the floor and settles
  const auto landed = position(g, "Player");
  EXPECT_NEAR(landed.Y, 6.1f, 0.05f) << "stands on the floor (its top at 6.5, the player 0.8 tall)";

  key(g, "D", true);
  ASSERT_TRUE(g.Step(30));
  key(g, "D", false);
  ASSERT_TRUE(g.Step(10));
  const auto ran = position(g, "Player");
  // Half a second at 6 units a second, give or take the frames around the key events.
  EXPECT_GT(ran.X - landed.X, 2.5f);
  EXPECT_LT(ran.X - landed.X, 3.6f);
  EXPECT_NEAR(ran.Y, landed.Y, 0.05f);
  ASSERT_TRUE(g.Step(10));
  EXPECT_NEAR(position(g, "Player").X, ran.X, 0.01f) << "stops without Move";

  key(g, "Space", true);
  ASSERT_TRUE(g.Step(2));
  key(g, "Space", false);
  float peak = landed.Y;
  int apex = 0;
  for (int f = 1; f <= 150; ++f) {
    ASSERT_TRUE(g.Step(1));
    const float y = position(g, "Player").Y;
    if (y < peak) peak = y, apex = f;
    // Jump pressed again in the air does nothing: the flight is not cut short or lengthened.
    if (f == 10) key(g, "Space", true);
    if (f == 12) key(g, "Space", false);
  }
  // The impulse of 6 on a body of 0.64 leaves the floor at 9.4 units a second: about 4.5
  // units up, almost a second later; a second jump from the air would go higher.
  EXPECT_LT(peak, landed.Y - 4.0f);
  EXPECT_GT(peak, landed.Y - 5.0f);
  EXPECT_GT(apex, 45);
  EXPECT_LT(apex, 65);
  EXPECT_NEAR(position(g, "Player").Y, landed.Y, 0.05f) << "back on the floor";
  const auto polled = p.PollGame();
  EXPECT_TRUE(polled.Faults.empty()) << polled.Faults.front().Message;
  p.Stop();
}

// Jump kicks every box of the boxes scene upward.
TEST_F(PlaygroundGame, TheBoxesAreKickedOnJump) {
  const auto& ex = example(p, "boxes");
  auto r = play(ex.scene, ex.files);
  ASSERT_TRUE(r.OK) << r.Err;
  pg::Game& g = *p.GetGame();
  ASSERT_TRUE(g.Step(60));
  int boxes = 0;
  std::vector<float> rest;
  for (int i = 1; i <= 15; ++i) rest.push_back(position(g, "Box" + std::to_string(i)).Y);
  key(g, "Space", true);
  ASSERT_TRUE(g.Step(1));
  key(g, "Space", false);
  ASSERT_TRUE(g.Step(8));
  for (int i = 1; i <= 15; ++i) {
    const float y = position(g, "Box" + std::to_string(i)).Y;
    EXPECT_LT(y, rest[size_t(i - 1)] - 0.05f) << "Box" << i;
    ++boxes;
  }
  EXPECT_EQ(boxes, 15);
  EXPECT_TRUE(p.PollGame().Faults.empty());
  p.Stop();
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

// The bench's sprite count is clamped to the renderer's capacity; it plays as "bench",
// replaces what played and leaves nothing to reload.
TEST_F(PlaygroundGame, TheBenchClampsItsCountAndTakesTheGameOver) {
  const auto& ex = example(p, "platformer");
  ASSERT_TRUE(play(ex.scene, ex.files).OK);
  pg::Game& g = *p.GetGame();
  auto renderer = vorn::engine::Service<vorn::render::Renderer>(g.Engine(), "render");
  ASSERT_NE(renderer, nullptr);
  struct benchCase {
    int64_t asked, drawn;
  };
  for (const auto c : {benchCase{0, 1}, benchCase{-3, 1}, benchCase{700, 700}, benchCase{100000, 16384}}) {
    ASSERT_TRUE(g.Bench(c.asked, true, false));
    EXPECT_EQ(g.Scene(), nullptr) << "the scene stopped";
    ASSERT_TRUE(g.Step(1));
    EXPECT_EQ(renderer->Stats().Submitted, uint32_t(c.drawn)) << c.asked;
    const auto polled = p.PollGame();
    EXPECT_TRUE(polled.Stats.Running);
    EXPECT_EQ(polled.Stats.Example, "bench");
  }
  auto replay = g.LoadScene({});
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().Text(), "playground has no running scene to reload");
  // The material pins the renderer's clock; stopping unpins it and clears the bench.
  ASSERT_TRUE(g.Bench(4, false, true));
  ASSERT_TRUE(g.Step(2));
  EXPECT_EQ(renderer->CurrentClock().Frame, 30u);
  EXPECT_EQ(renderer->CurrentClock().Time, 0.5f);
  p.Stop();
  ASSERT_TRUE(g.Step(2));
  EXPECT_FALSE(renderer->CurrentClock().Frame == 30 && renderer->CurrentClock().Time == 0.5f) << "unpinned";
  EXPECT_EQ(renderer->Stats().Submitted, 0u);
  EXPECT_FALSE(p.PollGame().Stats.Running);
}

TEST(PlaygroundBenchColours, TheWheel) {
  struct hueCase {
    int64_t i, n;
    vorn::core::mathx::Color want;
  };
  const hueCase cases[] = {
      {0, 12, {1, 0, 0, 1}},   {1, 12, {1, 0.5f, 0, 1}}, {2, 12, {1, 1, 0, 1}},   {3, 12, {0.5f, 1, 0, 1}},
      {4, 12, {0, 1, 0, 1}},   {6, 12, {0, 1, 1, 1}},    {8, 12, {0, 0, 1, 1}},   {10, 12, {1, 0, 1, 1}},
      {11, 12, {1, 0, 0.5f, 1}}, {5, 10, {0, 1, 1, 1}},  {0, 0, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto got = pg::hue(c.i, c.n);
    EXPECT_NEAR(got.R, c.want.R, 1e-5f) << c.i << "/" << c.n;
    EXPECT_NEAR(got.G, c.want.G, 1e-5f) << c.i << "/" << c.n;
    EXPECT_NEAR(got.B, c.want.B, 1e-5f) << c.i << "/" << c.n;
    EXPECT_EQ(got.A, 1.0f);
  }
  auto m = pg::BenchMaterial();
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ((*m)->Name, "bench");
  EXPECT_EQ((*m)->Get("Speed").value_or(std::array<float, 4>{})[0], 2.0f);
  const auto tint = (*m)->Get("Tint").value_or(std::array<float, 4>{});
  EXPECT_EQ(tint, (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
}

TEST_F(PlaygroundGame, ABadSceneLeavesTheGameIdle) {
  auto r = p.PlayScene("bad", "scene version=1 {\n  node {\n", "", {}, {});
  EXPECT_FALSE(r.OK);
  EXPECT_FALSE(r.Err.empty());
  EXPECT_FALSE(p.PollGame().Stats.Running);
}

}  // namespace app_playground_game_test
