// The rasteriser: curves and ellipses to point lists, strokes to polygons, and a
// scan-line filler with eight sample rows per pixel row, exact horizontal coverage and
// source-over blending. Everything is in 64-bit floats.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vorn/core/strs/strs.hpp"
#include "vorn/format/svg/internal.hpp"

namespace strs = vorn::core::strs;

namespace vorn::format::svg::detail {

namespace {

constexpr int kSamples = 8;
// Strokes thinner than this (half width, in pixels) get neither joins nor round caps.
constexpr double kMinDiscRadius = 0.3;

bool finite(pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Reverses p when its signed area is negative, so every piece of a stroke winds the same
// way and the nonzero rule fills their union once.
void orient(std::vector<pt>& p) {
  if (area(p) < 0) std::reverse(p.begin(), p.end());
}

}  // namespace

// ---- matrix -----------------------------------------------------------------------

matrix matrix::mul(const matrix& o) const {
  return matrix{a * o.a + c * o.b,       b * o.a + d * o.b,       a * o.c + c * o.d,
                b * o.c + d * o.d,       a * o.e + c * o.f + e,   b * o.e + d * o.f + f};
}

pt matrix::apply(pt p) const { return pt{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

double matrix::scale() const { return std::sqrt(std::fabs(a * d - b * c)); }

// ---- flattening -------------------------------------------------------------------

std::vector<pt> cubic(pt p0, pt p1, pt p2, pt p3) {
  std::vector<pt> out;
  out.reserve(16);
  for (int j = 1; j <= 16; ++j) {
    double t = j / 16.0, mt = 1 - t;
    double k0 = mt * mt * mt, k1 = 3 * mt * mt * t, k2 = 3 * mt * t * t, k3 = t * t * t;
    out.push_back(pt{k0 * p0.x + k1 * p1.x + k2 * p2.x + k3 * p3.x,
                     k0 * p0.y + k1 * p1.y + k2 * p2.y + k3 * p3.y});
  }
  return out;
}

std::vector<pt> ellipse(double cx, double cy, double rx, double ry) {
  std::vector<pt> out;
  out.reserve(48);
  for (int i = 0; i < 48; ++i) {
    double t = 2 * std::numbers::pi * i / 48;
    out.push_back(pt{cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  return out;
}

void corner(std::vector<pt>& out, double cx, double cy, double rx, double ry, double t0) {
  for (int i = 0; i <= 8; ++i) {
    double t = t0 + i * std::numbers::pi / 16;
    out.push_back(pt{cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
}

std::vector<pt> arc(double x1, double y1, double rx, double ry, double phiDeg, bool large,
                    bool sweep, double x2, double y2) {
  if (x1 == x2 && y1 == y2) return {};
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) return {pt{x2, y2}};
  double phi = phiDeg * std::numbers::pi / 180;
  double cp = std::cos(phi), sp = std::sin(phi);
  double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  double xp = cp * dx + sp * dy, yp = -sp * dx + cp * dy;
  double lam = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  if (lam > 1) {
    double s = std::sqrt(lam);
    rx *= s;
    ry *= s;
  }
  double rx2 = rx * rx, ry2 = ry * ry;
  double num = rx2 * ry2 - rx2 * yp * yp - ry2 * xp * xp;
  double den = rx2 * yp * yp + ry2 * xp * xp;
  double k = std::sqrt(std::max(0.0, num / den));
  if (large == sweep) k = -k;
  double cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
  double cx = cp * cxp - sp * cyp + (x1 + x2) / 2;
  double cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
  double vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
  double t1 = std::atan2(uy, ux);
  double dt = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  // |dt| is at most 2π, so the step count stays small; NaN (from overflowing radii)
  // converts to 0 and becomes one step.
  int n = std::max(1, strs::SatCast<int>(std::ceil(std::fabs(dt) / (std::numbers::pi / 16))));
  std::vector<pt> out;
  out.reserve(size_t(n));
  for (int j = 1; j <= n; ++j) {
    double t = t1 + j * dt / n;
    double ct = std::cos(t), st = std::sin(t);
    out.push_back(pt{cx + rx * ct * cp - ry * st * sp, cy + rx * ct * sp + ry * st * cp});
  }
  out.back() = pt{x2, y2};
  return out;
}

double area(const std::vector<pt>& p) {
  double sum = 0;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    const pt& a = p[i];
    const pt& b = p[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

// ---- strokes ----------------------------------------------------------------------

std::vector<std::vector<pt>> outline(const std::vector<subpath>& paths, std::string_view cap,
                                     double width) {
  const double h = width / 2;
  const bool square = cap == "square", round = cap == "round";
  const bool discs = h >= kMinDiscRadius;
  std::vector<std::vector<pt>> out;
  auto disc = [&](pt c) {
    std::vector<pt> d = ellipse(c.x, c.y, h, h);
    orient(d);
    out.push_back(std::move(d));
  };
  for (const subpath& sp : paths) {
    std::vector<pt> pts = sp.pts;
    if (sp.closed && pts.size() > 1) pts.push_back(pts.front());
    const bool open = !sp.closed;
    const size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
      pt p = pts[i], q = pts[i + 1];
      double dx = q.x - p.x, dy = q.y - p.y;
      double len = std::sqrt(dx * dx + dy * dy);
      if (len == 0) continue;
      double ux = dx / len, uy = dy / len;
      pt o{-uy * h, ux * h};
      pt e = square ? pt{ux * h, uy * h} : pt{};
      const bool first = open && i == 0;
      const bool last = open && i == n - 2;
      pt s = first ? pt{p.x - e.x, p.y - e.y} : p;
      pt t = last ? pt{q.x + e.x, q.y + e.y} : q;
      std::vector<pt> quad{{s.x + o.x, s.y + o.y},
                           {t.x + o.x, t.y + o.y},
                           {t.x - o.x, t.y - o.y},
                           {s.x - o.x, s.y - o.y}};
      orient(quad);
      out.push_back(std::move(quad));
      if (discs && !last) disc(q);
      if (round && discs) {
        if (first) disc(p);
        if (last) disc(q);
      }
    }
  }
  return out;
}

// ---- filling ----------------------------------------------------------------------

void span(std::vector<double>& cells, double xa, double xb, double w) {
  const double last = double(cells.size()) - 1;
  xa = std::max(xa, 0.0);
  xb = std::min(xb, last);
  if (!(xa < xb)) return;
  // Both ends now lie in 0..last, so the conversions are exact floors.
  size_t i = size_t(strs::SatCast<int64_t>(std::floor(xa)));
  size_t j = size_t(strs::SatCast<int64_t>(std::floor(xb)));
  if (i == j) {
    cells[i] += (xb - xa) * w;
    return;
  }
  cells[i] += (double(i) + 1 - xa) * w;
  for (size_t k = i + 1; k < j; ++k) cells[k] += w;
  cells[j] += (xb - double(j)) * w;
}

void over(image::RGBA& p, uint8_t r, uint8_t g, uint8_t b, double s) {
  double d = p.A / 255.0;
  double t = s + d * (1 - s);
  if (t <= 0) return;
  auto mix = [&](uint8_t src, uint8_t dst) {
    double v = std::round((src * s + dst * d * (1 - s)) / t);
    return uint8_t(std::clamp<int64_t>(strs::SatCast<int64_t>(v), 0, 255));
  };
  p.R = mix(r, p.R);
  p.G = mix(g, p.G);
  p.B = mix(b, p.B);
  p.A = uint8_t(std::clamp<int64_t>(strs::SatCast<int64_t>(std::round(t * 255)), 0, 255));
}

void fill(image::Image& img, const std::vector<std::vector<pt>>& polys, bool evenOdd,
          image::RGBA c, double opacity) {
  std::vector<edge> edges;
  size_t points = 0;
  for (const auto& poly : polys) points += poly.size();
  edges.reserve(points);
  for (const auto& poly : polys) {
    // A polygon with a point that overflowed to infinity or NaN is dropped whole:
    // dropping only its bad edges would leave the winding unbalanced.
    if (!std::all_of(poly.begin(), poly.end(), finite)) continue;
    const size_t n = poly.size();
    for (size_t j = 0; j < n; ++j) {
      pt p = poly[j], q = poly[(j + 1) % n];
      if (p.y == q.y) continue;
      if (p.y < q.y) {
        edges.push_back(edge{p.x, p.y, q.x, q.y, +1});
      } else {
        edges.push_back(edge{q.x, q.y, p.x, p.y, -1});
      }
    }
  }
  if (edges.empty()) return;
  double ymin = edges[0].y0, ymax = edges[0].y1;
  for (const edge& e : edges) {
    ymin = std::min(ymin, e.y0);
    ymax = std::max(ymax, e.y1);
  }
  const int width = img.Width();
  const int64_t top = strs::SatCast<int64_t>(std::max(std::floor(ymin), 0.0));
  const int64_t bottom = strs::SatCast<int64_t>(std::min(std::ceil(ymax), double(img.Height())));
  // The sample rows only move down, so edges join in order of their top and leave for
  // good below their bottom: each sample row looks at the edges it crosses instead of all
  // of them, which keeps a stroke of many small pieces from costing pieces × rows. The
  // crossings found are exactly those of testing every edge.
  std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.y0 < b.y0; });
  size_t next = 0;
  std::vector<edge> active;
  std::vector<double> cells(size_t(width) + 1);
  std::vector<cross> xs;
  for (int64_t row = top; row < bottom; ++row) {
    if (active.empty()) {
      if (next == edges.size()) break;
      // Nothing reaches this row: jump to the row of the next edge's top.
      const double skipTo = std::floor(edges[next].y0);
      if (skipTo > double(row)) {
        if (skipTo >= double(bottom)) break;
        row = int64_t(skipTo);
      }
    }
    std::fill(cells.begin(), cells.end(), 0.0);
    bool covered = false;
    for (int k = 0; k < kSamples; ++k) {
      const double y = double(row) + (k + 0.5) / kSamples;
      while (next < edges.size() && edges[next].y0 <= y) active.push_back(edges[next++]);
      std::erase_if(active, [y](const edge& e) { return e.y1 <= y; });
      xs.clear();
      for (const edge& e : active) {
        double x = e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
        // Finite ends far apart can overflow the difference; the weighted form never
        // gives NaN, so the crossing keeps its place in the winding.
        if (!std::isfinite(x)) {
          const double t = (y - e.y0) / (e.y1 - e.y0);
          x = e.x0 * (1 - t) + e.x1 * t;
        }
        xs.push_back(cross{x, e.dir});
      }
      if (xs.size() < 2) continue;
      std::sort(xs.begin(), xs.end(), [](const cross& a, const cross& b) { return a.x < b.x; });
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind = evenOdd ? (wind ^ 1) : wind + xs[i].dir;
        if (wind != 0) {
          span(cells, xs[i].x, xs[i + 1].x, 1.0 / kSamples);
          covered = true;
        }
      }
    }
    if (!covered) continue;
    for (int x = 0; x < width; ++x) {
      double s = std::min(1.0, cells[size_t(x)]) * opacity * c.A / 255;
      if (s > 0) {
        image::RGBA p = img.At(x, int(row));
        over(p, c.R, c.G, c.B, s);
        img.Set(x, int(row), p);
      }
    }
  }
}

int64_t drawCost(const std::vector<subpath>& paths, const style& s) {
  int64_t cost = 0;
  if (!s.fill.none)
    for (const subpath& sp : paths)
      if (sp.pts.size() > 2) cost += int64_t(sp.pts.size());
  if (s.stroke.none || !(s.width > 0)) return cost;
  // The disc test of outline, on the width in pixels.
  const bool discs = s.width * s.m.scale() / 2 >= kMinDiscRadius;
  const int64_t disc = 48;
  for (const subpath& sp : paths) {
    const int64_t n = int64_t(sp.pts.size());
    if (n < 2) continue;
    if (sp.closed) {
      cost += n * (4 + (discs ? disc : 0));  // the closing segment included, a join after each
    } else {
      cost += (n - 1) * 4;
      if (discs) cost += (n - 2) * disc + (s.cap == "round" ? 2 * disc : 0);
    }
  }
  return cost;
}

void draw(image::Image& img, const std::vector<subpath>& paths, const style& s) {
  std::vector<subpath> mapped;
  mapped.reserve(paths.size());
  for (const subpath& sp : paths) {
    subpath m{{}, sp.closed};
    m.pts.reserve(sp.pts.size());
    for (const pt& p : sp.pts) m.pts.push_back(s.m.apply(p));
    mapped.push_back(std::move(m));
  }
  if (!s.fill.none) {
    std::vector<std::vector<pt>> polys;
    for (const subpath& sp : mapped)
      if (sp.pts.size() > 2) polys.push_back(sp.pts);
    fill(img, polys, s.evenOdd, s.fill.c, s.fillOp * s.opacity);
  }
  if (!s.stroke.none && s.width > 0) {
    fill(img, outline(mapped, s.cap, s.width * s.m.scale()), false, s.stroke.c,
         s.strokeO * s.opacity);
  }
}

}  // namespace vorn::format::svg::detail
