// A web export's page and loader in headless Chromium: the packaging writes the site
// around a stand-in runtime (testdata/export/web/stub_runtime.c, built by Emscripten like
// the runtime is) and the real audio reactor, and webpage_test.cjs serves it on the
// loopback address and drives the browser through the DevTools protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/export/fixture_test.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/export/web.hpp"
#include "vorn/app/export/webaudio/webaudio.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
using vfs::testing::TempDir;

using testing::ShellOutput;

// One exported site per manifest text, packaged once.
struct WebSite {
  // Declared before out, whose initializer joins onto it; members are built in declaration order,
  // so moving out above tmp would read an unconstructed folder.
  TempDir tmp;
  project::Project p;
  std::string out = tmp / "site";
  std::string failure;
  // A constructor cannot hold a gtest ASSERT, so a failing step stores its text in failure and
  // returns early. A test must therefore check failure first, because after an early return the
  // site is incomplete.
  explicit WebSite(const std::string& manifest) {
    // The working directory is taken as the engine tree, and open() names its script by a relative
    // path too, so the test binary has to run from the tree's root.
    const std::string engine = fs::current_path().string();
    const std::string build = tmp / "build";
    fs::create_directories(build);
    // MODULARIZE with EXPORT_NAME makes the glue define a factory called VornRuntime instead of
    // starting on load, which leaves the moment of starting to the page.
    const std::vector<std::string> args{"-O1", "-sMODULARIZE=1", "-sEXPORT_NAME=VornRuntime", "-sEXIT_RUNTIME=1",
                                        "-sMIN_WEBGL_VERSION=2", "-sMAX_WEBGL_VERSION=2", "-sENVIRONMENT=web",
                                        engine + "/testdata/export/web/stub_runtime.c", "-o", build + "/game.js"};
    const auto r = bootstrap::runTool("emcc", args, build);
    if (r.Err || r.Status != 0) {
      failure = "emcc: " + r.Output;
      return;
    }
    p.Root = tmp / "game";
    p.Name = "Stub Game";
    p.Window.Title = "Stub <Game>";
    fs::create_directories(p.Root);
    Options o;
    o.Project = &p;
    o.Snapshot = std::make_shared<Snapshot>();
    o.Engine = engine;
    o.Out = out;
    // The job never runs its build step here. The fields set below and the files put into the
    // output folder are what packWeb expects to find from it.
    job j(o, Target{"js", "wasm"}, "release", out);
    j.report = std::make_shared<Report>();
    j.report->Hash = "0123abcd";
    fs::create_directories(out + "/data/artifacts");
    // Only the module goes into the site. The glue stays in the build folder and is handed over by
    // path, and packWeb writes it out as wasm_exec.js.
    fs::copy_file(build + "/game.wasm", out + "/game.wasm");
    j.report->BinarySize = int64_t(fs::file_size(out + "/game.wasm"));
    j.webGlue = build + "/game.js";
    j.toolRoot = "/usr/share/emscripten";
    tmp.put("site/data/manifest.vntext", manifest);
    j.manifestSize = int64_t(manifest.size());
    // name[3] is the digit that differs, so "0001" becomes 20000 times the character '1'. Such a
    // run shrinks far below nine tenths, which guarantees the gzip copy the start test expects for
    // it.
    for (const char* name : {"0001", "0002", "0003"}) {
      const std::string bytes(20000, name[3]);
      tmp.put(std::string("site/data/artifacts/") + name, bytes);
      // The listed path is relative to the data folder: "artifacts/0001" here is
      // "site/data/artifacts/0001" in the temporary folder.
      j.dataFiles.push_back({std::string("artifacts/") + name, int64_t(bytes.size())});
    }
    // This has to come before packWeb, which refuses to finish when the output folder holds no
    // valid audio-mixer.wasm.
    if (auto ok = webaudio::Build(engine, out, true); !ok) {
      failure = ok.error().Text();
      return;
    }
    if (auto ok = j.packWeb(); !ok) failure = ok.error().Text();
  }

  // What the page showed under a scenario of webpage_test.cjs.
  nlohmann::json open(const std::string& scenario) const {
    int status = 0;
    const std::string output = ShellOutput("node src/vorn/app/export/webpage_test.cjs '" + out + "' " + scenario, &status);
    // The parser is told not to throw. Output that is not JSON, such as a message from Node.js,
    // comes back as {"error": output}, so tests look for "error" before reading any other key.
    auto j = nlohmann::json::parse(output, nullptr, false);
    return j.is_discarded() ? nlohmann::json{{"error", output}} : j;
  }
};

