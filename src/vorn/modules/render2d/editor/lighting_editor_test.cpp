// The light and occluder gizmos over a scene with the 2D render module's components:
// each drag is one undo step of the gesture's transaction (the light's direction too),
// ranges and cones stay within their limits, and an Alt-click that removes an occluder
// vertex is an edit made at the press, marked so the Scene View keeps it.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace history = vorn::editor::core::history;
namespace lt = vorn::render::lighting;

class LightingGizmos : public ::testing::Test, public history::Target {
 protected:
  void SetUp() override {
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    s = scene::New(types);
    node = s->Create2D(s->Root(), "light");
    s->UpdateTransforms();
  }
  scene::Scene* Scene() override { return s.get(); }

  Light2D* light(lt::Type type, float range) {
    auto* l = scene::Add<Light2D>(*s, node);
    *l = DefaultLight2D();
    l->Type = type;
    l->Range = range;
    return l;
  }
  LightOccluder2D* occluder(std::vector<Vec2> pts, bool closed) {
    auto* o = scene::Add<LightOccluder2D>(*s, node);
    *o = DefaultLightOccluder2D();
    o->Source = SourcePolygon;
    o->Polygon = std::move(pts);
    o->Closed = closed;
    return o;
  }
  // One gesture inside its transaction: Begin with the hit, Update at each point, End,
  // then commit when nothing failed; the number of undo entries it added.
  template <class G>
  size_t gesture(G& g, gz::Hit hit, std::vector<Vec2> path, gz::Snap snap = {}) {
    const size_t before = size_t(h.Cursor());
    auto e = gz::NewEdit(s.get(), {s->ID(node)}, s->ID(node), s->WorldPosition(node), snap);
    auto tx = h.Begin("Edit");
    e->Tx = tx.get();
    g.Begin(e.get(), hit);
    for (const auto& p : path) {
      e->Mouse = p;
      g.Update(e.get());
    }
    g.End(e.get());
    EXPECT_FALSE(e->Err) << e->Err.Text();
    committed = e->Committed;
    tx->Commit();
    return size_t(h.Cursor()) - before;
  }
  gz::Space space() {
    gz::Space sp;
    sp.Zoom = 100;
    sp.Scale = 1;
    sp.View.Viewport = {0, 0, 800, 600};
    sp.View.TargetW = 800;
    sp.View.TargetH = 600;
    sp.View.Camera = {{0, 0}, 0, 100};
    return sp;
  }
  // Hit-tests the gizmo at a world point, as the Scene View does before a press.
  template <class G>
  std::pair<gz::Hit, bool> hitAt(G& g, Vec2 world) {
    gz::HitCtx c;
    c.Space = space();
    c.Scene = s.get();
    c.Node = s->ID(node);
    c.MousePx = c.Space.ToPixels(world);
    return g.HitTest(&c);
  }

  std::shared_ptr<scene::Types> types;
  std::unique_ptr<scene::Scene> s;
  scene::NodeHandle node;
  history::History h{this};
  bool committed = false;
};

TEST_F(LightingGizmos, ARangeDragIsOneStepAndStaysPositiveAndSnapped) {
  Light2D* l = light(lt::TypePoint, 2);
  lightGizmo g(s->Registry()->ByName("engine.Light2D"));
  struct rangeCase {
    Vec2 mouse;
    gz::Snap snap;
    float want;
  };
  const rangeCase cases[] = {
      {{3, 0}, {}, 3},
      {{0, 0}, {}, 0.001f},  // onto the centre: never zero
      {{1.26f, 0}, {.Enabled = true, .Move = 0.5f}, 1.5f},
      {{1.24f, 0}, {.Enabled = true, .Move = 0.5f}, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gesture(g, {partRange, 0}, {{2.5f, 0}, c.mouse}, c.snap), 1u);
    EXPECT_FLOAT_EQ(l->Range, c.want);
  }
  ASSERT_TRUE(h.Undo());
  EXPECT_FLOAT_EQ(l->Range, 1.5f);
}

TEST_F(LightingGizmos, ADirectionDragIsOneUndoStepThatMarksTheSceneDirty) {
  light(lt::TypeSpot, 2);
  lightGizmo g(s->Registry()->ByName("engine.Light2D"));
  EXPECT_FALSE(h.Dirty());
  EXPECT_EQ(gesture(g, {partDirection, 0}, {{1, 0.5f}, {0, 1}}), 1u);
  EXPECT_NEAR(s->Local(node).Rotation, std::numbers::pi / 2, 1e-5);
  EXPECT_TRUE(h.Dirty());
  ASSERT_TRUE(h.Undo());
  EXPECT_NEAR(s->Local(node).Rotation, 0, 1e-6);
  // A light mirrored on X still points at the mouse.
  scene::Transform2D t = s->Local(node);
  t.Scale = {-1, 1};
  s->SetLocal(node, t);
  s->UpdateTransforms();
  EXPECT_EQ(gesture(g, {partDirection, 0}, {{0, 1}}), 1u);
  EXPECT_NEAR(lightPose(*s, node).second.Y, 1, 1e-5);
}

