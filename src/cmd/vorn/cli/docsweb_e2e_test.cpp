// `vorn docs build` with the playground end to end through the built executable: the
// playground and the try runtime are linked with Emscripten in the engine tree's cache,
// published under play/ and try/, and headless Chromium plays a try scene of the site
// until the try runtime reports it started, runs a documented example in the playground and
// starts the playground's sprite bench.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/export/webdeps.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/proc/proc.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;
using clitest::Captured;

bool docsWebReady() {
  // The first run compiles the documentation set for the web (many minutes on a small
  // machine): the suite runs this test as docs_web_e2e, with a limit of its own, which
  // sets the variable.
  if (std::getenv("VORN_DOCS_WEB_E2E") == nullptr) return false;
  return core::proc::LookPath("emcc") && core::proc::LookPath("node") && core::proc::LookPath("chromium") &&
         fs::exists(std::string(app::exporter::WebDepsSources) + "/re2/debian/changelog");
}

std::string docsWebRead(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What the browser driver printed for a page of the site.
nlohmann::json docsWebOpen(const std::string& engine, const std::string& site, const std::string& mode,
                           const std::string& page) {
  core::proc::Spec s{.Program = "node", .Args = {engine + "/src/vorn/app/docstool/webpages_test.cjs", site, mode, page}};
  const core::proc::Output out = core::proc::Run(std::move(s), {}, std::chrono::minutes(4), size_t(1) << 20);
  auto j = nlohmann::json::parse(out.Out, nullptr, false);
  return j.is_discarded() ? nlohmann::json{{"error", out.Out + out.Err}} : j;
}

TEST(DocsWebEndToEnd, TheTryRuntimePlaysATryPageAndThePlaygroundRunsAnExample) {
  if (!docsWebReady())
    GTEST_SKIP() << "runs as docs_web_e2e; needs Emscripten, Node.js, Chromium and the web libraries' sources "
                    "(scripts/install-deps.sh)";
  auto engine = app::projects::EngineRoot("");
  ASSERT_TRUE(engine) << engine.error().Text();
  clitest::Dir d;
  const std::string site = d.path + "/site";
  Captured run = clitest::Exec({"docs", "build", "--out", site, "--engine", *engine}, d.path, {}, 2400);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("docs: the site leaves out the pixel-art editor, which this engine tree does not include"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("docs: wrote the site to " + site + ";"), std::string::npos) << run.out;
  for (const char* f : {"play/vorn.wasm", "play/vorn.wasm.gz", "play/wasm_exec.js", "play/audio-mixer.wasm",
                        "play/audio-worker.js", "play/index.html", "play/play.js", "try/vorn-docs.wasm",
                        "try/vorn-docs.wasm.gz", "try/wasm_exec.js", "try.js"})
    EXPECT_TRUE(fs::is_regular_file(site + "/" + f)) << f;
  EXPECT_EQ(docsWebRead(site + "/play/index.html").find("\"dev\""), std::string::npos) << "the page is stamped";

  // The first page with a try scene, and the first Run link of a documented example.
  std::string tryPage, runLink;
  for (const auto& f : fs::recursive_directory_iterator(site)) {
    if (f.path().extension() != ".html" || f.path().string().find("/play/") != std::string::npos) continue;
    const std::string text = docsWebRead(f.path());
    const std::string rel = fs::relative(f.path(), site).string();
    if (tryPage.empty() && text.find("<section class=\"try\"") != std::string::npos) tryPage = rel;
    if (const size_t at = text.find("<a class=\"run\" href=\""); runLink.empty() && at != std::string::npos) {
      const size_t from = at + 21;
      std::string href = text.substr(from, text.find('"', from) - from);
      // The link is relative to its page; the driver opens it from the site's root.
      fs::path page = fs::path(rel).parent_path();
      while (href.starts_with("../")) {
        href = href.substr(3);
        page = page.parent_path();
      }
      runLink = (page / href).string();
    }
  }
  ASSERT_FALSE(tryPage.empty()) << "no page of the site has a try scene";
  const auto tried = docsWebOpen(*engine, site, "try", tryPage);
  ASSERT_FALSE(tried.contains("error")) << tried.dump();
  EXPECT_TRUE(tried["state"]["started"].is_string()) << tryPage << ": " << tried.dump();

  ASSERT_FALSE(runLink.empty()) << "no page of the site has a runnable example";
  const auto played = docsWebOpen(*engine, site, "play", runLink);
  ASSERT_FALSE(played.contains("error")) << played.dump();
  const auto& s = played["state"];
  ASSERT_TRUE(s["runs"].is_string()) << runLink << ": " << played.dump();
  EXPECT_NE(s["output"].get<std::string>().find(" frames"), std::string::npos) << played.dump();

  // The playground's sprite bench draws its count of sprites on the page's canvas.
  const auto benched = docsWebOpen(*engine, site, "bench", "play/index.html#bench=300");
  ASSERT_FALSE(benched.contains("error")) << benched.dump();
  const auto& b = benched["state"];
  EXPECT_TRUE(b["failed"].is_null()) << benched.dump();
  EXPECT_EQ(b["sprites"], "300") << benched.dump();
}

}  // namespace
}  // namespace vorn::cmd
