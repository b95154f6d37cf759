// The shadow mask geometry of one local light: for each casting edge, the region of the
// light's square that lies behind the edge as seen from the light (the square clipped by
// the two rays through the edge's ends and by the edge's own line), as a triangle fan.
#include <algorithm>
#include <array>
#include <cmath>

#include "vorn/render/lighting/lighting.hpp"

namespace vorn::render::lighting {

namespace errs = core::errs;

namespace {

// A point relative to the light, first in world units and later divided by the range, where the
// light's square is [-1, 1]².
struct shadowPoint {
  double x, y;
};

// Cohen–Sutherland on [-1, 1]², bounded to twelve steps.
bool shadowClipSegment(shadowPoint& a, shadowPoint& b) {
  // One bit for each side the point lies beyond; a corner region sets two, so (-2, 3) gives 1 | 8
  // = 9.
  auto code = [](const shadowPoint& p) {
    int c = 0;
    if (p.x < -1) c |= 1;
    if (p.x > 1) c |= 2;
    if (p.y < -1) c |= 4;
    if (p.y > 1) c |= 8;
    return c;
  };
  for (int i = 0; i < 12; ++i) {
    const int ca = code(a), cb = code(b);
    if ((ca | cb) == 0) return true;
    // A shared bit puts both ends beyond the same side. Past this test q does not share the side
    // being cut, so the divisors below cannot be zero.
    if ((ca & cb) != 0) return false;
    const int out = ca != 0 ? ca : cb;
    shadowPoint& p = ca != 0 ? a : b;
    const shadowPoint q = ca != 0 ? b : a;
    if (out & 8) {
      // For p = (0, 2) and q = (2, 0), x becomes 0 + 2 * (-1) / (-2) = 1, so p moves to (1, 1).
      p = {p.x + (q.x - p.x) * (1 - p.y) / (q.y - p.y), 1};
    } else if (out & 4) {
      p = {p.x + (q.x - p.x) * (-1 - p.y) / (q.y - p.y), -1};
    } else if (out & 2) {
      p = {1, p.y + (q.y - p.y) * (1 - p.x) / (q.x - p.x)};
    } else {
      p = {-1, p.y + (q.y - p.y) * (-1 - p.x) / (q.x - p.x)};
    }
  }
  return false;
}

using shadowPoly = std::array<shadowPoint, 12>;

// Sutherland–Hodgman against A x + B y + C >= 0.
int shadowClipPoly(const shadowPoly& in, int n, shadowPoly& out, double A, double B, double C) {
  // Walks the edges from prev to cur, adding the crossing point when just one end is kept, then
  // cur if it is kept. in and out must be different arrays, since in is still read while out is
  // written. A cut adds at most one corner to a convex polygon, so the square has at most seven
  // after three cuts. With n = 0 the loop does not run and the result is 0.
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const shadowPoint& prev = in[size_t((i + n - 1) % n)];
    const shadowPoint& cur = in[size_t(i)];
    const double fp = A * prev.x + B * prev.y + C, fc = A * cur.x + B * cur.y + C;
    if ((fp >= 0) != (fc >= 0) && m < 12) {
      // The signs differ, so the divisor is not zero; fp = 1 and fc = -3 give t = 0.25.
      const double t = fp / (fp - fc);
      out[size_t(m++)] = {prev.x + t * (cur.x - prev.x), prev.y + t * (cur.y - prev.y)};
    }
    if (fc >= 0 && m < 12) out[size_t(m++)] = cur;
  }
  return m;
}

// Whether the light (the origin) lies inside or on a closed contour of points relative
// to it.
bool shadowContains(const std::vector<Vec2>& pts, int64_t first, int64_t count, Vec2 light) {
  // Counts the edges crossed by a ray from the light towards +X; an odd number means inside. Lying
  // on an edge or a corner returns true at once.
  bool inside = false;
  for (int64_t i = 0; i < count; ++i) {
    const Vec2 pa = pts[size_t(first + (i + count - 1) % count)], pb = pts[size_t(first + i)];
    const double ax = double(pa.X) - light.X, ay = double(pa.Y) - light.Y;
    const double bx = double(pb.X) - light.X, by = double(pb.Y) - light.Y;
    const double cross = ax * by - ay * bx;
    if (cross == 0 && std::min(ax, bx) <= 0 && 0 <= std::max(ax, bx) && std::min(ay, by) <= 0 && 0 <= std::max(ay, by))
      return true;
    // A point level with the light counts as below it, so a corner shared by two edges is not
    // counted twice. Level edges are skipped, which keeps by - ay from being zero.
    if ((ay > 0) != (by > 0)) {
      const double x = ax + (0 - ay) * (bx - ax) / (by - ay);
      if (x > 0) inside = !inside;
    }
  }
  return inside;
}

void shadowFullMask(std::vector<Vec2>& out) {
  out.clear();
  out.insert(out.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
}

}  // namespace

// Works through the occluders in order and appends a fan for each casting edge. A light on or
// inside a caster replaces everything gathered so far with the full mask.
errs::Error BuildShadow(const Light* l, const Input* in, std::vector<Vec2>& out) {
  out.clear();
  if (l == nullptr || in == nullptr || l->Type == TypeDirectional || l->Type > TypeSprite || !std::isfinite(l->Range) ||
      !(l->Range > 0) || !std::isfinite(l->Position.X) || !std::isfinite(l->Position.Y))
    return errs::Plain("LGT001: shadow masks require a finite local light with positive range");
  const std::vector<Vec2>& pts = in->Points;
  const double range = l->Range;
  for (const Occluder& o : in->Occluders) {
    // Occluders on other layers are skipped before validation, so a malformed contour there cannot
    // fail the build.
    if ((o.Layers & l->ShadowCasterMask) == 0) continue;
    const bool valid =
        o.First >= 0 && o.Count >= 2 && !(o.Closed && o.Count < 3) && uint64_t(o.First) + uint64_t(o.Count) <= pts.size();
    // Starting from valid keeps the loop from reading points outside the list.
    bool finite = valid;
    for (int64_t i = 0; finite && i < o.Count; ++i) {
      const Vec2 p = pts[size_t(o.First + i)];
      finite = std::isfinite(p.X) && std::isfinite(p.Y);
    }
    if (!valid || o.Cull > CullCounterClockwise || !finite) {
      out.clear();
      return errs::Plain("LGT004: invalid shadow contour or point range");
    }
    AABB2 b = o.Bounds;
    if (b.Min.X == 0 && b.Min.Y == 0 && b.Max.X == 0 && b.Max.Y == 0) {
      b = {pts[size_t(o.First)], pts[size_t(o.First)]};
      for (int64_t i = 1; i < o.Count; ++i) {
        const Vec2 p = pts[size_t(o.First + i)];
        b.Min = {std::min(b.Min.X, p.X), std::min(b.Min.Y, p.Y)};
        b.Max = {std::max(b.Max.X, p.X), std::max(b.Max.Y, p.Y)};
      }
    }
    if (b.Max.X < l->Position.X - l->Range || b.Min.X > l->Position.X + l->Range || b.Max.Y < l->Position.Y - l->Range ||
        b.Min.Y > l->Position.Y + l->Range)
      continue;
    if (o.Closed) {
      const Vec2 p0 = pts[size_t(o.First)];
      double area = 0;
      for (int64_t i = 1; i + 1 < o.Count; ++i) {
        const Vec2 a = pts[size_t(o.First + i)], c = pts[size_t(o.First + i + 1)];
        area += (double(a.X) - p0.X) * (double(c.Y) - p0.Y) - (double(a.Y) - p0.Y) * (double(c.X) - p0.X);
      }
      // Must come before the containment test, which would report a light lying on a flattened
      // contour as covered.
      if (area == 0) continue;
      if (shadowContains(pts, o.First, o.Count, l->Position)) {
        shadowFullMask(out);
        return {};
      }
    }
    // An open contour of n points has n - 1 edges; a closed one adds the edge from last to first,
    // reached by the modulo below.
    const int64_t edges = o.Closed ? o.Count : o.Count - 1;
    for (int64_t e = 0; e < edges; ++e) {
      const Vec2 pa = pts[size_t(o.First + e)], pb = pts[size_t(o.First + (e + 1) % o.Count)];
      const shadowPoint a{double(pa.X) - l->Position.X, double(pa.Y) - l->Position.Y};
      const shadowPoint c{double(pb.X) - l->Position.X, double(pb.Y) - l->Position.Y};
      if (a.x == c.x && a.y == c.y) continue;
      // The sign tells which way the edge turns around the light: (-5, 5) to (5, 5) gives -25 - 25
      // = -50.
      const double m = a.x * c.y - a.y * c.x;
      if (o.Cull == CullClockwise && m < 0) continue;
      if (o.Cull == CullCounterClockwise && m > 0) continue;
      // The light is on the edge's line. Between the ends it is covered entirely; beyond them the
      // edge is seen end-on and casts nothing. Culling has no say here.
      if (m == 0) {
        if (std::min(a.x, c.x) <= 0 && 0 <= std::max(a.x, c.x) && std::min(a.y, c.y) <= 0 && 0 <= std::max(a.y, c.y)) {
          shadowFullMask(out);
          return {};
        }
        continue;
      }
      shadowPoint p0{a.x / range, a.y / range}, p1{c.x / range, c.y / range};
      // An edge wholly outside the square can only shade points that are outside as well.
      if (!shadowClipSegment(p0, p1)) continue;
      if (p0.x == p1.x && p0.y == p1.y) continue;
      const double u = p0.x * p1.y - p1.x * p0.y;
      if (u == 0) continue;
      // s flips all three half-planes together, so both edge directions use the same cuts.
      const double s = u < 0 ? -1 : 1;
      shadowPoly poly{}, next{};
      poly[0] = {-1, -1};
      poly[1] = {1, -1};
      poly[2] = {1, 1};
      poly[3] = {-1, 1};
      int n = 4;
      // Two cuts keep the wedge between the rays, the third the side of the edge away from the
      // light. For (-0.5, 0.5) to (0.5, 0.5), u = -0.5 and s = -1, and the cuts are x + y >= 0, y
      // >= x and y >= 0.5. The arrays swap roles at each cut, so the result ends in next.
      n = shadowClipPoly(poly, n, next, -s * p0.y, s * p0.x, 0);
      n = shadowClipPoly(next, n, poly, s * p1.y, -s * p1.x, 0);
      n = shadowClipPoly(poly, n, next, s * (p1.y - p0.y), -s * (p1.x - p0.x), -s * u);
      if (n < 3) continue;
      if (out.size() + size_t(n - 2) * 3 > kMaxShadowVertices) {
        out.clear();
        return errs::Plain("LGT008: shadow triangle budget exceeded");
      }
      std::array<Vec2, 12> mask{};
      for (int i = 0; i < n; ++i)
        mask[size_t(i)] = {std::clamp(float(next[size_t(i)].x) * 0.5f + 0.5f, 0.0f, 1.0f),
                           std::clamp(float(next[size_t(i)].y) * 0.5f + 0.5f, 0.0f, 1.0f)};
      for (int i = 1; i + 1 < n; ++i) {
        const Vec2 v0 = mask[0], v1 = mask[size_t(i)], v2 = mask[size_t(i + 1)];
        // A corner lying exactly on a cut can be emitted twice, which would leave triangles
        // without area.
        if (v0 == v1 || v1 == v2 || v0 == v2) continue;
        out.push_back(v0);
        out.push_back(v1);
        out.push_back(v2);
      }
    }
  }
  return {};
}

}  // namespace vorn::render::lighting
