/*
 * Checks that the physics simulation and the scene stay in step in both directions. Each test
 * builds its own Fixture, adds nodes with bodies and colliders, and then drives the Sim through
 * it: Sync turns components into world bodies and shapes, a step moves them and writes poses back
 * to the nodes, and Present places interpolated poses between two steps. Edits to the scene take
 * effect in the world at the next Sync, so the tests sync or step after an edit before they read
 * handles, velocities or problem codes. Removed and reparented nodes or components are flushed
 * before that Sync.
 */
#include <cmath>

#include "vorn/modules/physics/fixture_test.hpp"

namespace vorn::modules::physics::phystest {
namespace {

using core::mathx::Vec2;

// Copies the snapshot bytes into a vector of their own, so two world states can be compared byte
// for byte after the snapshots themselves are gone.
std::vector<uint8_t> physicsImage(Sim& s) {
  auto snap = s.World().Snapshot();
  auto b = snap.Bytes();
  return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(PhysicsBridge, AFallingBodyRestsOnAStaticColliderAndItsNodeFollows) {
  Fixture f;
  H ground = f.Node("Ground", {0, 5});
  f.Box(ground, {20, 1});
  H crate = f.Node("Crate", {0, 0});
  f.Body(crate);
  f.Box(crate);
  f.Steps(180);
  EXPECT_EQ(f.sim->BodyRecords(), 2u);
  EXPECT_EQ(f.sim->ShapeRecords(), 2u);
  const auto t = f.scene->Local(crate);
  // Y points down: the ground's top edge lies at 5 - 0.5 = 4.5, and the crate, one unit high,
  // rests with its centre half a unit above it, at 4.
  EXPECT_NEAR(t.Position.Y, 4.0f, 0.05f);
  EXPECT_NEAR(t.Position.X, 0.0f, 1e-3f);
  // The ground stayed where its node is; the runtime fields follow the world.
  EXPECT_EQ(f.scene->Local(ground).Position.Y, 5.0f);
  const Body2D* b = scene::Get<Body2D>(*f.scene, crate);
  EXPECT_NEAR(b->Velocity.Y, 0.0f, 0.05f);
  EXPECT_EQ(f.Codes(crate), std::vector<std::string>{});
}

TEST(PhysicsBridge, AnUnchangedSceneCostsNoWorldChangeOnSync) {
  Fixture f;
  H ground = f.Node("Ground", {0, 5});
  f.Box(ground, {20, 1});
  H crate = f.Node("Crate", {0, 4});
  f.Body(crate);
  f.Box(crate);
  f.Steps(3);
  const auto before = physicsImage(*f.sim);
  const auto handle = f.BodyOf(crate);
  // Nothing was edited since the last step, so both syncs must leave the world's bytes as they
  // were. The handle check also rules out a body that was destroyed and made again.
  f.sim->Sync();
  f.sim->Sync();
  EXPECT_EQ(physicsImage(*f.sim), before);
  EXPECT_EQ(f.BodyOf(crate), handle);
}

TEST(PhysicsBridge, CollidersWithoutABodyGetStaticBodiesOfTheirOwnNodes) {
  Fixture f;
  H a = f.Node("A", {1, 2});
  f.Box(a);
  f.Circle(a);
  H child = f.Node("Child", {1, 0}, a);
  f.Box(child);
  f.sim->Sync();
  EXPECT_EQ(f.sim->BodyRecords(), 2u);
  ASSERT_FALSE(f.BodyOf(a).IsZero());
  ASSERT_FALSE(f.BodyOf(child).IsZero());
  EXPECT_NE(f.BodyOf(a), f.BodyOf(child));
  world::BodyType t;
  ASSERT_TRUE(f.sim->World().BodyType(f.BodyOf(a), t));
  EXPECT_EQ(t, world::BodyType::Static);
  EXPECT_EQ(f.sim->World().BodyShapes(f.BodyOf(a)).size(), 2u);
  Vec2 p;
  float ang;
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(child), p, ang));
  // The child's local (1, 0) under the parent's (1, 2) gives a world position of (2, 2).
  EXPECT_EQ(p, (Vec2{2, 2}));

