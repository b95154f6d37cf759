/*
 * Checks configuration rules, body slots and generations, mass properties, teleports and the force
 * and velocity commands, mostly through the world's public calls. Tests that need a world build a
 * fresh one with the fixture's helpers, so slot numbers and generations do not leak between them.
 * Destruction is deferred, which is why several tests count the steps between DestroyBody and the
 * next CreateBody. Error cases compare the whole message, so the order in which a call checks its
 * arguments is pinned as well. WorldProbe is used where the awake list or a slot's generation has
 * to be reached directly.
 */
#include "vorn/modules/physics/world/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PhysicsConfig, DefaultsAndValidationMessages) {
  // A zero field means "use the default", except for gravity, where zero is a valid choice and
  // stays. Only DefaultConfig brings in 9.81.
  const Config z = Config{}.WithDefaults();
  EXPECT_TRUE(z.Validate().has_value());
  EXPECT_EQ(z.Gravity, (Vec2{0, 0}));
  EXPECT_EQ(z.Substeps, 4);
  EXPECT_EQ(DefaultConfig().Gravity, (Vec2{0, 9.81f}));

  struct tc {
    const char* name;
    void (*edit)(Config&);
    const char* msg;
  };
  // Each row edits a zeroed config that WithDefaults then completes, so the edit alone causes the
  // failure. Substeps -1 reaches Validate because it is not zero and so is not replaced. The last
  // row is a rule between two fields: a slop of 0.05 exceeds the contact offset of 0.02 that the
  // defaults supplied.
  const tc cases[] = {
      {"nan gravity", [](Config& c) { c.Gravity.X = kNaN; }, "gravity is not finite"},
      {"substeps 65", [](Config& c) { c.Substeps = 65; }, "substeps 65 is outside 1..64"},
      {"substeps -1", [](Config& c) { c.Substeps = -1; }, "substeps -1 is outside 1..64"},
      {"relax", [](Config& c) { c.RelaxIterations = 100; }, "relax iterations 100 is outside 1..64"},
      {"negative slop", [](Config& c) { c.LinearSlop = -0.1f; }, "linear slop must be positive and finite, got -0.1"},
      {"inf sleep time", [](Config& c) { c.SleepTime = kInf; }, "sleep time must be positive and finite, got +Inf"},
      {"slop above offset", [](Config& c) { c.LinearSlop = 0.05f; },
       "contact offset 0.02 is smaller than linear slop 0.05"},
  };
  for (const tc& t : cases) {
    Config c{};
    t.edit(c);
    auto s = c.WithDefaults().Validate();
    ASSERT_FALSE(s.has_value()) << t.name;
    EXPECT_EQ(s.error().Text(), std::string("physics: invalid definition: ") + t.msg) << t.name;
    EXPECT_TRUE(ErrorIs(s.error(), ErrInvalidDefinition)) << t.name;
  }
  Config eq{};
  eq.LinearSlop = 0.02f;
  EXPECT_TRUE(eq.WithDefaults().Validate().has_value()) << "offset equal to slop is accepted";
}

TEST(PhysicsConfig, SetConfigKeepsCapacitiesAndRefusesBadGravity) {
  auto w = newWorld();
  Config c{};
  c.InitialBodies = 10;
  c.ContactHertz = 60;
  ASSERT_TRUE(w->SetConfig(c));
  // The requested 10 is dropped: the capacity stays at the 256 filled in when the world was made.
  EXPECT_EQ(w->Config().InitialBodies, 256);
  EXPECT_EQ(w->Config().ContactHertz, 60);
  // The config left gravity at zero and that replaced the fixture's -10, so a caller that wants to
  // change one setting must start from the current Config().
  EXPECT_EQ(w->Gravity(), (Vec2{0, 0}));
  EXPECT_FALSE(w->SetGravity({kNaN, 1}));
  EXPECT_EQ(w->Gravity(), (Vec2{0, 0}));
}

