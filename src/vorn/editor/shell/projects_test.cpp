/*
 * Checks the project flows against a real command registry, a real notice and question hub, and
 * project folders made under the system's temp directory. The host's side is replaced by callbacks
 * that record into the fixture: where the editor would go next, how often it would quit, and a
 * save result and clock that each test sets. A test builds its Projects from deps(), triggers a
 * flow, answers the queued question if there is one, then compares the records and the last
 * notice. Nothing is relaunched.
 */
#include "vorn/editor/shell/projects.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"

namespace vorn::editor::shell {
namespace {

namespace fs = std::filesystem;
namespace ctxns = vorn::editor::core::context;

class ProjectFlowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders. Removing the folder first clears what an aborted run with the same name may have
    // left.
    dir_ = fs::temp_directory_path() / ("vorn-flows-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    open_ = project("open");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string project(const std::string& name) {
    fs::create_directories(dir_ / name);
    // This file is what makes the folder count as a project when openTyped looks for a root.
    std::ofstream(dir_ / name / "project.vorn") << "project version=1 {}\n";
    return (dir_ / name).string();
  }
  // The callbacks read the fixture's members when they are called, so a test can change dirty,
  // saveResult or clock after building its Projects. Root and Recent are copied at once.
  Projects::Deps deps() {
    return Projects::Deps{.Commands = cmds.get(),
                          .Hub = &hub,
                          .Dirty = [this] { return dirty; },
                          .Root = open_,
                          .Recent = (dir_ / "recent").string(),
                          .Leave = [this](std::string p, std::string t) { left.emplace_back(p, t); },
                          .Quit = [this] { ++quits; },
                          .SaveAll = [this] { return saveResult; },
                          .Now = [this] { return clock; }};
  }
  // Answers the one queued question with a button.
  void answer(int button) {
    // Taking the questions empties the queue, so the next answer sees only what was asked since. A
    // failed assertion here leaves this helper but not the test that called it.
    auto qs = hub.TakeQuestions();
    ASSERT_EQ(qs.size(), 1u);
    qs[0].Then(button);
  }
  std::string lastNotice() { return hub.Notices().empty() ? std::string() : hub.Notices().back().Text; }

  fs::path dir_;
  std::string open_;
  std::unique_ptr<core::command::Registry> cmds = core::command::Registry::New();
  ctxns::Editor hub;
  bool dirty = false;
  errs::Status saveResult{};
  double clock = 0;
  int quits = 0;
  std::vector<std::pair<std::string, std::string>> left;
};

// The three attempts share one Projects, which shows that a cancelled or failed one leaves no
// state that blocks the next.
TEST_F(ProjectFlowsTest, LeavingAsksAboutUnsavedWorkAndOnlyAFinishedSaveLeaves) {
  Projects p(deps());
  const std::string other = project("other");
  dirty = true;
  ASSERT_TRUE(p.SwitchTo(other));
  answer(2);  // Cancel
  EXPECT_TRUE(left.empty());
  saveResult = std::unexpected(errs::Plain("disk full"));
  ASSERT_TRUE(p.SwitchTo(other));
  answer(0);  // Save and Continue, which fails
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(lastNotice(), "disk full");
  EXPECT_FALSE(p.Quitting());
  // saveResult still holds the error, so getting through here also shows that Discard does not try
  // to save.
  ASSERT_TRUE(p.SwitchTo(other));
  answer(1);  // Discard
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], (std::pair<std::string, std::string>{other, ""}));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(p.Quitting());

  // left is shared by all Projects of the test and already holds the discard entry, hence the look
  // at its last element.
  Projects clean(deps());
  dirty = false;
  ASSERT_TRUE(clean.switchTo("", "recent"));
  EXPECT_EQ(left.back(), (std::pair<std::string, std::string>{"", "recent"})) << "no question without changes";

  Projects stuck([this] {
    auto d = deps();
    d.Leave = nullptr;
    return d;
  }());
  auto st = stuck.SwitchTo(other);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "switching projects is not available in this editor");
}

TEST_F(ProjectFlowsTest, TheRecentListLeavesOutTheOpenAndMissingProjectsAndReloadsAfterTwoSeconds) {
  const std::string a = project("a");
  const std::string recent = (dir_ / "recent").string();
  // /gone is dropped because the folder does not exist and open_ because it is the current root,
  // which leaves only a.
  ASSERT_TRUE(launcher::Touch(recent, "/gone", "gone", launcher::Clock::time_point{}));
  ASSERT_TRUE(launcher::Touch(recent, open_, "open", launcher::Clock::time_point{}));
  ASSERT_TRUE(launcher::Touch(recent, a, "A", launcher::Clock::time_point{}));
  Projects p(deps());
  auto list = p.Recent();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, a);
  const std::string b = project("b");
  ASSERT_TRUE(launcher::Touch(recent, b, "B", launcher::Clock::time_point{}));
  // The first load happened at 0, so the next is due at 2: at 1.9 the new entry b is still unseen,
  // and at exactly 2 it appears.
  clock = 1.9;
  EXPECT_EQ(p.Recent().size(), 1u) << "cached";
  clock = 2;
  EXPECT_EQ(p.Recent().size(), 2u);
}