  // A body on the parent takes the child's collider over; the child's static body goes.
  f.Body(a);
  f.sim->Sync();
  EXPECT_EQ(f.sim->BodyRecords(), 1u);
  EXPECT_TRUE(f.BodyOf(child).IsZero());
  // Three shapes: the parent's own box and circle plus the child's box.
  EXPECT_EQ(f.sim->World().BodyShapes(f.BodyOf(a)).size(), 3u);
  world::BodyHandle owner;
  ASSERT_TRUE(f.sim->World().ShapeBody(f.sim->ShapeOf(child, KindBox), owner));
  EXPECT_EQ(owner, f.BodyOf(a));

  // Removing it again gives both nodes static bodies of their own.
  scene::Remove<Body2D>(*f.scene, a);
  f.scene->Flush();
  f.sim->Sync();
  EXPECT_EQ(f.sim->BodyRecords(), 2u);
  ASSERT_TRUE(f.sim->World().BodyType(f.BodyOf(a), t));
  EXPECT_EQ(t, world::BodyType::Static);

  // Components on the root take no part.
  f.Box(f.scene->Root());
  f.Body(f.scene->Root());
  f.sim->Sync();
  EXPECT_EQ(f.sim->BodyRecords(), 2u);
}

TEST(PhysicsBridge, BodyChangesApplyInPlaceOrRecreateKeepingVelocity) {
  Fixture f;
  H n = f.Node("N");
  Body2D* b = f.Body(n);
  f.Box(n);
  b->GravityScale = 0;
  f.sim->Sync();
  // The velocity is set straight in the world, not on the component, so the check at the end shows
  // what a recreated body takes over from the old one.
  ASSERT_TRUE(f.sim->World().SetLinearVelocity(f.BodyOf(n), {3, 0}));
  const auto h = f.BodyOf(n);

  // Layer and mask go through the clamps; a property change keeps the handle.
  b = scene::Get<Body2D>(*f.scene, n);
  // Layer 40 has no bit in a 32-bit mask. The second ray below asks for bit 31 alone and still
  // hits, so the layer ended up at 31.
  b->Layer = 40;
  b->Mask = int64_t(1) << 32;
  b->LinearDamping = 0.5f;
  f.sim->Sync();
  EXPECT_EQ(f.BodyOf(n), h);
  world::QueryFilter all{0xFFFFFFFFu, false, false, {}};
  world::RayHit hit;
  // The ray runs from x = -5 to x = 5 along y = 0 and so crosses the box at the origin.
  EXPECT_TRUE(f.sim->World().Raycast({-5, 0}, {1, 0}, 10, all, hit));
  world::QueryFilter layer31{1u << 31, false, false, {}};
  EXPECT_TRUE(f.sim->World().Raycast({-5, 0}, {1, 0}, 10, layer31, hit));

  // A type change makes a new body with the old velocity.
  b = scene::Get<Body2D>(*f.scene, n);
  b->Type = BodyKinematic;
  f.sim->Sync();
  EXPECT_NE(f.BodyOf(n), h);
  Vec2 v;
  float w;
  ASSERT_TRUE(f.sim->World().BodyVelocity(f.BodyOf(n), v, w));
  EXPECT_EQ(v, (Vec2{3, 0}));
}

TEST(PhysicsBridge, RefusedBodiesAndBodiesUnder3DAreReportedUntilFixed) {
  Fixture f;
  H n = f.Node("Bad");
  Body2D* b = f.Body(n);
  // NaN makes the world refuse the definition: there is no body handle, and the problem stays on
  // the node until a later Sync succeeds with a valid value.
  b->LinearDamping = NAN;
  f.sim->Sync();
  EXPECT_TRUE(f.BodyOf(n).IsZero());
  EXPECT_EQ(f.Codes(n), std::vector<std::string>{"PHY003"});
  EXPECT_TRUE(f.Message(n, "PHY003").starts_with("Body2D: physics: invalid definition: ")) << f.Message(n, "PHY003");
  scene::Get<Body2D>(*f.scene, n)->LinearDamping = 0;
  f.sim->Sync();
  EXPECT_FALSE(f.BodyOf(n).IsZero());
  EXPECT_TRUE(f.Codes(n).empty());

  H up = f.scene->Create3D(f.scene->Root(), "Up");
  H under = f.scene->Create2D(up, "Under");
  f.Body(under);
  f.sim->Sync();
  EXPECT_EQ(f.Codes(under), std::vector<std::string>{"PHY005"});
  EXPECT_EQ(f.Message(under, "PHY005"), "physics needs a 2D node that is not under a 3D parent");
  // A second Sync over the same fault must not add the problem again.
  f.sim->Sync();
  EXPECT_EQ(f.Codes(under).size(), 1u);
  ASSERT_TRUE(f.scene->Reparent(under, f.scene->Root(), -1));
  f.scene->Flush();
  f.sim->Sync();
  EXPECT_FALSE(f.BodyOf(under).IsZero());
  EXPECT_TRUE(f.Codes(under).empty());

  // Removing the faulty Body2D removes its report with the body record.
  H gone = f.Node("Gone");
  f.Body(gone)->AngularDamping = -1;
  f.sim->Sync();
  EXPECT_EQ(f.Codes(gone), std::vector<std::string>{"PHY003"});
  scene::Remove<Body2D>(*f.scene, gone);
  f.scene->Flush();
  f.sim->Sync();
  EXPECT_TRUE(f.Codes(gone).empty());
}

TEST(PhysicsBridge, StaticBodiesFollowTheirNodesAndMovingBodiesKeepTheirWorldPose) {
  Fixture f;
  H parent = f.Node("Parent", {0, 0});
  H wall = f.Node("Wall", {2, 0}, parent);
  f.Box(wall);
  H crate = f.Node("Crate", {0, 0}, parent);
  Body2D* b = f.Body(crate);
  b->GravityScale = 0;
  f.Box(crate);
  f.Steps(2);
  // Only the parent is moved. The static wall follows to 2 + 10 = 12, while the crate's body keeps
  // its world position of 0, so writeback has to give the crate's node a local X of 0 - 10 = -10.
  f.scene->SetPosition(parent, {10, 0});
  f.Steps(1);
  Vec2 p;
  float a;
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(wall), p, a));
  EXPECT_EQ(p, (Vec2{12, 0}));
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(crate), p, a));
  EXPECT_EQ(p, (Vec2{0, 0}));
  // The resting body's node stays on its body although its parent moved.
  EXPECT_NEAR(f.scene->WorldPosition(crate).X, 0.0f, 1e-5f);
  EXPECT_NEAR(f.scene->Local(crate).Position.X, -10.0f, 1e-5f);
}

