// The Agent panel in the real editor, in a hidden window on a private X server with Mesa,
// with the stand-in `claude` program on the search path: the test types a message and
// presses Send, the stand-in calls scene_set through the editor's endpoint, the card waits
// (its panel compared with the reference image), a click applies it as one undo step and
// the card offers Undo. Without an agent program the panel shows its "not available" view.
//
// VORN_UPDATE_IMAGES=1 rewrites the reference.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cmd/vorn/cli/playmode_test.hpp"
#include "cmd/vorn/cli/sdlinput_test.hpp"
#include "cmd/vorn/cli/shot_test.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/sdl2.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace agent = vorn::editor::panels::agent;
using Rect = core::mathx::Rect;

class AgentPanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& display = platform::sdl::testing::XDisplay::Display();
    if (display.empty()) GTEST_SKIP() << platform::sdl::testing::XDisplay::Reason();
    screen_.emplace(display, home_.path);
    env_.emplace(std::initializer_list<const char*>{"XDG_CACHE_HOME", "VORN_EDITOR_THEME", "SDL_AUDIODRIVER", "PATH",
                                                    "VORN_MCP_CLIENT", "VORN_FAKE_FIXTURES"});
    clitest::Env::Set("XDG_CACHE_HOME", home_.path.c_str());
    clitest::Env::Set("VORN_EDITOR_THEME", "dark");
    clitest::Env::Set("SDL_AUDIODRIVER", "dummy");
    const std::string data = std::getenv("VORN_TESTDATA") ? std::getenv("VORN_TESTDATA") : "testdata";
    bin_ = fs::absolute(data + "/agents/bin").string();
    clitest::Env::Set("VORN_MCP_CLIENT", VORN_MCP_CLIENT);
    clitest::Env::Set("VORN_FAKE_FIXTURES", fs::absolute(data + "/agents/claude").c_str());
    clitest::Captured r = clitest::Exec({"new", "game"}, dir_.path);
    ASSERT_EQ(r.code, 0) << r.err;
    root_ = dir_.path + "/game";
  }
  void TearDown() override {
    if (s_) s_->Close();
  }
  // The editor in a window of this size (the default dock layout within it).
  void open(int64_t width = 1024, int64_t height = 640) {
    s_ = clitest::OpenEditor(root_, false, clitest::Wired(), {}, width, height);
    ASSERT_TRUE(s_);
    step();  // the shell starts with the first frame
    panel_ = s_->App->AgentPanel();
    ASSERT_NE(panel_, nullptr) << "the editor has an agent host, so it has the panel";
    panel_->RecordSpots(true);
    s_->App->Workspace()->Show("agent");
    step(3);
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(s_->Step());
  }
  bool stepUntil(const std::function<bool()>& done, int n = 3000) {
    for (int i = 0; i < n && !done(); ++i) {
      if (!s_->Step()) return false;
      s_->Engine()->Jobs()->WaitMain(std::chrono::milliseconds(5));
    }
    return done();
  }
  std::string transcript() const {
    std::string out;
    for (const auto& b : panel_->Live()) {
      out += std::to_string(int(b.Kind)) + " " + b.Text;
      for (const auto& st : b.Steps) out += " [" + st.Tool + " " + st.Label + "]";
      out += "\n";
    }
    return out;
  }
  void push(SDL_Event ev) {
    ASSERT_EQ(platform::sdl::Sdl().SDL_PushEvent(&ev), 1);
    step(2);
  }
  void click(std::string_view spot) {
    step();
    auto r = panel_->Spot(spot);
    ASSERT_TRUE(r) << spot;
    const int x = int(r->X + r->W / 2), y = int(r->Y + r->H / 2);
    for (uint32_t type : {uint32_t(SDL_MOUSEMOTION), uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
      push(clitest::MouseEvent(type, x, y));
    }
  }
  void type(const char* text) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
    push(ev);
  }

  // The agent command line in the project: with the editor holding it, the command goes to
  // the editor's proxy and waits for the card's decision.
  std::unique_ptr<core::proc::Child> cli(std::vector<std::string> args) {
    core::proc::Spec sp;
    sp.Program = VORN_EXE;
    sp.Args = std::move(args);
    sp.Dir = root_;
    sp.Stdout = core::proc::Stream::Null;
    sp.Stderr = core::proc::Stream::Ring;
    auto c = core::proc::Child::Start(std::move(sp));
    EXPECT_TRUE(c) << c.error().Text();
    return c ? std::move(*c) : nullptr;
  }
  std::unique_ptr<core::proc::Child> move(const char* node, const char* value) {
    return cli({"scene", "set", "scenes/main.vnscene", node, "transform.position", value});
  }
  // Steps the editor until the child ends (at most a minute); how it ended.
  core::proc::Exit finish(core::proc::Child& c) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (auto e = c.WaitFor(std::chrono::milliseconds(0))) return *e;
      if (!s_->Step()) break;
      s_->Engine()->Jobs()->WaitMain(std::chrono::milliseconds(5));
    }
    c.Kill();
    return c.Wait();
  }
  // Scrolls the Agent panel's transcript to its top.
  void scrollTop() {
    auto [r, shown] = s_->App->Workspace()->Tree->PanelRect("agent");
    ASSERT_TRUE(shown);
    const int x = int(r.X + r.W / 2), y = int(r.Y + r.H / 3);
    push(clitest::MouseEvent(SDL_MOUSEMOTION, x, y));
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 40;
    wheel.wheel.preciseY = 40;
    wheel.wheel.mouseX = x;
    wheel.wheel.mouseY = y;
    push(wheel);
    step(3);
  }
  // The card of this id as the panel's host holds it.
  editor::core::agentui::Card cardOf(int64_t id) {
    for (const auto& c : s_->AgentHost()->Cards({}))
      if (c.ID == id) return c;
    return {};
  }
  // Clicks Apply All over the two waiting cards of the commands a and b: both commands end
  // well and every card that waited is applied.
  void applyAll(core::proc::Child& a, core::proc::Child& b) {
    const std::vector<int64_t> both = panel_->Pending();
    ASSERT_NO_FATAL_FAILURE(click("apply_all"));
    const auto e1 = finish(a), e2 = finish(b);
    EXPECT_TRUE(e1.OK()) << e1.Text() << a.Stderr();
    EXPECT_TRUE(e2.OK()) << e2.Text() << b.Stderr();
    for (int64_t id : both) EXPECT_EQ(cardOf(id).State, editor::core::agentui::StateApplied) << id << " " << cardOf(id).Err;
  }

  clitest::Dir home_, dir_;
  std::optional<clitest::SoftwareDisplay> screen_;
  std::optional<clitest::Env> env_;
  std::string root_, bin_;
  std::unique_ptr<app::edit::Session> s_;
  agent::Panel* panel_ = nullptr;
};

