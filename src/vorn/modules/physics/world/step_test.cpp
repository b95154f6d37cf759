/*
 * Drives the world through its public calls and checks contact events, filters, joints, sleeping,
 * repeatability and heap use. Each test builds its own worlds, advances them by a fixed 1/60 and
 * compares events, counters or positions with values that follow from the scene's geometry. Where
 * a contact ends between steps, the tests look at the pending queue through WorldProbe, because
 * such an event reaches Events() only with the next Step. Many scenes have no gravity, so that
 * gaps and overlaps stay as placed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

constexpr float kDt = 1.0f / 60;

// Leaves the anchors and limits at their defaults; a test sets only the fields it is about.
DistanceJoint distance(BodyHandle a, BodyHandle b) {
  DistanceJoint d{};
  d.A = a;
  d.B = b;
  return d;
}
RevoluteJoint revolute(BodyHandle a, BodyHandle b) {
  RevoluteJoint r{};
  r.A = a;
  r.B = b;
  return r;
}

// Keeps the order of the events, and covers the last step only, since Step replaces the list.
std::vector<EventKind> kinds(const World& w) {
  std::vector<EventKind> out;
  for (const ContactEvent& e : w.Events().Contacts) out.push_back(e.Kind);
  return out;
}

TEST(PhysicsStep, BallOnGroundBeginsWithTheStepsImpulse) {
  auto w = newWorld();
  addBody(*w, BodyType::Static, {0, 0}, boxDef(5, 0.5f));
  // The ground's top is at 0.5 and the ball's lowest point at 0.7, so it falls 0.2 before
  // touching.
  auto ball = addBody(*w, BodyType::Dynamic, {0, 1.2f}, circleDef(0.5f));
  bool began = false;
  // Stops at the step that reports the touch, because the event is gone after the next one.
  for (int i = 0; i < 120 && !began; ++i) {
    w->Step(kDt);
    for (const ContactEvent& e : w->Events().Contacts) {
      if (e.Kind != EventKind::BeginContact) continue;
      began = true;
      // The ground's shape was created first and has the lower index, which makes the ball side B.
      EXPECT_EQ(e.BodyB, ball);
      EXPECT_GT(e.NormalImpulse, 0);
      EXPECT_GT(e.RelativeVelocity.Y, 0) << "A (ground) relative to the falling ball";
      EXPECT_NEAR(e.Normal.Y, -1, 1e-5f) << "event normals point from B to A";
    }
  }
  ASSERT_TRUE(began);
  EXPECT_EQ(w->Stats().TouchingPairs, 1);
  for (int i = 0; i < 200; ++i) w->Step(kDt);
  Vec2 p;
  float a;
  w->BodyTransform(ball, p, a);
  // Ground top 0.5 plus radius 0.5 puts the resting centre at 1.0.
  EXPECT_NEAR(p.Y, 1.0f, 0.02f) << "the ball rests on the ground";
  EXPECT_FALSE(w->BodyAwake(ball));
  // The static ground is not counted as sleeping.
  EXPECT_EQ(w->Stats().Sleeping, 1);
  EXPECT_TRUE(w->Validate());
}

TEST(PhysicsStep, BoxAcrossTwoChainSegmentsTouchesOnce) {
  auto w = newWorld();
  ShapeDef ch{};
  // Two segments meet at x = 0, right under the middle of the box, which reaches from -1 to 1 and
  // so rests on both.
  ch.Geometry = Chain{{{-4, 0}, {0, 0}, {4, 0}}, false, {}, {}};
  ch.Friction = 0.6f;
  addBody(*w, BodyType::Static, {0, 0}, ch);
  BodyDef d = bodyDef(BodyType::Dynamic, {0, 0.6f});
  // Keeps the box in the narrow phase, whose pass starts from awake bodies.
  d.AllowSleep = false;
  auto box = *w->CreateBody(d);
  ASSERT_TRUE(w->AddShape(box, boxDef(1, 0.5f)));
  int begins = 0;
  for (int i = 0; i < 60; ++i) {
    w->Step(kDt);
    for (EventKind k : kinds(*w)) begins += k == EventKind::BeginContact;
  }
  EXPECT_EQ(begins, 1);
  // This counter counts contacts, one per chain segment, while events are raised once per pair of
  // shapes.
  EXPECT_EQ(w->Stats().TouchingPairs, 2);
  ASSERT_TRUE(w->SetBodyTransform(box, {0, 3}, 0));
  int ends = 0;
  for (int i = 0; i < 5; ++i) {
    w->Step(kDt);
    for (EventKind k : kinds(*w)) ends += k == EventKind::EndContact;
  }
  // Both segment contacts end, but only the last one to go raises the event.
  EXPECT_EQ(ends, 1);
}

TEST(PhysicsStep, TriggersReportOverlapOnly) {
  auto w = newWorld({0, 0});
  ShapeDef trig = boxDef(1, 1);
  trig.IsTrigger = true;
  addBody(*w, BodyType::Static, {0, 0}, trig);
  // The trigger's top is at 1 and the ball reaches down to 0.8, an overlap of 0.2.
  auto ball = addBody(*w, BodyType::Dynamic, {0, 1.3f}, circleDef(0.5f));
  w->Step(kDt);
  ASSERT_EQ(kinds(*w), std::vector<EventKind>{EventKind::BeginTrigger});
  EXPECT_EQ(w->Events().Contacts[0].NormalImpulse, 0);
  // Now the ball's lowest point is at 1.001. Solid shapes would still get a point within the
  // contact offset, but a trigger is tested with a margin of 0.
  ASSERT_TRUE(w->SetBodyTransform(ball, {0, 1.501f}, 0));
  w->Step(kDt);
  EXPECT_EQ(kinds(*w), std::vector<EventKind>{EventKind::EndTrigger});
  w->Step(kDt);
  EXPECT_TRUE(kinds(*w).empty()) << "0.001 apart: no trigger contact points";
}

TEST(PhysicsStep, SpeculativeContactsRaiseNoEvents) {
  auto w = newWorld({0, 0});
  addBody(*w, BodyType::Static, {0, 0}, boxDef(1, 1));
  // A gap of 0.01 lies within the contact offset but above the linear slop, so there is a manifold
  // without a touch.
  addBody(*w, BodyType::Dynamic, {0, 1.51f}, circleDef(0.5f));
  w->Step(kDt);
  EXPECT_TRUE(kinds(*w).empty());
  EXPECT_EQ(w->Stats().TouchingPairs, 0);
  EXPECT_EQ(w->Stats().Manifolds, 1);
}

TEST(PhysicsStep, RemovingATouchingShapeEndsNextStep) {
  auto w = newWorld();
  auto ground = addBody(*w, BodyType::Static, {0, 0}, boxDef(5, 0.5f));
  // Placed exactly on the ground's top: 0.5 plus the radius 0.5.
  BodyDef d = bodyDef(BodyType::Dynamic, {0, 1.0f});
  d.AllowSleep = false;
  auto ball = *w->CreateBody(d);
  auto bs = *w->AddShape(ball, circleDef(0.5f));
  for (int i = 0; i < 30; ++i) w->Step(kDt);
  ASSERT_EQ(w->Stats().TouchingPairs, 1);
  ASSERT_TRUE(w->RemoveShape(bs));
  // The removal runs outside Step, so the end event is queued instead of joining the current list.
  EXPECT_EQ(WorldProbe::pending(*w).size(), 1u);
  w->Step(kDt);
  ASSERT_FALSE(w->Events().Contacts.empty());
  // Queued events are copied in before the step adds its own, so this one is first.
  EXPECT_EQ(w->Events().Contacts[0].Kind, EventKind::EndContact);
  EXPECT_EQ(w->Events().Contacts[0].ShapeB, bs);
  EXPECT_TRUE(w->BodyAwake(ball));
  uint64_t ud;
  // The shape's slot is released one step later than this one.
  EXPECT_TRUE(w->ShapeUserData(bs, ud)) << "events may still name the removed shape";
  (void)ground;
}

TEST(PhysicsStep, ContactBetweenIsMirrored) {
  auto w = newWorld();
  auto g = addBody(*w, BodyType::Static, {0, 0}, boxDef(5, 0.5f));
  auto b = addBody(*w, BodyType::Dynamic, {0, 1.0f}, circleDef(0.5f));
  for (int i = 0; i < 10; ++i) w->Step(kDt);
  // The ground's shape has the lower index, so (sg, sb) matches the stored order and (sb, sg)
  // takes the mirrored branch.
  const ShapeHandle sg = w->BodyShapes(g)[0], sb = w->BodyShapes(b)[0];
  ContactEvent ab, ba;
  ASSERT_TRUE(w->ContactBetween(sg, sb, ab));
  ASSERT_TRUE(w->ContactBetween(sb, sg, ba));
  EXPECT_EQ(ab.ShapeA, sg);
  EXPECT_EQ(ba.ShapeA, sb);
  EXPECT_EQ(ab.Normal, ba.Normal.Neg());
  EXPECT_EQ(ba.Kind, EventKind::BeginContact);
  int n = 0;
  w->Contacts(b, [&](const Contact& c) {
    n++;
    EXPECT_TRUE(c.Touching);
    return true;
  });
  EXPECT_EQ(n, 1);
}

// Which pairs of overlapping shapes form a touching contact.
TEST(PhysicsFilter, PairRules) {
  struct side {
    BodyType t;
    bool trigger;
    bool chain;
  };
  struct tc {
    const char* name;
    side a, b;
    bool touches;
  };
  // Each side is a body type, then whether its shape is a trigger, then whether it is a chain.
  const side st{BodyType::Static, false, false}, kin{BodyType::Kinematic, false, false},
      dyn{BodyType::Dynamic, false, false}, kinTrig{BodyType::Kinematic, true, false},
      dynTrig{BodyType::Dynamic, true, false}, stChain{BodyType::Static, false, true},
      stTrig{BodyType::Static, true, false};
  const tc cases[] = {
      {"static static", st, st, false},       {"kinematic with trigger, static", kinTrig, st, true},
      {"kinematic kinematic", kin, kin, false}, {"dynamic static", dyn, st, true},
      {"two triggers", dynTrig, stTrig, false}, {"chain and dynamic trigger", stChain, dynTrig, true},
  };
  for (const tc& t : cases) {
    auto w = newWorld({0, 0});
    auto mk = [&](const side& s, Vec2 pos) {
      ShapeDef d = boxDef(1, 1);
      // The line runs along y = 0 from -2 to 2 and crosses the other box, which covers -0.5 to 1.5
      // on both axes.
      if (s.chain) d.Geometry = Chain{{{-2, 0}, {2, 0}}, false, {}, {}};
      d.IsTrigger = s.trigger;
      return addBody(*w, s.t, pos, d);
    };
    // The shapes overlap in all cases, so a missing contact can only come from the pair rules.
    mk(t.a, {0, 0});
    mk(t.b, {0.5f, 0.5f});
    w->Step(kDt);
    EXPECT_EQ(w->Stats().TouchingPairs > 0, t.touches) << t.name;
  }
}

TEST(PhysicsFilter, LayersMasksAndMatrix) {
  auto w = newWorld({0, 0});
  BodyDef da = bodyDef(BodyType::Dynamic, {0, 0});
  da.Layer = 3;
  // Clears only the bit of layer 5. B's own mask is left at its default, so this shows that one
  // side's refusal is enough.
  da.Mask = ~(1u << 5);
  BodyDef db = bodyDef(BodyType::Dynamic, {0.5f, 0});
  db.Layer = 5;
  auto a = *w->CreateBody(da);
  auto b = *w->CreateBody(db);
  ASSERT_TRUE(w->AddShape(a, boxDef(1, 1)));
  ASSERT_TRUE(w->AddShape(b, boxDef(1, 1)));
  w->Step(kDt);
  EXPECT_EQ(w->Stats().TouchingPairs, 0) << "A's mask lacks B's layer";
  // The bodies have not moved, yet the pair must be found again once the filter allows it.
  ASSERT_TRUE(w->SetBodyFilter(a, 3, 0xFFFFFFFFu));
  w->Step(kDt);
  EXPECT_EQ(w->Stats().TouchingPairs, 1);
  // Layers are bit positions in a 32-bit mask, so 31 is the highest.
  EXPECT_EQ(errText(w->SetBodyFilter(a, 32, 0)), "physics: invalid definition: layer 32 is outside 0..31");

  std::array<uint32_t, 32> m;
  m.fill(0xFFFFFFFFu);
  // Row 1 now refuses layer 0 while row 0 still accepts layer 1.
  m[1] &= ~1u;
  EXPECT_EQ(errText(w->SetLayerMatrix(m)), "physics: invalid definition: layer matrix is not symmetric at 0,1");
  // A refused matrix leaves the one in use unchanged.
  EXPECT_EQ(w->LayerMatrix()[1], 0xFFFFFFFFu);
  m.fill(0xFFFFFFFFu);
  // Clearing bit 5 in row 3 and bit 3 in row 5 keeps the matrix symmetric and separates just the
  // layers of A and B.
  m[3] &= ~(1u << 5);
  m[5] &= ~(1u << 3);
  ASSERT_TRUE(w->SetLayerMatrix(m));
  EXPECT_EQ(WorldProbe::pending(*w).size(), 1u) << "the touching pair ends at once";
  w->Step(kDt);
  EXPECT_EQ(kinds(*w).front(), EventKind::EndContact);
  EXPECT_EQ(w->Stats().TouchingPairs, 0);
}

TEST(PhysicsJoints, JointWithoutCollideKeepsBodiesApartUntilDestroyed) {
  auto w = newWorld({0, 0});
  auto a = addBody(*w, BodyType::Dynamic, {0, 0}, boxDef(1, 1));
  // Half widths of 1 at a distance of 1.5 overlap by 0.5, so the boxes touch at first.
  auto b = addBody(*w, BodyType::Dynamic, {1.5f, 0}, boxDef(1, 1));
  w->Step(kDt);
  ASSERT_EQ(w->Stats().TouchingPairs, 1);
  RevoluteJoint rj = revolute(a, b);
  // Both anchors start at x = 0.75 (0 + 0.75 and 1.5 - 0.75), so the joint is already satisfied
  // and does not pull the boxes apart.
  rj.LocalAnchorA = {0.75f, 0};
  rj.LocalAnchorB = {-0.75f, 0};
  auto j = w->CreateJoint(rj);
  ASSERT_TRUE(j.has_value()) << errText(j);
  // Creating the joint ends the touching contact at once, between steps.
  EXPECT_EQ(WorldProbe::pending(*w).size(), 1u);
  for (int i = 0; i < 3; ++i) w->Step(kDt);
  EXPECT_EQ(w->Stats().TouchingPairs, 0);
  Vec2 pa, pb;
  ASSERT_TRUE(w->JointAnchors(*j, pa, pb));
  EXPECT_NEAR(pa.X, pb.X, 1e-3f);
  ASSERT_TRUE(w->DestroyJoint(*j));
  w->Step(kDt);
  // The boxes still overlap, so the contact returns as soon as the joint no longer blocks it.
  EXPECT_EQ(w->Stats().TouchingPairs, 1);
}

TEST(PhysicsJoints, DefinitionErrors) {
  auto w = newWorld({0, 0});
  auto a = *w->CreateBody(bodyDef(BodyType::Dynamic, {0, 0}));
  auto b = *w->CreateBody(bodyDef(BodyType::Dynamic, {1, 0}));
  struct tc {
    const char* name;
    JointDef def;
    const char* msg;
  };
  DistanceJoint near = distance(a, b);
  // B is at x = 1, which puts its anchor about 0.001 from A's. The rounding of -0.999f gives the
  // digits in the expected message.
  near.LocalAnchorB = {-0.999f, 0};
  DistanceJoint range = distance(a, b);
  // The bodies are only 1 apart, so a minimum of 2 exceeds the length.
  range.Min = 2;
  DistanceJoint neg = distance(a, b);
  neg.Length = -1;
  RevoluteJoint same = revolute(a, a);
  RevoluteJoint order = revolute(a, b);
  order.Lower = 1;
  order.Upper = 0;
  const tc cases[] = {
      {"empty", JointDef{}, "unknown joint definition <nil>"},
      {"same body", same, "joint needs two different bodies"},
      {"short", near, "distance joint length 0.0009999871 is below linear slop"},
      {"range", range, "distance joint needs Min <= Length <= Max"},
      {"negative", neg, "distance joint values must be non-negative and finite"},
      {"limits", order, "revolute joint needs Lower <= Upper and MaxTorque >= 0"},
  };
  for (const tc& t : cases) {
    auto r = w->CreateJoint(t.def);
    ASSERT_FALSE(r.has_value()) << t.name;
    EXPECT_EQ(r.error().Text(), std::string("physics: invalid definition: ") + t.msg) << t.name;
  }
  auto dj = *w->CreateJoint(distance(a, b));
  // A valid handle to a distance joint is refused like a stale one by calls meant for revolute
  // joints.
  EXPECT_TRUE(ErrorIs(w->SetMotorSpeed(dj, 1).error(), ErrStaleHandle));
  float ang;
  EXPECT_FALSE(w->RevoluteAngle(dj, ang));
}

TEST(PhysicsJoints, RodRopeAndMotor) {
  auto w = newWorld({0, -10});
  // A body without shapes is enough to hold a joint.
  auto anchor = *w->CreateBody(bodyDef(BodyType::Static, {0, 0}));
  auto bob = addBody(*w, BodyType::Dynamic, {2, 0}, circleDef(0.25f));
  // No length is given; the rod is expected to hold the starting distance of 2.
  ASSERT_TRUE(w->CreateJoint(distance(anchor, bob)));
  auto rope = addBody(*w, BodyType::Dynamic, {-2, 0}, circleDef(0.25f));
  DistanceJoint rd = distance(anchor, rope);
  // Max above Length lets the body drop from 2 until the rope is taut at 3.
  rd.Length = 2;
  rd.Max = 3;
  ASSERT_TRUE(w->CreateJoint(rd));
  for (int i = 0; i < 240; ++i) w->Step(kDt);
  Vec2 c;
  w->BodyCenter(bob, c);
  EXPECT_NEAR(c.Len(), 2, 0.02f) << "the rod keeps its length";
  w->BodyCenter(rope, c);
  EXPECT_NEAR(c.Len(), 3, 0.03f) << "the rope stops the body at its maximum";

  // Without gravity, and with the joint at the wheel's centre, the motor alone sets the spin.
  auto w2 = newWorld({0, 0});
  auto base = *w2->CreateBody(bodyDef(BodyType::Static, {0, 0}));
  auto wheel = addBody(*w2, BodyType::Dynamic, {0, 0}, circleDef(1));
  RevoluteJoint rj = revolute(base, wheel);
  rj.EnableMotor = true;
  rj.Speed = 2;
  rj.MaxTorque = 1000;
  auto j = *w2->CreateJoint(rj);
  for (int i = 0; i < 30; ++i) w2->Step(kDt);
  Vec2 v;
  float om;
  w2->BodyVelocity(wheel, v, om);
  EXPECT_NEAR(om, 2, 1e-3f);
  float ang;
  ASSERT_TRUE(w2->RevoluteAngle(j, ang));
  // Half a second at speed 2 is about 1 radian; the lower bound leaves room for the motor to speed
  // up.
  EXPECT_GT(ang, 0.5f);
}

// Row r holds rows - r boxes, 1.05 apart and 1 wide, so neighbours start with a gap of 0.05. Each
// row starts 0.525, half a spacing, further right than the one below and exactly on top of it. Ten
// rows make 55 boxes.
std::unique_ptr<World> pyramid(int rows, bool allowSleep) {
  auto w = newWorld();
  addBody(*w, BodyType::Static, {0, -0.5f}, boxDef(40, 0.5f));
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < rows - r; ++i) {
      BodyDef d = bodyDef(BodyType::Dynamic, {float(i) * 1.05f - float(rows - r) * 0.525f, 0.5f + float(r) * 1.0f});
      d.AllowSleep = allowSleep;
      auto b = *w->CreateBody(d);
      EXPECT_TRUE(w->AddShape(b, boxDef(0.5f, 0.5f)));
    }
  return w;
}

TEST(PhysicsStep, PyramidStandsAndSleeps) {
  auto w = pyramid(10, true);
  // Adding Steps == 0 makes the sum positive before the first step, so the loop starts even if
  // Active has not been counted yet.
  for (int i = 0; i < 600 && w->Stats().Active + (w->Stats().Steps == 0) > 0; ++i) w->Step(kDt);
  EXPECT_EQ(w->Stats().Active, 0) << "the pyramid falls asleep";
  float top = 0;
  w->ForEachBody([&](BodyHandle h) {
    Vec2 p;
    float a;
    w->BodyTransform(h, p, a);
    top = std::max(top, p.Y);
    return true;
  });
  // The box of row 9 was placed at 0.5 + 9, and may sink or shift by no more than 0.1.
  EXPECT_NEAR(top, 9.5f, 0.1f) << "the top box is still on the stack";
}

TEST(PhysicsDeterminism, TwoRunsGiveIdenticalImages) {
  auto a = pyramid(8, true);
  auto b = pyramid(8, true);
  Snapshot sa, sb;
  for (int i = 0; i < 120; ++i) {
    a->Step(kDt);
    b->Step(kDt);
    // Equal impulses now and then keep the stack disturbed, so the comparison covers more than a
    // pile at rest.
    if (i % 20 == 0) {
      ASSERT_TRUE(a->ApplyImpulse(BodyHandle{3, 1}, {1, 0}));
      ASSERT_TRUE(b->ApplyImpulse(BodyHandle{3, 1}, {1, 0}));
    }
    a->SnapshotInto(sa);
    b->SnapshotInto(sb);
    // Compared after each step, so a failure names the first step at which the two worlds differ.
    ASSERT_TRUE(sa.Equal(sb)) << "step " << i;
  }
  EXPECT_EQ(sa.Hash(), sb.Hash());
}

TEST(PhysicsAllocations, SettledStepsQueriesAndCastsAllocateNothing) {
  // Sleep is off so that the measured steps still have contacts to solve.
  auto w = pyramid(10, false);
  ShapeDef ch{};
  ch.Geometry = Chain{{{-30, 3}, {-20, 0}, {-15, 0}}, false, {}, {}};
  addBody(*w, BodyType::Static, {0, 0}, ch);
  auto ball = addBody(*w, BodyType::Dynamic, {-17, 0.5f}, circleDef(0.5f));
  RevoluteJoint rj = revolute(ball, *w->CreateBody(bodyDef(BodyType::Static, {-17, 2})));
  // The anchor at (-17, 0.5 + 1.5) falls on the static body at (-17, 2), so the joint starts
  // without error.
  rj.LocalAnchorA = {0, 1.5f};
  ASSERT_TRUE(w->CreateJoint(rj));
  // Lets the scene settle and the world's reused buffers grow to their working size before
  // counting starts.
  for (int i = 0; i < 120; ++i) w->Step(kDt);
  // Result buffers are sized here, outside the measured loop, and reused by its queries.
  std::vector<RayHit> hits(8);
  std::vector<ShapeHandle> found(16);
  std::vector<CastHit> pen(4);
  Snapshot snap;
  // The first snapshot sizes the storage that later ones write into.
  w->SnapshotInto(snap);
  (void)snap.Bytes();
  const uint64_t before = core::stats::HeapAllocObjects();
  for (int i = 0; i < 60; ++i) {
    w->Step(kDt);
    RayHit h;
    w->Raycast({-20, 20}, {0.3f, -1}, 50, allFilter(), h);
    w->RaycastAll({-20, 0.5f}, {1, 0}, 50, allFilter(), hits);
    w->OverlapBox({0, 2}, {3, 1}, 0.3f, allFilter(), found);
    w->OverlapCircle({0, 2}, 2, allFilter(), found);
    w->OverlapPoint({0, 0.5f}, allFilter(), found);
    CastHit c;
    w->CastCircle({0, 15}, 0.5f, {0, -20}, allFilter(), c);
    w->CastBox({0, 15}, {1, 0.5f}, 0.2f, {0, -20}, allFilter(), c);
    w->Penetration(ball, allFilter(), pen);
    w->SnapshotInto(snap);
  }
  EXPECT_EQ(core::stats::HeapAllocObjects() - before, 0u);
  // Shows that the zero was not reached merely because everything was asleep.
  EXPECT_GT(w->Stats().Active, 0);
}

}  // namespace
}  // namespace vorn::modules::physics::world
