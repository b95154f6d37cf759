// The collider and joint gizmos: every size computed from the press and kept at its
// minimum, handle lists by kind, vertices inserted and removed at the press so the scene
// view's commit keeps them, picks that prefer points to midpoints, and anchors snapped to
// the world grid while collider handles snap in the node's own space.
#include <gtest/gtest.h>

#include "vorn/editor/core/gizmo/space_test.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/modules/physics/editor/fixture_test.hpp"
#include "vorn/render/debug/debug.hpp"

namespace vorn::modules::physics::editor {
namespace {

using pedtest::H;
using pedtest::Rig;

class PhysicsGizmos : public ::testing::Test {
 protected:
  void SetUp() override {
    p = pedtest::Plugin(r);
    n = r.node("n");
  }
  vorn::editor::core::history::History& hist() { return *r.ed.History(); }
  // Presses part, drags to each world point and commits as the scene view does (a press
  // without movement commits only when the gizmo wrote at the press).
  void drag(gizmo::Gizmo& g, gizmo::Part part, std::initializer_list<Vec2> path, gizmo::Snap snap = {}) {
    auto e = gizmo::NewEdit(r.s, {r.s->ID(n)}, r.s->ID(n), {}, snap);
    auto tx = hist().Begin("Edit");
    e->Tx = tx.get();
    g.Begin(e.get(), {part, 0});
    for (Vec2 q : path) {
      e->Mouse = q;
      g.Update(e.get());
    }
    ASSERT_FALSE(e->Err) << e->Err.Text();
    if (path.size() == 0 && !e->Committed) {
      tx->Abort();
      return;
    }
    g.End(e.get());
    tx->Commit();
  }
  std::pair<gizmo::Hit, bool> hit(gizmo::Gizmo& g, Vec2 world) {
    gizmo::HitCtx c;
    c.Space = gizmo::gizmotest::SpaceOf(64, 1);
    c.Scene = r.s;
    c.Node = r.s->ID(n);
    r.s->UpdateTransforms();
    c.MousePx = c.Space.ToPixels(world);
    return g.HitTest(&c);
  }
  std::vector<handle> handlesOf(comp::Kind k) {
    comp::Collider c{};
    EXPECT_TRUE(comp::Read(*r.s, n, k, c));
    std::vector<handle> out;
    return handles(c, out);
  }
  static std::vector<Vec2> poly(int count) {
    std::vector<Vec2> out;
    for (int i = 0; i < count; ++i) {
      const float a = float(i) * 6.2831853f / float(count);
      out.push_back({std::cos(a), std::sin(a)});
    }
    return out;
  }