TEST(PhysicsBodies, SlotsAreReleasedTwoStepsLateAndReusedWithTheNextGeneration) {
  auto w = newWorld();
  BodyDef d = bodyDef(BodyType::Dynamic, {0, 0});
  d.UserData = 77;
  auto a = *w->CreateBody(d);
  // A default handle and one whose index lies past the slots in use are both refused with an
  // error.
  EXPECT_FALSE(w->DestroyBody(BodyHandle{}));
  EXPECT_FALSE(w->DestroyBody(BodyHandle{99, 1}));
  ASSERT_TRUE(w->DestroyBody(a));
  EXPECT_TRUE(ErrorIs(w->DestroyBody(a).error(), ErrStaleHandle));
  EXPECT_FALSE(w->BodyAlive(a));
  Vec2 p;
  float ang;
  EXPECT_FALSE(w->BodyTransform(a, p, ang));
  uint64_t ud = 0;
  // The handle has two stages of dying. BodyAlive and BodyTransform refuse it as soon as
  // DestroyBody returns, while BodyUserData goes on answering until the slot is released.
  EXPECT_TRUE(w->BodyUserData(a, ud));
  EXPECT_EQ(ud, 77u);
  w->Step(1.0f / 60);
  EXPECT_TRUE(w->BodyUserData(a, ud)) << "still named through the step after its destruction";
  auto mid = *w->CreateBody(d);
  EXPECT_NE(mid.Index, a.Index) << "the slot cannot be handed out before its release";
  // The second step after the destruction releases the slot. The next CreateBody takes the same
  // index with a generation one higher, so the old handle no longer matches.
  w->Step(1.0f / 60);
  EXPECT_FALSE(w->BodyUserData(a, ud));
  auto b = *w->CreateBody(d);
  EXPECT_EQ(b.Index, a.Index);
  EXPECT_EQ(b.Gen, a.Gen + 1);
  EXPECT_FALSE(w->BodyAlive(a));
  EXPECT_TRUE(w->Validate());
}

TEST(PhysicsBodies, ReleaseOrderAndGenerationWrap) {
  auto w = newWorld();
  auto a = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  auto b = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  ASSERT_TRUE(w->DestroyBody(a));
  ASSERT_TRUE(w->DestroyBody(b));
  w->Step(0.01f);
  w->Step(0.01f);
  // Both slots were released in the same step, in the order of destruction, and the free slots are
  // reused last in, first out, so b's comes back before a's.
  auto c = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  EXPECT_EQ(c.Index, b.Index) << "the body destroyed last is reused first";
  ASSERT_TRUE(w->DestroyBody(c));
  w->Step(0.01f);
  w->Step(0.01f);
  // Set while the slot is free, so that the next creation has to advance it. 0xFFFFFFFF plus one
  // wraps to 0, which is skipped, and the new handle gets generation 1.
  WorldProbe::setGen(*w, c.Index, 0xFFFFFFFFu);
  auto d1 = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  EXPECT_EQ(d1.Index, c.Index);
  EXPECT_EQ(d1.Gen, 1u);
}

TEST(PhysicsBodies, StaticBodiesIgnoreVelocityAndStayAsleep) {
  auto w = newWorld();
  BodyDef d = bodyDef(BodyType::Static, {1, 2});
  d.LinearVelocity = {5, 5};
  auto b = *w->CreateBody(d);
  Vec2 v;
  float om;
  ASSERT_TRUE(w->BodyVelocity(b, v, om));
  EXPECT_EQ(v, (Vec2{0, 0}));
  EXPECT_FALSE(w->BodyAwake(b));
  EXPECT_TRUE(WorldProbe::awake(*w).empty());
  w->Step(0.01f);
  EXPECT_EQ(w->Stats().Bodies, 1);
  // A static body is not awake, yet it does not count as sleeping either.
  EXPECT_EQ(w->Stats().Sleeping, 0);
}

