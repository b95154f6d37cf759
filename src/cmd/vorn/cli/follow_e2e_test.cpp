// Following the agent in the real editor, in a hidden window on a private X server with
// Mesa: a recorded script of agent tool steps (scene reads and writes, a script read at a
// line, a data file, a failing run) is fed through the editor's outside-agent entry, and
// the editor goes to each place; the marker, flashes and ghosts draw in the scene view,
// hierarchy and inspector, the line marks and proposed lines in the script editor, each
// compared with a reference image; a click in the scene view pauses following and
// idleness resumes it.
//
// VORN_UPDATE_IMAGES=1 rewrites the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace presence = editor::core::presence;
using core::ids::NodeID;

constexpr std::string_view kFollowScene = R"(scene version=1 {
  node "a0000000000000000000000000000001" name="Camera" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "engine.Camera2D" version=1 {
      zoom=64
      viewport=[0, 0, 1, 1]
      clearColor=#0a0d12ff
    }
  }
  node "a0000000000000000000000000000002" name="Player" enabled=true layers=1 {
    transform {
      position=[-2, 0]
      rotation=0
      scale=[1, 1]
    }
    component "engine.SpriteRenderer" version=1 {
      sprite=asset("b1900000000000000000000000000010")
      tint=#e07b39ff
      origin=[0.5, 0.5]
      size=[1, 1]
      filter=nearest
    }
  }
  node "a0000000000000000000000000000003" name="Enemy" enabled=true layers=1 {
    transform {
      position=[2, 0]
      rotation=0
      scale=[1, 1]
    }
    component "engine.SpriteRenderer" version=1 {
      sprite=asset("b1900000000000000000000000000010")
      tint=#39a0e0ff
      origin=[0.5, 0.5]
      size=[1, 1]
      filter=nearest
    }
  }
}
)";

constexpr std::string_view kFollowScript =
    "package game\n\nscript Player {\n\tvar speed float = 4\n\tvar travelled float\n\n\tfunc Update(dt float) {\n"
    "\t\ttravelled += speed * dt\n\t}\n}\n";

class AgentFollowWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    screen_.emplace(display, home_.path);
    env_.emplace(std::initializer_list<const char*>{"XDG_CACHE_HOME", "VORN_EDITOR_THEME", "SDL_AUDIODRIVER"});
    clitest::Env::Set("XDG_CACHE_HOME", home_.path.c_str());
    clitest::Env::Set("VORN_EDITOR_THEME", "dark");
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
    clitest::Captured r = clitest::Exec({"new", "game"}, dir_.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root_ = dir_.path + "/game";
    std::ofstream(root_ + "/scenes/main.vnscene") << kFollowScene;
    std::ofstream(root_ + "/scripts/game/player.vns") << kFollowScript;
    fs::create_directories(root_ + "/data");
    std::ofstream(root_ + "/data/levels.csv") << "id,name\n1,first\n";
  }
  void TearDown() override {
    if (s_) s_->Close();
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(s_->Step());
  }
  bool stepUntil(const std::function<bool()>& done, int n = 600) {
    for (int i = 0; i < n && !done(); ++i)
      if (!s_->Step()) return false;
    return done();
  }
  editor::shell::App& app() { return *s_->App; }
  editor::core::follow::Service& follow() { return *app().Follow(); }
  double now() { return app().Context()->Now(); }
  NodeID node(const char* name) {
    auto* d = app().Documents()->Find("scenes/main.vnscene");
    if (d == nullptr) return {};
    auto* sc = d->Scene();
    return sc->ID(sc->Find(sc->Root(), name));
  }
  bool agentSelected(NodeID n) {
    auto* d = app().Documents()->Find("scenes/main.vnscene");
    return d != nullptr && app().AgentSelection()->Contains(d->ID, n);
  }
  bool shown(std::string_view panel) { return app().Workspace()->Tree->PanelRect(panel).second; }
  void click(float x, float y) {
    for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
      SDL_Event ev = clitest::MouseEvent(type, int(x), int(y));
      ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
      step();
    }
  }

  clitest::Dir home_, dir_;
  std::optional<clitest::SoftwareDisplay> screen_;
  std::optional<clitest::Env> env_;
  std::string root_;
  std::unique_ptr<app::edit::Session> s_;
};

