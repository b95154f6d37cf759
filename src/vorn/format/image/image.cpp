/*
 * Stores pixels in one row-major byte vector, four bytes each, and keeps every access inside it.
 * Sizes are checked before anything is allocated; after that, single pixels are tested one by one,
 * while fills and block copies clip their rectangles first and then work without further limits.
 */
#include "vorn/format/image/image.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace errs = vorn::core::errs;

namespace vorn::format::image {

namespace {

// The sides are tested before the product, so the multiplication sees at most 16384 * 16384 and
// cannot overflow. Zero sides pass and give an empty image.
bool sizeOK(int64_t w, int64_t h) {
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

Rect intersect(Rect a, Rect b) {
  Rect r{std::max(a.MinX, b.MinX), std::max(a.MinY, b.MinY), std::min(a.MaxX, b.MaxX),
         std::min(a.MaxY, b.MaxY)};
  // Rectangles that do not meet would leave a minimum above its maximum; they all become the zero
  // rectangle.
  if (r.Empty()) return Rect{};
  return r;
}

}  // namespace

Image::Image(int width, int height) {
  if (!sizeOK(width, height))
    throw errs::Panic(fmt::format("image: size {}x{} is outside the limits", width, height));
  w_ = width;
  h_ = height;
  pix_.assign(size_t(w_) * size_t(h_) * 4, 0);
}

errs::Result<Image> Image::New(int64_t width, int64_t height) {
  // Checked while still 64 bits wide: narrowed first, a width of 4294967297 would pass as 1.
  if (!sizeOK(width, height))
    return std::unexpected(errs::Plain(
        fmt::format("image: size {}x{} is outside 0..{} per side and {} pixels", width, height,
                    kMaxSide, kMaxPixels)));
  return Image(int(width), int(height));
}

RGBA Image::At(int x, int y) const {
  if (!In(x, y)) return RGBA{};
  // In a 3 by 2 image, pixel (2, 1) starts at byte (1 * 3 + 2) * 4 = 20.
  const uint8_t* p = &pix_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
  return RGBA{p[0], p[1], p[2], p[3]};
}

void Image::Set(int x, int y, RGBA c) {
  if (!In(x, y)) return;
  uint8_t* p = &pix_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
  p[0] = c.R;
  p[1] = c.G;
  p[2] = c.B;
  p[3] = c.A;
}

void Image::Fill(Rect r, RGBA c) {
  r = intersect(r, Bounds());
  for (int y = r.MinY; y < r.MaxY; ++y)
    for (int x = r.MinX; x < r.MaxX; ++x) Set(x, y, c);
}

void Image::Copy(const Image& src, Rect r, int dx, int dy) {
  // Clip the source block to src, move the destination with it, then clip to this image
  // and move the source back the same way. 64-bit sums keep extreme offsets from
  // overflowing.
  Rect s = intersect(r, src.Bounds());
  if (s.Empty()) return;
  // The shift from source to destination, taken from the unclipped r. With r from (-1, 0) to (2,
  // 2), a 2 by 2 source, dx = dy = 1 and a 3 by 3 destination, ox is 2 and oy is 1, so source
  // column 0 lands in column 2, and column 1 falls outside.
  int64_t ox = int64_t(dx) - r.MinX;
  int64_t oy = int64_t(dy) - r.MinY;
  int64_t d0x = std::max<int64_t>(s.MinX + ox, 0), d0y = std::max<int64_t>(s.MinY + oy, 0);
  int64_t d1x = std::min<int64_t>(s.MaxX + ox, w_), d1y = std::min<int64_t>(s.MaxY + oy, h_);
  if (d0x >= d1x || d0y >= d1y) return;
  const size_t rowBytes = size_t(d1x - d0x) * 4;
  const int rows = int(d1y - d0y);
  // Through a temporary: the source may be this very image, overlapping the destination.
  std::vector<uint8_t> tmp(rowBytes * size_t(rows));
  for (int i = 0; i < rows; ++i) {
    size_t sx = size_t(d0x - ox), sy = size_t(d0y - oy + i);
    std::memcpy(&tmp[size_t(i) * rowBytes], &src.pix_[(sy * size_t(src.w_) + sx) * 4], rowBytes);
  }
  for (int i = 0; i < rows; ++i) {
    size_t y = size_t(d0y + i);
    std::memcpy(&pix_[(y * size_t(w_) + size_t(d0x)) * 4], &tmp[size_t(i) * rowBytes], rowBytes);
  }
}

}  // namespace vorn::format::image
