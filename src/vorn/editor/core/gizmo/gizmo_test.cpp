// The gizmo contract and the 2D transform gizmo: drawing primitives counted in the debug
// list, hit tests in physical pixels, drag arithmetic with snapping, commits into one
// history transaction, and the registry's order.
#include "vorn/editor/core/gizmo/gizmo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vorn/editor/core/gizmo/space_test.hpp"
#include "vorn/editor/core/gizmo/transform.hpp"
#include "vorn/editor/core/history/commands/fixture_test.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::gizmo {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Lines added, whether the list kept them or dropped them for want of room.
int64_t lines(const render::debug::Draw& d) { return (d.Counts().World + int64_t(d.Dropped())) / 2; }

// The own colour has no red and the highlight has full red, so the red channel alone tells which
// was chosen. With hover on 3 and a drag on 2, part 3 keeps its own colour: a drag in progress
// overrides the hover.
TEST(GizmoDraw, ColorFollowsActiveThenHot) {
  DrawCtx c;
  c.Colors.Hot = {1, 1, 0, 1};
  const Color own{0, 0, 1, 1};
  struct Row {
    Part hot, active;
    bool isHot;
  } rows[] = {{0, 3, true}, {3, 0, true}, {3, 2, false}, {0, 0, false}};
  for (const auto& r : rows) {
    c.Hot = r.hot;
    c.Active = r.active;
    EXPECT_EQ(c.ColorOf(3, own).R == 1, r.isHot) << int(r.hot) << "/" << int(r.active);
  }
}

TEST(GizmoDraw, PrimitivesStrokeCounts) {
  struct Row {
    const char* name;
    void (*fn)(const DrawCtx&);
    int64_t lines;
  } rows[] = {
      {"thick 1", [](const DrawCtx& c) { c.Thick({0, 0}, {1, 0}, {}, 1); }, 1},
      {"thick 3", [](const DrawCtx& c) { c.Thick({0, 0}, {1, 0}, {}, 3); }, 4},
      {"thick zero length", [](const DrawCtx& c) { c.Thick({1, 1}, {1, 1}, {}, 3); }, 0},
      {"triangle 12", [](const DrawCtx& c) { c.Triangle({0, 0}, {1, 0}, 16, 12, {}); }, 18},
      {"triangle no direction", [](const DrawCtx& c) { c.Triangle({0, 0}, {0, 0}, 16, 12, {}); }, 0},
      {"fill 14", [](const DrawCtx& c) { c.FillHandle({0, 0}, 14, {}); }, 19},
  };
  for (const auto& r : rows) {
    // Each row gets a fresh list, so the counts don't add up across rows.
    render::debug::Draw d;
    DrawCtx c;
    c.Debug = &d;
    c.Space.Zoom = 1;
    r.fn(c);
    EXPECT_EQ(lines(d), r.lines) << r.name;
  }
}

// A zoom of 2 turns 10 pixels into 5 world units. A zoom of 0 and a negative scale both count as
// 1, which leaves 10 and 7 unchanged.
TEST(GizmoDraw, ThickOffsetsAndZoomedRadius) {
  render::debug::Draw d;
  DrawCtx c;
  c.Debug = &d;
  c.Space.Zoom = 2;
  EXPECT_FLOAT_EQ(c.PxToWorld(10), 5);
  c.Space.Zoom = 0;
  EXPECT_FLOAT_EQ(c.PxToWorld(10), 10);
  Space s;
  s.Scale = -1;
  EXPECT_FLOAT_EQ(s.Px(7), 7);
}

Space spaceOf(float zoom, float scale) { return gizmotest::SpaceOf(zoom, scale); }

