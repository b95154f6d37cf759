// The release archives of an export folder: what they hold and what they refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "cmd/vorn/cli/cli.hpp"
#include "cmd/vorn/cli/testing_test.hpp"

namespace vorn::cmd {
namespace {

namespace fs = std::filesystem;

// Packs a small export folder, holding a symlink to a file outside it, with tarDir and then
// zipDir, and inspects both archives with the system's tar and unzip. The tar must carry the link
// as a link, while zipDir must fail until the link is gone. Both archives put their entries under
// "game/".
TEST(ExportPack, TarKeepsLinksAsLinksAndZipRefusesThem) {
  clitest::Dir d;
  const std::string out = d.path + "/out";
  fs::create_directories(out + "/data/artifacts");
  clitest::WriteFile(out + "/game", "bin");
  clitest::WriteFile(out + "/data/manifest.vntext", "m");
  clitest::WriteFile(d.path + "/secret", "outside");
  ASSERT_EQ(::symlink((d.path + "/secret").c_str(), (out + "/data/link").c_str()), 0);

  ASSERT_TRUE(exportdetail::tarDir(out, "game", d.path + "/g.tar.gz"));
  ASSERT_EQ(std::system(("tar -tvzf " + d.path + "/g.tar.gz > " + d.path + "/list").c_str()), 0);
  const std::string list = clitest::ReadFile(d.path + "/list");
  EXPECT_NE(list.find("game/data/link -> " + d.path + "/secret"), std::string::npos) << list;
  // Unpacked, the link is a link: the outside file's bytes were never packed.
  fs::create_directories(d.path + "/x");
  ASSERT_EQ(std::system(("tar -xzf " + d.path + "/g.tar.gz -C " + d.path + "/x").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(d.path + "/x/game/data/link"));
  EXPECT_EQ(clitest::ReadFile(d.path + "/x/game/game"), "bin");

  auto zip = exportdetail::zipDir(out, "game", d.path + "/g.zip");
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().Text(), "game/data/link is not a plain file; a ZIP release holds files only");
  // With the link gone the same folder packs, so the link alone caused the refusal.
  fs::remove(out + "/data/link");
  ASSERT_TRUE(exportdetail::zipDir(out, "game", d.path + "/g.zip"));
  // The listing is compared only where the shell finds unzip; the packing itself is checked
  // regardless.
  if (std::system("command -v unzip >/dev/null") == 0) {
    ASSERT_EQ(std::system(("unzip -Z1 " + d.path + "/g.zip > " + d.path + "/zlist").c_str()), 0);
    // The exact match also pins the order and shows that the empty data/artifacts folder leaves no
    // entry.
    EXPECT_EQ(clitest::ReadFile(d.path + "/zlist"), "game/data/manifest.vntext\ngame/game\n");
  }
}

}  // namespace
}  // namespace vorn::cmd
