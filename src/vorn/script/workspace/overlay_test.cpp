// The file table over an in-memory file system: overlays, outside changes and removals,
// stable file ids, and what a snapshot carries.
#include <gtest/gtest.h>

#include <thread>

#include "vorn/script/checker/checker.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::script::workspace::overlaytest {

namespace memfs = vorn::vfs::memfs;

// An in-memory project whose files the test may replace between calls.
struct Memory {
  std::shared_ptr<memfs::Files> files = std::make_shared<memfs::Files>();

  void Put(const std::string& path, std::string_view text) { (*files)[path] = vfs::Bytes(text.begin(), text.end()); }
  std::shared_ptr<Workspace> Open(bool tests = false) const {
    auto tree = std::make_shared<memfs::Source>(files);
    auto w = workspace::Open(Config{.Root = "", .FS = tree, .Tests = tests});
    EXPECT_TRUE(w) << w.error().Text();
    return w ? *w : nullptr;
  }
};

const char* const kUtil = "package util\n\nfunc Double(n int) int {\n\treturn n * 2\n}\n";
const char* const kBroken = "package util\n\nfunc Double(n int) int {\n\treturn \"x\"\n}\n";

TEST(WorkspaceOverlay, OverlayChangesTheSnapshotButNeverTheBuild) {
  Memory m;
  m.Put("scripts/util/util.vns", kUtil);
  m.Put("scripts/.hidden/a.vns", "package hidden\n");
  m.Put("scripts/ai/b.VNS", "package ai\n");
  auto w = m.Open();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Root(), "");
  EXPECT_EQ(w->Packages(), std::vector<std::string>{"game/util"});
  auto good = w->Build();
  ASSERT_EQ(good.Gen->ID, 1u);

  const uint64_t v = w->Version();
  w->SetOverlay("scripts/util/util.vns", kBroken);
  EXPECT_EQ(w->Version(), v + 1);
  auto snap = w->Snapshot();
  EXPECT_EQ(snap->Gen, v + 1);
  EXPECT_GT(snap->Errors(), 0);
  EXPECT_EQ(*w->Source("scripts/util/util.vns").value(), kBroken);

  // The build compiles the disk text: nothing changed there.
  auto built = w->Build();
  EXPECT_EQ(built.Gen->ID, 1u);
  EXPECT_TRUE(built.Gen->Failed.empty());
  EXPECT_TRUE(built.Diagnostics.empty());

  // Clearing an overlay that is not set changes nothing; clearing this one does.
  w->ClearOverlay("scripts/none.vns");
  EXPECT_EQ(w->Version(), v + 1);
  w->ClearOverlay("scripts/util/util.vns");
  EXPECT_EQ(w->Version(), v + 2);
  EXPECT_EQ(w->Snapshot()->Errors(), 0);
}

TEST(WorkspaceOverlay, OverlaidFileWithoutDiskTextIsAnalysedAndCounted) {
  Memory m;
  m.Put("scripts/util/util.vns", kUtil);
  auto w = m.Open();
  ASSERT_TRUE(w);
  w->SetOverlay("scripts/fresh/new.vns", "package fresh\n\nfunc F() int {\n\treturn 1\n}\n");
  EXPECT_EQ(w->Packages(), (std::vector<std::string>{"game/fresh", "game/util"}));

  // Sync with no files takes every disk text away; the overlay stays and is analysed.
  w->Sync({});
  EXPECT_EQ(w->Packages(), std::vector<std::string>{"game/fresh"});
  auto snap = w->Snapshot();
  ASSERT_EQ(snap->Packages.size(), 1u);
  auto [id, ok] = w->FileID("scripts/fresh/new.vns");
  ASSERT_TRUE(ok);
  EXPECT_EQ(snap->Packages.at(id), "game/fresh");
  EXPECT_TRUE(snap->Files.contains(id));
  EXPECT_TRUE(snap->Analysis->Packages.contains("game/fresh"));
  EXPECT_FALSE(snap->Analysis->Packages.contains("game/util"));
  // The build sees no files at all.
  EXPECT_TRUE(w->Build().Gen->Modules.empty());
}