// Duplicates count separately, which is how a retried download shows up: two requests for one file
// give 2. The comparison adds 0 or 1 for each element.
size_t webCount(const nlohmann::json& list, const std::string& what) {
  size_t n = 0;
  for (const auto& r : list) n += r == what;
  return n;
}

bool webE2EReady() {
  return core::proc::LookPath("emcc") && core::proc::LookPath("node") && core::proc::LookPath("chromium");
}

// The normal start: a site with an empty manifest must boot, draw, fetch compressed copies and
// pass its log lines on to the console.
TEST(WebPageE2E, StartsFromGzipCopiesAndShowsTheGame) {
  if (!webE2EReady()) GTEST_SKIP() << "needs emcc, node and chromium (scripts/install-deps.sh)";
  WebSite site("manifest {\n}\n");
  ASSERT_EQ(site.failure, "");
  const auto got = site.open("start");
  ASSERT_FALSE(got.contains("error")) << got.dump();
  const auto& s = got["state"];
  ASSERT_FALSE(s["failed"].get<bool>()) << s.dump();
  ASSERT_TRUE(s["boot"].is_number()) << s.dump();
  EXPECT_FALSE(s["loader"].get<bool>()) << "the overlay is removed once the game started";
  // The stand-in clears to (0.2, 0.4, 0.6): the canvas shows it.
  const int want[] = {51, 102, 153, 255};
  // The size is asserted before the loop indexes four channels. The wanted values are the clear
  // colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153, with full alpha. The
  // tolerance of 2 absorbs rounding on the way through the browser.
  ASSERT_EQ(s["pixel"].size(), 4u) << s.dump();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s["pixel"][i].get<int>(), want[i], 2) << s.dump();
  EXPECT_FALSE(s["vpad"].get<bool>()) << "no touch pad on a desktop without touch";
  // The runtime, the page and the file list came as their gzip copies; every file once.
  for (const char* gz : {"index.html", "game.wasm", "data/files.json", "loader.js", "data/artifacts/0001"})
    EXPECT_EQ(webCount(got["gz"], gz), 1u) << gz << ": " << got.dump();
  EXPECT_EQ(webCount(got["requests"], "game.wasm"), 1u);
  // The runtime's log records reach the console at their own level, not all as errors.
  const auto& calls = s["console"];
  // Gives the console method of the first call whose text matches exactly. Without a match it
  // gives "missing", so the expectation fails with a readable value.
  auto level = [&](const std::string& text) {
    for (const auto& c : calls)
      if (c[1] == text) return c[0].get<std::string>();
    return std::string("missing");
  };
  EXPECT_EQ(level("0.016 INFO  [engine] the stand-in started"), "info") << calls.dump();
  EXPECT_EQ(level("0.016 WARN  [audio] the stand-in has no sound"), "warn") << calls.dump();
  // A line without a level of its own must arrive as an error.
  EXPECT_EQ(level("a crash report"), "error") << calls.dump();
}

// A 404 is a complete answer, unlike a stall, so the page must report it at once with the path and
// the status.
TEST(WebPageE2E, AMissingDataFileShowsTheHTTPFailure) {
  if (!webE2EReady()) GTEST_SKIP() << "needs emcc, node and chromium (scripts/install-deps.sh)";
  WebSite site("manifest {\n}\n");
  ASSERT_EQ(site.failure, "");
  const auto got = site.open("missing");
  ASSERT_FALSE(got.contains("error")) << got.dump();
  const auto& s = got["state"];
  ASSERT_TRUE(s["failed"].get<bool>()) << got.dump();
  EXPECT_EQ(s["status"], "The game cannot start");
  EXPECT_EQ(s["error"], "data/artifacts/0001: HTTP 404") << got.dump();
  EXPECT_EQ(webCount(got["requests"], "data/artifacts/0001"), 1u) << "an error answer is not retried";
}

