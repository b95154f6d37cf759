// The view side of the brain: the pose of each output computed once per update when a
// Camera 2D asks for it (follow, zone zoom and bounds, blend, shake, pixel snapping), the
// read-outs of poses and views, and the status line of a virtual camera.
#include <cmath>

#include <fmt/format.h>

#include "vorn/modules/camera/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::camera {

// Works out the pose each output is drawn with and gives it to the Camera 2Ds that show it. The
// first Adjust for an output in a tick steps the follows, builds the active camera's pose, blends
// it and stores it as logical, then shakes and snaps it into the render pose; later calls in that
// tick copy the render pose. The read-outs return what was stored, so they lag until an Adjust has
// run. ViewSize divides the letterboxed viewport by the effective zoom, and gives 0 by 0 if that
// zoom is not positive.
mathx::Vec2 ViewSize(float zoom, const RenderView& v) {
  RenderView w = v;
  if (zoom > 0) w.Camera.Zoom = zoom;
  const float z = w.EffectiveZoom();
  if (!(z > 0)) return {0, 0};
  const mathx::Rect l = w.LetterboxViewport();
  return {l.W / z, l.H / z};
}

void Service::Adjust(NodeHandle n, RenderView& v) {
  const CameraBrain2D* br = scene::Get<CameraBrain2D>(*scene, n);
  // A node without a selector uses the empty name, the main output. The shared pointer keeps the
  // output alive for the whole call.
  std::shared_ptr<output> o = findShared(br ? std::string_view(br->Output) : std::string_view());
  if (!o) return;
  if (o->hasView && o->frame == ticks) {
    v.Camera.Position = o->render.Position;
    v.Camera.Rotation = o->render.Rotation;
    v.Camera.Zoom = o->render.Zoom;
    return;
  }
  o->frame = ticks;
  // With no living camera the authored view passes through and is stored as both poses.
  if (o->active.IsZero() || !scene->IsAlive(o->active)) {
    o->logical = o->render = Pose{v.Camera.Position, v.Camera.Rotation, v.Camera.Zoom};
  } else {
    // Must come before vcPose, which reads the positions the follows arrive at here.
    stepFollows(*o, v);
    Pose p = vcPose(o->active, o->zone, v);
    // A stale start is computed once from the previous camera. If that camera is gone, the blend
    // starts at the target pose and shows no movement.
    if (o->blend.on && o->blend.stale) {
      o->blend.from = p;
      o->blend.stale = false;
      if (scene->IsAlive(o->blend.prev)) o->blend.from = vcPose(o->blend.prev, o->blend.prevZone, v);
    }
    if (o->blend.on) p = lerpPose(o->blend.from, p, blendK(*o));
    // Stored before shake and snapping, so neither gets into the logical pose.
    o->logical = p;
    // Snapping comes last; a shake added after it would push the view off whole pixels again.
    o->render = snapped(*o, shaken(*o, p), v);
  }
  v.Camera.Position = o->render.Position;
  v.Camera.Rotation = o->render.Rotation;
  v.Camera.Zoom = o->render.Zoom;
  o->view = v;
  o->view.Label = {};  // the caller's text; not kept beyond this call
  o->hasView = true;
}

Pose Service::vcPose(NodeHandle c, NodeHandle z, const RenderView& v) {
  const mathx::Mat3 m = scene->RenderWorld(c);
  // M[6] and M[7] hold the translation, M[0] and M[1] the turned x axis: (0, 1) gives a quarter
  // turn.
  Pose p{{m.M[6], m.M[7]}, float(std::atan2(double(m.M[1]), double(m.M[0]))), v.Camera.Zoom};
  const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, c);
  if (!vc) return p;
  if (vc->Zoom > 0) p.Zoom = vc->Zoom;
  if (const follow* f = followOf(c); f && f->ready) p.Position = f->pos;
  mathx::Rect bounds = vc->Bounds;
  bool use = vc->UseBounds;
  if (!z.IsZero())
    if (const CameraZone2D* zc = scene::Get<CameraZone2D>(*scene, z)) {
      // Zoom is settled in rising order: Camera 2D, virtual camera, zone. A value of 0 leaves the
      // earlier one.
      if (zc->Zoom > 0) p.Zoom = zc->Zoom;
      if (zc->UseBounds) {
        bounds = zc->Bounds;
        use = true;
      }
    }
  // Clamping waits for the final zoom, which decides how much of the world the view covers.
  if (use && bounds.W > 0 && bounds.H > 0) p.Position = clampView(p.Position, p.Zoom, bounds, v);
  return p;
}

