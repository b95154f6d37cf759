// Collider geometry: handles, outlines, convexity and the grid snap shared by the
// gizmos, the overlay and the bounds.
#include <cmath>
#include <numbers>

#include "vorn/editor/core/gizmo/rect.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::modules::physics::editor {

namespace {

// The polygon vertex limit of the physics bridge: a full polygon gets no midpoints.
constexpr size_t kPhysicsMaxPolygon = 8;

}  // namespace

// Lists a collider's handles in node coordinates, offset included, and returns the vector it was
// given. The order is a contract: the collider gizmo turns a position in this list into a part
// number. Vertices come before midpoints, so a triangle gives three points and then three
// midpoints.
std::vector<handle>& handles(const comp::Collider& c, std::vector<handle>& out) {
  out.clear();
  const Vec2 o = c.Common.Offset;
  switch (c.Kind) {
    case comp::KindBox: {
      const vorn::core::mathx::Rect r{o.X - c.Size.X / 2, o.Y - c.Size.Y / 2, c.Size.X, c.Size.Y};
      for (int i = 0; i < 8; ++i)
        out.push_back({gizmo::RectPoint(r, i), hPoint, i, float(gizmo::kRectHandles[size_t(i)].X),
                       float(gizmo::kRectHandles[size_t(i)].Y)});
      break;
    }
    case comp::KindCircle:
      out.push_back({{o.X + c.Radius, o.Y}, hPoint, 0, 1, 0});
      break;
    case comp::KindCapsule:
      // Indices 0 and 1 are the two ends and 2 is the radius; the gizmo's Update tells them apart
      // by this index.
      out.push_back({{o.X + c.Length / 2, o.Y}, hPoint, 0, 1, 0});
      out.push_back({{o.X - c.Length / 2, o.Y}, hPoint, 1, -1, 0});
      out.push_back({{o.X, o.Y - c.Radius}, hPoint, 2, 0, -1});
      break;
    case comp::KindPolygon:
    case comp::KindEdge: {
      const auto pts = c.Pts();
      for (size_t i = 0; i < pts.size(); ++i) out.push_back({o.Add(pts[i]), hPoint, int(i), 0, 0});
      // Without two points there is no segment, and for an empty edge the unsigned size() - 1
      // below would wrap round.
      if (pts.size() < 2) break;
      size_t segs = 0;
      if (c.Kind == comp::KindPolygon)
        segs = pts.size() >= kPhysicsMaxPolygon ? 0 : pts.size();
      else
        segs = pts.size() - 1 + (c.Loop ? 1 : 0);
      // A midpoint carries the index of its segment's first point, and the remainder joins the
      // last point to the first. An edge of three points has two segments, or three when it loops.
      for (size_t i = 0; i < segs; ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        out.push_back({o.Add(a.Add(b).Scale(0.5f)), hMid, int(i), 0, 0});
      }
      break;
    }
  }
  return out;
}

// Appends n + 1 points, both ends included; n must be above zero. With n = 12 over half a turn,
// that is 13 points 15 degrees apart.
void arc(std::vector<Vec2>& out, int n, Vec2 centre, float radius, float from, float to) {
  for (int i = 0; i <= n; ++i) {
    const float a = from + float(i) * (to - from) / float(n);
    out.push_back({centre.X + radius * std::cos(a), centre.Y + radius * std::sin(a)});
  }
}

// Fills out with the outline in node coordinates and returns whether the caller should close it;
// an edge that doesn't loop stays open.
bool outline(const comp::Collider& c, std::vector<Vec2>& out) {
  out.clear();
  constexpr float pi = std::numbers::pi_v<float>;
  const Vec2 o = c.Common.Offset;
  switch (c.Kind) {
    case comp::KindBox: {
      const float hx = c.Size.X / 2, hy = c.Size.Y / 2;
      out.push_back({o.X - hx, o.Y - hy});
      out.push_back({o.X + hx, o.Y - hy});
      out.push_back({o.X + hx, o.Y + hy});
      out.push_back({o.X - hx, o.Y + hy});
      return true;
    }
    case comp::KindCircle:
      arc(out, 32, o, c.Radius, 0, 2 * pi);
      return true;
    case comp::KindCapsule: {
      // Length runs from tip to tip, so the cap centres sit a radius inside the ends: length 1 and
      // radius 0.25 give h = 0.25. A length below twice the radius gives h = 0, which is a circle.
      const float h = std::max(c.Length / 2 - c.Radius, 0.0f);
      arc(out, 12, {o.X + h, o.Y}, c.Radius, -pi / 2, pi / 2);
      arc(out, 12, {o.X - h, o.Y}, c.Radius, pi / 2, 3 * pi / 2);
      return true;
    }
    case comp::KindPolygon:
    case comp::KindEdge:
      for (Vec2 p : c.Pts()) out.push_back(o.Add(p));
      return c.Kind == comp::KindPolygon || c.Loop;
  }
  return false;
}

void drawPoly(render::debug::Draw& d, std::span<const Vec2> pts, bool closed, Color c, const Mat3& m) {
  if (pts.empty()) return;
  Vec2 first = m.Apply(pts[0]), prev = first;
  for (size_t i = 1; i < pts.size(); ++i) {
    const Vec2 p = m.Apply(pts[i]);
    d.Line(prev, p, c);
    prev = p;
  }
  // With two points the closing line would just retrace the first one.
  if (closed && pts.size() > 2) d.Line(prev, first, c);
}

// Compares the turn at each corner: all must go the same way, so either winding passes. A corner
// that is almost straight fails too, as do fewer than three points.
bool convex(std::span<const Vec2> pts) {
  const size_t n = pts.size();
  if (n < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vec2 a = pts[i], b = pts[(i + 1) % n], c = pts[(i + 2) % n];
    const Vec2 ab = b.Sub(a), bc = c.Sub(b);
    const float cross = ab.X * bc.Y - ab.Y * bc.X;
    if (std::fabs(cross) < 1e-6f) return false;
    const int s = cross > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

Vec2 snap(Vec2 p, float step) { return gizmo::SnapPoint(p, step); }

}  // namespace vorn::modules::physics::editor
