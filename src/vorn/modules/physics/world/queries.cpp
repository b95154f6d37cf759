/*
 * Answers ray, point and overlap queries against the world's shapes. Each World method checks its
 * input, loads the shared queryState q and walks the tree tr; the callbacks filter a leaf with
 * accept, test its shape and gather results in q. Because q is shared, a query must not start
 * during another one on the same world. Ray hits are ordered by distance and then slot index,
 * overlap lists by slot index, whatever order the tree yields its leaves in.
 */
#include <cmath>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {

namespace {

struct rayResult {
  float t;
  Vec2 n;
};

// Solves |s + t·d| = r for the nearer root, which needs d of unit length. An origin inside misses;
// one on the outline hits at 0 going inward and misses going outward. With r 1, centre (0, 0), o
// (-5, 0) and d (1, 0), k is 24, b is -5 and t is 5 - 1 = 4.
bool rayCircleHit(Vec2 centre, float r, Vec2 o, Vec2 d, float L, rayResult& out) {
  const Vec2 s = o.Sub(centre);
  const float k = s.Dot(s) - r * r;
  if (k < 0) return false;
  const float b = d.Dot(s);
  if (b * b - k < 0 || b > 0) return false;
  const float t = -b - core::mathx::Sqrt(b * b - k);
  if (t < 0 || t > L) return false;
  out = {t, normalizeV(s.Add(d.Scale(t)))};
  return true;
}

// The front is the right-hand side of a to b, so the order of the ends matters. num > 0 means the
// origin lies behind: a one-sided segment then misses, a two-sided one turns its normal towards
// the origin. Parallel rays miss, even along the segment itself.
bool raySegmentHit(Vec2 a, Vec2 b, bool oneSided, Vec2 o, Vec2 d, float L, rayResult& out) {
  float len;
  const Vec2 u = normalizeLen(b.Sub(a), len);
  if (len == 0) return false;
  const Vec2 n = rightPerp(u);
  const float den = d.Dot(n);
  if (den == 0) return false;
  const float num = a.Sub(o).Dot(n);
  if (oneSided && num > 0) return false;
  const float t = num / den;
  if (t < 0 || t > L) return false;
  const Vec2 e = b.Sub(a);
  const float s = o.Add(d.Scale(t)).Sub(a).Dot(e) / e.Dot(e);
  if (s < 0 || s > 1) return false;
  out = {t, num > 0 ? n.Neg() : n};
  return true;
}

float distSqToSegment(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 e = b.Sub(a);
  const float ee = e.Dot(e);
  float t = 0;
  if (ee > 0) t = core::mathx::Clamp(p.Sub(a).Dot(e) / ee, 0.0f, 1.0f);
  return p.Sub(a.Add(e.Scale(t))).LenSq();
}

// Takes the nearest hit on two sides and two end circles. The second side runs from b to a so that
// its normal points outward too. When a equals b, both sides have no length and miss, and the
// circles alone answer.
bool rayCapsuleHit(Vec2 a, Vec2 b, float r, Vec2 o, Vec2 d, float L, rayResult& out) {
  if (distSqToSegment(o, a, b) < r * r) return false;
  const Vec2 off = rightPerp(normalizeV(b.Sub(a))).Scale(r);
  float best = L;
  bool hit = false;
  rayResult h;
  auto take = [&](bool ok) {
    if (ok && h.t <= best) {
      best = h.t;
      out = h;
      hit = true;
    }
  };
  take(raySegmentHit(a.Add(off), b.Add(off), true, o, d, best, h));
  take(raySegmentHit(b.Sub(off), a.Sub(off), true, o, d, best, h));
  take(rayCircleHit(a, r, o, d, best, h));
  take(rayCircleHit(b, r, o, d, best, h));
  return hit;
}

// Clips the stretch [lower, upper] of the ray by each edge: den < 0 enters, den > 0 leaves. For a
// box of half size 1, o (0, 5), d (0, -1) and L 10, the top edge gives lower = -4 / -1 = 4 and the
// bottom one upper = 6, so the hit is at 4. An origin inside or on the outline enters no edge and
// misses.
bool rayPolygonHit(const convex& c, Vec2 o, Vec2 d, float L, rayResult& out) {
  float lower = 0, upper = L;
  int64_t edge = -1;
  for (int64_t i = 0; i < c.count; ++i) {
    const float num = c.n[i].Dot(c.v[i].Sub(o));
    const float den = c.n[i].Dot(d);
    if (den == 0) {
      if (num < 0) return false;
    } else if (den < 0 && num < lower * den) {
      lower = num / den;
      edge = i;
    } else if (den > 0 && num < upper * den) {
      upper = num / den;
    }
    if (upper < lower) return false;
  }
  if (edge < 0) return false;
  out = {lower, c.n[edge]};
  return true;
}

bool rayConvexHit(const convex& c, Vec2 o, Vec2 d, float L, rayResult& out) {
  if (c.count == 1) return rayCircleHit(c.v[0], c.radius, o, d, L, out);
  if (c.count == 2) {
    if (c.radius != 0) return rayCapsuleHit(c.v[0], c.v[1], c.radius, o, d, L, out);
    return raySegmentHit(c.v[0], c.v[1], false, o, d, L, out);
  }
  return rayPolygonHit(c, o, d, L, out);
}

bool pointInConvex(const convex& c, Vec2 p) {
  if (c.count == 1) return p.Sub(c.v[0]).LenSq() <= c.radius * c.radius;
  if (c.count == 2) return distSqToSegment(p, c.v[0], c.v[1]) <= c.radius * c.radius;
  for (int64_t i = 0; i < c.count; ++i)
    if (c.n[i].Dot(p.Sub(c.v[i])) > c.radius) return false;
  return true;
}

// Equal distances go to the lower shape slot, so ties don't hang on the order of the tree walk.
bool hitLess(const RayHit& x, const RayHit& y) {
  if (x.Distance < y.Distance) return true;
  if (x.Distance == y.Distance) return x.Shape.Index < y.Shape.Index;
  return false;
}

void sortHandles(std::span<ShapeHandle> list, int64_t n) {
  for (int64_t i = 1; i < n; ++i) {
    const ShapeHandle h = list[size_t(i)];
    int64_t j = i - 1;
    while (j >= 0 && list[size_t(j)].Index > h.Index) {
      list[size_t(j + 1)] = list[size_t(j)];
      --j;
    }
    list[size_t(j + 1)] = h;
  }
}

}  // namespace