TEST_F(AgentPanelWindow, AMessageSentFromThePanelEndsInAnAppliedCardWithUndo) {
  clitest::Env::Set("PATH", (bin_ + ":" + std::getenv("PATH")).c_str());
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(stepUntil([&] { return panel_->Checked(); }));
  ASSERT_FALSE(panel_->Missing()) << panel_->Missing().Text();
  auto* doc = s_->App->Documents()->Active();
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> before;
  doc->History.Steps(before);

  ASSERT_NO_FATAL_FAILURE(click("composer"));
  ASSERT_NO_FATAL_FAILURE(type("panel"));
  ASSERT_EQ(panel_->Input(), "panel");
  ASSERT_NO_FATAL_FAILURE(click("send"));
  ASSERT_TRUE(stepUntil([&] { return !panel_->Pending().empty() || panel_->Live().size() > 3; }, 1500));
  ASSERT_FALSE(panel_->Pending().empty()) << "the stand-in's scene_set waits as a card; the transcript:\n"
                                          << transcript() << s_->AgentHost()->Diagnostics().State << " / "
                                          << s_->AgentHost()->Diagnostics().Last;
  const int64_t card = panel_->Pending().front();
  step(5);
  auto [r, shown] = s_->App->Workspace()->Tree->PanelRect("agent");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s_, r, "src/cmd/vorn/cli/testdata/agent-panel-card.png");

  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(card) + ".apply"));
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().empty() && !panel_->Busy(); }));
  std::vector<std::string> after;
  doc->History.Steps(after);
  ASSERT_EQ(after.size(), before.size() + 1) << "one new step in the scene's history";
  EXPECT_TRUE(after.back().starts_with("Agent: ")) << after.back();
  // The applied card is closed; opened again it offers Undo.
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(card) + ".head"));
  step(2);
  EXPECT_TRUE(panel_->Spot("card." + std::to_string(card) + ".undo"));
  EXPECT_FALSE(panel_->LogID().empty()) << "the session was written to its transcript file";
}

