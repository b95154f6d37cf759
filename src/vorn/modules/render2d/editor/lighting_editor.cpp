// The lighting editor's registration, its tick (the Scene View's lighting problems and the
// light budget warning), the display commands, bounds and overlay, and the light and
// occluder gizmos.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vorn/contracts/shapes2d/shapes2d.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render2d::editor {

namespace mathx = vorn::core::mathx;
namespace shape = vorn::editor::core::shape;
namespace lt = vorn::render::lighting;
using mathx::Mat3;

namespace {

constexpr float kLightPi = 3.1415927f;
// The widest cone the field takes: its limit is π written as 3.1415927, which the float
// nearest to it (3.14159274…) passes, so the largest float not above it.
const float kLightMaxCone = std::nextafter(kLightPi, 0.0f);

bool finiteVec(Vec2 v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// Normalizes the matrix's X column, so scale does not change the result: a column of (0, 2) gives
// (0, 1). A zero, NaN or infinite length falls back to +X, so callers get a unit vector without
// dividing by zero.
Vec2 lightingDir(const Mat3& w) {
  const Vec2 x{w.M[0], w.M[1]};
  const float len = x.Len();
  if (!(len > 0) || !std::isfinite(len)) return {1, 0};
  return {x.X / len, x.Y / len};
}

// The signed area term that, together with the dot product, gives atan2 the angle from a to b in
// the cone drag.
float lightingCross(Vec2 a, Vec2 b) { return a.X * b.Y - a.Y * b.X; }

// The square of a handle, side px logical pixels, as debug lines.
void lightingSquare(render::debug::Draw& d, Vec2 at, float half, mathx::Color c, bool filled) {
  d.Rect({at.X - half, at.Y - half, 2 * half, 2 * half}, c);
  if (filled)
    for (int i = 1; i < 4; ++i) {
      // Three inner lines at quarter heights stand in for a fill: with half = 4 they lie at -2, 0
      // and +2 from the centre.
      const float y = at.Y - half + 2 * half * float(i) / 4;
      d.Line({at.X - half, y}, {at.X + half, y}, c);
    }
}

// Hit tests compare distances in physical pixels, so the logical radius is scaled first: 10 at
// scale 2 becomes 20. Without a positive scale the radius is used as given.
float lightingPickRadius(const gz::Space& s, float px) { return s.Scale > 0 ? px * s.Scale : px; }

// Resolves the node again on each call, so that a node deleted during a gesture gives null instead
// of a stale component. The handle is also returned through h, but it is of use only when the
// result is not null.
Light2D* lightOf(scene::Scene* s, vorn::core::ids::NodeID id, scene::NodeHandle& h) {
  if (s == nullptr) return nullptr;
  h = s->Handle(id);
  if (!s->IsAlive(h)) return nullptr;
  return scene::Get<Light2D>(*s, h);
}

LightOccluder2D* polygonOccluder(scene::Scene* s, vorn::core::ids::NodeID id, scene::NodeHandle& h) {
  if (s == nullptr) return nullptr;
  h = s->Handle(id);
  if (!s->IsAlive(h)) return nullptr;
  auto* o = scene::Get<LightOccluder2D>(*s, h);
  // An occluder that takes its outline from another source has no polygon to edit, so drawing, hit
  // testing and dragging all treat it as absent.
  return o != nullptr && o->Source == SourcePolygon ? o : nullptr;
}

// Angles are in radians but the snap step is in degrees: a step of 15 becomes about 0.262.
// Disabled snapping or a step that is not positive leaves the angle unchanged.
float lightingSnapAngle(const gz::Snap& s, float a) {
  if (!s.Enabled || !(s.Rotate > 0)) return a;
  return gz::SnapStep(a, s.Rotate * kLightPi / 180);
}

}  // namespace

// ---- registration ---------------------------------------------------------------------------

errs::Status lightingHooks(vorn::editor::ext::Registry& r) {
  // One record is shared by the inspectors, overlay, tick, profiler page and problem source
  // registered below; their captures keep it alive.
  auto le = std::make_shared<lightingEditor>();
  le->ed = r.Editor();
  const schema::Registry* types = r.Schema();
  // A missing schema also leaves light null, so the return below keeps the second ByName call from
  // going through a null pointer.
  const schema::TypeDescriptor* light = types != nullptr ? types->ByName("engine.Light2D") : nullptr;
  if (light == nullptr) return std::unexpected(errs::New("schema.unknown_type", "Light2D is not registered"));
  const schema::TypeDescriptor* occ = types->ByName("engine.LightOccluder2D");
  if (occ == nullptr) return std::unexpected(errs::New("schema.unknown_type", "LightOccluder2D is not registered"));
  if (auto st = r.Gizmo("engine.Light2D", std::make_shared<lightGizmo>(light)); !st) return st;
  auto og = std::make_shared<occluderGizmo>(occ, le.get());
  // The gizmo reaches the record through a raw pointer: the registry keeps both alive.
  if (auto st = r.Gizmo("engine.LightOccluder2D", std::shared_ptr<gz::Gizmo>(og, og.get())); !st) return st;
  for (const char* type : {"engine.Light2D", "engine.LightOccluder2D", "engine.LightingEnvironment2D"})
    if (auto st = r.Inspector(type, lightingInspector(le, type)); !st) return st;
  if (auto st = r.Bounds("engine.Light2D", lightShape); !st) return st;
  if (auto st = r.Bounds("engine.LightOccluder2D", occluderShape); !st) return st;
  r.Overlay([le, og](const shape::OverlayCtx& c) { lightingOverlay(*le, c); });
  EditorCtx* ed = le->ed;
  // Gizmos, inspectors, bounds and the overlay are registered by now; what follows needs an editor
  // context, and doing without one counts as success.
  if (ed == nullptr) return {};
  r.Tick([le] { le->tick(); });
  r.Profiler({"editor.lighting.profiler", "Lighting"}, false, [le](EditorCtx& e) { le->profile(e); });
  if (ed->Problems != nullptr) {
    engine::problems::Source src;
    // The revision changes only after tick has rebuilt the list, so a reader can compare it to
    // learn whether the diagnostics need to be fetched again.
    src.Revision = [le] { return le->diagnosticRevision; };
    src.Append = [le](std::vector<engine::problems::Diagnostic> dst) {
      dst.insert(dst.end(), le->diagnostics.begin(), le->diagnostics.end());
      return dst;
    };
    auto remove = ed->Problems->Add(std::move(src));
    // Takes the problem source out again when the extension is disabled; the returned function may
    // be empty, hence the test.
    r.OnDisable([remove] {
      if (remove) remove();
    });
  }
  if (!r.CommandsAvailable()) return {};
  // The commands need both the lighting service and something to show: an active document or a
  // play document.
  auto sceneActive = [ed] {
    return ed->SceneLighting != nullptr && ed->Docs != nullptr &&
           (ed->Docs->Active() != nullptr || ed->Docs->PlayDoc() != nullptr);
  };
  struct displayCmd {
    const char* id;
    const char* key;
    const char* en;
    const char* tipKey;
    const char* tipEn;
    const char* icon;
    uint8_t mode;
  };
  static constexpr displayCmd kDisplay[] = {
      {"render2d.lighting.toggle", "editor.lighting.toggle", "Scene lighting", "editor.lighting.toggle_tip",
       "Toggle lighting in this Scene View without changing materials or Play.", "render2d.point_light", 0},
      {"render2d.lighting.normals", "editor.lighting.normals", "Surface normals", "editor.lighting.normals_tip",
       "Show transformed normals of Lit surfaces in this Scene View.", "render2d.normals", 1},
      {"render2d.lighting.shadows", "editor.lighting.shadows", "Shadow visibility", "editor.lighting.shadows_tip",
       "Show shadow visibility on Lit surfaces in this Scene View.", "render2d.shadow_view", 2},
  };
  // Gives the three toolbar buttons the consecutive orders 200, 201 and 202, in the order of the
  // table.
  int64_t order = 200;
  for (const auto& dc : kDisplay) {
    vorn::editor::core::command::Desc d;
    d.ID = dc.id;
    d.Name = i18n::Tr(dc.key, dc.en);
    d.Category = "Scene";
    d.Scope = "scene";
    d.Toolbar = true;
    d.Icon = dc.icon;
    d.Order = order++;
    // Label and tip are looked up at each call, unlike Name, which is fixed at registration. The
    // entry is captured by copy because the loop's reference ends with its iteration.
    d.Label = [dc] { return i18n::Tr(dc.key, dc.en); };
    d.TipFunc = [dc] { return i18n::Tr(dc.tipKey, dc.tipEn); };
    d.Enabled = sceneActive;
    d.Checked = [ed, dc] {
      if (ed->SceneLighting == nullptr) return false;
      auto [on, mode] = ed->SceneLighting->LightingView();
      // Mode 0 stands for lighting as a whole, so its button stays checked in the other modes too:
      // with lighting on in mode 1, both the first and the second button are checked.
      return dc.mode == 0 ? on : on && mode == dc.mode;
    };
    d.Run = [ed, dc]() -> errs::Status {
      if (ed->SceneLighting == nullptr) return {};
      auto [on, mode] = ed->SceneLighting->LightingView();
      // The first command flips lighting: switching off also resets the mode to 0, switching on
      // keeps the reported mode. The other two switch lighting on with their own mode, and
      // choosing the mode already shown returns to 0 with lighting still on.
      if (dc.mode == 0)
        ed->SceneLighting->SetLightingView(!on, on ? uint8_t(0) : mode);
      else
        ed->SceneLighting->SetLightingView(true, on && mode == dc.mode ? uint8_t(0) : dc.mode);
      return {};
    };
    if (auto st = r.Command(std::move(d)); !st) return st;
  }
  vorn::editor::core::command::Desc reset;
  reset.ID = "render2d.lighting.environment.reset";
  reset.Name = "Reset Scene View lighting environment";
  reset.Category = "Scene";
  reset.Scope = "scene";
  // Offered only while a preview environment is set; running it stores a default value, which is
  // what disables it again.
  reset.Enabled = [ed] {
    return ed->SceneLighting != nullptr && !ed->SceneLighting->LightingEnvironmentPreview().IsZero();
  };
  reset.Run = [ed]() -> errs::Status {
    if (ed->SceneLighting != nullptr) ed->SceneLighting->SetLightingEnvironmentPreview({});
    return {};
  };
  return r.Command(std::move(reset));
}

void lightingEditor::tick() {
  // A preview not drawn since the last tick gives its texture back.
  if (!preview.seen) preview.close();
  // Cleared after the check above, so that a draw before the next tick can set it again. Clearing
  // it first would close the preview on each tick.
  preview.seen = false;
  void* world = ed != nullptr && ed->SceneLighting != nullptr ? ed->SceneLighting->LightingWorld() : nullptr;
  const LightingProblems probs = LightingDiagnostics(static_cast<const engine::World*>(world));
  std::vector<vorn::core::ids::NodeID> now;
  if (ed != nullptr && ed->SceneLighting != nullptr && ed->Renderer != nullptr)
    now = ed->Renderer->LightingDropped(render::view::ID{ed->SceneLighting->LightingOutput(), {}});
  // The world pointer is compared as well as its revision, because two worlds may carry the same
  // number. The dropped lights are compared by content, since they can change while the world's
  // problems stay the same.
  if (world == diagnosticWorld && probs.Revision == worldRevision && now == dropped) return;
  diagnosticWorld = world;
  worldRevision = probs.Revision;
  // The list is replaced, not extended, so the budget warning appended below appears at most once.
  diagnostics.assign(probs.List.begin(), probs.List.end());
  dropped = std::move(now);
  // One warning covers all excluded lights and gives their count; the overlay marks them one by
  // one.
  if (!dropped.empty()) {
    engine::problems::Diagnostic d;
    d.Owner = "render2d";
    d.Code = "LGT002";
    d.Severity = engine::problems::Warning;
    d.Message = i18n::Tr("editor.lighting.budget_diagnostic",
                         "The Scene View light budget excluded {count} light candidates from at least one receiver "
                         "set. Yellow source markers identify them; adjust priority, range or layers.",
                         {i18n::Int("count", int64_t(dropped.size()))});
    diagnostics.push_back(std::move(d));
  }
  // Raised last, once the list is complete, and only when something changed; this is the number
  // the problem source reports.
  ++diagnosticRevision;
}

// ---- geometry, bounds and overlay -----------------------------------------------------------

std::pair<Vec2, Vec2> lightPose(scene::Scene& s, scene::NodeHandle n) {
  // Elements 6 and 7 of the matrix hold the translation, elements 0 and 1 the X axis that
  // lightingDir normalizes.
  const Mat3 w = s.World(n);
  return {{w.M[6], w.M[7]}, lightingDir(w)};
}

std::pair<shape::Shape, bool> lightShape(scene::Scene& s, const asset::Resolver*, scene::NodeHandle n) {
  auto* l = scene::Get<Light2D>(s, n);
  // Type values above 3 get no bounds.
  if (l == nullptr || uint8_t(l->Type) > 3) return {{}, false};
  shape::Shape out;
  out.Kind = shape::KindRect;
  // A fixed square of 0.3 units around the node's origin, whatever the range: a light with range
  // 50 would otherwise cover the nodes within its reach.
  out.Local = {-0.15f, -0.15f, 0.3f, 0.3f};
  return {out, true};
}

std::pair<shape::Shape, bool> occluderShape(scene::Scene& s, const asset::Resolver*, scene::NodeHandle n) {
  auto* o = scene::Get<LightOccluder2D>(s, n);
  if (o == nullptr || o->Source != SourcePolygon || o->Polygon.empty()) return {{}, false};
  // Starting from the first point, which the check above guarantees, the box needs no sentinel
  // values.
  Vec2 lo = o->Polygon[0], hi = o->Polygon[0];
  for (const auto& p : o->Polygon) {
    lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y)};
    hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y)};
  }
  shape::Shape out;
  out.Kind = shape::KindRect;
  // Keeps a flat outline from having an empty box: points (0, 1) and (4, 1) give a height of 0.02
  // instead of 0. The extra size grows from the lower corner.
  out.Local = {lo.X, lo.Y, std::max(hi.X - lo.X, 0.02f), std::max(hi.Y - lo.Y, 0.02f)};
  return {out, true};
}

