/*
 * Checks the pixel functions against small results worked out by hand, and the store against real
 * files in temporary folders. The store tests write through Save and then look both at what Load
 * returns and at what is on disk, so a refusal must also leave nothing behind.
 */
#include "vorn/editor/core/preview/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::editor::core::preview {
namespace {

namespace fs = std::filesystem;
// Exactly 64 digits, the longest key the store accepts.
const std::string kStoreKey(64, 'a');

// Alpha gets the same value as the colours, so one number describes the whole image.
Pixels storeSolid(int64_t w, int64_t h, uint8_t v) {
  return Pixels{std::vector<uint8_t>(static_cast<size_t>(4 * w * h), v), w, h};
}

TEST(PreviewDownscale, SizesFollowTheLongerSide) {
  struct Case {
    int64_t w, h, ow, oh;
  };
  // In order: an even factor of 32, a side that would floor to 0 and is held at 1, an image that
  // fits and is copied, and a factor just above 1.
  for (Case c : {Case{4096, 1024, 128, 32}, Case{1, 4000, 1, 128}, Case{100, 50, 100, 50}, Case{129, 1, 128, 1}}) {
    Pixels in = storeSolid(c.w, c.h, 7);
    Pixels out = Downscale(in.Buf, c.w, c.h, kThumbSide);
    EXPECT_EQ(out.W, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(out.H, c.oh) << c.w << "x" << c.h;
    EXPECT_EQ(out.Buf.size(), static_cast<size_t>(4 * c.ow * c.oh));
    // The average of equal bytes is that byte, so any other value would mean a box was read or
    // divided wrongly.
    EXPECT_TRUE(std::all_of(out.Buf.begin(), out.Buf.end(), [](uint8_t b) { return b == 7; }));
  }
}

TEST(PreviewDownscale, AveragesEachChannelWithTheRemainderDropped) {
  // 4x1 to 2x1: the boxes are (0, 3) and (10, 255) in every channel.
  std::vector<uint8_t> in = {0, 0, 0, 0, 3, 3, 3, 3, 10, 10, 10, 10, 255, 255, 255, 255};
  Pixels out = Downscale(in, 4, 1, 2);
  ASSERT_EQ(out.W, 2);
  // 3 / 2 gives 1 and 265 / 2 gives 132; rounding to nearest would give 2 and 133.
  EXPECT_EQ(out.Buf, (std::vector<uint8_t>{1, 1, 1, 1, 132, 132, 132, 132}));
}

TEST(PreviewColour, StraightAndEncode) {
  struct Case {
    std::vector<uint8_t> in;
    bool srgb;
    std::vector<uint8_t> want;
  };
  for (const Case& c : {
           Case{{10, 20, 30, 0}, true, {0, 0, 0, 0}},            // transparent becomes black
           Case{{10, 20, 30, 255}, true, {10, 20, 30, 255}},     // opaque sRGB kept
           Case{{0, 255, 128, 255}, false, {0, 255, 188, 255}},  // opaque linear still encoded
           Case{{64, 64, 64, 128}, false, {188, 188, 188, 128}},  // divided by alpha, then encoded
       }) {
    std::vector<uint8_t> px = c.in;
    Straight(px, c.srgb);
    EXPECT_EQ(px, c.want) << int(c.in[0]) << " srgb " << c.srgb;
  }
  std::vector<uint8_t> px = {0, 128, 255, 9};
  EncodeRGB(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 188, 255, 9}));
}

TEST(PreviewStore, SavesAndLoadsUnderTheKeyLeavingNoTemporaryFile) {
  vfs::testing::TempDir dir;
  Store s(dir / ".vorn/cache");
  Pixels px = storeSolid(3, 2, 0);
  // The 24 bytes run from 0 to 207 without wrapping, so all differ and a swapped row or channel
  // would show.
  for (size_t i = 0; i < px.Buf.size(); ++i) px.Buf[i] = static_cast<uint8_t>(i * 9);
  ASSERT_TRUE(s.Save(kStoreKey, px));
  auto back = s.Load(kStoreKey);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->W, 3);
  EXPECT_EQ(back->H, 2);
  EXPECT_EQ(back->Buf, px.Buf);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(s.Dir())) names.push_back(e.path().filename().string());
  // Listing the whole folder, not just looking for the PNG, is what would reveal a leftover
  // temporary.
  EXPECT_EQ(names, std::vector<std::string>{kStoreKey + ".png"});
}

TEST(PreviewStore, RefusesBadInput) {
  vfs::testing::TempDir dir;
  Store s(dir / ".vorn/cache");
  // 128 on each side is exactly the default limit of Load, so the same file passes below with the
  // defaults and fails at 64.
  ASSERT_TRUE(s.Save(kStoreKey, storeSolid(128, 128, 1)));
  // Larger than the producer makes: refused from the header.
  EXPECT_FALSE(s.Load(kStoreKey, 64, 64));
  EXPECT_TRUE(s.Load(kStoreKey));
  // A key is never a path.
  EXPECT_FALSE(s.Save("../../escape", storeSolid(1, 1, 1)));
  EXPECT_FALSE(s.Load("../x"));
  EXPECT_FALSE(fs::exists(dir / "escape.png"));
  // A corrupt file is an error (the caller rebuilds and the save replaces it).
  dir.put(".vorn/cache/thumbs/" + std::string(64, 'b') + ".png", "not a png");
  EXPECT_FALSE(s.Load(std::string(64, 'b')));
  EXPECT_TRUE(s.Save(std::string(64, 'b'), storeSolid(2, 2, 5)));
  EXPECT_TRUE(s.Load(std::string(64, 'b')));
  EXPECT_FALSE(s.Load(std::string(64, 'c')));  // absent
}

TEST(PreviewStore, RefusesLinkedCacheFolders) {
  for (std::string linked : {".vorn", ".vorn/cache", ".vorn/cache/thumbs"}) {
    vfs::testing::TempDir dir, outside;
    // Creates only the folders above the linked one, leaving its own name free for the link.
    fs::create_directories(fs::path(dir / linked).parent_path());
    fs::create_directory_symlink(outside.path(), dir / linked);
    Store s(dir / ".vorn/cache");
    EXPECT_FALSE(s.Save(kStoreKey, storeSolid(1, 1, 1))) << linked;
    EXPECT_FALSE(s.Load(kStoreKey)) << linked;
    // A save that followed the link would leave folders or a PNG here.
    EXPECT_TRUE(fs::is_empty(outside.path())) << linked;
  }
}

}  // namespace
}  // namespace vorn::editor::core::preview
