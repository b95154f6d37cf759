// Scenes shaped like the speed benchmarks' (a settling pyramid, boxes poured into a
// container, a hanging revolute chain), stepped a fixed number of times with their state
// image's size and digest pinned. Saved keyframes and the determinism check compare these
// images, so any change to the solver, islands, integration or sleep that moves a single
// bit of the results shows up here, whatever it was meant to speed up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

BodyHandle addSceneBox(World& w, BodyType t, Vec2 pos, Vec2 half, bool sleep, float density = 1, float friction = 0.6f) {
  BodyDef d = bodyDef(t, pos);
  d.AllowSleep = sleep;
  auto b = w.CreateBody(d);
  EXPECT_TRUE(b.has_value());
  EXPECT_TRUE(w.AddShape(*b, boxDef(half.X, half.Y, density, friction)).has_value());
  return *b;
}

void buildPyramidOf(World& w, int rows, bool sleep) {
  addSceneBox(w, BodyType::Static, {0, -0.5f}, {float(rows) + 10, 0.5f}, sleep);
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < rows - r; ++i)
      addSceneBox(w, BodyType::Dynamic, {float(i) - float(rows - r) * 0.5f + 0.5f, 0.5f + float(r)}, {0.5f, 0.5f}, sleep);
}

// 20 rows of unit boxes on a wide ground, never sleeping: every step solves all of them.
void buildPyramid(World& w) { buildPyramidOf(w, 20, false); }
// A smaller one allowed to sleep, stepped until it has settled and fallen asleep.
void buildSleepyPyramid(World& w) { buildPyramidOf(w, 8, true); }

// 200 boxes in a grid falling into a walled box; by the last step every column has landed.
void buildContainer(World& w) {
  addSceneBox(w, BodyType::Static, {0, -0.5f}, {10, 0.5f}, true);
  addSceneBox(w, BodyType::Static, {-10.5f, 10}, {0.5f, 10}, true);
  addSceneBox(w, BodyType::Static, {10.5f, 10}, {0.5f, 10}, true);
  for (int i = 0; i < 200; ++i)
    addSceneBox(w, BodyType::Dynamic, {-9 + float(i % 12) * 1.5f, 2 + float(i / 12) * 1.5f}, {0.5f, 0.5f}, true);
}

// 30 heavy links pinned at one end to a static anchor, swinging down from horizontal.
void buildChain(World& w) {
  BodyHandle prev = *w.CreateBody(bodyDef(BodyType::Static, {0, 20}));
  for (int i = 0; i < 30; ++i) {
    BodyHandle b = addSceneBox(w, BodyType::Dynamic, {0.5f + float(i), 20}, {0.5f, 0.125f}, true, 20, 0.2f);
    RevoluteJoint j{};
    j.A = prev;
    j.B = b;
    j.LocalAnchorA = i == 0 ? Vec2{0, 0} : Vec2{0.5f, 0};
    j.LocalAnchorB = {-0.5f, 0};
    ASSERT_TRUE(w.CreateJoint(j));
    prev = b;
  }
}

// Other solver settings (three substeps, two biased and two relaxing passes) with bouncy
// balls dropped onto a small pyramid: restitution and the repeated passes.
void buildBouncy(World& w) {
  buildPyramidOf(w, 5, true);
  for (int i = 0; i < 6; ++i) {
    BodyDef d = bodyDef(BodyType::Dynamic, {float(i) * 0.9f - 2.2f, 8 + float(i) * 0.7f});
    auto b = w.CreateBody(d);
    ASSERT_TRUE(b.has_value());
    ShapeDef s = circleDef(0.3f, 2);
    s.Restitution = 0.6f;
    ASSERT_TRUE(w.AddShape(*b, s).has_value());
  }
}

std::unique_ptr<World> tunedWorld() {
  Config c{};
  c.Gravity = {0, -10};
  c.Substeps = 3;
  c.VelocityIterations = 2;
  c.RelaxIterations = 2;
  auto w = World::New(c);
  EXPECT_TRUE(w.has_value());
  return std::move(*w);
}

std::string hexDigest(Snapshot& s) {
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : s.Hash()) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

