/*
 * Pins the edge rules and numeric results of the rectangle, box, ray and frustum queries. Inputs
 * are mostly small whole numbers, so results can be compared exactly; where a rotation brings in
 * rounding, a tolerance is used. The box and frustum cases also run through the matrix builders,
 * so a change of matrix convention shows up here as well.
 */
#include "vorn/core/mathx/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mathx = vorn::core::mathx;
using mathx::AABB2;
using mathx::AABB3;
using mathx::Mat4;
using mathx::Plane;
using mathx::Ray3;
using mathx::Rect;
using mathx::Vec2;
using mathx::Vec3;

namespace {

constexpr float kBoundsNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MathxRect, HalfOpenContains) {
  Rect r{0, 0, 10, 10};
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_TRUE(r.Contains({9.99f, 9.99f}));
  // The far edges are outside, so rectangles laid side by side at x = 10 never both claim a point
  // on the shared edge.
  EXPECT_FALSE(r.Contains({10, 5}));
  EXPECT_FALSE(r.Contains({5, 10}));
  EXPECT_FALSE(r.Contains({-0.01f, 5}));
  EXPECT_EQ(r.ToAABB(), (AABB2{{0, 0}, {10, 10}}));
  EXPECT_EQ((Rect{1, 2, 4, 6}).Center(), (Vec2{3, 5}));
}

TEST(MathxAABB2, StrictIntersectClosedContains) {
  AABB2 a{{0, 0}, {1, 1}}, b{{1, 0}, {2, 1}}, c{{0.5f, 0.5f}, {3, 3}};
  EXPECT_FALSE(a.Intersects(b));  // touching only
  EXPECT_TRUE(a.Intersects(c));
  EXPECT_TRUE(c.Intersects(a));
  EXPECT_TRUE(a.Contains({1, 1}));
  EXPECT_TRUE(a.Contains({0, 0}));
  EXPECT_FALSE(a.Contains({1.0001f, 0.5f}));
  EXPECT_EQ(a.Union(b), (AABB2{{0, 0}, {2, 1}}));
  EXPECT_EQ(c.Size(), (Vec2{2.5f, 2.5f}));
  EXPECT_EQ(c.Center(), (Vec2{1.75f, 1.75f}));
  // A NaN bound must come through Union and not be dropped, which rests on how mathx::Min treats
  // (0, NaN).
  EXPECT_TRUE(std::isnan(a.Union({{kBoundsNaN, 0}, {0, 0}}).Min.X));
}

TEST(MathxAABB3, ClosedIntersectExpandUnion) {
  AABB3 a{{0, 0, 0}, {1, 1, 1}}, b{{1, 0, 0}, {2, 1, 1}};
  EXPECT_TRUE(a.Intersects(b));  // touching boxes do intersect in 3D
  EXPECT_FALSE(a.Intersects({{1.5f, 0, 0}, {2, 1, 1}}));
  EXPECT_FALSE(a.Intersects({{0, 0, 2}, {1, 1, 3}}));
  EXPECT_TRUE(a.Contains({1, 1, 1}));
  EXPECT_FALSE(a.Contains({0.5f, 0.5f, -0.1f}));
  // The zero box contains the origin: it is not an empty box.
  EXPECT_EQ(AABB3{}.Expand({5, 5, 5}), (AABB3{{0, 0, 0}, {5, 5, 5}}));
  // Each axis grows on its own: -1 lowers Min.X, 3 raises Max.Z, and 0.5 already lies within Y.
  EXPECT_EQ(a.Expand({-1, 0.5f, 3}), (AABB3{{-1, 0, 0}, {1, 1, 3}}));
  EXPECT_EQ(a.Union(b), (AABB3{{0, 0, 0}, {2, 1, 1}}));
  EXPECT_EQ(b.Size(), (Vec3{1, 1, 1}));
  EXPECT_EQ(b.Center(), (Vec3{1.5f, 0.5f, 0.5f}));
  EXPECT_EQ(b.Extents(), (Vec3{0.5f, 0.5f, 0.5f}));
}