namespace {

void drawLightingContour(const shape::OverlayCtx& c, std::span<const Vec2> pts, bool closed, const Mat3& m,
                         mathx::Color col) {
  // Written as i + 1 < size because size - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < pts.size(); ++i) c.Debug->Line(m.Apply(pts[i]), m.Apply(pts[i + 1]), col);
  // With two points the closing line would only repeat the one already drawn.
  if (closed && pts.size() > 2) c.Debug->Line(m.Apply(pts.back()), m.Apply(pts.front()), col);
}

}  // namespace

void lightingOverlay(lightingEditor& le, const shape::OverlayCtx& c) {
  if (c.Mode3D || c.Scene == nullptr || c.Debug == nullptr) return;
  scene::Scene& s = *c.Scene;
  // Asked for the view being drawn, not taken from the record's own list, which tick fills for the
  // Scene View's output. A view with an output ID is looked up by that, any other by its own ID.
  std::vector<vorn::core::ids::NodeID> dropped;
  if (le.ed != nullptr && le.ed->Renderer != nullptr && c.View != nullptr)
    dropped = le.ed->Renderer->LightingDropped(c.View->OutputID.Scope != 0 ? c.View->OutputID : c.View->ID);
  if (auto* lights = scene::storeOf<Light2D>(s))
    lights->Each([&](scene::NodeHandle h, Light2D* l) {
      if (!s.IsAlive(h) || !s.EffectiveEnabled(h)) return;
      const Mat3 w = s.RenderWorld(h);
      const Vec2 p{w.M[6], w.M[7]};
      const Vec2 d = lightingDir(w);
      mathx::Color col = c.Color;
      // An excluded light gets the warning colour and a ring. The ring is drawn with alpha 1
      // before the fading below, so it stands out from the other marks.
      if (std::find(dropped.begin(), dropped.end(), s.ID(h)) != dropped.end() && le.ed != nullptr &&
          le.ed->UI != nullptr) {
        col = le.ed->UI->Theme.Warn;
        c.Debug->Circle(p, 10 * c.Px, 16, {col.R, col.G, col.B, 1});
      }
      col.A *= 0.65f;
      c.Debug->Cross(p, 6 * c.Px, col);
      if (l->Type == lt::TypeDirectional) {
        // A directional light has no range to show, so a fixed arrow of 42 pixels gives its
        // direction at any zoom.
        c.Debug->Arrow(p, p.Add(d.Scale(42 * c.Px)), col);
        return;
      }
      // Written with a negation so that NaN is refused along with zero and negative ranges; the
      // cross is already drawn, so the light still shows.
      if (!(l->Range > 0) || !std::isfinite(l->Range)) return;
      c.Debug->Circle(p, l->Range, 48, col);
      if (l->Type == lt::TypeSpot) {
        // OuterAngle is the full cone, so each edge lies half of it from the axis: an angle of 1
        // puts them at -0.5 and +0.5 radians.
        c.Debug->Line(p, p.Add(d.Rotated(-l->OuterAngle / 2).Scale(l->Range)), col);
        c.Debug->Line(p, p.Add(d.Rotated(l->OuterAngle / 2).Scale(l->Range)), col);
      }
    });
  if (auto* occs = scene::storeOf<LightOccluder2D>(s))
    occs->Each([&](scene::NodeHandle h, LightOccluder2D* o) {
      if (!s.IsAlive(h) || !s.EffectiveEnabled(h) || o->Source != SourcePolygon) return;
      drawLightingContour(c, o->Polygon, o->Closed, s.RenderWorld(h), c.Color);
    });
}

