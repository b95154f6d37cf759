// The camera editor part: the frame size rules, the bounds gizmo that has nothing to edit
// while bounds are off, a zone drag through a rotated node as one undo step, and the scene
// overlay's zones (enabled only) and bounds (always).
#include <gtest/gtest.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/gizmo/space_test.hpp"
#include "vorn/editor/core/history/history.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/modules/camera/editor/editor.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::camera::editor {
namespace {

namespace ext = vorn::editor::ext;
namespace gizmo = vorn::editor::core::gizmo;

// The camera editor part over an empty document with no world playing. Types, docs and the
// extension registry share one schema, so a component type has the same ID in the scene and in the
// gizmo lookup. The registry gets pointers to the members above it and is declared after them, so
// it is destroyed first. The scene pointer is borrowed from the document.
struct camRig {
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<engine::module::Manifest> manifest;
  vorn::editor::core::context::Editor ed;
  vorn::editor::core::command::Registry cmds;
  ext::inspect::Registry insp;
  ext::Gizmos gizmos;
  ext::Templates templates;
  ext::Shapes shapes;
  std::unique_ptr<vorn::editor::core::document::Manager> docs;
  std::unique_ptr<ext::Registry> reg;
  scene::Scene* s = nullptr;

  camRig() {
    types = *engine::base::NewTypes();
    auto bindings = std::make_shared<script::bind::Registry>();
    // The modules are loaded before the document is made, so the camera components are known to
    // the types its scene is built from.
    auto m = engine::module::Load(types, bindings,
                                  {std::make_shared<engine::base::Core>(),
                                   std::make_shared<modules::scripting::Module>(modules::scripting::stdlib::Options{}),
                                   camera::New()});
    EXPECT_TRUE(m) << m.error().Text();
    manifest = *m;
    vorn::editor::core::document::Options o;
    o.Root = "/proj";
    o.Types = types;
    docs = std::make_unique<vorn::editor::core::document::Manager>(std::move(o));
    s = (*docs->New("main.vnscene", scene::New(types, nullptr)))->Scene();
    ed.Docs = docs.get();
    reg = std::make_unique<ext::Registry>(
        ext::Deps{&ed, nullptr, &insp, &gizmos, &templates, &shapes, &cmds, types->Schema()});
    EXPECT_TRUE(reg->Run("camera", Hook()));
  }
  // The type must be registered, as the lookup result is used without a check.
  gizmo::Gizmo* gizmoOf(std::string_view type) { return gizmos.For(types->Schema()->ByName(type)->ID); }
};

TEST(CameraEditor, FrameSizeWithoutAScene2DCamera) {
  camRig r;
  const auto n = r.s->Create2D(r.s->Root(), "vc");
  auto* v = scene::Add<VirtualCamera2D>(*r.s, n);
  v->Zoom = 0;
  // The expected sizes come from a 1280 by 720 frame divided by the zoom, with 64 standing in for
  // a zoom of 0: 1280 / 64 = 20 and 720 / 64 = 11.25. Zoom 32 gives 1280 / 32 = 40.
  EXPECT_FLOAT_EQ(FrameSize(*r.s, n).X, 20);
  EXPECT_FLOAT_EQ(FrameSize(*r.s, n).Y, 11.25f);
  v->Zoom = 32;
  EXPECT_FLOAT_EQ(FrameSize(*r.s, n).X, 40);
}

TEST(CameraEditor, BoundsOffHaveNoHandlesAndAZoneDragIsOneStep) {
  camRig r;
  const auto n = r.s->Create2D(r.s->Root(), "vc");
  auto* v = scene::Add<VirtualCamera2D>(*r.s, n);
  v->UseBounds = false;
  v->Bounds = {0, 0, 4, 4};
  r.s->UpdateTransforms();
  gizmo::HitCtx hc;
  hc.Space = gizmo::gizmotest::SpaceOf(64, 1);
  hc.Scene = r.s;
  hc.Node = r.s->ID(n);
  hc.MousePx = hc.Space.ToPixels({0, 0});
  // The mouse is on the rectangle's X, Y corner for both checks, so the different results come
  // from UseBounds alone.
  EXPECT_FALSE(r.gizmoOf("camera.VirtualCamera2D")->HitTest(&hc).second);
  v->UseBounds = true;
  EXPECT_EQ(r.gizmoOf("camera.VirtualCamera2D")->HitTest(&hc).first.Part, 32);

  const auto zn = r.s->Create2D(r.s->Root(), "zone");
  // A quarter turn and an offset make local and world axes differ, so a drag that took the world
  // mouse position for a local one would give another size.
  r.s->SetLocal(zn, {{5, 0}, 1.5707964f, {1, 1}});
  scene::Add<CameraZone2D>(*r.s, zn)->Area = {0, 0, 2, 1};
  r.s->UpdateTransforms();
  auto* g = r.gizmoOf("camera.CameraZone2D");
  auto e = gizmo::NewEdit(r.s, {r.s->ID(zn)}, r.s->ID(zn), {}, {});
  auto* h = r.ed.History();
  // One transaction spans the whole drag, and the edit needs it before Begin. Committing it once
  // is what makes the drag a single undo step.
  auto tx = h->Begin("Edit");
  e->Tx = tx.get();
  g->Begin(e.get(), {36, 0});  // the X+W edge
  e->Mouse = r.s->World(zn).Apply({-3, 0.5f});  // past the X edge
  g->Update(e.get());
  g->End(e.get());
  ASSERT_FALSE(e->Err) << e->Err.Text();
  tx->Commit();
  // The X edge stays at 0. The mouse at local X -3 would make the width negative, so it stops at
  // the minimum of 0.1 and the rectangle does not flip.
  EXPECT_NEAR(scene::Get<CameraZone2D>(*r.s, zn)->Area.W, 0.1f, 1e-5);
  ASSERT_TRUE(h->Undo());
  EXPECT_EQ(scene::Get<CameraZone2D>(*r.s, zn)->Area.W, 2);
}

TEST(CameraEditor, SceneOverlayDrawsEnabledZonesAndEveryBounds) {
  camRig r;
  scene::Scene& s = *r.s;
  // The zone under this disabled node must be skipped although the zone's own node was not
  // switched off, while the bounds on the disabled node itself must still be drawn.
  const auto off = s.Create2D(s.Root(), "off");
  s.SetEnabled(off, false);
  scene::Add<CameraZone2D>(s, s.Create2D(off, "z"))->Area = {0, 0, 1, 1};
  scene::Add<CameraZone2D>(s, s.Create2D(s.Root(), "z2"))->Area = {0, 0, 1, 1};
  auto* v = scene::Add<VirtualCamera2D>(s, off);
  v->UseBounds = true;
  v->Bounds = {0, 0, 9, 9};
  s.Flush();
  s.UpdateTransforms();
  render::debug::Draw d;
  vorn::editor::core::shape::OverlayCtx c;
  c.Scene = &s;
  c.Debug = &d;
  for (const auto& o : r.shapes.Overlays())
    if (!o.Game) o.Fn(c);
  // A line counts as two vertices, and dropped ones are added so that a full buffer cannot change
  // the result. Zone z2 and the bounds give 4 + 4 = 8 lines; the disabled zone would make it 12.
  EXPECT_EQ((d.Counts().World + int64_t(d.Dropped())) / 2, 8);
  ASSERT_TRUE(r.cmds.Run("camera.frames"));
  // The command has switched the frames off. Without the reset the 8 lines from the first pass
  // would still be counted.
  d.Reset();
  for (const auto& o : r.shapes.Overlays())
    if (!o.Game) o.Fn(c);
  EXPECT_EQ((d.Counts().World + int64_t(d.Dropped())) / 2, 0);
}

}  // namespace
}  // namespace vorn::modules::camera::editor
