/*
 * Turns the world's state into lines and circles on a caller's Drawer without changing the world.
 * DebugDraw makes separate passes over bodies, tree boxes, joints and contacts, each pass testing
 * liveness because the containers can hold unused slots. Shape points are stored relative to the
 * body and go through its transform on the way out. Colour is chosen once per body by bodyColor
 * and passed down to drawShape, except that trigger shapes have their own.
 */
#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {

constexpr Color kStaticColor{0.5f, 0.85f, 0.5f, 1};
constexpr Color kKinematicColor{0.5f, 0.6f, 0.95f, 1};
constexpr Color kAsleepColor{0.55f, 0.55f, 0.55f, 1};
constexpr Color kAwakeColor{0.95f, 0.7f, 0.55f, 1};
constexpr Color kTriggerColor{1, 0.9f, 0.3f, 0.6f};
constexpr Color kProxyColor{0.6f, 0.4f, 0.8f, 0.7f};
constexpr Color kCenterColor{1, 1, 1, 1};
constexpr Color kVelocityColor{0.3f, 1, 0.4f, 1};
constexpr Color kJointColor{0.5f, 0.8f, 0.8f, 1};
constexpr Color kContactApart{0.3f, 0.9f, 1, 1};
constexpr Color kContactTouch{1, 0.25f, 0.25f, 1};
constexpr Color kIslandPalette[8] = {
    {0.95f, 0.45f, 0.35f, 1}, {0.35f, 0.75f, 0.95f, 1}, {0.55f, 0.9f, 0.4f, 1},  {0.95f, 0.8f, 0.3f, 1},
    {0.8f, 0.45f, 0.95f, 1},  {0.3f, 0.9f, 0.8f, 1},    {0.95f, 0.55f, 0.75f, 1}, {0.65f, 0.65f, 0.95f, 1},
};

// Islands whose numbers differ by a multiple of 8 share a colour: 3, 11 and -3 all take entry 3.
Color islandColor(int32_t island) {
  // Negation in 32-bit wrap-around arithmetic: the smallest int32 stays itself, whose
  // remainder is 0.
  const int32_t a = island < 0 ? int32_t(0u - uint32_t(island)) : island;
  int32_t idx = a % 8;
  if (idx < 0) idx = -idx;
  return kIslandPalette[idx];
}

// The order of the tests is the priority: type, then sleep, then island. Static and sleeping
// bodies therefore keep their own colours even with DrawIslands set.
Color bodyColor(const body& b, DebugFlags flags) {
  if (b.typ == BodyType::Static) return kStaticColor;
  if (b.typ == BodyType::Kinematic) return kKinematicColor;
  if (!b.awake) return kAsleepColor;
  if (flags & DrawIslands) return islandColor(b.island);
  return kAwakeColor;
}

void drawCross(Drawer& d, Vec2 p, float size, Color c) {
  const float h = size * 0.5f;
  d.Line({p.X - h, p.Y}, {p.X + h, p.Y}, c);
  d.Line({p.X, p.Y - h}, {p.X, p.Y + h}, c);
}

// An open run of n points gives n - 1 lines. Closing needs more than two points, since with two it
// would draw the same line again.
void drawPoly(Drawer& d, const Vec2* pts, int64_t n, bool closed, Color c) {
  for (int64_t i = 0; i + 1 < n; ++i) d.Line(pts[i], pts[i + 1], c);
  if (closed && n > 2) d.Line(pts[n - 1], pts[0], c);
}

void drawBox(Drawer& d, const AABB2& b, Color c) {
  const Vec2 p1 = b.Min, p2{b.Max.X, b.Min.Y}, p3 = b.Max, p4{b.Min.X, b.Max.Y};
  d.Line(p1, p2, c);
  d.Line(p2, p3, c);
  d.Line(p3, p4, c);
  d.Line(p4, p1, c);
}

