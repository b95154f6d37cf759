/*
 * Drives the update manager with a scripted updater, a queue in place of threads and a clock moved
 * by hand, so a test decides what a check finds and when it runs. managerRig ties these to a
 * temporary preferences folder. A test calls the manager, runs the queue with drain, then looks at
 * the state, the stored preferences and what the fake recorded. Since tasks wait for drain,
 * passing phases such as Checking and Downloading can be observed reliably.
 */
#include "vorn/app/edit/updatemgr.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::edit {
namespace {

namespace prefs = vorn::editor::core::prefs;
using updateui::Phase;

// The updater played by a script: what a check finds, whether this copy is installed and
// what applying gives; it counts checks and records started commands.
class fakeUpdater final : public updates::Updater {
 public:
  std::optional<update::Release> release;  // none: the check fails
  std::string failure = "feed unreachable";
  bool installed = true;
  std::optional<update::Command> installer;  // set: applying prepares this installer
  int checks = 0;
  std::vector<std::string> channels;
  std::vector<update::Command> started;

  // The version that offers are measured against: 2.0.0 is newer, 1.0.0 is not.
  update::Build Running() override { return {.Version = "1.0.0", .Time = {}}; }
  std::pair<update::Install, core::errs::Error> Installed() override {
    // The manager asks this only in its constructor, so a test that changes `installed` has to
    // call make() again.
    if (!installed) return {update::Install{}, core::errs::Plain("not from an installer")};
    // Launch differs from Exe so that the install test can tell which of the two reaches
    // VORN_EDITOR_EXE.
    return {update::Install{.Kind = "tarball", .Exe = "/opt/vorn/vorn", .Root = "/opt/vorn",
                            .Launch = "/opt/vorn/vorn-next", .Folder = true, .Keep = ""},
            {}};
  }
  core::errs::Result<update::Release> Check(const update::Context&, const update::Channel& channel) override {
    ++checks;
    channels.push_back(channel);
    if (!release) return std::unexpected(core::errs::Plain(failure));
    return *release;
  }
  core::errs::Result<std::string> Fetch(const update::Context&, const update::Release&,
                                        const update::Progress& progress, const update::Install&) override {
    // Reports from inside the call, as the manager's callback expects to take its lock here. The
    // last report leaves Done at 100.
    progress(50, 100);
    progress(100, 100);
    return std::string("/tmp/vorn-2.tar.gz");
  }
  std::pair<update::Applied, core::errs::Error> Apply(const std::string&, const update::Release& r,
                                                      const update::Install&) override {
    // An empty `installer` leads to a relaunch in place, a set one to a command that waits for the
    // exit.
    return {update::Applied{.Version = r.Version, .Previous = "1.0.0", .Exit = installer}, {}};
  }
  core::errs::Result<update::Applied> Restore(const update::Install&) override {
    return update::Applied{.Version = "0.9.0", .Previous = "1.0.0", .Exit = std::nullopt};
  }
  bool HasPrevious(const update::Install&) override { return true; }
  std::string RolledBack() override { return ""; }
  core::errs::Status Start(const update::Command& c) override {
    started.push_back(c);
    return {};
  }
};

update::Release releaseOf(std::string version) {
  update::Release r;
  r.Version = std::move(version);
  r.Notes = "faster";
  return r;
}

// A manager whose background work waits in a queue until the test runs it, on a clock the
// test moves.
struct managerRig {
  // Declared before the manager, so it is destroyed after it and the folder outlasts the rig's own
  // reference to the manager.
  vfs::testing::TempDir prefsDir;
  std::shared_ptr<fakeUpdater> up = std::make_shared<fakeUpdater>();
  std::deque<std::function<void()>> tasks;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'800'000'000);
  std::shared_ptr<updateManager> m;

