// Shapes drawn with a brush, the flood fill and the linear gradient.
#include <cmath>

#include "vorn/art/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;

// Draws through a brush gesture made by Stroke. A line goes in as two points, which the gesture
// joins; the other kinds work out the pixels themselves and stamp the brush on them. The corners a
// and b may come in either order and both belong to the shape. An unknown kind is reported after
// the cel, brush and coordinates have been checked.
errs::Status Edit::Shape(const ID& cel, std::string_view kind, Point a, Point b, const Brush& brush,
                         const Selection* sel, bool filled) {
  auto g = Stroke(cel, sel, brush);
  if (!g) return std::unexpected(g.error());
  Gesture::impl& gi = (*g)->internal();
  if (!coordOK(a) || !coordOK(b)) return std::unexpected(ErrLimit());
  if (kind == "line") {
    if (auto ok = gi.point(a); !ok) return ok;
    return gi.point(b);
  }
  if (kind != "rectangle" && kind != "ellipse")
    return std::unexpected(artError("art: unknown shape " + core::strs::Quote(kind)));
  const int64_t x0 = std::min(a.X, b.X), x1 = std::max(a.X, b.X), y0 = std::min(a.Y, b.Y), y1 = std::max(a.Y, b.Y);
  const int64_t W = gi.W, H = gi.H;
  // The filled rectangle and the ellipse loop over this clipped box, so a huge shape costs no more
  // than the canvas. For a shape wholly outside, the lower bound exceeds the upper one, nothing is
  // stamped and the call succeeds.
  const int64_t sy0 = std::max<int64_t>(y0, 0), sy1 = std::min(y1, H - 1);
  const int64_t sx0 = std::max<int64_t>(x0, 0), sx1 = std::min(x1, W - 1);
  auto stamp = [&](Point q) { return gi.stamp(q, +1); };
  if (kind == "rectangle") {
    if (filled) {
      for (int64_t y = sy0; y <= sy1; ++y)
        for (int64_t x = sx0; x <= sx1; ++x)
          if (auto ok = stamp(Point{x, y}); !ok) return ok;
      return {};
    }
    // The first corner is repeated at the end so that the fourth edge closes the outline.
    const Point corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i)
      if (auto ok = lineEach(corners[i], corners[i + 1], stamp); !ok) return ok;
    return {};
  }
  // The + 1 counts both end pixels. With x0 = 2 and x1 = 5, rx is 2 and cx is 3.5: pixels 2 and 5
  // give u = -0.75 and 0.75, while pixel 1 gives -1.25 and is outside. It also keeps the radius at
  // 0.5 or more, so a one-pixel ellipse does not divide by zero.
  const double rx = double(x1 - x0 + 1) / 2, ry = double(y1 - y0 + 1) / 2;
  const double cx = double(x0 + x1) / 2, cy = double(y0 + y1) / 2;
  auto inside = [&](int64_t x, int64_t y) {
    const double u = (double(x) - cx) / rx, v = (double(y) - cy) / ry;
    return u * u + v * v <= 1;
  };
  for (int64_t y = sy0; y <= sy1; ++y)
    for (int64_t x = sx0; x <= sx1; ++x) {
      if (!inside(x, y)) continue;
      // An outline pixel has at least one of its four neighbours outside. The neighbours are
      // tested against the ellipse and not the clipped box, so the canvas edge does not get an
      // outline where it cuts the shape.
      if (!filled && inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1)) continue;
      if (auto ok = stamp(Point{x, y}); !ok) return ok;
    }
  return {};
}

errs::Status Edit::Polygon(const ID& cel, std::span<const Point> vertices, const Selection* sel, bool filled,
                           const Brush& brush) {
  if (vertices.size() < 2 || vertices.size() > size_t(kMaxPoints)) return std::unexpected(artError("art: invalid polygon"));
  auto g = Stroke(cel, sel, brush);
  if (!g) return std::unexpected(g.error());
  Gesture::impl& gi = (*g)->internal();
  auto stamp = [&](Point q) { return gi.stamp(q, +1); };
  if (filled) {
    // A filled polygon takes its inside from the lasso selection, so it covers the same pixels as
    // a lasso through these vertices. The brush is then stamped on those that lie in sel as well.
    auto mask = LassoSelection(gi.W, gi.H, vertices);
    if (!mask) return std::unexpected(mask.error());
    const Rect r = (*mask)->Bounds();
    for (int64_t y = r.Min.Y; y < r.Max.Y; ++y)
      for (int64_t x = r.Min.X; x < r.Max.X; ++x)
        if ((*mask)->Contains(x, y) && Contains(sel, x, y))
          if (auto ok = stamp(Point{x, y}); !ok) return ok;
    return {};
  }
  // The modulo joins the last vertex to the first, so callers need not repeat it.
  for (size_t i = 0; i < vertices.size(); ++i)
    if (auto ok = lineEach(vertices[i], vertices[(i + 1) % vertices.size()], stamp); !ok) return ok;
  return {};
}

