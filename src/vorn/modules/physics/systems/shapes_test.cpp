/*
 * Each test but the first builds a small scene, lets Sync or Step carry it into the physics world,
 * and reads handles, diagnostics and query answers back. Edits to transforms and component fields
 * reach the world at the next Sync, so one stands between an edit and its check. Diagnostics carry
 * a revision number, and several tests compare two readings to show that repeated work reports
 * nothing new. The first test calls the shape definition alone, without a scene.
 */
#include <cmath>

#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

using core::mathx::Mat3;
using core::mathx::Mat3TRS;
using core::mathx::Vec2;

TEST(PhysicsShapes, DefinitionsBakeTheNodeScaleIn) {
  std::vector<Vec2> buf;
  struct Case {
    const char* name;
    Collider c;
    Vec2 scale;
    const char* code;
    const char* err;
  };
  std::vector<Vec2> nine(9, Vec2{0, 0});
  Collider box{};
  box.Kind = KindBox;
  box.Size = {2, 1};
  Collider circle{};
  circle.Kind = KindCircle;
  circle.Radius = 1;
  Collider capsule{};
  capsule.Kind = KindCapsule;
  capsule.Length = 1;
  capsule.Radius = 0.25f;
  Collider poly{};
  poly.Kind = KindPolygon;
  // The collider holds a pointer to the points, so the vector has to outlive the calls below.
  poly.Points = &nine;
  Collider odd{};
  odd.Kind = Kind(9);
  // Successful cases expect PHY002 too: the code says what a failure would be reported under, and
  // only Err tells whether there was one. A scale gap of 0.0005 still counts as uniform, while 2
  // against 1 does not.
  const Case cases[] = {
      {"box under (3, 2)", box, {3, 2}, "PHY002", ""},
      {"circle under (2, 1)", circle, {2, 1}, "PHY001",
       "non-uniform scale 2 \u00d7 1, circles and capsules need a uniform scale"},
      {"circle under (1, 1.0005)", circle, {1, 1.0005f}, "PHY002", ""},
      {"capsule", capsule, {1, 1}, "PHY002", ""},
      {"capsule under (1, 3)", capsule, {1, 3}, "PHY001",
       "non-uniform scale 1 \u00d7 3, circles and capsules need a uniform scale"},
      {"nine points", poly, {1, 1}, "PHY002", "polygon has 9 points, the limit is 8"},
      {"unknown kind", odd, {1, 1}, "PHY002", "unknown collider kind"},
  };
  for (const Case& c : cases) {
    auto res = systems::ShapeDef(c.c, H{3, 1}, buf, Mat3TRS({0, 0}, 0, c.scale));
    EXPECT_EQ(res.Code, c.code) << c.name;
    EXPECT_EQ(res.Err ? res.Err.Text() : "", c.err) << c.name;
    if (!res.Err) {
      // The node handle survives the trip through the 64-bit user data: index 3 and generation 1
      // pack to 3 + 2^32 = 4294967299 and unpack to the same pair.
      EXPECT_EQ(systems::Unpack(res.Def.UserData), (H{3, 1})) << c.name;
    }
  }
  auto b = systems::ShapeDef(box, {}, buf, Mat3TRS({0, 0}, 0, {3, 2}));
  // Half extents are size times scale over two: 2 * 3 / 2 = 3 and 1 * 2 / 2 = 1.
  EXPECT_EQ(std::get<world::Box>(b.Def.Geometry).Half, (Vec2{3, 1}));
  auto cap = systems::ShapeDef(capsule, {}, buf, Mat3TRS({0, 0}, 0, {1, 1}));
  // The expected value fits a Length that spans the round ends: 1 / 2 - 0.25 = 0.25.
  EXPECT_EQ(std::get<world::Capsule>(cap.Def.Geometry).HalfLen, 0.25f);
  EXPECT_EQ(std::get<world::Capsule>(cap.Def.Geometry).R, 0.25f);
  auto circ = systems::ShapeDef(circle, {}, buf, Mat3TRS({0, 0}, 0, {1, 1.0005f}));
  // Exact equality is meant: within the tolerance the radius stays 1 and takes up nothing of the
  // 1.0005.
  EXPECT_EQ(std::get<world::Circle>(circ.Def.Geometry).R, 1.0f);
  // A collider on a child offset by (1, 0) from a body node turned 90°: relative (1, 0), angle 0.
  const Mat3 owner = Mat3TRS({5, 5}, float(M_PI / 2), {1, 1});
  // In world terms the child stands at (5, 6), because the quarter turn sends its local (1, 0) to
  // (0, 1).
  const Mat3 child = owner.Mul(Mat3TRS({1, 0}, 0, {1, 1}));
  auto rel = systems::ShapeDef(box, {}, buf, systems::relative(owner, child));
  EXPECT_NEAR(rel.Def.Local.Position.X, 1, 1e-6f);
  EXPECT_NEAR(rel.Def.Local.Position.Y, 0, 1e-6f);
  EXPECT_NEAR(rel.Def.Local.Angle, 0, 1e-6f);
}

