// The camera editor part: its gizmos, inspectors, overlays, profiler section and the
// "camera.frames" switch with its command.
#include <fmt/format.h>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/gizmo/rect.hpp"
#include "vorn/editor/core/props/access.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/camera/camera.hpp"
#include "vorn/modules/camera/editor/editor.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::modules::camera::editor {

namespace ext = vorn::editor::ext;
namespace gizmo = vorn::editor::core::gizmo;
namespace shape = vorn::editor::core::shape;
namespace inspect = vorn::editor::ext::inspect;
namespace wd = vorn::ui::widgets;
namespace errs = vorn::core::errs;
using EditorCtx = vorn::editor::core::context::Editor;
using mathx::Color;
using mathx::Mat3;
using mathx::Vec2;

namespace {

// Shows camera frames, dead zones, bounds and zone areas in the editor and adds live controls
// while a camera service is running. RunHook is the entry point: it looks up the component types,
// then registers the gizmos, inspectors, overlays, profiler section and toggle command. The gizmos
// work from scene data alone, sizing frames with FrameSize, while the game overlay, inspectors and
// profiler read the live state from the service. The two overlays share one camPlugin and draw
// nothing while the "camera.frames" switch is off.
constexpr Color kCamBounds{0.4f, 1.0f, 0.6f, 0.8f}, kCamZone{0.95f, 0.5f, 0.9f, 0.8f},
    kCamFrame{0.55f, 0.75f, 1.0f, 0.9f}, kCamFollow{1.0f, 0.85f, 0.3f, 0.9f}, kCamDim{0.7f, 0.7f, 0.7f, 0.35f};

// Held by shared_ptr in both overlay callbacks, so it lives as long as either of them. ed may be
// null, and both overlays check it before reading the switch.
struct camPlugin {
  EditorCtx* ed = nullptr;
};

// The zoom and virtual resolution of a node's "engine.Camera2D", read through the schema.
bool camProps(scene::Scene& s, scene::NodeHandle n, float& zoom, Vec2& virt) {
  // The component is reached by its schema name, so a scene without a registry or without this
  // type simply gives false. zoom and virt are written only after both reads succeed; on false the
  // caller's values are untouched.
  const schema::TypeDescriptor* t = s.Registry() != nullptr ? s.Registry()->ByName("engine.Camera2D") : nullptr;
  if (t == nullptr) return false;
  const schema::FieldDescriptor* fz = t->Field("zoom");
  const schema::FieldDescriptor* fv = t->Field("virtual");
  if (fz == nullptr || fv == nullptr) return false;
  vorn::editor::core::props::Access a(&s, nullptr);
  auto z = a.Get(s.ID(n), t->ID, fz->ID);
  auto v = a.Get(s.ID(n), t->ID, fv->ID);
  if (!z || !v) return false;
  zoom = float(z->AsFloat());
  virt = v->V;
  return true;
}

Mat3 camWorld(scene::Scene& s, scene::NodeHandle n) { return s.World(n); }

// The corners go through m, so a zone turns with its node; callers pass the identity for
// rectangles already in world space. The modulo closes the outline with the edge from corner 3
// back to corner 0.
void camRect(render::debug::Draw& d, const mathx::Rect& r, Color c, const Mat3& m) {
  const auto p = ZoneCorners(r, m);
  for (size_t i = 0; i < 4; ++i) d.Line(p[i], p[(i + 1) % 4], c);
}

// Takes no matrix: callers pass a rectangle already placed in world space, and the outline stays
// aligned to the axes.
void camRect(gizmo::DrawCtx* c, const mathx::Rect& r, Color col) {
  const Vec2 p[4] = {{r.X, r.Y}, {r.X + r.W, r.Y}, {r.X + r.W, r.Y + r.H}, {r.X, r.Y + r.H}};
  for (int i = 0; i < 4; ++i) c->Line(p[i], p[(i + 1) % 4], col);
}

void drawFrameOf(gizmo::DrawCtx* c, scene::Scene& s, scene::NodeHandle n) {
  const Vec2 size = FrameSize(s, n);
  const Mat3 m = camWorld(s, n);
  // M[6] and M[7] are the translation of the world matrix, so the frame is centred on the node and
  // ignores its rotation. With 1280 by 720 at zoom 64 the box is 20 by 11.25 units.
  camRect(c, {m.M[6] - size.X / 2, m.M[7] - size.Y / 2, size.X, size.Y}, kCamFrame);
}

// The frame of a virtual camera, unless its follow gizmo draws the same frame.
void drawFrame(gizmo::DrawCtx* c, scene::Scene& s, scene::NodeHandle n) {
  if (scene::Get<CameraFollow2D>(s, n) != nullptr) return;
  drawFrameOf(c, s, n);
}

// Display only: HitTest reports no hit and the edit callbacks are empty, so the dead zone is
// changed elsewhere than in the view.
class followGizmo final : public gizmo::Gizmo {
 public:
  void Begin(gizmo::EditCtx*, gizmo::Hit) override {}
  void End(gizmo::EditCtx*) override {}
  void Update(gizmo::EditCtx*) override {}
  std::pair<gizmo::Hit, bool> HitTest(gizmo::HitCtx*) override { return {{}, false}; }
  void Draw(gizmo::DrawCtx* c) override {
    if (c == nullptr || c->Scene == nullptr) return;
    scene::Scene& s = *c->Scene;
    const scene::NodeHandle n = s.Handle(c->Node);
    if (!s.IsAlive(n)) return;
    const CameraFollow2D* f = scene::Get<CameraFollow2D>(s, n);
    if (f == nullptr) return;
    const Vec2 size = FrameSize(s, n);
    const Mat3 m = camWorld(s, n);
    const Vec2 ctr{m.M[6], m.M[7]};
    drawFrameOf(c, s, n);
    const auto& dz = f->Deadzone;
    // The dead zone is stored in fractions of the frame, with 0.5 at the centre. On a 20-unit wide
    // frame, X 0.4 and W 0.2 give a box from 2 left of the centre to 2 right of it, the band
    // axisStep uses.
    camRect(c, {ctr.X + (dz.X - 0.5f) * size.X, ctr.Y + (dz.Y - 0.5f) * size.Y, dz.W * size.X, dz.H * size.Y}, kCamFollow);
    const scene::NodeHandle t = f->Target.ID.IsZero() ? scene::NodeHandle{} : s.Handle(f->Target.ID);
    if (s.IsAlive(t)) {
      const Mat3 tm = s.World(t);
      c->Line(ctr, {tm.M[6], tm.M[7]}, kCamDim);
    }
  }
};

// The result may be null, so each caller tests it before use.
Service* camService(EditorCtx* ed) { return ed != nullptr && ed->Docs != nullptr ? Of(ed->Docs->ActiveWorld()) : nullptr; }

void drawZones(render::debug::Draw& d, scene::Scene& s, Color c) {
  auto* store = scene::storeOf<CameraZone2D>(s);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle n, CameraZone2D* z) {
    // Zones on nodes that are not effectively enabled are left out, unlike the bounds in
    // sceneOverlay, which are drawn for disabled cameras too.
    if (!s.EffectiveEnabled(n)) return;
    camRect(d, z->Area, c, s.World(n));
  });
}

