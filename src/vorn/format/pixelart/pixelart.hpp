// Pixel art as plain text: a palette text maps single characters to colours, a sheet
// text draws equally sized frames as grids of those characters, and a batch of drawing
// operations paints on a canvas. Also whole-factor enlarging and a count of pixels off a
// palette. Colours are written as the SVG reader reads them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/image/image.hpp"

namespace vorn::format::pixelart {

// From one character (a code point) to its colour.
using Palette = std::map<char32_t, image::RGBA>;

// Limits of texts, canvases and drawing batches.
inline constexpr int kMaxFrameSide = 256;
inline constexpr int64_t kMaxScale = 16;
inline constexpr size_t kMaxSheetText = size_t(1) << 20;
inline constexpr int64_t kMaxCanvasSide = 4096;
inline constexpr int64_t kMaxCanvasPixels = int64_t(1) << 20;
inline constexpr size_t kMaxOps = 4096;
inline constexpr int64_t kPixelBudget = 16 * kMaxCanvasPixels;

// Reads "a=#ff0000, b:blue; c=transparent" (entries split at white space, "," and ";"),
// or a JSON object from key to colour text.
core::errs::Result<Palette> ParsePalette(std::string_view text);
// All keys in ascending code-point order, as one string.
std::string Keys(const Palette& p);

struct Sheet {
  image::Image Image;
  std::vector<std::string> Names;  // frame names in sheet order ("" for a lone unnamed frame)
  std::vector<image::Rect> Cells;  // the frame's rectangle on the sheet, same order
};

// Draws the frames of a sheet text with the palette, each pixel a scale by scale block,
// eight frames to a sheet row.
core::errs::Result<Sheet> Parse(std::string_view text, const Palette& pal, int64_t scale);

// One drawing operation. Op is "pixel", "line", "rect", "fill" or "copy".
struct Op {
  std::string Op;
  int64_t X = 0, Y = 0;      // the origin
  int64_t X2 = 0, Y2 = 0;    // a line's end
  int64_t W = 0, H = 0;      // a rectangle's or copy's size
  int64_t ToX = 0, ToY = 0;  // a copy's destination
  bool FlipX = false, FlipY = false;
  std::string Color;  // a palette key, "transparent" or a colour
};
bool operator==(const Op& a, const Op& b);

// Paints the operations, in order, on a copy of source (may be null) or on a new
// transparent canvas. A width or height of 0 takes the source's.
core::errs::Result<image::Image> Paint(const image::Image* source, int64_t width, int64_t height,
                                       const Palette& pal, std::span<const Op> ops);

// Enlarges img by a whole factor (at least 1), nearest neighbour.
core::errs::Result<image::Image> Upscale(const image::Image& img, int64_t factor);

// Counts, among the pixels of alpha at least 128, those whose red, green and blue are
// none of the colours' (alpha ignored). Returns (off the palette, considered).
std::pair<int64_t, int64_t> OffPalette(const image::Image& img, std::span<const image::RGBA> colors);

// The JSON form of a batch: an array of objects with the keys "op", "x", "y", "x2",
// "y2", "w", "h", "toX", "toY", "flipX", "flipY" and "color"; other keys are refused.
// Encoding leaves out every key but "op" whose value is zero, false or empty.
core::errs::Result<std::vector<Op>> DecodeOps(std::string_view json);
std::string EncodeOps(std::span<const Op> ops);

namespace detail {

// s without the Unicode white space around it.
std::string_view trimSpace(std::string_view s);
// Whether s is a frame name: not empty, every character a letter or decimal digit of any
// script, "_" or "-".
bool isName(std::string_view s);
// Checks, costs and draws one operation; budget is the pixel budget left.
core::errs::Status apply(const Op& op, image::Image& canvas, const Palette& pal, int64_t& budget);

}  // namespace detail

}  // namespace vorn::format::pixelart
