// Sprite-sheet slicing: the sheet's pixels, rectangles cut along a grid or around islands
// of opaque pixels, put into reading order, and frames planned from them so that
// re-slicing keeps the names and identities of frames that already exist.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/asset/meta.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::slice {

// A rectangle in pixels: top-left corner (Y grows downwards) and size.
struct Rect {
  int64_t X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Sheet {
  std::vector<uint8_t> Pixels;  // 8-bit straight RGBA, rows top to bottom
  int64_t Width = 0, Height = 0;
};

// Reads a PNG sheet.
vorn::core::errs::Result<Sheet> Pixels(const std::string& path);
// Cells of the grid inside the sheet, row by row; a limit above zero stops the cutting.
std::vector<Rect> Grid(int64_t width, int64_t height, int64_t limit, int64_t cellW, int64_t cellH, int64_t offX,
                       int64_t offY, int64_t spaceX, int64_t spaceY);
// The bounding rectangles of the 8-connected islands of pixels whose alpha exceeds the
// threshold, in reading order. pixels holds four bytes for each of width x height.
std::vector<Rect> Alpha(std::span<const uint8_t> pixels, int64_t width, int64_t height, uint8_t threshold);
// One frame per rectangle, in the rectangles' order, reusing existing frames by exact
// rectangle first, then by expected name.
std::vector<asset::SourceFrame> Plan(std::string_view base, std::span<const asset::SourceFrame> existing,
                                     std::span<const Rect> rects);
// base_000, base_001 ... base_1234.
std::string Name(std::string_view base, int64_t index);

namespace detail {
// Rows of rectangles whose tops fall inside the band of the row's topmost one, each row
// left to right.
std::vector<Rect> rows(std::vector<Rect> rects);
}  // namespace detail

}  // namespace vorn::editor::core::slice
