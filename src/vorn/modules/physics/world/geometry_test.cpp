#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vorn/modules/physics/world/internal.hpp"
#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

Polygon poly(std::initializer_list<Vec2> pts) {
  Polygon p{};
  int64_t i = 0;
  for (Vec2 v : pts) p.Pts[size_t(i++)] = v;
  p.N = i;
  return p;
}

TEST(PhysicsGeometry, CheckShapeMessages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Chain longChain{};
  for (int i = 0; i < 4097; ++i) longChain.Pts.push_back({float(i), 0});
  struct tc {
    const char* name;
    ShapeDef def;
    float slop;
    const char* msg;  // empty: accepted
  };
  auto def = [](Geometry g) {
    ShapeDef d{};
    d.Geometry = std::move(g);
    return d;
  };
  ShapeDef badFriction = def(Circle{1});
  badFriction.Friction = -1;
  ShapeDef badLocal = def(Circle{1});
  badLocal.Local.Angle = nan;
  Polygon nine = poly({{0, 0}, {1, 0}, {1, 1}});
  nine.N = 9;
  const tc cases[] = {
      {"material first", badFriction, 0.005f, "friction must be non-negative and finite"},
      {"local transform", badLocal, 0.005f, "local transform is not finite"},
      {"no geometry", ShapeDef{}, 0.005f, "shape has no geometry"},
      {"circle radius 0", def(Circle{0}), 0.005f, "circle radius 0 must be positive"},
      {"circle NaN", def(Circle{nan}), 0.005f, "circle radius NaN must be positive"},
      {"tiny circle", def(Circle{0.001f}), 0.005f, ""},
      {"box at slop", def(Box{{0.005f, 1}}), 0.005f, "box half extents {0.005 1} must exceed linear slop 0.005"},
      {"slop 0 means default", def(Box{{0.004f, 1}}), 0, "box half extents {0.004 1} must exceed linear slop 0.005"},
      {"negative slop", def(Box{{0.006f, 1}}), -1, ""},
      {"capsule zero", def(Capsule{0, 1}), 0.005f, "capsule half length 0 and radius 1 must be positive"},
      {"capsule at slop is a circle", def(Capsule{0.004f, 1}), 0.005f, ""},
      {"polygon nine", def(nine), 0.005f, "polygon needs 3..8 points, got 9"},
      {"polygon NaN", def(poly({{0, 0}, {nan, 0}, {1, 1}})), 0.005f, "polygon point 1 is not finite"},
      {"polygon close", def(poly({{0, 0}, {1, 0}, {1, 0.001f}, {0, 1}})), 0.005f,
       "polygon points 1 and 2 are closer than linear slop"},
      {"collinear", def(poly({{0, 0}, {1, 0}, {2, 0}})), 0.005f, "polygon is degenerate"},
      {"point on edge", def(poly({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}})), 0.005f,
       "polygon is not strictly convex at point 1"},
      {"clockwise square", def(poly({{0, 0}, {0, 1}, {1, 1}, {1, 0}})), 0.005f, ""},
      {"chain one point", def(Chain{{{0, 0}}, false, {}, {}}), 0.005f, "chain needs at least 2 points"},
      {"loop of two", def(Chain{{{0, 0}, {1, 0}}, true, {}, {}}), 0.005f, "chain loop needs at least 3 points"},
      {"chain too long", def(longChain), 0.005f, "chain has 4097 points, the limit is 4096"},
      {"chain short segment", def(Chain{{{0, 0}, {1, 0}, {1, 0.001f}}, false, {}, {}}), 0.005f,
       "chain segment 1 is shorter than linear slop"},
      {"chain ghost", def(Chain{{{0, 0}, {1, 0}}, false, {nan, 0}, {}}), 0.005f, "chain ghost vertices are not finite"},
  };
  for (const tc& t : cases) {
    auto s = CheckShape(t.def, t.slop);
    if (*t.msg == 0) {
      EXPECT_TRUE(s.has_value()) << t.name << ": " << errText(s);
      continue;
    }
    ASSERT_FALSE(s.has_value()) << t.name;
    EXPECT_EQ(s.error().Text(), std::string("physics: invalid definition: ") + t.msg) << t.name;
  }
}