// ---- the light gizmo ------------------------------------------------------------------------

int lightHandles(const Light2D& l, Vec2 p, Vec2 d, float wpp, lightHandle out[4]) {
  // Drawing and hit testing both take their handles from here, so what is shown is what can be
  // grabbed. The output needs room for four, the number a spot light fills.
  if (l.Type == lt::TypeDirectional) {
    // 48 logical pixels from the light but at least half a world unit: 0.01 units per pixel would
    // give 0.48 and is raised to 0.5, while 0.05 gives 2.4.
    out[0] = {partDirection, p.Add(d.Scale(std::max(48 * wpp, 0.5f)))};
    return 1;
  }
  const float r = l.Range;
  if (!(r > 0) || !std::isfinite(r)) return 0;
  int n = 0;
  // The handles sit at different shares of the range to keep them apart. For a spot light of range
  // 10, range is at 10 and direction at 5.5 along the axis, inner and outer at 8 on opposite sides
  // of it.
  out[n++] = {partRange, p.Add(d.Scale(r))};
  if (l.Type == lt::TypeSpot || l.Type == lt::TypeSprite) out[n++] = {partDirection, p.Add(d.Scale(0.55f * r))};
  if (l.Type == lt::TypeSpot) {
    out[n++] = {partInner, p.Add(d.Rotated(-l.InnerAngle / 2).Scale(0.8f * r))};
    out[n++] = {partOuter, p.Add(d.Rotated(l.OuterAngle / 2).Scale(0.8f * r))};
  }
  return n;
}

