/*
 * Checks shape definitions, bakes them into geom, and derives transformed outlines, bounds, chain
 * segments and mass from the result. CheckShape and buildGeom share one path, with polygons and
 * chains in their own builders. The local transform is applied while building, so stored points
 * are in body space and later calls need only the body's transform. Closed outlines are stored
 * counter-clockwise, and computeNormals must run after the points are final. A chain is handled as
 * a series of two-point convexes.
 */
#include <cmath>
#include <string>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

// Depends on the order of the variant's alternatives, so reordering them breaks this mapping. The
// empty alternative 0 also reports Circle; buildGeom tests the index itself to reject it.
GeometryKind Kind(const Geometry& g) {
  switch (g.index()) {
    case 2: return GeometryKind::Box;
    case 3: return GeometryKind::Capsule;
    case 4: return GeometryKind::Polygon;
    case 5: return GeometryKind::Chain;
    default: return GeometryKind::Circle;
  }
}

// Reads v, so the points must be set first. Counter-clockwise order makes the normals point
// outward: a bottom edge running along +X gets (0, -1). A two-point core gets one normal for each
// side.
void convex::computeNormals() {
  if (count == 2) {
    const Vec2 d = normalizeV(v[1].Sub(v[0]));
    n[0] = rightPerp(d);
    n[1] = n[0].Neg();
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    const int64_t j = i + 1 < count ? i + 1 : 0;
    n[i] = rightPerp(normalizeV(v[j].Sub(v[i])));
  }
}

convex convex::transformed(const xform& xf) const {
  convex o;
  o.count = count;
  o.radius = radius;
  for (int64_t i = 0; i < 8; ++i) {
    if (i < count) {
      o.v[i] = xfApply(xf, v[i]);
      // Normals are directions, so they are rotated but not moved.
      o.n[i] = rotate(xf.q, n[i]);
    } else {
      o.v[i] = {};
      o.n[i] = {};
    }
  }
  o.centroid = xfApply(xf, centroid);
  return o;
}

// Bounds the core points first and then grows by the radius, which covers circles and capsules
// too: a circle at (2, 0) with radius 0.5 spans x 1.5 to 2.5. Needs at least one point, because
// v[0] is read unconditionally.
AABB2 convex::aabb(const xform& xf) const {
  Vec2 lo = xfApply(xf, v[0]), hi = lo;
  for (int64_t i = 1; i < count; ++i) {
    const Vec2 p = xfApply(xf, v[i]);
    lo = {lo.X < p.X ? lo.X : p.X, lo.Y < p.Y ? lo.Y : p.Y};
    hi = {hi.X > p.X ? hi.X : p.X, hi.Y > p.Y ? hi.Y : p.Y};
  }
  return {{lo.X - radius, lo.Y - radius}, {hi.X + radius, hi.Y + radius}};
}

Vec2 chainData::point(int64_t i) const {
  const int64_t n = int64_t(pts.size());
  // Wraps in both directions: with 3 points, -1 gives (3 - 1) % 3 = 2 and 4 gives 1. Adding n
  // first keeps the index from going negative.
  return pts[size_t((n + i % n) % n)];
}

// Also returns the points on either side, which collision needs to smooth joints. In a loop of 3,
// segment 2 runs from point 2 to point 0, and both neighbours are point 1. At the ends of an open
// chain the ghost points stand in.
convex chainData::segment(int64_t i, Vec2& before, Vec2& after) const {
  const int64_t n = int64_t(pts.size());
  convex c{};
  c.count = 2;
  c.v[0] = point(i);
  c.v[1] = point(i + 1);
  c.radius = 0;
  c.centroid = c.v[0].Add(c.v[1].Sub(c.v[0]).Scale(0.5f));
  c.computeNormals();
  if (loop) {
    before = point(i - 1);
    after = point(i + 2);
  } else {
    before = i > 0 ? pts[size_t(i - 1)] : ghostPrev;
    after = i + 2 < n ? pts[size_t(i + 2)] : ghostNext;
  }
  return c;
}

convex geom::child(int64_t i) const {
  if (kind == GeometryKind::Chain) {
    // The neighbours are required by segment but not used here.
    Vec2 b, a;
    return chain->segment(i, b, a);
  }
  return c;
}