// Samples a cubic Bézier curve that starts at P[0], ends at P[3] and is pulled towards the two
// points between. The rounded samples go to the gesture as successive points.
errs::Status Edit::Curve(const ID& cel, std::array<Point, 4> P, const Brush& brush, const Selection* sel) {
  for (const Point& p : P)
    if (!coordOK(p)) return std::unexpected(ErrLimit());
  auto g = Stroke(cel, sel, brush);
  if (!g) return std::unexpected(g.error());
  Gesture::impl& gi = (*g)->internal();
  int64_t n = 0;
  for (int i = 0; i < 3; ++i) n += std::abs(P[i].X - P[i + 1].X) + std::abs(P[i].Y - P[i + 1].Y);
  // Two samples per unit of the control points' path, counted along x and y. The lower bound of 1
  // matters when the four points coincide: n would be 0 and t below would divide by zero.
  n = std::clamp<int64_t>(2 * n, 1, kMaxPoints);
  for (int64_t j = 0; j <= n; ++j) {
    const double t = double(j) / double(n), u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    auto at = [&](double p0, double p1, double p2, double p3) {
      return int64_t(std::round(a * p0 + b * p1 + c * p2 + d * p3));
    };
    const Point q{at(double(P[0].X), double(P[1].X), double(P[2].X), double(P[3].X)),
                  at(double(P[0].Y), double(P[1].Y), double(P[2].Y), double(P[3].Y))};
    if (auto ok = gi.point(q); !ok) return ok;
  }
  return {};
}

// Replaces the region the wand finds from (x, y). The paint is converted and the mask completed
// before the first write, so the fill does not change what it is matching against.
errs::Status Edit::Fill(const Context& ctx, const ID& cel, int64_t x, int64_t y, int64_t tolerance,
                        const Selection* sel, const Paint& paint, bool contiguous) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  const state& s = *p_->work;
  auto v = paintValue(channelModeOf(s, s.Cels[*ci].Channel), s.Palette, paint);
  if (!v) return std::unexpected(v.error());
  auto mask = wand(s, cel, x, y, tolerance, contiguous);
  if (!mask) return std::unexpected(mask.error());
  const Rect r = (*mask)->Bounds();
  for (int64_t row = 0; row < (*mask)->Height; ++row) {
    // Checked for rows outside the mask's bounds too. Cancelling stops between rows, and the rows
    // already written stay in the edit.
    if (auto err = ctx.Err()) return std::unexpected(err);
    if (row < r.Min.Y || row >= r.Max.Y) continue;
    for (int64_t col = r.Min.X; col < r.Max.X; ++col)
      if ((*mask)->Contains(col, row) && Contains(sel, col, row))
        if (auto ok = p_->write(*ci, col, row, *v, nullptr, false); !ok) return ok;
  }
  return {};
}

errs::Status Edit::Gradient(const Context& ctx, const ID& cel, Point start, Point end, const Paint& from,
                            const Paint& to, const Selection* sel, bool dither) {
  auto ci = p_->celForWrite(cel);
  if (!ci) return std::unexpected(ci.error());
  if (!coordOK(start) || !coordOK(end)) return std::unexpected(ErrLimit());
  const state& s = *p_->work;
  const ColorMode mode = channelModeOf(s, s.Cels[*ci].Channel);
  auto sv = paintValue(mode, s.Palette, from);
  if (!sv) return std::unexpected(sv.error());
  auto ev = paintValue(mode, s.Palette, to);
  if (!ev) return std::unexpected(ev.error());
  const Color c0 = decodeValue(*sv, mode, s.Palette), c1 = decodeValue(*ev, mode, s.Palette);
  const int64_t dx = end.X - start.X, dy = end.Y - start.Y;
  // When start and end coincide, dx and dy are 0 as well, so with q = 1 L is 0 everywhere and the
  // selection gets the `from` paint.
  int64_t q = dx * dx + dy * dy;
  if (q == 0) q = 1;
  // Interpolation runs in signed 64 bits, so a larger start than end walks down.
  const int64_t s64 = int64_t(*sv), e64 = int64_t(*ev);
  for (int64_t y = 0; y < s.Canvas.Height; ++y) {
    if (auto err = ctx.Err()) return std::unexpected(err);
    for (int64_t x = 0; x < s.Canvas.Width; ++x) {
      if (!Contains(sel, x, y)) continue;
      // The position along the line from start to end, projected and scaled to 0 to 65536. Pixels
      // before the start or past the end are clamped and take the plain end colours.
      const int64_t L = std::clamp<int64_t>(((y - start.Y) * dy + (x - start.X) * dx) * 65536 / q, 0, 65536);
      uint32_t v = 0;
      if (mode == ColorMode::Indexed) {
        if (dither)
          v = int64_t(ditherLevel(x, y)) < L / 4096 ? *ev : *sv;
        else
          v = uint32_t(s64 + (L * (e64 - s64)) / 65536);
      } else {
        auto mix = [&](uint8_t a, uint8_t b) {
          // Adding 32768, half of 65536, rounds to the nearest value: mixing 0 and 255 at L =
          // 32768 gives 128 instead of 127.
          return uint8_t((int64_t(a) * (65536 - L) + int64_t(b) * L + 32768) >> 16);
        };
        v = encodeValue(Color{mix(c0.R, c1.R), mix(c0.G, c1.G), mix(c0.B, c1.B), mix(c0.A, c1.A)}, mode, s.Palette);
      }
      if (auto ok = p_->write(*ci, x, y, v, sel, false); !ok) return ok;
    }
  }
  return {};
}

}  // namespace vorn::art
