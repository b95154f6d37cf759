/*
 * Sweeps convex shapes through the world and reports overlaps, using a GJK distance routine on
 * point sets with a radius. The public casts check their input, build a world-space convex and
 * hand it to castProbe, which loads the query state q and runs castHit on each tree candidate.
 * castHit tries overlap at the start pose first and then castPair for the sweep; Penetration uses
 * the same overlap test through penHit. Since q is shared, one query must finish before the next
 * begins. Hit normals point from the shape that was hit towards the cast shape.
 */
#include <cmath>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

proxy proxyOf(const convex& c) {
  proxy p{};
  for (int64_t i = 0; i < c.count; ++i) p.v[i] = c.v[i];
  p.n = c.count;
  p.r = c.radius;
  return p;
}

namespace {

// A vertex of the difference shape B - A: diff is onB - onA, weight is its share in the closest
// point, and the indices let gjk spot a repeated support pair.
struct simplexVertex {
  Vec2 onA, onB, diff;
  float weight;
  int64_t idxA, idxB;
};

struct simplex {
  simplexVertex v[3];
  int count;

  // Points from the simplex towards the origin. For an edge from (1,-1) to (1,1) the cross product
  // is 2, so the left perpendicular (-2,0) is chosen, which faces the origin.
  Vec2 searchDir() const {
    if (count == 1) return v[0].diff.Neg();
    const Vec2 e = v[1].diff.Sub(v[0].diff);
    if (cross(e, v[0].diff.Neg()) > 0) return {-e.Y, e.X};
    return {e.Y, -e.X};
  }

  void witness(Vec2& pA, Vec2& pB) const {
    if (count == 1) {
      pA = v[0].onA;
      pB = v[0].onB;
    } else if (count == 2) {
      pA = v[0].onA.Scale(v[0].weight).Add(v[1].onA.Scale(v[1].weight));
      pB = v[0].onB.Scale(v[0].weight).Add(v[1].onB.Scale(v[1].weight));
    } else {
      pA = v[0].onA.Scale(v[0].weight).Add(v[1].onA.Scale(v[1].weight)).Add(v[2].onA.Scale(v[2].weight));
      // Three surviving vertices enclose the origin, so the shapes overlap and both witnesses are
      // made equal to give distance 0.
      pB = pA;
    }
  }

  // Finds the point of the segment closest to the origin. For w1 = (-1,1) and w2 = (3,1), d1 = 12
  // and d2 = 4, so the weights are 0.75 and 0.25 and the point is (0,1). A value at or below zero
  // means an end vertex is closest, and the other is dropped.
  void solve2() {
    const Vec2 w1 = v[0].diff, w2 = v[1].diff;
    const Vec2 e12 = w2.Sub(w1);
    const float d2 = -w1.Dot(e12);
    if (d2 <= 0) {
      v[0].weight = 1;
      count = 1;
      return;
    }
    const float d1 = w2.Dot(e12);
    if (d1 <= 0) {
      v[0] = v[1];
      v[0].weight = 1;
      count = 1;
      return;
    }
    const float inv = 1 / (d1 + d2);
    v[0].weight = d1 * inv;
    v[1].weight = d2 * inv;
    count = 2;
  }

