/*
 * Checks the 3D queries on small worlds of unit boxes, bare nodes and flat sprites. Most tests
 * build a World, wrap its registry in a shape set and query the scene directly, and the rectangle
 * tests also take a view from FrontController. The expected distances and boxes follow from boxes
 * that reach 0.5 to each side of their node.
 */
#include "vorn/editor/panels/sceneview/pick3d.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/panels/sceneview/view3d_fixture_test.hpp"

namespace {

using namespace view3d_fixture;
using mathx::Ray3;

const Ray3 kDown{{0, 0, 10}, {0, 0, -1}};

// First and Twin coincide, so only pre-order separates them. Their upper face is at z = 0.5, which
// a unit ray from z = 10 meets at t = 9.5.
TEST(Pick3D, NearestShapeWinsAndTiesGoToPreOrder) {
  World w;
  const NodeHandle first = w.node("First", {0, 0, 0});
  w.node("Twin", {0, 0, 0});
  const NodeHandle front = w.node("Front", {3, 0, 2});
  w.node("Back", {3, 0, -2});
  shape::Set set{.Reg = w.reg.get()};
  auto& s = *w.scene;

  sv::Hit3D h = sv::Pick3D(s, set, ~0ull, kDown);
  ASSERT_TRUE(h.Hit);
  EXPECT_EQ(h.Node, first);
  EXPECT_FLOAT_EQ(h.T, 9.5f);
  // The upper face of Front is at z = 2.5, so 7.5 units at 2 per step give t = 3.75.
  h = sv::Pick3D(s, set, ~0ull, {{3, 0, 10}, {0, 0, -2}});
  EXPECT_EQ(h.Node, front);
  EXPECT_FLOAT_EQ(h.T, 3.75f) << "t is along the unnormalised direction";
  h = sv::Pick3D(s, set, ~0ull, {{0.1f, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(h.Node, first);
  EXPECT_EQ(h.T, 0) << "an origin inside a box hits at 0";
  EXPECT_FALSE(sv::Pick3D(s, set, ~0ull, {{0, 0, -10}, {0, 0, -1}}).Hit) << "boxes behind the origin";
}

TEST(Pick3D, HiddenDisabledMaskedAndRootNodesAreNeverFound) {
  World w;
  const NodeHandle parent = w.node("Parent", {0, 0, 0}, false);
  const NodeHandle child = w.node("Child", {0, 0, 0}, true, parent);
  const NodeHandle solo = w.node("Solo", {5, 0, 0});
  auto& s = *w.scene;
  shape::Set set{.Reg = w.reg.get()};
  const auto vp = FrontController().View();
  auto found = [&](const shape::Set& st, uint64_t mask) {
    const bool picked = sv::Pick3D(s, st, mask, kDown).Hit;
    // The rectangle has to leave out Solo, which stays visible throughout; otherwise the box query
    // would find it where the ray finds nothing and the two results would differ.
    const bool boxed = !sv::BoxSelect3D(s, st, mask, {0, 0}, {400, 600}, vp).empty();
    EXPECT_EQ(picked, boxed);
    return picked;
  };
  ASSERT_TRUE(found(set, ~0ull));

  s.SetLayers(child, 4);
  // Parent has no box, but BoxSelect3D goes by position and could still find it, so its layers
  // must change along with the child's.
  s.SetLayers(parent, 4);
  EXPECT_FALSE(found(set, 1)) << "outside the mask";
  // Mask 5 is 4 plus 1, and one shared bit is enough.
  EXPECT_TRUE(found(set, 5));

  shape::Set isolated = set;
  isolated.Hide = [&](vorn::scene::Scene&, NodeHandle n) { return n != solo; };
  EXPECT_FALSE(found(isolated, ~0ull)) << "hidden by isolation";

  // The child itself stays enabled; visible asks for the effective state, which includes its
  // ancestors.
  s.SetEnabled(parent, false);
  EXPECT_FALSE(found(set, ~0ull)) << "under a disabled parent";
  EXPECT_FALSE(sv::visible(s, s.Root(), ~0ull));
}

// The sprite covers x from 0 to 1 and world y from 0 down to -1. The edge-on ray has no z
// component and never crosses the plane, and the last ray starts at z = -5 heading away, which
// makes t negative.
TEST(Pick3D, FlatContentIsPickedInItsPlaneWithYDown) {
  World w;
  const NodeHandle sp = w.sprite("Sprite");
  auto& s = *w.scene;
  shape::Set set{.Reg = w.reg.get()};
  struct {
    const char* name;
    Ray3 ray;
    bool hit;
  } cases[] = {
      {"below the origin is inside", {{0.5f, -0.3f, 5}, {0, 0, -1}}, true},
      {"above the origin is outside", {{0.5f, 0.3f, 5}, {0, 0, -1}}, false},
      {"edge included", {{1, -1, 5}, {0, 0, -1}}, true},
      {"edge-on", {{-1, -0.5f, 0}, {1, 0, 0}}, false},
      {"plane behind", {{0.5f, -0.3f, -5}, {0, 0, -1}}, false},
  };
  for (const auto& c : cases) {
    const sv::Hit3D h = sv::Pick3D(s, set, ~0ull, c.ray);
    EXPECT_EQ(h.Hit, c.hit) << c.name;
    if (c.hit) {
      EXPECT_EQ(h.Node, sp) << c.name;
    }
  }
}

TEST(Pick3D, PositionsPickNodesWithoutBoxes) {
  World w;
  const NodeHandle bare = w.node("Bare", {2, 0, 0}, false);
  w.node("Boxed", {-2, 0, 0});
  auto& s = *w.scene;
  shape::Set set{.Reg = w.reg.get()};
  const sv::RadiusFn r = [](Vec3) { return 0.2f; };
  // The ray passes 0.1 from Bare, within the radius of 0.2, and is closest to it after 10 units.
  // The next ray passes at 0.5 and misses.
  sv::Hit3D h = sv::PickPoint3D(s, set, ~0ull, r, {{2.1f, 0, 10}, {0, 0, -1}});
  ASSERT_TRUE(h.Hit);
  EXPECT_EQ(h.Node, bare);
  EXPECT_FLOAT_EQ(h.T, 10);
  EXPECT_FALSE(sv::PickPoint3D(s, set, ~0ull, r, {{2.5f, 0, 10}, {0, 0, -1}}).Hit);
  EXPECT_FALSE(sv::PickPoint3D(s, set, ~0ull, r, {{-2, 0, 10}, {0, 0, -1}}).Hit) << "boxes belong to Pick3D";
  EXPECT_FALSE(sv::PickPoint3D(s, set, ~0ull, r, {{2, 0, 10}, {0, 0, 0}}).Hit) << "zero direction";
  EXPECT_FALSE(sv::PickPoint3D(s, set, ~0ull, r, {{2, 0, -1}, {0, 0, -1}}).Hit) << "behind";

  // In turn: a ray parallel to the plane, one leaving it with t = -1, and one that covers the
  // height of 1 at 2 per step, so t = 0.5.
  EXPECT_FALSE(sv::intersectPlane({{0, 1, 0}, {1, 0, 0}}, {}, {0, 1, 0}).Hit);
  EXPECT_FALSE(sv::intersectPlane({{0, 1, 0}, {0, 1, 0}}, {}, {0, 1, 0}).Hit);
  EXPECT_FLOAT_EQ(sv::intersectPlane({{0, 1, 0}, {0, -2, 0}}, {}, {0, 1, 0}).T, 0.5f);
}

TEST(Pick3D, BoxSelectionKeepsPreOrderAndIgnoresCornerOrder) {
  World w;
  const NodeHandle left = w.node("Left", {-2, 0, 0});
  const NodeHandle flat = w.sprite("Flat");
  w.node("Right", {3, 0, 0});
  w.node("Behind", {0, 0, 20});
  auto& s = *w.scene;
  shape::Set set{.Reg = w.reg.get()};
  const sv::Controller3 c = FrontController();
  // The corners span x from -2.5 to 0.5 in the plane z = 0, which takes in Left and Flat by
  // position and leaves out Right at 3.
  const Vec2 a = ScreenOf(c, {-2.5f, 1, 0}), b = ScreenOf(c, {0.5f, -1, 0});
  const std::vector<NodeID> want{w.id(left), w.id(flat)};
  // Tries the same rectangle from both ends of one diagonal and from the other diagonal, so each
  // axis has to be sorted by itself.
  for (auto [p, q] : {std::pair{a, b}, {b, a}, {Vec2{a.X, b.Y}, Vec2{b.X, a.Y}}})
    EXPECT_EQ(sv::BoxSelect3D(s, set, ~0ull, p, q, c.View()), want);
  EXPECT_TRUE(sv::BoxSelect3D(s, set, ~0ull, {0, 0}, {800, 600}, c.View()).size() == 3)
      << "the node behind the camera is never selected";
}

TEST(Pick3D, Bounds) {
  World w;
  const NodeHandle boxed = w.node("Boxed", {4, 0, 0});
  const NodeHandle bare = w.node("Bare", {0, 2, 0}, false);
  const NodeHandle off = w.node("Off", {-9, 0, 0});
  w.sprite("Flat");
  auto& s = *w.scene;
  s.SetEnabled(off, false);
  shape::Set set{.Reg = w.reg.get()};

  EXPECT_FALSE(sv::NodeBounds(s, set, {}).Ok);
  EXPECT_EQ(sv::NodeBounds(s, set, bare).Box, (mathx::AABB3{{-0.5f, 1.5f, -0.5f}, {0.5f, 2.5f, 0.5f}}));
  // The middle id names no node of this scene. It must be skipped without dropping the id after it
  // or adding a box of its own.
  const std::vector<NodeID> sel{w.id(boxed), vorn::core::ids::NodeID{1, 2}, w.id(bare)};
  const sv::Bounds3D b = sv::SelectionBounds(s, set, sel);
  ASSERT_TRUE(b.Ok);
  // Boxed gives x up to 4.5 and y down to -0.5; the unit cube of Bare gives x down to -0.5 and y
  // up to 2.5.
  EXPECT_EQ(b.Box, (mathx::AABB3{{-0.5f, -0.5f, -0.5f}, {4.5f, 2.5f, 0.5f}}));
  EXPECT_FALSE(sv::SelectionBounds(s, set, std::vector<NodeID>{{1, 2}}).Ok);
  const sv::Bounds3D all = sv::SceneBounds(s, set);
  ASSERT_TRUE(all.Ok);
  EXPECT_EQ(all.Box, (mathx::AABB3{{3.5f, -0.5f, -0.5f}, {4.5f, 0.5f, 0.5f}}))
      << "only enabled 3D nodes with boxes count";
}

}  // namespace