  Rig r;
  std::unique_ptr<plugin> p;
  H n;
};

TEST_F(PhysicsGizmos, BoxDragsStopShortAndKeepTheOppositeSide) {
  struct Row {
    const char* name;
    gizmo::Part part;
    Vec2 to;
    Vec2 offset, size;
  } rows[] = {
      // Corner (-1,-1) of a 2x2 box at the origin dragged past the opposite corner (1, 1).
      {"corner past the opposite", 32, {5, 5}, {0.995f, 0.995f}, {0.01f, 0.01f}},
      {"right middle: width and X offset only", 36, {3, 7}, {1, 0}, {4, 2}},
  };
  for (const auto& row : rows) {
    r.add(n, comp::BoxCollider2D{.Common = {}, .Size = {2, 2}});
    auto g = newColliderGizmo(p.get(), comp::KindBox);
    drag(*g, row.part, {row.to});
    const auto* b = scene::Get<comp::BoxCollider2D>(*r.s, n);
    EXPECT_NEAR(b->Common.Offset.X, row.offset.X, 1e-4) << row.name;
    EXPECT_NEAR(b->Common.Offset.Y, row.offset.Y, 1e-4) << row.name;
    EXPECT_NEAR(b->Size.X, row.size.X, 1e-4) << row.name;
    EXPECT_NEAR(b->Size.Y, row.size.Y, 1e-4) << row.name;
    ASSERT_TRUE(hist().Undo());
    EXPECT_EQ(scene::Get<comp::BoxCollider2D>(*r.s, n)->Size.X, 2) << row.name;
  }
}

TEST_F(PhysicsGizmos, RoundShapesKeepTheirMinimumAndCentre) {
  r.add(n, comp::CircleCollider2D{.Common = {}, .Radius = 1});
  auto circle = newColliderGizmo(p.get(), comp::KindCircle);
  drag(*circle, 32, {{0, 0}});
  EXPECT_FLOAT_EQ(scene::Get<comp::CircleCollider2D>(*r.s, n)->Radius, 0.01f);
  r.add(n, comp::CapsuleCollider2D{.Common = {}, .Length = 3, .Radius = 0.5f});
  auto capsule = newColliderGizmo(p.get(), comp::KindCapsule);
  for (gizmo::Part end : {gizmo::Part(32), gizmo::Part(33)}) {
    drag(*capsule, end, {{0.5f, 4}});
    const auto* c = scene::Get<comp::CapsuleCollider2D>(*r.s, n);
    EXPECT_FLOAT_EQ(c->Length, 1.0f) << int(end);
    EXPECT_EQ(c->Common.Offset.X, 0);
  }
}

TEST_F(PhysicsGizmos, MidpointHandlesByKindAndVertexCount) {
  struct Row {
    const char* name;
    comp::Kind kind;
    int vertices;
    bool loop;
    size_t mids;
  } rows[] = {{"polygon of 8", comp::KindPolygon, 8, false, 0},
              {"polygon of 7", comp::KindPolygon, 7, false, 7},
              {"open edge of 3", comp::KindEdge, 3, false, 2},
              {"looped edge of 3", comp::KindEdge, 3, true, 3}};
  for (const auto& row : rows) {
    if (row.kind == comp::KindPolygon)
      r.add(n, comp::PolygonCollider2D{.Common = {}, .Points = poly(row.vertices)});
    else
      r.add(n, comp::EdgeCollider2D{.Common = {}, .Points = poly(row.vertices), .Loop = row.loop, .OneSided = false});
    const auto hs = handlesOf(row.kind);
    EXPECT_EQ(size_t(std::count_if(hs.begin(), hs.end(), [](const handle& h) { return h.kind == hMid; })), row.mids)
        << row.name;
  }
}

TEST_F(PhysicsGizmos, AltPressRemovesAVertexThatTheCommitKeeps) {
  r.add(n, comp::PolygonCollider2D{.Common = {}, .Points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  auto g = newColliderGizmo(p.get(), comp::KindPolygon);
  r.ui.Hold(4);
  r.ui.Frame();
  drag(*g, 33, {});  // a press without movement
  EXPECT_EQ(scene::Get<comp::PolygonCollider2D>(*r.s, n)->Points.size(), 3u);
  EXPECT_TRUE(hist().CanUndo()) << "the removal is one undo step";
  // A triangle keeps its three vertices, and the press starts no drag.
  drag(*g, 32, {{5, 5}});
  EXPECT_EQ(scene::Get<comp::PolygonCollider2D>(*r.s, n)->Points.size(), 3u);
  EXPECT_EQ(scene::Get<comp::PolygonCollider2D>(*r.s, n)->Points[0].X, 0) << "the press moved nothing";
  EXPECT_EQ(scene::Get<comp::PolygonCollider2D>(*r.s, n)->Points[1].X, 1) << "vertex (1, 0) went";
  r.ui.Hold(0);
  r.ui.Frame();
  ASSERT_TRUE(hist().Undo());
  EXPECT_EQ(scene::Get<comp::PolygonCollider2D>(*r.s, n)->Points.size(), 4u);
}

TEST_F(PhysicsGizmos, AMidpointPressInsertsTheVertexTheDragMoves) {
  r.add(n, comp::EdgeCollider2D{.Common = {.Offset = {1, 0}}, .Points = {{0, 0}, {2, 0}}, .Loop = false,
                                .OneSided = false});
  auto g = newColliderGizmo(p.get(), comp::KindEdge);
  // Handles: the two vertices (32, 33), then the one midpoint (34).
  drag(*g, 34, {{2, 3}});
  const auto& pts = scene::Get<comp::EdgeCollider2D>(*r.s, n)->Points;
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].X, 1);  // local to the offset
  EXPECT_EQ(pts[1].Y, 3);
  ASSERT_TRUE(hist().Undo());
  EXPECT_EQ(scene::Get<comp::EdgeCollider2D>(*r.s, n)->Points.size(), 2u);
}

TEST_F(PhysicsGizmos, PointsWinOverMidpointsAndLaterPointsWinTies) {
  // A degenerate edge: both vertices and the midpoint on one spot.
  r.add(n, comp::EdgeCollider2D{.Common = {}, .Points = {{1, 1}, {1, 1}}, .Loop = false, .OneSided = false});
  auto g = newColliderGizmo(p.get(), comp::KindEdge);
  auto [h, ok] = hit(*g, {1, 1});
  ASSERT_TRUE(ok);
  EXPECT_EQ(h.Part, 33);
  EXPECT_FALSE(hit(*g, {3, 3}).second);
}

TEST_F(PhysicsGizmos, ColliderHandlesSnapLocallyJointAnchorsInTheWorld) {
  r.s->SetPosition(n, {0.3f, 0});
  r.add(n, comp::CircleCollider2D{.Common = {}, .Radius = 1});
  auto circle = newColliderGizmo(p.get(), comp::KindCircle);
  drag(*circle, 32, {{0.3f + 1.3f, 0}}, {.Enabled = true, .Move = 0.5f});
  EXPECT_FLOAT_EQ(scene::Get<comp::CircleCollider2D>(*r.s, n)->Radius, 1.5f);
  const H target = r.node("t", {4, 0});
  auto* j = r.add(n, comp::DefaultDistance());
  j->Target.SetNodeRefID(r.s->ID(target));
  auto joint = newJointGizmo(p.get(), false);
  drag(*joint, 33, {{5.3f, 0.2f}}, {.Enabled = true, .Move = 0.5f});
  // World (5.5, 0) in the target's frame.
  EXPECT_FLOAT_EQ(scene::Get<comp::DistanceJoint2D>(*r.s, n)->AnchorB.X, 1.5f);
  EXPECT_FLOAT_EQ(scene::Get<comp::DistanceJoint2D>(*r.s, n)->AnchorB.Y, 0);
  // Without a live target anchor B is out of reach.
  r.s->Destroy(target);
  r.s->Flush();
  EXPECT_FALSE(hit(*joint, {5.5f, 0}).second);
  EXPECT_EQ(hit(*joint, {0.3f, 0}).first.Part, 32);
}

TEST(PhysicsGeometry, ConvexityAndOutlines) {
  EXPECT_TRUE(convex(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_FALSE(convex(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {1, 1}})) << "collinear";
  EXPECT_FALSE(convex(std::vector<Vec2>{{0, 0}, {1, 0}})) << "fewer than three";
  EXPECT_FALSE(convex(std::vector<Vec2>{{0, 0}, {2, 0}, {1, 0.5f}, {2, 2}, {0, 2}})) << "a notch";
  comp::Collider c{};
  c.Kind = comp::KindCapsule;
  c.Length = 1;
  c.Radius = 1;  // caps meet: h is clamped at 0
  std::vector<Vec2> out;
  EXPECT_TRUE(outline(c, out));
  EXPECT_EQ(out.size(), 26u);
  EXPECT_NEAR(out.front().X, 0, 1e-5);
}

}  // namespace
}  // namespace vorn::modules::physics::editor
