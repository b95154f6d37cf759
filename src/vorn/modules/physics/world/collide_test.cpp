/*
 * Drives the narrow phase directly, without a World. Small builders make convex shapes,
 * collideConvex or collideChainSegment fills a Manifold, and the checks read its count, normal,
 * separations and feature IDs. The last argument of each collide call is the margin: shapes
 * further apart than that must give no points. Several tests reuse one Manifold, so each call has
 * to overwrite what the previous one left.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/modules/physics/world/internal.hpp"

namespace vorn::modules::physics::world {
namespace {

const xform kIdentity{{0, 0}, {1, 0}};

convex circleAt(Vec2 c, float r) {
  convex k{};
  k.count = 1;
  k.v[0] = c;
  k.radius = r;
  k.centroid = c;
  return k;
}

// Goes through buildGeom, so the half extents must exceed the slop of 0.005. Corners run
// counter-clockwise from (-hx, -hy), which makes edge 2 the +Y face.
convex boxAt(Vec2 c, float hx, float hy) {
  geom g;
  EXPECT_TRUE(buildGeom(Box{{hx, hy}}, {c, 0}, 0.005f, g));
  return g.c;
}

// Bypasses buildGeom and its length check, so a and b must differ or there is no direction to take
// the normals from.
convex capsuleAt(Vec2 a, Vec2 b, float r) {
  convex k{};
  k.count = 2;
  k.v[0] = a;
  k.v[1] = b;
  k.radius = r;
  k.centroid = a.Add(b).Scale(0.5f);
  k.computeNormals();
  return k;
}

TEST(PhysicsCollide, Circles) {
  Manifold m;
  // The gap is 1.01 - 0.5 - 0.5 = 0.01, inside the 0.02 margin, so separated circles still give a
  // point. Its X of 0.505 is midway between the surfaces at 0.5 and 0.51.
  collideConvex(circleAt({0, 0}, 0.5f), circleAt({1.01f, 0}, 0.5f), m, kIdentity, kIdentity, 0.02f);
  ASSERT_EQ(m.Count, 1);
  EXPECT_NEAR(m.Points[0].Separation, 0.01f, 1e-6f);
  EXPECT_NEAR(m.Points[0].Point.X, 0.505f, 1e-6f);
  EXPECT_EQ(m.Points[0].ID, 0);
  collideConvex(circleAt({0, 0}, 0.5f), circleAt({1.01f, 0}, 0.5f), m, kIdentity, kIdentity, 0);
  EXPECT_EQ(m.Count, 0);
  // Coincident centres define no direction, so the fixed normal {1, 0} is expected. The separation
  // is 0 - 0.5 - 0.25.
  collideConvex(circleAt({0, 0}, 0.5f), circleAt({0, 0}, 0.25f), m, kIdentity, kIdentity, 0);
  ASSERT_EQ(m.Count, 1);
  EXPECT_EQ(m.Normal, (Vec2{1, 0}));
  EXPECT_EQ(m.Points[0].Separation, -0.75f);
}

TEST(PhysicsCollide, CircleAgainstBox) {
  Manifold m;
  // Circle as shape A: the normal points from the circle to the box, the box feature is
  // in the low byte.
  collideConvex(circleAt({0, 1.4f}, 0.5f), boxAt({0, 0}, 1, 1), m, kIdentity, kIdentity, 0.02f);
  ASSERT_EQ(m.Count, 1);
  EXPECT_NEAR(m.Normal.Y, -1, 1e-6f);
  EXPECT_EQ(m.Points[0].ID >> 8, 0);
  EXPECT_EQ(m.Points[0].ID & 0xFF, 2) << "the top face of the box is edge 2";
  // A centre inside the box always makes a face contact.
  collideConvex(boxAt({0, 0}, 1, 1), circleAt({0.9f, 0.95f}, 0.1f), m, kIdentity, kIdentity, 0);
  ASSERT_EQ(m.Count, 1);
  // The centre is 0.05 from the top face and 0.1 from the right one, so the nearer top face
  // supplies the normal.
  EXPECT_NEAR(m.Normal.Y, 1, 1e-6f);
}

TEST(PhysicsCollide, BoxOnBoxAndReferenceFace) {
  Manifold m;
  collideConvex(boxAt({0, 0}, 2, 0.5f), boxAt({0, 1.0f}, 0.5f, 0.5f), m, kIdentity, kIdentity, 0.02f);
  ASSERT_EQ(m.Count, 2);
  EXPECT_NEAR(m.Normal.Y, 1, 1e-6f);
  EXPECT_NEAR(m.Points[0].Separation, 0, 1e-6f);
  EXPECT_NE(m.Points[0].ID, m.Points[1].ID);
  collideConvex(boxAt({0, 0}, 2, 0.5f), boxAt({0, 1.01f}, 0.5f, 0.5f), m, kIdentity, kIdentity, 0.02f);
  ASSERT_EQ(m.Count, 2);
  EXPECT_NEAR(m.Points[1].Separation, 0.01f, 1e-5f);
  // Equal separations keep A's face as the reference.
  collideConvex(boxAt({0, 0}, 0.5f, 0.5f), boxAt({0, 1.0f}, 0.5f, 0.5f), m, kIdentity, kIdentity, 0.02f);
  EXPECT_NEAR(m.Normal.Y, 1, 1e-6f);
}

TEST(PhysicsCollide, CapsuleEndsMeetInOnePoint) {
  Manifold m;
  collideConvex(capsuleAt({0, 0}, {1, 0}, 0.1f), capsuleAt({1.1f, 0.1f}, {2.1f, 0.1f}, 0.1f), m, kIdentity,
                kIdentity, 0.1f);
  ASSERT_EQ(m.Count, 1);
  // The nearest core ends, (1, 0) and (1.1, 0.1), are about 0.141 apart. Less the two radii, that
  // is an overlap of about 0.059.
  const float want = Vec2{0.1f, 0.1f}.Len() - 0.2f;
  EXPECT_NEAR(m.Points[0].Separation, want, 1e-6f);
  // The cores now share x from 0.5 to 1 and the surfaces are 0.25 - 0.2 = 0.05 apart, within the
  // margin of 0.1.
  collideConvex(capsuleAt({0, 0}, {1, 0}, 0.1f), capsuleAt({0.5f, 0.25f}, {1.5f, 0.25f}, 0.1f), m, kIdentity,
                kIdentity, 0.1f);
  EXPECT_EQ(m.Count, 2) << "overlapping parallel cores are clipped";
}

TEST(PhysicsCollide, ChainSegments) {
  geom g;
  ASSERT_TRUE(buildGeom(Chain{{{-2, 0}, {0, 0}, {2, 0}}, false, {}, {}}, {}, 0.005f, g));
  const convex box = boxAt({0, 0}, 0.5f, 0.5f);
  // A box sliding across the joint of two straight segments keeps the segment normal.
  for (float x : {-0.25f, 0.0f, 0.3f}) {
    for (int seg = 0; seg < 2; ++seg) {
      Vec2 before, after;
      const convex s = g.chain->segment(seg, before, after);
      Manifold m;
      // The box's lower face is at 0.49 - 0.5 = -0.01, slightly past the segments at y = 0. The
      // box is on the side opposite the segment's first normal, which a two-sided segment accepts.
      collideChainSegment(s, false, box, m, before, after, kIdentity, xform{{x, 0.49f}, {1, 0}}, 0.02f);
      for (int64_t i = 0; i < m.Count; ++i) EXPECT_NEAR(m.Normal.Y, 1, 1e-5f) << x << " seg " << seg;
    }
  }
  // A one-sided segment ignores a body whose centroid lies behind it.
  Vec2 before, after;
  const convex s = g.chain->segment(0, before, after);
  Manifold m;
  // The segment runs along +X, so its front faces -Y. The box centroid at y = 0.3 is therefore
  // behind it, although the shapes overlap.
  collideChainSegment(s, true, box, m, before, after, kIdentity, xform{{-1, 0.3f}, {1, 0}}, 0.02f);
  EXPECT_EQ(m.Count, 0);
}

}  // namespace
}  // namespace vorn::modules::physics::world
