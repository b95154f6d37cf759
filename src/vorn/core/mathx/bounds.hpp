// Geometric queries: screen rectangles, 2D and 3D axis-aligned boxes, rays, planes and
// the six-plane view frustum used for culling.
//
// Boxes are not kept ordered and there is no empty box: a caller that accumulates
// bounds starts from its first point or box, since the zero box contains the origin.
// Mind the edge rules: Rect.Contains is half-open, both box Contains are closed,
// AABB2.Intersects is strict (touching boxes do not meet) while AABB3.Intersects is
// closed (touching boxes do).
#pragma once

#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::core::mathx {

struct AABB2;

// A rectangle given by its minimum corner and size, covering [X, X+W) × [Y, Y+H).
struct Rect {
  float X;
  float Y;
  float W;
  float H;

  constexpr bool Contains(Vec2 p) const { return X <= p.X && Y <= p.Y && p.X < X + W && p.Y < Y + H; }
  constexpr AABB2 ToAABB() const;
  constexpr Vec2 Center() const { return {X + W * 0.5f, Y + H * 0.5f}; }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A closed 2D box.
struct AABB2 {
  Vec2 Min;
  Vec2 Max;

  // Strict overlap: boxes that only touch do not intersect.
  constexpr bool Intersects(const AABB2& o) const {
    return Min.X < o.Max.X && Max.X > o.Min.X && Min.Y < o.Max.Y && Max.Y > o.Min.Y;
  }
  constexpr bool Contains(Vec2 p) const {
    return Min.X <= p.X && p.X <= Max.X && Min.Y <= p.Y && p.Y <= Max.Y;
  }
  constexpr AABB2 Union(const AABB2& o) const {
    return {{mathx::Min(Min.X, o.Min.X), mathx::Min(Min.Y, o.Min.Y)},
            {mathx::Max(Max.X, o.Max.X), mathx::Max(Max.Y, o.Max.Y)}};
  }
  constexpr Vec2 Size() const { return Max.Sub(Min); }
  constexpr Vec2 Center() const { return {(Min.X + Max.X) * 0.5f, (Min.Y + Max.Y) * 0.5f}; }

  friend constexpr bool operator==(const AABB2&, const AABB2&) = default;
};

constexpr AABB2 Rect::ToAABB() const { return {{X, Y}, {X + W, Y + H}}; }

// A closed 3D box.
struct AABB3 {
  Vec3 Min;
  Vec3 Max;

  // Closed overlap: boxes that touch intersect.
  constexpr bool Intersects(const AABB3& o) const {
    return Min.X <= o.Max.X && Min.Y <= o.Max.Y && Min.Z <= o.Max.Z && Max.X >= o.Min.X &&
           Max.Y >= o.Min.Y && Max.Z >= o.Min.Z;
  }
  constexpr bool Contains(Vec3 p) const {
    return Min.X <= p.X && Min.Y <= p.Y && Min.Z <= p.Z && p.X <= Max.X && p.Y <= Max.Y && p.Z <= Max.Z;
  }
  constexpr AABB3 Expand(Vec3 p) const { return {Vec3Min(Min, p), Vec3Max(Max, p)}; }
  constexpr AABB3 Union(const AABB3& o) const { return {Vec3Min(Min, o.Min), Vec3Max(Max, o.Max)}; }
  constexpr Vec3 Size() const { return Max.Sub(Min); }
  constexpr Vec3 Center() const {
    return {(Min.X + Max.X) * 0.5f, (Min.Y + Max.Y) * 0.5f, (Min.Z + Max.Z) * 0.5f};
  }
  constexpr Vec3 Extents() const {
    return {(Max.X - Min.X) * 0.5f, (Max.Y - Min.Y) * 0.5f, (Max.Z - Min.Z) * 0.5f};
  }
  // The box around this box after the transform: the tightest axis-aligned box when m
  // is affine.
  AABB3 Transformed(const Mat4& m) const;

  friend constexpr bool operator==(const AABB3&, const AABB3&) = default;
};

// The plane Normal·p + D = 0; the side where Normal·p + D >= 0 is the inside.
struct Plane {
  Vec3 Normal;
  float D;

  // Normal·p + D: a signed distance when Normal has unit length.
  constexpr float Distance(Vec3 p) const { return Normal.Dot(p) + D; }

  friend constexpr bool operator==(const Plane&, const Plane&) = default;
};

struct RayHit {
  float T;
  bool Hit;
};

// A ray; Dir need not be of unit length and distances are in units of Dir.
struct Ray3 {
  Vec3 Origin;
  Vec3 Dir;

  constexpr Vec3 At(float t) const { return Origin.Add(Dir.Scale(t)); }
  // The distance to the plane; a plane behind the origin gives its negative T with Hit
  // false, a parallel ray (0, false).
  RayHit IntersectPlane(const Plane& pl) const;
  // The entry distance into the box by the slab method; 0 for a ray that starts inside.
  RayHit IntersectAABB(const AABB3& b) const;

  friend constexpr bool operator==(const Ray3&, const Ray3&) = default;
};

// Six planes, in the order left, right, bottom, top, near, far, normals inwards.
struct Frustum {
  Plane Planes[6];

  // False as soon as one plane puts the point outside (a point on a plane is inside).
  bool ContainsPoint(Vec3 p) const;
  // False as soon as the box lies entirely outside one plane. Conservative: a box near
  // an edge or corner outside the frustum may still be reported, never the reverse.
  bool ContainsAABB(const AABB3& b) const;

  friend constexpr bool operator==(const Frustum&, const Frustum&) = default;
};

// The planes of a view-projection matrix (world space), or of a projection alone (view
// space), for OpenGL clip space. A plane of zero normal accepts every point.
Frustum FrustumFromMat4(const Mat4& m);

}  // namespace vorn::core::mathx
