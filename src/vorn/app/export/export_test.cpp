/*
 * Covers the exporter from the text a user writes to the folder it leaves: parsing the request,
 * laying out the output, refusing folders that hold the user's own files, and whole runs through
 * Export. A fixture supplies a project folder and a ready snapshot; tests either call Export or
 * make a job and call single steps. No run gets as far as a built player: it ends at the request,
 * at the checks or at a web build set up to fail.
 */
#include "vorn/app/export/export.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/webplayer.hpp"
#include "vorn/app/export/fixture_test.hpp"
#include "vorn/vfs/memfs/memfs.hpp"
#include "vorn/vfs/tempdir_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::exporter {
namespace {


namespace problems = vorn::engine::problems;
using vfs::testing::TempDir;

TEST(ExportTarget, ParsesWhatUsersWrite) {
  // The text is trimmed and lowercased first. An empty text means the host, and an architecture
  // left out, also after a bare slash as in linux/, becomes amd64.
  const struct {
    const char* in;
    const char* sys;
    const char* arch;
  } ok[] = {{"", "linux", "amd64"},          {" Host ", "linux", "amd64"},   {"web", "js", "wasm"},
            {"JS/WASM", "js", "wasm"},       {"wasm", "js", "wasm"},         {" MacOS/ARM64 ", "darwin", "arm64"},
            {"linux/", "linux", "amd64"},    {"windows", "windows", "amd64"}, {"darwin/amd64", "darwin", "amd64"}};
  for (const auto& c : ok) {
    auto t = ParseTarget(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().Text();
    EXPECT_EQ(t->System, c.sys) << c.in;
    EXPECT_EQ(t->Arch, c.arch) << c.in;
  }
  // The web names count only as a whole: web/amd64 is split at the slash, and web is not a known
  // system. The message shows the trimmed, lowercased text, so " Plan9 " comes back as plan9.
  const struct {
    const char* in;
    const char* msg;
  } bad[] = {{"web/amd64", "unknown export target web/amd64"},
             {"js/amd64", "unknown export target js/amd64"},
             {" Plan9 ", "unknown export target plan9"},
             {"linux/386", "unsupported architecture 386, use amd64 or arm64"}};
  for (const auto& c : bad) {
    auto t = ParseTarget(c.in);
    ASSERT_FALSE(t) << c.in;
    EXPECT_EQ(t.error().Code(), "engine.config");
    EXPECT_EQ(t.error().Msg(), c.msg);
  }
  EXPECT_EQ((Target{"js", "wasm"}.String()), "web");
  EXPECT_EQ((Target{"windows", "arm64"}.String()), "windows/arm64");
}

TEST(ExportProfile, ParsesAndKeepsTheRawTextOfABadOne) {
  EXPECT_EQ(*ParseProfile(""), "development");
  EXPECT_EQ(*ParseProfile("DEV"), "development");
  EXPECT_EQ(*ParseProfile(" Release "), "release");
  auto bad = ParseProfile(" prod ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Msg(), "profile must be development or release");
  EXPECT_NE(bad.error().Text().find("profile"), std::string::npos);
  // The field's value is read from the coded node, as it must keep the spaces that the parser
  // trims for its own comparison. c points into that node, so bad has to stay alive.
  const auto* c = dynamic_cast<const core::errs::Coded*>(bad.error().node().get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Fields.size(), 1u);
  EXPECT_EQ(c->Fields[0].Val.str(), " prod ");
}

TEST(ExportLayout, NamesAndFoldersPerTarget) {
  project::Project p;
  p.Root = "/p";
  // The display name and the binary's name come from this one name in different ways: AppName
  // turns / and : into dashes and keeps the space, giving My-Game- Two, while ModuleName gives
  // mygame-two.
  p.Name = "My/Game: Two";
  EXPECT_EQ(AppName(p), "My-Game- Two");
  EXPECT_EQ(DefaultOut(p, {"js", "wasm"}, "release"), "/p/exports/web-release");
  EXPECT_EQ(DefaultOut(p, {"linux", "arm64"}, "development"), "/p/exports/linux-arm64-development");

  auto mac = layoutFor({"darwin", "arm64"}, "/o", p);
  EXPECT_EQ(mac.BundleDir, "/o/My-Game- Two.app");
  EXPECT_EQ(mac.Binary(), "/o/My-Game- Two.app/Contents/MacOS/mygame-two");
  EXPECT_EQ(mac.DataDir, "/o/My-Game- Two.app/Contents/Resources/data");
  EXPECT_EQ(layoutFor({"windows", "amd64"}, "/o", p).Binary(), "/o/mygame-two.exe");
  auto web = layoutFor({"js", "wasm"}, "/o", p);
  EXPECT_EQ(web.Binary(), "/o/game.wasm");
  EXPECT_EQ(web.DataDir, "/o/data");

  // Blank after trimming, so AppName falls back to ModuleName, which answers game.
  p.Name = "   ";
  EXPECT_EQ(AppName(p), "game");
  EXPECT_EQ(layoutFor({"darwin", "amd64"}, "/o", p).BundleDir, "/o/game.app");
}

TEST(ExportLaunchable, HostBinaryWebFolderOtherwiseRefused) {
  project::Project p;
  p.Name = "Dash";
  EXPECT_EQ(*Launchable(p, "host", "/o"), "/o/dash");
  EXPECT_EQ(*Launchable(p, "web", "/o"), "/o");
  auto win = Launchable(p, "windows", "/o");
  ASSERT_FALSE(win);
  EXPECT_EQ(win.error().Msg(), "the build is for windows/amd64; copy it to that system to run it");
  EXPECT_FALSE(Launchable(p, "vax", "/o"));
}

// Both paths are cleaned before they are compared, so /a/../b counts as /b and lies outside /a.
// The match needs a slash after the base, which keeps /ab out of /a, and an absolute path never
// matches a relative one.
TEST(ExportInside, IsLexicalAndCountsEqualFolders) {
  const struct {
    const char* base;
    const char* path;
    bool want;
  } cases[] = {{"/a", "/a", true},   {"/a", "/a/b", true},  {"/a", "/ab", false},  {"/a/b", "/a", false},
               {"/", "/x", true},    {"/a/", "/a/./b", true}, {"/a", "/a/../b", false}, {"/a", "b", false}};
  for (const auto& c : cases) EXPECT_EQ(inside(c.base, c.path), c.want) << c.base << " " << c.path;
}

// A project folder with a snapshot that makes the checks pass.
struct ExportFixture {
  TempDir tmp;
  project::Project p;
  std::shared_ptr<Snapshot> snap = std::make_shared<Snapshot>();

  ExportFixture() {
    p.Root = tmp / "proj";
    p.Name = "Dash";
    p.Module = "dash";
    p.MainScene = core::ids::AssetID{1, 2};
    // The folder has to exist on disk: a later test links to it, and a path through a link is
    // resolved just as far as it exists.
    std::filesystem::create_directories(p.Root + "/assets");
    asset::Entry scene;
    scene.ID = p.MainScene;
    scene.Kind = "scene";
    scene.Source = "scenes/main.vnscene";
    scene.Artifacts.push_back({.Kind = "scene", .Path = "cache://artifacts/main"});
    snap->idx.Put(scene);
    snap->files = testing::FrozenScene();
  }
  // Target and Profile stay empty, which Export reads as linux/amd64 and development. With a
  // Snapshot given, the check step takes no fresh one. Engine is empty too, so a test that goes
  // past the checks must set it.
  Options opts(std::string out) {
    Options o;
    o.Project = &p;
    o.Snapshot = snap;
    o.Out = std::move(out);
    return o;
  }
  // The output folder's part of an export: made ready, then put in place.
  core::errs::Status prepare(const std::string& out) {
    // The job takes its folder from the last argument, not from the options. With no manifest step
    // between the two calls, the published folder still has the partial marker beside its empty
    // data folder.
    job j(opts(out), {"linux", "amd64"}, "release", out);
    if (auto ok = j.prepareOut(); !ok) return ok;
    return j.publish();
  }
};

TEST(ExportPrepareOut, RefusesFoldersThatWouldHurtTheProject) {
  ExportFixture f;
  const struct {
    std::string out;
    const char* msg;
  } cases[] = {{f.p.Root, "the output directory must not contain the project"},
               {f.tmp.path(), "the output directory must not contain the project"},
               {f.p.Root + "/assets/out", "the output directory must not be inside a project source folder"},
               {f.p.Root + "/.vorn", "the output directory must not be inside a project source folder"}};
  for (const auto& c : cases) {
    auto ok = f.prepare(c.out);
    ASSERT_FALSE(ok) << c.out;
    EXPECT_EQ(ok.error().Code(), "vfs.bad_path");
    EXPECT_EQ(ok.error().Msg(), c.msg) << c.out;
  }
  // Inside the project but in none of its source folders is allowed, as the default exports folder
  // is.
  EXPECT_TRUE(f.prepare(f.p.Root + "/build"));
  EXPECT_TRUE(project::Exists(f.p.Root + "/build/data"));
}

TEST(ExportPrepareOut, ComparesRealPathsAndRefusesLinks) {
  ExportFixture f;
  // A link outside the project that leads into a source folder.
  ASSERT_EQ(::symlink((f.p.Root + "/assets").c_str(), (f.tmp / "into-assets").c_str()), 0);
  // The last part, out, does not exist and is no link, so the link check lets it pass; it is
  // refused because resolving into-assets leads to the project's assets.
  auto viaLink = f.prepare(f.tmp / "into-assets/out");
  ASSERT_FALSE(viaLink);
  EXPECT_EQ(viaLink.error().Msg(), "the output directory must not be inside a project source folder");
  // An output path that is itself a link.
  std::filesystem::create_directories(f.tmp / "elsewhere");
  // The link leads to an empty folder that would be accepted under its own name, so the refusal
  // comes from the link alone.
  ASSERT_EQ(::symlink((f.tmp / "elsewhere").c_str(), (f.tmp / "out-link").c_str()), 0);
  auto link = f.prepare(f.tmp / "out-link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Msg(), "the output directory must not be a link");
  auto root = f.prepare("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().Code(), "vfs.bad_path");
}

TEST(ExportPrepareOut, ClearsOnlyAPreviousExportAndNeverFollowsItsLinks) {
  ExportFixture f;
  const std::string out = f.tmp / "out";
  // A folder with content but neither export.vntext nor the partial marker is taken for the user's
  // own and left as it is.
  f.tmp.put("out/notes.txt", "mine");
  auto refused = f.prepare(out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code(), "project.exists");
  EXPECT_EQ(f.tmp.get("out/notes.txt"), "mine");

  f.tmp.put("keep/precious.txt", "keep");
  // This one file makes the folder count as a previous export, so the whole of it is replaced,
  // notes.txt included. The old folder is deleted under the staging name; the link in it goes, and
  // what it points to stays.
  f.tmp.put("out/export.vntext", "export {}\n");
  ASSERT_EQ(::symlink((f.tmp / "keep").c_str(), (out + "/keep-link").c_str()), 0);
  ASSERT_TRUE(f.prepare(out));
  EXPECT_EQ(f.tmp.list("out"), (std::vector<std::string>{std::string(PartialMarker), "data"}));
  EXPECT_EQ(f.tmp.get("keep/precious.txt"), "keep");

  // An export that failed after this point left the marker: its output is cleared.
  f.tmp.put("out/data/half", "x");
  ASSERT_TRUE(f.prepare(out));
  EXPECT_FALSE(project::Exists(out + "/data/half"));

  f.tmp.put("file", "x");
  auto file = f.prepare(f.tmp / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Msg(), "cannot read the output directory");
}

TEST(Export, CheckOnlyRunReportsWarningsAndBuildsNothing) {
  ExportFixture f;
  f.snap->capture.push_back(diag("EXP004", problems::Warning, "w", "a.png"));
  auto o = f.opts(f.tmp / "out");
  o.CheckOnly = true;
  std::vector<std::pair<std::string, float>> steps;
  o.Progress = [&](std::string_view l, float x) { steps.emplace_back(std::string(l), x); };
  std::ostringstream log;
  o.Log = &log;
  auto [r, err] = Export(o);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Blocked);
  ASSERT_TRUE(r->Issues);
  ASSERT_EQ(r->Issues->size(), 1u);
  EXPECT_EQ((*r->Issues)[0].Severity, "warning");
  EXPECT_EQ(r->Target, "linux/amd64");
  EXPECT_EQ(r->Out, f.tmp / "out");
  EXPECT_EQ(r->Modules.size(), 21u);
  EXPECT_TRUE(r->Binary.empty());
  EXPECT_FALSE(r->Data);
  EXPECT_FALSE(project::Exists(f.tmp / "out"));
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, float>>{{"checking the project", 0.02f}}));
  EXPECT_EQ(log.str(), "export: checking the project\n");
}

// The report's module list, which the export record copies, names what the target's
// runtime carries: the web runtime is built without the updater.
TEST(Export, TheModuleListIsWhatTheTargetsRuntimeCarries) {
  ExportFixture f;
  std::vector<std::string> host;
  for (const char* target : {"linux/amd64", "windows/amd64", "web"}) {
    SCOPED_TRACE(target);
    auto o = f.opts(f.tmp / "out");
    o.CheckOnly = true;
    o.Target = target;
    auto [r, err] = Export(o);
    // The report is required here, not success: the module list is set before the checks run, so
    // their outcome does not matter.
    ASSERT_TRUE(r) << err.Text();
    const auto& m = r->Modules;
    const bool web = std::string_view(target) == "web";
    EXPECT_EQ(std::ranges::count(m, "update"), web ? 0 : 1);
    if (host.empty()) host = m;
    auto want = host;
    if (web) std::erase(want, std::string("update"));
    EXPECT_EQ(m, want) << "the same modules in the same order otherwise";
  }
  EXPECT_EQ(host.front(), "engine");
}

TEST(Export, AnErrorDiagnosticBlocksTheExport) {
  ExportFixture f;
  // One error comes from the project, the other from the snapshot, which gives the 2 in the
  // message. The captured one is listed first, so the missing main scene is at index 1.
  f.p.MainScene = {};
  f.snap->capture.push_back(diag("EXP003", problems::Error, "bad", "a.png"));
  auto [r, err] = Export(f.opts(f.tmp / "out"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Code(), "build.failed");
  EXPECT_EQ(err.Msg(), "export is blocked by 2 problem(s)");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Blocked);
  EXPECT_EQ(r->Error, err.Text());
  ASSERT_EQ(r->Issues->size(), 2u);
  EXPECT_EQ((*r->Issues)[1].Message, "project.vorn names no mainScene");
  EXPECT_FALSE(project::Exists(f.tmp / "out"));
}

TEST(Export, RequestErrorsComeBackWithoutAReport) {
  ExportFixture f;
  auto [none, e1] = Export(Options{});
  EXPECT_EQ(e1.Msg(), "export needs a project");
  EXPECT_FALSE(none);
  auto o = f.opts("");
  o.Profile = "prod";
  auto [r, e2] = Export(o);
  EXPECT_EQ(e2.Code(), "engine.config");
  EXPECT_FALSE(r);
}

// Two web exports of one project share the output folder and the engine tree's web build
// folder: the second takes the build folder's lock before it touches the output, so while
// the first holds it the folder the first is writing stays as it is, and the second says
// that it waits.
TEST(ExportWeb, TakesTheWebBuildLockBeforeTouchingTheOutput) {
  ExportFixture f;
  const std::string engine = f.tmp / "engine";
  std::filesystem::create_directories(engine);
  f.tmp.put("emscripten/src/preamble.js", "");
  // Emscripten answers the toolchain check and then cannot build: the export ends there.
  testing::WebPath path({{"cmake", "exit 0"}, {"emcc", "exit 1"}, {"em-config", "echo '" + f.tmp / "emscripten" + "'"}});
  const std::string out = f.tmp / "out";
  f.tmp.put("out/export.vntext", "export {}\n");
  f.tmp.put("out/game.wasm", "the first export's runtime");
  // The test plays the first export by holding the lock for the same engine tree, with the profile
  // that an empty Profile is read as.
  auto held = LockWebLibraries({.Engine = engine, .Profile = "development"});
  ASSERT_TRUE(held) << held.error().Text();

  auto o = f.opts(out);
  o.Engine = engine;
  o.Target = "web";
  std::atomic<bool> waiting{false};
  o.Progress = [&](std::string_view label, float) {
    if (label == "waiting for another web export of this engine tree to finish") waiting = true;
  };
  core::errs::Error err;
  std::thread second([&] { err = Export(o).second; });
  for (int i = 0; i < 1000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // EXPECT, not ASSERT, while the thread runs: an early return would destroy a joinable
  // std::thread, which ends the whole program. The loop above gives up after 1000 waits of 10 ms,
  // about 10 seconds.
  EXPECT_TRUE(waiting) << "the second export says that it waits";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(f.tmp.get("out/game.wasm"), "the first export's runtime") << "the output is left alone while waiting";
  { WebBuildLock release = std::move(*held); }
  // The scope above released the lock; joining while still holding it would never end. err is
  // written by the thread and may be read from here on.
  second.join();
  ASSERT_TRUE(err) << "the stand-in Emscripten builds nothing";
  EXPECT_EQ(f.tmp.get("out/game.wasm"), "the first export's runtime") << "a failed export keeps the previous one";
  EXPECT_EQ(f.tmp.list(""), (std::vector<std::string>{"emscripten", "engine", "out", "proj"}))
      << "and leaves no staging folder beside it";
}

TEST(ExportToolchain, RefusesEarlyWhatThisMachineCannotBuild) {
  ExportFixture f;
  const std::string engine = f.tmp / "engine";
  std::filesystem::create_directories(engine);
  auto check = [&](Target t, std::string engineDir, std::string cc) {
    auto o = f.opts(f.tmp / "out");
    o.Engine = std::move(engineDir);
    o.Compiler = std::move(cc);
    job j(o, t, "release", f.tmp / "out");
    return j.toolchain();
  };
  auto noEngine = check({"linux", "amd64"}, "", "");
  ASSERT_FALSE(noEngine);
  EXPECT_EQ(noEngine.error().Msg(), "export needs the engine source tree, pass --engine or set VORN_ROOT");

  ::unsetenv("CC_WINDOWS_ARM64");
  // The variable is cleared first, so a compiler set in the surrounding environment cannot answer
  // for the target.
  auto noCC = check({"windows", "arm64"}, engine, "");
  ASSERT_FALSE(noCC);
  EXPECT_EQ(noCC.error().Msg(),
            "exporting to windows/arm64 from linux/amd64 needs a C compiler for the target: pass --cc or set "
            "CC_WINDOWS_ARM64 (mingw, zig cc or osxcross), see docs/export.md");

  auto missingCC = check({"windows", "amd64"}, engine, "no-such-cc-vorn -O2");
  ASSERT_FALSE(missingCC);
  EXPECT_EQ(missingCC.error().Msg(), "the C compiler no-such-cc-vorn -O2 is not in PATH");

  // A compiler with arguments passes on its first word; the target's SDL 2 is missing.
  ::setenv("CC_LINUX_ARM64", "sh -c true", 1);
  auto noSDL = check({"linux", "arm64"}, engine, "");
  ::unsetenv("CC_LINUX_ARM64");
  // The variable is unset before the first assertion, since a failed ASSERT returns at once and
  // would leave it set for later tests.
  ASSERT_FALSE(noSDL);
  // The tree builds with CMake and builds no cross SDL 2: no make target is advised.
  EXPECT_EQ(noSDL.error().Msg(), "SDL2 for linux/arm64 is not built: a cross export needs SDL 2 and the player's "
                                 "libraries built for that target in " + engine + "/.cache/native/linux_arm64/lib, "
                                 "which this engine tree does not build yet (see docs/export.md)");
  EXPECT_EQ(noSDL.error().Msg().find("make"), std::string::npos);

  // An empty file is enough: the step checks that the library is there, not what it holds. The
  // compiler now comes from Options, as the variable is gone.
  f.tmp.put("engine/.cache/native/linux_arm64/lib/libSDL2.a", "");
  EXPECT_TRUE(check({"linux", "arm64"}, engine, "sh"));
}

}  // namespace
}  // namespace vorn::app::exporter
