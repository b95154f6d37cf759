// The project icon: loaded once from a PNG file and resized to the square sizes each
// target needs, filtering in premultiplied values so transparent pixels never bleed
// into the colour of their neighbours.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::exporter::icon {

// An icon image. A straight-alpha image holds 8-bit red, green, blue and alpha, not
// premultiplied (what a resize makes, and what an 8-bit PNG with alpha decodes to);
// any other decoded PNG holds 16-bit straight channels.
struct Image {
  int W = 0, H = 0;
  bool Straight8 = false;
  std::vector<uint8_t> Pix8;    // W*H*4 when Straight8
  std::vector<uint16_t> Pix16;  // W*H*4 otherwise
  // The colour at (x, y) as 16-bit values premultiplied by alpha.
  void At(int x, int y, double out[4]) const;
};

// Several images that stand for one icon at several sizes.
struct Set {
  std::vector<Image> Members;
  // The member that best stands for size n.
  const Image& Size(int n) const;
};

// The largest side an icon may state; larger ones are refused before decoding.
inline constexpr int MaxSide = 8192;

core::errs::Result<Image> Load(const std::string& path);
core::errs::Result<Image> Decode(std::span<const uint8_t> bytes, std::string_view name);
core::errs::Result<std::vector<uint8_t>> PNG(const Image& img);
// A straight-alpha image of n by n pixels; an image that already is one comes back as it is.
const Image& Sized(const Image& img, int n, Image& scratch);
Image Sized(const Image& img, int n);
Image Sized(const Set& s, int n);
Image Resize(const Image& img, int w, int h);

}  // namespace vorn::app::exporter::icon
