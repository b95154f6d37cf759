/*
 * Sends command words through clitest::Run and checks the exit code, standard output and standard
 * error that come back: 0 for success, 1 for a failure, 2 for a mistake in the words. Tests that
 * need a native build, an index lock or an asset pipeline fill an app::Subsystems with lambdas and
 * pass its address; the lambdas capture locals by reference, so those locals must outlive the
 * call. Where none is passed, the commands are expected to report such parts as unavailable. Two
 * tests go below the command words and drive absTraceArg and the download meter directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/fakes_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;
namespace fakes = vorn::app::fakes;
using clitest::Captured;

// A project folder "game" inside a temporary folder. The folder above it has no project file, so
// tests use d.path as a place that is no project.
struct cmdProject {
  clitest::Dir d;
  // The initialiser reads d.path, so d has to stay declared before root.
  std::string root = d.path + "/game";
  explicit cmdProject(const std::string& file = clitest::kProjectFile) {
    clitest::WriteFile(root + "/project.vorn", file);
  }
};

TEST(CliRun, FlagErrorsExitWithTwoAndHelpWithZero) {
  cmdProject p;
  // The first entry spells out its type because a range-for over a braced list needs it to deduce
  // the element type; the second converts to it.
  for (std::vector<std::string> words : {std::vector<std::string>{"run", p.root, "--frames", "x"},
                                         {"run", p.root, "--nope"}}) {
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, 2) << words.back();
    EXPECT_NE(r.err.find("-headless"), std::string::npos) << r.err;  // the flag list
    EXPECT_NE(r.err.find("run without a window"), std::string::npos);
  }
  Captured help = clitest::Run({"run", p.root, "-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("run without a window"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  // This is the parent of the project folder. A project is searched for in the folder and upwards,
  // not downwards, so the words are well formed but the run fails with 1 instead of 2.
  Captured r = clitest::Run({"run", p.d.path, "--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: project.not_found: ")) << r.err;
}

// The folder may stand before or after the options; the commands run where these tests
// run, which is no project, so a dropped folder shows as project.not_found.
TEST(CliRun, TheFolderMayFollowTheOptionsAndOtherWordsAreRefused) {
  cmdProject p;
  const std::string& root = p.root;
  // The refused rows cover a surplus word after a leading folder, after a folder that follows the
  // options, and after "--", which ends the options but does not make a second argument
  // acceptable.
  struct {
    std::vector<std::string> words;
    int code;
    std::string err;  // the whole standard error when the code is not 0
  } cases[] = {
      {{"run", "--headless", "--frames", "1", root}, 0, ""},
      {{"run", root, "--headless", "--frames", "1"}, 0, ""},
      {{"check", "--explain", root}, 0, ""},
      {{"run", root, "--headless", "extra"}, 2, "vorn: run: unexpected argument \"extra\"\n"},
      {{"run", "--headless", root, "extra"}, 2, "vorn: run: unexpected argument \"extra\"\n"},
      {{"check", root, "--", "more"}, 2, "vorn: check: unexpected argument \"more\"\n"},
      {{"import", root, "--force", "x"}, 2, "vorn: import: unexpected argument \"x\"\n"},
      {{"edit", "--headless", root, "x"}, 2, "vorn: edit: unexpected argument \"x\"\n"},
  };
  for (const auto& c : cases) {
    Captured r = clitest::Run(c.words);
    EXPECT_EQ(r.code, c.code) << c.words[1] << ' ' << c.words.back() << ": " << r.err;
    // For a run that succeeds standard error is not compared; it is only shown when the exit code
    // is wrong.
    if (c.code != 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// Both dash forms and both value forms are covered. A separate value is replaced in place and
// keeps its option's spelling, while a joined "-trace=t.json" comes back with two dashes.
TEST(CliRun, TraceArgumentsBecomeAbsolute) {
  auto abs = fs::absolute("t.json").string();
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--headless", "--trace", "t.json"}, {"--headless", "--trace", abs}},
      {{"-trace", "t.json", "--frames", "3"}, {"-trace", abs, "--frames", "3"}},
      {{"--trace=t.json"}, {"--trace=" + abs}},
      {{"-trace=t.json"}, {"--trace=" + abs}},
      {{"--scene", "s.vnscene", "--trace"}, {"--scene", "s.vnscene", "--trace"}},
  };
  // The same trace value is passed for every row, also for the last one, where "--trace" ends the
  // words without a value and must come back unchanged.
  for (const auto& [in, want] : cases) EXPECT_EQ(absTraceArg(in, "t.json"), want);
}

// Follows a native project's run from the build to the child process: which words are passed on,
// in which folder, and whose exit code is returned.
TEST(CliRun, NativeProjectsRunTheirBuiltExecutable) {
  cmdProject p;
  // The "built executable" records its folder and words and exits with 7.
  const std::string exe = p.d.path + "/game-bin", seen = p.d.path + "/seen";
  // The first redirection starts the record afresh with the folder, then each word is appended on
  // its own line. Exit code 7 is none of the command's own codes (0, 1, 2), so seeing it proves
  // that the child's status is passed through.
  clitest::WriteFile(exe, "#!/bin/sh\npwd > " + seen + "\nfor a in \"$@\"; do echo \"$a\" >> " + seen +
                              "; done\nexit 7\n");
  // The script is started as a program, so it needs the execute permission as well as its "#!"
  // line.
  fs::permissions(exe, fs::perms::owner_all);
  int builds = 0;
  app::Subsystems pr;
  pr.NeedsNative = [](const project::Project&) { return true; };
  pr.BuildNative = [&](const project::Project&) -> errs::Result<std::string> {
    ++builds;
    return exe;
  };
  const app::Subsystems sp = std::move(pr);
  // The folder word is consumed by the command. The relative trace path has to become absolute
  // before the child starts, because the child runs in the project root and would otherwise write
  // the file there.
  Captured r = clitest::Run({"run", p.root, "--headless", "--trace", "t.json", "--frames=3"}, "", &sp);
  EXPECT_EQ(r.code, 7) << r.err;
  // The canonical path is compared because the recorded folder has its symbolic links resolved,
  // which matters where the temporary folder lies behind one.
  EXPECT_EQ(clitest::ReadFile(seen), fs::canonical(p.root).string() + "\n--headless\n--trace\n" +
                                         fs::absolute("t.json").string() + "\n--frames=3\n");
  EXPECT_EQ(builds, 1);
  // A folder after the options is the command's, not the game's.
  fs::remove(seen);
  // The record was removed first, so a run that starts nothing cannot pass on the text of the one
  // before.
  r = clitest::Run({"run", "--headless", "--frames=3", p.root}, "", &sp);
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_EQ(clitest::ReadFile(seen), fs::canonical(p.root).string() + "\n--headless\n--frames=3\n");
  EXPECT_EQ(builds, 2);
  // A windowed run of a native project is the supervised run: the program is told so, and
  // its end is the supervision's.
  fs::remove(seen);
  // Without "--headless" the run is windowed. "--supervised" is put in front of the game's words,
  // and "-1" stays the value of "--frames" although it begins with a dash.
  r = clitest::Run({"run", p.root, "--frames", "-1"}, "", &sp);
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_EQ(clitest::ReadFile(seen), fs::canonical(p.root).string() + "\n--supervised\n--frames\n-1\n");
  EXPECT_EQ(builds, 3);
}

// The supervised run against stand-in builds: a failed rebuild keeps the running game, a
// game that ignores "restart" is killed after five seconds, and the new build then starts
// without a saved state (none was written); its clean end ends the supervision.
TEST(CliRun, SupervisedRunKeepsTheGameOnAFailedBuildAndKillsOneThatDoesNotStop) {
  cmdProject p;
  const std::string a = p.d.path + "/game-a", b = p.d.path + "/game-b";
  // Creating a.started tells the editing thread that the game is up. The loop reads no input and
  // has no end of its own, so the process stops only when it is killed.
  clitest::WriteFile(a, "#!/bin/sh\necho up > " + p.d.path + "/a.started\nwhile true; do sleep 0.1; done\n");
  clitest::WriteFile(b, "#!/bin/sh\necho \"$@\" > " + p.d.path + "/b.args\nexit 0\n");
  fs::permissions(a, fs::perms::owner_all);
  fs::permissions(b, fs::perms::owner_all);
  // The source exists before the run starts, so the writes made later are changes to a known file.
  clitest::WriteFile(p.root + "/native/module.cpp", "// 0\n");
  // Atomic because the build callback increments it while the editing thread polls it.
  std::atomic<int> builds{0};
  app::Subsystems pr;
  pr.NeedsNative = [](const project::Project&) { return true; };
  pr.BuildNative = [&](const project::Project&) -> errs::Result<std::string> {
    // Build 1 gives the game that runs on, build 2 fails, and build 3 gives the one that exits
    // with 0.
    const int n = ++builds;
    if (n == 2) return std::unexpected(errs::New("build.failed", "cmake build failed"));
    return n == 1 ? a : b;
  };
  const app::Subsystems sp = std::move(pr);
  // clitest::Run does not return until the supervision ends, so the source edits have to come from
  // a second thread.
  std::thread edits([&] {
    auto waitFor = [](const std::function<bool()>& done) {
      // At most 400 waits of 25 ms, about ten seconds. A condition that does not come true lets
      // the thread go on, so the join below cannot hang and the checks after it report the
      // failure.
      for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };
    waitFor([&] { return fs::exists(p.d.path + "/a.started"); });
    clitest::WriteFile(p.root + "/native/module.cpp", "// 1\n");
    clitest::WriteFile(p.root + "/native/notes.txt", "not a source");
    // The counter rises at the start of the build callback, so 2 means that the failing build has
    // begun, not that its error has been handled. The pause after it leaves time for that before
    // the next edit.
    waitFor([&] { return builds == 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    clitest::WriteFile(p.root + "/native/module.cpp", "// 22\n");
  });
  Captured r = clitest::Run({"run", p.root}, "", &sp);
  // Joined before the checks, since the thread uses this test's locals by reference.
  edits.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(builds, 3);
  // One search over the joined lines checks their order too, with nothing printed between them.
  EXPECT_NE(r.err.find("vorn: native sources changed, rebuilding\nvorn: build failed, the running game is kept\n"
                       "build.failed: cmake build failed\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vorn: game did not stop in time, killing it\nvorn: game restarted with the new build\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(clitest::ReadFile(p.d.path + "/b.args"), "--supervised\n");
}

TEST(CliRun, NativeProjectsWithoutTheNativeBuildFailClearly) {
  clitest::Dir home;
  clitest::Env saved({"XDG_CONFIG_HOME", "XDG_DATA_HOME"});
  clitest::Env::Set("XDG_CONFIG_HOME", home.path.c_str());
  clitest::Env::Set("XDG_DATA_HOME", home.path.c_str());
  std::string file = clitest::kProjectFile;
  // "native=false" is 12 characters long. The replacement edits the string in place and returns
  // it; if the text were absent, find would give npos and replace would throw instead of leaving
  // the project unchanged.
  cmdProject p(file.replace(file.find("native=false"), 12, "native=true"));
  // Native code enabled but no native source: played in process.
  EXPECT_EQ(clitest::Run({"run", p.root, "--headless", "--frames", "1"}).code, 0);
  // The first source under native/ is what makes the project need a build: the same setting
  // without one has just played in process.
  clitest::WriteFile(p.root + "/native/game.cpp", "int x;\n");
  for (std::vector<std::string> words : {std::vector<std::string>{"run", p.root, "--headless", "--frames", "1"},
                                         {"test", p.root}}) {
    Captured r = clitest::Run(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vorn: app.unavailable: the native build is not part of this build\n");
  }
}

// The exit code for a missing script workspace depends on the command: 2 from "dump", 1 from
// "test". A project that is not found is 1 for both.
TEST(CliScripts, TestAndDumpWords) {
  cmdProject p;
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string err;
  };
  // Written out in full instead of taken from dumpUsageText, so a change to that constant shows
  // here.
  const std::string dumpUsage = "usage: vorn dump script <package|Type> [--func name] [--project dir]\n";
  // The name has to follow "script" directly: with "--func update" in between, the usage is
  // printed even though a name comes later.
  const Case cases[] = {
      {{"dump"}, 2, dumpUsage},
      {{"dump", "script"}, 2, dumpUsage},
      {{"dump", "script", "--func", "update", "Player"}, 2, dumpUsage},
      {{"dump", "scripts", "Player"}, 2, dumpUsage},
      {{"dump", "script", "Player", "--project", p.d.path}, 1,
       "vorn: project.not_found: no project.vorn found in this directory or its parents start=" + p.d.path + "\n"},
      {{"dump", "script", "Player", "--project", p.root}, 2,
       "vorn: app.unavailable: the script workspace is not part of this build\n"},
      {{"test", p.d.path, "-v"}, 1,
       "vorn: project.not_found: no project.vorn found in this directory or its parents start=" + p.d.path + "\n"},
      {{"test", p.root, "-v"}, 1, "vorn: app.unavailable: the script workspace is not part of this build\n"},
      {{"test", p.root, "-nope"}, 2, ""},
  };
  for (const auto& c : cases) {
    Captured r = clitest::Run(c.words);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.words);
    // An empty text means that standard error is not compared, as for the unknown option in the
    // last row.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.words);
    }
  }
}

// The built executable's own status becomes the command's: 0 from echo, 1 from false. A failed
// build also gives 1 but starts nothing, and is told apart by its error line.
TEST(CliScripts, NativeToolsRunInTheProjectsExecutable) {
  cmdProject p;
  app::Subsystems pr;
  pr.NeedsNative = [](const project::Project&) { return true; };
  pr.BuildNative = [](const project::Project&) -> errs::Result<std::string> { return std::string("/bin/echo"); };
  const app::Subsystems sp = std::move(pr);
  // echo prints its words to the process's own standard output: only the status is seen.
  Captured r = clitest::Run({"test", p.root, "-v"}, "", &sp);
  EXPECT_EQ(r.code, 0);
  app::Subsystems failing;
  failing.NeedsNative = [](const project::Project&) { return true; };
  failing.BuildNative = [](const project::Project&) -> errs::Result<std::string> { return std::string("/bin/false"); };
  const app::Subsystems sp2 = std::move(failing);
  EXPECT_EQ(clitest::Run({"test", p.root}, "", &sp2).code, 1);
  app::Subsystems broken;
  broken.NeedsNative = [](const project::Project&) { return true; };
  broken.BuildNative = [](const project::Project&) -> errs::Result<std::string> {
    return std::unexpected(errs::New("build.failed", "the native build failed"));
  };
  const app::Subsystems sp3 = std::move(broken);
  r = clitest::Run({"test", p.root}, "", &sp3);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: build.failed: the native build failed\n");
}

// The refused calls all aim at the same folder and must leave nothing behind, because the later
// successful call needs it to be absent or empty.
TEST(CliProject, NewWords) {
  clitest::Dir d;
  const std::string usage =
      "usage: vorn new <dir> [--template empty|2d|2.5d|3d] [--module m] [--example name] [--native] [--engine dir]\n";
  Captured r = clitest::Run({"new"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, usage);
  // Here the folder has to be the first word. Options before it are a usage mistake, unlike in
  // "run" or "import".
  r = clitest::Run({"new", "--template", "3d", d.path + "/game"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, usage);
  EXPECT_FALSE(fs::exists(d.path + "/game"));
  // The words are well formed and only the template is unknown, so the code is 1 with an error
  // instead of 2 with the usage.
  r = clitest::Run({"new", d.path + "/game", "--template", "4d"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: project.bad_file: unknown project template 4d")) << r.err;
  EXPECT_FALSE(fs::exists(d.path + "/game"));
  // An example the engine tree does not have is named in words, not by the file looked for.
  r = clitest::Run({"new", d.path + "/game", "--example", "nope"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find("project.vorn"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unknown example nope"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d.path + "/game"));
  r = clitest::Run({"new", d.path + "/game"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Created " + d.path + "/game (template 2d). Run: vorn edit " + d.path + "/game\n");
  // The call before filled the folder, so the same words are now refused.
  r = clitest::Run({"new", d.path + "/game"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("directory is not empty"), std::string::npos) << r.err;
}

TEST(CliProject, BootstrapAndBuildNeedANativeProject) {
  cmdProject p;
  clitest::WriteFile(p.root + "/native/game.cpp", "int x;\n");
  std::vector<int> kinds;
  app::Subsystems pr;
  // Records each requested kind, so that both the number and the order of the calls can be
  // checked, and returns a different path for 0 than for other kinds.
  pr.GenerateNative = [&](const project::Project& pj, int kind) -> errs::Result<std::string> {
    kinds.push_back(kind);
    return pj.Root + (kind == 0 ? "/.vorn/generated/main.cpp" : "/.vorn/generated/manifest/main.cpp");
  };
  pr.BuildNative = [](const project::Project&) -> errs::Result<std::string> { return std::string("/x/game"); };
  const app::Subsystems sp = std::move(pr);
  // The project has a native source but its file says native=false: the setting decides, not the
  // presence of sources.
  Captured r = clitest::Run({"bootstrap", p.root}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "project has native=false, nothing to bootstrap\n");
  // "build" ignores words after the folder, where "run" and "check" refuse them; the successful
  // build below does so too.
  r = clitest::Run({"build", p.root, "extra", "words"}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "project has native=false, nothing to build\n");
  // The refusal comes before any generating.
  EXPECT_TRUE(kinds.empty());

  // The position is found in one temporary string and used on another with the same content, so it
  // fits both.
  cmdProject n(std::string(clitest::kProjectFile).replace(std::string(clitest::kProjectFile).find("native=false"), 12,
                                                          "native=true"));
  r = clitest::Run({"bootstrap", n.root}, "", &sp);
  EXPECT_EQ(r.code, 0) << r.err;
  std::string root = fs::canonical(n.root).string();
  // One bootstrap generates two files, kind 0 and then kind 2, and prints each returned path on
  // its own line.
  EXPECT_EQ(r.out, root + "/.vorn/generated/main.cpp\n" + root + "/.vorn/generated/manifest/main.cpp\n");
  EXPECT_EQ(kinds, (std::vector<int>{0, 2}));
  // "build" prints the path it was given and does not run it: no program exists there.
  r = clitest::Run({"build", n.root, "ignored"}, "", &sp);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "/x/game\n");
}

// A pipeline that counts its closes and reports one failed asset when asked.
struct cmdImportFakes {
  std::shared_ptr<fakes::FakePipeline> pipe = std::make_shared<fakes::FakePipeline>();
  bool lockFree = true;
  // Counts each request for the lock, the refused ones included.
  int locks = 0;
  // The lock that the last opened pipeline was handed through its options; null when it was given
  // none.
  std::shared_ptr<app::IndexLock> held;
  // The lambdas capture this, so the object must stay in place while the result is in use. They
  // read lockFree at each call, which lets a test change it between runs with the same subsystems.
  app::Subsystems providers() {
    app::Subsystems p;
    p.CoreImporters = []() -> errs::Result<std::shared_ptr<app::ImporterRegistry>> {
      return std::make_shared<fakes::Importers>();
    };
    p.TakeIndexLock = [this](const project::Project&) -> std::shared_ptr<app::IndexLock> {
      struct lock final : app::IndexLock {
        void Release() override {}
      };
      ++locks;
      return lockFree ? std::make_shared<lock>() : nullptr;
    };
    p.OpenPipeline = [this](const project::Project&, app::ImporterRegistry&, std::shared_ptr<core::log::Logger>,
                            const app::PipelineOptions& o) -> errs::Result<std::shared_ptr<app::Pipeline>> {
      held = o.Held;
      return pipe;
    };
    return p;
  }
};

TEST(CliProject, ImportForceTakesTheLockBeforeClearingTheCache) {
  cmdProject p;
  const std::string artifact = p.root + "/.vorn/cache/artifacts/ab/cd", index = p.root + "/.vorn/cache/index.vntext";
  clitest::WriteFile(artifact, "x");
  clitest::WriteFile(index, "index\n");
  cmdImportFakes f;
  const app::Subsystems sp = f.providers();

  // Another process holds the lock: refused, nothing deleted, no pipeline opened; the
  // message names the lock file and how to clear it.
  f.lockFree = false;
  // An empty lock file, so the message has no owner to name and has to say how to clear it
  // instead.
  clitest::WriteFile(p.root + "/.vorn/cache/index.lock", "");
  Captured r = clitest::Run({"import", "--force", p.root}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: asset.locked: another vorn process is working on this project")) << r.err;
  EXPECT_NE(r.err.find("/.vorn/cache/index.lock names no owner"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("delete it"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(artifact));
  EXPECT_TRUE(fs::exists(index));
  // Opening is not counted, but a finished import closes its pipeline once, as checked below, so 0
  // closes fits a pipeline that was not opened.
  EXPECT_EQ(f.pipe->closes, 0);

  // The folder may follow the option; the lock taken goes on to the pipeline.
  f.lockFree = true;
  r = clitest::Run({"import", "--force", p.root}, "", &sp);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(p.root + "/.vorn/cache/artifacts"));
  EXPECT_FALSE(fs::exists(index));
  // Handing the lock on keeps it held between clearing the cache and importing, so no other
  // process can step in there.
  EXPECT_NE(f.held, nullptr);
  EXPECT_EQ(r.out, "scanned: 0 new, 0 missing\nimported: 0, failed: 0\n");
  EXPECT_EQ(f.pipe->closes, 1);

  // Without --force nothing is locked here; with nothing to delete --force still works.
  int locks = f.locks;
  EXPECT_EQ(clitest::Run({"import", p.root}, "", &sp).code, 0);
  EXPECT_EQ(f.locks, locks);
  EXPECT_EQ(clitest::Run({"import", p.root, "--force"}, "", &sp).code, 0);
}

// A cache that cannot be written is not blamed on another process.
TEST(CliProject, ImportForceOnAnUnwritableCacheSaysSo) {
  cmdProject p;
  cmdImportFakes f;
  // A null lock is also the answer when another process holds it, so the command has to find the
  // real cause in another way before it words the error.
  f.lockFree = false;
  const app::Subsystems sp = f.providers();
  // With a plain file at this path no folder or lock file can be created beneath it.
  clitest::WriteFile(p.root + "/.vorn/cache", "a file where the cache folder belongs");
  Captured r = clitest::Run({"import", "--force", p.root}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: asset.readonly: the project's cache cannot be written")) << r.err;
  EXPECT_EQ(r.err.find("another vorn process"), std::string::npos) << r.err;
  EXPECT_EQ(f.pipe->closes, 0);
}

TEST(CliProject, ImportReportsFailedAssets) {
  cmdProject p;
  cmdImportFakes f;
  core::ids::AssetID id{0x1234, 0x5678};
  f.pipe->batch.Failed[id] = errs::New("asset.import", "bad png");
  const app::Subsystems sp = f.providers();
  Captured r = clitest::Run({"import", p.root}, "", &sp);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "scanned: 0 new, 0 missing\nimported: 0, failed: 1\n");
  // Only the end is compared, so other lines may come before the failed asset's line.
  EXPECT_TRUE(r.err.ends_with("  " + id.String() + ": asset.import: bad png\n")) << r.err;
  // The pipeline is closed after a batch with failures too.
  EXPECT_EQ(f.pipe->closes, 1);

  r = clitest::Run({"import", "--force", p.root});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vorn: app.unavailable: the asset pipeline is not part of this build\n");
  // This run also has no asset pipeline, yet the answer is 2: the options are checked before the
  // missing part is noticed.
  r = clitest::Run({"import", "--bogus", p.root});
  EXPECT_EQ(r.code, 2);
}

TEST(CliProject, CheckCountsProblems) {
  clitest::Dir d;
  ASSERT_EQ(clitest::Run({"new", d.path + "/game"}).code, 0);
  const std::string root = d.path + "/game";
  Captured r = clitest::Run({"check", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "check: ok\n");

  // Warnings alone leave the check ok, and the summary says how many.
  clitest::WriteFile(root + "/scripts/game/idle.vns",
                     "package game\n\nfunc idle() {\n\tx := 1\n\ty := 2\n}\n");
  r = clitest::Run({"check", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "check: ok, 2 warnings\n") << r.err;
  // Removed so that its two warnings do not mix with the problems made next.
  std::filesystem::remove(root + "/scripts/game/idle.vns");

  // One document without its final newline and three script errors: four problems, as
  // many as were printed.
  clitest::WriteFile(root + "/scenes/extra.vnscene", "scene version=1 {\n}");
  clitest::WriteFile(root + "/scripts/game/broken.vns",
                     "package game\n\nfunc a() int { return \"x\" }\nfunc b() int { return \"y\" }\n"
                     "func c() int { return \"z\" }\n");
  // The missing newline and the three script errors make 4. The failed explanation is printed as
  // well but does not raise the count, and with problems the summary goes to standard error,
  // leaving standard output empty.
  r = clitest::Run({"check", root, "--explain"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("missing final newline"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("scripts: 3 errors\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vorn: explain: app.unavailable"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("check: 4 problems\n")) << r.err;

  // The project still has its four problems, but an unreadable manifest ends the command with 2
  // and without a "check:" summary, so it cannot be taken for a check result.
  r = clitest::Run({"check", root, "--manifest", d.path + "/missing.manifest"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("vorn: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("check:"), std::string::npos) << r.err;
  EXPECT_EQ(clitest::Run({"check", root, "--manifest"}).code, 2);
}

}  // namespace
}  // namespace vorn::cmd

namespace vorn::cmd {
namespace {

// The download's progress: into a log or pipe a line at every tenth, however many reports
// come (a download reports every 64 KiB); on a terminal one line rewritten at every new
// percent and ended once.
TEST(CliUpdate, DownloadProgressSuitsWhereItIsWritten) {
  // Steps of 65,536 in 52,000,000 are about an eighth of a percent, so no percent is skipped. The
  // loop's last report is 793 × 65,536 = 51,970,048, still below 100%, so the full total is
  // reported separately.
  auto feed = [](lifecycledetail::DownloadMeter& m) {
    const int64_t total = 52'000'000;
    for (int64_t done = 0; done <= total; done += 65'536) m(done, total);
    m(total, total);
    m(5, 0);  // an unknown total writes nothing
  };
  std::ostringstream log;
  lifecycledetail::DownloadMeter toLog(log, false);
  feed(toLog);
  toLog.Finish();
  // Eleven lines, from 0 to 100 in tens, out of 795 reports with a known total. Finish adds
  // nothing here.
  EXPECT_EQ(log.str(), "downloading 0%\ndownloading 10%\ndownloading 20%\ndownloading 30%\ndownloading 40%\n"
                       "downloading 50%\ndownloading 60%\ndownloading 70%\ndownloading 80%\ndownloading 90%\n"
                       "downloading 100%\n");
  std::ostringstream tty;
  lifecycledetail::DownloadMeter toTerminal(tty, true);
  feed(toTerminal);
  toTerminal.Finish();
  const std::string t = tty.str();
  // The values 0 to 100 make 101 rewrites, each begun by a carriage return; repeated reports
  // within one percent write nothing.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\r'), 101) << "once per percent";
  // The single line break at the end comes from Finish.
  EXPECT_TRUE(t.ends_with("\rdownloading 100%\n")) << t.substr(t.size() - 40);
}

}  // namespace
}  // namespace vorn::cmd
