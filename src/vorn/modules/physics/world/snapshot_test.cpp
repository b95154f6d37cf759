#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

uint32_t readU32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(PhysicsSnapshot, EmptyWorldImageLayout) {
  auto w = newWorld();
  Snapshot s = w->Snapshot();
  const auto img = s.Bytes();
  // steps 8, mark 4, three empty pool headers 3·8, tree 12, move buffer 4, contacts 4,
  // free contacts 4, two pair maps of 2048 slots 2·(4 + 2048·12), layers 128, awake 4.
  EXPECT_EQ(img.size(), 8u + 4 + 24 + 12 + 4 + 4 + 4 + 2 * (4 + 2048 * 12) + 128 + 4);
  EXPECT_EQ(readU32(img, 12), 0u) << "no body slots";
  EXPECT_EQ(readU32(img, 36), 0xFFFFFFFFu) << "the tree's root is -1";
  EXPECT_EQ(readU32(img, 60), 2048u) << "the pair map's slot count";
  EXPECT_EQ(readU32(img, img.size() - 8), 0xFFFFFFFFu) << "the last layer row";
  EXPECT_EQ(s.Bytes().data(), img.data()) << "the cached image is returned";
}

TEST(PhysicsSnapshot, OneBodyImageLayout) {
  auto w = newWorld();
  addBody(*w, BodyType::Dynamic, {1, 2}, circleDef(0.5f));
  Snapshot s = w->Snapshot();
  const auto img = s.Bytes();
  // Pool header of one body slot: count, generation 1, alive 1, no free slots.
  EXPECT_EQ(readU32(img, 12), 1u);
  EXPECT_EQ(readU32(img, 16), 1u);
  EXPECT_EQ(img[20], 1);
  EXPECT_EQ(readU32(img, 21), 0u);
  EXPECT_EQ(readU32(img, 25), 2u) << "dynamic";
  float x;
  const uint32_t bits = readU32(img, 29);
  std::memcpy(&x, &bits, 4);
  EXPECT_EQ(x, 1.0f);
  // Body record: type 4, position 8, rotation 8, angle 4, four vectors 32, w, torque,
  // mass, inertia and sleep time 20, two flags, layer, mask and mark 12, one shape handle
  // 4 + 8, no joints 4, no contacts 4: 110 bytes.
  const size_t shapeHeader = 25 + 110;
  EXPECT_EQ(readU32(img, shapeHeader), 1u) << "one shape slot";
  const size_t expected = 12 + 13 + 110        // steps, mark, body pool
                          + 13 + (8 + 4 + 3 + 12 + 4)  // shape pool and record with one proxy
                          + 8                  // joint pool
                          + 12 + 36            // tree with one node
                          + 30                 // one proxy record
                          + 8 + 4 + 4          // move buffer with the new proxy, contacts, free contacts
                          + 2 * (4 + 2048 * 12) + 128 + 8;
  EXPECT_EQ(img.size(), expected);
}

TEST(PhysicsSnapshot, RestoreBringsBackStateHandlesAndOrder) {
  auto w = newWorld();
  addBody(*w, BodyType::Static, {0, 0}, boxDef(5, 0.5f));
  std::vector<BodyHandle> balls;
  for (int i = 0; i < 4; ++i) balls.push_back(addBody(*w, BodyType::Dynamic, {float(i) - 2, 2}, circleDef(0.4f)));
  for (int i = 0; i < 10; ++i) w->Step(1.0f / 60);
  ASSERT_TRUE(w->WakeUp(balls[0]));
  Snapshot s = w->Snapshot();
  const auto hash = s.Hash();
  for (int i = 0; i < 20; ++i) w->Step(1.0f / 60);
  ASSERT_TRUE(w->DestroyBody(balls[1]));
  auto extra = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  w->Restore(&s);
  EXPECT_TRUE(w->BodyAlive(balls[1]));
  EXPECT_FALSE(w->BodyAlive(extra));
  EXPECT_TRUE(w->Events().Contacts.empty());
  EXPECT_EQ(w->Stats().Steps, 10u);
  EXPECT_EQ(w->Stats().Bodies, 5);
  Snapshot again = w->Snapshot();
  EXPECT_TRUE(again.Equal(s));
  EXPECT_EQ(again.Hash(), hash);
  auto re = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  EXPECT_EQ(re, extra) << "the same creations hand out the same handles";
  w->Restore(nullptr);
  EXPECT_TRUE(w->BodyAlive(re));
  // A restored world replays exactly like the original.
  w->Restore(&s);
  auto other = newWorld();
  other->Restore(&s);
  for (int i = 0; i < 30; ++i) {
    w->Step(1.0f / 60);
    other->Step(1.0f / 60);
  }
  Snapshot a = w->Snapshot(), b = other->Snapshot();
  EXPECT_TRUE(a.Equal(b));
  EXPECT_TRUE(w->Validate());
}

