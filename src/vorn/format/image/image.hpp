// In-memory RGBA images with straight (non-premultiplied) 8-bit channels: the pixel
// store that the vector and pixel-art formats draw into and that encoders read from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::image {

// One pixel: red, green, blue and alpha, not premultiplied.
struct RGBA {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A rectangle of pixels, max exclusive.
struct Rect {
  int MinX = 0;
  int MinY = 0;
  int MaxX = 0;
  int MaxY = 0;
  int Dx() const { return MaxX - MinX; }
  int Dy() const { return MaxY - MinY; }
  bool Empty() const { return MinX >= MaxX || MinY >= MaxY; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Sizes beyond these are refused: a width and height read from a file or sent by an
// agent must not be able to ask for gigabytes.
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t(1) << 26;  // 256 MiB of pixels

// An image of Width() by Height() pixels, origin at 0,0, every pixel starting fully
// transparent. Copies are deep.
class Image {
 public:
  Image() = default;
  // Panics outside 0..kMaxSide per side or above kMaxPixels; sizes that come from outside
  // go through New.
  Image(int width, int height);
  // The same, failing with an error for a size that is negative or beyond the limits.
  static core::errs::Result<Image> New(int64_t width, int64_t height);

  int Width() const { return w_; }
  int Height() const { return h_; }
  Rect Bounds() const { return Rect{0, 0, w_, h_}; }
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

  // The pixel at (x, y); fully transparent outside the image.
  RGBA At(int x, int y) const;
  // Sets the pixel at (x, y); a point outside the image is ignored.
  void Set(int x, int y, RGBA c);
  // Sets every pixel of r that lies in the image.
  void Fill(Rect r, RGBA c);
  // Copies the block r of src (clipped to src) so that its corner r.Min lands on
  // (dx, dy), clipped to this image. src may be this image; overlapping blocks copy as
  // if through a temporary.
  void Copy(const Image& src, Rect r, int dx, int dy);

  // Row-major pixel bytes, four a pixel, Width()*4 bytes a row.
  std::span<const uint8_t> Pix() const { return pix_; }
  std::span<uint8_t> Pix() { return pix_; }

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int w_ = 0;
  int h_ = 0;
  std::vector<uint8_t> pix_;
};

}  // namespace vorn::format::image