TEST(PhysicsShapes, ABadShapeExcludesItsBodyUntilFixed) {
  Fixture f;
  H body = f.Node("Body");
  f.Body(body)->GravityScale = 0;
  f.Box(body);
  H child = f.Node("Stretched", {0, 0}, body);
  f.scene->SetScale(child, {2, 1});
  f.Circle(child);
  f.sim->Sync();
  EXPECT_EQ(f.Codes(child), std::vector<std::string>{"PHY001"});
  EXPECT_EQ(f.Message(child, "PHY001"),
            "physics.CircleCollider2D: non-uniform scale 2 \u00d7 1, circles and capsules need a uniform scale");
  // The box itself is valid. It is disabled because the body is simulated with all of its shapes
  // or not at all, and the stretched circle belongs to the same body.
  EXPECT_FALSE(f.sim->World().ShapeEnabled(f.sim->ShapeOf(body, KindBox)));
  EXPECT_FALSE(f.sim->World().BodyAwake(f.BodyOf(body)));
  uint64_t rev0;
  f.sim->Diagnostics(rev0);
  f.sim->Sync();  // the same problem again: no change
  uint64_t rev1;
  f.sim->Diagnostics(rev1);
  EXPECT_EQ(rev0, rev1);

  // Only the scale changes here, so the shape has to be checked again on a Sync without any
  // structural change.
  f.scene->SetScale(child, {1, 1});
  f.sim->Sync();
  EXPECT_TRUE(f.Codes(child).empty());
  EXPECT_TRUE(f.sim->World().ShapeEnabled(f.sim->ShapeOf(body, KindBox)));
  EXPECT_FALSE(f.sim->ShapeOf(child, KindCircle).IsZero());

  // A deactivated collider node keeps its shape, disabled.
  f.scene->SetEnabled(child, false);
  f.sim->Sync();
  EXPECT_FALSE(f.sim->World().ShapeEnabled(f.sim->ShapeOf(child, KindCircle)));
  f.scene->SetEnabled(child, true);
  f.sim->Sync();
  EXPECT_TRUE(f.sim->World().ShapeEnabled(f.sim->ShapeOf(child, KindCircle)));

  // A polygon of nine points is reported, and dropping the collider clears the report.
  auto* p = scene::Add<PolygonCollider2D>(*f.scene, child);
  *p = DefaultPolygon();
  // The points are edited in place, so the new count has to be found by looking at the component's
  // values.
  p->Points.resize(9, Vec2{0, 0});
  f.sim->Sync();
  EXPECT_EQ(f.Message(child, "PHY002"), "physics.PolygonCollider2D: polygon has 9 points, the limit is 8");
  scene::Remove<PolygonCollider2D>(*f.scene, child);
  f.scene->Flush();
  f.sim->Sync();
  // The report lives in the collider's own slot, which is resolved when the sweep drops the
  // shape's record.
  EXPECT_TRUE(f.Codes(child).empty());
}

