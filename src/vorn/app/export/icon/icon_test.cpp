#include "vorn/app/export/icon/icon.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "vorn/format/image/png_fixture_test.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace vorn::app::exporter::icon {
namespace {

Image iconStraight(int w, int h, auto fn) {
  Image img{.W = w, .H = h, .Straight8 = true, .Pix8 = std::vector<uint8_t>(size_t(w * h * 4))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fn(x, y, &img.Pix8[size_t((y * w + x) * 4)]);
  return img;
}

TEST(ExportIcon, DecodeRefusesWhatIsNoUsableIcon) {
  auto rgba = [](uint32_t w, uint32_t h) {
    return vorn::format::image::testing::RawPNG(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, std::vector<uint8_t>(w * h * 4, 200));
  };
  EXPECT_TRUE(Decode(rgba(16, 16), "i.png"));
  auto png = rgba(16, 16);
  auto broken = png;
  broken.resize(40);
  // A stated size far beyond any icon, and no pixels at all.
  auto huge = png;
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xa0;  // width 100000
  uLong crc = crc32(0, &huge[12], 17);
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
  huge.resize(33);
  const struct {
    std::vector<uint8_t> bytes;
    const char* msg;
  } cases[] = {{rgba(15, 16), "the icon i.png is smaller than 16x16"},
               {rgba(16, 15), "the icon i.png is smaller than 16x16"},
               {{0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0, 0}, "the icon i.png is not a PNG file"},
               {broken, "the icon i.png is not a valid PNG"},
               {huge, "the icon i.png is larger than 8192x8192"}};
  for (const auto& c : cases) {
    auto r = Decode(c.bytes, "i.png");
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.error().Code(), "asset.import_failed");
    EXPECT_EQ(r.error().Msg(), c.msg);
  }
  vfs::testing::TempDir tmp;
  auto missing = Load(tmp / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code(), "vfs.not_found");
  EXPECT_EQ(missing.error().Msg(), "the icon file cannot be read");
}

TEST(ExportIcon, ShrinksByAreaAndGrowsBilinearlyInPremultipliedValues) {
  // Columns alternate 0 and 200 red; odd rows are fully transparent green.
  auto src = iconStraight(512, 512, [](int x, int y, uint8_t* p) {
    p[0] = x % 2 ? 200 : 0;
    p[1] = y % 2 ? 255 : 0;
    p[3] = y % 2 ? 0 : 255;
  });
  Image scratch;
  EXPECT_EQ(&Sized(src, 512, scratch), &src);  // already fitting: the same image
  Image half = Sized(src, 256);
  ASSERT_EQ(half.W, 256);
  // The transparent green adds nothing: the colour is the average of the opaque pixels.
  EXPECT_EQ(half.Pix8[0], 100);
  EXPECT_EQ(half.Pix8[1], 0);
  EXPECT_EQ(half.Pix8[3], 128);  // two of four pixels opaque
  Image twice = Sized(src, 1024);
  // Pixel (0, 0) reads the source at (-0.25, -0.25), clamped to (0, 0).
  EXPECT_EQ(twice.Pix8[0], 0);
  EXPECT_EQ(twice.Pix8[3], 255);

  // 100 by 50 at 64: larger on one axis, so both axes are sampled bilinearly.
  auto wide = iconStraight(100, 50, [](int x, int, uint8_t* p) { p[0] = uint8_t(x); p[3] = 255; });
  Image sq = Sized(wide, 64);
  EXPECT_EQ(sq.W, 64);
  EXPECT_EQ(sq.H, 64);
  EXPECT_EQ(sq.Pix8[0], 0);  // (0.5*1.5625-0.5) = 0.28 -> red 0.28 rounds to 0
  EXPECT_EQ(sq.Pix8[(63) * 4], 99);

  Image clear = Sized(iconStraight(32, 32, [](int, int, uint8_t* p) { p[0] = 255; }), 16);
  for (uint8_t v : clear.Pix8) ASSERT_EQ(v, 0);
}

TEST(ExportIcon, SixteenBitImagesGoThroughAResizeAtScaleOne) {
  // Straight red 65535 at alpha 32768: premultiplied red and alpha 32768.
  std::vector<uint8_t> raw;
  for (int i = 0; i < 64 * 64; ++i) raw.insert(raw.end(), {0xff, 0xff, 0, 0, 0, 0, 0x00, 0x80});  // host order
  auto img = Decode(vorn::format::image::testing::RawPNG(64, 64, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, raw), "deep.png");
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_FALSE(img->Straight8);
  Image out = Sized(*img, 64);
  EXPECT_TRUE(out.Straight8);
  EXPECT_EQ(out.Pix8[0], 255);
  EXPECT_EQ(out.Pix8[3], 128);
  auto png = PNG(out);
  ASSERT_TRUE(png);
  auto back = Decode(*png, "back.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Pix8, out.Pix8);
}

TEST(ExportIconSet, PicksSquareThenNarrowestWiderThenWidestNarrower) {
  auto sized = [](int w, int h) { return Image{.W = w, .H = h}; };
  Set s{{sized(16, 16), sized(64, 64), sized(32, 32), sized(64, 64)}};
  EXPECT_EQ(&s.Size(48), &s.Members[1]);
  EXPECT_EQ(&s.Size(128), &s.Members[1]);
  EXPECT_EQ(&s.Size(32), &s.Members[2]);
  Set odd{{sized(48, 40), sized(20, 20)}};
  EXPECT_EQ(&odd.Size(48), &odd.Members[1]);  // exactly 48 wide but not high: never picked
}

}  // namespace
}  // namespace vorn::app::exporter::icon