TEST_F(AgentFollowWindow, TheEditorFollowsARecordedAgentScriptAndShowsItsMarks) {
  s_ = clitest::OpenEditor(root_, false);
  ASSERT_TRUE(s_);
  step(3);
  ASSERT_NE(app().Follow(), nullptr);
  ASSERT_TRUE(app().Commands()->Run("agent.follow")) << "the command exists with the agent panel";
  ASSERT_TRUE(follow().Active());
  auto* agent = app().Agent();

  // The recorded steps, each with the place the editor must reach.
  struct recorded {
    const char* tool;
    const char* args;
    std::function<bool()> there;
  };
  const recorded script[] = {
      {"scene_tree", R"({"file":"scenes/main.vnscene"})",
       [&] { return app().Documents()->Active() != nullptr && shown("scene"); }},
      {"scene_get", R"({"file":"scenes/main.vnscene","node":"Player","comp":"SpriteRenderer"})",
       [&] { return agentSelected(node("Player")) && shown("inspector"); }},
      {"scene_set", R"({"file":"scenes/main.vnscene","node":"/Root/Enemy","path":"engine.SpriteRenderer.tint"})",
       [&] { return agentSelected(node("Enemy")) && !agentSelected(node("Player")); }},
      {"script_read", R"({"file":"scripts/game/player.vns","old":"travelled += speed * dt"})",
       [&] {
         auto* host = app().Opts().Editor;
         presence::Spot at;
         double since = 0;
         return host != nullptr && host->Active() != nullptr &&
                host->Active() == host->PanelOf("scripts/game/player.vns") &&
                app().Presence()->Where("agent", now(), at, since) && at.Line == 8;
       }},
      {"data_get", R"({"file":"data/levels.csv","row":"1"})", [&] { return shown("assets"); }},
      {"scene_run", R"({"file":"scenes/main.vnscene"})", [&] { return shown("console"); }},
  };
  for (const auto& r : script) {
    agent->ExternalCall(r.tool, r.args);
    EXPECT_TRUE(stepUntil(r.there, 30)) << r.tool << " did not reach its place";
  }
  presence::Spot at;
  double since = 0;

  // Back to the scene: marker on Enemy, Player flashing as just added, a removed node's
  // ghost beside them (what applied cards leave in the presence model).
  agent->ExternalCall("scene_set", R"({"file":"scenes/main.vnscene","node":"Enemy","comp":"SpriteRenderer"})");
  ASSERT_TRUE(stepUntil([&] { return shown("scene") && shown("hierarchy"); }, 30));
  step(30);  // the view glides to the node
  auto* main = app().Documents()->Active();
  ASSERT_NE(main, nullptr);
  EXPECT_NEAR(main->View.Camera.Position.X, 2, 0.1) << "framed on Enemy";
  main->View.Camera.Position = {2, 0};  // the glide's last fraction of a pixel
  auto& model = *app().Presence();
  const NodeID enemy = node("Enemy"), player = node("Player");
  auto light = [&] {
    const double t = now();
    model.Move("agent", {.Doc = "scenes/main.vnscene", .Node = enemy, .Type = "engine.SpriteRenderer"}, t);
    model.Light({.Spot = {.Doc = "scenes/main.vnscene", .Node = player}, .Kind = presence::FlashAdd, .At = t,
                 .Ghost = {}, .Name = {}});
    model.Light({.Spot = {.Doc = "scenes/main.vnscene", .Node = enemy, .Type = "engine.SpriteRenderer", .Field = "tint"},
                 .Kind = presence::FlashChange,
                 .At = t,
                 .Ghost = {},
                 .Name = {}});
    model.Light({.Spot = {.Doc = "scenes/main.vnscene", .Node = *core::ids::ParseNodeID("000000000000000000000000000000c0")},
                 .Kind = presence::FlashGhost,
                 .At = t,
                 .Ghost = {-0.5f, -2.5f, 1, 1},
                 .Name = "Coin"});
  };
  light();
  step();
  ASSERT_TRUE(model.Where("agent", now(), at, since));
  EXPECT_EQ(at.Node, enemy);
  light();
  // The hierarchy, scene view and inspector (the Agent panel below them depends on which
  // agent programs the machine has).
  clitest::ExpectWindowPartLike(*s_, {0, 56, 1024, 306}, "src/cmd/vorn/cli/testdata/follow-scene.png");

  // A pending script proposal: its lines marked, the proposed lines shown under them.
  model.Mark({.Doc = "scripts/game/player.vns", .From = 8, .To = 8, .At = now(),
              .Pending = {"\t\ttravelled += speed * dt * 2", "\t\tspeed += dt"}});
  model.Mark({.Doc = "scripts/game/player.vns", .From = 4, .To = 4, .At = now(), .Pending = {}});
  agent->ExternalCall("script_read", R"({"file":"scripts/game/player.vns","old":"var speed"})");
  ASSERT_TRUE(stepUntil(
      [&] { return model.Where("agent", now(), at, since) && at.Line == 4 && app().Opts().Editor->Active() != nullptr; },
      30));
  step(3);
  model.Mark({.Doc = "scripts/game/player.vns", .From = 4, .To = 4, .At = now(), .Pending = {}});
  auto* code = app().Opts().Editor->Active();
  ASSERT_NE(code, nullptr);
  auto [cr, cshown] = app().Workspace()->Tree->PanelRect(code->ID());
  ASSERT_TRUE(cshown);
  clitest::ExpectWindowPartLike(*s_, cr, "src/cmd/vorn/cli/testdata/follow-script.png");

  // A click in the scene view pauses following: the next step moves only the marker.
  agent->ExternalCall("scene_get", R"({"file":"scenes/main.vnscene","node":"Player"})");
  ASSERT_TRUE(stepUntil([&] { return shown("scene") && agentSelected(player); }, 30));
  auto [sr, sshown] = app().Workspace()->Tree->PanelRect("scene");
  ASSERT_TRUE(sshown);
  follow().Resume = 1;
  ASSERT_NO_FATAL_FAILURE(click(sr.X + sr.W * 0.9f, sr.Y + sr.H * 0.9f));
  EXPECT_TRUE(follow().Paused());
  agent->ExternalCall("scene_get", R"({"file":"scenes/main.vnscene","node":"Enemy"})");
  ASSERT_TRUE(model.Where("agent", now(), at, since));
  EXPECT_EQ(at.Node, enemy) << "the marker moves";
  EXPECT_FALSE(agentSelected(enemy)) << "the editor stays where the user works";
  // Idle for the resume delay: following goes on by itself.
  EXPECT_TRUE(stepUntil([&] { return follow().Active(); }, 600));
  agent->ExternalCall("scene_get", R"({"file":"scenes/main.vnscene","node":"Enemy"})");
  EXPECT_TRUE(agentSelected(enemy));
}