void lightGizmo::Draw(gz::DrawCtx* c) {
  scene::NodeHandle h;
  Light2D* l = lightOf(c->Scene, c->Node, h);
  if (l == nullptr || c->Debug == nullptr) return;
  auto [p, d] = lightPose(*c->Scene, h);
  const mathx::Color col = c->Colors.Field;
  if (l->Type != lt::TypeDirectional && l->Range > 0 && std::isfinite(l->Range)) c->Debug->Circle(p, l->Range, 64, col);
  if (l->Type == lt::TypeSpot)
    for (float a : {l->InnerAngle, l->OuterAngle}) {
      if (!std::isfinite(a)) continue;
      const float half = a / 2;
      // Draws each cone as a closed sector: one edge, an arc of 32 segments from -half to +half,
      // and the line back to the light.
      Vec2 prev = p.Add(d.Rotated(-half).Scale(l->Range));
      c->Debug->Line(p, prev, col);
      for (int i = 1; i <= 32; ++i) {
        const Vec2 next = p.Add(d.Rotated(-half + a * float(i) / 32).Scale(l->Range));
        c->Debug->Line(prev, next, col);
        prev = next;
      }
      c->Debug->Line(prev, p, col);
    }
  // Handle sizes are given in logical pixels, so a zoom of 100 makes one pixel 0.01 world units; a
  // zoom that is not positive counts as 1.
  const float wpp = c->Space.Zoom > 0 ? 1 / c->Space.Zoom : 1;
  lightHandle hs[4];
  const int n = lightHandles(*l, p, d, wpp, hs);
  for (int i = 0; i < n; ++i) {
    // During a drag only the held handle is highlighted; hovering counts again once End has
    // cleared active_.
    const bool hot = hs[i].part == active_ || (active_ == 0 && hs[i].part == c->Hot);
    lightingSquare(*c->Debug, hs[i].at, 4 * wpp, hot ? c->Colors.Hot : col, true);
  }
  if (l->Type == lt::TypeDirectional && n == 1) c->Debug->Arrow(p, hs[0].at, col);
}