bool queryState::accept(const shape& s) const {
  if (s.dead) return false;
  if (s.trigger && !filter.IncludeTriggers) return false;
  if (filter.ExcludeBody.Gen != 0 && filter.ExcludeBody == s.body) return false;
  const body& b = w->bodies.items[s.body.Index];
  if (filter.SkipDynamic && b.typ == BodyType::Dynamic) return false;
  // The range test comes first to keep the shift below 32; a body on a higher layer matches no
  // mask.
  if (b.layer >= 32 || !((filter.LayerMask >> b.layer) & 1u)) return false;
  return true;
}

// Ray against one leaf, in the body's frame.
static bool queryCastLeaf(const World* w, const shape& s, const body& b, int32_t child, Vec2 origin, Vec2 dir,
                          float maxLen, rayResult& out);

// Returns the ray's new clip as a fraction of maxDist, or -1 to leave it alone. After a hit at 4
// with maxDist 10 the clip is 0.4, and later leaves are tested only up to 4.
float queryState::rayClosest(int32_t id, float fraction) {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (!accept(s)) return -1;
  rayResult r;
  if (!queryCastLeaf(w, s, w->bodies.items[s.body.Index], p.child, origin, dir, fraction * maxDist, r)) return -1;
  const RayHit hit{origin.Add(dir.Scale(r.t)), r.n, r.t, r.t / maxDist, p.shape, s.body};
  if (!found || hitLess(hit, best)) {
    best = hit;
    found = true;
  }
  // A clip at 0 would end the walk, and shapes also hit at distance 0 must still meet the
  // tie rule: keep walking unclipped instead.
  return best.Fraction > 0 ? best.Fraction : -1;
}

