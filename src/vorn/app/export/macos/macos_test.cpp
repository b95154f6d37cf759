/*
 * Checks the bundle code from three sides: returned texts against expected strings, the icon set
 * taken apart byte by byte, and a whole bundle written to a temporary folder. The property list
 * also goes through the external plistutil program where that is installed. Each test builds its
 * own data and depends on no other.
 */
#include "vorn/app/export/macos/macos.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter::macos {
namespace {

TEST(ExportBundleID, KeepsLettersDigitsHyphensAndDots) {
  // "--beta--" shows that hyphens at the ends survive while dots do not; "..." and "$%&" both
  // shrink to nothing and fall back to "game".
  const struct {
    const char* in;
    const char* want;
  } cases[] = {{"My Game", "dev.vorn.my.game"},     {"com/Example/Racer", "dev.vorn.com.example.racer"},
               {"...", "dev.vorn.game"},           {"$%&", "dev.vorn.game"},
               {"--beta--", "dev.vorn.--beta--"},  {"Ünïcode", "dev.vorn.n.code"},
               {"a  b", "dev.vorn.a..b"}};
  for (const auto& c : cases) EXPECT_EQ(BundleID(c.in), c.want) << c.in;
}

TEST(ExportPlist, EscapesTextsAndWritesOnlyWhatIsGiven) {
  // The byte \x01 is valid UTF-8 but no XML character, while \xff is not valid UTF-8 at all; both
  // must end as U+FFFD.
  EXPECT_EQ(esc("a&b<c>\"d'\te\n\r\x01\xff"), "a&amp;b&lt;c&gt;&#34;d&#39;&#x9;e&#xA;&#xD;\uFFFD\uFFFD");
  // Version is unset here, so the 1.2 expected under CFBundleVersion comes from ShortVersion.
  BundleInfo info{.Name = "Tom & Jerry", .Executable = "tom", .Identifier = "dev.vorn.tom", .ShortVersion = "1.2"};
  const std::string p = Plist("", info);
  EXPECT_NE(p.find("\t<key>CFBundleName</key>\n\t<string>Tom &amp; Jerry</string>\n"
                   "\t<key>CFBundleDisplayName</key>\n\t<string>Tom &amp; Jerry</string>\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<key>CFBundleVersion</key>\n\t<string>1.2</string>"), std::string::npos);
  EXPECT_EQ(p.find("CFBundleIconFile"), std::string::npos);
  EXPECT_TRUE(p.ends_with("\t<key>NSHighResolutionCapable</key>\n\t<true/>\n</dict>\n</plist>\n"));

  // Neither version is set, so CFBundleVersion must be absent, while the unset Role must read
  // "Editor".
  BundleInfo bare;
  bare.URLSchemes = {"vorn"};
  bare.Identifier = "x";
  bare.DocumentTypes = {{.Name = "Level", .Extensions = {"lvl"}}};
  const std::string q = Plist("icon", bare);
  EXPECT_EQ(q.find("CFBundleVersion"), std::string::npos);
  EXPECT_NE(q.find("<key>CFBundlePackageType</key>\n\t<string>APPL</string>"), std::string::npos);
  EXPECT_NE(q.find("<key>CFBundleIconFile</key>\n\t<string>icon</string>"), std::string::npos);
  EXPECT_NE(q.find("<string>x.examples</string>"), std::string::npos);
  EXPECT_NE(q.find("\t\t\t<key>CFBundleTypeRole</key>\n\t\t\t<string>Editor</string>"), std::string::npos);

  // The property list tool reads it back, to its binary form and to XML again.
  if (std::system("command -v plistutil >/dev/null") != 0) GTEST_SKIP() << "plistutil is not installed";
  // Reached only with plistutil present; the checks above have run by then even when the test is
  // reported as skipped.
  vfs::testing::TempDir tmp;
  tmp.put("Info.plist", Plist("icon", info));
  // Joining with && makes a failed first conversion fail the whole command.
  const std::string cmd = "plistutil -i " + (tmp / "Info.plist") + " -o " + (tmp / "b") + " -f bin && plistutil -i " +
                          (tmp / "b") + " -o " + (tmp / "x") + " -f xml";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string back = tmp.get("x");
  EXPECT_NE(back.find("<string>Tom &amp; Jerry</string>"), std::string::npos) << back;
  EXPECT_NE(back.find("<key>NSHighResolutionCapable</key>"), std::string::npos);
}

TEST(ExportICNS, ElevenChunksWithSharedEncodings) {
  icon::Image img{.W = 1024, .H = 1024, .Straight8 = true, .Pix8 = std::vector<uint8_t>(1024 * 1024 * 4, 255)};
  auto icns = ICNS(img);
  ASSERT_TRUE(icns);
  const auto& b = *icns;
  // Reverses macBE32: the bytes 00 00 01 08 read back as 264.
  auto be32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
  ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "icns");
  EXPECT_EQ(be32(4), b.size());
  std::vector<std::string> types;
  std::map<std::string, std::vector<uint8_t>> bodies;
  for (size_t at = 8; at < b.size();) {
    const std::string type(b.begin() + long(at), b.begin() + long(at) + 4);
    const uint32_t len = be32(at + 4);
    types.push_back(type);
    bodies[type] = std::vector<uint8_t>(b.begin() + long(at) + 8, b.begin() + long(at + len));
    // The length includes the 8-byte chunk header, so adding it lands on the next type.
    at += len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"icp4", "icp5", "icp6", "ic07", "ic08", "ic09", "ic10", "ic11", "ic12",
                                             "ic13", "ic14"}));
  // Both types are 32 pixels wide and take their bytes from one cached PNG.
  EXPECT_EQ(bodies["icp5"], bodies["ic11"]);
  auto png = icon::Decode(bodies["ic10"], "ic10");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->W, 1024);
}

TEST(ExportBundleFill, WritesThePropertyListTypeFileAndIconSet) {
  vfs::testing::TempDir tmp;
  const std::string b = tmp / "Game.app";
  ASSERT_TRUE(Fill(b, nullptr, BundleInfo{.Name = "G"}));
  EXPECT_EQ(tmp.get("Game.app/Contents/PkgInfo"), "APPL????");
  EXPECT_FALSE(std::filesystem::exists(b + "/Contents/Resources/icon.icns"));
  icon::Image img{.W = 16, .H = 16, .Straight8 = true, .Pix8 = std::vector<uint8_t>(16 * 16 * 4, 9)};
  // The second call fills the same folder, so directories and files that already exist must not
  // make it fail.
  ASSERT_TRUE(Fill(b, &img, BundleInfo{.Name = "G"}));
  EXPECT_TRUE(std::filesystem::exists(b + "/Contents/Resources/icon.icns"));
  EXPECT_NE(tmp.get("Game.app/Contents/Info.plist").find("<string>icon</string>"), std::string::npos);
}

}  // namespace
}  // namespace vorn::app::exporter::macos
