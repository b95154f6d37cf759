/*
 * Tests the editor's log files, its relaunch arguments and environment record, the timing of a
 * warning, and the limits and counting of spike reports. Tests that touch the disk each work in
 * their own temporary folder, which goes away with the test. The pure rules are checked by tables
 * or single calls whose values sit on both sides of a limit. The relaunch record lives in the
 * process environment, so that test clears its variables before and after, and its steps build on
 * one another.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vorn/app/crash/crash.hpp"
#include "vorn/app/edit/edit.hpp"

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;

struct tempDir {
  fs::path path;
  tempDir() {
    std::string t = (fs::temp_directory_path() / "vorn-edit-XXXXXX").string();
    // mkdtemp replaces the X's inside t's own buffer and returns a pointer to it, so t has to be a
    // writable string; path takes a copy before t goes out of scope.
    path = ::mkdtemp(t.data());
  }
  ~tempDir() { fs::remove_all(path); }
};

// Sorted, since directory_iterator gives no fixed order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EditLogs, PruningKeepsTheTenNewestEditorLogsAndEverythingElse) {
  tempDir d;
  // Names run from 120000-100 to 120011-111, so time and trailing number rise together and the
  // first two are the oldest.
  for (int i = 0; i < 12; ++i) {
    char n[64];
    std::snprintf(n, sizeof n, "editor-20260101-1200%02d-%d.log", i, 100 + i);
    std::ofstream(d.path / n) << "x";
  }
  for (const char* other : {"boot.log", "boot.prev.log", "notes.txt"}) std::ofstream(d.path / other) << "x";
  // Its name sorts before all twelve logs, so a prune that went by name alone would pick it first.
  fs::create_directory(d.path / "editor-00000000-000000-1.log");  // a folder is never removed
  pruneLogs(d.path.string());
  const auto left = names(d.path);
  // Twelve logs less the two oldest leave ten; three other files and the folder make 14.
  EXPECT_EQ(left.size(), 14u);
  for (const char* kept : {"boot.log", "boot.prev.log", "notes.txt", "editor-00000000-000000-1.log",
                           "editor-20260101-120011-111.log", "editor-20260101-120002-102.log"})
    EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end()) << kept;
  for (const char* gone : {"editor-20260101-120000-100.log", "editor-20260101-120001-101.log"})
    EXPECT_EQ(std::find(left.begin(), left.end(), gone), left.end()) << gone;
  pruneLogs((d.path / "missing").string());  // an unreadable folder is left alone
}

TEST(EditLogs, AttachingWritesLinesToANewEditorLog) {
  tempDir d;
  Config cfg;
  logFile lf = attachLogs(cfg, (d.path / "logs").string());
  ASSERT_NE(lf.f, nullptr);
  ASSERT_TRUE(cfg.Logger);
  cfg.Logger->With("editor").Info("hello");
  // Closed before the file is read back, so no line is still waiting in a buffer.
  lf.close();
  const std::string name = fs::path(lf.path).filename().string();
  EXPECT_TRUE(name.starts_with("editor-") && name.ends_with("-" + std::to_string(::getpid()) + ".log")) << name;
  std::ifstream in(lf.path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[editor] hello"), std::string::npos) << text;
  // No folder: standard error only, no file, no failure.
  Config none;
  EXPECT_EQ(attachLogs(none, "").f, nullptr);
  EXPECT_TRUE(none.Logger);
}

TEST(EditRelaunch, ArgumentsAndEnvironment) {
  struct argCase {
    const char* verb;
    const char* project;
    const char* tab;
    std::vector<std::string> want;
  };
  // With a verb the project comes before "--launcher"; without one the flag has a single dash and
  // precedes the project. An empty project or tab adds no argument.
  const argCase cases[] = {
      {"edit", "/p", "", {"edit", "/p"}},
      {"edit", "", "recent", {"edit", "--launcher", "recent"}},
      {"edit", "/p", "new", {"edit", "/p", "--launcher", "new"}},
      {"", "/p", "", {"/p"}},
      {"", "/p", "recent", {"-launcher", "recent", "/p"}},
      {"", "", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(relaunchArgs(c.verb, c.project, c.tab), c.want) << c.verb << c.tab;
}

TEST(EditRelaunch, TheFirstEditorOfATreeRecordsHowToStartIt) {
  ::unsetenv("VORN_EDITOR_EXE");
  ::unsetenv("VORN_EDITOR_VERB");
  ::setenv("APPIMAGE", "/opt/Vorn.AppImage", 1);
  // APPIMAGE wins over the running binary, and the verb is then recorded as empty although "edit"
  // was passed.
  markEntry("edit");
  EXPECT_STREQ(std::getenv("VORN_EDITOR_EXE"), "/opt/Vorn.AppImage");
  EXPECT_STREQ(std::getenv("VORN_EDITOR_VERB"), "");
  ::unsetenv("APPIMAGE");
  markEntry("edit");  // the record stands
  EXPECT_STREQ(std::getenv("VORN_EDITOR_EXE"), "/opt/Vorn.AppImage");
  ::unsetenv("VORN_EDITOR_EXE");
  // VORN_EDITOR_VERB is still set to "" here, so a missing VORN_EDITOR_EXE is enough to record
  // both values anew.
  markEntry("edit");
  EXPECT_EQ(std::string(std::getenv("VORN_EDITOR_EXE")), fs::read_symlink("/proc/self/exe").string());
  EXPECT_STREQ(std::getenv("VORN_EDITOR_VERB"), "edit");
  ::unsetenv("VORN_EDITOR_EXE");
  ::unsetenv("VORN_EDITOR_VERB");
}

TEST(EditShots, AWarningShowsForEightSeconds) {
  // Shown from 10, the warning is 7.9 s old at 17.9 and still visible; at 18 it is exactly 8 s old
  // and gone.
  EXPECT_TRUE(warningShowing(10, true, 17.9));
  EXPECT_FALSE(warningShowing(10, true, 18));
  EXPECT_FALSE(warningShowing(10, false, 11));
}

}  // namespace
}  // namespace vorn::app::edit

namespace vorn::app::edit {
namespace {

TEST(EditSpikes, ThresholdGapAndCaps) {
  struct spikeCase {
    double ms, now, last;
    int64_t session, total;
    bool due;
  };
  const spikeCase cases[] = {
      {50, 20, 0, 0, 0, true},            // exactly the threshold
      {49.9, 20, 0, 0, 0, false},         // below it
      {80, 9.9, 0, 0, 0, false},          // within the first 10 s of the clock
      {80, 29.9, 20, 1, 1, false},        // 9.9 s after the last
      {80, 30, 20, 1, 1, true},           // exactly 10 s after
      {80, 100, 20, kSpikesPerSession, 5, false},
      {80, 100, 20, 0, kSpikesTotal, false},
  };
  // The threshold is 50 ms throughout. A cap is reached when the count equals it, as the last two
  // rows show with a frame that is otherwise due.
  for (const auto& c : cases)
    EXPECT_EQ(spikeDue(c.ms, 50, c.now, c.last, c.session, c.total), c.due) << c.ms << " " << c.now;
  EXPECT_FALSE(spikeDue(80, 0, 100, 0, 0, 0));  // off
}

TEST(EditSpikes, BundlesAreCountedByKind) {
  tempDir d;
  // Both spikes share root and text, so a count of 2 also needs each write to keep its own bundle.
  for (const char* kind : {"spike", "panic", "spike"}) {
    crash::Details det;
    det.Root = d.path.string();
    det.Kind = kind;
    det.Where = "12.0 ms frame";
    ASSERT_TRUE(crash::Write(det));
  }
  EXPECT_EQ(spikeBundles(d.path.string()), 2);
  EXPECT_EQ(spikeBundles((d.path / "none").string()), 0);
}

}  // namespace
}  // namespace vorn::app::edit