// Keeps the nearest hits sorted by insertion. With room for 2 and hits at 7.5 and 10.5 held, one
// at 4.5 drops 10.5, shifts 7.5 and goes first. The buffer must not be empty, because a full one
// is read at n - 1.
float queryState::rayAll(int32_t id, float fraction) {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (!accept(s)) return -1;
  rayResult r;
  if (!queryCastLeaf(w, s, w->bodies.items[s.body.Index], p.child, origin, dir, fraction * maxDist, r)) return -1;
  const RayHit hit{origin.Add(dir.Scale(r.t)), r.n, r.t, r.t / maxDist, p.shape, s.body};
  const int64_t cap = int64_t(hits.size());
  auto clip = [](float f) { return f > 0 ? f : -1.0f; };
  if (n == cap) {
    if (!hitLess(hit, hits[size_t(n - 1)])) return clip(hits[size_t(n - 1)].Fraction);
    n--;
  }
  int64_t k = n;
  while (k > 0 && hitLess(hit, hits[size_t(k - 1)])) {
    hits[size_t(k)] = hits[size_t(k - 1)];
    --k;
  }
  hits[size_t(k)] = hit;
  n++;
  // Only a full buffer may shorten the ray; until then a farther hit still has a place.
  if (n == cap) return clip(hits[size_t(n - 1)].Fraction);
  return 1;
}

// A chain can own several leaves, so the same shape may come up again. Nothing checks the bounds
// here: the callers return false once n reaches the buffer's size.
void queryState::add(ShapeHandle h) {
  for (int64_t i = 0; i < n; ++i)
    if (shapes[size_t(i)] == h) return;
  shapes[size_t(n++)] = h;
}

bool queryState::pointHit(int32_t id) {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (s.g.kind != GeometryKind::Chain && accept(s)) {
    const body& b = w->bodies.items[s.body.Index];
    if (pointInConvex(s.g.c, xfInvApply(b.xf, point))) add(p.shape);
  }
  return n < int64_t(shapes.size());
}

bool queryState::shapeHit(int32_t id) {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (accept(s)) {
    const body& b = w->bodies.items[s.body.Index];
    Manifold m;
    collideConvex(s.g.child(p.child), probe, m, b.xf, probeXf, 0);
    if (m.Count > 0) add(p.shape);
  }
  return n < int64_t(shapes.size());
}

// Returns true even after a find, because a lower slot, which would win, can still turn up later
// in the walk.
bool queryState::atHit(int32_t id) {
  const proxyInfo& p = w->prox[size_t(id)];
  const shape& s = w->shapes.items[p.shape.Index];
  if (s.g.kind == GeometryKind::Chain || !accept(s)) return true;
  if (picked && !(p.shape.Index < pick.Index)) return true;
  const body& b = w->bodies.items[s.body.Index];
  if (pointInConvex(s.g.c, xfInvApply(b.xf, point))) {
    pick = p.shape;
    picked = true;
  }
  return true;
}

static bool queryCastLeaf(const World*, const shape& s, const body& b, int32_t child, Vec2 origin, Vec2 dir,
                          float maxLen, rayResult& out) {
  const Vec2 lo = xfInvApply(b.xf, origin);
  // Rotation keeps lengths, so maxLen and the hit's t hold in both frames and only the normal is
  // turned back.
  const Vec2 ld = invRotate(b.xf.q, dir);
  bool hit;
  if (s.g.kind == GeometryKind::Chain) {
    Vec2 before, after;
    const convex seg = s.g.chain->segment(child, before, after);
    hit = raySegmentHit(seg.v[0], seg.v[1], s.oneSided, lo, ld, maxLen, out);
  } else {
    hit = rayConvexHit(s.g.c, lo, ld, maxLen, out);
  }
  if (hit) out.n = rotate(b.xf.q, out.n);
  return hit;
}