AABB2 geom::childAABB(int64_t i, const xform& xf) const {
  if (kind == GeometryKind::Chain) {
    Vec2 b, a;
    return chain->segment(i, b, a).aabb(xf);
  }
  return c.aabb(xf);
}

// Splits the outline into triangles fanned from the first point and sums their area, centroid and
// inertia. Counter-clockwise order is required for a positive area. The inertia returned is about
// the centroid.
void polygonMass(const convex& c, float density, float& m, Vec2& centroid, float& inertia) {
  const Vec2 r = c.v[0];
  float area = 0, J = 0;
  Vec2 C{};
  for (int64_t i = 0; i < c.count; ++i) {
    const Vec2 e1 = c.v[i].Sub(r);
    const Vec2 e2 = c.v[i + 1 < c.count ? i + 1 : 0].Sub(r);
    const float D = cross(e1, e2);
    const float tri = D * 0.5f;
    area += tri;
    C = C.Add(e1.Add(e2).Scale(tri * (1.0f / 3.0f)));
    J += (D / 12.0f) * (e1.X * e1.X + e1.X * e2.X + e2.X * e2.X + e1.Y * e1.Y + e1.Y * e2.Y + e2.Y * e2.Y);
  }
  // A collapsed or clockwise outline ends here with no mass, which also avoids dividing by zero
  // below.
  if (area <= 0) {
    m = 0;
    centroid = c.v[0];
    inertia = 0;
    return;
  }
  C = C.Scale(1.0f / area);
  m = density * area;
  centroid = r.Add(C);
  // J is about the first point, so the parallel axis theorem moves it to the centroid. For a unit
  // square of density 1, 2/3 - 1 * 0.5 = 1/6.
  inertia = density * J - m * C.Dot(C);
}

// Inertia is about the returned centre, not the body origin, so a caller combining shapes has to
// shift it. Chains fall to the default case and weigh nothing.
void geom::mass(float density, float& m, Vec2& cen, float& inertia) const {
  switch (kind) {
    case GeometryKind::Circle: {
      const float R = c.radius;
      m = 3.1415927f * density * R * R;
      cen = c.v[0];
      inertia = R * (0.5f * m * R);
      return;
    }
    case GeometryKind::Capsule: {
      const float R = c.radius;
      const Vec2 d = c.v[1].Sub(c.v[0]);
      const float L = d.Len();
      const float h = L / 2;
      const float mb = 2 * density * R * L;
      const float mc = 3.1415927f * density * R * R;
      m = mb + mc;
      cen = c.v[0].Add(d.Scale(0.5f));
      // Distance from a half disc's flat side to its centroid, 4R / (3 pi). The caps lie beyond
      // the ends of the core, so the inertia below needs this offset as well as h.
      const float lc = 4 * R / 9.424778f;
      inertia = mc * (0.5f * R * R + h * h + 2 * h * lc) + mb * (L * L + 4 * R * R) / 12;
      return;
    }
    case GeometryKind::Box:
    case GeometryKind::Polygon: polygonMass(c, density, m, cen, inertia); return;
    default:
      m = 0;
      cen = c.centroid;
      inertia = 0;
  }
}

// Zero is allowed for all three values. The first bad one is reported, friction before restitution
// before density.
errs::Status validShapeDef(const ShapeDef& d) {
  auto ok = [](float v) { return std::isfinite(v) && v >= 0; };
  if (!ok(d.Friction)) return badU("friction must be non-negative and finite");
  if (!ok(d.Restitution)) return badU("restitution must be non-negative and finite");
  if (!ok(d.Density)) return badU("density must be non-negative and finite");
  return {};
}

