// The lighting inspector: which generic fields a selection of lights and occluders shows,
// the per-node folds in the collapsed-state map (open stores true, closing removes the
// key), the field list drawn exactly once, and the environment's Scene View preview
// buttons driven through the UI.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace svc = vorn::editor::core::services;
namespace lt = vorn::render::lighting;
using vorn::core::ids::NodeID;

class previewBridge final : public svc::LightingViewBridge {
 public:
  NodeID LightingEnvironmentPreview() override { return previewed; }
  svc::ViewID LightingOutput() override { return 0; }
  std::pair<bool, uint8_t> LightingView() override { return {true, 0}; }
  svc::WorldRef LightingWorld() override { return nullptr; }
  void SetLightingEnvironmentPreview(NodeID node) override { previewed = node; }
  void SetLightingView(bool, uint8_t) override {}
  NodeID previewed{};
};

class LightingInspector : public ::testing::Test {
 protected:
  void SetUp() override {
    types = r2detest::Types();
    ASSERT_NE(types, nullptr);
    s = scene::New(types);
  }
  NodeID light(lt::Type type, bool shadows) {
    const scene::NodeHandle n = s->Create2D(s->Root(), "light");
    auto* l = scene::Add<Light2D>(*s, n);
    *l = DefaultLight2D();
    l->Type = type;
    l->Shadows = shadows;
    return s->ID(n);
  }
  NodeID occluder(OccluderSource src) {
    const scene::NodeHandle n = s->Create2D(s->Root(), "occluder");
    auto* o = scene::Add<LightOccluder2D>(*s, n);
    *o = DefaultLightOccluder2D();
    o->Source = src;
    o->Polygon = {{0, 0}, {1, 0}, {0, 1}};
    return s->ID(n);
  }
  bool shows(std::string_view type, std::vector<NodeID> nodes, std::string_view field) {
    return lightingFieldVisible(s.get(), folds, type, nodes, field);
  }

  std::shared_ptr<scene::Types> types;
  std::unique_ptr<scene::Scene> s;
  std::map<std::string, bool, std::less<>> folds;
};

TEST_F(LightingInspector, LightFieldsFollowTheSelectedTypes) {
  const NodeID point = light(lt::TypePoint, true), dir = light(lt::TypeDirectional, false),
               dirOn = light(lt::TypeDirectional, true), spot = light(lt::TypeSpot, false),
               sprite = light(lt::TypeSprite, true), bare = s->ID(s->Create2D(s->Root(), "bare"));
  struct row {
    std::vector<NodeID> nodes;
    std::string_view field;
    bool shown;
  };
  const row rows[] = {
      {{point, dir}, "range", true},            // the point light shows it
      {{point, dir}, "elevation", true},        // the directional light shows it
      {{dir}, "range", false},
      {{dir}, "shadows", false},
      {{dir}, "shadowSoftness", false},
      {{dir}, "shadowCasterMask", false},
      {{dirOn}, "shadows", true},               // on through another route: the switch shows
      {{dirOn}, "shadowSoftness", false},       // but not what only non-directional lights use
      {{point}, "shadowSoftness", true},
      {{spot}, "shadowSoftness", false},        // shadows off
      {{spot}, "innerAngle", true},
      {{point}, "outerAngle", false},
      {{sprite}, "cookie", true},
      {{spot}, "cookie", false},
      {{dir}, "color", true},                   // a field no rule names
      {{bare}, "range", true},                  // nodes without the component are skipped
      {{bare, dir}, "range", false},
      {{}, "range", true},
  };
  for (const row& r : rows)
    EXPECT_EQ(shows("engine.Light2D", r.nodes, r.field), r.shown) << r.field << " over " << r.nodes.size();
  EXPECT_TRUE(lightingFieldVisible(nullptr, folds, "engine.Light2D", std::vector<NodeID>{dir}, "range"))
      << "no active scene shows everything";
}

