// Selections: pixel masks made from rectangles, ellipses, lassos and the magic wand.
#include <cmath>

#include "vorn/art/internal.hpp"
#include "vorn/core/check/check.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

namespace {
// Masks have fixed limits of their own, whatever the document's.
bool selSizeOK(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= 4096 && h <= 4096 && w * h <= 4194304; }
}  // namespace

// Holds one bit per pixel, row after row, rounded up to whole 64-bit words; 65 pixels take two
// words. The size is not checked here, so RectSelection, LassoSelection and wand call selSizeOK
// before constructing one.
Selection::Selection(int64_t width, int64_t height)
    : Width(width), Height(height), bits_(size_t((width * height + 63) / 64)) {}

// Points outside the mask are ignored. A pixel that is already set returns early, so count_ and
// bounds_ are updated once per pixel however often it is set.
void Selection::set(int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  // In a mask 100 wide, pixel (5, 1) has index 105, which is bit 41 of word 1.
  const uint64_t k = uint64_t(x + y * Width);
  uint64_t& w = bits_[k >> 6];
  const uint64_t bit = uint64_t(1) << (k & 63);
  if (w & bit) return;
  w |= bit;
  bounds_ = bounds_.Union(Rect{{x, y}, {x + 1, y + 1}});
  ++count_;
}

// Recomputes the count and bounds from the bits and compares them with the running values kept by
// set. It visits the whole mask, so its cost follows the mask's area and not the number of
// selected pixels.
errs::Status Selection::validate() const {
  int64_t n = 0;
  Rect b;
  for (int64_t y = 0; y < Height; ++y)
    for (int64_t x = 0; x < Width; ++x)
      if (Contains(x, y)) ++n, b = b.Union(Rect{{x, y}, {x + 1, y + 1}});
  const int64_t total = Width * Height;
  // The last word may have spare bits that must stay clear. A 10 by 10 mask uses 100 of its 128
  // bits, so bits 100 to 127 are checked.
  for (int64_t k = total; k < int64_t(bits_.size()) * 64; ++k)
    if ((bits_[size_t(k >> 6)] >> (k & 63)) & 1) return std::unexpected(errs::Plain("selection: bit beyond the mask"));
  if (n != count_ || !(b == bounds_)) return std::unexpected(errs::Plain("selection: bounds or count disagree"));
  return {};
}

errs::Result<SelectionRef> RectSelection(int64_t width, int64_t height, Point a, Point b, bool ellipse) {
  if (!selSizeOK(width, height)) return std::unexpected(ErrLimit());
  auto s = std::make_shared<Selection>(width, height);
  // The corners may come in any order, and the maximum edges are exclusive. Clipping happens
  // before the ellipse is measured, so the ellipse is fitted to the rectangle that remains.
  const Rect r = Rect{{std::min(a.X, b.X), std::min(a.Y, b.Y)}, {std::max(a.X, b.X), std::max(a.Y, b.Y)}}.Intersect(
      Rect{{0, 0}, {width, height}});
  // A region with no area on the canvas gives an empty selection, not an error.
  if (r.Empty()) return s;
  const int64_t x0 = r.Min.X, y0 = r.Min.Y, x1 = r.Max.X, y1 = r.Max.Y;
  const int64_t dx = x1 - x0, dy = y1 - y0;
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      if (ellipse) {
        // Measures from the ellipse's centre to the pixel's centre in half-pixel units, which
        // keeps the test in integers. In a 4 by 4 box the corner pixel has ex = ey = -3 and gives
        // 288 > 256, so it is left out; its neighbour gives 160 and stays.
        const int64_t ex = 2 * x + 1 - x0 - x1, ey = 2 * y + 1 - y0 - y1;
        if (ex * ex * dy * dy + ey * ey * dx * dx > dx * dx * dy * dy) continue;
      }
      s->set(x, y);
    }
  VORN_VALIDATE(s->validate());
  return s;
}

// Fills the outline row by row with the even-odd rule: crossings are sorted and the spans between
// pairs are set, so an area enclosed twice is left unselected.
errs::Result<SelectionRef> LassoSelection(int64_t width, int64_t height, std::span<const Point> points) {
  if (!selSizeOK(width, height)) return std::unexpected(ErrLimit());
  if (points.size() < 3 || points.size() > size_t(kMaxPoints))
    return std::unexpected(artError("art: lasso needs 3..65536 points"));
  for (const Point& p : points)
    if (!coordOK(p)) return std::unexpected(ErrLimit());
  auto s = std::make_shared<Selection>(width, height);
  std::vector<double> xs;
  for (int64_t y = 0; y < height; ++y) {
    // Sampling at half-integer heights means a scanline cannot pass through a vertex. A horizontal
    // edge fails the crossing test below, so the division there has no zero divisor.
    const double ly = double(y) + 0.5;
    xs.clear();
    // Starting from the last point closes the outline without the caller repeating the first one.
    Point p = points.back();
    for (const Point& c : points) {
      if ((ly < double(p.Y)) != (ly < double(c.Y)))
        xs.push_back(double(p.X - c.X) * (ly - double(c.Y)) / double(p.Y - c.Y) + double(c.X));
      p = c;
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Picks pixels whose centres lie between the crossings. Crossings at 2.0 and 5.0 select
      // pixels 2, 3 and 4; the clamps keep the span on the canvas.
      const int64_t from = std::max<int64_t>(int64_t(std::ceil(xs[i] - 0.5)), 0);
      const int64_t to = std::min<int64_t>(int64_t(std::ceil(xs[i + 1] - 0.5)), width);
      for (int64_t x = from; x < to; ++x) s->set(x, y);
    }
  }
  VORN_VALIDATE(s->validate());
  return s;
}