  // Finds which vertex, edge or interior region of the triangle holds the point closest to the
  // origin, and moves the surviving vertices into the first slots. The factor n makes the signs of
  // t1, t2 and t3 independent of winding. In the interior case their sum is n squared, so the
  // weights add up to 1.
  void solve3() {
    const Vec2 w1 = v[0].diff, w2 = v[1].diff, w3 = v[2].diff;
    const Vec2 e12 = w2.Sub(w1), e13 = w3.Sub(w1), e23 = w3.Sub(w2);
    const float d12_1 = w2.Dot(e12), d12_2 = -w1.Dot(e12);
    const float d13_1 = w3.Dot(e13), d13_2 = -w1.Dot(e13);
    const float d23_1 = w3.Dot(e23), d23_2 = -w2.Dot(e23);
    const float n = cross(e12, e13);
    const float t1 = n * cross(w2, w3), t2 = n * cross(w3, w1), t3 = n * cross(w1, w2);
    if (d12_2 <= 0 && d13_2 <= 0) {
      v[0].weight = 1;
      count = 1;
    } else if (d12_1 > 0 && d12_2 > 0 && t3 <= 0) {
      const float inv = 1 / (d12_1 + d12_2);
      v[0].weight = d12_1 * inv;
      v[1].weight = d12_2 * inv;
      count = 2;
    } else if (d13_1 > 0 && d13_2 > 0 && t2 <= 0) {
      const float inv = 1 / (d13_1 + d13_2);
      v[0].weight = d13_1 * inv;
      v[2].weight = d13_2 * inv;
      v[1] = v[2];
      count = 2;
    } else if (d12_1 <= 0 && d23_2 <= 0) {
      v[0] = v[1];
      v[0].weight = 1;
      count = 1;
    } else if (d13_1 <= 0 && d23_1 <= 0) {
      v[0] = v[2];
      v[0].weight = 1;
      count = 1;
    } else if (d23_1 > 0 && d23_2 > 0 && t1 <= 0) {
      const float inv = 1 / (d23_1 + d23_2);
      v[2].weight = d23_2 * inv;
      v[1].weight = d23_1 * inv;
      v[0] = v[2];
      count = 2;
    } else {
      const float inv = 1 / (t1 + t2 + t3);
      v[0].weight = t1 * inv;
      v[1].weight = t2 * inv;
      v[2].weight = t3 * inv;
      count = 3;
    }
  }
};

// Picks a normal when the distance may be too small to give one: first the witness direction, then
// the line between centroids, then against the motion, and finally a fixed axis, so the result has
// unit length even for coincident shapes.
Vec2 castSeparation(Vec2 pA, Vec2 pB, float d, Vec2 cA, Vec2 cB, Vec2 delta) {
  if (d > kEpsilon) return pA.Sub(pB).Scale(1 / d);
  float l;
  Vec2 n = normalizeLen(cA.Sub(cB), l);
  if (l >= kEpsilon) return n;
  n = normalizeLen(delta, l);
  if (l >= kEpsilon) return n.Neg();
  return {0, -1};
}

AABB2 boxSweep(AABB2 b, Vec2 d) {
  if (d.X < 0)
    b.Min.X += d.X;
  else
    b.Max.X += d.X;
  if (d.Y < 0)
    b.Min.Y += d.Y;
  else
    b.Max.Y += d.Y;
  return b;
}

// Conservative advancement: a moves along delta until its gap to b is close to target. It reports
// a miss when the cores touch, the motion does not close the gap, the hit lies beyond fraction 1,
// or 30 rounds do not settle it.
bool castPair(const proxy& a, const proxy& b, Vec2 delta, float slop, CastHit& out) {
  const float R = a.r + b.r;
  const float target = 0.25f * slop, tol = 0.125f * slop;
  float t = 0;
  for (int iter = 0; iter < 30; ++iter) {
    proxy at = a;
    // Vertices are placed from the start pose each round, so rounding errors do not build up over
    // the steps.
    if (t != 0)
      for (int64_t i = 0; i < at.n; ++i) at.v[i] = a.v[i].Add(delta.Scale(t));
    Vec2 pA, pB;
    float d;
    gjk(at, b, pA, pB, d);
    if (d < kEpsilon) return false;
    const float sep = d - R;
    const Vec2 n = pB.Sub(pA).Scale(1 / d);
    if (sep < target + tol) {
      out = CastHit{};
      out.Point = pB.Sub(n.Scale(b.r));
      out.Normal = n.Neg();
      out.Fraction = t;
      return true;
    }
    const float v = n.Dot(delta);
    if (v <= 0) return false;
    // n separates two convex shapes, so this step cannot pass the contact. With sep - target = 1
    // and a closing rate v = 4, t grows by 0.25.
    t = t + (sep - target) / v;
    if (t > 1) return false;
  }
  return false;
}

}  // namespace

// Measures the distance between the cores; radii are left to the callers. Each round reduces the
// simplex to the part nearest the origin and adds the support vertex in the direction of the
// origin.
void gjk(const proxy& a, const proxy& b, Vec2& pA, Vec2& pB, float& dist) {
  simplex s{};
  s.v[0].onA = a.v[0];
  s.v[0].onB = b.v[0];
  s.v[0].diff = b.v[0].Sub(a.v[0]);
  s.v[0].weight = 1;
  s.count = 1;
  int added = 0;
  while (added < 20) {
    int64_t saveA[3], saveB[3];
    // The index pairs are saved before solving, because the solvers drop and move vertices.
    // Meeting a pair from before the solve again means no more progress is possible.
    const int saveCount = s.count;
    for (int i = 0; i < saveCount; ++i) {
      saveA[i] = s.v[i].idxA;
      saveB[i] = s.v[i].idxB;
    }
    if (s.count == 2)
      s.solve2();
    else if (s.count == 3)
      s.solve3();
    if (s.count == 3) break;
    const Vec2 d = s.searchDir();
    if (d.Dot(d) < kEpsilonSq) break;
    simplexVertex& nv = s.v[s.count];
    nv.idxA = a.support(d.Neg());
    nv.idxB = b.support(d);
    nv.onA = a.v[nv.idxA];
    nv.onB = b.v[nv.idxB];
    nv.diff = nv.onB.Sub(nv.onA);
    bool dup = false;
    for (int i = 0; i < saveCount; ++i)
      if (saveA[i] == nv.idxA && saveB[i] == nv.idxB) dup = true;
    if (dup) break;
    s.count++;
    added++;
  }
  s.witness(pA, pB);
  dist = pB.Sub(pA).Len();
}

