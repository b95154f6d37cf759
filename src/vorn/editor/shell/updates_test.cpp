/*
 * Drives a headless editor frame by frame against a fake update manager and checks what the shell
 * shows and what it asks of that manager. A test writes a state into the fake, steps the engine so
 * the shell reads it, then looks at the notices, the task queue, the open question or the recorded
 * calls. Leaving the project is captured in a list, so a restart can be checked within one
 * process. The tests cover the per-frame tick, the question with its answers, and the Help
 * commands.
 */
#include "vorn/editor/shell/updates.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/document/project_fixture_test.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"
#include "vorn/editor/shell/fixture_test.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"

namespace vorn::editor::shell {
namespace {

namespace ui = vorn::editor::core::updateui;
namespace prefs = vorn::editor::core::prefs;

// An update manager whose state the test sets; it records what the shell asked of it.
class fakeUpdateHost final : public ui::Host {
 public:
  // set, State and call each hold it for one copy or append and call nothing that locks it again,
  // so a plain mutex is enough.
  std::mutex mu;
  ui::State st;
  prefs::Policy pol;
  bool canRestore = false;
  // The result of both Install and Restore. {true, {}} makes the shell relaunch, {false, error} is
  // shown as a notice, and {false, {}} makes the editor quit for an installer.
  std::pair<bool, vorn::core::errs::Error> installs{true, {}};
  std::vector<std::string> calls;

  void set(ui::State s) {
    std::lock_guard lk(mu);
    st = std::move(s);
  }
  void call(std::string c) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(c));
  }
  bool CanRestore() override { return canRestore; }
  void Check() override { call("check"); }
  void Download() override { call("download"); }
  std::pair<bool, vorn::core::errs::Error> Install() override {
    call("install");
    return installs;
  }
  void Later() override { call("later"); }
  std::string Page() override { return "https://example.invalid/install"; }
  prefs::Policy Policy() override { return pol; }
  std::pair<bool, vorn::core::errs::Error> Restore() override {
    call("restore");
    return installs;
  }
  // Writes the choice back into pol, so the next Policy() returns it and a toggling command sees
  // its own effect.
  void SetChannel(const std::string& c) override {
    pol.Channel = c;
    call("channel " + c);
  }
  void SetMode(const std::string& m) override {
    pol.Mode = m;
    call("mode " + m);
  }
  void Skip() override { call("skip"); }
  ui::State State() override {
    std::lock_guard lk(mu);
    return st;
  }
  void Tick(std::chrono::system_clock::time_point) override {}
};

class ShellUpdates : public shell_fixture::HeadlessProject {
 protected:
  void SetUp() override {
    shell_fixture::HeadlessProject::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this check the
    // app would be built on a half-made project.
    if (HasFatalFailure()) return;
    Options o;
    o.Project = &proj_;
    o.Types = edit_fixture::Types();
    o.Updates = &host_;
    o.Leave = [this](std::string project, std::string tab) { left_.push_back(project + "|" + tab); };
    app_ = std::make_shared<App>(std::move(o));
    ASSERT_TRUE(eng_->Step(app_));
  }
  // Step may return false once the app is quitting, and that is accepted so a test can step past a
  // restart. A failed assertion here ends the helper, not the test that called it.
  void step() { ASSERT_TRUE(eng_->Step(app_) || app_->Quitting()); }
  std::string lastNotice() { return app_->Context()->LastNotice().first.Text; }

  // Must stay declared before app_: the app's options hold this object's address, and members are
  // destroyed in reverse order.
  fakeUpdateHost host_;
  std::shared_ptr<App> app_;
  std::vector<std::string> left_;
};

TEST_F(ShellUpdates, StatusTextRollbackWarningAndTheDownloadTask) {
  ui::State st;
  st.Version = "2.0.0";
  st.RolledBack = "1.9.0";
  host_.set(st);
  step();
  step();
  // Shown once although the state keeps saying so every frame.
  int warnings = 0;
  for (const auto& n : app_->Context()->Notices())
    if (n.Text == "Vorn 1.9.0 stopped right after it started, so the previous version was restored") ++warnings;
  EXPECT_EQ(warnings, 1);

  // A download gets a task; leaving the phase drops it, and the next download gets its own.
  st.RolledBack.clear();
  st.Phase = ui::Phase::Downloading;
  st.Done = 0;
  st.Total = 0;
  host_.set(st);
  step();
  auto updateTasks = [&] {
    int n = 0;
    for (const auto& t : app_->Tasks()->Tasks())
      if (t->Kind == "update") ++n;
    return n;
  };
  // The next step repeats the same phase, so a count of 2 there would mean a task was made per
  // frame rather than per download.
  EXPECT_EQ(updateTasks(), 1);
  step();
  EXPECT_EQ(updateTasks(), 1);
  st.Phase = ui::Phase::Failed;
  host_.set(st);
  // The task may take a while to leave the queue after the phase changes, so this polls for at
  // most 20 x 50 ms, one second, and stops as soon as none is left.
  for (int i = 0; i < 20 && updateTasks() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    step();
  }
  EXPECT_EQ(updateTasks(), 0);
  st.Phase = ui::Phase::Downloading;
  host_.set(st);
  step();
  EXPECT_EQ(updateTasks(), 1);
  // The editor now closes with the download still running: its task must end then, or
  // closing would wait for it forever.
}

