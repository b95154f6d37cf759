// Drawing operations, enlarging and palette conformance.
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/pixelart/fail.hpp"
#include "vorn/format/pixelart/pixelart.hpp"
#include "vorn/format/svg/svg.hpp"

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace vorn::format::pixelart {

using image::RGBA;

// Compares field by field, so a field added to Op has to be added here too.
bool operator==(const Op& a, const Op& b) {
  return a.Op == b.Op && a.X == b.X && a.Y == b.Y && a.X2 == b.X2 && a.Y2 == b.Y2 &&
         a.W == b.W && a.H == b.H && a.ToX == b.ToX && a.ToY == b.ToY && a.FlipX == b.FlipX &&
         a.FlipY == b.FlipY && a.Color == b.Color;
}

namespace {

using detail::fail;

// Text of exactly one code point is taken as a palette key and never as a colour name; é
// qualifies, since its two bytes are one code point. Longer text is "transparent" or goes to the
// SVG colour parser.
errs::Result<RGBA> resolveColor(const std::string& color, const Palette& pal) {
  if (!color.empty() && size_t(strs::DecodeRune(color).size) == color.size()) {
    const char32_t k = strs::DecodeRune(color).r;
    if (auto it = pal.find(k); it != pal.end()) return it->second;
    // Reached only when the palette does not define the dot itself, so a palette can give it
    // another colour.
    if (k == '.') return RGBA{};
    return std::unexpected(fail(fmt::format("unknown palette key {}", strs::Quote(color))));
  }
  if (color == "transparent") return RGBA{};
  if (color.empty()) return std::unexpected(fail("color is required"));
  return svg::ParseColor(color);
}

// Bresenham's algorithm for all directions, both ends drawn. From (0,0) to (3,1), dx is 3, dy is
// -1 and e starts at 2; the pixels are (0,0), (1,0), (2,1) and (3,1), which matches the cost of 4
// that apply charges.
void line(image::Image& img, int x, int y, int x2, int y2, RGBA c) {
  const int dx = std::abs(x2 - x), dy = -std::abs(y2 - y);
  const int sx = x < x2 ? 1 : -1, sy = y < y2 ? 1 : -1;
  int e = dx + dy;
  for (;;) {
    img.Set(x, y, c);
    if (x == x2 && y == y2) return;
    // Both tests below use this one value, taken before e changes, so a single pass can step in x
    // and y together for a diagonal move.
    const int t = 2 * e;
    if (t >= dy) {
      e += dy;
      x += sx;
    }
    if (t <= dx) {
      e += dx;
      y += sy;
    }
  }
}

// Four-way flood fill with an explicit stack: a canvas of a million pixels would overflow
// the call stack of a recursive fill. Pixels take the colour as they are pushed, so each
// is pushed once.
void flood(image::Image& img, int x0, int y0, RGBA c) {
  const RGBA target = img.At(x0, y0);
  // Needed for the loop to end: if the new colour equalled the target, painted pixels would still
  // match and be pushed again without end.
  if (target == c) return;
  std::vector<std::pair<int, int>> stack{{x0, y0}};
  img.Set(x0, y0, c);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    const std::pair<int, int> next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (auto [nx, ny] : next) {
      // The bounds test comes first because neighbours of an edge pixel lie off the canvas.
      if (img.In(nx, ny) && img.At(nx, ny) == target) {
        img.Set(nx, ny, c);
        stack.emplace_back(nx, ny);
      }
    }
  }
}

// Reads the whole block before writing any of it, so source and destination may overlap. Flips
// mirror the block within itself: with w 3 and FlipX, column 0 takes column 2 of the snapshot. The
// bounds are the caller's duty, and apply checks them.
void copy(image::Image& img, const Op& op) {
  const int w = int(op.W), h = int(op.H);
  std::vector<RGBA> snap(size_t(w) * size_t(h));
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) snap[size_t(i) * size_t(w) + size_t(j)] = img.At(int(op.X) + j, int(op.Y) + i);
  for (int i = 0; i < h; ++i) {
    const int si = op.FlipY ? h - 1 - i : i;
    for (int j = 0; j < w; ++j) {
      const int sj = op.FlipX ? w - 1 - j : j;
      img.Set(int(op.ToX) + j, int(op.ToY) + i, snap[size_t(si) * size_t(w) + size_t(sj)]);
    }
  }
}

}  // namespace