TEST(MathxAABB3, Transformed) {
  AABB3 box{{-1, -2, -3}, {1, 2, 3}};
  Mat4 m = mathx::Mat4TRS({10, 0, 0}, mathx::QuatAxisAngle({0, 0, 1}, mathx::kPi / 2), {1, 1, 1});
  AABB3 t = box.Transformed(m);
  // The quarter turn swaps the X and Y half sizes, (1, 2, 3) to (2, 1, 3), around the moved centre
  // (10, 0, 0).
  EXPECT_TRUE(t.Min.NearlyEqual({8, -1, -3}, 1e-5f));
  EXPECT_TRUE(t.Max.NearlyEqual({12, 1, 3}, 1e-5f));

  // At 45° the box grows to cover the rotated corners.
  Mat4 r45 = mathx::Mat4TRS({}, mathx::QuatAxisAngle({0, 0, 1}, mathx::kPi / 4), {1, 1, 1});
  AABB3 unit = AABB3{{-1, -1, 0}, {1, 1, 0}}.Transformed(r45);
  // The half size along X is |cos 45°|·1 + |sin 45°|·1, about 1.4142.
  EXPECT_NEAR(unit.Max.X, std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(unit.Min.Y, -std::sqrt(2.0f), 1e-5f);

  // The centre goes through the projective division.
  Mat4 half = mathx::Mat4Identity();
  half.M[15] = 2;
  AABB3 h = AABB3{{2, 2, 2}, {4, 4, 4}}.Transformed(half);
  // The centre (3, 3, 3) is divided by w = 2, while the half sizes come from the 3×3 part alone
  // and stay 1.
  EXPECT_EQ(h.Center(), (Vec3{1.5f, 1.5f, 1.5f}));
  EXPECT_EQ(h.Extents(), (Vec3{1, 1, 1}));
}

TEST(MathxRay, IntersectAABB) {
  AABB3 box{{-1, -1, -1}, {1, 1, 1}};
  struct Case {
    Ray3 ray;
    bool hit;
    float t;
  };
  // In the last case the ray is within X for t in [4, 6] but within Y only for t in [-1/3, 1/3];
  // the ranges do not meet, so it misses. Misses are expected to carry t = 0.
  const Case cases[] = {
      {{{0, 0, -5}, {0, 0, 1}}, true, 4},
      {{{0, 0, -5}, {0, 0, 2}}, true, 2},  // distances in units of Dir
      {{{0, 0, 0}, {0, 0, 1}}, true, 0},   // starts inside
      {{{0, 0, 5}, {0, 0, 1}}, false, 0},  // box behind
      {{{2, 0, -5}, {0, 0, 1}}, false, 0}, // outside the parallel X slab
      {{{1, 0, -5}, {0, 0, 1}}, true, 4},  // on the slab's face
      {{{-5, -5, -5}, {1, 1, 1}}, true, 4},
      {{{-5, 0, 0}, {1, 3, 0}}, false, 0},
  };
  for (const auto& c : cases) {
    auto [t, hit] = c.ray.IntersectAABB(box);
    EXPECT_EQ(hit, c.hit) << c.ray.Origin.X << "," << c.ray.Origin.Z;
    EXPECT_EQ(t, c.t);
  }
  EXPECT_EQ((Ray3{{1, 2, 3}, {0, 0, -2}}).At(1.5f), (Vec3{1, 2, 0}));
}

TEST(MathxRay, IntersectPlane) {
  Plane ground{{0, 1, 0}, 0};
  auto [t, hit] = Ray3{{0, 10, 0}, {0, -2, 0}}.IntersectPlane(ground);
  EXPECT_TRUE(hit);
  // The height 10 is covered at 2 per unit of t, hence 5.
  EXPECT_EQ(t, 5);
  auto [tp, hitp] = Ray3{{0, 10, 0}, {1, 0, 0}}.IntersectPlane(ground);  // parallel
  EXPECT_FALSE(hitp);
  EXPECT_EQ(tp, 0);
  auto [tb, hitb] = Ray3{{0, 10, 0}, {0, 1, 0}}.IntersectPlane(ground);  // behind
  EXPECT_FALSE(hitb);
  // T keeps its negative value although Hit is false.
  EXPECT_EQ(tb, -10);
  Plane raised{{0, 1, 0}, -3};  // y = 3
  EXPECT_EQ(raised.Distance({0, 5, 0}), 2);
  EXPECT_EQ((Ray3{{0, 0, 0}, {0, 1, 0}}).IntersectPlane(raised).T, 3);
}

TEST(MathxFrustum, FromIdentityAndZero) {
  mathx::Frustum f = mathx::FrustumFromMat4(mathx::Mat4Identity());
  // The last row of the identity is (0, 0, 0, 1); adding and subtracting each other row gives x +
  // 1 >= 0, then 1 - x >= 0, and likewise for Y and Z.
  const Plane want[6] = {
      {{1, 0, 0}, 1}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 1}, {{0, -1, 0}, 1}, {{0, 0, 1}, 1}, {{0, 0, -1}, 1},
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.Planes[i], want[i]) << i;
  EXPECT_TRUE(f.ContainsPoint({1, -1, 1}));  // on the planes counts as inside
  EXPECT_FALSE(f.ContainsPoint({1.001f, 0, 0}));
  // Only the near corner is inside. Against the right plane the tested corner has x = 0.9, at
  // distance 0.1.
  EXPECT_TRUE(f.ContainsAABB({{0.9f, 0.9f, 0.9f}, {5, 5, 5}}));
  EXPECT_FALSE(f.ContainsAABB({{1.1f, 0, 0}, {5, 1, 1}}));

  // Zero planes give distance 0 everywhere, which is never negative, so nothing is culled.
  mathx::Frustum z = mathx::FrustumFromMat4(Mat4{});
  for (const Plane& p : z.Planes) EXPECT_EQ(p, Plane{});
  EXPECT_TRUE(z.ContainsPoint({1e9f, -1e9f, 3}));
  EXPECT_TRUE(z.ContainsAABB({{100, 100, 100}, {200, 200, 200}}));
}

