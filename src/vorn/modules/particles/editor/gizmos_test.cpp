// The emitter shape gizmo as the scene view drives it: where its handles sit for each
// shape, which handle a tie picks, and what a drag writes (one undo step), with the
// direction snapped to the rotate step in degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vorn/editor/core/history/history.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/particles/editor/types_test.hpp"
#include "vorn/modules/particles/editor/gizmos.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::modules::particles::editor {

// Builds the schema types the particle editor tests run on, then drives the shape gizmo over one
// emitter in a fresh scene. particleEditorTypes has external linkage, and the inspector tests call
// it too; it returns null when the types cannot be built, so callers check the result before use.
// The gizmo tests set the component's fields through p, then read the handle geometry, hit-test
// through a fixed view, or run a whole drag inside a transaction and compare the history cursor
// before and after.
std::shared_ptr<scene::Types> particleEditorTypes() {
  auto t = engine::base::NewTypes();
  EXPECT_TRUE(t);
  if (!t) return nullptr;
  engine::module::Registry r(*t, std::make_shared<script::bind::Registry>());
  EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  EXPECT_TRUE(r.Add(render2d::New()));
  EXPECT_TRUE(r.Add(particles::New()));
  auto built = r.Build();
  EXPECT_TRUE(built) << built.error().Text();
  return built ? *t : nullptr;
}

namespace {

namespace history = vorn::editor::core::history;
using mathx::Vec2;

class ShapeGizmo : public ::testing::Test, public history::Target {
 protected:
  void SetUp() override {
    types = particleEditorTypes();
    ASSERT_NE(types, nullptr);
    s = scene::New(types);
    node = s->Create2D(s->Root(), "fx");
    s->UpdateTransforms();
    p = scene::Add<ParticleSystem2D>(*s, node);
    *p = DefaultParticleSystem2D();
    g = std::make_unique<shapeGizmo>(s->Registry()->ByName("particles.ParticleSystem2D"));
  }
  scene::Scene* Scene() override { return s.get(); }

  // Returns how far the history cursor moved: 1 when the drag wrote something, 0 when the
  // transaction ended empty. The transaction must stay alive until End, since the edit only
  // borrows it.
  size_t drag(gz::Part part, Vec2 to, gz::Snap snap = {}) {
    const size_t before = size_t(h.Cursor());
    auto e = gz::NewEdit(s.get(), {s->ID(node)}, s->ID(node), s->WorldPosition(node), snap);
    auto tx = h.Begin("Edit");
    e->Tx = tx.get();
    g->Begin(e.get(), {part, 0});
    e->Mouse = to;
    g->Update(e.get());
    g->End(e.get());
    EXPECT_FALSE(e->Err) << e->Err.Text();
    tx->Commit();
    return size_t(h.Cursor()) - before;
  }
  std::pair<gz::Hit, bool> hitAt(Vec2 world) {
    gz::HitCtx c;
    c.Space.Zoom = 100;
    c.Space.Scale = 1;
    c.Space.View.Viewport = {0, 0, 800, 600};
    c.Space.View.TargetW = 800;
    c.Space.View.TargetH = 600;
    c.Space.View.Camera = {{0, 0}, 0, 100};
    c.Scene = s.get();
    c.Node = s->ID(node);
    c.MousePx = c.Space.ToPixels(world);
    return g->HitTest(&c);
  }

  std::shared_ptr<scene::Types> types;
  std::unique_ptr<scene::Scene> s;
  scene::NodeHandle node;
  ParticleSystem2D* p = nullptr;
  std::unique_ptr<shapeGizmo> g;
  // Declared last, so it is destroyed before the scene it acts on. It is built while s is still
  // null; Scene() answers with the real scene once SetUp has run.
  history::History h{this};
};

TEST_F(ShapeGizmo, HandlesSitJustOutsideTheShape) {
  p->Direction = 0;
  p->Shape = Shape::Circle;
  p->Radius = 0.2f;
  EXPECT_FLOAT_EQ(directionDistance(*p), 0.8f);
  p->Radius = 2;
  EXPECT_FLOAT_EQ(directionDistance(*p), 2.4f);
  p->Shape = Shape::Rect;
  p->RectSize = {1, 1};
  // The corner of a 1 by 1 rectangle lies sqrt(0.5), about 0.707, from its centre, so the handle
  // is expected 0.3 beyond it, near 1.007.
  EXPECT_NEAR(directionDistance(*p), 0.3f + std::sqrt(0.5f), 1e-6);
  auto hs = handles(*p);
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[2].part, kPartSize);
  EXPECT_FLOAT_EQ(hs[2].at.X, 0.5f);
  p->Shape = Shape::Edge;
  p->EdgeA = p->EdgeB = {1, 0};
  // Edge ends on one point: the later handle (edge B) is picked.
  auto [hit, ok] = hitAt({1, 0});
  ASSERT_TRUE(ok);
  EXPECT_EQ(hit.Part, kPartEdgeB);
  p->Shape = Shape::Point;
  EXPECT_EQ(handles(*p).size(), 2u);
}

TEST_F(ShapeGizmo, DragsWriteTheirFieldAsOneStep) {
  p->Shape = Shape::Rect;
  p->Offset = {1, 1};
  // The pointer is (-1, -2) away from the offset, and the size is twice the absolute distance on
  // each axis: 2 by 4.
  EXPECT_EQ(drag(kPartSize, {0, -1}), 1u);  // lower left of the offset: still positive
  EXPECT_FLOAT_EQ(p->RectSize.X, 2);
  EXPECT_FLOAT_EQ(p->RectSize.Y, 4);
  ASSERT_TRUE(h.Undo());
  // With a 0.5 step, 2.26 is 4.52 steps and rounds to 5, giving 2.5; 0.74 is 1.48 steps and rounds
  // to 1, giving 0.5.
  EXPECT_EQ(drag(kPartOffset, {2.26f, 0.74f}, {.Enabled = true, .Move = 0.5f}), 1u);
  EXPECT_FLOAT_EQ(p->Offset.X, 2.5f);
  EXPECT_FLOAT_EQ(p->Offset.Y, 0.5f);
  const float dir = p->Direction;
  EXPECT_EQ(drag(kPartDirection, p->Offset), 0u);  // onto the offset: unchanged
  EXPECT_FLOAT_EQ(p->Direction, dir);
}

TEST_F(ShapeGizmo, TheDirectionSnapsToTheRotateStepInDegrees) {
  p->Offset = {0, 0};
  struct row {
    float degrees, step, want;
  };
  // 23 degrees is 1.53 steps and goes to 30, -8 is -0.53 steps and goes to -15, and a step of 0
  // leaves 33 alone. That last row also shows that Move does not snap the pointer first: (0.84,
  // 0.54) would become (1, 0.5), about 27 degrees.
  for (const row& r : std::vector<row>{{10, 15, 15}, {20, 15, 15}, {23, 15, 30}, {-8, 15, -15}, {33, 0, 33}}) {
    const double a = double(r.degrees) * std::numbers::pi / 180;
    drag(kPartDirection, {float(std::cos(a)), float(std::sin(a))}, {.Enabled = true, .Move = 0.5f, .Rotate = r.step});
    EXPECT_NEAR(double(p->Direction) * 180 / std::numbers::pi, double(r.want), 1e-3) << r.degrees;
  }
  // 0.2 radians is about 11.5 degrees, which rounds to one whole step; treating 15 as radians
  // would round to 0.
  EXPECT_NEAR(snapDirection(0.2f, 15), 15 * std::numbers::pi / 180, 1e-6);  // never 0
}

}  // namespace
}  // namespace vorn::modules::particles::editor
