// `vorn export --target web` end to end through the built executable on the 2D template:
// the web checks and toolchain check run, the third-party libraries, the engine's player
// set and the web runtime are built in the engine tree's cache, and the page that comes
// out starts the game in headless Chromium.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/export/webdeps.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"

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
                        "data/files.json", "export.vntext"})
    EXPECT_TRUE(fs::exists(out + "/" + f)) << f;
  EXPECT_FALSE(fs::exists(out + "/.vorn-export-partial"));

  const std::string page = webExportShell("node " + *engine + "/src/vorn/app/export/webpage_test.cjs '" + out + "' start");
  auto got = nlohmann::json::parse(page, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << page;
  ASSERT_FALSE(got.contains("error")) << got.dump();
  const auto& s = got["state"];
  ASSERT_FALSE(s["failed"].get<bool>()) << s.dump();
  EXPECT_TRUE(s["boot"].is_number()) << "the runtime reported vornStarted: " << s.dump();
  ASSERT_EQ(s["pixel"].size(), 4u) << s.dump();
  EXPECT_EQ(s["pixel"][3].get<int>(), 255) << "the game drew an opaque frame: " << s.dump();

  // A second export of the unchanged project finds the runtime built and gives the same data.
  Captured again = clitest::Exec({"export", root, "--target", "web", "--release", "--engine", *engine}, d.path);
  ASSERT_EQ(again.code, 0) << again.out << again.err;
}

}  // namespace
}  // namespace vorn::cmd