TEST(PhysicsGeometry, BuiltGeometry) {
  geom g;
  ASSERT_TRUE(buildGeom(poly({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), {}, 0.005f, g));
  float area2 = 0;
  for (int64_t i = 0; i < g.c.count; ++i) area2 += cross(g.c.v[i], g.c.v[(i + 1) % g.c.count]);
  EXPECT_GT(area2, 0) << "a clockwise polygon is stored counter-clockwise";
  EXPECT_NEAR(g.c.centroid.X, 0.5f, 1e-6f);

  ASSERT_TRUE(buildGeom(Capsule{0.004f, 0.5f}, {{1, 2}, 0}, 0.005f, g));
  EXPECT_EQ(g.kind, GeometryKind::Circle);
  EXPECT_EQ(g.c.count, 1);
  EXPECT_EQ(g.c.radius, 0.5f);

  // Open chain ghosts continue the end segments; one closer than the slop is replaced.
  ASSERT_TRUE(buildGeom(Chain{{{0, 0}, {1, 0}, {2, 1}}, false, {}, {2.001f, 1}}, {}, 0.005f, g));
  EXPECT_EQ(g.chain->ghostPrev, (Vec2{-1, 0}));
  EXPECT_EQ(g.chain->ghostNext, (Vec2{3, 2}));
  Vec2 before, after;
  const convex s0 = g.chain->segment(0, before, after);
  EXPECT_EQ(before, (Vec2{-1, 0}));
  EXPECT_EQ(after, (Vec2{2, 1}));
  EXPECT_EQ(s0.n[0], (Vec2{0, -1}));

  ASSERT_TRUE(buildGeom(Chain{{{0, 0}, {1, 0}, {1, 1}}, true, {}, {}}, {}, 0.005f, g));
  const convex last = g.chain->segment(2, before, after);
  EXPECT_EQ(last.v[1], (Vec2{0, 0})) << "the loop's last segment runs back to the first point";
  EXPECT_EQ(before, (Vec2{1, 0}));
  EXPECT_EQ(after, (Vec2{1, 0}));
  EXPECT_EQ(g.children(), 3);
}

TEST(PhysicsGeometry, ShapeLifecycleAndMass) {
  auto w = newWorld();
  auto b = *w->CreateBody(bodyDef(BodyType::Dynamic, {}));
  ShapeDef ch{};
  ch.Geometry = Chain{{{0, 0}, {1, 0}, {2, 0}}, false, {}, {}};
  ch.Density = 5;
  auto cs = *w->AddShape(b, ch);
  float m, I;
  Vec2 lc;
  w->BodyMass(b, m, I, lc);
  EXPECT_EQ(m, 1) << "chains add no mass";
  auto c = *w->AddShape(b, circleDef(1));
  w->BodyMass(b, m, I, lc);
  EXPECT_FLOAT_EQ(m, 3.1415927f);
  ASSERT_TRUE(w->Sleep(b));
  ASSERT_TRUE(w->SetShapeEnabled(c, true));
  EXPECT_FALSE(w->BodyAwake(b)) << "no change, no wake";
  ASSERT_TRUE(w->SetShapeEnabled(c, false));
  EXPECT_TRUE(w->BodyAwake(b));
  w->BodyMass(b, m, I, lc);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(I, 0);
  AABB2 box;
  EXPECT_FALSE(w->ShapeAABB(c, box));
  ASSERT_TRUE(w->SetShape(c, boxDef(1, 1)));
  EXPECT_FALSE(w->ShapeEnabled(c)) << "replacing the geometry keeps a shape disabled";
  EXPECT_FALSE(w->ShapeAABB(c, box));
  ASSERT_TRUE(w->RemoveShape(cs));
  EXPECT_FALSE(w->Alive(cs));
  BodyHandle owner;
  EXPECT_TRUE(w->ShapeBody(cs, owner));
  EXPECT_EQ(owner, b);
  EXPECT_EQ(w->BodyShapes(b).size(), 1u);
  EXPECT_TRUE(w->Validate());
}

// Random creations, moves and destructions of boxes in a square of the given half size
// (of `kinds` equally likely choices, 0 and those from 3 up create); the live leaves in
// `live`. Answers the first change after which the tree was invalid, or -1.
int randomTree(tree& t, uint32_t seed, float half, int changes, int kinds, std::vector<int32_t>& live) {
  t.init(16, 16);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-half, half), size(0.1f, 3);
  for (int i = 0; i < changes; ++i) {
    const int op = int(rng() % uint32_t(kinds));
    const Vec2 p{pos(rng), pos(rng)};
    const AABB2 box{p, {p.X + size(rng), p.Y + size(rng)}};
    if (op == 0 || op >= 3 || live.empty()) {
      live.push_back(t.create(box, 0));
    } else if (op == 1) {
      t.move(live[rng() % live.size()], box);
    } else {
      const size_t k = rng() % live.size();
      t.destroy(live[k]);
      live.erase(live.begin() + long(k));
    }
    if (!t.Validate()) return i;
  }
  return -1;
}

