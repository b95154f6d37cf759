/*
 * Tests the limits check, the round trip through the image folder and the refusal of a linked
 * folder. The images are bare headers made by Png, with padding where a case needs size, and the
 * storage tests work in temporary directories.
 */
#include "vorn/editor/panels/agent/images.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::panels::agent {
namespace {

using vorn::vfs::testing::TempDir;

// A PNG signature and IHDR naming the size; the header is all the limits look at.
std::string Png(uint32_t w, uint32_t h, size_t pad = 0) {
  // The length of 16 is given because the literal holds zero bytes, at which a plain C string
  // would end. It covers the 8-byte signature, the chunk length and the type.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Width and height follow with the high byte first, as the header is read.
  for (uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) s += char((v >> sh) & 0xff);
  s.append(pad, 'x');
  return s;
}

TEST(AgentImages, LimitsOnBytesAndPixels) {
  struct Case {
    std::string png;
    bool ok;
  } cases[] = {
      {Png(4, 4), true},
      {Png(4096, 4096), true},  // exactly 16 megapixels
      {Png(4096, 4097), false},
      {Png(0, 4), false},
      {Png(4, 4, kAgentImageBytes), false},
      {"GIF89a not a png at all", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ImageWithinLimits(cases[i].png), cases[i].ok) << i;
}

TEST(AgentImages, StoredByHashOnceAndReadBackOnlyWhileTheyMatch) {
  TempDir d;
  const std::string a = Png(2, 2), b = Png(3, 3);
  // The padded image is 24 bytes over the limit and gives no key, while the repeated one gives its
  // key again, so four inputs make three keys and two files.
  auto keys = StoreImages(d.path(), {a, Png(1, 1, kAgentImageBytes), b, a});
  ASSERT_EQ(keys.size(), 3u) << "the oversized one is skipped";
  EXPECT_EQ(keys[0], keys[2]);
  ASSERT_EQ(keys[0].size(), 64u);
  const auto folder = d / ".vorn/user/agent/images";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder + "/" + keys[0] + ".png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "no temporary file left";

  auto back = ReadImageBytes(d.path(), keys[1]);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, b);

  // The first key has the wrong length; the second has 64 characters and fails on its last one.
  struct Bad {
    std::string key, want;
  } bad[] = {
      {"abc", "invalid image key"},
      {std::string(63, 'a') + "z", "invalid image key: not hexadecimal"},
  };
  for (const auto& c : bad) {
    auto r = ReadImageBytes(d.path(), c.key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
  { std::ofstream(folder + "/" + keys[1] + ".png", std::ios::app) << "tampered"; }
  // The appended text leaves the header valid and the size small, so it is the hash comparison
  // that refuses the file.
  auto changed = ReadImageBytes(d.path(), keys[1]);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Text(), "image attachment changed");
}

TEST(AgentImages, AFolderThatLinksOutOfTheProjectIsRefused) {
  TempDir d, outside;
  std::filesystem::create_directories(d / ".vorn/user/agent");
  // The link stands at the last component, where creation reports that it exists and the open
  // without following links then fails.
  std::filesystem::create_directory_symlink(outside.path(), d / ".vorn/user/agent/images");
  EXPECT_TRUE(StoreImages(d.path(), {Png(2, 2)}).empty());
  EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << "nothing written through the link";
  // An empty root stops the call before a folder is opened.
  EXPECT_TRUE(StoreImages("", {Png(2, 2)}).empty());
}

}  // namespace
}  // namespace vorn::editor::panels::agent