// Offsets are physical pixels with Y down, so an arrow pointing up has a negative Y offset. At
// scale 2 the ring's radius grows from 80 to 160 pixels and its tolerance grows too: 178 still
// hits, 179 misses.
TEST(TransformGizmo, HitTests) {
  Transform t;
  HitCtx c;
  c.Space = spaceOf(64, 1);
  struct Row {
    const char* name;
    uint8_t mode;
    float scale;
    Vec2 off;  // physical pixels from the pivot
    Part want;
  } rows[] = {
      {"x arrow", ModeMove, 1, {60, 5}, PartMoveX},
      {"y arrow points up", ModeMove, 1, {5, -60}, PartMoveY},
      {"free square", ModeMove, 1, {21, -21}, PartMoveFree},
      {"tie goes to x", ModeMove, 1, {-8, 0}, PartMoveX},
      {"nothing", ModeMove, 1, {200, 200}, 0},
      {"ring", ModeRotate, 1, {80, 0}, PartRotate},
      {"ring hidpi inside", ModeRotate, 2, {160 + 18, 0}, PartRotate},
      {"ring hidpi outside", ModeRotate, 2, {160 + 19, 0}, 0},
      {"scale pivot", ModeScale, 1, {3, 3}, PartScaleAll},
      {"scale x end", ModeScale, 1, {95, 0}, PartScaleX},
      {"scale y shaft points up", ModeScale, 1, {0, -50}, PartScaleY},
  };
  for (const auto& r : rows) {
    t.Mode = r.mode;
    c.Space = spaceOf(64, r.scale);
    const Vec2 p = c.Space.ToPixels({0, 0});
    c.MousePx = p.Add(r.off);
    auto [h, ok] = t.HitTest(&c);
    // The flag and the part must agree: a miss returns false together with part 0.
    EXPECT_EQ(ok, r.want != 0) << r.name;
    EXPECT_EQ(h.Part, r.want) << r.name;
  }
}

// Turned by a quarter, the scale axes go from (1, 0) to (0, 1) and from (0, -1) to (1, 0), while
// the move axes stay on the world's. The first half relies on move being the default mode.
TEST(TransformGizmo, ScaleAxesFollowRotationMoveAxesDoNot) {
  Transform t;
  auto [mx, my] = t.Axes(kPi / 2);
  EXPECT_FLOAT_EQ(mx.X, 1);
  EXPECT_FLOAT_EQ(my.Y, -1);
  t.Mode = ModeScale;
  auto [sx, sy] = t.Axes(kPi / 2);
  EXPECT_NEAR(sx.Y, 1, 1e-6);
  EXPECT_NEAR(sy.X, 1, 1e-6);
}

// Holds one document and one gizmo for the drag tests. A test starts a drag with begin, sets the
// edit's Mouse, calls Update and reads the result back through local.
class TransformDrag : public ::testing::Test {
 protected:
  edit_fixture::Doc doc;
  Transform t;

  // The first node becomes the active one, so the list must not be empty. The hit is made up with
  // distance 0; no hit test runs.
  std::unique_ptr<EditCtx> begin(std::vector<char> nodes, Part part, Vec2 start, Snap snap = {}) {
    std::vector<NodeID> ids;
    for (char c : nodes) ids.push_back(stage::NodeOf(c));
    auto e = NewEdit(doc.scene.get(), ids, ids.front(), start, snap);
    t.Begin(e.get(), {part, 0});
    return e;
  }
  scene::Transform2D local(char c) { return doc.scene->Local(doc.node(c)); }
};

// The distance moved is rounded to the step, not the final position: 0.74 / 0.5 = 1.48 steps gives
// one step, 0.75 / 0.5 = 1.5 gives two, and the negative drag mirrors that.
TEST_F(TransformDrag, MoveSnapsTheDisplacement) {
  struct Row {
    float drag, moved;
  } rows[] = {{0.74f, 0.5f}, {0.75f, 1}, {-0.75f, -1}};
  for (const auto& r : rows) {
    auto e = begin({'2'}, PartMoveFree, {0, 0}, {true, 0.5f, 15, 0.1f});
    const Vec2 before = local('2').Position;
    e->Mouse = {r.drag, 0};
    t.Update(e.get());
    EXPECT_FLOAT_EQ(local('2').Position.X - before.X, r.moved) << r.drag;
    // Puts the node back, so the next row starts from the same transform.
    e->Restore();
  }
}

TEST_F(TransformDrag, AxisMoveIgnoresTheOtherAxisAndChildrenFollowInWorldUnits) {
  doc.scene->SetLocal(doc.node('1'), {{1, 2}, 0, {2, 2}});
  auto e = begin({'3'}, PartMoveX, {0, 0});
  // The X handle drops the 3 along Y. The 4 along X is in world units and becomes 4 / 2 = 2 in the
  // parent's space.
  e->Mouse = {4, 3};
  t.Update(e.get());
  EXPECT_FLOAT_EQ(local('3').Position.X, 2);  // half the drag under a parent scaled by 2
  EXPECT_FLOAT_EQ(local('3').Position.Y, 0);
}