TEST(PhysicsShapes, SmallMovesKeepTheShapeAndLargerOnesReplaceItInPlace) {
  Fixture f;
  H body = f.Node("Body");
  f.Body(body, BodyKinematic);
  H child = f.Node("Part", {1, 0}, body);
  f.Box(child);
  f.sim->Sync();
  const auto h = f.sim->ShapeOf(child, KindBox);
  ASSERT_FALSE(h.IsZero());
  world::AABB2 before, after;
  ASSERT_TRUE(f.sim->World().ShapeAABB(h, before));
  // A shift of 0.00005 is below the rebuild threshold, so the bounds must be exactly the old ones,
  // not merely close.
  f.scene->SetPosition(child, {1.00005f, 0});
  f.sim->Sync();
  ASSERT_TRUE(f.sim->World().ShapeAABB(h, after));
  EXPECT_EQ(after.Min, before.Min);
  f.scene->SetPosition(child, {1.01f, 0});
  f.sim->Sync();
  // The shift of 0.01 does rebuild the shape, yet under the same handle, so code that holds the
  // handle need not look it up again.
  EXPECT_EQ(f.sim->ShapeOf(child, KindBox), h);
  ASSERT_TRUE(f.sim->World().ShapeAABB(h, after));
  EXPECT_GT(after.Min.X, before.Min.X);
}

TEST(PhysicsJoints, JointsNeedTwoBodiesAndKeepTheirStateAcrossReResolving) {
  Fixture f;
  H a = f.Node("A", {0, 0});
  f.Body(a, BodyStatic);
  f.Box(a);
  H b = f.Node("B", {2, 0});
  f.Body(b);
  f.Box(b);
  auto* j = scene::Add<DistanceJoint2D>(*f.scene, a);
  *j = DefaultDistance();
  f.sim->Sync();
  EXPECT_EQ(f.Message(a, "PHY004"), "joint needs a physics body on its node and a different body on its Target");
  // Kind 0 is the distance joint. An unresolved joint answers with the zero handle.
  EXPECT_TRUE(f.sim->JointOf(a, 0).IsZero());

  scene::Get<DistanceJoint2D>(*f.scene, a)->Target.Set(f.scene.get(), b);
  f.sim->Sync();
  EXPECT_TRUE(f.Codes(a).empty());
  const auto jh = f.sim->JointOf(a, 0);
  ASSERT_FALSE(jh.IsZero());
  // A reference whose cached handle changed names the same node: the joint stays.
  auto* jc = scene::Get<DistanceJoint2D>(*f.scene, a);
  jc->Target.handle = {};
  jc->Target.rev = 0;
  jc->Target.ok = false;
  f.sim->Sync();
  EXPECT_EQ(f.sim->JointOf(a, 0), jh);

  // A definition the world refuses is reported with its text and not retried.
  jc = scene::Get<DistanceJoint2D>(*f.scene, a);
  // A minimum of 3 above a maximum of 1 passes the two-body check and is turned down only by the
  // world itself.
  jc->MinLength = 3;
  jc->MaxLength = 1;
  f.sim->Sync();
  EXPECT_TRUE(f.Message(a, "PHY004").starts_with("physics: invalid definition: ")) << f.Message(a, "PHY004");
  uint64_t rev0, rev1;
  f.sim->Diagnostics(rev0);
  f.sim->Sync();
  f.sim->Diagnostics(rev1);
  EXPECT_EQ(rev0, rev1);

  // Changing a joined body's type rebuilds the joint between the new bodies.
  jc = scene::Get<DistanceJoint2D>(*f.scene, a);
  jc->MinLength = 0;
  jc->MaxLength = 0;
  f.sim->Sync();
  const auto before = f.sim->JointOf(a, 0);
  ASSERT_FALSE(before.IsZero());
  scene::Get<Body2D>(*f.scene, b)->Type = BodyKinematic;
  f.sim->Sync();
  // A type change destroys and recreates the body, so the old joint cannot carry on and a new
  // handle is expected.
  EXPECT_NE(f.sim->JointOf(a, 0), before);
  EXPECT_FALSE(f.sim->JointOf(a, 0).IsZero());
}