// Two worlds driven by the same calls that differ in one value: the image tells them
// apart only for the values it holds.
TEST(PhysicsSnapshot, WhatTheImageCovers) {
  struct tc {
    const char* name;
    void (*edit)(World&, BodyHandle, bool alt);
    bool changes;
  };
  const tc cases[] = {
      {"damping", [](World& w, BodyHandle b, bool alt) {
         BodyDef d = bodyDef(BodyType::Dynamic, {});
         d.LinearDamping = alt ? 3 : 0;
         ASSERT_TRUE(w.SetBodyProps(b, d));
       }, false},
      {"body user data", [](World& w, BodyHandle b, bool alt) {
         BodyDef d = bodyDef(BodyType::Dynamic, {});
         d.UserData = alt ? 5 : 0;
         ASSERT_TRUE(w.SetBodyProps(b, d));
       }, false},
      {"sign of a zero velocity", [](World& w, BodyHandle b, bool alt) {
         ASSERT_TRUE(w.SetAngularVelocity(b, alt ? -0.0f : 0.0f));
       }, true},
      {"friction", [](World& w, BodyHandle b, bool alt) {
         ShapeDef s = circleDef(0.5f);
         s.Friction = alt ? 0.9f : 0.6f;
         ASSERT_TRUE(w.SetShape(w.BodyShapes(b)[0], s));
       }, true},
      {"shape user data", [](World& w, BodyHandle b, bool alt) {
         ShapeDef s = circleDef(0.5f);
         s.UserData = alt ? 9 : 0;
         ASSERT_TRUE(w.SetShape(w.BodyShapes(b)[0], s));
       }, false},
  };
  for (const tc& t : cases) {
    Snapshot snaps[2];
    for (int alt = 0; alt < 2; ++alt) {
      auto w = newWorld();
      auto b = addBody(*w, BodyType::Dynamic, {0, 0}, circleDef(0.5f));
      t.edit(*w, b, alt == 1);
      w->SnapshotInto(snaps[alt]);
    }
    EXPECT_EQ(!snaps[0].Equal(snaps[1]), t.changes) << t.name;
  }
}

TEST(PhysicsSnapshot, CapturingAgainRebuildsTheImage) {
  auto w = newWorld();
  addBody(*w, BodyType::Dynamic, {0, 0}, circleDef(0.5f));
  Snapshot s;
  w->SnapshotInto(s);
  const std::vector<uint8_t> first(s.Bytes().begin(), s.Bytes().end());
  w->Step(1.0f / 60);
  w->SnapshotInto(s);
  const auto second = s.Bytes();
  EXPECT_FALSE(std::equal(first.begin(), first.end(), second.begin(), second.end()));
  EXPECT_GT(s.Size(), 0);
  w->SetDebugVectors(true);
  w->Restore(&s);
  EXPECT_TRUE(w->Config().DebugVectors) << "the world keeps its own debug-vectors flag";
}

}  // namespace
}  // namespace vorn::modules::physics::world

namespace vorn::modules::physics::world {
namespace {

// A fixed scene of every shape kind and both joints, stepped 90 times: its digest is
// pinned, so every build (optimised, debug with sanitizers) must reach the same bits.
TEST(PhysicsSnapshot, PinnedDigestOfAFixedScene) {
  auto w = newWorld();
  ShapeDef ground{};
  ground.Geometry = Chain{{{-10, 2}, {-6, 0}, {6, 0}, {10, 2}}, false, {}, {}};
  ground.Friction = 0.7f;
  addBody(*w, BodyType::Static, {0, 0}, ground);
  for (int r = 0; r < 5; ++r)
    for (int i = 0; i < 5 - r; ++i) addBody(*w, BodyType::Dynamic, {float(i) - 2.5f + 0.5f * float(r), 0.5f + float(r)}, boxDef(0.5f, 0.5f));
  ShapeDef cap{};
  cap.Geometry = Capsule{0.5f, 0.25f};
  cap.Density = 1;
  cap.Restitution = 0.5f;
  auto c = addBody(*w, BodyType::Dynamic, {-4, 4}, cap, 0.3f);
  Polygon tri{};
  tri.Pts[0] = {0, 0};
  tri.Pts[1] = {1, 0};
  tri.Pts[2] = {0.3f, 0.8f};
  tri.N = 3;
  ShapeDef poly{};
  poly.Geometry = tri;
  poly.Density = 2;
  auto p = addBody(*w, BodyType::Dynamic, {4, 5}, poly);
  auto ball = addBody(*w, BodyType::Dynamic, {3, 8}, circleDef(0.4f));
  DistanceJoint dj{};
  dj.A = p;
  dj.B = ball;
  dj.Stiffness = 20;
  dj.Damping = 1;
  ASSERT_TRUE(w->CreateJoint(dj));
  RevoluteJoint rj{};
  rj.A = c;
  rj.B = *w->CreateBody(bodyDef(BodyType::Static, {-4, 6}));
  rj.LocalAnchorA = {0.5f, 0};
  rj.LocalAnchorB = {0.5f, -2};
  rj.EnableLimit = true;
  rj.Lower = -0.5f;
  rj.Upper = 0.5f;
  ASSERT_TRUE(w->CreateJoint(rj));
  for (int i = 0; i < 90; ++i) w->Step(1.0f / 60);
  Snapshot s = w->Snapshot();
  const auto d = s.Hash();
  std::string hex;
  for (uint8_t b : d) {
    static const char* kHex = "0123456789abcdef";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  EXPECT_EQ(s.Bytes().size(), 60530u);
  EXPECT_EQ(hex, "b9c29ba0067297d5d7c846becb55e342a5ac3b3dc1ae0799ca91cacd087d3106");
}

}  // namespace
}  // namespace vorn::modules::physics::world