std::pair<gz::Hit, bool> lightGizmo::HitTest(gz::HitCtx* c) {
  scene::NodeHandle h;
  Light2D* l = lightOf(c->Scene, c->Node, h);
  if (l == nullptr) return {{}, false};
  auto [p, d] = lightPose(*c->Scene, h);
  const float wpp = c->Space.Zoom > 0 ? 1 / c->Space.Zoom : 1;
  lightHandle hs[4];
  const int n = lightHandles(*l, p, d, wpp, hs);
  float radius = lightingPickRadius(c->Space, 10);
  gz::Hit hit;
  bool found = false;
  for (int i = 0; i < n; ++i) {
    const float dist = c->Space.ToPixels(hs[i].at).Sub(c->MousePx).Len();
    // The radius shrinks to each hit, so the nearest handle wins. On a tie the later one does:
    // with both cone angles at 0 their handles coincide and the outer one is grabbed, leaving the
    // cone free to open.
    if (dist <= radius) {
      radius = dist;
      hit = {hs[i].part, dist};
      found = true;
    }
  }
  return {hit, found};
}

void lightGizmo::Begin(gz::EditCtx* e, gz::Hit h) {
  active_ = h.Part;
  e->Part = h.Part;
  rotated_ = false;
  if (e->Scene != nullptr) {
    const scene::NodeHandle n = e->Scene->Handle(e->Node);
    // Keeps the transform from before the drag, which End needs to record the rotation as one
    // change.
    if (e->Scene->IsAlive(n)) start_ = e->Scene->Local(n);
  }
}

