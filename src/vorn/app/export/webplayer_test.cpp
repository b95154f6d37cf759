#include "vorn/app/export/webplayer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

namespace strs = vorn::core::strs;
using vfs::testing::TempDir;

// A stand-in "cmake" first on PATH: it appends each call's words to calls.log and the
// NODE_PATH each build sees to node.log, makes the cache file of the tree it configures,
// and fails a configure or a build (printing a compiler's complaint after a hundred lines
// of progress) while fail-configure or fail-build exists in its folder.
struct FakeCMake {
  TempDir bin;
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  FakeCMake() {
    const std::string script = "#!/bin/sh\n"
                               "d=" + bin.path() + "\n"
                               "echo \"$*\" >> $d/calls.log\n"
                               "if [ \"$1\" = -S ]; then\n"
                               "  [ -e $d/fail-configure ] && { echo 'CMake Error: no emscripten'; exit 1; }\n"
                               "  touch \"$4/CMakeCache.txt\"\n"
                               "else\n"
                               "  echo \"${NODE_PATH-unset}\" >> $d/node.log\n"
                               "  if [ -e $d/fail-build ]; then\n"
                               "    i=0; while [ $i -lt 100 ]; do echo \"[$i/300] Building\"; i=$((i+1)); done\n"
                               "    echo 'engine.cpp:7: error: no member named x'; exit 1\n"
                               "  fi\n"
                               "fi\n";
    EXPECT_TRUE(project::WriteFile(bin / "cmake", script, 0755));
    ::setenv("PATH", (bin.path() + ":" + old).c_str(), 1);
  }
  ~FakeCMake() { ::setenv("PATH", old.c_str(), 1); }
  std::vector<std::string> Calls() const {
    auto text = project::ReadFile(bin / "calls.log");
    std::vector<std::string> out;
    if (!text) return out;
    for (auto line : strs::Split(strs::TrimSpace(*text), "\n"))
      if (!line.empty()) out.emplace_back(line.starts_with("-S") ? "configure" : "build");
    (void)project::WriteFile(bin / "calls.log", "");
    return out;
  }
};

WebLibraries webPlayerOptions(const std::string& engine) {
  return WebLibraries{.Engine = engine, .Profile = "release", .HostBuild = engine + "/build/default",
                      .HostIdentity = "sdk-1", .ToolchainFile = "/em/Emscripten.cmake", .Deps = engine + "/deps",
                      .Jobs = 3};
}

// The first export configures and builds; the next ones only build while nothing the
// configuration depends on changed; a new engine build, profile or prefix configures
// again, each profile in its own folder.
TEST(WebLibraries, ConfiguresOncePerEngineBuildAndProfile) {
  FakeCMake cmake;
  TempDir engine;
  WebLibraries w = webPlayerOptions(engine.path());
  auto dir = BuildWebLibraries(w);
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(*dir, strs::Join({engine.path(), ".cache", "web", "release"}));
  EXPECT_EQ(cmake.Calls(), (std::vector<std::string>{"configure", "build"}));
  auto stamp = project::ReadFile(strs::Join({*dir, "vorn-configure"}));
  ASSERT_TRUE(stamp);
  EXPECT_NE(stamp->find("-DVORN_WEB=ON"), std::string::npos);
  EXPECT_NE(stamp->find("-DVORN_WEB_DEPS=" + w.Deps), std::string::npos);

  ASSERT_TRUE(BuildWebLibraries(w));
  EXPECT_EQ(cmake.Calls(), (std::vector<std::string>{"build"}));

  struct Change {
    const char* what;
    void (*apply)(WebLibraries&);
  } changes[] = {
      {"engine build", [](WebLibraries& x) { x.HostIdentity = "sdk-2"; }},
      {"prefix", [](WebLibraries& x) { x.Deps += "2"; }},
  };
  for (const auto& c : changes) {
    c.apply(w);
    ASSERT_TRUE(BuildWebLibraries(w)) << c.what;
    EXPECT_EQ(cmake.Calls(), (std::vector<std::string>{"configure", "build"})) << c.what;
  }
  w.Profile = "debug";
  auto debug = BuildWebLibraries(w);
  ASSERT_TRUE(debug);
  EXPECT_EQ(*debug, strs::Join({engine.path(), ".cache", "web", "debug"}));
  EXPECT_EQ(cmake.Calls(), (std::vector<std::string>{"configure", "build"}));
}

// A failed configure says so with the tool's words and leaves no stamp, so the next
// export configures again; a failed build reports the end of its output, where the
// compiler's error stands, not the progress before it.
TEST(WebLibraries, FailuresReportTheToolsOutputAndAreRetried) {
  FakeCMake cmake;
  TempDir engine;
  const WebLibraries w = webPlayerOptions(engine.path());
  ASSERT_TRUE(BuildWebLibraries(w));
  (void)cmake.Calls();

  ASSERT_TRUE(project::WriteFile(cmake.bin / "fail-configure", ""));
  WebLibraries changed = w;
  changed.HostIdentity = "sdk-2";
  auto bad = BuildWebLibraries(changed);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("cmake configure of the web player failed"), std::string::npos);
  EXPECT_NE(bad.error().Text().find("no emscripten"), std::string::npos);
  EXPECT_FALSE(project::Exists(strs::Join({WebLibrariesDir(w), "vorn-configure"})));
  std::filesystem::remove(cmake.bin / "fail-configure");
  // Even the old settings configure again now: the stamp is gone.
  ASSERT_TRUE(BuildWebLibraries(w));
  EXPECT_EQ(cmake.Calls(), (std::vector<std::string>{"configure", "configure", "build"}));

  ASSERT_TRUE(project::WriteFile(cmake.bin / "fail-build", ""));
  auto failed = BuildWebLibraries(w);
  ASSERT_FALSE(failed);
  const std::string text = failed.error().Text();
  EXPECT_NE(text.find("cmake build of the web player failed"), std::string::npos);
  EXPECT_NE(text.find("engine.cpp:7: error: no member named x"), std::string::npos);
  EXPECT_EQ(text.find("[10/300] Building"), std::string::npos) << text;
}