void sceneOverlay(camPlugin& p, const shape::OverlayCtx& c) {
  // Game views are left to gameOverlay, which draws the running state instead of the authored one.
  if (c.Mode3D || c.Game || c.Debug == nullptr || c.Scene == nullptr || p.ed == nullptr) return;
  if (!p.ed->Overlay.On("camera.frames")) return;
  drawZones(*c.Debug, *c.Scene, kCamDim);
  // Bounds of every virtual camera that uses them, enabled or not.
  if (auto* store = scene::storeOf<VirtualCamera2D>(*c.Scene))
    store->EachAll([&](scene::NodeHandle, VirtualCamera2D* v) {
      if (v->UseBounds) camRect(*c.Debug, v->Bounds, kCamDim, mathx::Mat3Identity());
    });
}

void gameOverlay(camPlugin& p, const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Debug == nullptr || c.Scene == nullptr || p.ed == nullptr) return;
  if (!p.ed->Overlay.On("camera.frames")) return;
  Service* svc = Of(c.World);
  if (svc == nullptr) return;
  scene::Scene& s = *c.Scene;
  svc->Outputs([&](const OutputInfo& o) {
    // The frame size needs the output's view, and the dead zone and bounds are read from the
    // active camera's node, so an output lacking either is skipped.
    if (!o.HasView || !s.IsAlive(o.Active)) return;
    // Sized from the live zoom and view of this output, not from the authored values FrameSize
    // reads, so the box follows blends and the real viewport.
    const Vec2 size = ViewSize(o.Logical.Zoom, o.View), ctr = o.Logical.Position;
    if (const CameraFollow2D* f = scene::Get<CameraFollow2D>(s, o.Active)) {
      const auto& dz = f->Deadzone;
      camRect(*c.Debug, {ctr.X + (dz.X - 0.5f) * size.X, ctr.Y + (dz.Y - 0.5f) * size.Y, dz.W * size.X, dz.H * size.Y},
              kCamFollow, mathx::Mat3Identity());
      const scene::NodeHandle t = f->Target.ID.IsZero() ? scene::NodeHandle{} : s.Handle(f->Target.ID);
      if (s.IsAlive(t)) c.Debug->Cross(s.WorldPosition(t), 10 * c.Px, kCamFollow);
    }
    if (const VirtualCamera2D* v = scene::Get<VirtualCamera2D>(s, o.Active); v != nullptr && v->UseBounds)
      camRect(*c.Debug, v->Bounds, kCamBounds, mathx::Mat3Identity());
  });
  // Drawn once after the outputs, since zones belong to the scene and would otherwise repeat for
  // each output.
  drawZones(*c.Debug, s, kCamZone);
}