TEST(PhysicsTree, RandomChangesKeepTheInvariants) {
  tree t;
  std::vector<int32_t> live;
  ASSERT_EQ(randomTree(t, 7, 50, 600, 3, live), -1) << "the change after which the tree broke";
  // A query finds exactly the leaves whose boxes overlap.
  const AABB2 q{{-10, -10}, {10, 10}};
  size_t found = 0, want = 0;
  t.query(q, [&](int32_t) {
    found++;
    return true;
  });
  for (int32_t id : live) want += boxOverlap(t.fat(id), q);
  EXPECT_EQ(found, want);
  // The leaves come in the order of a walk that tests each node when it leaves the stack
  // (child 2 before child 1): the overlap queries stop when their output is full, so the
  // order decides which shapes they report.
  std::vector<int32_t> order, ref, todo{t.root};
  t.query(q, [&](int32_t id) {
    order.push_back(id);
    return true;
  });
  while (!todo.empty()) {
    const treeNode& n = t.nodes[size_t(todo.back())];
    const int32_t id = todo.back();
    todo.pop_back();
    if (!boxOverlap(n.box, q)) continue;
    if (n.leaf()) {
      ref.push_back(id);
    } else {
      todo.push_back(n.child1);
      todo.push_back(n.child2);
    }
  }
  EXPECT_EQ(order, ref);
  // The last node freed is the first taken again.
  const int32_t victim = live.back();
  t.destroy(victim);
  EXPECT_EQ(t.create({{0, 0}, {1, 1}}, 0), victim);
}

// The ray walk reaches the leaves, in the order and with the clip, of the plain walk that
// tests each node as it leaves the stack (child 2 before child 1) against the box of the
// segment clipped so far and the ray's line: which shapes a ray meets, and so its ties,
// depend on that order. Leaves clip the walk now and then, to various depths.
TEST(PhysicsTree, RayWalkKeepsThePlainWalksOrderAndClips) {
  tree t;
  std::vector<int32_t> live;
  ASSERT_EQ(randomTree(t, 5, 40, 500, 4, live), -1);
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> pos(-45, 45);
  auto clipFor = [](int32_t id, float tt) { return id % 3 == 0 ? tt * (0.5f + float(id % 5) * 0.1f) : -1.0f; };
  size_t seen = 0;
  for (int ray = 0; ray < 200; ++ray) {
    const Vec2 p1{pos(rng), pos(rng)}, p2{pos(rng), pos(rng)};
    std::vector<std::pair<int32_t, float>> got, want;
    t.raycast(p1, p2, 1, [&](int32_t id, Vec2, Vec2, float tt) {
      got.push_back({id, tt});
      return clipFor(id, tt);
    });
    float len;
    const Vec2 r = p2.Sub(p1), d = normalizeLen(r, len);
    const Vec2 v{-d.Y, d.X}, av{std::abs(v.X), std::abs(v.Y)};
    float tt = 1;
    std::vector<int32_t> todo{t.root};
    while (!todo.empty()) {
      const int32_t id = todo.back();
      todo.pop_back();
      const treeNode& n = t.nodes[size_t(id)];
      const Vec2 e = p1.Add(r.Scale(tt));
      const AABB2 sb{{std::min(p1.X, e.X), std::min(p1.Y, e.Y)}, {std::max(p1.X, e.X), std::max(p1.Y, e.Y)}};
      if (!boxOverlap(n.box, sb)) continue;
      const Vec2 c = boxCentre(n.box), h = boxHalf(n.box);
      if (std::abs(v.Dot(p1.Sub(c))) - (av.X * h.X + av.Y * h.Y) > 0) continue;
      if (n.leaf()) {
        want.push_back({id, tt});
        const float res = clipFor(id, tt);
        if (res > 0) tt = res;
      } else {
        todo.push_back(n.child1);
        todo.push_back(n.child2);
      }
    }
    ASSERT_EQ(got, want) << "ray " << ray;
    seen += got.size();
  }
  EXPECT_GT(seen, 300u);
}

TEST(PhysicsTree, SelfWalkMeetsEveryOverlappingPairOnce) {
  // Crowded boxes, so pairs meet at every depth.
  tree t;
  std::vector<int32_t> live;
  ASSERT_EQ(randomTree(t, 11, 10, 400, 5, live), -1);
  std::set<std::pair<int32_t, int32_t>> pairs, want;
  size_t calls = 0;
  t.selfPairs([&](int32_t a, int32_t b) {
    calls++;
    pairs.insert({std::min(a, b), std::max(a, b)});
  });
  for (size_t i = 0; i < live.size(); ++i)
    for (size_t j = i + 1; j < live.size(); ++j)
      if (boxOverlap(t.fat(live[i]), t.fat(live[j]))) want.insert({std::min(live[i], live[j]), std::max(live[i], live[j])});
  ASSERT_GT(want.size(), 30u);
  EXPECT_EQ(pairs, want);
  EXPECT_EQ(calls, want.size()) << "no pair twice";
}