void drawShape(Drawer& d, const shape& s, const xform& xf, Color col) {
  if (s.disabled) return;
  const convex& c = s.g.c;
  switch (s.g.kind) {
    case GeometryKind::Circle: {
      const Vec2 ctr = xfApply(xf, c.v[0]);
      d.Circle(ctr, c.radius, 20, col);
      // The spoke follows the shape's rotation, which a bare circle would not show.
      d.Line(ctr, ctr.Add(rotate(xf.q, {c.radius, 0})), col);
      return;
    }
    case GeometryKind::Capsule: {
      const Vec2 a = xfApply(xf, c.v[0]), b = xfApply(xf, c.v[1]);
      const Vec2 u = normalizeV(b.Sub(a));
      // The axis direction turned a quarter and scaled to the radius; adding and subtracting it
      // gives the two straight sides.
      const Vec2 off{c.radius * u.Y, -c.radius * u.X};
      d.Line(a.Add(off), b.Add(off), col);
      d.Line(a.Sub(off), b.Sub(off), col);
      d.Circle(a, c.radius, 16, col);
      d.Circle(b, c.radius, 16, col);
      return;
    }
    case GeometryKind::Box:
    case GeometryKind::Polygon: {
      // Eight is the most a convex holds, and buildGeom rejects larger polygons, so count cannot
      // run past this array.
      Vec2 pts[8];
      for (int64_t i = 0; i < c.count; ++i) pts[i] = xfApply(xf, c.v[i]);
      drawPoly(d, pts, c.count, true, col);
      return;
    }
    case GeometryKind::Chain: {
      const chainData& ch = *s.g.chain;
      const int64_t segs = ch.segments();
      for (int64_t i = 0; i < segs; ++i) {
        // point wraps its index, so the last segment of a loop ends at point 0 without a special
        // case.
        const Vec2 p = xfApply(xf, ch.point(i)), q = xfApply(xf, ch.point(i + 1));
        d.Line(p, q, col);
        if (s.oneSided) {
          const Vec2 u = normalizeV(q.Sub(p));
          const Vec2 m = p.Add(q.Sub(p).Scale(0.5f));
          // The tick starts at the midpoint and points to the segment's front: for a segment
          // running along +X it goes towards -Y. This is the side of normal 0 from
          // chainData::segment.
          d.Line(m, m.Add(Vec2{u.Y, -u.X}.Scale(0.2f)), col);
        }
      }
      return;
    }
  }
}

}  // namespace

void World::DebugDraw(Drawer& d, DebugFlags flags) const {
  for (size_t i = 0; i < bodies.items.size(); ++i) {
    if (!bodies.alive[i]) continue;
    const body& b = bodies.items[i];
    if (b.dead) continue;
    const Color c = bodyColor(b, flags);
    if (flags & DrawShapes)
      for (ShapeHandle sh : b.shapes) {
        // The index is used without checking the rest of the handle, so this relies on a body's
        // list holding only current shapes.
        const shape& s = shapes.items[sh.Index];
        drawShape(d, s, b.xf, s.trigger ? kTriggerColor : c);
      }
    if (flags & DrawCenters) drawCross(d, b.center, 0.15f, kCenterColor);
    // The line is a tenth of the velocity: a speed of 3 draws 0.3 units. A body at rest still
    // emits a line of zero length.
    if ((flags & DrawVelocities) && b.typ != BodyType::Static && b.awake)
      d.Line(b.center, b.center.Add(b.v.Scale(0.1f)), kVelocityColor);
  }
  if (flags & DrawAABBs)
    for (size_t i = 0; i < shapes.items.size(); ++i) {
      if (!shapes.alive[i] || shapes.items[i].dead) continue;
      // Draws the box stored in the tree, not one computed from the shape's present position. A
      // chain has one proxy per segment and so gives several boxes.
      for (int32_t id : shapes.items[i].proxies) drawBox(d, tr.fat(id), kProxyColor);
    }
  if (flags & DrawJoints)
    for (size_t i = 0; i < joints.items.size(); ++i) {
      if (!joints.alive[i]) continue;
      const joint& j = joints.items[i];
      const body& A = bodies.items[j.a.Index];
      const body& B = bodies.items[j.b.Index];
      // The anchors are stored in each body's own space. The line between the two placed anchors
      // shows how far apart the joint currently holds them.
      const Vec2 pa = xfApply(A.xf, j.localA), pb = xfApply(B.xf, j.localB);
      d.Line(A.center, pa, kJointColor);
      d.Line(pa, pb, kJointColor);
      d.Line(pb, B.center, kJointColor);
      if (j.kind == JointKind::Revolute) d.Circle(pa, 0.08f, 8, kJointColor);
    }
  if (flags & DrawContacts)
    for (const contact& c : contacts) {
      if (!c.alive || c.trigger) continue;
      for (int64_t i = 0; i < c.m.Count; ++i) {
        const ManifoldPoint& p = c.m.Points[size_t(i)];
        // Small gaps up to and including the slop count as touching: with a slop of 0.005, a
        // separation of 0.004 gets the touch colour and 0.01 the apart colour.
        const Color k = p.Separation > cfg.LinearSlop ? kContactApart : kContactTouch;
        drawCross(d, p.Point, 0.1f, k);
        d.Line(p.Point, p.Point.Add(c.m.Normal.Scale(0.3f)), k);
      }
    }
}

}  // namespace vorn::modules::physics::world
