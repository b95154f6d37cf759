/*
 * Checks the exporter service with a stubbed starter and opener, so no game or browser is
 * launched. The first test covers targets, profiles and a native start without building an export;
 * the fixture writes a two-file web export and follows it through Run and RunVerified. Whether a
 * copy was left behind is judged by counting matching entries in the system's temporary folder
 * before and after a launch.
 */
#include "vorn/app/edit/exporter.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/app/export/seal.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit {
namespace {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;

TEST(EditorExporter, FoldersTargetsAndWhatRunStarts) {
  project::Project p;
  p.Root = "/tmp/vorn-exporter-test";
  p.Name = "Game";
  p.Module = "game";
  std::vector<std::vector<std::string>> started;
  // Records each argv instead of starting a process, so started shows what Run would have
  // launched.
  EditorExporter ex({.Project = &p, .Start = [&](const std::vector<std::string>& argv, const std::string&) {
                       started.push_back(argv);
                       return errs::Status{};
                     }});
  EXPECT_EQ(ex.Targets(), (std::vector<std::string>{"host", "linux", "windows", "darwin", "web"}));
  EXPECT_FALSE(ex.Out("host", "development").empty());
  EXPECT_TRUE(ex.Out("amiga", "development").empty()) << "an unknown target has no folder";
  EXPECT_TRUE(ex.Out("host", "turbo").empty()) << "an unknown profile has no folder";
  EXPECT_TRUE(ex.Check(nullptr, "release").empty()) << "no snapshot: no diagnostics";
  // Prepare has no pipeline here, so its handle holds no snapshot and Check returns before running
  // the exporter.
  EXPECT_TRUE(ex.Check(ex.Prepare(), "turbo").empty());

  ASSERT_TRUE(ex.Run("/tmp/out", "host"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0][0].starts_with("/tmp/out")) << started[0][0];
  EXPECT_FALSE(ex.Run("/tmp/out", "windows")) << "a build for another system is not started here";
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(ExportSensitive("art/hero.vnart"));
  EXPECT_FALSE(ExportSensitive("scenes/a.vnscene"));
}

// The launches of a web export: Run through the preview, an agent's launch from a copy
// checked against the seal, never leaving a copy behind when it fails.
class ExporterLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and removing the folder
    // first clears what an earlier run with the same id left.
    base = fs::temp_directory_path() / ("vorn-exporter-" + std::to_string(::getpid()));
    fs::remove_all(base);
    out = base / "web";
    fs::create_directories(out);
    std::ofstream(out / "index.html") << "<!doctype html>game";
    std::ofstream(out / "game.wasm") << "wasm";
    proj.Root = (base / "game").string();
    proj.Name = "Game";
    proj.Module = "game";
    ex = std::make_unique<EditorExporter>(ExporterDeps{.Project = &proj, .Open = [this](std::string_view url) {
                                                         // Recorded before the refusal, so opened also holds
                                                         // addresses the stub then turned down.
                                                         opened.emplace_back(url);
                                                         if (refuseOpen) return errs::Status(std::unexpected(errs::Plain("no browser")));
                                                         return errs::Status{};
                                                       }});
  }
  void TearDown() override {
    // The exporter goes first, so its previews are gone before the folder they serve from is
    // deleted.
    ex.reset();
    fs::remove_all(base);
  }
  // The verified copies in the temporary folder.
  static int copies() {
    int n = 0;
    // Counts whatever matches in the shared temporary folder, leftovers of other runs included, so
    // a test compares with an earlier count: 2 before, 3 while served, 2 after closing.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().starts_with("vorn-export-")) ++n;
    return n;
  }

  fs::path base, out;
  project::Project proj;
  std::unique_ptr<EditorExporter> ex;
  std::vector<std::string> opened;
  bool refuseOpen = false;
};

TEST_F(ExporterLaunch, RunServesAWebExportThroughThePreview) {
  ASSERT_TRUE(ex->Run(out.string(), "web"));
  ASSERT_TRUE(ex->Run(out.string(), "web"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].starts_with("http://127.0.0.1:")) << opened[0];
  EXPECT_EQ(opened[0], opened[1]) << "the same folder keeps its preview";
  EXPECT_EQ(ex->Preview().URL(), opened[0]);
}

TEST_F(ExporterLaunch, AnAgentsLaunchServesACheckedCopyAndLeavesNothingBehind) {
  // Taken from the untouched export and reused for each launch below, so the later rewrite of
  // game.wasm no longer matches it.
  auto seal = exporter::walkExport(out.string());
  ASSERT_TRUE(seal) << seal.error().Text();
  const int before = copies();
  // The agent side holds only the contract and asks it for the sealed launch.
  editor::core::services::Exporter* contract = ex.get();
  auto* launch = dynamic_cast<editor::core::services::AgentLauncher*>(contract);
  ASSERT_NE(launch, nullptr);
  ASSERT_TRUE(launch->RunVerified(out.string(), "web", [] { return true; }, *seal));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(copies(), before + 1) << "the copy is served";
  launch->CloseAgentPreview();
  EXPECT_EQ(copies(), before) << "closing the preview removes its copy";

  // Expired, no browser, or changed since the seal: no copy stays.
  auto expired = launch->RunVerified(out.string(), "web", [] { return false; }, *seal);
  // RunVerified asks valid only once the copy exists, so the count below also shows that the copy
  // was removed.
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Text(), "export request expired");
  EXPECT_EQ(copies(), before);
  refuseOpen = true;
  // An empty valid skips the expiry check, so this launch gets as far as the refusing opener.
  EXPECT_FALSE(launch->RunVerified(out.string(), "web", {}, *seal));
  EXPECT_EQ(copies(), before);
  std::ofstream(out / "game.wasm") << "changed";
  auto changed = launch->RunVerified(out.string(), "web", {}, *seal);
  ASSERT_FALSE(changed);
  // refuseOpen is still true, so the launch would fail in any case; the text shows that the seal
  // stopped it.
  EXPECT_EQ(changed.error().Text(), "export contents changed; export again before launch");
  EXPECT_EQ(copies(), before);
  EXPECT_FALSE(launch->RunVerified(out.string(), "windows/amd64", {}, *seal)) << "not runnable here";
}

}  // namespace
}  // namespace vorn::app::edit
