/*
 * Checks the world's ray, overlap, cast and penetration queries. The first tests build small
 * scenes whose distances, counts and normals can be worked out by hand, covering borders, ties,
 * filters and refused input. The last one fills a world from a seeded generator, runs the queries
 * over it and folds the answers through queryFold into one pinned number. There the order of
 * random draws and of queries is part of the expected result.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

TEST(PhysicsQueries, RaysAgainstEachKind) {
  auto w = newWorld({0, 0});
  ShapeDef cap{};
  // Lies along x with its ends at -1 and 1, so it reaches 1.5 sideways and 0.5 upward: rays from 5
  // away hit at 3.5 and 4.5.
  cap.Geometry = Capsule{1, 0.5f};
  ShapeDef seg{};
  // Runs from left to right, so its right-hand normal is (0, -1) and the front of the one-sided
  // copy is below.
  seg.Geometry = Chain{{{-1, 0}, {1, 0}}, false, {}, {}};
  ShapeDef oneSided = seg;
  oneSided.OneSided = true;
  struct tc {
    const char* name;
    ShapeDef shape;
    Vec2 origin, dir;
    bool hit;
    float dist;
    Vec2 normal;
  };
  // An origin on a circle's outline hits only when the ray goes inward. An origin on the segment
  // leaves the normal unflipped, which is why (0, -1) is expected for a ray going up.
  const tc cases[] = {
      {"circle", circleDef(1), {-5, 0}, {1, 0}, true, 4, {-1, 0}},
      {"inside circle", circleDef(1), {0, 0}, {1, 0}, false, 0, {}},
      {"circle outline outward", circleDef(1), {1, 0}, {1, 0}, false, 0, {}},
      {"circle outline inward", circleDef(1), {1, 0}, {-1, 0}, true, 0, {1, 0}},
      {"box", boxDef(1, 1), {0, 5}, {0, -1}, true, 4, {0, 1}},
      {"inside box", boxDef(1, 1), {0, 0}, {0, -1}, false, 0, {}},
      {"capsule side", cap, {0, 5}, {0, -1}, true, 4.5f, {0, 1}},
      {"capsule end", cap, {5, 0}, {-1, 0}, true, 3.5f, {1, 0}},
      {"segment on it", seg, {0, 0}, {0, 1}, true, 0, {0, -1}},
      {"two-sided from above", seg, {0, 2}, {0, -1}, true, 2, {0, 1}},
      {"one-sided from its back", oneSided, {0, 2}, {0, -1}, false, 0, {}},
      {"one-sided from its front", oneSided, {0, -2}, {0, 1}, true, 2, {0, -1}},
  };
  for (const tc& t : cases) {
    auto b = addBody(*w, BodyType::Static, {0, 0}, t.shape);
    RayHit h;
    const bool hit = w->Raycast(t.origin, t.dir, 10, allFilter(), h);
    EXPECT_EQ(hit, t.hit) << t.name;
    if (hit && t.hit) {
      EXPECT_NEAR(h.Distance, t.dist, 1e-5f) << t.name;
      EXPECT_NEAR(h.Normal.X, t.normal.X, 1e-5f) << t.name;
      EXPECT_NEAR(h.Normal.Y, t.normal.Y, 1e-5f) << t.name;
      EXPECT_EQ(h.Body, b) << t.name;
    }
    // Each case must meet only its own shape, as they all stand at the origin.
    ASSERT_TRUE(w->DestroyBody(b));
  }
}

TEST(PhysicsQueries, TiesGoToTheLowerSlotAlsoAtDistanceZero) {
  auto w = newWorld({0, 0});
  // Five equal segments through the ray's origin: all are hit at distance 0.
  ShapeDef seg{};
  seg.Geometry = Chain{{{-1, 0}, {1, 0}}, false, {}, {}};
  auto s1 = addBody(*w, BodyType::Static, {0, 0}, seg);
  for (int i = 0; i < 4; ++i) addBody(*w, BodyType::Static, {0, 0}, seg);
  // Put the lower slot's shape deeper in the tree walk by recreating the first body.
  ASSERT_TRUE(w->DestroyBody(s1));
  w->Step(0.01f);
  w->Step(0.01f);
  // The pool hands out freed slots first, so the newest body's shape is expected in slot 0 again.
  addBody(*w, BodyType::Static, {0, 0}, seg);
  RayHit h;
  ASSERT_TRUE(w->Raycast({0, 0}, {0, 1}, 5, allFilter(), h));
  EXPECT_EQ(h.Distance, 0);
  EXPECT_EQ(h.Shape.Index, 0u) << "the shape in slot 0 wins the tie at distance 0";
  // Five tied hits compete for two places, so the buffer fills at distance 0 and the walk still
  // has to go on to find the lowest slots.
  std::vector<RayHit> hits(2);
  EXPECT_EQ(w->RaycastAll({0, 0}, {0, 1}, 5, allFilter(), hits), 2);
  EXPECT_EQ(hits[0].Shape.Index, 0u);
  EXPECT_EQ(hits[1].Shape.Index, 1u);
}

TEST(PhysicsQueries, RaycastAllKeepsTheNearestSorted) {
  auto w = newWorld({0, 0});
  // Added from far to near, so slot order runs against distance. The near faces lie at -0.5 and
  // 2.5, which is 4.5 and 7.5 from the ray's start at -5.
  for (int i = 4; i >= 0; --i) addBody(*w, BodyType::Static, {float(i) * 3, 0}, circleDef(0.5f));
  std::vector<RayHit> hits(2);
  ASSERT_EQ(w->RaycastAll({-5, 0}, {1, 0}, 100, allFilter(), hits), 2);
  EXPECT_NEAR(hits[0].Distance, 4.5f, 1e-5f);
  EXPECT_NEAR(hits[1].Distance, 7.5f, 1e-5f);
  std::vector<RayHit> none;
  EXPECT_EQ(w->RaycastAll({-5, 0}, {1, 0}, 100, allFilter(), none), 0);
}

TEST(PhysicsQueries, OverlapsAndFilter) {
  auto w = newWorld({0, 0});
  // The box spans -1 to 1 and the circle reaches from -0.5 to 1.5 on the x axis. The trigger and
  // the chain also pass through the origin, so the counts below show which of the four each query
  // leaves out.
  auto a = addBody(*w, BodyType::Static, {0, 0}, boxDef(1, 1));
  auto b = addBody(*w, BodyType::Dynamic, {0.5f, 0}, circleDef(1));
  ShapeDef trig = circleDef(0.5f);
  trig.IsTrigger = true;
  addBody(*w, BodyType::Static, {0, 0}, trig);
  ShapeDef ch{};
  ch.Geometry = Chain{{{-3, 0}, {3, 0}}, false, {}, {}};
  addBody(*w, BodyType::Static, {0, 0}, ch);
  std::vector<ShapeHandle> out(8);
  ASSERT_EQ(w->OverlapPoint({0.2f, 0}, allFilter(), out), 2) << "chains and triggers are not listed";
  EXPECT_LT(out[0].Index, out[1].Index);
  EXPECT_EQ(w->OverlapPoint({1, 0.5f}, allFilter(), out), 2) << "a point on the box edge is inside";
  // The probe's lowest point is (0, 1), on the box's top. The other circle is about 3.04 away,
  // just over the radii's sum of 3.
  EXPECT_EQ(w->OverlapCircle({0, 3}, 2, allFilter(), out), 1) << "touching the box's top edge";
  EXPECT_EQ(w->OverlapCircle({-2.5f, 0}, 0.2f, allFilter(), out), 1) << "the chain, once";
  EXPECT_EQ(w->OverlapBox({0, 0}, {0, 1}, 0, allFilter(), out), 0);
  QueryFilter f = allFilter();
  f.IncludeTriggers = true;
  EXPECT_EQ(w->OverlapPoint({0, 0}, f, out), 3);
  f.LayerMask = 0;
  EXPECT_EQ(w->OverlapPoint({0, 0}, f, out), 0);
  f = allFilter();
  f.SkipDynamic = true;
  EXPECT_EQ(w->OverlapPoint({0.2f, 0}, f, out), 1);
  f = allFilter();
  f.ExcludeBody = BodyHandle{a.Index, a.Gen + 5};
  EXPECT_EQ(w->OverlapPoint({0.2f, 0}, f, out), 2) << "a stale handle excludes nothing";
  ShapeHandle at;
  // Box and circle both hold this point; the box was added first and has the lower slot.
  ASSERT_TRUE(w->ShapeAt({0.2f, 0}, allFilter(), at));
  EXPECT_EQ(at, w->BodyShapes(a)[0]);
  EXPECT_FALSE(w->ShapeAt({50, 50}, allFilter(), at));
  ASSERT_TRUE(w->Sleep(b));
  EXPECT_EQ(w->OverlapPoint({1.2f, 0}, allFilter(), out), 1) << "sleeping bodies are found";
}

TEST(PhysicsCasts, SweepsAndStartOverlaps) {
  auto w = newWorld({0, 0});
  auto wall = addBody(*w, BodyType::Static, {5.5f, 0}, boxDef(0.5f, 2));
  CastHit h;
  // The wall's near face is at x = 5, so the circle's centre stops at 4.5, which is 0.45 of the
  // way.
  ASSERT_TRUE(w->CastCircle({0, 0}, 0.5f, {10, 0}, allFilter(), h));
  EXPECT_NEAR(h.Fraction, 0.45f, 0.001f);
  EXPECT_NEAR(h.Normal.X, -1, 1e-4f);
  EXPECT_NEAR(h.Point.X, 5, 1e-3f);
  EXPECT_FALSE(h.Initial);
  EXPECT_EQ(h.Body, wall);
  // The centre is 0.3 past the near face; with the radius of 0.5 that makes a depth of 0.8.
  ASSERT_TRUE(w->CastCircle({5.3f, 0}, 0.5f, {-10, 0}, allFilter(), h));
  EXPECT_TRUE(h.Initial);
  EXPECT_EQ(h.Fraction, 0);
  EXPECT_NEAR(h.Depth, 0.8f, 1e-4f);
  EXPECT_FALSE(w->CastCircle({0, 0}, 0.5f, {-10, 0}, allFilter(), h)) << "moving away";
  EXPECT_FALSE(w->CastCircle({0, 0}, 0, {10, 0}, allFilter(), h));
  EXPECT_FALSE(w->CastBox({0, 0}, {0, 1}, 0, {10, 0}, allFilter(), h));
  CastHit a, b;
  // A capsule this short must give exactly the fraction of a circle at its midpoint, hence the
  // comparison without tolerance.
  ASSERT_TRUE(w->CastCapsule({0, 0}, {0, 0.001f}, 0.5f, {10, 0}, allFilter(), a));
  ASSERT_TRUE(w->CastCircle({0, 0.0005f}, 0.5f, {10, 0}, allFilter(), b));
  EXPECT_EQ(a.Fraction, b.Fraction);
}

// The floor's top is at 0 and the box's underside at 0.001. That gap must not block sliding or
// lifting, yet going down it counts as contact at fraction 0 without being a starting overlap.
TEST(PhysicsCasts, RestingBoxOnlyHitsTheFloorGoingDown) {
  auto w = newWorld({0, 0});
  addBody(*w, BodyType::Static, {0, -0.5f}, boxDef(10, 0.5f));
  CastHit h;
  EXPECT_FALSE(w->CastBox({0, 0.501f}, {0.5f, 0.5f}, 0, {3, 0}, allFilter(), h));
  EXPECT_FALSE(w->CastBox({0, 0.501f}, {0.5f, 0.5f}, 0, {0, 3}, allFilter(), h));
  ASSERT_TRUE(w->CastBox({0, 0.501f}, {0.5f, 0.5f}, 0, {0, -3}, allFilter(), h));
  EXPECT_EQ(h.Fraction, 0);
  EXPECT_FALSE(h.Initial);
  EXPECT_NEAR(h.Normal.Y, 1, 1e-5f);
}

TEST(PhysicsCasts, BodyCastAndPenetration) {
  auto w = newWorld({0, 0});
  auto mover = *w->CreateBody(bodyDef(BodyType::Kinematic, {0, 0}));
  ASSERT_TRUE(w->AddShape(mover, boxDef(0.5f, 0.5f)));
  ShapeDef second = circleDef(0.5f);
  second.Local.Position = {0.6f, 0};
  ASSERT_TRUE(w->AddShape(mover, second));
  // Their undersides are at 0.4, below the mover's top at 0.5, so all three overlap its box. The
  // mover's circle at (0.6, 0) is about 0.45 and 0.4 from the first two but 0.64 from the third,
  // which makes five pairs.
  for (float x : {0.0f, 0.3f, -0.3f}) addBody(*w, BodyType::Static, {x, 0.8f}, boxDef(0.4f, 0.4f));
  auto far = addBody(*w, BodyType::Static, {5, 0}, boxDef(0.5f, 2));
  CastHit h;
  QueryFilter f = allFilter();
  f.ExcludeBody = far;  // ignored: the body only ever excludes itself
  ASSERT_TRUE(w->CastBody(mover, {0, -2}, {10, 0}, f, h));
  EXPECT_EQ(h.Body, far);
  // The circle reaches 0.6 + 0.5 = 1.1 ahead of the body's position and the far wall's face is at
  // 4.5.
  EXPECT_NEAR(h.Fraction, (4.5f - 1.1f) / 10, 1e-3f);
  std::vector<CastHit> one(1), many(8);
  EXPECT_EQ(w->Penetration(mover, allFilter(), one), 1);
  EXPECT_EQ(w->Penetration(mover, allFilter(), many), 5) << "three boxes on the box, two on the circle";
  EXPECT_TRUE(many[0].Initial);
  EXPECT_GT(many[0].Depth, 0);
  ASSERT_TRUE(w->SetBodyTransform(mover, {0, -0.9f}, 0));
  EXPECT_EQ(w->Penetration(mover, allFilter(), many), 0) << "touching is not overlapping";
}

// Every answer of the queries over a fixed random world of all shape kinds, folded into one
// number: hit order, tie rules and the bits of distances, points and normals are behaviour
// (scripts replay them), so any change to the walks or the shape tests shows here.
class queryFold {
 public:
  // Takes the bytes from lowest to highest. XOR before the multiplication makes the result depend
  // on the order of values, not just on which ones occur.
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h_ ^= (v >> (8 * i)) & 0xFF;
      h_ *= 0x100000001B3ull;
    }
  }
  // Folds the bits, so a change in the last place or in the sign of zero shows. Integers and bools
  // are cast to uint64_t by the callers, since they would fit this overload equally well.
  void add(float f) { add(uint64_t(std::bit_cast<uint32_t>(f))); }
  void add(Vec2 v) {
    add(v.X);
    add(v.Y);
  }
  void add(const RayHit& r) {
    add(r.Point);
    add(r.Normal);
    add(r.Distance);
    add(r.Fraction);
    add(uint64_t(r.Shape.Index) << 32 | r.Shape.Gen);
    add(uint64_t(r.Body.Index) << 32 | r.Body.Gen);
  }
  void add(const CastHit& c) {
    add(c.Point);
    add(c.Normal);
    add(c.Fraction);
    add(c.Depth);
    add(uint64_t(c.Shape.Index) << 32 | c.Shape.Gen);
    add(uint64_t(c.Body.Index) << 32 | c.Body.Gen);
    add(uint64_t(c.Initial));
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

TEST(PhysicsQueries, PinnedAnswersOfAFixedRandomWorld) {
  auto w = newWorld({0, 0});
  // Every draw shifts the ones after it, so adding, removing or moving one changes the whole
  // world. The standard fixes this engine's sequence but leaves the mapping to floats to the
  // library.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> pos(-30, 30), size(0.2f, 1.5f), ang(-3, 3);
  std::vector<BodyHandle> movers;
  for (int i = 0; i < 400; ++i) {
    ShapeDef s{};
    switch (i % 5) {
      case 0: s.Geometry = Circle{size(rng)}; break;
      case 1: s.Geometry = Box{{size(rng), size(rng)}}; break;
      case 2: s.Geometry = Capsule{size(rng), size(rng) * 0.5f}; break;
      case 3: {
        Polygon tri{};
        tri.Pts[0] = {0, 0};
        tri.Pts[1] = {size(rng), 0};
        tri.Pts[2] = {0.2f, size(rng)};
        tri.N = 3;
        s.Geometry = tri;
        break;
      }
      // Three points make two segments of one shape, which an overlap must still list once.
      default: s.Geometry = Chain{{{0, 0}, {size(rng) * 2, 0.3f}, {size(rng) * 3, -0.5f}}, false, {}, {}};
    }
    s.IsTrigger = i % 17 == 0;
    // 4, 14, 24 and so on all fall in the chain case above, so every second chain is one-sided.
    s.OneSided = i % 10 == 4;
    // Every eleventh body is kinematic and is moved below, so the tree holds moved leaves.
    const BodyType t = i % 11 == 0 ? BodyType::Kinematic : BodyType::Static;
    const float x = pos(rng), y = pos(rng), a = ang(rng);
    auto b = addBody(*w, t, {x, y}, s, a);
    // Layers run 0, 1, 2; the mask of 1 set below lets through layer 0 alone.
    ASSERT_TRUE(w->SetBodyFilter(b, uint8_t(i % 3), 0xFFFFFFFFu));
    if (t == BodyType::Kinematic) movers.push_back(b);
  }
  // A row of equal boxes on one line: rays along it meet ties at equal distances.
  for (int i = 0; i < 6; ++i) addBody(*w, BodyType::Static, {-40, float(i % 2)}, boxDef(0.5f, 0.5f));
  for (size_t i = 0; i < movers.size(); ++i)
    ASSERT_TRUE(w->SetBodyTransform(movers[i], {pos(rng), pos(rng)}, ang(rng)));
  w->Step(1.0f / 60);

  queryFold f;
  QueryFilter all = allFilter();
  QueryFilter some = allFilter();
  some.LayerMask = 1;
  some.IncludeTriggers = true;
  // The sizes are part of the pinned answers: a full overlap buffer ends its walk, so what it
  // lists then depends on the tree's order.
  std::vector<RayHit> hits(5);
  std::vector<ShapeHandle> found(12);
  std::vector<CastHit> pen(6);
  for (int i = 0; i < 300; ++i) {
    const Vec2 o{pos(rng), pos(rng)};
    const float a = ang(rng);
    const Vec2 d{std::cos(a), std::sin(a)};
    const QueryFilter& qf = i % 3 == 0 ? some : all;
    RayHit h;
    f.add(uint64_t(w->Raycast(o, d, 40, qf, h)));
    f.add(h);
    const int64_t n = w->RaycastAll(o, d, 40, qf, hits);
    f.add(uint64_t(n));
    // Only the first n entries belong to this ray; the rest may be left from an earlier one.
    for (int64_t k = 0; k < n; ++k) f.add(hits[size_t(k)]);
    const int64_t np = w->OverlapPoint(o, qf, found);
    f.add(uint64_t(np));
    for (int64_t k = 0; k < np; ++k) f.add(uint64_t(found[size_t(k)].Index));
    const int64_t nc = w->OverlapCircle(o, size(rng) * 2, qf, found);
    f.add(uint64_t(nc));
    for (int64_t k = 0; k < nc; ++k) f.add(uint64_t(found[size_t(k)].Index));
    const int64_t nb = w->OverlapBox(o, {size(rng), size(rng)}, a, qf, found);
    f.add(uint64_t(nb));
    for (int64_t k = 0; k < nb; ++k) f.add(uint64_t(found[size_t(k)].Index));
    ShapeHandle at;
    f.add(uint64_t(w->ShapeAt(o, qf, at)));
    f.add(uint64_t(at.Index));
    CastHit c;
    const Vec2 delta = d.Scale(20);
    f.add(uint64_t(w->CastCircle(o, size(rng) * 0.5f, delta, qf, c)));
    f.add(c);
    f.add(uint64_t(w->CastBox(o, {size(rng) * 0.5f, size(rng) * 0.5f}, a, delta, qf, c)));
    f.add(c);
    f.add(uint64_t(w->CastCapsule(o, o.Add({0.5f, 0.2f}), 0.3f, delta, qf, c)));
    f.add(c);
  }
  // Rays along the row of boxes, starting inside, on and before its first box.
  for (float x : {-45.0f, -40.5f, -40.0f}) {
    RayHit h;
    f.add(uint64_t(w->Raycast({x, 0}, {1, 0}, 20, all, h)));
    f.add(h);
    // At y = 0.5 the ray runs along the tops of the boxes at y 0 and the undersides of those at y
    // 1. It is parallel to those edges with num 0, which doesn't count as outside, so six equal
    // hits can compete for five places.
    const int64_t n = w->RaycastAll({x, 0.5f}, {1, 0}, 20, all, hits);
    f.add(uint64_t(n));
    for (int64_t k = 0; k < n; ++k) f.add(hits[size_t(k)]);
  }
  for (BodyHandle b : movers) {
    CastHit c;
    f.add(uint64_t(w->CastBody(b, {0, 0}, {3, -2}, all, c)));
    f.add(c);
    const int64_t n = w->Penetration(b, all, pen);
    f.add(uint64_t(n));
    for (int64_t k = 0; k < n; ++k) f.add(pen[size_t(k)]);
  }
  // Depends on each draw, query and fold above, including their order.
  EXPECT_EQ(f.value(), 8804888375778883313ull);
}

}  // namespace
}  // namespace vorn::modules::physics::world
