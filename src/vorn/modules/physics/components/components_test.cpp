/*
 * Checks the values the default factories return, the registered schema entries, the reading of
 * stored colliders into the uniform Collider record, and the copying of points by scene keyframes.
 * Each test builds its own Fixture, so no scene state passes from one to the next.
 */
#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

TEST(PhysicsComponents, DefaultsAndTypeIdentities) {
  const Body2D b = DefaultBody2D();
  EXPECT_EQ(b.Type, BodyDynamic);
  EXPECT_EQ(b.GravityScale, 1);
  EXPECT_TRUE(b.AllowSleep);
  EXPECT_EQ(b.Mask, -1);
  EXPECT_FALSE(b.Interpolate || b.Bullet || b.FixedRotation || b.Awake);
  EXPECT_EQ(DefaultCapsule().Length, 1);
  EXPECT_EQ(DefaultCircle().Common.Friction, 0.6f);
  EXPECT_EQ(DefaultEdge().Points, (std::vector<Vec2>{{-2, 0}, {2, 0}}));
  // Two results of the same factory: the write to a must not show in c, as it would if both shared
  // one default vector.
  PolygonCollider2D a = DefaultPolygon(), c = DefaultPolygon();
  a.Points[0] = {9, 9};
  EXPECT_EQ(c.Points[0], (Vec2{-0.5f, -0.5f}));

  Fixture f;
  const schema::Registry& reg = *f.types->Schema();
  ASSERT_NE(reg.ByName("physics.Body2D"), nullptr);
  EXPECT_EQ(reg.ByName("physics.Body2D")->ID, Body2DTypeID);
  EXPECT_EQ(reg.ByName("physics.CircleCollider2D")->ID, ColliderType(KindCircle));
  EXPECT_EQ(reg.ByName("physics.RevoluteJoint2D")->ID, RevoluteJoint2DTypeID);
  std::vector<std::string> keys;
  for (const auto& fd : reg.ByName("physics.CapsuleCollider2D")->Fields) keys.push_back(fd.Name);
  // The comparison depends on order, so moving a field in the schema fails here even when the
  // names stay the same.
  EXPECT_EQ(keys, (std::vector<std::string>{"offset", "isTrigger", "friction", "restitution", "density", "length",
                                            "radius"}));
}

TEST(PhysicsComponents, ReadFillsTheUniformRecordAndSharesPoints) {
  Fixture f;
  H n = f.Node("N");
  auto* cap = scene::Add<CapsuleCollider2D>(*f.scene, n);
  *cap = DefaultCapsule();
  auto* poly = scene::Add<PolygonCollider2D>(*f.scene, n);
  *poly = DefaultPolygon();
  Collider c{};
  // A stale size goes in to show that Read resets what a capsule doesn't use: it comes back as {0,
  // 0}.
  c.Size = {5, 5};
  ASSERT_TRUE(Read(*f.scene, n, KindCapsule, c));
  EXPECT_EQ(c.Length, 1);
  EXPECT_EQ(c.Radius, 0.25f);
  EXPECT_EQ(c.Size, (Vec2{0, 0}));
  EXPECT_EQ(c.Points, nullptr);
  // The node has no box. Read answers false, yet still sets Kind and clears the capsule's values.
  EXPECT_FALSE(Read(*f.scene, n, KindBox, c));
  EXPECT_EQ(c.Kind, KindBox);
  EXPECT_EQ(c.Common.Density, 0);
  EXPECT_FALSE(Read(*f.scene, n, Kind(5), c));
  EXPECT_FALSE(HasCollider(*f.scene, n, Kind(5)));
  // Points leads to the component's own vector, so the write through c below reaches poly.
  ASSERT_TRUE(Read(*f.scene, n, KindPolygon, c));
  (*c.Points)[0] = {7, 7};
  EXPECT_EQ(poly->Points[0], (Vec2{7, 7}));
}

TEST(PhysicsComponents, SceneKeyframesCopyEdgePointsDeeply) {
  Fixture f;
  H n = f.Node("Edge");
  auto* e = scene::Add<EdgeCollider2D>(*f.scene, n);
  *e = DefaultEdge();
  f.scene->Flush();
  auto key = f.scene->Capture(nullptr);
  // If the keyframe shared the vector, this edit would change it too, and Restore would bring back
  // -9 instead of -2.
  scene::Get<EdgeCollider2D>(*f.scene, n)->Points[0] = {-9, 0};
  f.scene->Restore(*key);
  EXPECT_EQ(scene::Get<EdgeCollider2D>(*f.scene, n)->Points[0], (Vec2{-2, 0}));
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