TEST(PhysicsBodies, MassProperties) {
  auto w = newWorld();
  struct tc {
    const char* name;
    MassMode mode;
    float mass;
    bool fixedRot;
    float density;
    float wantMass, wantI;
  };
  // A density of -1 is this table's mark for "add no shape", while 0 adds a shape without mass. In
  // Auto mode both fall back to mass 1 and inertia 0. The unit circle has mass pi * 1 * 1 =
  // 3.1415927 and inertia m * r * r / 2 = 1.5707964. Fixed rotation keeps the mass and reports
  // zero inertia.
  const tc cases[] = {
      {"no shapes", MassMode::Auto, 0, false, -1, 1, 0},
      {"override without shapes", MassMode::Override, 2, false, -1, 2, 0},
      {"unit circle", MassMode::Auto, 0, false, 1, 3.1415927f, 1.5707964f},
      {"massless circle", MassMode::Auto, 0, false, 0, 1, 0},
      {"fixed rotation", MassMode::Auto, 0, true, 1, 3.1415927f, 0},
  };
  for (const tc& t : cases) {
    BodyDef d = bodyDef(BodyType::Dynamic, {});
    d.MassMode = t.mode;
    d.Mass = t.mass;
    d.FixedRotation = t.fixedRot;
    auto b = *w->CreateBody(d);
    if (t.density >= 0) {
      ASSERT_TRUE(w->AddShape(b, circleDef(1, t.density)));
    }
    float m, I;
    Vec2 lc;
    ASSERT_TRUE(w->BodyMass(b, m, I, lc));
    EXPECT_FLOAT_EQ(m, t.wantMass) << t.name;
    EXPECT_FLOAT_EQ(I, t.wantI) << t.name;
    EXPECT_EQ(lc, (Vec2{0, 0})) << t.name;
  }
  // Override halves the inertia about the origin before the centre term comes off.
  BodyDef d = bodyDef(BodyType::Dynamic, {});
  d.MassMode = MassMode::Override;
  d.Mass = 2;
  auto b = *w->CreateBody(d);
  ShapeDef s = boxDef(1, 0.5f, 2);  // mass 4
  s.Local.Position = {1, 0};
  ASSERT_TRUE(w->AddShape(b, s));
  float m, I;
  Vec2 lc;
  w->BodyMass(b, m, I, lc);
  EXPECT_FLOAT_EQ(m, 2);
  EXPECT_FLOAT_EQ(lc.X, 1);
  const float boxI = 4 * (4 + 1) / 12.0f;  // about its centre
  // With numbers: boxI is 1.6667, and moving it to the body's origin adds 4 * 1, giving 5.6667.
  // The override scales that by 2 / 4 to 2.8333, and taking off the overriding mass times the
  // squared centre distance, 2 * 1, leaves 0.8333 about the centre of mass.
  EXPECT_NEAR(I, (boxI + 4 * 1) * 0.5f - 2 * 1, 1e-5f);
  // SetBodyProps turning on fixed rotation zeroes the spin.
  ASSERT_TRUE(w->SetAngularVelocity(b, 3));
  BodyDef p = d;
  p.FixedRotation = true;
  p.Type = BodyType::Static;  // ignored
  ASSERT_TRUE(w->SetBodyProps(b, p));
  Vec2 v;
  float om;
  w->BodyVelocity(b, v, om);
  EXPECT_EQ(om, 0);
  BodyType bt;
  w->BodyType(b, bt);
  EXPECT_EQ(bt, BodyType::Dynamic);
}

