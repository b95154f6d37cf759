#include "vorn/format/image/png.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vorn/format/image/png_fixture_test.hpp"

namespace img = vorn::format::image;

namespace {

TEST(PNG, RoundTripAndCompressionLevels) {
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int level : {-1, 0, 9}) {
    auto png = img::EncodePNG(px, 3, 2, level);
    ASSERT_TRUE(png) << png.error().Text();
    auto back = img::DecodePNG(*png);
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(back->Width, 3u);
    EXPECT_EQ(back->Height, 2u);
    EXPECT_EQ(back->Pix, px) << level;
  }
  // The pixels must fill the stated size.
  EXPECT_FALSE(img::EncodePNG(std::span(px).first(20), 3, 2));
}

TEST(PNG, LimitsAndBrokenFiles) {
  const std::vector<uint8_t> px(4 * 40 * 10, 7);
  auto png = img::EncodePNG(px, 40, 10);
  ASSERT_TRUE(png);

  // A header past the limits is refused before any pixel, and told apart from a broken file.
  auto wide = img::PNGDecoder::Open(*png, img::PNGLimits{.MaxWidth = 39});
  ASSERT_FALSE(wide);
  EXPECT_TRUE(img::PNGTooLarge(wide.error())) << wide.error().Text();
  auto tall = img::DecodePNG(*png, img::PNGLimits{.MaxHeight = 9});
  ASSERT_FALSE(tall);
  EXPECT_TRUE(img::PNGTooLarge(tall.error()));
  EXPECT_TRUE(img::PNGDecoder::Open(*png, img::PNGLimits{.MaxWidth = 40, .MaxHeight = 10}));

  // The header alone is enough to learn the size; the pixels then fail.
  const std::span<const uint8_t> head = std::span(*png).first(33);
  auto d = img::PNGDecoder::Open(head);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Header().Width, 40u);
  EXPECT_EQ(d->Header().Height, 10u);
  EXPECT_EQ(d->Header().BitDepth, 8);
  EXPECT_EQ(d->Header().ColorType, 6);
  EXPECT_FALSE(img::DecodePNG(head));

  std::vector<uint8_t> bad = *png;
  bad[1] = 'Q';  // the signature
  auto sig = img::DecodePNG(bad);
  ASSERT_FALSE(sig);
  EXPECT_FALSE(img::PNGTooLarge(sig.error()));
  EXPECT_FALSE(sig.error().Text().empty());
  EXPECT_FALSE(img::DecodePNG({}));
}

// Limits that ask for everything the format can state: the codec's ceiling still holds.
constexpr img::PNGLimits kAskAll{.MaxWidth = 0x7fffffff, .MaxHeight = 0x7fffffff, .MaxPixels = ~uint64_t(0)};

TEST(PNG, SizeCeilingBeforeAnyAllocation) {
  struct Case {
    uint32_t w, h;
    uint8_t type, depth;
  } over[] = {
      {16384, 16384, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16},  // 74 bytes stating 2 GiB of samples
      {16385, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8},
      {1, 16385, SPNG_COLOR_TYPE_GRAYSCALE, 8},
      {16384, 4097, SPNG_COLOR_TYPE_GRAYSCALE, 1},  // one row past the pixel limit
  };
  for (const Case& c : over) {
    const auto tiny = img::testing::TinyPNG(c.w, c.h, c.type, c.depth);
    for (const img::PNGLimits& l : {img::PNGLimits{}, kAskAll}) {
      auto d = img::PNGDecoder::Open(tiny, l);
      ASSERT_FALSE(d) << c.w << "x" << c.h;
      EXPECT_TRUE(img::PNGTooLarge(d.error())) << d.error().Text();
    }
  }
  auto big = img::DecodePNG(img::testing::TinyPNG(16384, 16384, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16), kAskAll);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "image of 16384x16384 pixels exceeds the limit of 67108864 pixels");

  // Within the ceiling, a file far too short for its stated image is refused as broken,
  // from memory and from a file alike, before the pixels are allocated.
  const auto shortData = img::testing::TinyPNG(8192, 8192, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16);
  auto cut = img::DecodePNG(shortData);
  ASSERT_FALSE(cut);
  EXPECT_FALSE(img::PNGTooLarge(cut.error()));
  EXPECT_EQ(cut.error().Text(), "the file is too short to hold a 8192x8192 image");
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(shortData.data(), 1, shortData.size(), f), shortData.size());
  std::rewind(f);
  auto fromFile = img::PNGDecoder::Open(f);
  std::fclose(f);
  ASSERT_FALSE(fromFile);
  EXPECT_EQ(fromFile.error().Text(), cut.error().Text());
  // The header alone still tells the size: the rest of the file is not there to judge.
  auto head = img::ReadPNGHeader(std::span(shortData).first(33));
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->Width, 8192u);
  EXPECT_FALSE(img::ReadPNGHeader(img::testing::TinyPNG(16385, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8)));

  for (const auto& hostile : {img::testing::TinyPNG(16384, 16384, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16), shortData}) {
    const long grown = img::testing::PeakGrowthKiB([&] { (void)img::DecodePNG(hostile, kAskAll); });
    EXPECT_GE(grown, 0);
    EXPECT_LT(grown, 32 << 10) << "KiB";
  }
}