TEST(PhysicsScenes, PinnedDigestsAfterSteps) {
  struct tc {
    const char* name;
    void (*build)(World&);
    bool tuned;
    int steps;
    int64_t sleeping;
    size_t size;
    const char* digest;
  };
  const tc cases[] = {
      {"pyramid", buildPyramid, false, 60, 0, 197129, "08c2aa22e23c37617c5788baaf7ebb8b5c4e4f2f8dc0a4b9f9e2e8ae7dd0dc8a"},
      {"sleepy pyramid", buildSleepyPyramid, false, 60, 36, 73343, "4707cc514c4b499c2d795a41e67104571ad40f2c1fcb18efd842be1c099e7ee1"},
      {"container", buildContainer, false, 180, 0, 137121, "91ef0b127006fbaf11738618c8e92f47a2c68278b7fbe046a7246b2755d2a6ba"},
      {"chain", buildChain, false, 120, 0, 60263, "299fac6381c860ad5f367d0909a60fbd376a516c451c7b022e46eac5ce6fb4b6"},
      {"bouncy, other settings", buildBouncy, true, 90, 0, 60933, "fe4947775caa838e87c0d6ee57f4b30b67709650bab229c16ea9b293238e8591"},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = c.tuned ? tunedWorld() : newWorld();
    c.build(*w);
    for (int i = 0; i < c.steps; ++i) w->Step(1.0f / 60);
    EXPECT_TRUE(w->Validate());
    EXPECT_EQ(w->Stats().Sleeping, c.sleeping) << "the scene reaches the state it is meant to cover";
    Snapshot s = w->Snapshot();
    EXPECT_EQ(s.Bytes().size(), c.size);
    EXPECT_EQ(hexDigest(s), c.digest);
  }
}

// 24 bodies scattered over a 30 × 1 ground, a few beyond its ends, falling for ten
// seconds: those that miss the ground fall on for ever, and as their proxies move far
// from the crowd the tree rebalances around them. The world's invariants hold after every
// step (the checked build tests them inside every step and aborted here).
TEST(PhysicsScenes, BodiesFallingOffTheGroundKeepTheInvariants) {
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "boxes and circles" : "circles");
    auto w = newWorld();
    addBody(*w, BodyType::Static, {0, -0.5f}, boxDef(15, 0.5f));
    for (int i = 0; i < 24; ++i) {
      const Vec2 p{-16 + float(i * 17 % 33), 1 + float(i * 7 % 12)};
      addBody(*w, BodyType::Dynamic, p, mixed && i % 2 ? boxDef(0.4f, 0.4f) : circleDef(0.4f));
    }
    for (int step = 0; step < 600; ++step) {
      w->Step(1.0f / 60);
      ASSERT_TRUE(w->Validate()) << "after step " << step;
    }
  }
}