TEST(PhysicsBridge, WritebackUnderAMirroredParentKeepsTheRotation) {
  Fixture f;
  H parent = f.Node("Mirror", {0, 0});
  f.scene->SetScale(parent, {-1, 1});
  H n = f.Node("Spinner", {0, 0}, parent);
  f.scene->SetRotation(n, 0.3f);
  Body2D* b = f.Body(n);
  b->GravityScale = 0;
  f.Box(n);
  f.sim->Sync();
  ASSERT_TRUE(f.sim->World().SetAngularVelocity(f.BodyOf(n), 1));
  f.Steps(10);
  Vec2 p;
  float a;
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(n), p, a));
  // The angles are compared in world space. Under a parent mirrored in X, local and world rotation
  // run in opposite directions, so the local rotation cannot be held against the body's angle.
  const auto pose = systems::frame(f.scene->World(n));
  EXPECT_NEAR(pose.a, a, 1e-5f);
  // The node's transform was not taken as an outside write.
  f.sim->Sync();
  Vec2 v;
  float w;
  ASSERT_TRUE(f.sim->World().BodyVelocity(f.BodyOf(n), v, w));
  EXPECT_NEAR(w, 1, 1e-5f);
}

TEST(PhysicsBridge, PresentationInterpolatesAndOutsideWritesWarnOnce) {
  Fixture f;
  H n = f.Node("Ball", {0, 0});
  Body2D* b = f.Body(n);
  b->Interpolate = true;
  b->GravityScale = 0;
  f.Circle(n);
  f.sim->Sync();
  // At 60 units per second and 60 steps per second the ball moves one unit a step: it is at 1
  // after the first step and at 2 after the second.
  ASSERT_TRUE(f.sim->World().SetLinearVelocity(f.BodyOf(n), {60, 0}));
  f.Step();
  f.Step();
  const float x = f.scene->Local(n).Position.X;
  EXPECT_NEAR(x, 2.0f, 1e-4f);
  f.sim->Present(0.25f);
  auto pres = f.scene->PresentationLocal(n);
  ASSERT_TRUE(pres.Has);
  // A quarter of the way from the previous pose at 1 to the current one at 2 is 1.25. The node's
  // own local position stays at 2.
  EXPECT_NEAR(pres.Local.Position.X, 1.25f, 1e-4f);

  // A write outside the fixed step: one warning, no override, a teleport at the next step.
  f.scene->SetPosition(n, {-5, 0});
  f.sim->Present(0.5f);
  f.sim->Present(0.5f);
  EXPECT_FALSE(f.scene->PresentationLocal(n).Has);
  EXPECT_EQ(f.Codes(n), std::vector<std::string>{"PHY007"});
  f.sim->Sync();
  Vec2 p;
  float a;
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(n), p, a));
  EXPECT_EQ(p, (Vec2{-5, 0}));
  f.Step();
  f.scene->SetPosition(n, {-9, 0});
  f.sim->Present(0.5f);
  // The second outside write, made after another step, adds no further report to the one already
  // there.
  EXPECT_EQ(f.Codes(n).size(), 1u);
}

