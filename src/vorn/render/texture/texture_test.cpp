/*
 * Checks the CPU pixel and region code against small hand-worked values, without a GPU. The data
 * tests compare exact bytes of images built in memory, the decoding tests encode their own PNGs
 * through shared fixtures and read them back, and the region tests check coordinates and trims
 * around a made-up texture handle. No test depends on another.
 */
#include "vorn/render/texture/texture.hpp"
#include "vorn/render/testing/png_test.hpp"

#include <spng.h>

#include <cstring>

#include <gtest/gtest.h>

namespace vorn::render::texture {
namespace {

namespace mathx = core::mathx;

TEST(TextureData, PremultiplySRGBAndLinear) {
  // White at alpha 128 is 128/255 = 0.502 in linear light, which encodes back to sRGB as 188;
  // scaling the encoded byte directly would give 128.
  EXPECT_EQ(premultipliedSRGB(128, 255), 188);
  EXPECT_EQ(premultipliedSRGB(128, 128), 93);
  EXPECT_EQ(premultipliedSRGB(64, 200), 106);

  Data s = New(2, 1, gpu::FormatSRGBA8);
  s.Pixels = {255, 255, 255, 128, 9, 9, 9, 0};
  s.Premultiply();
  EXPECT_EQ(s.Pixels, (std::vector<uint8_t>{188, 188, 188, 128, 0, 0, 0, 0}));
  EXPECT_TRUE(s.Premultiplied);
  s.Premultiply();  // a second call changes nothing
  EXPECT_EQ(s.Pixels[0], 188);

  // FormatRGBA8 bytes are scaled directly, 255 × 128 / 255 = 128, in contrast to the 188 above.
  Data l = New(1, 1, gpu::FormatRGBA8);
  l.Pixels = {255, 255, 255, 128};
  l.Premultiply();
  EXPECT_EQ(l.Pixels, (std::vector<uint8_t>{128, 128, 128, 128}));

  Data n = New(1, 1, gpu::FormatRGBA8);
  n.Pixels = {200, 100, 50, 10};
  // For non-colour data both the pixels and the Premultiplied flag must stay as they were.
  n.NonColor = true;
  n.Premultiply();
  EXPECT_EQ(n.Pixels, (std::vector<uint8_t>{200, 100, 50, 10}));
  EXPECT_FALSE(n.Premultiplied);
}

TEST(TextureData, SolidSetPixelAndValidate) {
  Data g = Solid(2, 2, {0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(g.Format, gpu::FormatSRGBA8);
  for (size_t i = 0; i < 16; i += 4) EXPECT_EQ((std::vector<uint8_t>(g.Pixels.begin() + i, g.Pixels.begin() + i + 4)),
                                               (std::vector<uint8_t>{188, 188, 188, 255}));
  Data w = Solid(1, 1, {1, 1, 1, 1});
  EXPECT_EQ(w.Pixels, (std::vector<uint8_t>{255, 255, 255, 255}));
  w.SetPixel(1, 0, {0, 0, 0, 0});  // x = Width writes nothing
  EXPECT_EQ(w.Pixels.size(), 4u);

  Data bad = New(0, 5, gpu::FormatRGBA8);
  auto e = bad.Validate();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().Text(), "gpu.resource: texture data has non-positive size w=0 h=5");
  Data small = New(2, 2, gpu::FormatRGBA8);
  // Four pixels need 16 bytes, so 15 is the largest buffer that must still be refused.
  small.Pixels.resize(15);
  e = small.Validate();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().Text(), "gpu.resource: texture data too small len=15");
}

TEST(TextureDecode, Formats) {
  auto rgba = DecodePNG(testing::EncodePNG(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {10, 20, 30, 40, 50, 60, 70, 255}),
                        gpu::FormatSRGBA8);
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(rgba->Width, 2);
  EXPECT_EQ(rgba->Format, gpu::FormatSRGBA8);
  EXPECT_FALSE(rgba->Premultiplied);
  EXPECT_EQ(rgba->Pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 255}));

  auto grey = DecodePNG(testing::EncodePNG(1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {77}), gpu::FormatRGBA8);
  ASSERT_TRUE(grey.has_value());
  EXPECT_EQ(grey->Pixels, (std::vector<uint8_t>{77, 77, 77, 255}));

  // A palette entry with partial alpha goes through 16-bit premultiplied colour and back.
  auto pal = DecodePNG(testing::EncodePNG(1, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0}, {{200, 100, 3, 0}}, {128}), gpu::FormatRGBA8);
  ASSERT_TRUE(pal.has_value());
  const uint32_t a = 128 * 0x101;
  // Worked for 200: 200 × 257 = 51400, times 32896 / 65535 gives 25800, dividing the alpha out
  // again gives 51398, and its high byte is 200. Both divisions truncate, so the expected value
  // repeats the integer steps.
  auto back = [&](uint32_t c8) { return uint8_t(((c8 * 0x101 * a / 0xffff) * 0xffff / a) >> 8); };
  EXPECT_EQ(pal->Pixels, (std::vector<uint8_t>{back(200), back(100), back(3), 128}));

  // The encoder takes 16-bit samples in host order.
  const uint16_t samples[3] = {0x1234, 0xabcd, 0xffff};
  std::vector<uint8_t> raw(6);
  std::memcpy(raw.data(), samples, 6);
  auto deep = DecodePNG(testing::EncodePNG(1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, raw), gpu::FormatRGBA8);
  ASSERT_TRUE(deep.has_value());
  // A 16-bit sample keeps just its high byte, without rounding: 0xabcd becomes 0xab.
  EXPECT_EQ(deep->Pixels, (std::vector<uint8_t>{0x12, 0xab, 0xff, 255}));
}