void profile(EditorCtx& e) {
  if (e.UI == nullptr) return;
  ui::core::Context& c = *e.UI;
  Service* svc = camService(&e);
  scene::Scene* s = e.Scene();
  if (svc == nullptr || s == nullptr) {
    wd::LabelDim(c, i18n::Tr("i18n.camera.cameras_run_only_in_play", "Cameras run only in Play"));
    return;
  }
  // Outputs reports only through its callback, so this flag is how an empty list is noticed.
  bool any = false;
  svc->Outputs([&](const OutputInfo& o) {
    any = true;
    std::string vc = s->IsAlive(o.Active) ? std::string(s->Name(o.Active)) : "";
    std::string text = i18n::Tr("i18n.camera.name_vc_zoom_formatfloat", "{name}: {vc}, zoom {formatfloat}",
                                {i18n::Str("name", o.Name.empty() ? std::string_view("main") : o.Name),
                                 i18n::Str("vc", vc.empty() ? std::string("no camera") : vc),
                                 i18n::Str("formatfloat", fmt::format("{:.2f}", o.Logical.Zoom))});
    // Hides the suffix when the blend is practically zero. The cast cuts off decimals: 0.456 shows
    // as 45%, and values just over the threshold show as 0%.
    if (o.Blend >= 0.001f)
      text += i18n::Tr("i18n.camera.blending_v", ", blending {v}%", {i18n::Int("v", int64_t(o.Blend * 100))});
    wd::Label(c, text);
  });
  if (!any) wd::LabelDim(c, i18n::Tr("i18n.camera.no_camera_outputs", "No camera outputs"));
}

void vcInspector(EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
  // Called before any check, so it also runs on the early returns; the status text and button are
  // added after it.
  if (done) done();
  // Limited to a single selected node because the status and pose belong to one camera.
  // followInspector accepts several, as a snap can be applied to each.
  if (ed == nullptr || ed->UI == nullptr || nodes.size() != 1 || ed->Doc() == nullptr) return;
  Service* svc = camService(ed);
  scene::Scene* s = ed->Scene();
  if (svc == nullptr || s == nullptr) return;
  const scene::NodeHandle n = s->Handle(nodes[0]);
  if (!s->IsAlive(n) || scene::Get<VirtualCamera2D>(*s, n) == nullptr) return;
  auto [st, ok] = svc->Status(n);
  if (!ok) return;
  wd::LabelDim(*ed->UI, st.Text());
  if (wd::Button(*ed->UI, i18n::Tr("i18n.camera.look_through", "Look Through"))) {
    auto& cam = ed->Doc()->View.Camera;
    cam.Position = st.Pose.Position;
    // The pose is copied once per click, so the editor view does not keep tracking the camera. A
    // zoom that is not positive is replaced by 64, the default FrameSize uses, because a view size
    // is divided by it.
    cam.Zoom = st.Pose.Zoom > 0 ? st.Pose.Zoom : 64;
    cam.Rotation = st.Pose.Rotation;
  }
}

void followInspector(EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) {
  if (done) done();
  if (ed == nullptr || ed->UI == nullptr || ed->Doc() == nullptr) return;
  Service* svc = camService(ed);
  scene::Scene* s = ed->Scene();
  if (svc == nullptr || s == nullptr) return;
  if (!wd::Button(*ed->UI, i18n::Tr("i18n.camera.snap_to_target", "Snap to Target"))) return;
  // Snap only marks an existing follow record; the camera lands on its target when that record is
  // next stepped. Nodes without a record are unaffected.
  for (auto id : nodes)
    if (const scene::NodeHandle n = s->Handle(id); s->IsAlive(n)) svc->Snap(n);
}

// A missing registry and an unknown name give the same error, which carries the type name.
errs::Result<const schema::TypeDescriptor*> camLookup(const schema::Registry* reg, std::string_view name) {
  const schema::TypeDescriptor* t = reg != nullptr ? reg->ByName(name) : nullptr;
  if (t == nullptr)
    return std::unexpected(errs::New("schema.unknown_type", "camera component is not registered", errs::F("type", name)));
  return t;
}

}  // namespace

