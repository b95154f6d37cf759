// `vorn export --target web` end to end through the built executable on the 2D template:
// the web checks and toolchain check run, the third-party libraries, the engine's player
// set and the web runtime are built in the engine tree's cache, and the page that comes
// out starts the game in headless Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/export/webdeps.hpp"
#include "vorn/app/export/webplayer.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/runtime/player/player.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

// What a shell command printed on its standard output.
std::string webExportShell(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

bool webExportReady() {
  // The first run compiles the web runtime (many minutes on a small machine): the suite runs
  // this test as web_export_e2e, with a time limit of its own, which sets the variable.
  if (std::getenv("VORN_WEB_E2E") == nullptr) return false;
  return core::proc::LookPath("emcc") && core::proc::LookPath("node") && core::proc::LookPath("chromium") &&
         fs::exists(std::string(app::exporter::WebDepsSources) + "/re2/debian/changelog");
}

// The first frame the exported game draws on the desktop: its data folder played by the
// run host, as the host export's player plays it, in a hidden window of the given size
// under the private X server with Mesa's software renderer. Absent, with the test failed,
// when nothing was drawn.
std::optional<format::image::Image> webDesktopFrame(const std::string& out, int w, int h, const std::string& home) {
  clitest::SoftwareDisplay screen(platform::sdl::testing::XDisplay::Display(), home);
  auto game = runtime::player::Load(out + "/data", out);
  if (!game) {
    ADD_FAILURE() << game.error().Text();
    return std::nullopt;
  }
  game->Project.Window.Width = w;
  game->Project.Window.Height = h;
  app::run::Config cfg;
  cfg.Systems = &clitest::Wired();
  cfg.Hidden = true;
  cfg.FrameTime = 1.0 / 60;
  cfg.Seed = 1;
  cfg.Bundle = game->Bundle;
  auto opened = app::run::Open(game->Project, {}, cfg);
  if (!opened) {
    ADD_FAILURE() << opened.error().Text();
    return std::nullopt;
  }
  std::optional<core::errs::Result<format::image::Image>> captured;
  (*opened)->Engine()->CaptureFrame([&](core::errs::Result<format::image::Image> img) { captured = std::move(img); });
  EXPECT_TRUE((*opened)->Engine()->Step((*opened)->Driver()));
  (*opened)->Close();
  if (!captured || !captured->has_value()) {
    ADD_FAILURE() << (captured ? captured->error().Text() : std::string("no frame was drawn"));
    return std::nullopt;
  }
  return std::move(**captured);
}

void webWritePNG(const std::string& path, const format::image::Image& img) {
  const platform::Bytes png = platform::clip::EncodePNG(img);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// How far the browser's frame may stray from the desktop's. Chromium draws WebGL 2 with
// its software renderer (SwiftShader), the desktop with Mesa's llvmpipe: the same
// shaders, rasterisation rules and sRGB encoding, but different float arithmetic, so a
// colour may round a few levels apart (kWebLevels), and a pixel whose centre lies on a
// shape's edge may fall to either side. So a pixel may differ by more only where the
// desktop's frame has an edge: beside a neighbour of another colour. A shape moved by more
// than a pixel, scaled, missing or drawn in another colour leaves pixels off inside it.
constexpr int kWebLevels = 6;

int webLevels(format::image::RGBA a, format::image::RGBA b) {
  return std::max({std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B), std::abs(a.A - b.A)});
}

// Compares the two frames and, when they differ beyond the limits, keeps both and a map of
// the differing pixels (grey off on an edge, red off inside a shape) in the test
// artifacts folder.
void expectWebFrameLikeDesktop(const format::image::Image& web, const format::image::Image& desktop) {
  ASSERT_EQ(web.Width(), desktop.Width());
  ASSERT_EQ(web.Height(), desktop.Height());
  format::image::Image diff(web.Width(), web.Height());
  int64_t onEdges = 0, inside = 0;
  int worst = 0;
  for (int y = 0; y < web.Height(); ++y)
    for (int x = 0; x < web.Width(); ++x) {
      const auto want = desktop.At(x, y);
      const int d = webLevels(web.At(x, y), want);
      worst = std::max(worst, d);
      const uint8_t v = uint8_t(std::min(255, d * 8));
      diff.Set(x, y, {v, v, v, 255});
      if (d <= kWebLevels) continue;
      bool edge = false;
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        edge = edge || (desktop.In(x + dx, y + dy) && webLevels(desktop.At(x + dx, y + dy), want) > kWebLevels);
      ++(edge ? onEdges : inside);
      if (!edge) diff.Set(x, y, {255, 0, 0, 255});
    }
  EXPECT_EQ(inside, 0) << inside << " pixels off the desktop's by more than " << kWebLevels
                       << " levels away from any edge (" << onEdges << " on edges, worst " << worst << ")";
  std::printf("web frame against the desktop's: worst %d levels, %lld pixels beyond %d on edges\n", worst,
              static_cast<long long>(onEdges), kWebLevels);
  if (inside == 0) return;
  const char* dir = std::getenv("VORN_TEST_ARTIFACTS");
  const std::string where = std::string(dir && *dir ? dir : fs::temp_directory_path().c_str()) + "/web-export";
  fs::create_directories(where);
  webWritePNG(where + "/browser.png", web);
  webWritePNG(where + "/desktop.png", desktop);
  webWritePNG(where + "/difference.png", diff);
  ADD_FAILURE() << "the browser's and the desktop's frames and their difference are in " << where;
}

// The module list of an export record.
std::string webRecordModules(const std::string& record) {
  const size_t at = record.find("modules=");
  return at == std::string::npos ? std::string() : record.substr(at, record.find('\n', at) - at);
}

TEST(WebExportEndToEnd, TheTemplateExportsAndStartsInTheBrowser) {
  if (!webExportReady()) GTEST_SKIP() << "runs as web_export_e2e; needs Emscripten, Node.js, Chromium and the web libraries' sources (scripts/install-deps.sh)";
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  clitest::Dir d;
  const std::string root = d.path + "/dash";
  ASSERT_EQ(clitest::Exec({"new", root}, d.path).code, 0);

  Captured check = clitest::Exec({"export", root, "--target", "web", "--release", "--check", "--json"}, d.path);
  ASSERT_EQ(check.code, 0) << check.err;
  auto j = nlohmann::ordered_json::parse(check.out);
  EXPECT_EQ(j["target"], "web");
  EXPECT_EQ(j["issues"].size(), 0u) << check.out;

  // The first web export of an engine build compiles the runtime's libraries with Emscripten
  // (minutes on a small machine); later ones find them built.
  Captured run = clitest::Exec({"export", root, "--target", "web", "--release", "--engine", *engine}, d.path, {}, 2400);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::string out = root + "/exports/web-release";
  for (const char* f : {"index.html", "loader.js", "wasm_exec.js", "game.wasm", "game.wasm.gz", "audio-mixer.wasm",
                        "data/files.json", "export.vntext"}) {
    EXPECT_TRUE(fs::exists(out + "/" + f)) << f;
    EXPECT_EQ(fs::status(out + "/" + f).permissions() & fs::perms::all, fs::perms(0644)) << f;
  }
  EXPECT_FALSE(fs::exists(out + "/.vorn-export-partial"));

  // The web runtime lists the modules it carries: the updater stays out of it.
  const std::string modules = webRecordModules(clitest::ReadFile(out + "/export.vntext"));
  EXPECT_NE(modules.find("\"render2d\""), std::string::npos) << modules;
  EXPECT_EQ(modules.find("\"update\""), std::string::npos) << modules;
  // A game imports nothing: the libraries the web build compiled for the player hold no
  // asset pipeline, importer or script compiler.
  std::string set = clitest::ReadFile(
      app::exporter::WebLibrariesDir({.Engine = *engine, .Profile = "release"}) + "/web-player-set.txt");
  while (!set.empty() && set.back() == '\n') set.pop_back();
  set = ";" + set + ";";
  ASSERT_NE(set.find(";vorn_runtime_player;"), std::string::npos) << set;
  for (std::string dev : {"vorn_asset_pipeline", "vorn_asset_importers", "vorn_script_lang", "vorn_script_compiler"})
    EXPECT_EQ(set.find(";" + dev + ";"), std::string::npos) << dev << " in " << set;

  const std::string shot = d.path + "/canvas.png";
  const std::string page =
      webExportShell("node " + *engine + "/src/vorn/app/export/webpage_test.cjs '" + out + "' start '" + shot + "'");
  auto got = nlohmann::json::parse(page, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << page;
  ASSERT_FALSE(got.contains("error")) << got.dump();
  const auto& s = got["state"];
  ASSERT_FALSE(s["failed"].get<bool>()) << s.dump();
  EXPECT_TRUE(s["boot"].is_number()) << "the runtime reported vornStarted: " << s.dump();
  const auto& gz = got["gz"];
  EXPECT_EQ(std::count(gz.begin(), gz.end(), "game.wasm"), 1) << "the runtime came as its gzip copy: " << got.dump();
  ASSERT_EQ(s["pixel"].size(), 4u) << s.dump();
  EXPECT_EQ(s["pixel"][3].get<int>(), 255) << "the game drew an opaque frame: " << s.dump();

  // The whole canvas against the first frame of the same exported game on the desktop, at
  // the canvas's size (the template's scene does not move, so any frame is the first).
  ASSERT_EQ(s["canvas"], nlohmann::json::array({640, 360})) << s.dump();
  const std::string bytes = clitest::ReadFile(shot);
  auto web = platform::clip::DecodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(web) << web.error().Text();
  if (platform::sdl::testing::XDisplay::Display().empty()) {
    ADD_FAILURE() << "no X server for the desktop frame: " << platform::sdl::testing::XDisplay::Reason();
  } else {
    auto desktop = webDesktopFrame(out, web->Width(), web->Height(), d.path);
    ASSERT_TRUE(desktop);
    expectWebFrameLikeDesktop(*web, *desktop);
  }

  // A second export of the unchanged project finds the runtime built and gives the same data.
  // It may still wait for the engine tree's web-build lock: the documentation site's test
  // links its own web programs under that lock in the same test run.
  Captured again =
      clitest::Exec({"export", root, "--target", "web", "--release", "--engine", *engine}, d.path, {}, 2400);
  ASSERT_EQ(again.code, 0) << again.out << again.err;

  // Two exports of the project at once write the same output folder: the second waits for
  // the first's build lock before it touches the folder, both succeed and the site is whole.
  Captured both[2];
  std::thread first([&] {
    both[0] = clitest::Exec({"export", root, "--target", "web", "--release", "--engine", *engine}, d.path, {}, 2400);
  });
  std::thread second([&] {
    both[1] = clitest::Exec({"export", root, "--target", "web", "--release", "--engine", *engine}, d.path, {}, 2400);
  });
  first.join();
  second.join();
  for (const auto& c : both) EXPECT_EQ(c.code, 0) << c.out << c.err;
  EXPECT_NE((both[0].err + both[1].err).find("export: waiting for another web export of this engine tree to finish"),
            std::string::npos)
      << both[0].err << both[1].err;
  for (const char* f : {"index.html", "loader.js", "wasm_exec.js", "game.wasm", "game.wasm.gz", "audio-mixer.wasm",
                        "data/files.json", "export.vntext"})
    EXPECT_TRUE(fs::exists(out + "/" + f)) << f;
}

}  // namespace
}  // namespace vorn::cmd
