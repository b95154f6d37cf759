/*
 * Checks how many circles and lines DebugDraw emits for each flag, using a Drawer that counts
 * calls and records colours in call order. One world with a static chain and two jointed dynamic
 * bodies serves all cases, and each case gets a fresh counter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vorn/modules/physics/world/world_fixture_test.hpp"

namespace vorn::modules::physics::world {
namespace {

struct countingDrawer final : Drawer {
  int circles = 0, lines = 0;
  std::vector<Color> colors;
  void Circle(Vec2, float, int, Color c) override {
    circles++;
    colors.push_back(c);
  }
  void Line(Vec2, Vec2, Color c) override {
    lines++;
    colors.push_back(c);
  }
};

TEST(PhysicsDebugDraw, WhatEachFlagDraws) {
  auto w = newWorld({0, 0});
  ShapeDef open{};
  open.Geometry = Chain{{{-5, 0}, {-3, 0}, {-1, 0}, {1, 0}}, false, {}, {}};
  open.OneSided = true;
  addBody(*w, BodyType::Static, {0, -5}, open);
  auto a = addBody(*w, BodyType::Dynamic, {0, 0}, boxDef(0.5f, 0.5f));
  auto b = addBody(*w, BodyType::Dynamic, {3, 0}, circleDef(0.5f));
  RevoluteJoint rj{};
  rj.A = a;
  rj.B = b;
  rj.CollideConnected = true;
  ASSERT_TRUE(w->CreateJoint(rj));
  // The expected counts are sums over the scene. DrawAABBs has five boxes of four lines: three
  // chain segments, the box and the circle. DrawVelocities gives two lines although nothing moves,
  // because only static and sleeping bodies are skipped.
  struct tc {
    DebugFlags flags;
    int circles, lines;
  };
  const tc cases[] = {
      {0, 0, 0},
      {DrawIslands, 0, 0},
      // chain: 3 segments and 3 ticks; box: 4 lines; circle: one circle and its radius line.
      {DrawShapes, 1, 3 + 3 + 4 + 1},
      {DrawAABBs, 0, 4 * (3 + 1 + 1)},
      {DrawJoints, 1, 3},
      {DrawCenters, 0, 3 * 2},
      {DrawVelocities, 0, 2},
  };
  for (const tc& t : cases) {
    countingDrawer d;
    w->DebugDraw(d, t.flags);
    EXPECT_EQ(d.circles, t.circles) << t.flags;
    EXPECT_EQ(d.lines, t.lines) << t.flags;
  }
  // A sleeping dynamic body is grey even when islands are coloured.
  ASSERT_TRUE(w->Sleep(b));
  ASSERT_TRUE(w->Sleep(a));
  countingDrawer d;
  w->DebugDraw(d, DrawShapes | DrawIslands);
  // The circle was added last, so the final recorded colour is that of its radius line.
  EXPECT_EQ(d.colors.back().R, 0.55f);
}

}  // namespace
}  // namespace vorn::modules::physics::world