TEST(WorkspaceOverlay, ChangedAndRemovedFollowTheFileSystem) {
  Memory m;
  m.Put("scripts/util/util.vns", kUtil);
  auto w = m.Open();
  ASSERT_TRUE(w);
  auto [id, ok] = w->FileID("scripts/util/util.vns");
  ASSERT_TRUE(ok);
  EXPECT_EQ(w->Path(id), "scripts/util/util.vns");
  EXPECT_EQ(w->Path(0), "");
  EXPECT_EQ(w->Path(id + 7), "");

  uint64_t v = w->Version();
  w->Changed({"notes.txt", "scripts/a.vn"});  // no script path: nothing happens
  EXPECT_EQ(w->Version(), v);

  m.Put("scripts/util/util.vns", kBroken);
  w->Changed({"scripts/util/util.vns", "scripts/missing.vns"});
  EXPECT_EQ(w->Version(), v + 1);
  EXPECT_GT(w->Snapshot()->Errors(), 0);
  EXPECT_FALSE(w->Source("scripts/missing.vns"));  // unreadable: known but absent

  w->Removed({"scripts/util/util.vns"});
  EXPECT_TRUE(w->Packages().empty());
  w->Removed({"scripts/never.vns"});  // unknown paths still count as a change
  EXPECT_EQ(w->Version(), v + 3);

  // A file that comes back keeps its first id.
  m.Put("scripts/util/util.vns", kUtil);
  ASSERT_TRUE(w->Rescan());
  EXPECT_EQ(w->FileID("scripts/util/util.vns"), std::pair(id, true));
  EXPECT_EQ(w->FileID("scripts/never.vns"), std::pair(source::FileID(0), false));
  EXPECT_EQ(w->Snapshot()->Errors(), 0);
}

TEST(WorkspaceOverlay, TestFilesCountForPackagesButNotForPlainSnapshots) {
  Memory m;
  m.Put("scripts/util/util_test.vns", "package util\n\nfunc TestX() {\n}\n");
  auto plain = m.Open(false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Packages(), std::vector<std::string>{"game/util"});
  EXPECT_TRUE(plain->Snapshot()->Files.empty());
  auto tests = m.Open(true);
  ASSERT_TRUE(tests);
  EXPECT_EQ(tests->Snapshot()->Files.size(), 1u);
}

TEST(WorkspaceOverlay, SnapshotOvertakenWhileAnalysingIsNotCached) {
  Memory m;
  std::string big = "package game\n\n";
  for (int i = 0; i < 3000; ++i) big += "func F" + std::to_string(i) + "(a int) int {\n\treturn a + " + std::to_string(i) + "\n}\n";
  m.Put("scripts/big.vns", big);
  auto w = m.Open();
  ASSERT_TRUE(w);
  // Overlays land while snapshots are being analysed; whichever snapshot a caller gets,
  // the cached one is always of the newest version.
  std::jthread writer([&] {
    for (int i = 0; i < 20; ++i) w->SetOverlay("scripts/x.vns", "package game\nconst X" + std::to_string(i) + " = 1\n");
  });
  for (int i = 0; i < 5; ++i) (void)w->Snapshot();
  writer.join();
  auto last = w->Snapshot();
  EXPECT_EQ(last->Gen, w->Version());
  EXPECT_EQ(w->Snapshot(), last);
}

TEST(WorkspaceOverlay, RelativeRootWithoutFileSystemIsMadeAbsolute) {
  auto w = workspace::Open(Config{.Root = "no-such-project-folder"});
  ASSERT_TRUE(w) << w.error().Text();
  EXPECT_TRUE((*w)->Root().starts_with("/"));
  EXPECT_TRUE((*w)->Root().ends_with("/no-such-project-folder"));
  EXPECT_TRUE((*w)->Packages().empty());

  // "./scripts/" is the scripts folder itself; with a file system the root stays as given.
  Memory m;
  m.Put("proj/scripts/a.vns", "package game\n");
  auto tree = std::make_shared<memfs::Source>(m.files);
  auto rel = workspace::Open(Config{.Root = "", .FS = tree, .Scripts = "./proj/scripts/"});
  ASSERT_TRUE(rel) << rel.error().Text();
  EXPECT_EQ((*rel)->Packages(), std::vector<std::string>{"game"});
  auto outside = workspace::Open(Config{.Root = "/abs/proj", .FS = tree, .Scripts = "/abs/elsewhere"});
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().Text().find("scripts directory /abs/elsewhere is outside the workspace"), std::string::npos);
}

}  // namespace vorn::script::workspace::overlaytest
