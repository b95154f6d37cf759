// The CPU side of textures and the value through which every draw addresses one: Data
// (pixels in memory, PNG decoding, premultiplication, validation), Region (a rectangle of
// a GPU texture with its texel size, its trim inside an untrimmed source frame and its
// mirroring) and Emission (a region with an emission mode).
//
// Regions are plain values: they hold only the texture's handle and are copied freely.
// A region is mirrored horizontally when UVMin.X > UVMax.X (vertically likewise); v = 0
// is the first (top) row of the uploaded pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/gpu/gpu.hpp"

namespace vorn::vfs {
class File;
}

namespace vorn::render::texture {

// Pixels in memory: always 4 bytes a pixel (R, G, B, A), rows from the top.
struct Data {
  int64_t Width = 0;
  int64_t Height = 0;
  gpu::TextureFormat Format = gpu::FormatRGBA8;
  std::vector<uint8_t> Pixels;
  bool Premultiplied = false;
  bool NonColor = false;  // data (normals, masks): never premultiplied

  // Writes a linear colour (sRGB-encoded for FormatSRGBA8); outside the image nothing.
  void SetPixel(int64_t x, int64_t y, core::mathx::Color c);
  // Multiplies R, G and B by A once (colour data only); sRGB data through linear light.
  void Premultiply();
  // "gpu.resource" errors for a non-positive size or too few pixel bytes.
  core::errs::Status Validate() const;
};

Data New(int64_t width, int64_t height, gpu::TextureFormat format);
// Every pixel set from a linear colour, in FormatSRGBA8.
Data Solid(int64_t width, int64_t height, core::mathx::Color c);
// Straight-alpha pixels from a PNG; "vfs.io" "png decode failed" on bad data.
core::errs::Result<Data> DecodePNG(std::span<const uint8_t> png, gpu::TextureFormat format);
core::errs::Result<Data> DecodePNG(vfs::File& f, gpu::TextureFormat format);

// The premultiplied value of an sRGB-encoded byte v under alpha a (1..254).
uint8_t premultipliedSRGB(uint8_t a, uint8_t v);

// A rectangle of a GPU texture.
struct Region {
  uint16_t SourceW = 0;  // untrimmed frame; both 0 when not trimmed
  uint16_t SourceH = 0;
  uint16_t TrimX = 0;    // content offset inside the frame
  uint16_t TrimY = 0;
  gpu::Texture Texture{};
  core::mathx::Vec2 UVMin{};
  core::mathx::Vec2 UVMax{};
  uint16_t W = 0;  // content size in texels
  uint16_t H = 0;

  // A rectangle relative to the content (for a trimmed region: to its source frame).
  Region Sub(int64_t x, int64_t y, int64_t w, int64_t h) const;
  // Cell index of a cols × rows grid laid over the region.
  Region Grid(int64_t cols, int64_t rows, int64_t index) const;
  // The source frame's size when trimmed, else the content's.
  core::mathx::Vec2 Size() const;
  bool IsZero() const { return Texture.IsZero(); }
  bool Trimmed() const;
  Region FlippedX() const;
  Region FlippedY() const;
  // The content as fractions of the source frame, following the mirroring.
  std::array<float, 4> LocalRect() const;
  Region trimmedSub(int64_t x, int64_t y, int64_t w, int64_t h) const;

  friend bool operator==(const Region&, const Region&) = default;
};

// The whole texture as a region.
Region Whole(gpu::Texture t, int64_t width, int64_t height);

enum EmissionMode : uint8_t { EmissionNone = 0, EmissionRGB = 1, EmissionMask = 2 };

struct Emission {
  texture::Region Region;
  EmissionMode Mode = EmissionNone;
  bool Valid() const { return Region.Texture.Gen != 0 && (Mode == EmissionRGB || Mode == EmissionMask); }
  friend bool operator==(const Emission&, const Emission&) = default;
};

}  // namespace vorn::render::texture