TEST_F(ProjectFlowsTest, ATypedFolderWithoutAProjectStaysAndSaysWhy) {
  Projects p(deps());
  p.openTyped("  " + dir_.string() + "  ");
  EXPECT_TRUE(left.empty());
  // The folder is trimmed for the lookup but quoted untrimmed, so the two blanks on each side show
  // up in the notice.
  EXPECT_EQ(lastNotice(), "No project.vorn in   " + dir_.string() + "  ");
  p.openTyped(project("c") + "/project.vorn");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, (dir_ / "c").string());
}

TEST_F(ProjectFlowsTest, ProjectCommandsNeedARelaunchingHostAndTestsNeedTheirRunner) {
  Projects p(deps());
  ASSERT_TRUE(p.Register());
  for (const char* id : {"file.new_project", "file.open_project", "file.close_project"})
    EXPECT_TRUE(cmds->Enabled(id)) << id;
  EXPECT_FALSE(cmds->Get("play.run_tests").second) << "no runner, no command";
  ASSERT_TRUE(cmds->Run("file.new_project"));
  EXPECT_EQ(left.back(), (std::pair<std::string, std::string>{"", "new"}));

  auto cmds2 = core::command::Registry::New();
  auto d = deps();
  d.Commands = cmds2.get();
  d.Leave = nullptr;
  // Holding on to the done callback keeps the run unfinished, so the test can look at the command
  // while it is busy and finish the run when it chooses.
  std::function<void(std::string, bool)> pending;
  d.RunTests = [&](std::function<void(std::string, bool)> done) -> errs::Status {
    pending = std::move(done);
    return {};
  };
  Projects q(d);
  ASSERT_TRUE(q.Register());
  EXPECT_FALSE(cmds2->Enabled("file.new_project"));
  ASSERT_TRUE(cmds2->Run("play.run_tests"));
  EXPECT_FALSE(cmds2->Enabled("play.run_tests")) << "one run at a time";
  // deps() sets neither ScriptLog nor ShowConsole, so this also covers finishing a run without a
  // log or console.
  pending("ok 1\nFAIL b\n", true);
  EXPECT_TRUE(cmds2->Enabled("play.run_tests"));
  EXPECT_EQ(lastNotice(), "Script tests failed, see Console and Problems");
}

TEST(ScriptTestLines, ErrorLinesAreThoseWithFailOrErrorInAnyWord) {
  const auto lines = testLines("ok a\n\nFAIL b\n3 errors found\nError: capitalised\n\n\n");
  ASSERT_EQ(lines.size(), 4u) << "empty lines and trailing newlines are dropped";
  // One entry per kept line, in order. The last is false because the capital E in "Error" does not
  // match "error".
  const bool errs[] = {false, true, true, false};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].Error, errs[i]) << lines[i].Text;
}

}  // namespace
}  // namespace vorn::editor::shell

namespace vorn::editor::shell {
namespace {

TEST_F(ProjectFlowsTest, DroppedExampleLinksGoToANewEditorAloneAndChecked) {
  std::vector<std::string> opened;
  auto d = deps();
  d.OpenExampleLink = [&](const std::string& link) -> errs::Status {
    opened.push_back(link);
    return {};
  };
  Projects p(d);
  // The upper-case scheme checks that links are recognised whatever the letter case.
  const std::string link = "VORN://example?manifest=https%3A%2F%2Fexamples.test%2Fa.json";
  struct dropCase {
    std::vector<std::string> drops;
    bool handled;
    std::string notice;  // empty: none
  };
  // The cases run in order on one Projects. Only the last may reach OpenExampleLink, which the
  // check of opened after the loop confirms.
  const dropCase cases[] = {
      {{"/some/file.png"}, false, ""},
      {{link, "/some/file.png"}, true, "Open an example link separately from other dropped items."},
      {{"vorn://nothing"}, true, "invalid example deep link"},
      {{"  " + link + "\n"}, true, ""},
  };
  for (const auto& c : cases) {
    // Notices pile up across the cases, so silence is tested as an unchanged count rather than an
    // empty list.
    const size_t before = hub.Notices().size();
    EXPECT_EQ(p.DropExampleLink(c.drops), c.handled) << c.drops[0];
    if (c.notice.empty()) {
      EXPECT_EQ(hub.Notices().size(), before) << c.drops[0];
    } else {
      EXPECT_NE(lastNotice().find(c.notice), std::string::npos) << lastNotice();
    }
  }
  EXPECT_EQ(opened, std::vector<std::string>{link}) << "trimmed, and only the checked single link";
  EXPECT_TRUE(left.empty()) << "this editor keeps running";
  // Blanks in front and mixed case are accepted, but the word without its colon is not a link.
  EXPECT_TRUE(launcher::HasExampleScheme("  vOrN:x"));
  EXPECT_FALSE(launcher::HasExampleScheme("vorn"));
}

}  // namespace
}  // namespace vorn::editor::shell
