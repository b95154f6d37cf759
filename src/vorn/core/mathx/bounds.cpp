#include "vorn/core/mathx/bounds.hpp"

namespace vorn::core::mathx {

AABB3 AABB3::Transformed(const Mat4& m) const {
  Vec3 c = m.TransformPoint(Center());
  Vec3 e = Extents();
  const float* a = m.M;
  Vec3 r{
      Abs(a[0]) * e.X + Abs(a[4]) * e.Y + Abs(a[8]) * e.Z,
      Abs(a[1]) * e.X + Abs(a[5]) * e.Y + Abs(a[9]) * e.Z,
      Abs(a[2]) * e.X + Abs(a[6]) * e.Y + Abs(a[10]) * e.Z,
  };
  return {c.Sub(r), c.Add(r)};
}

RayHit Ray3::IntersectPlane(const Plane& pl) const {
  float denom = Dir.Dot(pl.Normal);
  if (Abs(denom) < 1e-9f) return {0, false};
  float t = -(Origin.Dot(pl.Normal) + pl.D) / denom;
  return {t, t >= 0};
}

RayHit Ray3::IntersectAABB(const AABB3& b) const {
  float tmin = -Inf(), tmax = Inf();
  const float o[3] = {Origin.X, Origin.Y, Origin.Z};
  const float d[3] = {Dir.X, Dir.Y, Dir.Z};
  const float lo[3] = {b.Min.X, b.Min.Y, b.Min.Z};
  const float hi[3] = {b.Max.X, b.Max.Y, b.Max.Z};
  for (int i = 0; i < 3; ++i) {
    if (Abs(d[i]) < 1e-12f) {
      // Parallel to this slab: inside it or never.
      if (o[i] < lo[i] || o[i] > hi[i]) return {0, false};
      continue;
    }
    float inv = 1 / d[i];
    float t1 = (lo[i] - o[i]) * inv;
    float t2 = (hi[i] - o[i]) * inv;
    tmin = Max(tmin, Min(t1, t2));
    tmax = Min(tmax, Max(t1, t2));
    if (tmin > tmax) return {0, false};
  }
  if (tmax < 0) return {0, false};
  return {Max(tmin, 0), true};
}

namespace {

// The plane (a, b, c)·p + d = 0 scaled to a unit normal; all zeros when the normal is.
Plane planeFromVec4(Vec4 v) {
  float len = Sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
  if (len == 0) return {};
  float inv = 1 / len;
  return {{v.X * inv, v.Y * inv, v.Z * inv}, v.W / len};
}

}  // namespace

Frustum FrustumFromMat4(const Mat4& m) {
  // Gribb–Hartmann: each clip-space bound −w ≤ x, y, z ≤ w is a plane in the input
  // space made of the matrix rows.
  Vec4 row[4];
  for (int i = 0; i < 4; ++i) row[i] = {m.M[i], m.M[4 + i], m.M[8 + i], m.M[12 + i]};
  return {{
      planeFromVec4(row[3].Add(row[0])),
      planeFromVec4(row[3].Sub(row[0])),
      planeFromVec4(row[3].Add(row[1])),
      planeFromVec4(row[3].Sub(row[1])),
      planeFromVec4(row[3].Add(row[2])),
      planeFromVec4(row[3].Sub(row[2])),
  }};
}

bool Frustum::ContainsPoint(Vec3 p) const {
  for (const Plane& pl : Planes)
    if (pl.Distance(p) < 0) return false;
  return true;
}

bool Frustum::ContainsAABB(const AABB3& b) const {
  for (const Plane& pl : Planes) {
    // The corner farthest along the normal: when even it is outside, all of the box is.
    Vec3 far{
        pl.Normal.X >= 0 ? b.Max.X : b.Min.X,
        pl.Normal.Y >= 0 ? b.Max.Y : b.Min.Y,
        pl.Normal.Z >= 0 ? b.Max.Z : b.Min.Z,
    };
    if (pl.Distance(far) < 0) return false;
  }
  return true;
}

}  // namespace vorn::core::mathx