namespace {

// The count is checked before anything is copied, because pts has room for 8. All tests use the
// points as given; placement comes last.
errs::Status buildPolygonGeom(const Polygon& p, Rot lq, Vec2 lp, float slop, geom& out) {
  if (p.N < 3 || p.N > 8) return badU("polygon needs 3..8 points, got " + std::to_string(p.N));
  const int64_t n = p.N;
  Vec2 pts[8];
  for (int64_t i = 0; i < n; ++i) {
    if (!finiteV(p.Pts[size_t(i)])) return badU("polygon point " + std::to_string(i) + " is not finite");
    pts[i] = p.Pts[size_t(i)];
  }
  // Compares every pair, not just neighbours, so an outline that comes back to an earlier point is
  // rejected too. Squared lengths avoid a square root.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j)
      if (pts[j].Sub(pts[i]).LenSq() < slop * slop)
        return badU("polygon points " + std::to_string(i) + " and " + std::to_string(j) +
                    " are closer than linear slop");
  float twice = 0;
  // The shoelace sum gives twice the signed area, positive for counter-clockwise order. A
  // clockwise unit square gives -2 and is reversed below.
  for (int64_t i = 0; i < n; ++i) twice += cross(pts[i], pts[i + 1 < n ? i + 1 : 0]);
  if (std::fabs(twice) * 0.5f < slop * slop) return badU("polygon is degenerate");
  if (twice < 0)
    for (int64_t i = 0; i < n / 2; ++i) std::swap(pts[i], pts[n - 1 - i]);
  // Must follow the reversal, because it demands a left turn at each corner. The edges are unit
  // length, so the cross product is the sine of the turn: (0, 0), (1, 0), (2, 0) gives 0 and fails
  // at point 1.
  for (int64_t i = 0; i < n; ++i) {
    const Vec2 e1 = normalizeV(pts[(i + 1) % n].Sub(pts[i]));
    const Vec2 e2 = normalizeV(pts[(i + 2) % n].Sub(pts[(i + 1) % n]));
    if (!(cross(e1, e2) > 0.0001f))
      return badU("polygon is not strictly convex at point " + std::to_string((i + 1) % n));
  }
  out.kind = GeometryKind::Polygon;
  out.c = convex{};
  out.c.count = n;
  for (int64_t i = 0; i < n; ++i) out.c.v[i] = rotate(lq, pts[i]).Add(lp);
  out.c.computeNormals();
  float m, I;
  // Called for the centroid alone; the mass and inertia at density 1 are discarded.
  polygonMass(out.c, 1, m, out.c.centroid, I);
  return {};
}

errs::Status buildChainGeom(const Chain& ch, Rot lq, Vec2 lp, float slop, geom& out) {
  const size_t n = ch.Pts.size();
  if (n < 2) return badU("chain needs at least 2 points");
  if (ch.Loop && n < 3) return badU("chain loop needs at least 3 points");
  if (n > 4096) return badU("chain has " + std::to_string(n) + " points, the limit is 4096");
  auto cd = std::make_unique<chainData>();
  cd->loop = ch.Loop;
  cd->pts.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!finiteV(ch.Pts[i])) return badU("chain point " + std::to_string(i) + " is not finite");
    cd->pts.push_back(rotate(lq, ch.Pts[i]).Add(lp));
  }
  // A loop has one more segment, from the last point back to the first, which the modulus below
  // handles.
  const size_t segs = ch.Loop ? n : n - 1;
  for (size_t i = 0; i < segs; ++i)
    if (cd->pts[(i + 1) % n].Sub(cd->pts[i]).LenSq() < slop * slop)
      return badU("chain segment " + std::to_string(i) + " is shorter than linear slop");
  cd->ghostPrev = cd->ghostNext = {};
  if (!ch.Loop) {
    if (!finiteV(ch.GhostPrev) || !finiteV(ch.GhostNext)) return badU("chain ghost vertices are not finite");
    const Vec2 zero{};
    // A zero ghost means unset, and one within the slop of the end point is unusable. Both are
    // replaced by mirroring the previous point through the end, which continues the segment
    // straight: end (2, 1) and previous (1, 0) give (3, 2). The zero test is on the value before
    // placement.
    auto ghost = [&](Vec2 g, Vec2 end, Vec2 prev) {
      if (!(g == zero)) {
        const Vec2 placed = rotate(lq, g).Add(lp);
        if (!(placed.Sub(end).LenSq() < slop * slop)) return placed;
      }
      return end.Scale(2).Sub(prev);
    };
    cd->ghostPrev = ghost(ch.GhostPrev, cd->pts[0], cd->pts[1]);
    cd->ghostNext = ghost(ch.GhostNext, cd->pts[n - 1], cd->pts[n - 2]);
  }
  Vec2 sum{};
  for (const Vec2& p : cd->pts) sum = sum.Add(p);
  out.kind = GeometryKind::Chain;
  out.c = convex{};
  // A plain average of the points, not weighted by segment length.
  out.c.centroid = sum.Scale(1.0f / float(n));
  out.chain = std::move(cd);
  return {};
}

}  // namespace