TEST_F(AgentPanelWindow, WithoutAnAgentProgramThePanelSaysSo) {
  clitest::Env::Set("PATH", "/nonexistent");
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(stepUntil([&] { return panel_->Checked(); }));
  EXPECT_TRUE(panel_->Missing());
  step(2);
  EXPECT_TRUE(panel_->Spot("check_again")) << "the not-available view with its Check Again button";
}

// With no agent program installed (a user who drives the editor only from an outside
// agent) and outside changes confirmed, an outside change waits as a card named after its
// agent (its panel compared with the reference image); Apply All over two of them applies
// both and answers both commands, and a third change still waits for its own decision.
TEST_F(AgentPanelWindow, OutsideChangesWaitAsCardsWithoutAnAgentProgramAndApplyAllTakesOnlyThose) {
  clitest::Env::Set("PATH", "/nonexistent");
  ASSERT_NO_FATAL_FAILURE(open(1280, 900));
  s_->App->Agent()->SetProxyConfirm(true);
  ASSERT_TRUE(stepUntil([&] { return panel_->Checked(); }));
  ASSERT_TRUE(panel_->Missing()) << "no agent program";
  auto sprite = move("Sprite", "[3, 4]");
  auto camera = move("Camera", "[5, 6]");
  ASSERT_TRUE(sprite && camera);
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().size() == 2; }, 6000)) << transcript();
  step(5);
  EXPECT_FALSE(panel_->Spot("check_again")) << "the cards, not the not-available view";
  // The strip sits above the first waiting card, the cards one below the other, each
  // named "via CLI".
  ASSERT_NO_FATAL_FAILURE(scrollTop());
  auto [r, shown] = s_->App->Workspace()->Tree->PanelRect("agent");
  ASSERT_TRUE(shown);
  clitest::ExpectWindowPartLike(*s_, r, "src/cmd/vorn/cli/testdata/agent-panel-outside.png");
  ASSERT_TRUE(panel_->Spot("apply_all"));

  ASSERT_NO_FATAL_FAILURE(applyAll(*sprite, *camera));
  std::vector<std::string> steps;
  s_->App->Documents()->Active()->History.Steps(steps);
  ASSERT_GE(steps.size(), 2u);
  EXPECT_TRUE(steps.back().starts_with("via CLI: ")) << steps.back();

  // Confirmation still holds for the next outside change.
  auto third = move("Sprite", "[7, 8]");
  ASSERT_TRUE(third);
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().size() == 1; }, 6000)) << transcript();
  step(30);
  ASSERT_EQ(panel_->Pending().size(), 1u) << "not applied at once";
  const int64_t id = panel_->Pending().front();
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(id) + ".skip"));
  const auto e3 = finish(*third);
  EXPECT_FALSE(e3.OK());
  EXPECT_NE(third->Stderr().find("the user rejected this change"), std::string::npos) << third->Stderr();
}