TEST(PhysicsBridge, TeleportMovesBodyAndNodeTogether) {
  Fixture f;
  H none = f.Node("None");
  EXPECT_EQ(f.sim->Teleport(none, {1, 1}, 0).error().Text(), "node has no simulated physics body");
  H n = f.Node("Crate", {0, 0});
  Body2D* b = f.Body(n);
  b->GravityScale = 0;
  b->Interpolate = true;
  f.Box(n);
  // The body exists only once Sync has made it, so a teleport before that fails even though the
  // node already has its Body2D.
  EXPECT_FALSE(f.sim->Teleport(n, {1, 1}, 0));  // added after the latest Sync
  f.sim->Sync();
  ASSERT_TRUE(f.sim->World().SetLinearVelocity(f.BodyOf(n), {1, 0}));
  ASSERT_TRUE(f.sim->Teleport(n, {5, 6}, 0.5f));
  // The node moves within the call itself, without waiting for a step. Present then has no
  // override to offer, so the jump is not drawn as a slide from the old place.
  EXPECT_EQ(f.scene->Local(n).Position, (Vec2{5, 6}));
  f.sim->Present(0.5f);
  EXPECT_FALSE(f.scene->PresentationLocal(n).Has);
  // A refused position must leave the body as it was, and the velocity set before the first
  // teleport is still there afterwards.
  EXPECT_FALSE(f.sim->Teleport(n, {NAN, 0}, 0));
  Vec2 v;
  float w;
  ASSERT_TRUE(f.sim->World().BodyVelocity(f.BodyOf(n), v, w));
  EXPECT_EQ(v, (Vec2{1, 0}));
  EXPECT_TRUE(f.Codes(n).empty());
}

