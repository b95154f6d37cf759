// The shared rectangle gizmo: the drag arithmetic (edges stop short of each other, only
// the dragged handle's edges move), the pick's tie rule, and whole drags through a node's
// transform into one undoable transaction.
#include "vorn/editor/core/gizmo/rect.hpp"

#include <gtest/gtest.h>

#include "vorn/editor/core/gizmo/space_test.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::gizmo {
namespace {

struct Boxed {
  Rect area;
  static void vorn_fields(schema::FieldList<Boxed>& f) { VORN_FIELD(area, "area"); }
};

TEST(RectDrag, EdgesMoveToThePointerAndStopShortOfTheirOpposite) {
  const Rect start{0, 0, 2, 1};
  struct Row {
    const char* name;
    int handle;
    Vec2 to;
    Rect want;
  } rows[] = {
      {"corner 2 outward", 2, {3, 4}, {0, 0, 3, 4}},
      {"corner 0 past corner 2", 0, {5, 5}, {1.9f, 0.9f, 0.1f, 0.1f}},
      {"right edge moves only X+W", 4, {4, 9}, {0, 0, 4, 1}},
      {"right edge past the left", 4, {-3, 0}, {0, 0, 0.1f, 1}},
      {"low edge only", 7, {9, -2}, {0, -2, 2, 3}},
      {"corner 3 takes X and Y+H", 3, {-1, 2}, {-1, 0, 3, 2}},
  };
  for (const auto& r : rows) {
    const Rect got = DragRect(start, r.handle, r.to, 0.1f);
    EXPECT_NEAR(got.X, r.want.X, 1e-5) << r.name;
    EXPECT_NEAR(got.Y, r.want.Y, 1e-5) << r.name;
    EXPECT_NEAR(got.W, r.want.W, 1e-5) << r.name;
    EXPECT_NEAR(got.H, r.want.H, 1e-5) << r.name;
  }
  // A stored negative width becomes the minimum once its edge is dragged, and a dimension
  // none of whose edges is dragged keeps even a negative stored value.
  const Rect neg = DragRect({0, 0, -1, -1}, 4, {-5, 0}, 0.1f);
  EXPECT_NEAR(neg.W, 0.1f, 1e-6);
  EXPECT_EQ(neg.H, -1);
}

TEST(RectDrag, SnapRoundsHalvesAwayFromZero) {
  EXPECT_EQ(SnapPoint({0.74f, -0.25f}, 0.5f).X, 0.5f);
  EXPECT_EQ(SnapPoint({0.74f, -0.25f}, 0.5f).Y, -0.5f);
  EXPECT_EQ(SnapPoint({1.25f, -1.25f}, 0.5f).X, 1.5f);
  EXPECT_EQ(SnapPoint({1.25f, -1.25f}, 0.5f).Y, -1.5f);
  EXPECT_EQ(SnapPoint({0.74f, 0.3f}, 0).X, 0.74f);
}

class RectGizmos : public ::testing::Test, public history::Target {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<Boxed>(*types, {schema::Name("test.Boxed")}));
    s = scene::New(types);
    node = s->Create2D(s->Root(), "n");
    scene::Add<Boxed>(*s, node)->area = {0, 0, 2, 1};
    td = s->Registry()->ByNativeType<Boxed>();
  }
  scene::Scene* Scene() override { return s.get(); }
  Rect area() { return scene::Get<Boxed>(*s, node)->area; }
  RectSpec spec(Part first, bool local) {
    RectSpec sp;
    sp.First = first;
    sp.Local = local;
    sp.Col = {0, 1, 0, 1};
    sp.Read = [](scene::Scene& sc, scene::NodeHandle n) -> std::pair<Rect, bool> {
      const Boxed* b = scene::Get<Boxed>(sc, n);
      return b ? std::pair{b->area, true} : std::pair{Rect{}, false};
    };
    sp.Write = RectField(td, "area");
    return sp;
  }
  // Presses part, drags to each world point in turn and commits; the steps recorded.
  void drag(RectGizmo& g, Part part, std::initializer_list<Vec2> path, Snap snap = {}) {
    auto e = NewEdit(s.get(), {s->ID(node)}, s->ID(node), {}, snap);
    auto tx = h.Begin("Edit");
    e->Tx = tx.get();
    g.Begin(e.get(), {part, 0});
    for (Vec2 p : path) {
      e->Mouse = p;
      g.Update(e.get());
    }
    g.End(e.get());
    ASSERT_FALSE(e->Err) << e->Err.Text();
    tx->Commit();
  }

  std::shared_ptr<scene::Types> types = scene::NewTypes(schema::NewRegistry());
  std::unique_ptr<scene::Scene> s;
  scene::NodeHandle node;
  const schema::TypeDescriptor* td = nullptr;
  history::History h{this};
};

