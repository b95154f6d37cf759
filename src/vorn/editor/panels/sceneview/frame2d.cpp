// Moving the 2D camera onto nodes: at once (Frame, FrameAll) or with a short glide
// (FrameNodes), node bounds for the shell, and capture requests of the rendered view.
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/pick2d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::panels::sceneview {

// Works out a camera centre and zoom from the joined bounds of nodes and gives them to the
// document's 2D camera, at once or as a target that step eases towards. frameOf measures for both
// routes; its found flag stays false when no live node was met, and the callers then leave the
// camera as it is. An empty node list stands for the whole scene except its root. A glide
// remembers its document, and step drops it when called with a different one.
Panel::Framing Panel::frameOf(docns::SceneDocument& doc, std::span<const ids::NodeID> nodes) {
  Framing out;
  scene::Scene* s = doc.Scene();
  if (s == nullptr || !(rect_.W > 0) || !(rect_.H > 0)) return out;
  s->UpdateTransforms();
  const auto set = shapes();
  Vec2 lo{}, hi{};
  auto grow = [&](scene::NodeHandle h) {
    if (!s->IsAlive(h)) return;
    const Box2 b = sceneview::Bounds(*s, set, h);
    if (!out.found) {
      lo = b.Min;
      hi = b.Max;
      out.found = true;
      return;
    }
    lo = {std::min(lo.X, b.Min.X), std::min(lo.Y, b.Min.Y)};
    hi = {std::max(hi.X, b.Max.X), std::max(hi.Y, b.Max.Y)};
  };
  if (nodes.empty()) {
    for (scene::NodeHandle h : s->PreOrder())
      if (h != s->Root()) grow(h);
  } else {
    for (ids::NodeID id : nodes) grow(s->Handle(id));
  }
  if (!out.found) return out;
  // An extent under 1 world unit counts as 1, which keeps a sizeless node from dividing by zero.
  // The factor 1.4 leaves a margin: 200 by 50 units in a 700 by 350 view gives min(700 / 280, 350
  // / 70) = 2.5.
  const float w = std::max(hi.X - lo.X, 1.0f), h = std::max(hi.Y - lo.Y, 1.0f);
  out.zoom = ClampZoom(std::min(rect_.W / (1.4f * w), rect_.H / (1.4f * h)));
  out.centre = {(lo.X + hi.X) / 2, (lo.Y + hi.Y) / 2};
  return out;
}

void Panel::frame(docns::SceneDocument& doc, std::span<const ids::NodeID> nodes) {
  const Framing f = frameOf(doc, nodes);
  if (!f.found) return;
  doc.View.Camera.Position = f.centre;
  doc.View.Camera.Zoom = f.zoom;
}

void Panel::Frame() {
  docns::SceneDocument* d = doc();
  if (d == nullptr) return;
  if (viewMode_ == Mode3DView && v3_) {
    if (cur_ != nullptr) v3_->FrameSelection(*this, *d);
    return;
  }
  // With nothing selected the span is empty, which frameOf reads as the whole scene, so the result
  // is that of FrameAll.
  frame(*d, d_.Selection != nullptr ? d_.Selection->Selected() : std::span<const ids::NodeID>{});
}

void Panel::FrameAll() {
  docns::SceneDocument* d = doc();
  if (d == nullptr) return;
  if (viewMode_ == Mode3DView && v3_) {
    if (cur_ != nullptr) v3_->FrameAll(*this, *d);
    return;
  }
  frameAll2D(*d);
}

void Panel::frameAll2D(docns::SceneDocument& doc) { frame(doc, {}); }

void Panel::FrameNodes(std::span<const ids::NodeID> nodes) {
  docns::SceneDocument* d = doc();
  if (d == nullptr) return;
  if (viewMode_ == Mode3DView) {
    frame(*d, nodes);
    return;
  }
  const Framing f = frameOf(*d, nodes);
  if (!f.found) return;
  // A glide zooms in no further than the current zoom or 16, whichever is larger, but zooms out
  // freely: from zoom 8, a fitted 100 becomes 16 and a fitted 3 stays 3. The closing 0 resets last
  // for step.
  glide_ = {true, d->ID, f.centre, std::min(f.zoom, std::max(d->View.Camera.Zoom, 16.0f)), 0};
}

void Panel::step(docns::SceneDocument& doc) {
  if (!glide_.on) return;
  if (glide_.doc != doc.ID) {
    glide_.on = false;
    return;
  }
  const double now = f_ != nullptr ? f_->Now : 0;
  double dt = now - glide_.last;
  // The first step, a clock that did not advance and a gap over 0.1 s count as one 60 Hz frame, so
  // a stall cannot make the camera leap.
  if (glide_.last == 0 || dt <= 0 || dt > 0.1) dt = 1.0 / 60;
  glide_.last = now;
  // The share of the remaining way depends on elapsed time, not on the number of frames; at 1/60 s
  // it is 1 - e^-0.15, about 0.14.
  const float k = float(1 - std::exp(-9 * dt));
  auto& cam = doc.View.Camera;
  cam.Position = cam.Position.Add(glide_.pos.Sub(cam.Position).Scale(k));
  cam.Zoom += (glide_.zoom - cam.Zoom) * k;
  // The approach never quite arrives by itself, so it snaps to the target once less than half a
  // screen unit and 0.01 of zoom remain.
  if (glide_.pos.Sub(cam.Position).Len() * cam.Zoom < 0.5f && std::fabs(glide_.zoom - cam.Zoom) < 0.01f) {
    cam.Position = glide_.pos;
    cam.Zoom = glide_.zoom;
    glide_.on = false;
  }
}

Panel::NodeRect Panel::NodeBounds(ids::NodeID node) {
  docns::SceneDocument* d = doc();
  scene::Scene* s = d != nullptr ? d->Scene() : nullptr;
  if (s == nullptr) return {};
  const scene::NodeHandle h = s->Handle(node);
  if (!s->IsAlive(h)) return {};
  s->UpdateTransforms();
  const Box2 b = sceneview::Bounds(*s, shapes(), h);
  return {{b.Min.X, b.Min.Y, b.Max.X - b.Min.X, b.Max.Y - b.Min.Y}, true};
}

vorn::core::errs::Status Panel::RequestCapture() {
  if (doc() == nullptr || target_ == nullptr) {
    if (d_.Notices != nullptr)
      d_.Notices->Notify(core::context::LevelInfo, i18n::Tr("editor.sceneview.open_a_scene_to_capture",
                                                            "Open a scene to capture the Scene View"));
    return {};
  }
  if (d_.Capture) captureReq_ = true;
  return {};
}

}  // namespace vorn::editor::panels::sceneview