// The agent's captures of the scene and game views are PNG bytes of exactly the pixels the
// view drew; other view names are refused.
TEST_F(AgentFollowWindow, AgentCapturesAreThePNGsOfTheViewsPixels) {
  s_ = clitest::OpenEditor(root_, false);
  ASSERT_TRUE(s_);
  step(3);
  auto* agent = app().Agent();
  auto same = [&](std::string_view view, render::rt::Target* target) {
    ASSERT_NE(target, nullptr) << view;
    auto shot = agent->CaptureAgentView(view);
    ASSERT_TRUE(shot) << view << ": " << shot.error().Text();
    auto& [png, tick, path] = *shot;
    EXPECT_EQ(path, "scenes/main.vnscene");
    auto img = platform::clip::DecodeImage(std::vector<uint8_t>(png.begin(), png.end()));
    ASSERT_TRUE(img) << img.error().Text();
    ASSERT_EQ(img->Width(), target->W);
    ASSERT_EQ(img->Height(), target->H);
    std::vector<uint8_t> px(size_t(target->W * target->H * 4));
    ASSERT_TRUE(s_->Engine()->GPU()->ReadPixels(target->Texture, 0, 0, target->W, target->H, px));
    EXPECT_TRUE(std::equal(px.begin(), px.end(), img->Pix().begin())) << view << " differs from its view";
  };
  ASSERT_NO_FATAL_FAILURE(same("scene", app().SceneView()->RenderTarget()));
  auto map = agent->CaptureAgentView("map");
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().Text(), "unknown view");

  app().Workspace()->Show("game");
  ASSERT_TRUE(app().Commands()->Run("play.start"));
  auto* game = app().LocalPlay()->Game();
  ASSERT_TRUE(stepUntil([&] { return game->LastRender().first != nullptr; }, 120));
  step(2);
  ASSERT_TRUE(app().Commands()->Run("play.pause"));  // the same frame for both reads
  step(2);
  ASSERT_NO_FATAL_FAILURE(same("game", game->LastRender().first));
  ASSERT_TRUE(app().Commands()->Run("play.stop"));
}

}  // namespace
}  // namespace vorn::cmd
