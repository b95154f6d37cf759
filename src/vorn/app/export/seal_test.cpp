/*
 * Seals small export folders, changes them and checks what walkExport and VerifiedCopy then
 * accept. SealFixture builds the export, and SealTempRoot redirects TMPDIR so that leftover copies
 * can be counted. A SealTempRoot has to exist before VerifiedCopy is called, since the temporary
 * folder is looked up during that call. The last two tests call walkExport alone, for the entry
 * limit and for a tree without files.
 */
#include "vorn/app/export/seal.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter {
namespace {

namespace fs = std::filesystem;
using vfs::testing::TempDir;

// A small export: the binary, its data and a nested folder.
struct SealFixture {
  TempDir tmp;
  std::string dir = tmp / "out";
  SealFixture() {
    tmp.put("out/game", "#!/bin/sh\n");
    fs::permissions(dir + "/game", fs::perms(0755));
    tmp.put("out/data/manifest.vntext", "manifest {}\n");
    tmp.put("out/data/artifacts/ab.scene", "scene");
  }
  // EXPECT_TRUE records a failed walk but lets the test go on, because ASSERT cannot be used in a
  // function that returns a value.
  Fingerprint seal() {
    auto f = walkExport(dir);
    EXPECT_TRUE(f) << f.error().Text();
    return f ? *f : Fingerprint{};
  }
};

// The temporary folder of the copies made while it lives: a private one, so tests
// running beside this one cannot change what it finds.
struct SealTempRoot {
  TempDir dir;
  std::string saved;
  // Tells an unset TMPDIR from one set to an empty string, so that the destructor restores the
  // exact state.
  bool had = false;
  SealTempRoot() {
    if (const char* t = std::getenv("TMPDIR")) saved = t, had = true;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
  }
  ~SealTempRoot() {
    if (had) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  size_t copies() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().filename().string().starts_with("vorn-export-");
    return n;
  }
};

TEST(ExportSeal, TheVerifiedCopyIsWhatWasSealed) {
  SealFixture f;
  SealTempRoot temp;
  const Fingerprint sealed = f.seal();
  auto copy = VerifiedCopy(f.dir, sealed);
  ASSERT_TRUE(copy) << copy.error().Text();
  EXPECT_TRUE(copy->starts_with(temp.dir.path() + "/vorn-export-")) << *copy;
  struct stat st{};
  ASSERT_EQ(::stat((*copy + "/game").c_str(), &st), 0);
  // The source is 0755: owner read and write plus the execute bits, 0600 | 0111, gives 0711. The
  // manifest has no execute bits and ends at 0600.
  EXPECT_EQ(st.st_mode & 0777, 0711u);
  ASSERT_EQ(::stat((*copy + "/data/manifest.vntext").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.tmp.get("out/data/artifacts/ab.scene"), "scene");
  fs::remove_all(*copy);

  // What does and does not count.
  fs::create_directories(f.dir + "/empty");
  // Neither the new empty folder nor the older time enters the hash, so the seal still holds.
  fs::last_write_time(f.dir + "/game", fs::file_time_type::clock::now() - std::chrono::hours(3));
  EXPECT_EQ(f.seal(), sealed);
  // The content stays the same; the added execute bits alone change the fingerprint.
  fs::permissions(f.dir + "/data/manifest.vntext", fs::perms(0755));
  EXPECT_NE(f.seal(), sealed);
}

TEST(ExportSeal, ChangesAfterTheSealRefuseTheCopyAndLeaveNoneBehind) {
  SealTempRoot temp;
  // The cases fail at different stages: changed or added files only at the final comparison, a
  // link or pipe during the walk, and a swapped root before the walk starts.
  const struct {
    const char* what;
    std::function<void(SealFixture&)> change;
    const char* msg;
  } cases[] = {
      {"a byte changed", [](SealFixture& f) { f.tmp.put("out/data/artifacts/ab.scene", "scenE"); },
       "export contents changed; export again before launch"},
      {"a file added", [](SealFixture& f) { f.tmp.put("out/data/extra", ""); },
       "export contents changed; export again before launch"},
      {"a link added",
       [](SealFixture& f) { ASSERT_EQ(::symlink("manifest.vntext", (f.dir + "/data/m").c_str()), 0); },
       "symlink in export: data/m"},
      {"a pipe added", [](SealFixture& f) { ASSERT_EQ(::mkfifo((f.dir + "/fifo").c_str(), 0644), 0); },
       "non-regular export file: fifo"},
      {"the folder swapped for a link",
       [](SealFixture& f) {
         // The link leads to the untouched export, so the refusal is due to the link itself and
         // not to any difference in content.
         fs::rename(f.dir, f.dir + "-real");
         ASSERT_EQ(::symlink((f.dir + "-real").c_str(), f.dir.c_str()), 0);
       },
       "export directory was replaced by a symlink or is not a directory"},
  };
  for (const auto& c : cases) {
    SealFixture f;
    const Fingerprint sealed = f.seal();
    c.change(f);
    auto copy = VerifiedCopy(f.dir, sealed);
    ASSERT_FALSE(copy) << c.what;
    EXPECT_EQ(copy.error().Text(), c.msg) << c.what;
  }
  // One count for all the cases, including those stopped halfway through copying.
  EXPECT_EQ(temp.copies(), 0u);
}

TEST(ExportSeal, CountsEntriesUpToTheLimit) {
  TempDir tmp;
  const std::string dir = tmp / "many";
  fs::create_directories(dir);
  // The files are empty, so only the entry limit can be reached, not the byte limit. Exactly 32768
  // entries pass, and the one added below makes 32769.
  for (int64_t i = 0; i < SealMaxEntries; ++i) {
    const int fd = ::open((dir + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_TRUE(walkExport(dir));
  tmp.put("many/one-more", "");
  auto over = walkExport(dir);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "agent export exceeds file limit");
}

// The subfolder adds nothing to the hash, so the result equals that of no input; the first and
// last bytes stand in for the whole digest.
TEST(ExportSeal, AnEmptyExportFingerprintsEmptyInput) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "e/sub");
  auto f = walkExport(tmp / "e");
  ASSERT_TRUE(f);
  // SHA-256 of nothing.
  EXPECT_EQ((*f)[0], 0xe3);
  EXPECT_EQ((*f)[31], 0x55);
}

}  // namespace
}  // namespace vorn::app::exporter
