// The silhouette of a sprite frame: rectangles covering its opaque pixels, in the
// pixels of the untrimmed source canvas, for casting 2D shadows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::silhouette {

struct Rect {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Shape {
  int64_t W = 0;  // the source canvas
  int64_t H = 0;
  std::vector<Rect> Parts{};
};

inline constexpr int64_t MaxFrameSide = 512;
inline constexpr size_t MaxParts = 256;

// Traces the frame of a page (4 bytes a pixel, alpha fourth): runs of pixels with alpha
// of at least 128 become spans, and a span with the same ends as one of the row above
// grows that span's rectangle by a row.
core::errs::Result<Shape> Trace(std::span<const uint8_t> pixels, int64_t pageW, int64_t pageH, Rect frame,
                                int64_t canvasW, int64_t canvasH, int64_t trimX, int64_t trimY);

}  // namespace vorn::asset::silhouette