TEST(TextureDecode, RefusesBrokenFiles) {
  auto good = testing::EncodePNG(4, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, std::vector<uint8_t>(64, 7));
  // Empty input, bytes without a PNG signature, and a cut file: signature and header chunk take 33
  // bytes, so 40 ends inside the next chunk.
  std::vector<std::vector<uint8_t>> bad = {{}, {1, 2, 3}, std::vector<uint8_t>(good.begin(), good.begin() + 40)};
  auto flipped = good;
  // The closing IEND chunk takes 12 bytes and the checksum before it 4, so this byte lies in the
  // previous chunk's data and no longer matches that checksum.
  flipped[flipped.size() - 20] ^= 0xff;
  bad.push_back(flipped);
  for (const auto& b : bad) {
    auto r = DecodePNG(b, gpu::FormatRGBA8);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Code(), "vfs.io");
    EXPECT_EQ(r.error().Msg(), "png decode failed");
    EXPECT_TRUE(r.error().Unwrap());
  }
}

TEST(TextureDecode, RefusesAStatedSizeBeforeAllocating) {
  // A few dozen bytes stating 16384 x 16384 16-bit RGBA once cost gigabytes before the
  // missing image data was noticed.
  namespace fixture = vorn::format::image::testing;
  const auto hostile = fixture::TinyPNG(16384, 16384, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16);
  // 16384 × 16384 is 268435456 pixels, four times the limit, so the stated size alone decides the
  // refusal.
  auto r = DecodePNG(hostile, gpu::FormatRGBA8);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "vfs.io: png decode failed: image of 16384x16384 pixels exceeds the limit of 67108864 pixels");
  const long grown = fixture::PeakGrowthKiB([&] { (void)DecodePNG(hostile, gpu::FormatRGBA8); });
  EXPECT_GE(grown, 0);
  EXPECT_LT(grown, 32 << 10) << "KiB";
}

Region untrimmed(uint16_t w, uint16_t h) { return Whole(gpu::Texture{1, 1}, w, h); }

TEST(TextureRegion, SubAndGrid) {
  const Region r = untrimmed(10, 8);
  // A region of zero width comes back unchanged, whatever rectangle is asked for.
  EXPECT_EQ(untrimmed(0, 8).Sub(1, 1, 2, 2), untrimmed(0, 8));
  const Region same = r.Sub(0, 0, 10, 8);
  EXPECT_EQ(same.UVMin, r.UVMin);
  EXPECT_EQ(same.UVMax, r.UVMax);
  // Cell 4 with three columns is column 1, row 1. Cells are 10 / 3 = 3 by 8 / 2 = 4 texels, so it
  // starts at (3, 4), and texel column 9 belongs to no cell.
  const Region cell = r.Grid(3, 2, 4);
  EXPECT_EQ(cell, r.Sub(3, 4, 3, 4));
  EXPECT_FLOAT_EQ(cell.UVMin.X, 0.3f);
  EXPECT_FLOAT_EQ(cell.UVMax.Y, 1.0f);
  EXPECT_EQ(r.Grid(0, 2, 1), r);
  // On a mirrored region x counts from the visible left edge.
  const Region m = r.FlippedX().Sub(0, 0, 5, 8);
  EXPECT_FLOAT_EQ(m.UVMin.X, 1.0f);
  EXPECT_FLOAT_EQ(m.UVMax.X, 0.5f);
}

TEST(TextureRegion, Trimmed) {
  Region t = untrimmed(20, 10);
  t.SourceW = 32;
  t.SourceH = 32;
  t.TrimX = 6;
  t.TrimY = 11;
  EXPECT_TRUE(t.Trimmed());
  // The content fills x 6 to 26 and y 11 to 21 of the frame, so this 16 × 16 corner keeps 10 × 5
  // texels of it.
  const Region s = t.Sub(0, 0, 16, 16);
  EXPECT_EQ(s.SourceW, 16);
  EXPECT_EQ(s.SourceH, 16);
  EXPECT_EQ(s.TrimX, 6);
  EXPECT_EQ(s.TrimY, 11);
  EXPECT_EQ(s.W, 10);
  EXPECT_EQ(s.H, 5);
  EXPECT_TRUE(t.Sub(0, 0, 4, 4).IsZero());  // all margin
  EXPECT_EQ(t.FlippedX().FlippedX(), t);
  EXPECT_EQ(t.FlippedX().TrimX, 6);  // 32 - 6 - 20
  auto lr = t.LocalRect();
  EXPECT_FLOAT_EQ(lr[0], 6.0f / 32);
  EXPECT_FLOAT_EQ(lr[3], 21.0f / 32);
  // A frame exactly as large as the content leaves no margin, so it does not count as trimmed.
  Region full = untrimmed(8, 8);
  full.SourceW = 8;
  full.SourceH = 8;
  EXPECT_FALSE(full.Trimmed());
  EXPECT_EQ(untrimmed(4, 4).FlippedX().LocalRect(), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(TextureRegion, Emission) {
  // Mode 3 is outside the enum, so a usable texture alone is not enough.
  Emission e{untrimmed(4, 4), EmissionMode(3)};
  EXPECT_FALSE(e.Valid());
  e.Mode = EmissionMask;
  EXPECT_TRUE(e.Valid());
  e.Region = {};
  EXPECT_FALSE(e.Valid());
}

}  // namespace
}  // namespace vorn::render::texture
