// The web platform layer in headless Chromium: a small program on the layer
// (testdata/platform/web/layer_probe.cpp) built by Emscripten with the audio reactor and
// the audio worker's scripts, served on the loopback address and driven through the
// DevTools protocol by layer_test.cjs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "vorn/core/proc/proc.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::platform::web {
namespace {

namespace fs = std::filesystem;

// The combined output of a shell command line and whether it ended well. The limit is
// only a net for a hung tool: the builds and the browser take well under a minute.
std::string webLayerShell(const std::string& cmd, bool* ok) {
  core::proc::Spec s;
  s.Program = "sh";
  s.Args = {"-c", cmd + " 2>&1"};
  const core::proc::Output out = core::proc::Run(std::move(s), {}, std::chrono::minutes(10), size_t(64) << 20);
  *ok = out.Status.OK();
  return out.Out;
}

// The layer's sources and the few of the core that it needs; the string helpers' file
// needs utf8proc, so the probe brings the two formatters the log uses.
constexpr const char* kWebLayerSources =
    " src/vorn/platform/web/platform.cpp src/vorn/platform/web/audio.cpp src/vorn/platform/web/page.cpp"
    " src/vorn/platform/web/webinput.cpp src/vorn/platform/web/webfiles.cpp src/vorn/platform/platform.cpp"
    " src/vorn/platform/input/input.cpp src/vorn/core/errs/errs.cpp src/vorn/core/log/log.cpp"
    " testdata/platform/web/strs_shim.cpp testdata/platform/web/layer_probe.cpp";

// The probe's site: the page, the probe, the reactor and the worker's scripts.
std::string webBuildProbe(const std::string& site, const std::string& work) {
  fs::create_directories(site);
  fs::create_directories(work + "/inc");
  // fmt is used header-only on the web.
  fs::create_directory_symlink("/usr/include/fmt", work + "/inc/fmt");
  bool ok = false;
  // Emscripten's tools run on Node.js and need Debian's node modules when the Node.js on
  // PATH is not Debian's own build.
  std::string out = webLayerShell(
      "NODE_PATH=/usr/share/nodejs em++ -std=c++2b -O1 -fexceptions -isystem cmake/web/include -include "
      "vorn_std_compat.hpp -Isrc -isystem " + work + "/inc -DFMT_HEADER_ONLY -sMIN_WEBGL_VERSION=2 "
      "-sMAX_WEBGL_VERSION=2 -sFORCE_FILESYSTEM=1 -lidbfs.js -sENVIRONMENT=web" + std::string(kWebLayerSources) +
      " -o " + site + "/probe.js", &ok);
  if (!ok) return "em++: " + out;
  out = webLayerShell("NODE_PATH=/usr/share/nodejs emcc -O2 --no-entry -sSTANDALONE_WASM=1 -sFILESYSTEM=0 "
                    "src/cmd/vorn_audio_worker/mixer.c -o " + site + "/audio-mixer.wasm", &ok);
  if (!ok) return "emcc: " + out;
  fs::copy_file("testdata/platform/web/probe.html", site + "/probe.html");
  fs::copy_file("src/vorn/platform/web/audio_worker_host.js", site + "/audio-worker-host.js");
  fs::copy_file("src/vorn/platform/web/audio_worker.js", site + "/audio-worker.js");
  return "";
}

TEST(WebPlatformE2E, BrowserInputAndResizesReachTheLayerItsAudioTheWorkerItsFilesTheStorage) {
  if (!core::proc::LookPath("em++") || !core::proc::LookPath("node") || !core::proc::LookPath("chromium"))
    GTEST_SKIP() << "needs em++, node and chromium (scripts/install-deps.sh)";
  vfs::testing::TempDir tmp;
  const std::string site = tmp / "site";
  ASSERT_EQ(webBuildProbe(site, tmp / "work"), "");
  bool ok = false;
  const std::string output = webLayerShell("node src/vorn/platform/web/layer_test.cjs '" + site + "'", &ok);
  const auto got = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << output;
  ASSERT_FALSE(got.contains("error")) << got.dump();
  ASSERT_TRUE(got["started"].get<bool>()) << got.dump();
  ASSERT_TRUE(got["failed"].is_null()) << got.dump();
  using lines = std::vector<std::string>;
  const auto& steps = got["steps"];

  // The game data the page handed over was written into the file system before the
  // platform opened; the user folder came from the browser's storage.
  EXPECT_EQ(steps["start"].get<lines>(), (lines{"data manifest {\n}\n|first artifact", "user stored visits=1"}));
  // The WebGL 2 context the layer made current is the canvas's: the probe's clear shows.
  const int want[] = {51, 102, 153, 255};
  ASSERT_EQ(got["pixel"].size(), 4u) << got.dump();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got["pixel"][i].get<int>(), want[i], 2) << got.dump();
  EXPECT_EQ(got["size"], nlohmann::json({800, 600}));

