/*
 * Runs the user file functions against real files in a fresh temporary project folder for each
 * fixture test. The tests cover the size limit of the favourites, the naming of traces and the
 * reading of crash bundles, among them damaged and linked ones. The stack line parser needs no
 * files and is tested from a table.
 */
#include "vorn/editor/core/state/userfiles.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace vorn::editor::core::state {
namespace {

namespace fs = std::filesystem;

class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/vorn-userfiles-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes data to a path relative to the project folder, making the parent folders first.
  void put(const fs::path& rel, std::string_view data) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << data;
  }
  fs::path root_;
};

TEST_F(UserFiles, FavoritesRoundTripAndBounds) {
  EXPECT_FALSE(LoadFavorites(root_.string()));
  ASSERT_TRUE(SaveFavorites(root_.string(), "favorites version=1 {\n}\n"));
  EXPECT_EQ(LoadFavorites(root_.string()).value_or(""), "favorites version=1 {\n}\n");
  // One byte above the 4 MiB limit.
  put(".vorn/user/favorites.vntext", std::string((4u << 20) + 1, ' '));
  EXPECT_FALSE(LoadFavorites(root_.string())) << "an oversized file is not read";
}

TEST_F(UserFiles, TracesAreStampedUnderTheUserFolder) {
  const auto [path, st] = WriteTrace(root_.string(), "{}");
  ASSERT_TRUE(st);
  const std::string name = fs::path(path).filename().string();
  ASSERT_EQ(name.size(), std::string("trace-20261228-031500.json").size()) << name;
  EXPECT_TRUE(name.starts_with("trace-"));
  // "trace-" takes 6 characters and the date 8, so the hyphen before the time has index 14.
  EXPECT_EQ(name[14], '-');
  EXPECT_EQ(fs::path(path).parent_path(), root_ / ".vorn/user/traces");
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2026; tm_isdst -1 lets mktime
  // work out daylight saving. Both mktime and Stamp use local time, so the result does not depend
  // on the time zone.
  tm.tm_year = 126, tm.tm_mon = 0, tm.tm_mday = 2, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5, tm.tm_isdst = -1;
  EXPECT_EQ(Stamp(std::mktime(&tm)), "20260102-030405");
}

TEST_F(UserFiles, CrashReportsNewestFirst) {
  EXPECT_TRUE(CrashReports(root_.string()).empty());
  // The message stands twice, and the later "boom" is the one expected below.
  put(".vorn/crash/2026-12-01_10-00-00.000/info.vntext",
      "crash {\n  kind=\"panic\"\n  where=\"editor\"\n  message=\"first\"\n  message=\"boom\"\n}\n");
  put(".vorn/crash/2026-12-01_10-00-00.000/script.stack", "scripts/player.vns:42 in update\nmore:1\n");
  put(".vorn/crash/2026-12-02_09-00-00.000/script.stack", "nothing-here\n");
  // The block is never closed, so parsing fails, yet the bundle must stay in the list.
  put(".vorn/crash/2026-11-30_00-00-00.000/info.vntext", "crash {");
  put(".vorn/crash/stray.txt", "x");
  fs::create_directories(root_ / "elsewhere");
  put("elsewhere/info.vntext", "crash {\n  kind=\"linked\"\n}\n");
  // By its name this link would sort first if it were followed.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / ".vorn/crash/2099-01-01_00-00-00.000");

  const auto rs = CrashReports(root_.string());
  ASSERT_EQ(rs.size(), 3u) << "files and symbolic links are not bundles";
  EXPECT_EQ(rs[0].Time, "2026-12-02_09-00-00.000");
  EXPECT_EQ(rs[0].Kind, "");
  // "nothing-here" has no colon, so no path is taken from it.
  EXPECT_EQ(rs[0].Path, "");
  EXPECT_EQ(rs[1].Kind, "panic");
  EXPECT_EQ(rs[1].Where, "editor");
  EXPECT_EQ(rs[1].Message, "boom");
  EXPECT_EQ(rs[1].Path, "scripts/player.vns");
  EXPECT_EQ(rs[1].Line, 42);
  EXPECT_EQ(rs[1].Dir, (root_ / ".vorn/crash/2026-12-01_10-00-00.000").string());
  EXPECT_EQ(rs[2].Message, "") << "an info file that does not parse leaves the fields empty";
}

// The table covers a second line that must be ignored, a drive colon, a missing or leading colon,
// a bad number and empty input.
TEST(UserFilesStack, FirstWordSplitsAtTheLastColon) {
  const std::vector<std::tuple<std::string_view, std::string, int64_t>> cases = {
      {"a/b.vns:42 rest\nx:1", "a/b.vns", 42},
      {"C:/game/b.vns:7", "C:/game/b.vns", 7},
      {"plain words", "", 0},
      {":12 only a leading colon", "", 0},
      {"a.vns:x1", "a.vns", 0},
      {"", "", 0},
  };
  for (const auto& [in, path, line] : cases) {
    const auto [p, l] = StackPlace(in);
    EXPECT_EQ(p, path) << in;
    EXPECT_EQ(l, line) << in;
  }
}

}  // namespace
}  // namespace vorn::editor::core::state