TEST_F(LightingInspector, OccluderFieldsFollowTheSourceAndTheVertexFold) {
  const NodeID poly = occluder(SourcePolygon), poly2 = occluder(SourcePolygon),
               provider = occluder(SourceShapeProvider);
  EXPECT_FALSE(shows("engine.LightOccluder2D", {poly}, "polygon")) << "a single polygon hides its raw points";
  EXPECT_TRUE(shows("engine.LightOccluder2D", {poly, poly2}, "polygon")) << "two polygons show them";
  EXPECT_TRUE(shows("engine.LightOccluder2D", {poly}, "closed"));
  folds["lighting.coords/" + poly.String()] = true;
  EXPECT_TRUE(shows("engine.LightOccluder2D", {poly}, "polygon")) << "the open fold shows them";
  for (std::string_view f : {"shape", "shapeNode"}) {
    EXPECT_TRUE(shows("engine.LightOccluder2D", {provider}, f)) << f;
    EXPECT_FALSE(shows("engine.LightOccluder2D", {poly}, f)) << f;
  }
  for (std::string_view f : {"closed", "polygon"}) EXPECT_FALSE(shows("engine.LightOccluder2D", {provider}, f)) << f;
  EXPECT_TRUE(shows("engine.LightingEnvironment2D", {poly}, "polygon")) << "another component's rules do not apply";
}

// Through the UI driver: the vertex fold opens and closes in the collapsed-state map, the
// field list is drawn once per frame, and the environment's buttons set and reset the
// Scene View's previewed environment.
TEST_F(LightingInspector, FoldsAndEnvironmentButtonsWorkThroughTheUI) {
  ui::uitest::Driver drv{320, 480, 1};
  vorn::editor::core::context::Editor ed;
  ed.UI = &drv.Ctx();
  auto bridge = std::make_shared<previewBridge>();
  ed.SceneLighting = bridge;
  lightingEditor le;
  le.ed = &ed;
  int listed = 0;
  auto frame = [&](std::string_view type, NodeID id) {
    const NodeID sel[] = {id};
    drv.Frame([&](ui::core::Context&) {
      lightingInspectorDraw(le, &ed, s.get(), type, sel, [&] { ++listed; });
    });
  };
  const NodeID poly = occluder(SourcePolygon);
  const std::string coords = "lighting.coords/" + poly.String();
  frame("engine.LightOccluder2D", poly);
  EXPECT_EQ(listed, 1);
  EXPECT_FALSE(ed.Collapsed.contains(coords)) << "a closed fold has no entry";
  const float row = drv.Ctx().Theme.RowHeight;
  drv.Click(20, row / 2);  // the fold header is the first row
  frame("engine.LightOccluder2D", poly);
  ASSERT_TRUE(ed.Collapsed.contains(coords));
  EXPECT_TRUE(ed.Collapsed.at(coords));
  EXPECT_TRUE(lightingFieldVisible(s.get(), ed.Collapsed, "engine.LightOccluder2D", std::vector<NodeID>{poly},
                                   "polygon"));
  drv.Click(20, row / 2);
  frame("engine.LightOccluder2D", poly);
  EXPECT_FALSE(ed.Collapsed.contains(coords)) << "closing removes the key";
  EXPECT_EQ(listed, 3) << "the field list is drawn exactly once a frame";

  // The environment: the preview button makes it the previewed one; then a reset button
  // returns the Scene View to the scene's defaults.
  const NodeID env = s->ID(s->Create2D(s->Root(), "env"));
  *scene::Add<LightingEnvironment2D>(*s, s->Handle(env)) = DefaultLightingEnvironment2D();
  auto clickButton = [&](std::string_view label) {
    // Find the button by drawing frames and clicking each row until the state changes.
    for (float y = row / 2; y < 480; y += row / 2) {
      const NodeID before = bridge->previewed;
      drv.Click(40, y);
      frame("engine.LightingEnvironment2D", env);
      if (bridge->previewed != before) return true;
    }
    ADD_FAILURE() << "no button changed the preview: " << label;
    return false;
  };
  frame("engine.LightingEnvironment2D", env);
  ASSERT_TRUE(clickButton("Preview in Scene View"));
  EXPECT_EQ(bridge->previewed, env);
  ASSERT_TRUE(clickButton("Use scene environment defaults"));
  EXPECT_TRUE(bridge->previewed.IsZero());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
