// The release archives of an export folder: what they hold and what they refuse.
#include "vorn/app/export/release/release.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter::release {
namespace {

namespace fs = std::filesystem;


// The link leads by absolute path to a file outside the packed folder, so a packer that followed
// it would carry foreign bytes into the archive.
TEST(ReleasePack, TarKeepsLinksAsLinksAndZipRefusesThem) {
  vorn::vfs::testing::TempDir d;
  const std::string out = d / "out";
  fs::create_directories(out + "/data/artifacts");
  d.put("out/game", "bin");
  d.put("out/data/manifest.vntext", "m");
  d.put("secret", "outside");
  ASSERT_EQ(::symlink((d.path() + "/secret").c_str(), (out + "/data/link").c_str()), 0);

  ASSERT_TRUE(PackTar(out, "game", d.path() + "/g.tar.gz"));
  // The system's tar reads the archive back, so the check does not rest on the packer's own code;
  // the verbose listing shows a link's target after "->".
  ASSERT_EQ(std::system(("tar -tvzf " + d.path() + "/g.tar.gz > " + d.path() + "/list").c_str()), 0);
  const std::string list = d.get("list");
  EXPECT_NE(list.find("game/data/link -> " + d.path() + "/secret"), std::string::npos) << list;
  // Unpacked, the link is a link: the outside file's bytes were never packed.
  fs::create_directories(d.path() + "/x");
  ASSERT_EQ(std::system(("tar -xzf " + d.path() + "/g.tar.gz -C " + d.path() + "/x").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(d.path() + "/x/game/data/link"));
  EXPECT_EQ(d.get("x/game/game"), "bin");

  auto zip = PackZip(out, "game", d.path() + "/g.zip");
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().Text(), "game/data/link is not a plain file; a ZIP release holds files only");
  // With only the link gone, the same folder packs under the same archive name that was refused
  // just before.
  fs::remove(out + "/data/link");
  ASSERT_TRUE(PackZip(out, "game", d.path() + "/g.zip"));
  // Without unzip on the machine the names go unchecked. The exact text also fixes the order, data
  // before game, and shows that the empty artifacts folder gets no entry.
  if (std::system("command -v unzip >/dev/null") == 0) {
    ASSERT_EQ(std::system(("unzip -Z1 " + d.path() + "/g.zip > " + d.path() + "/zlist").c_str()), 0);
    EXPECT_EQ(d.get("zlist"), "game/data/manifest.vntext\ngame/game\n");
  }
}

}  // namespace
}  // namespace vorn::app::exporter::release