Pose Service::snapped(const output& o, const Pose& p, const RenderView& v) const {
  const VirtualCamera2D* vc = o.active.IsZero() ? nullptr : scene::Get<VirtualCamera2D>(*scene, o.active);
  if (!vc || !vc->SnapToPixels || v.Scale == render::view::ScalePixelPerfect) return p;
  RenderView w = v;
  w.Camera.Zoom = p.Zoom;
  const float z = w.EffectiveZoom();
  if (!(z > 0)) return p;
  Pose q = p;
  // At zoom 16, 1.03125 becomes 16.5, rounds to 17 and returns as 1.0625.
  q.Position.X = float(std::round(double(p.Position.X * z))) / z;
  q.Position.Y = float(std::round(double(p.Position.Y * z))) / z;
  return q;
}

std::pair<mathx::Vec2, bool> Service::ViewCenter() {
  const output* o = find("");
  if (o && o->hasView) return {o->render.Position, true};
  return {{0, 0}, false};
}

Pose Service::Logical(std::string_view name) const {
  const output* o = find(name);
  return o ? o->logical : Pose{};
}

Pose Service::Render(std::string_view name) const {
  const output* o = find(name);
  return o ? o->render : Pose{};
}

std::pair<RenderView, bool> Service::View(std::string_view name) const {
  const output* o = find(name);
  if (o && o->hasView) return {o->view, true};
  return {RenderView{}, false};
}

void Service::Outputs(const std::function<void(const OutputInfo&)>& visit) const {
  for (const auto& o : outputs) {
    OutputInfo i{.Name = o->name,
                 .Active = o->active,
                 .Zone = o->zone,
                 .Logical = o->logical,
                 .View = o->view,
                 .HasView = o->hasView,
                 .Blend = o->blend.on ? std::max(o->blend.t, 0.001f) : 0.0f};
    visit(i);
  }
}

std::pair<Status, bool> Service::Status(NodeHandle n) const {
  const VirtualCamera2D* vc = scene::Get<VirtualCamera2D>(*scene, n);
  if (!vc) return {camera::Status{}, false};
  camera::Status st;
  st.Output = vc->Output;
  st.Priority = vc->Priority;
  const output* o = find(vc->Output);
  if (o) st.Trauma = o->trauma;
  if (o && o->active == n) {
    st.Active = true;
    st.Blending = o->blend.on;
    st.Blend = o->blend.t;
    st.Pose = o->logical;
    if (!o->zone.IsZero())
      if (const CameraZone2D* zc = scene::Get<CameraZone2D>(*scene, o->zone)) st.Priority = zc->Priority;
    return {st, true};
  }
  // An inactive camera reports its own node or follow position, without bounds or blend.
  const mathx::Mat3 m = scene->RenderWorld(n);
  st.Pose.Position = {m.M[6], m.M[7]};
  if (const follow* f = followOf(n); f && f->ready) st.Pose.Position = f->pos;
  st.Pose.Rotation = float(std::atan2(double(m.M[1]), double(m.M[0])));
  st.Pose.Zoom = vc->Zoom;
  if (!(vc->Zoom > 0) && o && o->hasView) st.Pose.Zoom = o->view.Camera.Zoom;
  return {st, true};
}

std::string Status::Text() const {
  std::string s = Active ? "active" : "inactive";
  s += fmt::format(" \u00b7 priority {}", Priority);
  if (!Output.empty()) s += " \u00b7 output " + Output;
  // The cast cuts off the fraction, so 0.999 reads 99%.
  if (Blending) s += fmt::format(" \u00b7 blend {}%", int64_t(100 * Blend));
  if (Trauma > 0) s += fmt::format(" \u00b7 trauma {:.2f}", Trauma);
  return s;
}

}  // namespace vorn::modules::camera