TEST(PhysicsBodies, DefinitionErrorsNameTheFirstFailingRule) {
  auto w = newWorld();
  struct tc {
    const char* name;
    void (*edit)(BodyDef&);
    const char* msg;  // empty: accepted
  };
  // The first row breaks two rules at once, an unknown type and a NaN position, and expects the
  // type's message, which fixes the order of the checks. The two override rows differ only in body
  // type: a zero mass is refused for a dynamic body and accepted for a kinematic one.
  const tc cases[] = {
      {"type first", [](BodyDef& d) { d.Type = BodyType(3); d.Position.X = kNaN; }, "unknown body type 3"},
      {"transform", [](BodyDef& d) { d.Angle = kInf; }, "body transform is not finite"},
      {"velocity", [](BodyDef& d) { d.LinearVelocity.Y = kInf; }, "body velocity is not finite"},
      {"gravity scale", [](BodyDef& d) { d.GravityScale = kNaN; }, "gravity scale is not finite"},
      {"damping", [](BodyDef& d) { d.LinearDamping = -1; }, "damping must be non-negative and finite"},
      {"mass", [](BodyDef& d) { d.Mass = kInf; }, "mass must be non-negative and finite"},
      {"mass mode", [](BodyDef& d) { d.MassMode = MassMode(2); }, "unknown mass mode 2"},
      {"override zero", [](BodyDef& d) { d.MassMode = MassMode::Override; }, "mass override needs a positive mass"},
      {"kinematic override zero", [](BodyDef& d) { d.MassMode = MassMode::Override; d.Type = BodyType::Kinematic; },
       ""},
      {"layer", [](BodyDef& d) { d.Layer = 32; }, "layer 32 is outside 0..31"},
  };
  for (const tc& t : cases) {
    BodyDef d = bodyDef(BodyType::Dynamic, {});
    t.edit(d);
    auto r = w->CreateBody(d);
    if (*t.msg == 0) {
      EXPECT_TRUE(r.has_value()) << t.name;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << t.name;
    EXPECT_EQ(r.error().Text(), std::string("physics: invalid definition: ") + t.msg) << t.name;
  }
  // Zero although the kinematic row did create a body: Stats() returns stored counts, and no Step
  // has run here to refresh them.
  EXPECT_EQ(w->Stats().Bodies, 0);
}

TEST(PhysicsBodies, TeleportKeepsVelocityWakesAndRefusesNonFinite) {
  auto w = newWorld({0, 0});
  auto b = addBody(*w, BodyType::Dynamic, {0, 0}, circleDef(0.5f));
  ASSERT_TRUE(w->SetLinearVelocity(b, {1, 0}));
  ASSERT_TRUE(w->Sleep(b));
  ASSERT_TRUE(w->SetLinearVelocity(b, {1, 0}));
  // The position is finite and only the angle is bad, yet the position must not move either: the
  // whole transform is checked before a part of it is written.
  EXPECT_EQ(errText(w->SetBodyTransform(b, {5, 5}, kInf)), "physics: invalid definition: body transform is not finite");
  Vec2 p;
  float a;
  w->BodyTransform(b, p, a);
  EXPECT_EQ(p, (Vec2{0, 0}));
  ASSERT_TRUE(w->Sleep(b));
  ASSERT_TRUE(w->SetBodyTransform(b, {5, 5}, 1));
  EXPECT_TRUE(w->BodyAwake(b));
  AABB2 box;
  ASSERT_TRUE(w->ShapeAABB(w->BodyShapes(b)[0], box));
  // The teleport refreshes the shape's box without a step. The circle's centre is now at x = 5 and
  // its radius is 0.5, so the left edge is 4.5, with no margin added; the rotation does not matter
  // for a centred circle.
  EXPECT_NEAR(box.Min.X, 4.5f, 1e-6f);
}

TEST(PhysicsBodies, MovingAStaticBodyWakesWhatRestsOnIt) {
  auto w = newWorld();
  auto ground = addBody(*w, BodyType::Static, {0, 0}, boxDef(5, 0.5f));
  // The ground's top is at 0.5 and the radius is 0.5, so a centre at 1.0 starts the ball exactly
  // in contact, with no fall to settle first.
  auto ball = addBody(*w, BodyType::Dynamic, {0, 1.0f}, circleDef(0.5f));
  // Stops as soon as the ball sleeps; the limit of 200 steps is about 3.3 seconds of simulated
  // time.
  for (int i = 0; i < 200 && w->BodyAwake(ball); ++i) w->Step(1.0f / 60);
  ASSERT_FALSE(w->BodyAwake(ball));
  // Lowers the ground's top from 0.5 to -0.5. The ball has to be awake before the next step,
  // because a sleeping body would stay hanging where its support used to be.
  ASSERT_TRUE(w->SetBodyTransform(ground, {0, -1}, 0));
  EXPECT_TRUE(w->BodyAwake(ball));
  w->Step(1.0f / 60);
  Vec2 v;
  float om;
  w->BodyVelocity(ball, v, om);
  EXPECT_LT(v.Y, 0) << "the ball falls after its ground moved away";
}

TEST(PhysicsBodies, ForEachBodySkipsDestroyedAndNewBodies) {
  auto w = newWorld();
  auto a = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  auto b = *w->CreateBody(bodyDef(BodyType::Static, {}));
  auto c = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  ASSERT_TRUE(w->DestroyBody(a));
  int visited = 0;
  // ForEachBody fixes its upper bound before the loop and tests each slot when it gets there. So a
  // is skipped as already destroyed, b is visited, c is dead by the time it is reached, and the
  // body created in the callback lands past the bound, because no step has released a slot. Only b
  // counts.
  w->ForEachBody([&](BodyHandle h) {
    visited++;
    if (h == b) {
      EXPECT_TRUE(w->DestroyBody(c));
      EXPECT_TRUE(w->CreateBody(bodyDef(BodyType::Dynamic, {})).has_value());
    }
    return true;
  });
  EXPECT_EQ(visited, 1);
}

TEST(PhysicsCommands, ForcesImpulsesAndVelocities) {
  auto w = newWorld({0, 0});
  auto kin = *w->CreateBody(bodyDef(BodyType::Kinematic, {}));
  auto st = *w->CreateBody(bodyDef(BodyType::Static, {}));
  auto dyn = addBody(*w, BodyType::Dynamic, {0, 0}, circleDef(1));
  // The force is NaN as well, but the body's type is checked first, so the type error is the one
  // reported.
  EXPECT_EQ(errText(w->ApplyForce(kin, {kNaN, 0})),
            "physics: invalid definition: body is kinematic, forces apply only to dynamic bodies");
  EXPECT_EQ(errText(w->ApplyForce(dyn, {kNaN, 0})), "physics: invalid definition: force is not finite");
  EXPECT_EQ(errText(w->MoveKinematic(dyn, {{1, 0}, 0}, 0.1f)),
            "physics: invalid definition: MoveKinematic needs a kinematic body, got dynamic");
  EXPECT_EQ(errText(w->MoveKinematic(kin, {{1, 0}, 0}, 0)),
            "physics: invalid definition: kinematic target or step is not valid");
  EXPECT_EQ(errText(w->SetLinearVelocity(st, {1, 0})), "physics: invalid definition: static bodies have no velocity");
  // Waking or sleeping a static body succeeds, whereas giving it a velocity is an error.
  EXPECT_TRUE(w->WakeUp(st));
  EXPECT_TRUE(w->Sleep(st));

  w->SetDebugVectors(true);
  // Put to sleep first, to show that applying a force wakes the body.
  ASSERT_TRUE(w->Sleep(dyn));
  ASSERT_TRUE(w->ApplyForceAtPoint(dyn, {0, 10}, {1, 0}));
  ASSERT_TRUE(w->ApplyTorque(dyn, 1));
  EXPECT_TRUE(w->BodyAwake(dyn));
  w->Step(0.1f);
  ASSERT_EQ(w->Forces().size(), 1u) << "torques are not recorded";
  EXPECT_EQ(w->Forces()[0].Point, (Vec2{1, 0}));
  Vec2 v;
  float om;
  w->BodyVelocity(dyn, v, om);
  // The unit circle has mass pi, so a force of 10 over 0.1 s gives 10 / pi * 0.1, about 0.318. The
  // push at (1, 0) also makes a torque of 1 * 10, which together with the applied 1 turns the body
  // counter-clockwise.
  EXPECT_NEAR(v.Y, 10 / 3.1415927f * 0.1f, 1e-5f);
  EXPECT_GT(om, 0);
  w->Step(0.1f);
  Vec2 v2;
  w->BodyVelocity(dyn, v2, om);
  EXPECT_NEAR(v2.Y, v.Y, 1e-6f) << "a force acts on the next step only";
  // Forces() holds what acted in the last finished step, and nothing was applied before this one.
  EXPECT_TRUE(w->Forces().empty());
  w->SetDebugVectors(false);
  ASSERT_TRUE(w->ApplyImpulse(dyn, {1, 0}));
  EXPECT_TRUE(w->Forces().empty());

  ASSERT_TRUE(w->Sleep(dyn));
  ASSERT_TRUE(w->SetLinearVelocity(dyn, {0, 0}));
  EXPECT_FALSE(w->BodyAwake(dyn)) << "a zero velocity does not wake";
  ASSERT_TRUE(w->SetLinearVelocity(dyn, {0, 1}));
  EXPECT_TRUE(w->BodyAwake(dyn));

  // The velocity is the remaining distance divided by the step: (1, 2) / 0.5 = (2, 4) and 0.5 /
  // 0.5 = 1. The body is still at the origin, since it had no velocity during the earlier steps.
  ASSERT_TRUE(w->MoveKinematic(kin, {{1, 2}, 0.5f}, 0.5f));
  w->BodyVelocity(kin, v, om);
  EXPECT_EQ(v, (Vec2{2, 4}));
  EXPECT_EQ(om, 1);
  ASSERT_TRUE(w->DestroyBody(dyn));
  EXPECT_TRUE(ErrorIs(w->ApplyImpulse(dyn, {1, 0}).error(), ErrStaleHandle));
}

TEST(PhysicsCommands, StepWithBadTimeChangesNothing) {
  auto w = newWorld();
  auto b = addBody(*w, BodyType::Dynamic, {0, 0}, circleDef(1));
  w->Step(0.01f);
  const auto steps = w->Stats().Steps;
  for (float dt : {0.0f, -1.0f, kNaN, kInf}) {
    w->Step(dt);
    EXPECT_EQ(w->Stats().Steps, steps);
  }
  Vec2 p;
  float a;
  w->BodyTransform(b, p, a);
  // Comparing snapshots covers the whole simulation state, where the loop above looked only at the
  // step counter.
  auto s1 = w->Snapshot();
  w->Step(-0.5f);
  auto s2 = w->Snapshot();
  EXPECT_TRUE(s1.Equal(s2));
}

}  // namespace
}  // namespace vorn::modules::physics::world