TEST_F(ShellUpdates, TheQuestionKeepsThePhaseItWasAskedIn) {
  const struct {
    const char* name;
    ui::Phase phase;
    bool installable;
    // Index of the chosen button: 0 accepts the offer, 1 is later, 2 skips the version.
    int answer;
    const char* status;
    std::vector<std::string> calls;
  } cases[] = {
      {"download", ui::Phase::Available, true, 0, "Vorn 2.0.0 is available", {"download"}},
      {"restart", ui::Phase::Downloaded, true, 0, "Vorn 2.0.0 downloaded, restart to update", {"install"}},
      {"later", ui::Phase::Available, true, 1, "Vorn 2.0.0 is available", {"later"}},
      {"skip", ui::Phase::Downloaded, true, 2, "Vorn 2.0.0 downloaded, restart to update", {"skip"}},
  };
  for (const auto& c : cases) {
    // All cases share one app and one fake, so the calls of the case before must go or they would
    // show up in this comparison.
    host_.calls.clear();
    ui::State st;
    st.Phase = c.phase;
    st.Version = "2.0.0";
    st.Installable = c.installable;
    host_.set(st);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(app_->updateStatus(), c.status);
    app_->askUpdate();
    // askUpdate only queues the question; this frame turns it into the open modal that is answered
    // below.
    step();
    // The phase moves on while the question is open; the answer still does what was offered.
    st.Phase = ui::Phase::Failed;
    host_.set(st);
    ASSERT_FALSE(app_->Modals().empty());
    app_->answer(c.answer);
    step();
    EXPECT_EQ(host_.calls, c.calls);
  }
  // Exactly one entry for four cases: downloading, postponing and skipping must not leave the
  // project. The tab is empty, hence nothing after the bar.
  EXPECT_EQ(left_, (std::vector<std::string>{root_.string() + "|"}));  // the restart relaunches on the project

  // Hidden after Later: no status text for the rest of the process.
  ui::State hidden;
  hidden.Phase = ui::Phase::Available;
  hidden.Hidden = true;
  host_.set(hidden);
  EXPECT_EQ(app_->updateStatus(), "");
}

TEST_F(ShellUpdates, CommandsFollowThePolicyAndRestoreNeedsAPreviousVersion) {
  auto* cmds = app_->Commands();
  // No step runs between the change of canRestore and the second check, so the command has to ask
  // the manager each time it is queried.
  EXPECT_FALSE(cmds->Enabled("help.updates.restore"));
  host_.canRestore = true;
  EXPECT_TRUE(cmds->Enabled("help.updates.restore"));
  const struct {
    const char* from;
    // An empty channel counts as not nightly, so the toggle turns it on just as it does for
    // "stable".
    const char* want;
  } channels[] = {{"stable", "nightly"}, {"", "nightly"}, {"nightly", "stable"}};
  for (const auto& c : channels) {
    host_.pol.Channel = c.from;
    ASSERT_TRUE(cmds->Run("help.updates.nightly"));
    EXPECT_EQ(host_.pol.Channel, c.want) << c.from;
  }
  for (const char* mode : {"ask", "off", "auto"}) {
    ASSERT_TRUE(cmds->Run(std::string("help.updates.mode.") + mode));
    // The three modes act as one radio group: after "ask" runs, "ask" is checked while "auto" and
    // "off" are not.
    for (const char* other : {"auto", "ask", "off"})
      EXPECT_EQ(cmds->Get(std::string("help.updates.mode.") + other).first.Checked(), std::string_view(mode) == other)
          << mode << " " << other;
  }
  ASSERT_TRUE(cmds->Run("help.updates.check"));
  // The channel and mode commands above have already filled the list, so the last entry is the one
  // to compare.
  EXPECT_EQ(host_.calls.back(), "check");
  EXPECT_EQ(lastNotice(), "Checking for updates");

  // An install error is shown and the editor keeps running.
  host_.installs = {false, vorn::core::errs::Plain("disk full")};
  // Run still succeeds when the install fails: the command itself ran, and the error reaches the
  // user as a notice.
  ASSERT_TRUE(cmds->Run("help.updates.restore"));
  EXPECT_EQ(lastNotice(), "Cannot update Vorn: disk full");
  EXPECT_FALSE(app_->Quitting());
  // An installer left for the exit quits the editor at once.
  host_.installs = {false, {}};
  ASSERT_TRUE(cmds->Run("help.updates.restore"));
  EXPECT_TRUE(app_->Quitting());
  // Quitting for an installer must not go through Leave as well, or the project would be reopened
  // while the installer starts.
  EXPECT_TRUE(left_.empty());
}

}  // namespace
}  // namespace vorn::editor::shell