TEST_F(RectGizmos, ADragThroughARotatedScaledNodeIsOneUndoStep) {
  s->SetLocal(node, {{10, 0}, 1.5707964f, {2, 2}});
  s->UpdateTransforms();
  RectGizmo g(spec(60, true));
  // Handle 2 (the X+W, Y+H corner) to the world image of local (3, 4), through two frames:
  // each frame starts from the press, so only the last pointer position counts.
  const Mat3 w = s->World(node);
  drag(g, 62, {w.Apply({5, 5}), w.Apply({3, 4})});
  EXPECT_NEAR(area().W, 3, 1e-4);
  EXPECT_NEAR(area().H, 4, 1e-4);
  EXPECT_EQ(area().X, 0);
  ASSERT_TRUE(h.Undo());
  EXPECT_EQ(area().W, 2);
  EXPECT_EQ(area().H, 1);
  EXPECT_FALSE(h.CanUndo());
}

TEST_F(RectGizmos, SnapsInTheRectanglesOwnSpace) {
  s->SetLocal(node, {{0.3f, 0}, 0, {1, 1}});
  RectGizmo local(spec(32, true));
  drag(local, 36, {{1.04f + 0.3f, 0}}, {.Enabled = true, .Move = 0.5f});
  EXPECT_NEAR(area().W, 1.0f, 1e-5);  // local 1.04 snaps to 1.0
  RectGizmo world(spec(32, false));
  drag(world, 36, {{1.3f, 0}}, {.Enabled = true, .Move = 0.5f});
  EXPECT_NEAR(area().W, 1.5f, 1e-5);  // world 1.3 snaps to 1.5, the node's offset ignored
}

TEST_F(RectGizmos, UneditableCasesWriteNothing) {
  RectGizmo g(spec(32, true));
  // A node flattened to zero on one axis has no inverse.
  s->SetLocal(node, {{0, 0}, 0, {0, 1}});
  drag(g, 34, {{5, 5}});
  EXPECT_EQ(area().W, 2);
  // A part outside the gizmo's range, and a type without the field.
  s->SetLocal(node, {{0, 0}, 0, {1, 1}});
  drag(g, 31, {{5, 5}});
  RectSpec noField = spec(32, true);
  noField.Write = RectField(td, "bounds");
  RectGizmo g2(noField);
  drag(g2, 34, {{5, 5}});
  EXPECT_EQ(area().W, 2);
  EXPECT_FALSE(h.CanUndo());
}

TEST_F(RectGizmos, PickGivesTiesToTheLaterHandle) {
  s->UpdateTransforms();
  RectGizmo g(spec(32, true));
  HitCtx c;
  c.Space = gizmotest::SpaceOf(64, 1);
  c.Scene = s.get();
  c.Node = s->ID(node);
  // Midway between corner 1 (2, 0) and corner 2 (2, 1): handle 4 (2, 0.5) is nearer still.
  c.MousePx = c.Space.ToPixels({2, 0.5f});
  EXPECT_EQ(g.HitTest(&c).first.Part, 36);
  // A zero-size rectangle puts all eight on one point: the last one wins.
  scene::Get<Boxed>(*s, node)->area = {1, 1, 0, 0};
  c.MousePx = c.Space.ToPixels({1, 1});
  EXPECT_EQ(g.HitTest(&c).first.Part, 39);
  // Out of the 9-pixel reach, times the UI scale.
  c.MousePx = c.Space.ToPixels({1, 1}).Add({10, 0});
  EXPECT_FALSE(g.HitTest(&c).second);
  c.Space = gizmotest::SpaceOf(64, 2);
  c.MousePx = c.Space.ToPixels({1, 1}).Add({10, 0});
  EXPECT_TRUE(g.HitTest(&c).second);
  // Without the component nothing is hit; Before still draws, the rectangle does not.
  scene::Remove<Boxed>(*s, node);
  EXPECT_FALSE(g.HitTest(&c).second);
  RectSpec sp = spec(32, true);
  int before = 0;
  sp.Before = [&](DrawCtx*, scene::Scene&, scene::NodeHandle) { ++before; };
  RectGizmo drawn(sp);
  render::debug::Draw d;
  DrawCtx dc;
  dc.Debug = &d;
  dc.Scene = s.get();
  dc.Node = s->ID(node);
  dc.Space = gizmotest::SpaceOf(64, 1);
  drawn.Draw(&dc);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(d.Counts().World, 0);
}

}  // namespace
}  // namespace vorn::editor::core::gizmo
