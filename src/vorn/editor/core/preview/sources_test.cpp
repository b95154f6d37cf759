/*
 * Checks source tracking against real files in a temporary folder. Each test lays out a tree
 * through the rig, builds a Service from the rig's dependencies and compares the tracked paths
 * with the expected list. The first test covers filtering, IDs and change detection; the second
 * covers a linked native folder, the file limit and a service without a source filter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::preview {
namespace {

namespace fs = std::filesystem;

// Owns the folder and queue that a Service is built on. The dependencies carry a raw queue
// pointer, so a rig must outlive its services.
struct SourcesRig {
  vfs::testing::TempDir dir;
  // Both callbacks run their function at once on the calling thread, so no test has to wait for
  // another thread.
  std::unique_ptr<tasks::Queue> queue = std::make_unique<tasks::Queue>(tasks::Deps{
      .Submit = [](std::function<void()> f) { f(); }, .OnMain = [](std::function<void()> f) { f(); }, .Workers = 1});
  void put(const std::string& rel, std::string_view text = "package x\n") {
    fs::create_directories(fs::path(dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  }
  Deps deps() {
    Deps d;
    d.Tasks = queue.get();
    d.ProjectRoot = dir.path();
    d.CacheRoot = dir / ".vorn/cache";
    // The suffix match is case-sensitive, which is why "native/UP.CPP" is left out below.
    d.SourceEditable = [](std::string_view path) { return path.ends_with(".cpp") || path.ends_with(".hpp") || path.ends_with(".vorn"); };
    return d;
  }
  static std::vector<std::string> paths(Service& s) {
    std::vector<std::string> out;
    for (const auto& i : s.SourceFiles()) out.push_back(i.Path);
    return out;
  }
};

TEST(PreviewSources, TheProjectFileAndNativeSourcesAreTracked) {
  SourcesRig r;
  r.put("project.vorn", "project version=1 {}\n");
  for (const char* f : {"native/a.cpp", "native/sub/b.cpp", "native/vendor/c.cpp", "native/.cache/d.cpp",
                        "native/generated/e.cpp", "native/node_modules/f.cpp", "native/vendor.cpp", "native/UP.CPP",
                        "native/readme.md"})
    r.put(f);
  fs::create_symlink(r.dir / "native/a.cpp", r.dir / "native/link.cpp");
  fs::create_directories(r.dir / "elsewhere");
  r.put("elsewhere/z.cpp");
  fs::create_directory_symlink(r.dir / "elsewhere", r.dir / "native/linked");
  Service s(r.deps());
  EXPECT_TRUE(s.RefreshSources());
  // Nothing changed on disk since the first scan, so the second reports no change.
  EXPECT_FALSE(s.RefreshSources());
  EXPECT_EQ(SourcesRig::paths(s),
            (std::vector<std::string>{"native/a.cpp", "native/sub/b.cpp", "native/vendor.cpp", "project.vorn"}));
  auto [id, ok] = s.SourceID("project.vorn");
  ASSERT_TRUE(ok);
  EXPECT_EQ(id, Service::SourceIDOf("project.vorn")) << "the same in every project and run";
  // Paths are matched as text, without normalizing "./".
  EXPECT_FALSE(s.SourceID("./project.vorn").second);
  auto [info, found] = s.SourceFile(Service::SourceIDOf("native/a.cpp"));
  ASSERT_TRUE(found);
  EXPECT_EQ(info.Kind, "editor.source");
  // A touched file is reported once and its preview dropped.
  asset::pipeline::AssetInfo a{.ID = Service::SourceIDOf("native/a.cpp"), .Path = "native/a.cpp", .Kind = "editor.source"};
  s.Get(a);
  ASSERT_TRUE(s.StatusOf(a.ID));
  // Moving the time by five seconds changes the stamp whatever the file system's resolution, while
  // the size stays equal.
  fs::last_write_time(r.dir / "native/a.cpp", fs::last_write_time(r.dir / "native/a.cpp") + std::chrono::seconds(5));
  EXPECT_TRUE(s.RefreshSources());
  EXPECT_FALSE(s.StatusOf(a.ID));
  EXPECT_FALSE(s.RefreshSources());
}

TEST(PreviewSources, LinkedOrMissingNativeFoldersAndTheFileLimit) {
  SourcesRig linked;
  linked.put("project.vorn");
  linked.put("real/a.cpp");
  fs::create_directory_symlink(linked.dir / "real", linked.dir / "native");
  Service s(linked.deps());
  // The native folder is itself a link, so it is not walked and real/a.cpp stays out.
  EXPECT_EQ(SourcesRig::paths(s), std::vector<std::string>{"project.vorn"});

  SourcesRig many;
  for (int i = 0; i < 600; ++i) many.put("native/f" + std::to_string(1000 + i) + ".cpp");
  Service big(many.deps());
  // This rig has no project file, so all 513 entries are native: the walk stops once the map holds
  // more than 512.
  EXPECT_EQ(big.SourceFiles().size(), 513u);
  // Names start at f1000, so the 513th in name order is f1512.
  EXPECT_EQ(big.SourceFiles().back().Path, "native/f1512.cpp");

  Deps none = many.deps();
  // Without the filter no scan completes, so the list stays empty although the folder holds 600
  // sources.
  none.SourceEditable = nullptr;
  Service untracked(none);
  EXPECT_FALSE(untracked.RefreshSources());
  EXPECT_TRUE(untracked.SourceFiles().empty());
}

}  // namespace
}  // namespace vorn::editor::core::preview