TEST_F(LightingGizmos, ConeHandlesStayBetweenEachOtherAndPi) {
  Light2D* l = light(lt::TypeSpot, 2);
  l->InnerAngle = 0.5f;
  l->OuterAngle = 1.0f;
  lightGizmo g(s->Registry()->ByName("engine.Light2D"));
  gesture(g, {partInner, 0}, {{0, 2}});  // a right angle each side: 3.14 wanted
  EXPECT_FLOAT_EQ(l->InnerAngle, 1.0f);
  gesture(g, {partOuter, 0}, {{2, 0.01f}});
  EXPECT_FLOAT_EQ(l->OuterAngle, 1.0f) << "the outer cone went inside the inner one";
  gesture(g, {partOuter, 0}, {{-2, 0.0001f}});
  EXPECT_LE(l->OuterAngle, 3.1415927f);
  EXPECT_GT(l->OuterAngle, 3.1f);
}

TEST_F(LightingGizmos, HandlesOfEachLightType) {
  struct handleCase {
    lt::Type type;
    float range, wpp;
    int count;
    Vec2 first;
  };
  const handleCase cases[] = {
      {lt::TypeDirectional, 0, 0.02f, 1, {0.96f, 0}},  // 48 pixels
      {lt::TypeDirectional, 0, 0.001f, 1, {0.5f, 0}},  // never nearer than half a unit
      {lt::TypePoint, 2, 0.01f, 1, {2, 0}},
      {lt::TypeSprite, 2, 0.01f, 2, {2, 0}},
      {lt::TypeSpot, 2, 0.01f, 4, {2, 0}},
      {lt::TypePoint, 0, 0.01f, 0, {}},
  };
  for (const auto& c : cases) {
    Light2D l = DefaultLight2D();
    l.Type = c.type;
    l.Range = c.range;
    lightHandle hs[4];
    ASSERT_EQ(lightHandles(l, {0, 0}, {1, 0}, c.wpp, hs), c.count) << int(c.type);
    if (c.count > 0) {
      EXPECT_NEAR(hs[0].at.X, c.first.X, 1e-5);
      EXPECT_NEAR(hs[0].at.Y, c.first.Y, 1e-5);
    }
  }
}

TEST_F(LightingGizmos, OccluderVertexDragInsertAndAltRemoval) {
  LightOccluder2D* o = occluder({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true);
  lightingEditor le;
  occluderGizmo g(s->Registry()->ByName("engine.LightOccluder2D"), &le);
  // A vertex drag moves that vertex only, in one step.
  auto [hit, ok] = hitAt(g, {1, 1});
  ASSERT_TRUE(ok);
  EXPECT_EQ(hit.Part, partVertex);
  EXPECT_EQ(gesture(g, hit, {{1.5f, 1.2f}, {2, 2}}), 1u);
  EXPECT_EQ(o->Polygon, (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 2}, {0, 1}}));
  EXPECT_FALSE(committed) << "a drag is kept by its movement, not at the press";
  // A press on an edge's midpoint inserts a vertex after the edge's first one.
  auto [mid, onEdge] = hitAt(g, {0.5f, 0});
  ASSERT_TRUE(onEdge);
  EXPECT_EQ(mid.Part, partInsert);
  EXPECT_EQ(gesture(g, mid, {{0.5f, -1}}), 1u);
  ASSERT_EQ(o->Polygon.size(), 5u);
  EXPECT_EQ(o->Polygon[1], (Vec2{0.5f, -1}));
  ASSERT_TRUE(h.Undo());
  EXPECT_EQ(o->Polygon.size(), 4u);
}

// Alt held through the editor's UI input: a closed polygon of four loses the vertex and
// the press is marked as its own edit; one of three is left alone.
TEST_F(LightingGizmos, AnAltClickRemovesAVertexAtThePressAndStays) {
  LightOccluder2D* o = occluder({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true);
  ui::uitest::Driver drv{200, 200, 1};
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  lightingEditor le;
  le.ed = &ed;
  occluderGizmo g(s->Registry()->ByName("engine.LightOccluder2D"), &le);
  drv.Hold(platform::input::Mods::Alt);
  drv.Frame([](ui::core::Context&) {});
  auto [hit, ok] = hitAt(g, {1, 0});
  ASSERT_TRUE(ok);
  EXPECT_EQ(gesture(g, hit, {}), 1u);
  EXPECT_TRUE(committed);
  EXPECT_EQ(o->Polygon, (std::vector<Vec2>{{0, 0}, {1, 1}, {0, 1}}));
  auto [again, hitAgain] = hitAt(g, {1, 1});
  ASSERT_TRUE(hitAgain);
  EXPECT_EQ(gesture(g, again, {}), 0u) << "three points of a closed polygon stay";
  EXPECT_EQ(o->Polygon.size(), 3u);
  ed.UI = nullptr;
}

TEST_F(LightingGizmos, BoundsOfLightsAndOccluders) {
  light(lt::TypePoint, 2);
  auto [ls, hasLight] = lightShape(*s, nullptr, node);
  ASSERT_TRUE(hasLight);
  EXPECT_FLOAT_EQ(ls.Local.W, 0.3f);
  occluder({{2, 3}, {2, 3}}, false);
  auto [os, hasOcc] = occluderShape(*s, nullptr, node);
  ASSERT_TRUE(hasOcc);
  EXPECT_FLOAT_EQ(os.Local.X, 2);
  EXPECT_FLOAT_EQ(os.Local.W, 0.02f);
  EXPECT_FLOAT_EQ(os.Local.H, 0.02f);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
