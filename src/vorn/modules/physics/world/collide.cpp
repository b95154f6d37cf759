/*
 * Builds contact manifolds of up to two points, with a normal from the first shape to the second
 * and points halfway between the two surfaces. collideConvex clears the manifold, moves b into the
 * frame of a, picks a routine by vertex count and maps the result back to world space. The
 * routines add points whose separation is within the margin s, so a Count of 0 means no contact.
 * collideChainSegment runs the same path and then corrects the result using the neighbouring
 * vertices, so that shapes do not catch on the joins of a chain.
 */
#include "vorn/core/mathx/vec.hpp"
#include "vorn/modules/physics/world/records.hpp"

namespace vorn::modules::physics::world {

float Manifold::minSeparation() const {
  // An empty manifold yields this huge value, which reads as far apart.
  float s = 1e30f;
  for (int64_t i = 0; i < Count; ++i)
    if (Points[size_t(i)].Separation < s) s = Points[size_t(i)].Separation;
  return s;
}

namespace {

inline Vec2 midpointOf(Vec2 p, Vec2 q) { return p.Add(q.Sub(p).Scale(0.5f)); }
// Wraps at the end, so a two-vertex shape has two edges, 0 to 1 and back from 1 to 0.
inline int64_t nextOf(const convex& c, int64_t i) { return i + 1 < c.count ? i + 1 : 0; }

void addPoint(Manifold& m, Vec2 p, float sep, uint16_t id) {
  // There is no bounds check: the routines here add at most two points after Count has been
  // cleared.
  ManifoldPoint& mp = m.Points[size_t(m.Count)];
  mp = ManifoldPoint{};
  mp.Point = p;
  mp.Separation = sep;
  mp.ID = id;
  m.Count++;
}

inline float clamp01(float v) { return core::mathx::Clamp(v, 0.0f, 1.0f); }

// For each edge of p1, takes the signed distance of the deepest vertex of p2 and keeps the edge
// where that is largest. A positive result means the edge separates the cores; a negative one is
// the shallowest penetration among p1's faces.
void findMaxSeparation(const convex& p1, const convex& p2, int64_t& edge, float& sep) {
  edge = 0;
  float best = -3.4e38f;
  for (int64_t i = 0; i < p1.count; ++i) {
    float si = 3.4e38f;
    for (int64_t j = 0; j < p2.count; ++j) {
      const float d = p1.n[i].Dot(p2.v[j].Sub(p1.v[i]));
      if (d < si) si = d;
    }
    if (si > best) {
      best = si;
      edge = i;
    }
  }
  sep = best;
}

// Finds the edge whose normal is most opposed to n, which is the one facing the reference edge.
int64_t incident(const convex& p, Vec2 n) {
  int64_t best = 0;
  float bv = 3.4e38f;
  for (int64_t i = 0; i < p.count; ++i) {
    const float d = p.n[i].Dot(n);
    if (d < bv) {
      bv = d;
      best = i;
    }
  }
  return best;
}

void clipPolygons(const convex& a, const convex& b, int64_t iA, int64_t iB, bool flip, Manifold& m, float s) {
  const convex& P = flip ? b : a;
  const convex& Q = flip ? a : b;
  const int64_t i = flip ? iB : iA;
  const int64_t j = flip ? iA : iB;
  const float rP = P.radius, rQ = Q.radius;
  const Vec2 P1 = P.v[i], P2 = P.v[nextOf(P, i)];
  const Vec2 Q1 = Q.v[j], Q2 = Q.v[nextOf(Q, j)];
  const Vec2 n = P.n[i];
  const Vec2 t{-n.Y, n.X};
  // Positions are measured along the reference edge from P1. The facing edge runs the other way,
  // so Q2 is its lower end and Q1 its upper end.
  const float upper1 = P2.Sub(P1).Dot(t);
  const float upper2 = Q1.Sub(P1).Dot(t);
  const float lower2 = Q2.Sub(P1).Dot(t);
  Vec2 vLower = Q2, vUpper = Q1;
  // Cuts the facing edge at the reference edge's start. With lower2 = -1 and upper2 = 3 the factor
  // is 0.25, which lands exactly on 0. The second test avoids dividing by a vanishing length.
  if (lower2 < 0 && upper2 - lower2 > kEpsilon)
    vLower = Q2.Add(Q1.Sub(Q2).Scale((0 - lower2) / (upper2 - lower2)));
  if (upper2 > upper1 && upper2 - lower2 > kEpsilon)
    vUpper = Q2.Add(Q1.Sub(Q2).Scale((upper1 - lower2) / (upper2 - lower2)));
  const float sepLower = vLower.Sub(P1).Dot(n);
  const float sepUpper = vUpper.Sub(P1).Dot(n);
  // Moves the point from Q's core to halfway between the surfaces. With rP = 0.2, rQ = 0 and
  // sepLower = 0.4 the shift is -0.1, giving 0.3 between surfaces at 0.2 and 0.4.
  vLower = vLower.Add(n.Scale(0.5f * (rP - rQ - sepLower)));
  vUpper = vUpper.Add(n.Scale(0.5f * (rP - rQ - sepUpper)));
  const float R = rP + rQ;
  struct cand {
    Vec2 p;
    float sep;
    uint16_t id;
  } c[2];
  if (!flip) {
    m.Normal = n;
    c[0] = {vLower, sepLower - R, makeID(i, nextOf(Q, j))};
    c[1] = {vUpper, sepUpper - R, makeID(nextOf(P, i), j)};
  } else {
    // With b as the reference, the normal is negated and the indices of a still come first, so
    // callers see the same convention either way.
    m.Normal = n.Neg();
    c[0] = {vUpper, sepUpper - R, makeID(j, nextOf(P, i))};
    c[1] = {vLower, sepLower - R, makeID(nextOf(Q, j), i)};
  }
  for (const cand& k : c)
    if (k.sep <= s) addPoint(m, k.p, k.sep, k.id);
}

}  // namespace

void segmentDistance(Vec2 p1, Vec2 q1, Vec2 p2, Vec2 q2, float& f1, float& f2, Vec2& c1, Vec2& c2, float& distSq) {
  const Vec2 d1 = q1.Sub(p1), d2 = q2.Sub(p2), r = p1.Sub(p2);
  const float dd1 = d1.Dot(d1), dd2 = d2.Dot(d2), rd1 = r.Dot(d1), rd2 = r.Dot(d2);
  if (dd1 < kEpsilonSq || dd2 < kEpsilonSq) {
    if (dd1 >= kEpsilonSq) {
      f1 = clamp01(-rd1 / dd1);
      f2 = 0;
    } else if (dd2 >= kEpsilonSq) {
      f1 = 0;
      f2 = clamp01(rd2 / dd2);
    } else {
      f1 = f2 = 0;
    }
  } else {
    const float d12 = d1.Dot(d2);
    const float den = dd1 * dd2 - d12 * d12;
    // Parallel segments have no unique closest pair, so the start of the first is taken and f2
    // follows from it. If f2 then has to be clamped, f1 is solved again for that end point.
    f1 = den == 0 ? 0 : clamp01((d12 * rd2 - rd1 * dd2) / den);
    f2 = (d12 * f1 + rd2) / dd2;
    if (f2 < 0) {
      f2 = 0;
      f1 = clamp01(-rd1 / dd1);
    } else if (f2 > 1) {
      f2 = 1;
      f1 = clamp01((d12 - rd1) / dd1);
    }
  }
  c1 = p1.Add(d1.Scale(f1));
  c2 = p2.Add(d2.Scale(f2));
  distSq = c1.Sub(c2).LenSq();
}

bool edgesOverlap(Vec2 p1, Vec2 q1, Vec2 p2, Vec2 q2, float tol) {
  float L;
  const Vec2 u = normalizeLen(q1.Sub(p1), L);
  if (L == 0) return false;
  const Vec2 e = q2.Sub(p2);
  float c = cross(u, e);
  if (c < 0) c = -c;
  // The cross product is the length of e times the sine of the angle, so this rejects edges that
  // are not almost parallel.
  if (c > 0.0001f * e.Len()) return false;
  const float s1 = p2.Sub(p1).Dot(u), s2 = q2.Sub(p1).Dot(u);
  const float hiS = s1 > s2 ? s1 : s2, loS = s1 < s2 ? s1 : s2;
  // Length shared along the first edge: L = 2 with projections 1.5 and 3 gives 2 - 1.5 = 0.5.
  const float overlap = (hiS < L ? hiS : L) - (loS > 0 ? loS : 0);
  return overlap > tol;
}

void collideCircles(const convex& a, const convex& b, Manifold& m, float s) {
  const Vec2 ca = a.v[0], cb = b.v[0];
  float L;
  Vec2 n = normalizeLen(cb.Sub(ca), L);
  const float sep = L - a.radius - b.radius;
  if (sep > s) return;
  // Coincident centres have no direction, so a fixed axis keeps the normal at unit length.
  if (L == 0) n = {1, 0};
  const Vec2 pA = ca.Add(n.Scale(a.radius)), pB = cb.Sub(n.Scale(b.radius));
  m.Normal = n;
  addPoint(m, midpointOf(pA, pB), sep, 0);
}

void collidePolyCircle(const convex& a, const convex& b, Manifold& m, float s) {
  const Vec2 c = b.v[0];
  int64_t ie = 0;
  float maxSep = -3.4e38f;
  for (int64_t i = 0; i < a.count; ++i) {
    const float d = a.n[i].Dot(c.Sub(a.v[i]));
    if (d > maxSep) {
      maxSep = d;
      ie = i;
    }
  }
  if (maxSep - a.radius - b.radius > s) return;
  const int64_t in = nextOf(a, ie);
  const Vec2 v1 = a.v[ie], v2 = a.v[in];
  const float u1 = c.Sub(v1).Dot(v2.Sub(v1));
  const float u2 = c.Sub(v2).Dot(v1.Sub(v2));
  auto vertexContact = [&](Vec2 v, int64_t k) {
    float L;
    Vec2 n = normalizeLen(c.Sub(v), L);
    if (L == 0) n = a.n[ie];
    const float sep = L - a.radius - b.radius;
    if (sep > s) return;
    const Vec2 pA = v.Add(n.Scale(a.radius)), pB = c.Sub(n.Scale(b.radius));
    m.Normal = n;
    addPoint(m, midpointOf(pA, pB), sep, makeID(k, 0));
  };
  // A centre outside the core and before v1 is nearest to that corner. When the centre is inside
  // the core the face normal is used instead, because a direction from the corner would point
  // inwards.
  if (u1 < 0 && maxSep > kEpsilon) {
    vertexContact(v1, ie);
    return;
  }
  if (u2 < 0 && maxSep > kEpsilon) {
    vertexContact(v2, in);
    return;
  }
  const Vec2 n = a.n[ie];
  const Vec2 pA = c.Add(n.Scale(a.radius - c.Sub(v1).Dot(n)));
  const Vec2 pB = c.Sub(n.Scale(b.radius));
  const float sep = pB.Sub(pA).Dot(n);
  if (sep > s) return;
  m.Normal = n;
  addPoint(m, midpointOf(pA, pB), sep, makeID(ie, 0));
}

void collidePolys(const convex& a, const convex& b, Manifold& m, float s) {
  int64_t eA, eB;
  float sepA, sepB;
  findMaxSeparation(a, b, eA, sepA);
  findMaxSeparation(b, a, eB, sepB);
  const float R = a.radius + b.radius;
  if (sepA > R + s || sepB > R + s) return;
  // The small bias favours a when both separations are nearly equal, so the reference face does
  // not switch back and forth between steps.
  const bool flip = sepB > sepA + 0.0005f;
  int64_t iA, iB;
  if (flip) {
    iB = eB;
    iA = incident(a, b.n[eB]);
  } else {
    iA = eA;
    iB = incident(b, a.n[eA]);
  }
  const float refSep = flip ? sepB : sepA;
  if (refSep > 0.0005f) {
    const Vec2 a1 = a.v[iA], a2 = a.v[nextOf(a, iA)];
    const Vec2 b1 = b.v[iB], b2 = b.v[nextOf(b, iB)];
    float f1, f2, dsq;
    Vec2 c1, c2;
    segmentDistance(a1, a2, b1, b2, f1, f2, c1, c2, dsq);
    const bool ends1 = f1 == 0 || f1 == 1, ends2 = f2 == 0 || f2 == 1;
    // Corner against corner needs the true distance, as a face normal would understate the gap.
    // Parallel edges that overlap are left to clipping, which can give them two points. Comparing
    // with 0 and 1 exactly works because clamping produces those values.
    if (!edgesOverlap(a1, a2, b1, b2, 0.005f) && ends1 && ends2) {
      const int64_t kA = f1 == 0 ? iA : nextOf(a, iA);
      const int64_t kB = f2 == 0 ? iB : nextOf(b, iB);
      const Vec2 qa = f1 == 0 ? a1 : a2;
      const Vec2 qb = f2 == 0 ? b1 : b2;
      float L;
      const Vec2 n = normalizeLen(qb.Sub(qa), L);
      if (L > s + R) return;
      const Vec2 pA = qa.Add(n.Scale(a.radius)), pB = qb.Sub(n.Scale(b.radius));
      m.Normal = n;
      addPoint(m, midpointOf(pA, pB), L - R, makeID(kA, kB));
      return;
    }
  }
  clipPolygons(a, b, iA, iB, flip, m, s);
}

void collideConvex(const convex& a, const convex& b, Manifold& m, const xform& xfA, const xform& xfB, float s) {
  m.Count = 0;
  // The polygon and circle routine expects the circle second, so the call is swapped once and the
  // normal and ids are turned back afterwards.
  if (a.count == 1 && b.count >= 2) {
    collideConvex(b, a, m, xfB, xfA, s);
    m.Normal = m.Normal.Neg();
    for (int64_t i = 0; i < m.Count; ++i) m.Points[size_t(i)].ID = swapID(m.Points[size_t(i)].ID);
    return;
  }
  const xform r = invMulXf(xfA, xfB);
  const convex bl = b.transformed(r);
  if (a.count == 1)
    collideCircles(a, bl, m, s);
  else if (bl.count == 1)
    collidePolyCircle(a, bl, m, s);
  else
    collidePolys(a, bl, m, s);
  for (int64_t i = 0; i < m.Count; ++i) m.Points[size_t(i)].Point = xfApply(xfA, m.Points[size_t(i)].Point);
  m.Normal = rotate(xfA.q, m.Normal);
}

void collideChainSegment(const convex& seg, bool oneSided, const convex& b, Manifold& m, Vec2 ghostBefore,
                         Vec2 ghostAfter, const xform& xfA, const xform& xfB, float s) {
  collideConvex(seg, b, m, xfA, xfB, s);
  if (m.Count == 0) return;
  const Vec2 v1 = seg.v[0], v2 = seg.v[1];
  const Vec2 u = normalizeV(v2.Sub(v1));
  const Vec2 nL = invRotate(xfA.q, m.Normal);
  const Vec2 rn = rightPerp(u);
  Vec2 e = rn;
  float sigma = 1;
  if (oneSided) {
    const Vec2 cw = xfApply(xfB, b.centroid);
    const Vec2 cl = xfInvApply(xfA, cw);
    if (cl.Sub(v1).Dot(rn) < 0) {
      m.Count = 0;
      return;
    }
  } else if (nL.Dot(rn) < 0) {
    e = rn.Neg();
    sigma = -1;
  }
  const float c = nL.Dot(e);
  // The normal is within about 1.8 degrees of the facing normal, so no correction is needed.
  if (c >= 0.9995f) return;
  bool force = oneSided && c < 0;
  if (!force) {
    Vec2 g;
    float len;
    bool convexCorner;
    // The way the normal leans along the segment tells which end, and so which neighbour, matters.
    if (nL.Dot(u) < 0) {
      g = normalizeLen(v1.Sub(ghostBefore), len);
      convexCorner = len > 0 && sigma * cross(g, u) > 0.01f;
    } else {
      g = normalizeLen(ghostAfter.Sub(v2), len);
      convexCorner = len > 0 && sigma * cross(u, g) > 0.01f;
    }
    if (convexCorner) {
      const Vec2 gN = Vec2{g.Y, -g.X}.Scale(sigma);
      const float k = cross(gN, e);
      // At a convex corner the normal must lie between the two facing normals. With e = (0,-1) and
      // gN = (-0.6,-0.8), k is 0.6; a normal of (-0.8,-0.6) gives a cross product of -0.28, so it
      // lies past the neighbour's normal and the contact is dropped.
      if (cross(gN, nL) * k < 0 || cross(nL, e) * k < 0) m.Count = 0;
      return;
    }
    force = true;
  }
  // Straight or concave corner, or a one-sided segment met from behind: the normal is
  // forced onto the segment's facing normal and the points are re-measured against it.
  const Vec2 W = rotate(xfA.q, e);
  int64_t kept = 0;
  for (int64_t i = 0; i < m.Count; ++i) {
    ManifoldPoint p = m.Points[size_t(i)];
    // Goes from the midpoint back to the surface of b, which is then measured along e from the
    // segment's line.
    const Vec2 qp = p.Point.Add(m.Normal.Scale(p.Separation / 2));
    const float sp = xfInvApply(xfA, qp).Sub(v1).Dot(e);
    if (sp > s) continue;
    p.Point = qp.Sub(W.Scale(sp / 2));
    p.Separation = sp;
    // Kept points are packed to the front; kept never passes i, so no unread point is overwritten.
    m.Points[size_t(kept++)] = p;
  }
  m.Count = kept;
  m.Normal = W;
}

}  // namespace vorn::modules::physics::world
