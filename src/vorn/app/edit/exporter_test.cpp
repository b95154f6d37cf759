#include "vorn/app/edit/exporter.hpp"

#include <gtest/gtest.h>

#include "vorn/project/project.hpp"

namespace vorn::app::edit {
namespace {

namespace errs = vorn::core::errs;

TEST(EditorExporter, FoldersTargetsAndWhatRunStarts) {
  project::Project p;
  p.Root = "/tmp/vorn-exporter-test";
  p.Name = "Game";
  p.Module = "game";
  std::vector<std::vector<std::string>> started;
  EditorExporter ex({.Project = &p, .Start = [&](const std::vector<std::string>& argv, const std::string&) {
                       started.push_back(argv);
                       return errs::Status{};
                     }});
  EXPECT_EQ(ex.Targets(), (std::vector<std::string>{"host", "linux", "windows", "darwin", "web"}));
  EXPECT_FALSE(ex.Out("host", "development").empty());
  EXPECT_TRUE(ex.Out("amiga", "development").empty()) << "an unknown target has no folder";
  EXPECT_TRUE(ex.Out("host", "turbo").empty()) << "an unknown profile has no folder";
  EXPECT_TRUE(ex.Check(nullptr, "release").empty()) << "no snapshot: no diagnostics";
  EXPECT_TRUE(ex.Check(ex.Prepare(), "turbo").empty());

  ASSERT_TRUE(ex.Run("/tmp/out", "host"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0][0].starts_with("/tmp/out")) << started[0][0];
  EXPECT_FALSE(ex.Run("/tmp/out", "web")) << "the editor serves no web build";
  EXPECT_FALSE(ex.Run("/tmp/out", "windows")) << "a build for another system is not started here";
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(ExportSensitive("art/hero.vnart"));
  EXPECT_FALSE(ExportSensitive("scenes/a.vnscene"));
}

}  // namespace
}  // namespace vorn::app::edit
