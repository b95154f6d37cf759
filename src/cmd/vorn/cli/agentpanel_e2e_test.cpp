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
  void open() {
    s_ = clitest::OpenEditor(root_, false);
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

}  // namespace
}  // namespace vorn::cmd