bool queryState::target(int32_t id, const shape*& sp, convex& c) const {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (!accept(s)) return false;
  const body& b = w->bodies.items[s.body.Index];
  c = s.g.child(p.child).transformed(b.xf);
  // A one-sided chain segment is ignored when the cast shape's starting centroid lies behind it.
  if (s.g.kind == GeometryKind::Chain && s.oneSided && c.n[0].Dot(castCentroid.Sub(c.v[0])) < 0) return false;
  sp = &s;
  return true;
}

bool queryState::overlap(const convex& c, Vec2 delta, CastHit& out) const {
  const proxy B = proxyOf(c);
  Vec2 pA, pB;
  float d;
  gjk(castA, B, pA, pB, d);
  const float sep = d - castA.r - B.r;
  if (sep >= 0 && d > kEpsilon) return false;
  out = CastHit{};
  // Only the rounded skins overlap here, so the witness points still give a good normal. Radii 0.5
  // and 0.3 with d = 0.6 give sep = -0.2 and Depth 0.2.
  if (d > kEpsilon) {
    const Vec2 n = pA.Sub(pB).Scale(1 / d);
    out.Point = pB.Add(n.Scale(B.r));
    out.Normal = n;
    out.Depth = -sep;
  } else {
    Manifold m;
    // Both shapes are already in world space, hence the identity transforms. The target goes first
    // so that the normal points at the cast shape.
    collideConvex(c, castC, m, xform{{}, {1, 0}}, xform{{}, {1, 0}}, 0);
    if (m.Count == 0) {
      const Vec2 n = castSeparation(pA, pB, d, castCentroid, c.centroid, delta);
      out.Point = pB.Add(n.Scale(B.r));
      out.Normal = n;
      out.Depth = 0;
    } else {
      size_t k = 0;
      if (m.Count > 1 && m.Points[1].Separation < m.Points[0].Separation) k = 1;
      const float s = m.Points[k].Separation;
      // Mere touching counts as a hit only when the motion goes into the surface, so a shape can
      // slide along or leave a face it rests on.
      if (s >= 0 && delta.Dot(m.Normal) >= 0) return false;
      out.Point = m.Points[k].Point.Sub(m.Normal.Scale(s / 2));
      out.Normal = m.Normal;
      out.Depth = s < 0 ? -s : 0;
    }
  }
  out.Fraction = 0;
  out.Initial = true;
  return true;
}

bool queryState::castHit(int32_t id) {
  const shape* s;
  convex c;
  if (!target(id, s, c)) return true;
  CastHit hit;
  if (!overlap(c, castDelta, hit)) {
    if (!castPair(castA, proxyOf(c), castDelta, w->cfg.LinearSlop, hit)) return true;
    // The shape starts within the slop of the target without overlapping it. The manifold normal
    // replaces the witness direction where there is one, and motion that does not go inwards is no
    // hit.
    if (hit.Fraction == 0) {
      Manifold m;
      collideConvex(c, castC, m, xform{{}, {1, 0}}, xform{{}, {1, 0}}, w->cfg.LinearSlop);
      if (m.Count > 0) hit.Normal = m.Normal;
      if (!(hit.Normal.Dot(castDelta) < 0)) return true;
    }
  }
  const proxyInfo& p = w->prox[size_t(id)];
  hit.Shape = p.shape;
  hit.Body = s->body;
  // Equal fractions go to the lower shape index, so the answer does not depend on the order in
  // which the tree visits different shapes.
  if (!castFound || hit.Fraction < castBest.Fraction ||
      (hit.Fraction == castBest.Fraction && hit.Shape.Index < castBest.Shape.Index))
    castBest = hit;
  castFound = true;
  return true;
}

bool queryState::penHit(int32_t id) {
  const shape* s;
  convex c;
  if (!target(id, s, c)) return true;
  CastHit hit;
  if (!overlap(c, {}, hit)) return true;
  hit.Shape = w->prox[size_t(id)].shape;
  hit.Body = s->body;
  // The slot is written before the count is compared, so there must be room on entry; Penetration
  // ensures this by refusing an empty span and stopping once it is full.
  penOut[size_t(penN++)] = hit;
  return penN < int64_t(penOut.size());
}