// Selects pixels whose decoded colour is close to the one at the starting point, either joined to
// it or anywhere on the canvas. Comparison is with that seed, not with the neighbouring pixel, so
// a slow gradient does not drift past the tolerance.
errs::Result<SelectionRef> wand(const state& s, const ID& cel, int64_t x, int64_t y, int64_t tolerance,
                                bool contiguous) {
  const Cel* c = nullptr;
  for (const Cel& k : s.Cels)
    if (k.Id == cel) c = &k;
  if (!c) return std::unexpected(artError("art: missing cel"));
  const int64_t w = s.Canvas.Width, h = s.Canvas.Height;
  if (!selSizeOK(w, h)) return std::unexpected(ErrLimit());
  auto mask = std::make_shared<Selection>(w, h);
  // This comes before the tolerance check, so a start outside the canvas yields an empty mask
  // whatever the tolerance.
  if (x < 0 || y < 0 || x >= w || y >= h) return mask;
  if (tolerance < 0 || tolerance > 255) return std::unexpected(artError("art: invalid tolerance"));
  auto img = s.Images.find(c->Image);
  const pixels* p = img == s.Images.end() ? nullptr : img->second.get();
  const ColorMode mode = channelModeOf(s, c->Channel);
  const paletteTable pal(s.Palette);
  // The image's tiles by grid position, so each read is an index rather than a search.
  const int64_t cols = p ? p->cols() : 0;
  std::vector<const Tile*> grid(p ? size_t(cols * p->rows()) : 0, nullptr);
  if (p)
    for (const TileSlot& t : p->Tiles) grid[size_t(t.Key.Y * cols + t.Key.X)] = t.T.get();
  // Canvas coordinates are shifted by the cel's offset first. Image pixel (35, 18) is in tile
  // column 2, row 1, at slot 2 × 16 + 3 = 35. A missing tile, or a position outside the image, is
  // decoded as value 0.
  auto colorAt = [&](int64_t cx, int64_t cy) {
    const int64_t ix = cx - c->X, iy = cy - c->Y;
    uint32_t v = 0;
    if (p && ix >= 0 && iy >= 0 && ix < p->Width && iy < p->Height)
      if (const Tile* t = grid[size_t((iy >> 4) * cols + (ix >> 4))]) v = (*t)[size_t((iy & 15) * 16 + (ix & 15))];
    return pal.decode(v, mode);
  };
  const Color seed = colorAt(x, y);
  auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  auto matches = [&](int64_t cx, int64_t cy) {
    const Color k = colorAt(cx, cy);
    return near(k.R, seed.R) && near(k.G, seed.G) && near(k.B, seed.B) && near(k.A, seed.A);
  };
  if (!contiguous) {
    for (int64_t cy = 0; cy < h; ++cy)
      for (int64_t cx = 0; cx < w; ++cx)
        if (matches(cx, cy)) mask->set(cx, cy);
    return mask;
  }
  // A breadth-first flood with an explicit queue: each pixel is examined once.
  std::vector<uint8_t> seen(size_t(w * h));
  std::vector<uint32_t> queue{uint32_t(y * w + x)};  // pixel indices; each is queued once
  // Pixels are marked when queued, not when examined, so two neighbours cannot both add the same
  // one.
  seen[size_t(y * w + x)] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int64_t qx = int64_t(queue[head]) % w, qy = int64_t(queue[head]) / w;
    // A pixel that does not match is dropped without spreading, which makes it the border of the
    // flood. Only the four side neighbours are followed, so areas touching at a corner stay
    // separate.
    if (!matches(qx, qy)) continue;
    mask->set(qx, qy);
    const Point next[4] = {{qx - 1, qy}, {qx + 1, qy}, {qx, qy - 1}, {qx, qy + 1}};
    for (const Point& n : next) {
      if (n.X < 0 || n.Y < 0 || n.X >= w || n.Y >= h || seen[size_t(n.Y * w + n.X)]) continue;
      seen[size_t(n.Y * w + n.X)] = 1;
      queue.push_back(uint32_t(n.Y * w + n.X));
    }
  }
  return mask;
}

errs::Result<SelectionRef> Document::Wand(const ID& cel, int64_t x, int64_t y, int64_t tolerance,
                                          bool contiguous) const {
  // The guard stays in scope until the function returns, so the whole search runs under it.
  guard g(*this);
  if (g.reentered()) return std::unexpected(errPublishReentry());
  if (closed_) return std::unexpected(ErrClosed());
  return wand(*current_, cel, x, y, tolerance, contiguous);
}

}  // namespace vorn::art