  explicit managerRig(std::string_view mode = "auto") {
    prefs::Prefs p = prefs::Default();
    // A setting the manager does not own; tests read it back to see that saving the policy left it
    // alone.
    p.Language = "ru";
    p.Updates.Mode = std::string(mode);
    EXPECT_TRUE(prefs::Save(prefsDir.path(), p));
    make();
  }
  void make() {
    // Both lambdas hold the rig's address, so the rig must not be copied or moved and must outlive
    // the calls made through them.
    m = std::make_shared<updateManager>(
        prefsDir.path(), up, [this](std::function<void()> fn) { tasks.push_back(std::move(fn)); },
        [this] { return now; });
  }
  // A check in auto mode queues a download while it runs. The queue is tested again after each
  // task, so one drain runs both.
  void drain() {
    while (!tasks.empty()) {
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      fn();
    }
  }
  prefs::Prefs stored() { return prefs::Load(prefsDir.path()).Value; }
};

TEST(UpdateManager, TicksCheckAtOnceThenEverySixHoursAndNeverWhenOff) {
  managerRig r;
  r.up->release = releaseOf("1.0.0");  // not newer
  // The first tick checks even when the stored last check is recent.
  EXPECT_TRUE(prefs::Update(r.prefsDir.path(), [&](prefs::Prefs& p) {
    p.Updates.LastCheck = std::chrono::floor<std::chrono::seconds>(r.now);
  }));
  // The policy is read in the constructor, so a new manager is needed to pick up the time just
  // stored.
  r.make();
  r.m->Tick(r.now);
  r.drain();
  EXPECT_EQ(r.up->checks, 1);
  EXPECT_EQ(r.m->State().Phase, Phase::UpToDate);
  EXPECT_TRUE(r.stored().Updates.LastCheck.has_value());
  EXPECT_EQ(r.stored().Language, "ru");  // the other preferences are kept

  // Five hours after the first check nothing is due. One more hour makes exactly six, which is
  // enough. The tick in between does not restart the count, because only a check moves LastCheck.
  r.now += std::chrono::hours(5);
  r.m->Tick(r.now);
  r.drain();
  EXPECT_EQ(r.up->checks, 1);
  r.now += std::chrono::hours(1);
  r.m->Tick(r.now);
  r.drain();
  EXPECT_EQ(r.up->checks, 2);

  // Neither the first tick nor one 48 hours later checks in this mode.
  managerRig off("off");
  off.m->Tick(off.now);
  off.now += std::chrono::hours(48);
  off.m->Tick(off.now);
  off.drain();
  EXPECT_EQ(off.up->checks, 0);
  off.m->Check();  // asked for, it still checks
  off.drain();
  EXPECT_EQ(off.up->checks, 1);
}

TEST(UpdateManager, AnOfferDownloadsByItselfOnlyInAutoModeOnAnInstalledCopy) {
  const struct {
    const char* name;
    const char* mode;
    bool installed;
    Phase want;
  } cases[] = {
      {"auto, installed", "auto", true, Phase::Downloaded},
      {"ask", "ask", true, Phase::Available},
      {"auto, not installed", "auto", false, Phase::Available},
  };
  for (const auto& c : cases) {
    managerRig r(c.mode);
    r.up->installed = c.installed;
    r.make();
    // Can be set after make(), because the fake reads it at the time of the check.
    r.up->release = releaseOf("2.0.0");
    r.m->Check();
    EXPECT_EQ(r.m->State().Phase, Phase::Checking) << c.name;
    // In the first case this runs the check and the download it queued; in the other two only the
    // check, so the offer stays Available.
    r.drain();
    const auto st = r.m->State();
    EXPECT_EQ(st.Phase, c.want) << c.name;
    EXPECT_EQ(st.Version, "2.0.0") << c.name;
    EXPECT_EQ(st.Notes, "faster") << c.name;
    EXPECT_EQ(st.Installable, c.installed) << c.name;
    if (c.want == Phase::Downloaded) EXPECT_EQ(st.Done, 100) << c.name;
  }

  // No release is scripted here, so the check returns the failure text.
  managerRig failing;
  failing.m->Check();
  failing.drain();
  EXPECT_EQ(failing.m->State().Phase, Phase::Failed);
  EXPECT_EQ(failing.m->State().Err, "feed unreachable");
  EXPECT_TRUE(failing.stored().Updates.LastCheck.has_value());  // the next automatic check waits
}

TEST(UpdateManager, OneBackgroundTaskAtATime) {
  managerRig r("ask");
  r.up->release = releaseOf("2.0.0");
  r.m->Check();
  r.m->Download();  // a check runs: nothing
  r.m->Check();     // still running: nothing
  // The two extra calls queued nothing. They are dropped, not postponed, which is why the count at
  // the end is still one check.
  EXPECT_EQ(r.tasks.size(), 1u);
  r.drain();
  // Works now because the drained check cleared busy_ and left an offer; ask mode did not download
  // it by itself.
  r.m->Download();
  EXPECT_EQ(r.m->State().Phase, Phase::Downloading);
  r.m->Check();  // a download runs: nothing
  EXPECT_EQ(r.tasks.size(), 1u);
  r.drain();
  EXPECT_EQ(r.m->State().Phase, Phase::Downloaded);
  EXPECT_EQ(r.up->checks, 1);
}

TEST(UpdateManager, SkippedVersionsPersistAndOnlyANewerOneIsOfferedAgain) {
  managerRig r("ask");
  r.m->Skip();  // nothing on offer: nothing stored
  EXPECT_TRUE(r.stored().Updates.Skipped.empty());
  EXPECT_EQ(r.m->State().Phase, Phase::UpToDate);

  r.up->release = releaseOf("2.0.0");
  r.m->Check();
  r.drain();
  r.m->Skip();
  EXPECT_EQ(r.m->State().Phase, Phase::UpToDate);
  EXPECT_EQ(r.stored().Updates.Skipped, std::vector<std::string>{"2.0.0"});
  EXPECT_EQ(r.stored().Language, "ru");
  // The feed still gives 2.0.0, newer than the running 1.0.0, but the skipped list keeps it from
  // being offered.
  r.m->Check();
  r.drain();
  EXPECT_EQ(r.m->State().Phase, Phase::UpToDate);
  auto [relaunch, err] = r.m->Install();  // the skipped offer is gone
  EXPECT_FALSE(relaunch);
  EXPECT_EQ(err.Text(), "the release has nothing for this system");

  // Not on the skipped list and newer than the running version, so it is offered.
  r.up->release = releaseOf("2.1.0");
  r.m->Check();
  r.drain();
  EXPECT_EQ(r.m->State().Phase, Phase::Available);

  // A new manager (the next start) reads the skipped version back.
  r.make();
  EXPECT_EQ(r.m->Policy().Skipped, std::vector<std::string>{"2.0.0"});
}

TEST(UpdateManager, ChannelsModesAndLater) {
  managerRig r("ask");
  r.m->SetChannel("stable");  // unchanged: stored, no check
  EXPECT_TRUE(r.tasks.empty());
  // A changed channel queues a check by itself, and that check already asks for the new channel.
  r.m->SetChannel("nightly");
  r.drain();
  EXPECT_EQ(r.up->channels, std::vector<std::string>{"nightly"});
  EXPECT_EQ(r.stored().Updates.Channel, "nightly");
  r.m->SetMode("off");
  EXPECT_EQ(r.stored().Updates.Mode, "off");
  EXPECT_EQ(r.stored().Language, "ru");
  r.m->Later();
  EXPECT_TRUE(r.m->State().Hidden);
}

TEST(UpdateManager, InstallRestartsInPlaceOrLeavesTheInstallerForTheExit) {
  managerRig r("ask");
  r.up->release = releaseOf("2.0.0");
  // Before any check there is neither a release nor a file, so Install returns an error and does
  // not apply anything.
  auto [early, earlyErr] = r.m->Install();
  EXPECT_FALSE(early);
  EXPECT_EQ(earlyErr.Text(), "the release has nothing for this system");

  r.m->Check();
  r.drain();
  r.m->Download();
  r.drain();
  ::unsetenv("VORN_EDITOR_EXE");
  auto [relaunch, err] = r.m->Install();
  ASSERT_FALSE(err) << err.Text();
  // The fake gave no exit command, so the manager asks for a relaunch and names the Launch path in
  // the environment.
  EXPECT_TRUE(relaunch);
  EXPECT_STREQ(std::getenv("VORN_EDITOR_EXE"), "/opt/vorn/vorn-next");
  ::unsetenv("VORN_EDITOR_EXE");

  // Install keeps the offer and the file, so a second call can apply them again, this time with an
  // installer to run. False without an error now means quit, not failure.
  r.up->installer = update::Command{.Program = "/tmp/setup", .Args = {"--quiet"}};
  auto [quit, quitErr] = r.m->Install();
  ASSERT_FALSE(quitErr) << quitErr.Text();
  EXPECT_FALSE(quit);
  EXPECT_TRUE(r.up->started.empty());  // not before edit ends
  runAtExit();
  ASSERT_EQ(r.up->started.size(), 1u);
  EXPECT_EQ(r.up->started[0].Program, "/tmp/setup");
  runAtExit();  // once only
  EXPECT_EQ(r.up->started.size(), 1u);

  EXPECT_TRUE(r.m->CanRestore());
  // The fake's restore has no exit command either, so this also sets the variable, which is
  // removed below so it does not leak into other tests.
  auto [back, backErr] = r.m->Restore();
  EXPECT_TRUE(back);
  EXPECT_FALSE(backErr);
  ::unsetenv("VORN_EDITOR_EXE");
}

TEST(UpdateManager, ACopyNotInstalledByItsInstallerCannotUpdateItself) {
  managerRig r("auto");
  r.up->installed = false;
  r.make();
  EXPECT_FALSE(r.m->State().Installable);
  EXPECT_FALSE(r.m->CanRestore());
  r.up->release = releaseOf("2.0.0");
  // Such a copy may still look for releases. The check finds 2.0.0 and stays at the offer, and the
  // Download below queues no task.
  r.m->Check();
  r.drain();
  r.m->Download();
  EXPECT_TRUE(r.tasks.empty());
  // Both calls give the same message: the copy is tested before the missing file in Install and
  // before the updater is asked in Restore.
  for (auto [ok, err] : {r.m->Install(), r.m->Restore()}) {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(err.Text().starts_with("this copy of Vorn was not installed by its installer")) << err.Text();
  }
  EXPECT_TRUE(r.m->Page().starts_with("https://"));
}

}  // namespace
}  // namespace vorn::app::edit