// Two outside agents each add a node to the open scene: Apply All applies both, though the
// second one's node takes a fresh identity when it is dry-run again over the first.
TEST_F(AgentPanelWindow, ApplyAllAddsTheNodesOfTwoOutsideAgents) {
  clitest::Env::Set("PATH", "/nonexistent");
  ASSERT_NO_FATAL_FAILURE(open(1280, 900));
  s_->App->Agent()->SetProxyConfirm(true);
  auto one = cli({"scene", "add-node", "scenes/main.vnscene", "AgentOne"});
  auto two = cli({"scene", "add-node", "scenes/main.vnscene", "AgentTwo"});
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().size() == 2; }, 6000)) << transcript();
  step(5);
  ASSERT_NO_FATAL_FAILURE(scrollTop());
  ASSERT_TRUE(panel_->Spot("apply_all"));
  ASSERT_NO_FATAL_FAILURE(applyAll(*one, *two));
  auto* sc = s_->App->Documents()->Active()->Scene();
  ASSERT_NE(sc, nullptr);
  EXPECT_FALSE(sc->Child(sc->Root(), "AgentOne").IsZero());
  EXPECT_FALSE(sc->Child(sc->Root(), "AgentTwo").IsZero());
}

// Two outside cards on one scene: the first applied and undone from its card, the second
// still applies.
TEST_F(AgentPanelWindow, TheSecondCardOfASceneAppliesAfterTheFirstWasAppliedAndUndone) {
  clitest::Env::Set("PATH", "/nonexistent");
  ASSERT_NO_FATAL_FAILURE(open(1280, 900));
  s_->App->Agent()->SetProxyConfirm(true);
  auto first = move("Sprite", "[3, 4]");
  ASSERT_TRUE(first);
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().size() == 1; }, 6000)) << transcript();
  auto second = move("Camera", "[5, 6]");
  ASSERT_TRUE(second);
  ASSERT_TRUE(stepUntil([&] { return panel_->Pending().size() == 2; }, 6000)) << transcript();
  const int64_t one = panel_->Pending()[0], two = panel_->Pending()[1];
  ASSERT_NO_FATAL_FAILURE(scrollTop());
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(one) + ".apply"));
  EXPECT_TRUE(finish(*first).OK()) << first->Stderr();
  ASSERT_TRUE(stepUntil([&] { return cardOf(one).CanUndo; }));
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(one) + ".head"));
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(one) + ".undo"));
  ASSERT_TRUE(stepUntil([&] { return cardOf(one).State == editor::core::agentui::StateUndone; }));
  ASSERT_NO_FATAL_FAILURE(click("card." + std::to_string(two) + ".apply"));
  const auto e = finish(*second);
  EXPECT_TRUE(e.OK()) << e.Text() << second->Stderr();
  EXPECT_EQ(cardOf(two).State, editor::core::agentui::StateApplied) << cardOf(two).Err;
}

// The right column's split between the Inspector and the Agent panel moves with a drag of
// its splitter.
TEST_F(AgentPanelWindow, TheSplitterAboveTheAgentPanelMovesIt) {
  clitest::Env::Set("PATH", "/nonexistent");
  ASSERT_NO_FATAL_FAILURE(open());
  auto* ws = s_->App->Workspace();
  ws->Show("inspector");  // in front of Getting Started in its group
  step(2);
  auto [inspector, a] = ws->Tree->PanelRect("inspector");
  auto [agentBefore, b] = ws->Tree->PanelRect("agent");
  ASSERT_TRUE(a && b);
  ASSERT_LT(inspector.Y, agentBefore.Y) << "the Agent panel sits below the Inspector";
  // The splitter lies just below the Inspector's group.
  const int x = int(inspector.X + inspector.W / 2), y = int(inspector.Y + inspector.H + 2);
  push(clitest::MouseEvent(SDL_MOUSEMOTION, x, y));
  push(clitest::MouseEvent(SDL_MOUSEBUTTONDOWN, x, y));
  for (int dy = 10; dy <= 80; dy += 10) {
    SDL_Event m = clitest::MouseEvent(SDL_MOUSEMOTION, x, y + dy);
    m.motion.yrel = 10;  // what a real pointer reports with each move
    m.motion.state = SDL_BUTTON_LMASK;
    push(m);
  }
  push(clitest::MouseEvent(SDL_MOUSEBUTTONUP, x, y + 80));
  step(2);
  auto [agentAfter, c] = ws->Tree->PanelRect("agent");
  ASSERT_TRUE(c);
  EXPECT_NEAR(agentAfter.Y - agentBefore.Y, 80, 4) << "the drag moved the split";
}

}  // namespace
}  // namespace vorn::cmd
