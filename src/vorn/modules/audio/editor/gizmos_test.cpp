// The audio gizmos as the scene view drives them (hit test, then Begin, Update and End in
// one transaction), the range overlays and the event card.
#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/gizmo/gizmo.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/audio/editor/gizmos.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::audio::editor {
namespace {

namespace gz = vorn::editor::core::gizmo;
namespace history = vorn::editor::core::history;
using mathx::Vec2;

class AudioGizmos : public ::testing::Test, public history::Target {
 protected:
  void SetUp() override {
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t);
    types = *t;
    engine::module::Registry r(types, nullptr);
    ASSERT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    ASSERT_TRUE(r.Add(std::make_shared<Module>()));
    ASSERT_TRUE(r.Build());
    s = scene::New(types);
    node = s->Create2D(s->Root(), "n");
    s->UpdateTransforms();
  }
  scene::Scene* Scene() override { return s.get(); }

  size_t gesture(gz::Gizmo& g, gz::Hit hit, std::vector<Vec2> path, gz::Snap snap = {}) {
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
  std::pair<gz::Hit, bool> hitAt(gz::Gizmo& g, Vec2 world) {
    gz::HitCtx c;
    c.Space = space();
    c.Scene = s.get();
    c.Node = s->ID(node);
    c.MousePx = c.Space.ToPixels(world);
    return g.HitTest(&c);
  }
  AudioSource2D* source(float mn, float mx) {
    auto* src = scene::Add<AudioSource2D>(*s, node);
    *src = DefaultSource();
    src->Spatial = true;
    src->MinDistance = mn;
    src->MaxDistance = mx;
    return src;
  }

  std::shared_ptr<scene::Types> types;
  std::unique_ptr<scene::Scene> s;
  scene::NodeHandle node;
  history::History h{this};
};

TEST_F(AudioGizmos, DistanceHandlesKeepTheirOrderAndADragIsOneStep) {
  AudioSource2D* src = source(1, 3);
  rangeGizmo g(s->Registry()->ByName("audio.AudioSource2D"));
  struct row {
    const char* what;
    gz::Part part;
    Vec2 to;
    float min, max;
  };
  for (const row& r : std::vector<row>{
           {"min dragged out", 40, {2, 0}, 2, 3},
           {"max inside min stops 0.1 beyond", 41, {1, 0}, 2, 2.1f},
           {"max dragged out", 41, {6, 0}, 2, 6},
           {"min beyond max stops 0.1 short", 40, {9, 0}, 5.9f, 6},
       }) {
    EXPECT_EQ(gesture(g, {r.part, 0}, {r.to}), 1u) << r.what;
    EXPECT_FLOAT_EQ(src->MinDistance, r.min) << r.what;
    EXPECT_FLOAT_EQ(src->MaxDistance, r.max) << r.what;
  }
  ASSERT_TRUE(h.Undo());
  EXPECT_FLOAT_EQ(src->MinDistance, 2);
  // A maximum below 0.1 holds the minimum at 0; snapping rounds half away from zero.
  src->MaxDistance = 0.05f;
  gesture(g, {40, 0}, {{4, 0}});
  EXPECT_FLOAT_EQ(src->MinDistance, 0);
  src->MaxDistance = 10;
  gesture(g, {40, 0}, {{1.26f, 0}}, {.Enabled = true, .Move = 0.5f});
  EXPECT_FLOAT_EQ(src->MinDistance, 1.5f);
  // Equal distances: one point, and the maximum handle wins.
  src->MinDistance = src->MaxDistance = 2;
  auto [hit, ok] = hitAt(g, {2, 0});
  ASSERT_TRUE(ok);
  EXPECT_EQ(hit.Part, 41);
  // Not spatial: no handles.
  src->Spatial = false;
  EXPECT_FALSE(hitAt(g, {2, 0}).second);
}

TEST_F(AudioGizmos, ZoneHandlesDragTheirEdgesInTheNodesAxesWithoutFlipping) {
  auto* z = scene::Add<AudioZone2D>(*s, node);
  *z = DefaultZone();
  z->Area = {0, 0, 4, 2};
  const auto zone = newZoneGizmo(s->Registry()->ByName("audio.AudioZone2D"));
  gz::Gizmo& g = *zone;
  auto [hit, ok] = hitAt(g, {4, 2});
  ASSERT_TRUE(ok);
  EXPECT_EQ(hit.Part, 48 + 2);
  // The bottom-right corner across the opposite corner: 0.1 wide and high, not flipped.
  EXPECT_EQ(gesture(g, hit, {{-3, -3}}), 1u);
  EXPECT_FLOAT_EQ(z->Area.X, 0);
  EXPECT_FLOAT_EQ(z->Area.W, 0.1f);
  EXPECT_FLOAT_EQ(z->Area.H, 0.1f);
  ASSERT_TRUE(h.Undo());
  EXPECT_FLOAT_EQ(z->Area.W, 4);
  // A node scaled by 2: the right edge's middle follows the pointer in local units.
  scene::Transform2D t = s->Local(node);
  t.Scale = {2, 2};
  s->SetLocal(node, t);
  s->UpdateTransforms();
  gesture(g, {48 + 4, 0}, {{10, 3}});
  EXPECT_FLOAT_EQ(z->Area.W, 5);
  EXPECT_FLOAT_EQ(z->Area.H, 2);  // the vertical edges stay
}

TEST_F(AudioGizmos, TheSceneOverlayOutlinesEnabledZonesAndSpatialSourcesOnly) {
  vorn::editor::core::context::Editor ed;
  plugin p;
  p.ed = &ed;
  auto* z = scene::Add<AudioZone2D>(*s, node);
  *z = DefaultZone();
  AudioSource2D* src = source(1, 3);
  const scene::NodeHandle off = s->Create2D(s->Root(), "off");
  *scene::Add<AudioSource2D>(*s, off) = *src;
  s->SetEnabled(off, false);
  s->Flush();
  s->UpdateTransforms();
  render::debug::Draw d;
  vorn::editor::core::shape::OverlayCtx c;
  c.Scene = s.get();
  c.Debug = &d;
  auto lines = [&] {
    // Without a device the drawer keeps no vertices; it counts every line it drops.
    d.Reset();
    const size_t before = size_t(d.Counts().World) + d.Dropped();
    p.sceneOverlay(c);
    return (size_t(d.Counts().World) + d.Dropped() - before) / 2;
  };
  EXPECT_EQ(lines(), 0u);  // the switch is off
  ed.Overlay.Set("audio.ranges", true);
  EXPECT_EQ(lines(), 4u + 48u);  // one zone, one enabled spatial source
  scene::Get<AudioSource2D>(*s, node)->Spatial = false;
  EXPECT_EQ(lines(), 4u);
  c.Game = true;
  EXPECT_EQ(lines(), 0u);
}

TEST(AudioEventCard, CountsItsClipsSkipsEmptyOnesAndNeverFailsForAValidEvent) {
  vorn::editor::core::preview::Card card;
  card.Image = format::image::Image(128, 128);
  card.Entry.Source = "assets/boom.vndata";
  const std::string zero(32, '0'), one = "00000000000000070000000000000001", two = "00000000000000070000000000000002";
  card.Source = "data version=1 type=\"audio.AudioEvent\" {\n  variants=[asset(\"" + one + "\"), asset(\"" + zero +
                "\"), asset(\"" + two + "\")]\n}\n";
  // No preview kit: every blit fails, as for clips without a waveform; the card still
  // draws its placeholders.
  const auto built = eventCard(card);
  EXPECT_TRUE(built.Handled);
  EXPECT_FALSE(built.Err) << built.Err.Text();
  card.Source = "data version=1 type=\"game.Weapon\" {\n}\n";
  EXPECT_FALSE(eventCard(card).Handled);
  card.Source = "data version=1 type=\"audio.AudioEvent\" {\n  variants=[asset(\"nothex\")]\n}\n";
  const auto bad = eventCard(card);
  EXPECT_TRUE(bad.Handled);
  EXPECT_TRUE(bad.Err);  // an invalid identifier is the card's failure
}

}  // namespace
}  // namespace vorn::modules::audio::editor