TEST(PhysicsQueries, AnswersNameBodyAndColliderNodes) {
  Fixture f;
  H body = f.Node("Body", {5, 0});
  f.Body(body)->GravityScale = 0;
  H part = f.Node("Part", {0, 0}, body);
  f.Box(part);
  f.Circle(part, 0.3f);
  H other = f.Node("Other", {8, 0});
  f.Box(other);
  f.sim->Sync();
  contracts::physics2d::QueryFilter all{};
  all.LayerMask = 0xFFFFFFFFu;
  contracts::physics2d::RayHit hit{};
  ASSERT_TRUE(f.sim->Raycast({0, 0}, {1, 0}, 20, all, hit));
  EXPECT_EQ(hit.Node, body);
  EXPECT_EQ(hit.ColliderNode, part);
  // The nearest face of the box is at 5 - 0.5 = 4.5. The circle of radius 0.3 on the same node
  // begins at 4.7 and loses.
  EXPECT_NEAR(hit.Distance, 4.5f, 1e-4f);

  // Excluding the collider's node excludes its whole body; ExcludeBody wins.
  auto ex = all;
  ex.ExcludeNode = part;
  ASSERT_TRUE(f.sim->Raycast({0, 0}, {1, 0}, 20, ex, hit));
  EXPECT_EQ(hit.Node, other);
  // With both fields set, only the body of ExcludeBody is skipped, so the node excluded a moment
  // ago is hit again.
  ex.ExcludeBody = other;
  ASSERT_TRUE(f.sim->Raycast({0, 0}, {1, 0}, 20, ex, hit));
  EXPECT_EQ(hit.Node, body);

  auto none = all;
  none.LayerMask = 0;
  EXPECT_FALSE(f.sim->Raycast({0, 0}, {1, 0}, 20, none, hit));
  // A miss clears the result, so the answer of the previous ray cannot be mistaken for a new one.
  EXPECT_EQ(hit.Node, H{});

  std::vector<H> out(4);
  // Box and circle both overlap, but they share one body and the body is counted once. The other
  // box starts at 7.5, beyond the reach of 6.
  EXPECT_EQ(f.sim->OverlapCircle({5, 0}, 1, all, out), 1);
  EXPECT_EQ(out[0], body);
  // The count is bound by the room in the output, so an empty span gives 0 even though a body is
  // there.
  EXPECT_EQ(f.sim->OverlapCircle({5, 0}, 1, all, std::span<H>()), 0);
  std::vector<contracts::physics2d::RayHit> hits(3);
  // Unlike the overlap, this counts shapes: two on the first body and one on the other, with the
  // farthest last.
  EXPECT_EQ(f.sim->RaycastAll({0, 0}, {1, 0}, 20, all, hits), 3);
  EXPECT_EQ(hits[2].Node, other);

  Vec2 p;
  float a;
  // Part only carries colliders. Pose lookups want the body's own node and do not climb to the
  // parent.
  EXPECT_FALSE(f.sim->BodyPose(part, p, a));
  EXPECT_TRUE(f.sim->BodyPose(body, p, a));
  EXPECT_EQ(f.sim->MoveKinematic(part, {0, 0}, 0, 0.1f).error().Text(), "node has no simulated physics body");
  EXPECT_TRUE(f.sim->MoveKinematic(body, {0, 0}, 0, 0.1f).error().Text().starts_with("physics: invalid definition"));
  EXPECT_TRUE(f.sim->ApplyImpulse(body, {1, 0}));
  H at;
  ASSERT_TRUE(f.sim->BodyAt({8, 0}, all, at));
  // This node has no Body2D; its implicit static body still answers with the node's handle.
  EXPECT_EQ(at, other);
}