TEST(PhysicsBridge, AReparentedMovingBodyIsRecreatedWithItsWorldPoseAndVelocity) {
  Fixture f;
  H turned = f.Node("Turned", {3, 0});
  f.scene->SetRotation(turned, float(M_PI / 2));
  H n = f.Node("Crate", {1, 1});
  Body2D* b = f.Body(n);
  b->GravityScale = 0;
  f.Box(n);
  f.sim->Sync();
  ASSERT_TRUE(f.sim->World().SetLinearVelocity(f.BodyOf(n), {2, 0}));
  const auto h = f.BodyOf(n);
  ASSERT_TRUE(f.scene->Reparent(n, turned, -1));
  f.scene->Flush();
  f.sim->Sync();
  EXPECT_NE(f.BodyOf(n), h);
  EXPECT_EQ(f.Codes(n), std::vector<std::string>{"PHY006"});
  Vec2 p, v;
  float a, w;
  ASSERT_TRUE(f.sim->World().BodyTransform(f.BodyOf(n), p, a));
  EXPECT_NEAR(p.X, 1, 1e-5f);
  EXPECT_NEAR(p.Y, 1, 1e-5f);
  // The body keeps a world angle of 0, so under a parent turned by pi/2 the node's local rotation
  // has to be -pi/2.
  EXPECT_NEAR(f.scene->Local(n).Rotation, float(-M_PI / 2), 1e-5f);
  ASSERT_TRUE(f.sim->World().BodyVelocity(f.BodyOf(n), v, w));
  // Velocity is a world quantity and is not turned along with the new parent.
  EXPECT_EQ(v, (Vec2{2, 0}));
}

TEST(PhysicsBridge, TouchesListPersistingPairsOfSolidShapes) {
  Fixture f;
  H ground = f.Node("Ground", {0, 1});
  f.Box(ground, {20, 1});
  H crate = f.Node("Crate", {0, 0});
  f.Body(crate);
  f.Box(crate);
  H zone = f.Node("Zone", {0, 0});
  // The trigger overlaps both the ground and the crate but must not add to the touches, which
  // leaves the one solid pair.
  f.Box(zone, {3, 3})->Common.IsTrigger = true;
  int fresh = 0;
  for (int i = 0; i < 30; ++i) {
    f.Step();
    // Adds one for each touch marked Fresh. The crate's bottom and the ground's top both lie at
    // 0.5, and over 30 steps the pair may count as new only once.
    for (const auto& t : f.sim->Touches()) fresh += t.Fresh;
  }
  ASSERT_EQ(f.sim->Touches().size(), 1u);
  EXPECT_EQ(fresh, 1);
  EXPECT_FALSE(f.sim->Touches()[0].Fresh);
  // Destroying the crate ends the touch with the next step's events.
  f.scene->Destroy(crate);
  f.scene->Flush();
  f.Step();
  f.Step();
  EXPECT_TRUE(f.sim->Touches().empty());
  // The static bodies of the ground and the zone remain.
  EXPECT_EQ(f.sim->BodyRecords(), 2u);
}

}  // namespace
}  // namespace vorn::modules::physics::phystest

#include "vorn/core/stats/metrics.hpp"

namespace vorn::modules::physics::phystest {
namespace {

TEST(PhysicsBridge, SteadyStepsAllocateNothing) {
  Fixture f;
  H ground = f.Node("Ground", {0, 5});
  f.Box(ground, {40, 1});
  H prev{};
  for (int i = 0; i < 20; ++i) {
    // The boxes stand 1.2 apart, from -12 to 10.8, so they stay clear of each other and within the
    // ground, which reaches from -20 to 20.
    H n = f.Node("Box", {float(i) * 1.2f - 12, 4});
    Body2D* b = f.Body(n);
    b->Interpolate = i % 2 == 0;
    f.Box(n);
    // Joins boxes 1, 5, 9, 13 and 17 to the box before them. Since the first joint comes at i = 1,
    // prev already names a real node.
    if (i % 4 == 1) {
      auto* j = scene::Add<RevoluteJoint2D>(*f.scene, n);
      *j = DefaultRevolute();
      j->Target.Set(f.scene.get(), prev);
    }
    prev = n;
  }
  // These steps let the boxes settle and the buffers grow to their working size, so that the
  // counted steps below show only the steady state.
  for (int i = 0; i < 120; ++i) {
    f.Step();
    f.sim->Present(0.5f);
  }
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 60; ++i) {
    f.Step();
    f.sim->Present(0.5f);
  }
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
  uint64_t rev;
  // Read after the allocation count has been taken, so this call has no part in it.
  EXPECT_TRUE(f.sim->Diagnostics(rev).empty());
}

}  // namespace
}  // namespace vorn::modules::physics::phystest