// Everything the pinned scenes above leave out: forces, torques, damping and gravity
// scales, bodies started turned and spinning, a kinematic pusher, distance joints (rigid,
// sprung and slack rope) between turned bodies, a revolute joint with limit and motor,
// and bounces off a tilted static ramp.
TEST(PhysicsScenes, PinnedDigestOfForcesDampingAndEveryJointKind) {
  auto w = newWorld();
  BodyDef ground = bodyDef(BodyType::Static, {0, -0.5f});
  auto g = w->CreateBody(ground);
  ASSERT_TRUE(g);
  ASSERT_TRUE(w->AddShape(*g, boxDef(30, 0.5f)));
  auto ramp = w->CreateBody(bodyDef(BodyType::Static, {-8, 3}, 0.4f));
  ASSERT_TRUE(ramp);
  ASSERT_TRUE(w->AddShape(*ramp, boxDef(4, 0.25f)));
  std::vector<BodyHandle> pushed;
  for (int i = 0; i < 6; ++i) {
    BodyDef d = bodyDef(BodyType::Dynamic, {float(i) * 1.3f - 3, 1 + float(i % 3)}, 0.3f * float(i));
    d.LinearDamping = 0.1f * float(i);
    d.AngularDamping = 0.25f * float(i % 2);
    d.GravityScale = i == 4 ? 0.5f : 1;
    d.AngularVelocity = float(i) - 2.5f;
    d.AllowSleep = false;
    auto b = w->CreateBody(d);
    ASSERT_TRUE(b);
    ASSERT_TRUE(w->AddShape(*b, i % 2 ? circleDef(0.4f, 1.5f) : boxDef(0.5f, 0.3f)));
    pushed.push_back(*b);
  }
  BodyDef kin = bodyDef(BodyType::Kinematic, {-12, 0.6f});
  kin.LinearVelocity = {3, 0};
  kin.AngularVelocity = 0.5f;
  auto pusher = w->CreateBody(kin);
  ASSERT_TRUE(pusher);
  ASSERT_TRUE(w->AddShape(*pusher, boxDef(0.5f, 0.5f)));
  for (int i = 0; i < 3; ++i) {
    ShapeDef s = circleDef(0.35f, 1);
    s.Restitution = 0.5f + 0.2f * float(i);
    BodyDef d = bodyDef(BodyType::Dynamic, {-9 + float(i) * 0.8f, 8 + float(i)});
    d.AllowSleep = false;
    auto b = w->CreateBody(d);
    ASSERT_TRUE(b);
    ASSERT_TRUE(w->AddShape(*b, s));
  }
  // Distance joints between turned bodies hanging from a static hook.
  auto hook = w->CreateBody(bodyDef(BodyType::Static, {8, 12}));
  ASSERT_TRUE(hook);
  BodyHandle prev = *hook;
  const struct {
    float length, min, max, stiffness, damping;
  } links[] = {{2, 2, 2, 0, 0}, {2, 1, 3, 40, 1.5f}, {1.5f, 0.5f, 2.5f, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    BodyDef d = bodyDef(BodyType::Dynamic, {8 + 1.5f * float(i + 1), 12 - float(i)}, 0.7f * float(i + 1));
    d.AllowSleep = false;
    auto b = w->CreateBody(d);
    ASSERT_TRUE(b);
    ASSERT_TRUE(w->AddShape(*b, boxDef(0.4f, 0.2f, 2)));
    DistanceJoint j{};
    j.A = prev;
    j.B = *b;
    j.LocalAnchorA = i == 0 ? Vec2{0, 0} : Vec2{0.3f, 0.1f};
    j.LocalAnchorB = {-0.3f, 0.1f};
    j.Length = links[i].length;
    j.Min = links[i].min;
    j.Max = links[i].max;
    j.Stiffness = links[i].stiffness;
    j.Damping = links[i].damping;
    ASSERT_TRUE(w->CreateJoint(j));
    prev = *b;
  }
  // A limited, motored revolute pair, the arm started turned.
  auto post = w->CreateBody(bodyDef(BodyType::Static, {14, 4}));
  ASSERT_TRUE(post);
  BodyDef armDef = bodyDef(BodyType::Dynamic, {15, 4}, 0.6f);
  armDef.AllowSleep = false;
  auto arm = w->CreateBody(armDef);
  ASSERT_TRUE(arm);
  ASSERT_TRUE(w->AddShape(*arm, boxDef(1, 0.15f, 3)));
  RevoluteJoint r{};
  r.A = *post;
  r.B = *arm;
  r.LocalAnchorB = {-1, 0};
  r.EnableLimit = true;
  r.Lower = -0.8f;
  r.Upper = 0.5f;
  r.EnableMotor = true;
  r.Speed = 2;
  r.MaxTorque = 15;
  ASSERT_TRUE(w->CreateJoint(r));
  for (int step = 0; step < 150; ++step) {
    for (size_t i = 0; i < pushed.size(); ++i) {
      ASSERT_TRUE(w->ApplyForce(pushed[i], {float(i) - 2.5f, 3}));
      ASSERT_TRUE(w->ApplyTorque(pushed[i], 0.5f * float(i % 3) - 0.5f));
    }
    w->Step(1.0f / 60);
  }
  EXPECT_TRUE(w->Validate());
  Snapshot s = w->Snapshot();
  EXPECT_EQ(s.Bytes().size(), 55264u);
  EXPECT_EQ(hexDigest(s), "d18345293f98a3ac0a4813733107918926692b8ae3a3733bdeaee8ee5dcace12");
}

}  // namespace
}  // namespace vorn::modules::physics::world