void lightGizmo::End(gz::EditCtx* e) {
  // The rotation was written straight into the scene while dragging; it becomes a step of
  // the gesture's transaction here, so a committed drag is one undo step.
  if (rotated_ && e != nullptr) gz::RecordTransform(e, e->Node, start_);
  rotated_ = false;
  active_ = 0;
}

void lightGizmo::setFloat(gz::EditCtx* e, const char* field, float v) {
  const schema::FieldDescriptor* f = td_ != nullptr ? td_->Field(field) : nullptr;
  // A field the type does not describe is skipped without an error.
  if (f == nullptr) return;
  gz::SetProperty(e, td_->ID, f, schema::Value{.Kind = schema::Kind::Float32, .F = double(v)});
}

void lightGizmo::Update(gz::EditCtx* e) {
  scene::NodeHandle h;
  Light2D* l = lightOf(e->Scene, e->Node, h);
  if (l == nullptr) return;
  // Read again on each update, since the previous one may have turned the light.
  auto [p, d] = lightPose(*e->Scene, h);
  const Vec2 v = e->Mouse.Sub(p);
  float dist = v.Len();
  if (!std::isfinite(dist)) return;
  switch (active_) {
    case partRange:
      if (e->Snap.Enabled && e->Snap.Move > 0) dist = gz::SnapStep(dist, e->Snap.Move);
      // The minimum is applied after snapping, so a distance snapped to 0 still leaves a range of
      // 0.001 and the handles stay available.
      setFloat(e, "range", std::max(dist, 0.001f));
      return;
    case partDirection: {
      // With the mouse on the light itself there is no direction to take, so the last rotation
      // stays.
      if (dist < 0.000001f) return;
      scene::Scene& s = *e->Scene;
      // Rotation is relative to the parent, so both points are taken into the parent's space
      // first: under a parent turned by 30 degrees, a mouse at 90 degrees gives 60. A parent that
      // cannot be inverted ends the update.
      const scene::NodeHandle parent = s.Parent(h);
      Mat3 m = s.IsAlive(parent) ? s.World(parent) : mathx::Mat3Identity();
      auto inv = m.Inverse();
      if (!inv.Ok) return;
      const Vec2 a = inv.Value.Apply(p), b = inv.Value.Apply(e->Mouse);
      float angle = std::atan2(b.Y - a.Y, b.X - a.X);
      scene::Transform2D t = s.Local(h);
      // A negative X scale turns the local +X axis around; the half turn makes the light still
      // point at the mouse.
      if (t.Scale.X < 0) angle -= kLightPi;
      angle = lightingSnapAngle(e->Snap, angle);
      t.Rotation = angle;
      s.SetLocal(h, t);
      // Brings the world matrices up to date at once, because lightPose reads them for drawing and
      // for the next update.
      s.UpdateTransforms();
      rotated_ = true;
      return;
    }
    case partInner:
    case partOuter: {
      if (l->Type != lt::TypeSpot || dist < 0.000001f) return;
      // The handle lies half a cone from the axis, so the measured angle is doubled: 30 degrees
      // off gives a cone of 60. The absolute value lets either side of the axis serve.
      float a = 2 * std::fabs(std::atan2(lightingCross(d, v), d.Dot(v)));
      a = lightingSnapAngle(e->Snap, a);
      // The two limits keep the inner angle from passing the outer one. The lower bound of the
      // outer angle is itself capped, since std::clamp needs its bounds in order.
      if (active_ == partInner)
        setFloat(e, "innerAngle", std::clamp(a, 0.0f, std::max(l->OuterAngle, 0.0f)));
      else
        setFloat(e, "outerAngle", std::clamp(a, std::min(l->InnerAngle, kLightMaxCone), kLightMaxCone));
      return;
    }
    default: return;
  }
}