TEST(PhysicsTree, EmptyAndDegenerateWalks) {
  tree t;
  t.init(16, 16);
  int calls = 0;
  t.query({{-1, -1}, {1, 1}}, [&](int32_t) { return ++calls, true; });
  t.create({{0, 0}, {1, 1}}, 0);
  t.create({{2, 0}, {3, 1}}, 0);
  t.raycast({0.5f, 0.5f}, {0.5f, 0.5f}, 1, [&](int32_t, Vec2, Vec2, float) { return ++calls, 1.0f; });
  EXPECT_EQ(calls, 0);
  t.raycast({-1, 0.5f}, {5, 0.5f}, 1, [&](int32_t, Vec2, Vec2, float) { return ++calls, 0.0f; });
  EXPECT_EQ(calls, 1) << "a result of 0 ends the walk";
  tree one;
  one.init(16, 16);
  one.selfPairs([&](int32_t, int32_t) { ++calls; });
  one.create({{0, 0}, {1, 1}}, 0);
  one.selfPairs([&](int32_t, int32_t) { ++calls; });
  EXPECT_EQ(calls, 1) << "an empty tree and a lone leaf have no pairs";
}

TEST(PhysicsPairMap, GrowthRehashAndDeletedSlots) {
  pairMap m;
  m.init(1);
  ASSERT_EQ(m.keys.size(), 16u);
  for (int i = 0; i < 11; ++i) m.put(pairKey(i, i + 1), i);
  EXPECT_EQ(m.keys.size(), 16u);
  m.put(pairKey(20, 21), 20);
  EXPECT_EQ(m.keys.size(), 32u) << "a twelfth key grows the map";
  EXPECT_TRUE(m.Validate());

  pairMap d;
  d.init(1);
  for (int i = 0; i < 11; ++i) d.put(pairKey(i, 100), i);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(d.del(pairKey(i, 100)));
  EXPECT_EQ(d.used, 11);
  d.put(pairKey(50, 51), 5);  // used 11: rebuilt at the same size
  EXPECT_EQ(d.keys.size(), 16u);
  EXPECT_EQ(d.live, 4);
  EXPECT_EQ(d.used, 4);
  EXPECT_EQ(d.spareK.size(), 16u);
  EXPECT_TRUE(d.Validate());

  // A deleted slot passed by a probe takes the next key, without raising used.
  pairMap e;
  e.init(1);
  uint64_t a = 0, b = 0;
  for (uint32_t x = 0; x < 1000 && b == 0; ++x)
    for (uint32_t y = x; y < x + 50; ++y) {
      const uint64_t k = pairKeyU(x, y);
      if (a == 0) {
        a = k;
      } else if (e.slot(k) == e.slot(a)) {
        b = k;
        break;
      }
    }
  ASSERT_NE(b, 0u);
  e.put(a, 1);
  e.del(a);
  e.put(b, 2);
  EXPECT_EQ(e.used, 1);
  EXPECT_EQ(e.keys[e.slot(a)], b);
}

}  // namespace
}  // namespace vorn::modules::physics::world

namespace vorn::modules::physics::world {
namespace {

// The fast rotation must give exactly the bits of the library's double cosine and sine
// narrowed to float, over a spread of angles that covers every quadrant and the
// fallbacks for large and tiny angles.
TEST(PhysicsMath, RotationMatchesTheLibraryBitForBit) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> wide(-70, 70), narrow(-4, 4);
  int64_t mismatches = 0;
  auto check = [&](float a) {
    const Rot q = makeRot(a);
    const Rot r = makeRotSlowPath(a);
    if (std::memcmp(&q, &r, sizeof q) != 0) mismatches++;
  };
  for (int i = 0; i < 1500000; ++i) {
    check(wide(rng));
    check(narrow(rng));
  }
  for (uint32_t bits = 0; bits < 0x40A00000u; bits += 0x1F3u) {  // every 499th float up to 5
    float a;
    std::memcpy(&a, &bits, 4);
    check(a);
    check(-a);
  }
  for (float a : {-0.0f, 1e-30f, 64.0f, 64.00001f, 1e6f, 3.1415927f, 1.5707964f})
    check(a);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vorn::modules::physics::world