TEST(PhysicsRewind, CaptureRestoreAndHashAgree) {
  Fixture f;
  H ground = f.Node("Ground", {0, 5});
  f.Box(ground, {20, 1});
  H crate = f.Node("Crate");
  f.Body(crate);
  f.Box(crate);
  auto* edge = scene::Add<EdgeCollider2D>(*f.scene, ground);
  *edge = DefaultEdge();
  f.Steps(10);
  auto digest = [&] {
    core::rewind::Hasher h;
    f.sim->Hash(h);
    return h.Sum();
  };
  const auto atKey = digest();
  auto key = f.sim->Capture(nullptr);
  EXPECT_GT(key->Size(), 0);
  auto sceneKey = f.scene->Capture(nullptr);
  f.Steps(30);
  const auto ahead = digest();
  EXPECT_NE(ahead, atKey);
  uint64_t rev0, rev1;
  f.sim->Diagnostics(rev0);
  // Scene and simulation go back together. Restoring just one would leave node transforms and body
  // poses from different moments.
  f.scene->Restore(*sceneKey);
  f.sim->Restore(*key);
  f.sim->Diagnostics(rev1);
  // A restore moves the revision by exactly one, so readers that compare revisions refresh their
  // list.
  EXPECT_EQ(rev1, rev0 + 1);
  EXPECT_EQ(digest(), atKey);
  f.Steps(30);
  // Equal digests after the same 30 steps show that the key holds everything that steers the
  // simulation, not just the visible poses.
  EXPECT_EQ(digest(), ahead);
  // A keyframe handed back is overwritten in place.
  EXPECT_EQ(f.sim->Capture(key), key);

  // Fewer records at the keyframe: the extra ones go from the list and the map.
  Fixture g;
  H n = g.Node("N");
  g.Box(n);
  g.Step();
  auto small = g.sim->Capture(nullptr);
  H m = g.Node("M");
  g.Box(m);
  g.Step();
  EXPECT_EQ(g.sim->BodyRecords(), 2u);
  // The scene is not restored here, so node M is still alive and only the simulation forgets its
  // body.
  g.sim->Restore(*small);
  EXPECT_EQ(g.sim->BodyRecords(), 1u);
  world::BodyHandle h;
  EXPECT_FALSE(g.sim->BodyOf(m, h));
}

TEST(PhysicsDiagnostics, OneEntryPerNodeAndSlot) {
  Fixture f;
  H n = f.Node("N");
  uint64_t r0, r1;
  f.sim->Diagnostics(r0);
  f.sim->report(n, "body", "PHY003", "Body2D: x", true);
  f.sim->report(n, "body", "PHY003", "Body2D: x", true);
  f.sim->Diagnostics(r1);
  // Two identical reports count as one change.
  EXPECT_EQ(r1, r0 + 1);
  f.sim->report(n, "joint/physics.RevoluteJoint2D", "PHY004", "j", true);
  f.sim->report(n, "body", "PHY003", "Body2D: y", true);
  // The call also refreshes r1, which makes it the baseline for the resolve below. The changed
  // message replaced the entry in place, so the body's entry stays first.
  const auto& list = f.sim->Diagnostics(r1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Message, "Body2D: y");
  EXPECT_EQ(list[0].Component, "");
  EXPECT_EQ(list[1].Component, "physics.RevoluteJoint2D");
  EXPECT_EQ(list[0].Path, "/N");
  // Resolving a slot that holds no entry must not move the revision.
  f.sim->resolve(n, "nothing");
  uint64_t r2;
  f.sim->Diagnostics(r2);
  EXPECT_EQ(r2, r1);
  f.sim->forget(n);  // still alive: kept
  EXPECT_EQ(f.sim->Diagnostics(r2).size(), 2u);
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