// Runs all checks and prices the operation before it draws, so on an error both canvas and budget
// are unchanged. The coordinates stay 64-bit until they are known to lie on the canvas; only then
// are they narrowed to int.
errs::Status detail::apply(const Op& op, image::Image& canvas, const Palette& pal,
                           int64_t& budget) {
  const int64_t width = canvas.Width(), height = canvas.Height();
  auto on = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
  if (!on(op.X, op.Y)) return std::unexpected(fail("origin outside the canvas"));
  RGBA c;
  // A copy needs no colour, so whatever its colour says is ignored. For an unknown kind, a bad
  // colour is reported before the kind.
  if (op.Op != "copy") {
    auto r = resolveColor(op.Color, pal);
    if (!r) return std::unexpected(r.error());
    c = *r;
  }
  // The origin is on the canvas, so the differences below cannot overflow.
  auto rectFits = [&] { return op.W >= 1 && op.H >= 1 && op.W <= width - op.X && op.H <= height - op.Y; };
  int64_t cost = 0;
  if (op.Op == "pixel") {
    cost = 1;
  } else if (op.Op == "line") {
    if (!on(op.X2, op.Y2)) return std::unexpected(fail("line endpoint outside the canvas"));
    // One pixel for each step along the longer axis, plus the first. The endpoint test above keeps
    // these subtractions from overflowing.
    cost = std::max(std::abs(op.X2 - op.X), std::abs(op.Y2 - op.Y)) + 1;
  } else if (op.Op == "rect") {
    if (!rectFits()) return std::unexpected(fail("rectangle exceeds canvas"));
    cost = op.W * op.H;
  } else if (op.Op == "copy") {
    if (!rectFits()) return std::unexpected(fail("rectangle exceeds canvas"));
    // Negative targets are ruled out first, so the subtractions cannot overflow. As W and H are at
    // least 1 here, a target at or beyond the far edge fails too.
    if (op.ToX < 0 || op.ToY < 0 || op.W > width - op.ToX || op.H > height - op.ToY)
      return std::unexpected(fail("copy destination exceeds canvas"));
    cost = op.W * op.H;
  } else if (op.Op == "fill") {
    // A fill is charged for the full canvas however small the region it reaches, as that size is
    // not known beforehand.
    cost = width * height;
  } else {
    return std::unexpected(fail(fmt::format("unknown drawing operation {}", strs::Quote(op.Op))));
  }
  // A cost equal to what is left still passes.
  if (cost > budget) return std::unexpected(fail("drawing batch exceeds its pixel budget"));
  budget -= cost;

  const int x = int(op.X), y = int(op.Y);
  if (op.Op == "pixel") {
    canvas.Set(x, y, c);
  } else if (op.Op == "line") {
    line(canvas, x, y, int(op.X2), int(op.Y2), c);
  } else if (op.Op == "rect") {
    canvas.Fill(image::Rect{x, y, x + int(op.W), y + int(op.H)}, c);
  } else if (op.Op == "copy") {
    copy(canvas, op);
  } else {
    // Only "fill" gets here, since unknown kinds returned above.
    flood(canvas, x, y, c);
  }
  return {};
}

// Draws on a canvas of its own, so the source is not changed, and the first failing operation
// discards everything drawn: the caller gets the finished image or an error.
errs::Result<image::Image> Paint(const image::Image* source, int64_t width, int64_t height,
                                 const Palette& pal, std::span<const Op> ops) {
  if (source != nullptr) {
    // Zero means the size of the source. Without a source it stays zero and is refused below.
    if (width == 0) width = source->Width();
    if (height == 0) height = source->Height();
    if (width != source->Width() || height != source->Height())
      return std::unexpected(fail("source and canvas dimensions differ"));
  }
  // The side limits are tested before the product, so the multiplication cannot overflow.
  if (width < 1 || width > kMaxCanvasSide || height < 1 || height > kMaxCanvasSide ||
      width * height > kMaxCanvasPixels)
    return std::unexpected(fail("invalid canvas size: maximum 4096 per side and 1048576 pixels"));
  if (ops.size() > kMaxOps) return std::unexpected(fail("too many drawing operations"));

  image::Image canvas{int(width), int(height)};
  if (source != nullptr) canvas.Copy(*source, source->Bounds(), 0, 0);
  // One budget is shared by the whole batch, which bounds the total work and not just that of each
  // operation.
  int64_t budget = kPixelBudget;
  for (size_t i = 0; i < ops.size(); ++i) {
    auto st = detail::apply(ops[i], canvas, pal, budget);
    if (!st)
      return std::unexpected(
          errs::Plain(fmt::format("operation {}: {}", i + 1, st.error().Text()), st.error()));
  }
  return canvas;
}

errs::Result<image::Image> Upscale(const image::Image& img, int64_t factor) {
  if (factor < 1) return std::unexpected(fail(fmt::format("upscale factor {} is below 1", factor)));
  if (factor > image::kMaxSide && !img.Bounds().Empty())
    return std::unexpected(fail(fmt::format("upscale factor {} is too large for a {}x{} image",
                                            factor, img.Width(), img.Height())));
  // A factor above kMaxSide gets this far only with an empty image; the cap keeps the products
  // below small in that case.
  const int64_t k = std::min<int64_t>(factor, image::kMaxSide);
  auto out = image::Image::New(img.Width() * k, img.Height() * k);
  if (!out) return std::unexpected(out.error());
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const int bx = int(x * k), by = int(y * k);
      // Each source pixel becomes a k by k block: with k 3, pixel (2,1) fills x 6 to 8 and y 3 to
      // 5, as the upper bounds of the Rect are exclusive.
      out->Fill(image::Rect{bx, by, bx + int(k), by + int(k)}, img.At(x, y));
    }
  }
  return out;
}

// Returns the pixels whose colour is not in the list, then the number of pixels judged. The second
// can be 0, for an empty or see-through image, so a caller must check it before dividing.
std::pair<int64_t, int64_t> OffPalette(const image::Image& img, std::span<const RGBA> colors) {
  // Packs the channels without alpha, so (1, 2, 3) becomes 0x010203 and a half-opaque pixel still
  // matches its opaque palette colour.
  auto key = [](RGBA c) { return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B; };
  std::unordered_set<uint32_t> set;
  for (RGBA c : colors) set.insert(key(c));
  int64_t off = 0, considered = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const RGBA p = img.At(x, y);
      // Pixels less than about half opaque enter neither count.
      if (p.A < 128) continue;
      ++considered;
      if (!set.contains(key(p))) ++off;
    }
  }
  return {off, considered};
}

}  // namespace vorn::format::pixelart