// The build's progress is read from the build tool's status lines as they arrive, at the
// job count asked for.
TEST(WebLibraries, TheBuildReportsItsStepsAsTheyComeAtTheJobsAskedFor) {
  FakeCMake cmake;
  TempDir engine;
  WebLibraries w = webPlayerOptions(engine.path());
  w.Jobs = 7;
  std::vector<std::pair<int, int>> steps;
  w.Progress = [&](int done, int total) { steps.emplace_back(done, total); };
  ASSERT_TRUE(project::WriteFile(cmake.bin / "fail-build", ""));
  ASSERT_FALSE(BuildWebLibraries(w));
  ASSERT_EQ(steps.size(), 100u);
  EXPECT_EQ(steps.front(), (std::pair<int, int>{0, 300}));
  EXPECT_EQ(steps.back(), (std::pair<int, int>{99, 300}));
  auto calls = project::ReadFile(cmake.bin / "calls.log");
  ASSERT_TRUE(calls);
  EXPECT_NE(calls->find("--parallel 7"), std::string::npos) << *calls;
}

TEST(WebLibraries, StatusLinesAreReadAcrossPiecesOfOutput) {
  const struct {
    std::vector<std::string> pieces;
    std::vector<std::pair<int, int>> want;
  } cases[] = {
      {{"[1/3] Building a.o\n[2/3] Build", "ing b.o\n[3/3] Linking\n"}, {{1, 3}, {2, 3}, {3, 3}}},
      {{"[4/9] Building\r[5/9] Building\r"}, {{4, 9}, {5, 9}}},  // a terminal's carriage returns
      {{"ninja: no work to do.\n", "[x/3] bad\n[3/2] bad\n[1/0] bad\n[2/3 no end\n"}, {}},
      {{"[1/2] not ended yet"}, {}},
  };
  for (const auto& c : cases) {
    std::string rest;
    std::vector<std::pair<int, int>> got;
    for (const auto& p : c.pieces) webBuildSteps(rest, p, [&](int d, int t) { got.emplace_back(d, t); });
    EXPECT_EQ(got, c.want) << c.pieces.front();
  }
}

// The build, whose link runs Emscripten's optimiser, finds Debian's node modules when
// NODE_PATH names none, and a NODE_PATH of the user's own otherwise; either way this
// process's environment is left as it was.
TEST(WebLibraries, OnlyTheBuildGetsDebiansNodeModules) {
  if (!project::Exists("/usr/share/nodejs")) GTEST_SKIP() << "no /usr/share/nodejs on this machine";
  const char* saved = std::getenv("NODE_PATH");
  const std::optional<std::string> had = saved ? std::optional<std::string>(saved) : std::nullopt;
  FakeCMake cmake;
  TempDir engine;
  const WebLibraries w = webPlayerOptions(engine.path());
  struct nodeCase {
    std::optional<std::string> ours;  // this process's NODE_PATH; none: unset
    std::string build;                // what the build sees
  } cases[] = {{std::nullopt, "/usr/share/nodejs"}, {"", "/usr/share/nodejs"}, {"/opt/node", "/opt/node"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.ours.value_or("unset"));
    if (tc.ours)
      ::setenv("NODE_PATH", tc.ours->c_str(), 1);
    else
      ::unsetenv("NODE_PATH");
    (void)project::WriteFile(cmake.bin / "node.log", "");
    ASSERT_TRUE(BuildWebLibraries(w));
    auto seen = project::ReadFile(cmake.bin / "node.log");
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::string(strs::TrimSpace(*seen)), tc.build);
    const char* now = std::getenv("NODE_PATH");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, tc.ours);
  }
  if (had)
    ::setenv("NODE_PATH", had->c_str(), 1);
  else
    ::unsetenv("NODE_PATH");
}

// Two exports of one engine tree build in one folder: the second waits for the first's
// lock, per profile, and takes it once the first lets go.
TEST(WebLibraries, OneBuildFolderIsLockedByOneExportAtATime) {
  TempDir engine;
  const WebLibraries w = webPlayerOptions(engine.path());
  auto first = LockWebLibraries(w);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->Held());
  WebLibraries debug = w;
  debug.Profile = "debug";
  EXPECT_TRUE(LockWebLibraries(debug)) << "another profile's folder has a lock of its own";

  std::atomic<bool> taken{false};
  std::thread second([&] {
    auto again = LockWebLibraries(w);
    EXPECT_TRUE(again);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken) << "the second export went ahead while the first held the folder";
  *first = WebBuildLock();
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(project::Exists(WebLibrariesDir(w))) << "taking the lock builds nothing";
}

}  // namespace
}  // namespace vorn::app::exporter