// Results lie within half a turn either way, so 190 degrees comes out as -170. With a step of 15,
// 22 is 1.47 steps and gives 15, while 23 is 1.53 steps and gives 30.
TEST_F(TransformDrag, RotationWrapsAndSnaps) {
  struct Row {
    float degrees;
    bool snap;
    float want;
  } rows[] = {{190, false, -170}, {22, true, 15}, {23, true, 30}, {-90, false, -90}};
  for (const auto& r : rows) {
    auto e = begin({'2'}, PartRotate, {1, 0}, {r.snap, 0, 15, 0});
    // With the pivot at the origin the start point (1, 0) lies at angle 0, so the mouse's own
    // angle is the whole turn.
    e->Pivot = {0, 0};
    const float a = r.degrees * kPi / 180;
    e->Mouse = {std::cos(a), std::sin(a)};
    t.Update(e.get());
    EXPECT_NEAR(local('2').Rotation * 180 / kPi, r.want, 1e-3) << r.degrees;
    e->Restore();
  }
}

// The drag starts one unit from the pivot, so the mouse's X is the factor of the X handle.
// Snapping 0.04 to steps of 0.1 would round to 0, but the result is held at one step, 0.1; without
// a step, 0 is let through. At (-2, 0) the X handle mirrors with -2, while the uniform handle
// gives 2 on both axes.
TEST_F(TransformDrag, ScaleFactors) {
  t.Mode = ModeScale;
  struct Row {
    const char* name;
    Part part;
    Vec2 mouse;
    Snap snap;
    Vec2 want;
  } rows[] = {
      {"snapped small factor", PartScaleX, {0.04f, 0}, {true, 0, 0, 0.1f}, {0.1f, 1}},
      {"zero factor without step", PartScaleX, {0, 0}, {false, 0, 0, 0}, {0, 1}},
      {"mirror across the pivot", PartScaleX, {-2, 0}, {}, {-2, 1}},
      {"uniform never negative", PartScaleAll, {-2, 0}, {}, {2, 2}},
  };
  for (const auto& r : rows) {
    auto e = begin({'2'}, r.part, {1, 0}, r.snap);
    e->Pivot = {0, 0};
    e->Mouse = r.mouse;
    t.Update(e.get());
    EXPECT_NEAR(local('2').Scale.X, r.want.X, 1e-5) << r.name;
    EXPECT_NEAR(local('2').Scale.Y, r.want.Y, 1e-5) << r.name;
    e->Restore();
  }
}

TEST_F(TransformDrag, CommitMakesOneStepAndAnUnmovedDragNone) {
  auto tx = doc.history.Begin("Move");
  auto e = begin({'1', '2'}, PartMoveFree, {0, 0});
  // Set before End, which records the changes through it. The test still owns the transaction.
  e->Tx = tx.get();
  t.Update(e.get());  // nothing moved
  t.End(e.get());
  // An end without movement records nothing, so a mere click leaves no empty undo step.
  EXPECT_EQ(tx->Len(), 0);
  e->Mouse = {3, 0};
  t.Update(e.get());
  t.End(e.get());
  // One entry for each moved node, yet the commit below makes them a single history step.
  EXPECT_EQ(tx->Len(), 2);
  tx->Commit();
  EXPECT_EQ(doc.history.Cursor(), 1);
  EXPECT_FLOAT_EQ(local('1').Position.X, 4);
  ASSERT_TRUE(doc.history.Undo());
  EXPECT_FLOAT_EQ(local('1').Position.X, 1);
}

// A scale of 0 on X makes the parent's matrix impossible to invert, so a world-space change has no
// local counterpart and the child can't be a target. Its world X is still known: the parent's 1.
TEST_F(TransformDrag, NewEditLeavesOutChildrenOfSingularParents) {
  doc.scene->SetLocal(doc.node('1'), {{1, 2}, 0, {0, 1}});
  auto e = NewEdit(doc.scene.get(), {stage::NodeOf('3')}, stage::NodeOf('3'), {}, {});
  EXPECT_TRUE(e->Targets.empty());
  EXPECT_FLOAT_EQ(e->Pivot.X, 1);  // still the active node's world position
}