// ---- the occluder gizmo ---------------------------------------------------------------------

bool occluderGizmo::altHeld() const {
  // Without an interface or input the key counts as not held, so a press starts a move, not a
  // removal.
  if (p_ == nullptr || p_->ed == nullptr || p_->ed->UI == nullptr || p_->ed->UI->Input() == nullptr) return false;
  return p_->ed->UI->Input()->Mods().Has(platform::input::Mods::Alt);
}

void occluderGizmo::set(gz::EditCtx* e, const std::vector<Vec2>& pts) {
  const schema::FieldDescriptor* f = td_ != nullptr ? td_->Field("polygon") : nullptr;
  if (f == nullptr) return;
  // The property takes the polygon as a whole, so even a single moved vertex writes the complete
  // list, in a new vector for each call.
  auto list = std::make_shared<std::vector<schema::Value>>();
  list->reserve(pts.size());
  for (const auto& p : pts) list->push_back(schema::Value{.Kind = schema::Kind::Vec2, .V = p});
  gz::SetProperty(e, td_->ID, f, schema::Value{.Kind = schema::Kind::List, .List = std::move(list)});
}

void occluderGizmo::Draw(gz::DrawCtx* c) {
  scene::NodeHandle h;
  LightOccluder2D* o = polygonOccluder(c->Scene, c->Node, h);
  if (o == nullptr || c->Debug == nullptr) return;
  const Mat3 w = c->Scene->World(h);
  const auto& pts = o->Polygon;
  const size_t n = pts.size();
  if (n == 0) return;
  // An outline that fails validation is still drawn and can still be edited, but in the X axis
  // colour.
  const bool valid = bool(contracts::shapes2d::ValidateContour(pts, o->Closed));
  const mathx::Color col = valid ? c->Colors.Field : c->Colors.X;
  const float wpp = c->Space.Zoom > 0 ? 1 / c->Space.Zoom : 1;
  // A closed outline has one edge more, from the last point back to the first; the modulo below
  // wraps the index for it.
  const size_t edges = o->Closed ? n : n - 1;
  for (size_t i = 0; i < edges && n > 1; ++i) {
    const Vec2 a = w.Apply(pts[i]), b = w.Apply(pts[(i + 1) % n]);
    c->Debug->Line(a, b, col);
    // At 256 points the insertion marks disappear, matching the limit HitTest and Begin apply.
    if (n < 256) {
      const bool hot = c->Active == 0 && c->Hot == partInsert && hoverInsert_ && hoverIndex_ == int(i);
      lightingSquare(*c->Debug, a.Add(b).Scale(0.5f), 3 * wpp, hot ? c->Colors.Hot : col, false);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const bool hot = (c->Active == partVertex && activeIndex_ == int(i)) ||
                     (c->Active == 0 && c->Hot == partVertex && !hoverInsert_ && hoverIndex_ == int(i));
    lightingSquare(*c->Debug, w.Apply(pts[i]), 4 * wpp, hot ? c->Colors.Hot : col, true);
  }
}

std::pair<gz::Hit, bool> occluderGizmo::HitTest(gz::HitCtx* c) {
  // A hit carries only the part and the distance, so the index of the vertex or edge is left in
  // these members for Draw and Begin. They describe the latest hit test.
  hoverIndex_ = -1;
  hoverInsert_ = false;
  scene::NodeHandle h;
  LightOccluder2D* o = polygonOccluder(c->Scene, c->Node, h);
  if (o == nullptr) return {{}, false};
  const Mat3 w = c->Scene->World(h);
  const auto& pts = o->Polygon;
  float radius = lightingPickRadius(c->Space, 9);
  for (size_t i = 0; i < pts.size(); ++i) {
    const float dist = c->Space.ToPixels(w.Apply(pts[i])).Sub(c->MousePx).Len();
    if (dist <= radius) {
      radius = dist;
      hoverIndex_ = int(i);
    }
  }
  // Vertices come before edge midpoints, even when a midpoint is nearer, so short edges do not
  // hide their ends.
  if (hoverIndex_ >= 0) return {{partVertex, radius}, true};
  const size_t n = pts.size();
  // One point has no edge to split, and 255 is the last size that may grow, to 256.
  if (n < 2 || n > 255) return {{}, false};
  const size_t edges = o->Closed ? n : n - 1;
  for (size_t i = 0; i < edges; ++i) {
    const Vec2 mid = w.Apply(pts[i]).Add(w.Apply(pts[(i + 1) % n])).Scale(0.5f);
    const float dist = c->Space.ToPixels(mid).Sub(c->MousePx).Len();
    if (dist <= radius) {
      radius = dist;
      hoverIndex_ = int(i);
      hoverInsert_ = true;
    }
  }
  if (hoverIndex_ >= 0) return {{partInsert, radius}, true};
  return {{}, false};
}

void occluderGizmo::Begin(gz::EditCtx* e, gz::Hit h) {
  // Inserting also goes on as a vertex drag, so the part is set to the vertex in both cases.
  e->Part = partVertex;
  // Update does nothing while this is set; only the paths below that start a drag clear it.
  done_ = true;
  activeIndex_ = -1;
  scene::NodeHandle node;
  LightOccluder2D* o = polygonOccluder(e->Scene, e->Node, node);
  if (o == nullptr) return;
  points_ = o->Polygon;
  const int n = int(points_.size());
  // The polygon may have changed since the hit test, so the remembered index is checked against
  // its present size.
  if (hoverIndex_ < 0 || hoverIndex_ >= n) return;
  activeIndex_ = hoverIndex_;
  if (h.Part == partVertex && !hoverInsert_) {
    if (altHeld()) {
      // A removal must leave two points of an open outline or three of a closed one: a closed
      // outline of 4 loses one, a closed one of 3 stays as it is.
      if (n > (o->Closed ? 3 : 2)) {
        points_.erase(points_.begin() + activeIndex_);
        set(e, points_);
        // The edit is made now: a release without movement keeps it.
        e->Committed = true;
      }
      activeIndex_ = -1;
      return;
    }
    done_ = false;
    return;
  }
  if (hoverInsert_ && n < 256) {
    // For the closing edge of 4 points, index 3, the midpoint is between points 3 and 0 and goes
    // in at index 4, the end of the list.
    const Vec2 mid = points_[size_t(hoverIndex_)].Add(points_[size_t((hoverIndex_ + 1) % n)]).Scale(0.5f);
    points_.insert(points_.begin() + hoverIndex_ + 1, mid);
    // The new vertex becomes the held one, so the same press can drag it on.
    activeIndex_ = hoverIndex_ + 1;
    set(e, points_);
    done_ = false;
    return;
  }
  activeIndex_ = -1;
}

void occluderGizmo::Update(gz::EditCtx* e) {
  if (done_ || activeIndex_ < 0 || size_t(activeIndex_) >= points_.size()) return;
  scene::NodeHandle h;
  if (polygonOccluder(e->Scene, e->Node, h) == nullptr) return;
  auto inv = e->Scene->World(h).Inverse();
  if (!inv.Ok) return;
  // Points are stored in the node's space, so the mouse is taken there first; snapping then
  // follows the node's own axes and units, not the world's.
  Vec2 local = inv.Value.Apply(e->Mouse);
  if (!finiteVec(local)) return;
  if (e->Snap.Enabled && e->Snap.Move > 0) local = {gz::SnapStep(local.X, e->Snap.Move), gz::SnapStep(local.Y, e->Snap.Move)};
  // Starts from the points kept at Begin and replaces only the held one, so updates do not add up;
  // work_ keeps its storage between them.
  work_.assign(points_.begin(), points_.end());
  work_[size_t(activeIndex_)] = local;
  set(e, work_);
}

void occluderGizmo::End(gz::EditCtx*) {
  // Nothing is left to record, since each change already went through the property setter; this
  // just makes further updates do nothing.
  done_ = true;
  activeIndex_ = -1;
}

}  // namespace vorn::modules::render2d::editor
