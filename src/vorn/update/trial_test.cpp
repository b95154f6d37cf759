/*
 * Drives the start-up trial through its file and lock, then checks folder cleaning and the update
 * policy. The trial runs from BeginTrial, which records an unstarted trial, through Start, which
 * takes the lock and stamps the time, to Confirm, which removes the file. A Start that finds a
 * stamped trial with a free lock restores the previous version. The lock's descriptor is held in
 * process-wide state, so tests call releaseTrialOwner to play the end of the owning process.
 */
#include "vorn/update/fixture_test.hpp"

namespace vorn::update {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

using testing::UpdateFixture;

// Lays out the state right after an update from 1.0.0 to 2.0.0: both version folders, relative
// links for current and previous, and a trial not yet started.
struct TrialFixture : UpdateFixture {
  std::string updates, root;
  Install in;
  void SetUp() override {
    UpdateFixture::SetUp();
    updates = (dir / "updates").string();
    root = (dir / "opt").string();
    testing::WriteText(dir / "opt/1.0.0/bin/vorn", "a");
    testing::WriteText(dir / "opt/2.0.0/bin/vorn", "b");
    fs::create_directory_symlink("2.0.0", dir / "opt/current");
    fs::create_directory_symlink("1.0.0", dir / "opt/previous");
    in = Install{.Kind = "tarball", .Exe = "", .Root = root, .Launch = "", .Folder = false, .Keep = {}};
    ASSERT_TRUE(BeginTrial(updates, Applied{.Version = "2.0.0", .Previous = "1.0.0", .Exit = std::nullopt}));
  }
  std::string Trial() { return testing::ReadText(dir / "updates/trial.json"); }
};

TEST_F(TrialFixture, ConfirmedStartKeepsTheUpdate) {
  // The zero time, January 1 of year 1, marks a trial that no start has picked up yet.
  EXPECT_EQ(Trial(), "{\"version\":\"2.0.0\",\"previous\":\"1.0.0\",\"started\":\"0001-01-01T00:00:00Z\"}");
  auto s = Start(updates, "2.0.0", *ParseRFC3339("2026-01-01T00:00:00.5Z"), in);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->RolledBack.empty());
  EXPECT_EQ(Trial(), "{\"version\":\"2.0.0\",\"previous\":\"1.0.0\",\"started\":\"2026-01-01T00:00:00.5Z\"}");
  // This process holds the lock from Start, so Confirm skips probing it, finds a matching, stamped
  // trial, removes the file and lets the lock go.
  Confirm(updates, "2.0.0");
  EXPECT_FALSE(fs::exists(dir / "updates/trial.json"));
  internal::releaseTrialOwner();
  // With no trial file left, Start returns before it looks at the lock or the installation.
  auto again = Start(updates, "2.0.0", Time::Now(), in);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->RolledBack.empty());
  EXPECT_EQ(fs::read_symlink(dir / "opt/current"), "2.0.0");
}

TEST_F(TrialFixture, AStartWhoseOwnerDiedRollsBackAndALiveOwnerIsLeftAlone) {
  ASSERT_TRUE(Start(updates, "2.0.0", Time::Now(), in));
  // A second start while the first still runs its trial (a relaunch, a shell command):
  // nothing is rolled back.
  auto second = Start(updates, "2.0.0", Time::Now(), in);
  // flock belongs to the open file, not the process, so a second open here conflicts with the
  // first just as another process would.
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->RolledBack.empty());
  EXPECT_EQ(fs::read_symlink(dir / "opt/current"), "2.0.0");
  // The first start dies unconfirmed: the next start restores the previous version.
  internal::releaseTrialOwner();
  // Closing the descriptor dropped the lock, as the death of its process would. Start now gets the
  // lock, sees the stamp and restores.
  auto after = Start(updates, "2.0.0", Time::Now(), in);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->RolledBack, "2.0.0");
  EXPECT_FALSE(after->Exit);
  EXPECT_EQ(fs::read_symlink(dir / "opt/current"), "1.0.0");
  EXPECT_FALSE(fs::exists(dir / "updates/trial.json"));
}

TEST_F(TrialFixture, StaleAndDamagedTrialsAreDropped) {
  // The trial names 2.0.0 but 1.0.0 is running, so Start drops it before taking the lock, and
  // nothing is rolled back.
  auto s = Start(updates, "1.0.0", Time::Now(), in);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->RolledBack.empty());
  EXPECT_FALSE(fs::exists(dir / "updates/trial.json"));
  for (int confirm = 0; confirm < 2; ++confirm) {
    // A lone brace does not parse; both Start and Confirm must delete such a file, or it would
    // stay for good.
    testing::WriteText(dir / "updates/trial.json", "{");
    if (confirm) Confirm(updates, "2.0.0");
    else ASSERT_TRUE(Start(updates, "2.0.0", Time::Now(), in));
    EXPECT_FALSE(fs::exists(dir / "updates/trial.json")) << confirm;
  }
  // An unstarted trial of the running version is not confirmed away.
  ASSERT_TRUE(BeginTrial(updates, Applied{.Version = "2.0.0", .Previous = "", .Exit = std::nullopt}));
  Confirm(updates, "2.0.0");
  EXPECT_TRUE(fs::exists(dir / "updates/trial.json"));
}

TEST_F(UpdateFixture, CleanKeepsNewerVersionsAndTheKeptFolders) {
  const fs::path d = dir / "dl";
  for (const char* f : {"1.4.1", "1.4.2", "1.5.0", "restore", "previous", "cache", "tmp"}) fs::create_directories(d / f);
  testing::WriteText(d / "1.0.0.txt", "file");
  Clean(d.string(), "1.4.2");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // 1.4.1 and the running 1.4.2 go, since names ranked at or below the running version are
  // removed, and so does "tmp". The text file stays because only folders are considered.
  EXPECT_EQ(left, (std::vector<std::string>{"1.0.0.txt", "1.5.0", "cache", "previous"}));
  Clean("", "1.0.0");  // no folder: nothing happens
}

TEST(UpdatePolicy, DecidesChecksAndOffers) {
  Policy p;
  const Time now = *ParseRFC3339("2026-01-01T12:00:00Z");
  p.LastCheck = *ParseRFC3339("2026-01-01T06:00:00.001Z");
  EXPECT_TRUE(p.Due(now, false));
  // The interval is 21600 seconds, six hours: 06:00:00.001 plus six hours is one millisecond past
  // noon. Adding 1000000 nanoseconds below lands exactly on the limit, which counts as due.
  EXPECT_FALSE(p.Due(now, true));
  EXPECT_TRUE(p.Due(now.Add(1000000), true));
  p.LastCheck = Time{};
  EXPECT_TRUE(p.Due(now, true));
  p.Mode = "off";
  EXPECT_FALSE(p.Due(now, false));

  Release r;
  r.Version = "1.2.3";
  const Build b{"1.0.0", {}};
  EXPECT_FALSE(p.Wants(nullptr, b));
  EXPECT_TRUE(p.Wants(&r, b));
  p.Skip("v1.2.3");
  // Skipped versions are matched as exact text, so "v1.2.3" does not hide "1.2.3".
  EXPECT_TRUE(p.Wants(&r, b));
  p.Skip("1.2.3");
  p.Skip("1.2.3");
  EXPECT_EQ(p.Skipped, (std::vector<std::string>{"v1.2.3", "1.2.3"}));
  EXPECT_FALSE(p.Wants(&r, b));
  r.Version = "1.2.4";
  EXPECT_TRUE(p.Wants(&r, b));
}

}  // namespace
}  // namespace vorn::update