// The request count separates the two outcomes. One stall costs a second request and the game
// still boots; with three stalls the third request is the last, and the page fails naming the
// file.
TEST(WebPageE2E, AStalledDownloadIsRetriedAndThreeStallsFail) {
  if (!webE2EReady()) GTEST_SKIP() << "needs emcc, node and chromium (scripts/install-deps.sh)";
  WebSite site("manifest {\n}\n");
  ASSERT_EQ(site.failure, "");
  const auto once = site.open("stall");
  ASSERT_FALSE(once.contains("error")) << once.dump();
  EXPECT_TRUE(once["state"]["boot"].is_number()) << once.dump();
  EXPECT_EQ(webCount(once["requests"], "game.wasm"), 2u) << once.dump();

  const auto always = site.open("stall3");
  ASSERT_FALSE(always.contains("error")) << always.dump();
  EXPECT_TRUE(always["state"]["failed"].get<bool>()) << always.dump();
  EXPECT_EQ(webCount(always["requests"], "game.wasm"), 3u) << always.dump();
  EXPECT_NE(always["state"]["error"].get<std::string>().find("game.wasm"), std::string::npos) << always.dump();
}

// Two starts that cannot succeed, run against the same site. The manifest text is the only thing
// that differs from the other sites, and it is what makes the stub runtime leave early.
TEST(WebPageE2E, NoWebAssemblyOrAnEarlyExitFailsTheStart) {
  if (!webE2EReady()) GTEST_SKIP() << "needs emcc, node and chromium (scripts/install-deps.sh)";
  WebSite site("manifest { exit }\n");
  ASSERT_EQ(site.failure, "");
  const auto exited = site.open("start");
  ASSERT_FALSE(exited.contains("error")) << exited.dump();
  EXPECT_TRUE(exited["state"]["failed"].get<bool>()) << exited.dump();
  EXPECT_EQ(exited["state"]["error"], "the game exited during start-up (status 3)") << exited.dump();

  // The browser check must precede the first fetch, so neither the file list nor the runtime may
  // appear among the requests.
  const auto nowasm = site.open("nowasm");
  ASSERT_FALSE(nowasm.contains("error")) << nowasm.dump();
  EXPECT_EQ(nowasm["state"]["error"], "this browser has no WebAssembly") << nowasm.dump();
  EXPECT_EQ(webCount(nowasm["requests"], "data/files.json"), 0u) << "no download starts";
  EXPECT_EQ(webCount(nowasm["requests"], "game.wasm"), 0u);
}

// The web build's standard-library fallbacks (cmake/web/include) behave as the standard
// says under Emscripten's libc++, and step aside for the host's library that has them.
TEST(WebToolchain, TheStandardFallbacksBehaveUnderEmscriptenAndStepAsideOtherwise) {
  // No page is opened here, so chromium is not required and webE2EReady would skip too often.
  if (!core::proc::LookPath("em++") || !core::proc::LookPath("node")) GTEST_SKIP() << "needs em++ and node";
  TempDir tmp;
  // Shared by both compilers, so the same check program is built against both libraries. The text
  // ends in "-o ", so the output path must be appended directly after it. The -include option puts
  // the fallback header ahead of the program's own includes.
  const std::string flags =
      " -isystem cmake/web/include -include vorn_std_compat.hpp testdata/export/web/std_compat_check.cpp -o ";
  // The web build asks for two pooled threads because a browser-style worker created on demand
  // cannot start until the main thread returns to its event loop, and a main that waits for it
  // would hang.
  int status = 0;
  // Emscripten's optimiser runs on Node.js and needs Debian's node modules when the
  // Node.js on PATH is not Debian's own build.
  std::string out = ShellOutput("NODE_PATH=/usr/share/nodejs em++ -std=c++2b -O1 -pthread -sPTHREAD_POOL_SIZE=2 "
                             "-sEXIT_RUNTIME=1" + flags + tmp / "check.js", &status);
  // Asserted rather than expected, since running the program makes no sense when compiling it
  // failed. The compiler's output is the failure text.
  ASSERT_EQ(status, 0) << out;
  out = ShellOutput("node --no-experimental-fetch " + tmp / "check.js", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
  // The second half repeats the check with the host's compiler and library, where the program must
  // print the same "ok".
  out = ShellOutput("c++ -std=c++23 -pthread" + flags + tmp / "check", &status);
  ASSERT_EQ(status, 0) << out;
  out = ShellOutput(tmp / "check", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
}  // namespace vorn::app::exporter