bool World::castProbe(const convex& c, QueryFilter f, Vec2 delta, CastHit& out) {
  q.filter = f;
  q.castC = c;
  q.castA = proxyOf(c);
  q.castCentroid = c.centroid;
  q.castDelta = delta;
  q.castBest = CastHit{};
  q.castFound = false;
  const AABB2 box = boxSweep(c.aabb(xform{{}, {1, 0}}), delta);
  tr.query(box, [this](int32_t id) { return q.castHit(id); });
  out = q.castBest;
  return q.castFound;
}

bool World::CastCircle(Vec2 centre, float radius, Vec2 delta, QueryFilter f, CastHit& out) {
  out = CastHit{};
  if (!finiteV(centre) || !finiteV(delta) || !std::isfinite(radius) || !(radius > 0)) return false;
  convex c{};
  c.count = 1;
  c.v[0] = centre;
  c.radius = radius;
  c.centroid = centre;
  return castProbe(c, f, delta, out);
}

bool World::CastBox(Vec2 centre, Vec2 half, float angle, Vec2 delta, QueryFilter f, CastHit& out) {
  out = CastHit{};
  if (!finiteV(centre) || !finiteV(half) || !std::isfinite(angle) || !finiteV(delta) || !(half.X > 0) ||
      !(half.Y > 0))
    return false;
  convex c{};
  c.count = 4;
  // Corners run counterclockwise around the origin, where the zero-initialised centroid already
  // lies.
  c.v[0] = {-half.X, -half.Y};
  c.v[1] = {half.X, -half.Y};
  c.v[2] = {half.X, half.Y};
  c.v[3] = {-half.X, half.Y};
  c.computeNormals();
  return castProbe(c.transformed(xform{centre, makeRot(angle)}), f, delta, out);
}

bool World::CastCapsule(Vec2 p1, Vec2 p2, float radius, Vec2 delta, QueryFilter f, CastHit& out) {
  out = CastHit{};
  if (!finiteV(p1) || !finiteV(p2) || !finiteV(delta) || !std::isfinite(radius) || !(radius > 0)) return false;
  // A segment this short has no reliable direction for normals, so it is cast as a circle at its
  // midpoint.
  if (p2.Sub(p1).LenSq() < cfg.LinearSlop * cfg.LinearSlop)
    return CastCircle(p1.Add(p2.Sub(p1).Scale(0.5f)), radius, delta, f, out);
  convex c{};
  c.count = 2;
  c.v[0] = p1;
  c.v[1] = p2;
  c.radius = radius;
  c.centroid = p1.Add(p2.Sub(p1).Scale(0.5f));
  c.computeNormals();
  return castProbe(c, f, delta, out);
}

bool World::CastBody(BodyHandle h, Vec2 offset, Vec2 delta, QueryFilter f, CastHit& out) {
  out = CastHit{};
  const body* b = getBody(h);
  if (!b || !finiteV(offset) || !finiteV(delta)) return false;
  const xform pose{b->xf.p.Add(offset), b->xf.q};
  QueryFilter ff = f;
  // Replaces any body the caller excluded, since otherwise the body would hit its own shapes.
  ff.ExcludeBody = h;
  bool found = false;
  for (ShapeHandle sh : b->shapes) {
    const shape& s = shapes.items[sh.Index];
    if (s.dead || s.trigger || s.g.kind == GeometryKind::Chain) continue;
    CastHit hit;
    if (!castProbe(s.g.c.transformed(pose), ff, delta, hit)) continue;
    if (!found || hit.Fraction < out.Fraction) {
      out = hit;
      found = true;
    }
  }
  return found;
}

int64_t World::Penetration(BodyHandle h, QueryFilter f, std::span<CastHit> out) {
  const body* b = getBody(h);
  if (!b || out.empty()) return 0;
  q.filter = f;
  q.filter.ExcludeBody = h;
  q.penOut = out;
  q.penN = 0;
  for (ShapeHandle sh : b->shapes) {
    const shape& s = shapes.items[sh.Index];
    if (s.dead || s.trigger || s.g.kind == GeometryKind::Chain) continue;
    const convex c = s.g.c.transformed(b->xf);
    q.castC = c;
    q.castA = proxyOf(c);
    q.castCentroid = c.centroid;
    tr.query(c.aabb(xform{{}, {1, 0}}), [this](int32_t id) { return q.penHit(id); });
    if (q.penN == int64_t(out.size())) break;
  }
  // Drops the view of the caller's buffer, which may not outlive this call.
  q.penOut = {};
  return q.penN;
}

}  // namespace vorn::modules::physics::world
