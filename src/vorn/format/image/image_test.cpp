/*
 * Checks the image's edges: access outside the pixels, refused sizes, and fills and copies that
 * reach past a border or overlap themselves. Expected results are read back with At, so most cases
 * rest on At and Set being right, which the first test covers.
 */
#include "vorn/format/image/image.hpp"

#include <gtest/gtest.h>

namespace image = vorn::format::image;
using image::RGBA;

namespace {

// No channel is zero, so a written byte can be told from an untouched one.
constexpr RGBA kA{1, 2, 3, 4}, kB{5, 6, 7, 8}, kC{9, 10, 11, 12};

TEST(Image, PixelsOutsideAreTransparentAndIgnored) {
  image::Image img(3, 2);
  EXPECT_EQ(img.Pix().size(), 3u * 2u * 4u);
  img.Set(2, 1, kA);
  img.Set(-1, 0, kB);
  img.Set(3, 0, kB);
  img.Set(0, 2, kB);
  EXPECT_EQ(img.At(2, 1), kA);
  EXPECT_EQ(img.At(3, 1), RGBA{});
  EXPECT_EQ(img.At(-1, -1), RGBA{});
  // Row-major layout, four bytes a pixel.
  EXPECT_EQ(img.Pix()[(1 * 3 + 2) * 4 + 3], 4);
  // Counts the non-zero bytes over the whole image: four means that only kA was stored and no
  // outside write wrapped into another row.
  int set = 0;
  for (uint8_t b : img.Pix()) set += b != 0;
  EXPECT_EQ(set, 4);
}

TEST(Image, SizeLimits) {
  EXPECT_TRUE(image::Image::New(0, 0).has_value());
  EXPECT_TRUE(image::Image::New(image::kMaxSide, 16).has_value());
  auto huge = image::Image::New(100000, 100000);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Text(),
            "image: size 100000x100000 is outside 0..16384 per side and 67108864 pixels");
  EXPECT_FALSE(image::Image::New(-1, 5).has_value());
  // Each side is allowed, but the area is 2^28 pixels against a limit of 2^26.
  EXPECT_FALSE(image::Image::New(image::kMaxSide, image::kMaxSide).has_value());
  EXPECT_THROW(image::Image(-3, 2), vorn::core::errs::Panic);
}

TEST(Image, FillClips) {
  image::Image img(4, 4);
  // Clipped to columns 0 and 1 of row 3.
  img.Fill({-2, 3, 2, 10}, kA);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.At(x, y), (y == 3 && x < 2) ? kA : RGBA{}) << x << "," << y;
}

TEST(Image, CopyClipsBothSides) {
  image::Image src(2, 2);
  src.Set(0, 0, kA);
  src.Set(1, 0, kB);
  src.Set(0, 1, kC);
  image::Image dst(3, 3);
  // The block reaches past src on the left and past dst on the right.
  dst.Copy(src, {-1, 0, 2, 2}, 1, 1);
  EXPECT_EQ(dst.At(1, 1), RGBA{});  // the part outside src copies nothing
  EXPECT_EQ(dst.At(2, 1), kA);
  EXPECT_EQ(dst.At(2, 2), kC);
  EXPECT_EQ(dst.At(0, 0), RGBA{});
  // Extreme offsets neither overflow nor write.
  image::Image before = dst;
  dst.Copy(src, src.Bounds(), 2147483647, -2147483647 - 1);
  EXPECT_EQ(dst, before);
}

TEST(Image, CopyWithinOverlapping) {
  image::Image img(4, 1);
  img.Set(0, 0, kA);
  img.Set(1, 0, kB);
  img.Set(2, 0, kC);
  // Copying pixel by pixel from the left, in place, would spread kA over the whole row.
  img.Copy(img, {0, 0, 3, 1}, 1, 0);
  EXPECT_EQ(img.At(0, 0), kA);
  EXPECT_EQ(img.At(1, 0), kA);
  EXPECT_EQ(img.At(2, 0), kB);
  EXPECT_EQ(img.At(3, 0), kC);
}

}  // namespace
