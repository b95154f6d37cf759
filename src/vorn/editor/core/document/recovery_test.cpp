/*
 * Checks the recovery copies that RecoveryFiles keeps beneath a project root against a real
 * temporary folder. Each test builds a RecoveryFiles on the fixture's root, then acts both through
 * it and directly on the disk, playing the part of another program or an earlier run. What matters
 * throughout is the record of ownership inside one RecoveryFiles object: a copy may be replaced or
 * removed only while its content is what that object last wrote or was told to track. Listing,
 * bounded reading and exporting are tested on the same folder layout.
 */
#include "vorn/editor/core/document/recovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::document {
namespace {

namespace fs = std::filesystem;
namespace errs = vorn::core::errs;

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and root_ is
    // taken only after the call.
    std::string tmpl = (fs::temp_directory_path() / "vorn-recovery-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Writes around RecoveryFiles, so no ownership is recorded. The temporary stream closes at the
  // end of its statement, which puts the bytes on disk before the next check.
  static void put(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
  }

  fs::path root_;
};

TEST_F(RecoveryTest, NamesAreTheHexOfThePath) {
  RecoveryFiles r(root_.string());
  // Each byte of the path becomes two hex digits (a is 61, the dot 2e) and the extension is then
  // repeated in clear. A slash becomes 2f, so copies of nested documents still lie flat in one
  // folder.
  EXPECT_EQ(r.ScriptFile("a.vns"), root_.string() + "/.vorn/recovery/612e766e73.vns");
  EXPECT_EQ(r.SceneFile("s/m.vnscene"), root_.string() + "/.vorn/recovery/732f6d2e766e7363656e65.vnscene");
  // The two halves of the id are printed as 16 hex digits each, padded with zeros.
  EXPECT_EQ(r.AssetFile(vorn::core::ids::AssetID{1, 2}),
            root_.string() + "/.vorn/recovery/asset-00000000000000010000000000000002.recovery");
}

TEST_F(RecoveryTest, OnlyOwnedUnchangedFilesAreOverwrittenOrRemoved) {
  RecoveryFiles r(root_.string());
  const std::string file = r.SceneFile("main.vnscene");
  ASSERT_TRUE(r.Write(file, "v1").has_value());  // creates the folder
  // The second write passes because the file still holds the v1 that this same object wrote.
  ASSERT_TRUE(r.Write(file, "v2").has_value());
  EXPECT_EQ(slurp(file), "v2");

  // Another program rewrote it: neither overwritten nor removed.
  put(file, "theirs");
  auto w = r.Write(file, "v3");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Text(), "recovery file changed; it was not overwritten or discarded: " + file);
  ASSERT_FALSE(r.DiscardOwned(file).has_value());
  EXPECT_EQ(slurp(file), "theirs");

  // A foreign file (left by an earlier run) blocks writing until discarded or restored.
  RecoveryFiles fresh(root_.string());
  EXPECT_EQ(fresh.Write(file, "mine").error().Text(), "an earlier recovery exists; it was not overwritten: " + file);
  // Success here does not mean that the file was deleted. An owned file that changed gives an
  // error, as above, while one never owned is skipped without an error.
  EXPECT_TRUE(fresh.DiscardOwned(file).has_value());  // never owned: left alone
  EXPECT_TRUE(fs::exists(file));
  // Track is given the content the file holds now; from then on this object may overwrite and
  // discard it as if it had written it.
  fresh.Track(file, "theirs");  // restored from its canonical place
  ASSERT_TRUE(fresh.Write(file, "mine").has_value());
  ASSERT_TRUE(fresh.DiscardOwned(file).has_value());
  EXPECT_FALSE(fs::exists(file));

  // A symbolic link in place of an owned file is no longer a regular file.
  ASSERT_TRUE(fresh.Write(file, "x").has_value());
  fs::remove(file);
  // The target does not exist, so a check that followed the link would find nothing at all. The
  // expected message needs the link itself to be examined.
  fs::create_symlink(root_ / "elsewhere", file);
  EXPECT_EQ(fresh.Write(file, "y").error().Text(), "recovery file is no longer a regular file: " + file);
}

TEST_F(RecoveryTest, FindListsEveryCopyWithItsStateSorted) {
  RecoveryFiles r(root_.string());
  EXPECT_TRUE(r.Find(".vnscene", nullptr).empty());  // no folder yet
  const fs::path folder = root_ / ".vorn" / "recovery";
  put(root_ / "saved.vnscene", "doc");
  // The pauses keep modification times apart, so that which of document and copy is newer does not
  // depend on the clock's resolution.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  put(r.SceneFile("saved.vnscene"), "older doc");        // copy newer than its document
  put(r.SceneFile("deleted.vnscene"), "copy");           // its document is gone
  put(r.SceneFile("open.vnscene"), "copy");
  put(r.ScriptFile("a.vns"), "script copy");
  put(folder / "zz.vnscene", "not hex");
  put(folder / (std::string("2e2e2f782e766e7363656e65") + ".vnscene"), "../x.vnscene");
  fs::create_directories(folder / "6469722e766e7363656e65.vnscene");  // a folder
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  put(root_ / "open.vnscene", "saved after the copy");

  auto found = r.Find(".vnscene", [](std::string_view p) { return p == "open.vnscene"; });
  // Seven entries lie in the folder and three are listed: the script copy has another extension,
  // one name is not hex, one leads out of the project and one is a directory.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Path, "deleted.vnscene");
  // A copy whose document is gone is not stale, since there is no newer saved text to prefer.
  EXPECT_FALSE(found[0].Stale);
  EXPECT_EQ(found[1].Path, "open.vnscene");
  EXPECT_TRUE(found[1].Open);
  EXPECT_TRUE(found[1].Stale);
  EXPECT_EQ(found[2].Path, "saved.vnscene");
  EXPECT_FALSE(found[2].Stale);
  EXPECT_EQ(r.Find(".vns", nullptr).size(), 1u);

  r.Discard(found[0]);
  r.Discard(found[0]);  // already gone: nothing
  EXPECT_EQ(r.Find(".vnscene", nullptr).size(), 2u);
}