// The value is divided by the step, rounded and multiplied back: 44 / 15 = 2.93 gives 3 steps, 45.
// A step that is zero, negative, infinite or not a number leaves the value as it is.
TEST(GizmoSnap, StepsRoundHalvesAwayFromZero) {
  struct Row {
    float v, step, want;
  } rows[] = {
      {0.25f, 0.5f, 0.5f},   {-0.25f, 0.5f, -0.5f}, {0.24f, 0.5f, 0},     {1.5f, 1, 2},     {-1.5f, 1, -2},
      {7, 0, 7},             {7, -1, 7},            {7, INFINITY, 7},     {7, NAN, 7},      {44, 15, 45},
  };
  for (const auto& r : rows) EXPECT_FLOAT_EQ(SnapStep(r.v, r.step), r.want) << r.v << " by " << r.step;
}

// A gizmo that changes a node outside the transform gizmo's targets (a light's direction
// handle) records the change inside the gesture's transaction: one undoable step.
TEST_F(TransformDrag, RecordTransformMakesOneStepOfALiveChange) {
  auto tx = doc.history.Begin("Rotate");
  // No targets: the node is only the active one, so the gizmo's own commit would not cover it.
  auto e = NewEdit(doc.scene.get(), {}, stage::NodeOf('2'), {}, {});
  e->Tx = tx.get();
  const scene::Transform2D start = local('2');
  RecordTransform(e.get(), stage::NodeOf('2'), start);  // unchanged: nothing
  EXPECT_EQ(tx->Len(), 0);
  scene::Transform2D turned = start;
  turned.Rotation = 1.25f;
  // The scene is changed first. RecordTransform gets only the transform from before and finds the
  // new one in the scene.
  doc.scene->SetLocal(doc.node('2'), turned);
  RecordTransform(e.get(), stage::NodeOf('2'), start);
  EXPECT_EQ(tx->Len(), 1);
  EXPECT_FLOAT_EQ(local('2').Rotation, 1.25f);
  tx->Commit();
  ASSERT_TRUE(doc.history.Undo());
  EXPECT_FLOAT_EQ(local('2').Rotation, start.Rotation);
}

// A gizmo that writes its id to the log when drawn, so a test can see which gizmos were visited
// and in what order. It never reports a hit. The log is borrowed and must outlive it.
class Probe final : public Gizmo {
 public:
  explicit Probe(std::vector<int>* log, int id) : log_(log), id_(id) {}
  void Begin(EditCtx*, Hit) override {}
  void Draw(DrawCtx*) override { log_->push_back(id_); }
  void End(EditCtx*) override {}
  std::pair<Hit, bool> HitTest(HitCtx*) override { return {{}, false}; }
  void Update(EditCtx*) override {}

 private:
  std::vector<int>* log_;
  int id_;
};

TEST(GizmoRegistry, OrderAndDuplicates) {
  edit_fixture::Doc doc;
  const uint64_t sprite = doc.sprite().ID;
  // An id that no component of the fixture's nodes carries, so its gizmo must stay unvisited even
  // though it is registered first.
  const uint64_t other = sprite + 1000;
  std::vector<int> log;
  Registry r;
  EXPECT_FALSE(r.Register(sprite, nullptr));
  ASSERT_TRUE(r.Register(other, std::make_shared<Probe>(&log, 1)));
  ASSERT_TRUE(r.Register(sprite, std::make_shared<Probe>(&log, 2)));
  // The refused duplicate must leave the earlier gizmo in place: the log below shows 2, not 3.
  auto dup = r.Register(sprite, std::make_shared<Probe>(&log, 3));
  ASSERT_FALSE(dup);
  EXPECT_EQ(edit_fixture::MsgOf(dup.error()), "a gizmo is already registered for this component");
  DrawCtx c;
  r.Each(doc.scene.get(), doc.node('1'), [&](Gizmo& g) { g.Draw(&c); });
  EXPECT_EQ(log, std::vector<int>{2});
  log.clear();
  // Neither a node without the sprite component nor an empty handle visits a gizmo.
  r.Each(doc.scene.get(), doc.node('3'), [&](Gizmo& g) { g.Draw(&c); });
  r.Each(doc.scene.get(), {}, [&](Gizmo& g) { g.Draw(&c); });
  EXPECT_TRUE(log.empty());
  // Unregistering frees the id for a new gizmo. The other entry is untouched, so the count is back
  // at two.
  r.Unregister(sprite);
  ASSERT_TRUE(r.Register(sprite, std::make_shared<Probe>(&log, 3)));
  EXPECT_EQ(r.Len(), 2u);
}

}  // namespace
}  // namespace vorn::editor::core::gizmo