Vec2 FrameSize(scene::Scene& s, scene::NodeHandle n) {
  float zoom = 0;
  Vec2 virt{};
  if (!camProps(s, n, zoom, virt)) {
    zoom = 0;
    virt = {};
    // Takes the first live node in pre-order whose Camera2D can be read. If there is none, zoom
    // and virt stay zero and the defaults below apply.
    for (scene::NodeHandle m : s.PreOrder())
      if (s.IsAlive(m) && camProps(s, m, zoom, virt)) break;
  }
  // A positive virtual-camera zoom replaces only the zoom, not the resolution. With 320 by 180 and
  // a scene zoom of 16 the frame is 20 by 11.25; a virtual zoom of 32 halves it to 10 by 5.625.
  if (const VirtualCamera2D* v = scene::Get<VirtualCamera2D>(s, n); v != nullptr && v->Zoom > 0) zoom = v->Zoom;
  // Written as a negated comparison so that NaN also falls back to 64; it would pass a test for
  // zoom <= 0.
  if (!(zoom > 0)) zoom = 64;
  if (virt.X <= 0 || virt.Y <= 0) return {1280 / zoom, 720 / zoom};
  return {virt.X / zoom, virt.Y / zoom};
}

errs::Status RunHook(ext::Registry& r) {
  // Both lookups come before the first registration, so a missing component type ends the hook
  // with nothing registered.
  auto vc = camLookup(r.Schema(), "camera.VirtualCamera2D");
  if (!vc) return std::unexpected(vc.error());
  auto zone = camLookup(r.Schema(), "camera.CameraZone2D");
  if (!zone) return std::unexpected(zone.error());
  auto p = std::make_shared<camPlugin>();
  p->ed = r.Editor();
  gizmo::RectSpec bounds;
  bounds.First = 32;
  bounds.Col = kCamBounds;
  // Bounds are world-space values, while the zone area below is relative to its node and sets
  // Local to true.
  bounds.Local = false;
  bounds.Read = [](scene::Scene& s, scene::NodeHandle n) -> std::pair<mathx::Rect, bool> {
    const VirtualCamera2D* v = scene::Get<VirtualCamera2D>(s, n);
    // With UseBounds off there is no rectangle to show or drag, though the stored bounds keep
    // their values.
    if (v == nullptr || !v->UseBounds) return {{}, false};
    return {v->Bounds, true};
  };
  bounds.Write = gizmo::RectField(*vc, "bounds");
  bounds.Before = drawFrame;
  if (auto st = r.Gizmo("camera.VirtualCamera2D", std::make_shared<gizmo::RectGizmo>(std::move(bounds))); !st) return st;
  gizmo::RectSpec area;
  area.First = 32;
  area.Col = kCamZone;
  area.Local = true;
  area.Read = [](scene::Scene& s, scene::NodeHandle n) -> std::pair<mathx::Rect, bool> {
    const CameraZone2D* z = scene::Get<CameraZone2D>(s, n);
    if (z == nullptr) return {{}, false};
    return {z->Area, true};
  };
  area.Write = gizmo::RectField(*zone, "area");
  if (auto st = r.Gizmo("camera.CameraZone2D", std::make_shared<gizmo::RectGizmo>(std::move(area))); !st) return st;
  if (auto st = r.Gizmo("camera.CameraFollow2D", std::make_shared<followGizmo>()); !st) return st;
  if (auto st = r.Inspector("camera.VirtualCamera2D", std::make_shared<inspect::CustomFunc>(vcInspector)); !st) return st;
  if (auto st = r.Inspector("camera.CameraFollow2D", std::make_shared<inspect::CustomFunc>(followInspector)); !st)
    return st;
  r.Overlay([p](const shape::OverlayCtx& c) { sceneOverlay(*p, c); });
  r.GameOverlay([p](const shape::OverlayCtx& c) { gameOverlay(*p, c); });
  r.Profiler({"i18n.camera.profiler", "Camera"}, true, profile);
  EditorCtx* ed = r.Editor();
  // Without an editor there is no switch to set or toggle, so the hook succeeds here without
  // adding the command.
  if (ed == nullptr) return {};
  ed->Overlay.Set("camera.frames", true);
  vorn::editor::core::command::Desc d;
  d.ID = "camera.frames";
  d.Name = "Camera Frames";
  d.Category = "Camera";
  d.Order = 100;
  // Reads the switch on each call instead of keeping a copy, so the check mark agrees with changes
  // made elsewhere. The raw pointer requires the editor to outlive the command.
  d.Checked = [ed] { return ed->Overlay.On("camera.frames"); };
  d.Run = [ed]() -> errs::Status {
    ed->Overlay.Toggle("camera.frames");
    return {};
  };
  return r.Command(std::move(d));
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::camera::editor