  // Keys by their place, with the layout's character, typed text and modifiers after the
  // event; the browser's mouse buttons in our order; the wheel away from the user positive.
  EXPECT_EQ(steps["keys"].get<lines>(),
            (lines{"KeyDown A 97 none", "TextInput a", "KeyUp A 97 none", "KeyDown LShift 1073742049 shift",
                   "KeyDown Left 1073741904 shift", "KeyUp Left 1073741904 shift", "KeyUp LShift 1073742049 none"}));
  EXPECT_EQ(steps["mouse"].get<lines>(),
            (lines{"MouseMove 120,80", "MouseDown left 120,80", "MouseUp left 120,80", "MouseDown right 120,80",
                   "MouseUp right 120,80", "MouseWheel 0.000,-1.00"}));
  // A smaller page at twice the pixel ratio: the drawing buffer follows at full density.
  EXPECT_EQ(steps["resize"].get<lines>(), (lines{"WindowResized 1280x720 logical 640x360"}));
  EXPECT_EQ(got["resized"], nlohmann::json({1280, 720}));
  // The page's touch pad is one more gamepad; when it goes, its held button comes up.
  EXPECT_EQ(steps["padOn"].get<lines>(), (lines{"PadAdded 1 Touch Gamepad", "PadButtonDown 1 A", "PadAxis 1 LeftX=-1.00"}));
  EXPECT_EQ(steps["padOff"].get<lines>(), (lines{"PadButtonUp 1 A", "PadRemoved 1"}));
  // A hidden page stops the drawing and its frame clock starts again when it is back.
  EXPECT_EQ(steps["lifecycle"].get<lines>(), (lines{"WindowMinimized", "WindowRestored", "WindowFocusLost",
                                                    "WindowFocusGained", "clock reset"}));
  EXPECT_EQ(got["clip"], nlohmann::json({"clip pasted", "pastedpasted"})) << "the clipboard, both ways";
  EXPECT_EQ(got["menu"], nlohmann::json({false, true, false})) << "the game's menu as the touch pad asks for it";
  // The browser's frame loop ended with the step: its end ran once and no frame followed.
  ASSERT_EQ(got["stopped"].size(), 3u) << got.dump();
  EXPECT_EQ(got["stopped"][0], got["stopped"][1]);
  EXPECT_EQ(got["stopped"][2], 1);
  EXPECT_EQ(steps["gamepad"].get<lines>(),
            (lines{"PadAdded 2 Fake Pad", "PadButtonDown 2 Start", "PadAxis 2 RightY=0.250", "PadAxis 2 RT=0.500"}));
  // What the user folder stored is there on the next visit.
  EXPECT_EQ(steps["revisit"].get<lines>(), (lines{"user stored visits=2"}));

  // The tone reached the worklet's ring, and the loader's mute control works through the
  // runtime's global.
  ASSERT_TRUE(got["audio"].is_object()) << got.dump();
  EXPECT_GT(got["audio"]["received"].get<int>(), 0) << got.dump();
  EXPECT_EQ(got["mute"], nlohmann::json({false, true, true}));
}

}  // namespace
}  // namespace vorn::platform::web