TEST(MathxFrustum, PerspectiveCulling) {
  // A camera at the origin looking down −Z.
  Mat4 proj = mathx::Mat4Perspective(mathx::kPi / 2, 1, 1, 100);
  // With a 90° view the half width equals the depth: at z = -10 the frustum spans x from -10 to
  // 10.
  mathx::Frustum f = mathx::FrustumFromMat4(proj);
  EXPECT_TRUE(f.ContainsPoint({0, 0, -10}));
  EXPECT_FALSE(f.ContainsPoint({0, 0, 10}));      // behind
  EXPECT_FALSE(f.ContainsPoint({0, 0, -0.5f}));   // before near
  EXPECT_FALSE(f.ContainsPoint({0, 0, -101}));    // beyond far
  EXPECT_FALSE(f.ContainsPoint({20, 0, -10}));    // right of a 90° view
  EXPECT_TRUE(f.ContainsAABB({{-1, -1, -11}, {1, 1, -9}}));
  EXPECT_TRUE(f.ContainsAABB({{5, -1, -11}, {25, 1, -9}}));  // straddles the right plane
  // Even at the deepest face, z = -11, the half width is 11, short of the box's nearest x of 15.
  EXPECT_FALSE(f.ContainsAABB({{15, -1, -11}, {25, 1, -9}}));
  EXPECT_FALSE(f.ContainsAABB({{-1, -1, 5}, {1, 1, 9}}));
  // Through a view: a camera moved to z = 50 sees the origin at distance 50.
  Mat4 view = mathx::Mat4TRS({0, 0, 50}, mathx::QuatIdentity(), {1, 1, 1}).InverseAffine().Value;
  // The view is the inverse of the camera's placement and must be applied first, so it stands on
  // the right. World z = 60 becomes view z = 10, behind the camera.
  mathx::Frustum world = mathx::FrustumFromMat4(proj.Mul(view));
  EXPECT_TRUE(world.ContainsPoint({0, 0, 0}));
  EXPECT_FALSE(world.ContainsPoint({0, 0, 60}));
}

}  // namespace