// Clears out first, so a failed build leaves an empty geom and not the caller's earlier one. The
// slop is the smallest feature size accepted for boxes, polygons and chains.
errs::Status buildGeom(const Geometry& g, const Transform& local, float slop, geom& out) {
  out = geom{};
  if (!finiteV(local.Position) || !std::isfinite(local.Angle)) return badU("local transform is not finite");
  if (g.index() == 0) return badU("shape has no geometry");
  const Rot lq = makeRot(local.Angle);
  const Vec2 lp = local.Position;
  errs::Status st;
  if (auto* c = std::get_if<Circle>(&g)) {
    if (!std::isfinite(c->R) || !(c->R > 0)) return badU("circle radius " + fmtV(c->R) + " must be positive");
    out.kind = GeometryKind::Circle;
    out.c.count = 1;
    out.c.v[0] = lp;
    out.c.radius = c->R;
    out.c.centroid = lp;
  } else if (auto* b = std::get_if<Box>(&g)) {
    if (!finiteV(b->Half) || !(b->Half.X > slop) || !(b->Half.Y > slop))
      return badU("box half extents " + fmtV(b->Half) + " must exceed linear slop " + fmtV(slop));
    const float hx = b->Half.X, hy = b->Half.Y;
    const Vec2 corners[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    out.kind = GeometryKind::Box;
    out.c.count = 4;
    // The corners are listed counter-clockwise and rotation preserves that, so the edges before
    // rotation are bottom, right, top and left in index order.
    for (int i = 0; i < 4; ++i) out.c.v[i] = rotate(lq, corners[i]).Add(lp);
    out.c.computeNormals();
    out.c.centroid = lp;
  } else if (auto* cap = std::get_if<Capsule>(&g)) {
    if (!std::isfinite(cap->HalfLen) || !std::isfinite(cap->R) || !(cap->R > 0) || !(cap->HalfLen > 0))
      return badU("capsule half length " + fmtV(cap->HalfLen) + " and radius " + fmtV(cap->R) + " must be positive");
    if (!(cap->HalfLen > slop)) {
      // A core no longer than the slop cannot give a stable edge normal: such a capsule
      // (a square visual fitted by a capsule) is built as a circle of its radius.
      out.kind = GeometryKind::Circle;
      out.c.count = 1;
      out.c.v[0] = lp;
      out.c.radius = cap->R;
      out.c.centroid = lp;
      return {};
    }
    out.kind = GeometryKind::Capsule;
    out.c.count = 2;
    out.c.v[0] = rotate(lq, {-cap->HalfLen, 0}).Add(lp);
    out.c.v[1] = rotate(lq, {cap->HalfLen, 0}).Add(lp);
    out.c.radius = cap->R;
    out.c.computeNormals();
    out.c.centroid = lp;
  } else if (auto* p = std::get_if<Polygon>(&g)) {
    st = buildPolygonGeom(*p, lq, lp, slop, out);
  } else if (auto* ch = std::get_if<Chain>(&g)) {
    st = buildChainGeom(*ch, lq, lp, slop, out);
  }
  if (!st) out = geom{};
  return st;
}

// Builds into a throwaway geom, so it applies the same geometry rules as a real build with that
// slop. A slop that is zero, negative or NaN becomes 0.005.
errs::Status CheckShape(const ShapeDef& def, float linearSlop) {
  if (!(linearSlop > 0)) linearSlop = 0.005f;
  if (auto s = validShapeDef(def); !s) return s;
  geom g;
  return buildGeom(def.Geometry, def.Local, linearSlop, g);
}

}  // namespace vorn::modules::physics::world