// dir is scaled to unit length, so maxDist is a world distance however long dir is. A refused or
// missed ray leaves out blank.
bool World::Raycast(Vec2 origin, Vec2 dir, float maxDist, QueryFilter f, RayHit& out) {
  out = RayHit{};
  float len;
  const Vec2 d = normalizeLen(dir, len);
  if (len == 0 || !finiteV(origin) || !finiteV(dir) || !std::isfinite(maxDist) || !(maxDist > 0)) return false;
  q.filter = f;
  q.origin = origin;
  q.dir = d;
  q.maxDist = maxDist;
  q.best = RayHit{};
  q.found = false;
  tr.raycast(origin, origin.Add(d.Scale(maxDist)), 1,
             [this](int32_t id, Vec2, Vec2, float t) { return q.rayClosest(id, t); });
  out = q.best;
  return q.found;
}

int64_t World::RaycastAll(Vec2 origin, Vec2 dir, float maxDist, QueryFilter f, std::span<RayHit> out) {
  float len;
  const Vec2 d = normalizeLen(dir, len);
  if (out.empty() || len == 0 || !finiteV(origin) || !finiteV(dir) || !std::isfinite(maxDist) || !(maxDist > 0))
    return 0;
  q.filter = f;
  q.origin = origin;
  q.dir = d;
  q.maxDist = maxDist;
  q.hits = out;
  q.n = 0;
  tr.raycast(origin, origin.Add(d.Scale(maxDist)), 1,
             [this](int32_t id, Vec2, Vec2, float t) { return q.rayAll(id, t); });
  q.hits = {};
  return q.n;
}

// A full buffer ends the walk, so it holds the first shapes found, not the lowest slots; sorting
// happens only afterwards.
int64_t World::OverlapPoint(Vec2 p, QueryFilter f, std::span<ShapeHandle> out) {
  if (out.empty() || !finiteV(p)) return 0;
  q.filter = f;
  q.point = p;
  q.shapes = out;
  q.n = 0;
  tr.query(AABB2{p, p}, [this](int32_t id) { return q.pointHit(id); });
  q.shapes = {};
  sortHandles(out, q.n);
  return q.n;
}

// Needs q.probe and q.probeXf set beforehand and a buffer with room for at least one handle.
int64_t World::overlapProbe(QueryFilter f, std::span<ShapeHandle> out) {
  q.filter = f;
  q.shapes = out;
  q.n = 0;
  const AABB2 box = q.probe.aabb(q.probeXf);
  tr.query(box, [this](int32_t id) { return q.shapeHit(id); });
  q.shapes = {};
  sortHandles(out, q.n);
  return q.n;
}

int64_t World::OverlapCircle(Vec2 centre, float radius, QueryFilter f, std::span<ShapeHandle> out) {
  if (out.empty() || !finiteV(centre) || !std::isfinite(radius) || !(radius > 0)) return 0;
  q.probe = convex{};
  q.probe.count = 1;
  q.probe.radius = radius;
  q.probeXf = {centre, {1, 0}};
  return overlapProbe(f, out);
}

int64_t World::OverlapBox(Vec2 centre, Vec2 half, float angle, QueryFilter f, std::span<ShapeHandle> out) {
  if (out.empty() || !finiteV(centre) || !finiteV(half) || !std::isfinite(angle) || !(half.X > 0) ||
      !(half.Y > 0))
    return 0;
  q.probe = convex{};
  q.probe.count = 4;
  q.probe.v[0] = {-half.X, -half.Y};
  q.probe.v[1] = {half.X, -half.Y};
  q.probe.v[2] = {half.X, half.Y};
  q.probe.v[3] = {-half.X, half.Y};
  q.probe.computeNormals();
  q.probeXf = {centre, makeRot(angle)};
  return overlapProbe(f, out);
}

bool World::ShapeAt(Vec2 p, QueryFilter f, ShapeHandle& out) {
  out = ShapeHandle{};
  if (!finiteV(p)) return false;
  q.filter = f;
  q.point = p;
  q.picked = false;
  q.pick = ShapeHandle{};
  tr.query(AABB2{p, p}, [this](int32_t id) { return q.atHit(id); });
  if (!q.picked) return false;
  out = q.pick;
  return true;
}

}  // namespace vorn::modules::physics::world
