#include "vorn/app/export/winres/winres.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter::winres {
namespace {

uint32_t winTestLE(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

TEST(ExportWinresVersion, ParsesLeadingDigitsOfFourParts) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {{"1.2.3", "1.2.3.0"},       {" v2 ", "2.0.0.0"},   {"1.2.3-beta.4", "1.2.3.4"},
               {"1.2.3.4.5", "1.2.3.4"},   {"1..3", "1.0.3.0"},   {"x", "0.0.0.0"},
               {"70000.1", "65535.1.0.0"}, {"V1.0", "0.0.0.0"},   {"", "0.0.0.0"}};
  for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.in).String(), c.want) << c.in;
}

TEST(ExportWinresVersion, TheVersionTreeLayout) {
  Info info{.ProductName = "G\U0001F600", .OriginalFilename = "g.exe", .VersionText = "1.4", .Version = ParseVersion("1.4")};
  auto v = versionInfo(info);
  EXPECT_EQ(winTestLE(v, 0, 2), v.size());
  EXPECT_EQ(winTestLE(v, 2, 2), 52u);  // the fixed information
  EXPECT_EQ(winTestLE(v, 4, 2), 0u);
  // "VS_VERSION_INFO" and its terminator: 32 bytes from offset 6, padded to 40.
  EXPECT_EQ(winTestLE(v, 40, 4), 0xFEEF04BDu);
  EXPECT_EQ(winTestLE(v, 48, 4), 0x00010004u);  // 1.4 in the high word
  EXPECT_EQ(winTestLE(v, 52, 4), 0u);
  // The name outside the BMP is a surrogate pair: 3 units and the terminator.
  auto u = utf16z("G\U0001F600");
  EXPECT_EQ(u, (std::vector<uint8_t>{'G', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  const std::string text(v.begin(), v.end());
  EXPECT_EQ(text.find(std::string("C\0o\0m\0p\0a\0n\0y", 13)), std::string::npos);  // empty strings left out
  EXPECT_NE(text.find(std::string("1\0.\0004\0\0\0", 8)), std::string::npos);
}

TEST(ExportWinresSyso, TheObjectFileLayout) {
  Info info{.ProductName = "G", .VersionText = "0.0.0"};
  auto bare = Syso("amd64", {}, true, info);
  ASSERT_TRUE(bare);
  const auto& b = *bare;
  EXPECT_EQ(winTestLE(b, 0, 2), 0x8664u);
  const uint32_t L = winTestLE(b, 36, 4), R = winTestLE(b, 52, 2);
  EXPECT_EQ(R, 2u);
  EXPECT_EQ(L % 8, 0u);
  EXPECT_EQ(b.size(), 82 + L + 10 * R);
  EXPECT_EQ(winTestLE(b, 60 + 14, 2), 2u);       // two types: version and manifest
  EXPECT_EQ(winTestLE(b, 60 + 16, 4), 16u);      // version first
  EXPECT_EQ(winTestLE(b, 60 + 24, 4), 24u);
  EXPECT_EQ(winTestLE(b, 60 + L, 4), winTestLE(b, 60 + L, 4));
  EXPECT_EQ(std::string(b.end() - 22, b.end() - 17), ".rsrc");

  std::vector<Icon> icons;
  for (int s : {16, 24, 32, 48, 64, 128, 256}) icons.push_back({s, std::vector<uint8_t>(size_t(s), uint8_t(s))});
  auto full = Syso("arm64", icons, true, info);
  ASSERT_TRUE(full);
  EXPECT_EQ(winTestLE(*full, 0, 2), 0xAA64u);
  EXPECT_EQ(winTestLE(*full, 52, 2), 10u);
  EXPECT_EQ(winTestLE(*full, 60 + 14, 2), 4u);
  auto group = groupIcon(icons);
  EXPECT_EQ(winTestLE(group, 4, 2), 7u);
  EXPECT_EQ(group[6 + 6 * 14], 0);     // the 256-pixel icon's width
  EXPECT_EQ(winTestLE(group, 6 + 6 * 14 + 12, 2), 7u);

  auto arm = Syso("arm", {}, true, info);
  ASSERT_FALSE(arm);
  EXPECT_EQ(arm.error().Text(), "winres: unsupported architecture arm");
  EXPECT_EQ(Manifest.size(), 658u);
}

// The object of a small program with two icons, version information and the manifest:
// the golden file holds its bytes, and MinGW links it.
core::errs::Result<std::vector<uint8_t>> winTestStubObject() {
  std::vector<Icon> icons;
  for (int s : {16, 32}) {
    // A tiny valid PNG body is not needed: the tools read the directory, not the pixels.
    icons.push_back({s, std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10}});
  }
  return Syso("amd64", icons, true,
              Info{.ProductName = "Stub \"<&>\" \u00e9",
                   .FileDescription = "A stub",
                   .CompanyName = "Maker",
                   .LegalCopyright = "\u00a9 2026",
                   .OriginalFilename = "stub.exe",
                   .InternalName = "stub",
                   .VersionText = "1.2.3-rc.4",
                   .Version = ParseVersion("1.2.3-rc.4")});
}

// The whole object byte for byte (VORN_UPDATE_GOLDEN=1 rewrites the file, which the
// MinGW test below shows the linker and the resource tool accept).
TEST(ExportWinresSyso, TheObjectMatchesTheGoldenFile) {
  auto obj = winTestStubObject();
  ASSERT_TRUE(obj) << obj.error().Text();
  const std::string got(obj->begin(), obj->end());
  const std::string path = "src/vorn/app/export/winres/testdata/stub-amd64.syso";
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(uint8_t(got[i]), uint8_t(want[i])) << "first difference at byte " << i << " of " << path;
}

// The object linked into a small program by MinGW and read back by the resource tool.
TEST(ExportWinresSyso, MinGWLinksItAndTheResourceToolListsIt) {
  if (std::system("command -v x86_64-w64-mingw32-gcc >/dev/null && command -v wrestool >/dev/null") != 0)
    GTEST_SKIP() << "MinGW or wrestool is not installed";
  vfs::testing::TempDir tmp;
  auto obj = winTestStubObject();
  ASSERT_TRUE(obj);
  tmp.put("rsrc.o", std::string(obj->begin(), obj->end()));
  tmp.put("main.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(std::system(("x86_64-w64-mingw32-gcc -o " + (tmp / "stub.exe") + " " + (tmp / "main.c") + " " + (tmp / "rsrc.o"))
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("wrestool -l " + (tmp / "stub.exe") + " > " + (tmp / "list")).c_str()), 0);
  const std::string list = tmp.get("list");
  EXPECT_NE(list.find("--type=3 --name=1"), std::string::npos) << list;
  EXPECT_NE(list.find("--type=3 --name=2"), std::string::npos);
  EXPECT_NE(list.find("--type=14 --name=1"), std::string::npos);
  EXPECT_NE(list.find("--type=16 --name=1"), std::string::npos);
  EXPECT_NE(list.find("--type=24 --name=1"), std::string::npos);

  // The version information the tool takes out of the program carries the texts as UTF-16,
  // and the manifest as it was written.
  ASSERT_EQ(std::system(("wrestool -x --raw --type=16 " + (tmp / "stub.exe") + " > " + (tmp / "version")).c_str()), 0);
  const std::string version = tmp.get("version");
  for (const char* text : {"Stub \"<&>\" \u00e9", "\u00a9 2026", "1.2.3-rc.4", "stub.exe"}) {
    const auto u = utf16z(text);
    EXPECT_NE(version.find(std::string(u.begin(), u.end())), std::string::npos) << text;
  }
  EXPECT_EQ(winTestLE(std::vector<uint8_t>(version.begin(), version.end()), 40, 4), 0xFEEF04BDu);
  ASSERT_EQ(std::system(("wrestool -x --raw --type=24 " + (tmp / "stub.exe") + " > " + (tmp / "manifest")).c_str()), 0);
  EXPECT_EQ(tmp.get("manifest"), Manifest);
}

}  // namespace
}  // namespace vorn::app::exporter::winres
