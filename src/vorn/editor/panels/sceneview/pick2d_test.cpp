// 2D picking, bounds and box selection over sprites: edges, order and pre-order ties,
// rotation, singular matrices, disabled and hidden nodes, and the 2D grid's bounded step.
#include "vorn/editor/panels/sceneview/pick2d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "vorn/editor/panels/sceneview/fixture_test.hpp"
#include "vorn/editor/panels/sceneview/grid2d.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::editor::panels::sceneview {
namespace {

using sceneview_fixture::SceneView;
using Pick2D = SceneView;

// Sprite a spans x from -1 to 1 and b from -0.5 to 1.5, so x = 0.2 lies in both at equal order and
// the later sibling b wins. x = -1 lies only on the edge of a.
TEST_F(Pick2D, PickFollowsOrderThenPreOrder) {
  core::shape::Set set{view.shapes.get(), nullptr, {}};
  auto a = sprite("a", {0, 0}, {2, 2}, {1, 1, 1, 1});
  auto b = sprite("b", {0.5f, 0}, {2, 2}, {1, 1, 1, 1});
  auto rotated = sprite("rot", {10, 0}, {2, 2}, {1, 1, 1, 1});
  // An eighth of a turn puts the corners 1.414 from the centre. (10, 1.3) is inside, while (10.95,
  // 0.95) has offsets adding up to 1.9 and falls outside the diamond, though its bounding box
  // contains the point. A pick by bounding box alone would fail that row.
  scene->SetRotation(rotated, std::numbers::pi_v<float> / 4);
  auto flat = sprite("flat", {20, 0}, {2, 2}, {1, 1, 1, 1});
  // A zero x scale makes the world matrix singular, so a point can't be mapped back into the
  // sprite's local space; the pick must miss instead of dividing by zero.
  scene->SetScale(flat, {0, 1});
  struct Row {
    const char* name;
    Vec2 p;
    scene::NodeHandle want;
    bool found;
  } rows[] = {
      {"later sibling wins", {0.2f, 0}, b, true},
      {"edge included", {-1, 0}, a, true},
      {"rotated inside", {10, 1.3f}, rotated, true},
      {"rotated box corner", {10.95f, 0.95f}, {}, false},
      {"zero scale never picked", {20, 0}, {}, false},
  };
  for (const auto& r : rows) {
    auto [h, ok] = Pick(*scene, set, r.p);
    EXPECT_EQ(ok, r.found) << r.name;
    if (r.found) {
      EXPECT_EQ(h, r.want) << r.name;
    }
  }
  // Shape order is compared before pre-order, so raising a to 1 puts it above b although b comes
  // later.
  static_cast<modules::render2d::SpriteRenderer*>(
      scene->GetByType(a, scene->Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID))
      ->Order = 1;
  EXPECT_EQ(Pick(*scene, set, {0.2f, 0}).first, a);
  // Disabling the winner must uncover the sprite beneath it, not end the pick.
  scene->SetEnabled(a, false);
  EXPECT_EQ(Pick(*scene, set, {0.2f, 0}).first, b);
}

// The editor's sprite bounds follow the drawn image: its origin, a mirrored (negative)
// size, and no shape for a zero size, whose drawn size depends on the view's zoom.
TEST_F(Pick2D, SpriteBoundsFollowTheImage) {
  core::shape::Set set{view.shapes.get(), nullptr, {}};
  auto spriteAt = [&](const char* name, Vec2 at, Vec2 size, Vec2 origin) {
    auto n = sprite(name, at, size, {1, 1, 1, 1});
    static_cast<modules::render2d::SpriteRenderer*>(
        scene->GetByType(n, scene->Registry()->ByNativeType<modules::render2d::SpriteRenderer>()->ID))
        ->Origin = origin;
    return n;
  };
  auto corner = spriteAt("corner", {0, 0}, {3, 1}, {0, 0});
  // With its origin at the lower corner, a width of -2 runs left from x = 10 to 8. Min must still
  // be the smaller corner, or overlap and containment tests on the box would fail.
  auto mirrored = spriteAt("mirrored", {10, 0}, {-2, 1}, {0, 0});
  // Without a shape, Bounds falls back to the unit square around (20, 0), which gives 19.5 to 20.5
  // in x with Found false.
  auto unsized = spriteAt("unsized", {20, 0}, {0, 0}, {0.5f, 0.5f});
  struct Row {
    const char* name;
    scene::NodeHandle n;
    bool found;
    Vec2 min, max;
  } rows[] = {
      {"origin at the lower corner", corner, true, {0, 0}, {3, 1}},
      {"mirrored keeps a positive extent", mirrored, true, {8, 0}, {10, 1}},
      {"zero size has no shape", unsized, false, {19.5f, -0.5f}, {20.5f, 0.5f}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Box2 b = Bounds(*scene, set, r.n);
    EXPECT_EQ(b.Found, r.found);
    EXPECT_NEAR(b.Min.X, r.min.X, 1e-4f);
    EXPECT_NEAR(b.Min.Y, r.min.Y, 1e-4f);
    EXPECT_NEAR(b.Max.X, r.max.X, 1e-4f);
    EXPECT_NEAR(b.Max.Y, r.max.Y, 1e-4f);
  }
  // Far from its node's position, inside the image.
  EXPECT_EQ(Pick(*scene, set, {2.8f, 0.9f}).first, corner);
  // This point is 1.8 to the left of the node's position and is reached only through the mirrored
  // image.
  EXPECT_EQ(Pick(*scene, set, {8.2f, 0.5f}).first, mirrored);
  EXPECT_FALSE(Pick(*scene, set, {20, 0}).second) << "a node without a shape is never picked";
}

// A click in the panel on a sprite's far corner selects it: the view picks by the
// sprite's rectangle, not its node's position.
TEST_F(SceneView, AClickOnASpritesCornerSelectsIt) {
  make(true);
  // A skip raised inside a helper returns only from that helper, so the test body has to stop by
  // itself.
  if (IsSkipped()) return;
  auto n = sprite("wide", {0, 0}, {3, 2}, {1, 1, 1, 1});
  frame();
  // The sprite reaches (1.5, 1) from its centre, so (1.4, 0.9) is just inside the far corner.
  const Vec2 p = at({1.4f, 0.9f});
  // Press and release fall in separate frames, so the panel sees the button go down before it
  // comes up.
  drv.Move(p.X, p.Y).Press();
  frame();
  drv.Release();
  frame();
  EXPECT_TRUE(hub.IsSelected(scene->ID(n)));
}

// The first box begins at x = 1, exactly where sprite a ends, and selects nothing; beginning at
// 0.5 it shares half a unit with a. Nodes without bounds follow another rule: the box corner (5,
// 5) lies exactly on the position of bare and still selects it.
TEST_F(Pick2D, BoxSelectNeedsStrictOverlapAndSkipsHidden) {
  auto a = sprite("a", {0, 0}, {2, 2}, {1, 1, 1, 1});
  auto bare = scene->Create2D(scene->Root(), "bare");
  scene->SetPosition(bare, {5, 5});
  auto hidden = sprite("hidden", {0, 0}, {1, 1}, {1, 1, 1, 1});
  core::shape::Set set{view.shapes.get(), nullptr,
                       [&](scene::Scene&, scene::NodeHandle n) { return n == hidden; }};
  struct Row {
    const char* name;
    Vec2 min, max;
    std::vector<scene::NodeHandle> want;
  } rows[] = {
      {"touching edge", {1, -1}, {3, 1}, {}},
      {"overlap", {0.5f, -1}, {3, 1}, {a}},
      {"position of a shapeless node", {5, 5}, {6, 6}, {bare}},
      {"nothing", {100, 100}, {101, 101}, {}},
  };
  for (const auto& r : rows) {
    std::vector<ids::NodeID> got;
    BoxSelect(*scene, set, r.min, r.max, got);
    std::vector<ids::NodeID> want;
    // The vectors are compared element by element, so wanted handles must be listed in pre-order.
    for (auto h : r.want) want.push_back(scene->ID(h));
    EXPECT_EQ(got, want) << r.name;
  }
  const Box2 b = Bounds(*scene, set, bare);
  EXPECT_FALSE(b.Found);
  EXPECT_FLOAT_EQ(b.Min.X, 4.5f);
}

// The step doubles while lines are under 14 pixels apart and halves while they are over 140. At
// zoom 1 it goes 1, 2, 4, 8, 16; at zoom 200 one halving gives 0.5, which is 100 pixels. A step of
// 0 counts as 1.
TEST(Grid2D, StepAdaptsAndStaysBounded) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float step, zoom, want;
  } rows[] = {{1, 1, 16}, {1, 100, 1}, {1, 200, 0.5f}, {0, 100, 1}};
  for (const auto& r : rows) EXPECT_FLOAT_EQ(gridStep(r.step, r.zoom), r.want) << r.step << "@" << r.zoom;
  // Extreme zooms end: the loops are bounded.
  for (float z : {1e-30f, 1e30f, inf, std::nanf(""), 0.0f}) (void)gridStep(1, z);
  render::debug::Draw d;
  render::view::View v;
  v.Camera = {{0, 0}, 0, 4096};
  v.Viewport = {0, 0, 4000, 4000};
  v.TargetW = v.TargetH = 4000;
  v.PixelsPerUnit = 1;
  // The tiny step and zoom are passed apart from the view's own scale, so the line count must hold
  // for values that don't match the view.
  EXPECT_LE(DrawGrid(d, v, {}, 1e-6f, 1e-30f), 800);
  // The tolerance is one percent of the multiple: 10.001 is within 0.05 of 10, while 7.5 is
  // halfway between two multiples of 5.
  EXPECT_TRUE(onMultiple(10.001, 5));
  EXPECT_FALSE(onMultiple(7.5, 5));
}

}  // namespace
}  // namespace vorn::editor::panels::sceneview