TEST(PNG, ImageAtTheSizeCeilingDecodes) {
  // 16384 x 4096 one-bit grey: the largest image of the widest side, 256 MiB decoded.
  constexpr uint32_t w = 16384, h = 4096;
  std::vector<uint8_t> rows(size_t(w / 8) * h, 0);
  rows[0] = 0x80;                // the first pixel white
  rows[rows.size() - 1] = 0x01;  // and the last
  auto png = img::testing::RawPNG(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 1, rows);
  auto px = img::DecodePNG(png);
  ASSERT_TRUE(px) << px.error().Text();
  EXPECT_EQ(px->Width, w);
  EXPECT_EQ(px->Height, h);
  ASSERT_EQ(px->Pix.size(), size_t(w) * h * 4);
  EXPECT_EQ(px->Pix[0], 255);
  EXPECT_EQ(px->Pix[4], 0);
  EXPECT_EQ(px->Pix[px->Pix.size() - 4], 255);
  EXPECT_EQ(px->Pix[px->Pix.size() - 1], 255);
}

TEST(PNG, TransparencyAndSixteenBits) {
  // RGB with a transparent colour: that colour decodes with alpha 0, the rest opaque.
  spng_trns t{};
  t.red = 10;
  t.green = 20;
  t.blue = 30;
  auto rgb = img::testing::RawPNG(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, {10, 20, 30, 1, 2, 3}, {}, &t);
  auto d = img::PNGDecoder::Open(rgb);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->HasTransparency());
  std::vector<uint8_t> out(*d->Size8());
  ASSERT_TRUE(d->Decode(std::span<uint8_t>(out)));
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 0, 1, 2, 3, 255}));

  // 16-bit samples come back as the numbers written.
  const uint16_t samples[4] = {0x1234, 0, 0, 0xffff};
  const auto* raw = reinterpret_cast<const uint8_t*>(samples);
  auto wide = img::testing::RawPNG(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, std::vector<uint8_t>(raw, raw + sizeof samples));
  auto w = img::PNGDecoder::Open(wide);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->HasTransparency());
  EXPECT_EQ(w->Header().BitDepth, 16);
  std::vector<uint16_t> out16(*w->Size16() / 2);
  ASSERT_TRUE(w->Decode(std::span<uint16_t>(out16)));
  EXPECT_EQ(out16, (std::vector<uint16_t>{0x1234, 0, 0, 0xffff}));
}

TEST(PNG, DecodesFromAnOpenFile) {
  const std::vector<uint8_t> px = {1, 2, 3, 4};
  auto png = img::EncodePNG(px, 1, 1);
  ASSERT_TRUE(png);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(png->data(), 1, png->size(), f), png->size());
  std::rewind(f);
  auto d = img::PNGDecoder::Open(f);
  ASSERT_TRUE(d) << d.error().Text();
  std::vector<uint8_t> out(*d->Size8());
  ASSERT_TRUE(d->Decode(std::span<uint8_t>(out)));
  EXPECT_EQ(out, px);
  std::fclose(f);
}

}  // namespace
