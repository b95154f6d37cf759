// `vorn export --target web` end to end through the built executable on the 2D template:
// the web checks and toolchain check run, and the export stops at the runtime build,
// which the engine cannot make for WebAssembly yet (docs/export.md), leaving its output
// folder marked as partial and no page behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

TEST(WebExportEndToEnd, ChecksThenStopsAtTheWebRuntime) {
  if (!core::proc::LookPath("emcc")) GTEST_SKIP() << "needs Emscripten (scripts/install-deps.sh)";
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  clitest::Dir d;
  const std::string root = d.path + "/dash";
  ASSERT_EQ(clitest::Exec({"new", root}, d.path).code, 0);

  Captured check = clitest::Exec({"export", root, "--target", "web", "--check", "--json"}, d.path);
  ASSERT_EQ(check.code, 0) << check.err;
  auto j = nlohmann::ordered_json::parse(check.out);
  EXPECT_EQ(j["target"], "web");
  EXPECT_EQ(j["out"], root + "/exports/web-development");
  EXPECT_EQ(j["issues"].size(), 0u) << check.out;

  Captured run = clitest::Exec({"export", root, "--target", "web", "--engine", *engine}, d.path);
  EXPECT_NE(run.code, 0);
  EXPECT_NE((run.out + run.err).find("the web runtime cannot be built"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find("export: building the runtime for web"), std::string::npos) << run.err;
  const std::string out = root + "/exports/web-development";
  EXPECT_TRUE(fs::exists(out + "/.vorn-export-partial"));
  EXPECT_FALSE(fs::exists(out + "/index.html"));
  EXPECT_FALSE(fs::exists(out + "/export.vntext"));
}

}  // namespace
}  // namespace vorn::cmd