// An editor killed while it wrote a copy leaves the writer's temporary file: the next
// look at the folder removes it once it has not been written for a while.
TEST_F(RecoveryTest, FindRemovesWhatKilledWritersLeft) {
  RecoveryFiles r(root_.string());
  const fs::path folder = root_ / ".vorn" / "recovery";
  put(folder / ".vorn-dead01.tmp", "half a copy");
  put(folder / ".vorn-now.tmp", "being written");
  // Only the first leftover is made old. The second keeps its fresh time and must survive, because
  // its writer could still be running.
  vfs::testing::WrittenAgo(folder / ".vorn-dead01.tmp", 600);
  (void)r.Find(".vnscene", nullptr);
  EXPECT_FALSE(fs::exists(folder / ".vorn-dead01.tmp"));
  EXPECT_TRUE(fs::exists(folder / ".vorn-now.tmp"));
}

TEST_F(RecoveryTest, ReadLimitsAndExistence) {
  RecoveryFiles r(root_.string());
  const std::string file = r.AssetFile(vorn::core::ids::AssetID{0, 9});
  // Absence is an ordinary false value and not an error, whereas Read on a missing file fails.
  EXPECT_FALSE(RecoveryFiles::Exists(file).value());
  put(file, "12345");
  EXPECT_TRUE(RecoveryFiles::Exists(file).value());
  // The limit is inclusive: five bytes pass at 5, and at 4 the read is refused instead of cut
  // short.
  EXPECT_EQ(r.Read(file, 5).value(), "12345");
  EXPECT_EQ(r.Read(file, 4).error().Text(), "recovery exceeds size limit");
  EXPECT_FALSE(r.Read(file + ".missing", 5).has_value());
  // Paths must already be in plain form: "scripts/../a.vns" is refused although it would end up
  // inside the project.
  struct Case {
    const char* path;
    bool ok;
  } paths[] = {{"a.vns", true}, {"scripts/a.vns", true}, {"scripts/../a.vns", false}, {"../a.vns", false},
               {"/a.vns", false}, {"", false}, {"a//b.vns", false}};
  for (const auto& c : paths) EXPECT_EQ(ProjectRelative(c.path), c.ok) << c.path;
}

TEST_F(RecoveryTest, ExportWritesAPrivateFolder) {
  RecoveryFiles r(root_.string());
  // The directory is judged before the list of documents, which is empty here too.
  EXPECT_EQ(r.WriteCopy("relative/dir", {}).Err.Text(), "choose an existing absolute backup directory");
  const fs::path dest = root_ / "backup";
  fs::create_directories(dest);
  CopyResult none = r.WriteCopy(dest.string(), {});
  EXPECT_EQ(none.Err.Text(), "there are no unsaved documents to export");
  EXPECT_TRUE(fs::is_empty(dest));

  const Unsaved docs[] = {
      {"6d61696e.vnscene", [] { return errs::Result<std::string>("scene one"); }},
      {"6c6576656c.vnscene", [] { return errs::Result<std::string>("scene two"); }},
  };
  CopyResult done = r.WriteCopy(dest.string(), docs);
  ASSERT_FALSE(done.Err) << done.Err.Text();
  EXPECT_EQ(done.Count, 2);
  const fs::path folder = done.Folder;
  EXPECT_EQ(folder.parent_path(), dest);
  EXPECT_TRUE(folder.filename().string().starts_with("vorn-recovery-"));
  // The prefix has 14 characters and 32 more follow it.
  EXPECT_EQ(folder.filename().string().size(), 14u + 32u);
  EXPECT_EQ(unsigned(fs::status(folder).permissions()) & 0777u, 0700u);
  EXPECT_EQ(unsigned(fs::status(folder / "6d61696e.vnscene").permissions()) & 0777u, 0600u);
  EXPECT_EQ(slurp(folder / "6c6576656c.vnscene"), "scene two");
  const std::string readme = slurp(folder / "README.txt");
  EXPECT_TRUE(readme.starts_with("Vorn emergency recovery copies from project: " + root_.string() + "\n"));
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 2);

  // An error from a document's producer comes back unchanged, and no folder is reported to the
  // caller.
  const Unsaved failing[] = {{"x.vns", [] { return errs::Result<std::string>(std::unexpected(errs::Plain("boom"))); }}};
  CopyResult failed = r.WriteCopy(dest.string(), failing);
  EXPECT_EQ(failed.Err.Text(), "boom");
  EXPECT_TRUE(failed.Folder.empty());
}

}  // namespace
}  // namespace vorn::editor::core::document
