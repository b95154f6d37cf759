// The scene view's render stage in the 2D view: the document's edit world drawn through
// its frame runner with the panel's fixed view over a grid backdrop, then a second pass
// over the same target with module overlays, selection outlines, gizmos and the box.
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/panels/sceneview/grid2d.hpp"
#include "vorn/editor/panels/sceneview/pick2d.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

using vorn::core::mathx::Color;

Color alpha(Color c, float a) { return {c.R, c.G, c.B, a}; }

}  // namespace

// Adding one percent of m before the remainder lets values just below a multiple count as well.
// For m = 5 the window is 0.05 to each side: 9.96 and 10.04 pass, 10.06 doesn't. m must not be 0.
bool onMultiple(double v, double m) { return std::fmod(std::fabs(v) + 0.01 * m, m) < 0.02 * m; }

// Brings the distance between lines to 14 to 140 pixels by factors of two. The negated comparisons
// also catch NaN: a bad step becomes 1, and a bad zoom returns the step unscaled.
float gridStep(float step, float zoom) {
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  if (!(zoom > 0) || !std::isfinite(zoom)) return step;
  // Bounded loops: a float doubles or halves past any zoom in well under 300 steps.
  for (int i = 0; i < 300 && step * zoom < 14; ++i) step *= 2;
  // Halving ends between 70 and 140 pixels, so it can't take the spacing back under 14.
  for (int i = 0; i < 300 && step * zoom > 140; ++i) step /= 2;
  return step;
}

int DrawGrid(render::debug::Draw& dbg, const render::view::View& v, const GridColors& c, float step, float zoom) {
  const auto vis = v.VisibleBounds();
  step = gridStep(step, zoom);
  // Minor lines fade in as they spread: 34 pixels apart gives 0.5, and 54 or more gives full
  // strength. Closer lines stay at 0.35 or above, so they never vanish.
  float fade = (step * zoom - 14) / 40;
  fade = fade < 0.35f ? 0.35f : (fade > 1 ? 1 : fade);
  const Color minor = alpha(c.Minor, c.Minor.A * fade);
  int lines = 0;
  // The second limit counts both directions, so at least 400 lines are left for the horizontal
  // ones even when the vertical ones use up their share.
  constexpr int kVerticalMax = 400, kAllMax = 800;
  const double s = step;
  // Starts on the multiple at or below the left edge, so lines stay fixed in the world while the
  // view pans. The sum is kept in double, and the limit ends the loop even if adding s no longer
  // changes x.
  for (double x = std::floor(vis.Min.X / s) * s; x <= vis.Max.X && lines < kVerticalMax; x += s, ++lines) {
    // Repeated adding may miss 0 slightly, so the axis is found within one percent of a step.
    // Otherwise each fifth line is a major one: with a step of 2, those at 10, 20 and so on.
    const Color col = std::fabs(x) < 0.01 * s ? alpha(c.AxisY, 0.28f) : onMultiple(x, 5 * s) ? c.Major : minor;
    dbg.Line({float(x), vis.Min.Y}, {float(x), vis.Max.Y}, col);
  }
  for (double y = std::floor(vis.Min.Y / s) * s; y <= vis.Max.Y && lines < kAllMax; y += s, ++lines) {
    const Color col = std::fabs(y) < 0.01 * s ? alpha(c.AxisX, 0.28f) : onMultiple(y, 5 * s) ? c.Major : minor;
    dbg.Line({vis.Min.X, float(y)}, {vis.Max.X, float(y)}, col);
  }
  return lines;
}

gizmo::Colors Panel::colors() const {
  gizmo::Colors c;
  if (ui::core::Context* ui = UI()) {
    const auto& t = ui->Theme;
    c = {t.AxisX, t.AxisY, t.SceneLine, t.Accent, t.AxisHot, t.FieldGizmo};
  }
  return c;
}

void Panel::render() {
  // A capture is taken from a frame that is drawn: a probe of the frame leaves the request.
  if (captureReq_ && d_.View != nullptr)
    if (render::Renderer* r = d_.View->Renderer(); r != nullptr && r->Probing()) {
      r->ProbeUnknown();
      return;
    }
  // The 3D view draws its whole frame itself; everything below is for 2D only.
  if (viewMode_ == Mode3DView && v3_) {
    v3_->Render(*this);
    return;
  }
  if (!pool_ || cur_ == nullptr || cur_->Scene == nullptr || target_ == nullptr || d_.View == nullptr) return;
  render::Renderer* r = d_.View->Renderer();
  if (r == nullptr) return;
  scene::frame::Runner& runner = *cur_->Runner;
  render::view::View v = view_;
  v.DoClear = false;
  v.Label = "sceneview.scene";
  runner.SetPooledTarget(target_);
  runner.SetFixedView(v);
  // The rule is set anew on each frame. The else branch takes off one left from an earlier frame,
  // which would otherwise keep hiding nodes after isolation ends.
  if (iso_.on)
    runner.SetHidden([this, s = cur_->Scene](scene::NodeHandle h) { return Hidden(*s, h); });
  else
    runner.SetHidden(nullptr);
  d_.View->RenderWorld(*cur_->W);
  // The capture is read once the frame has finished, from this very target: in the frame
  // that takes it nothing is drawn over the scene, so it holds the scene alone.
  if (Captured(cur_->Scene, target_)) return;

  render::view::View ov = view_;
  // This pass goes over the scene just drawn into the same target, so clearing would wipe it.
  ov.DoClear = false;
  ov.Label = "sceneview.overlay";
  render::ViewFrame& vf = r->View(ov);
  render::debug::Draw& dbg = vf.Debug();
  dbg.Space(render::debug::SpaceOverlay);
  scene::Scene& s = *cur_->Scene;
  drawOverlays(s, dbg);
  drawSelection(s, dbg);
  drawAgent(s, dbg);
  drawGizmos(s, dbg);
  drawBox(dbg);
  vf.End();
}

void Panel::drawFixedBackdrop(render::ViewFrame& vf) {
  if (d_.Tools == nullptr || !d_.Tools->Grid) return;
  vf.Debug().Space(render::debug::SpaceWorld);
  if (viewMode_ == Mode3DView && v3_) {
    v3_->Grid(*this, vf);
    return;
  }
  ui::core::Context* ui = UI();
  if (ui == nullptr) return;
  const auto& t = ui->Theme;
  const float step = d_.Tools->SnapMove > 0 ? d_.Tools->SnapMove : 1;
  DrawGrid(vf.Debug(), vf.View(), {t.GridMinor, t.GridMajor, t.AxisX, t.AxisY}, step,
           space_.Zoom);
}

// Uses d_.View without a check; render has already returned if it is null.
void Panel::drawOverlays(scene::Scene& s, render::debug::Draw& dbg) {
  core::shape::Registry* reg = d_.View->Shapes();
  if (reg == nullptr) return;
  core::shape::OverlayCtx c;
  c.Scene = &s;
  c.PresentationWorld = cur_ != nullptr ? cur_->W.get() : nullptr;
  c.Debug = &dbg;
  c.View = &view_;
  if (d_.Project != nullptr) c.Window = {float(d_.Project->Window.Width), float(d_.Project->Window.Height)};
  // The world length of one pixel, 0.02 at zoom 50, lets overlays keep a constant size on screen.
  c.Px = space_.Zoom > 0 ? 1 / space_.Zoom : 1;
  if (ui::core::Context* ui = UI()) c.Color = ui->Theme.SceneText;
  shapes().Overlays(c);
}

void Panel::drawSelection(scene::Scene& s, render::debug::Draw& dbg) {
  if (d_.Selection == nullptr) return;
  ui::core::Context* ui = UI();
  const Color col = ui != nullptr ? ui->Theme.Accent : Color{1, 0.6f, 0, 1};
  const auto set = shapes();
  for (ids::NodeID id : d_.Selection->Selected()) {
    const scene::NodeHandle h = s.Handle(id);
    if (!s.IsAlive(h)) continue;
    Quad4 q;
    // A selected node without a rectangle shape gets no outline.
    if (!Quad(s, set, h, q)) continue;
    // The remainder joins the last corner to the first and closes the outline.
    for (int i = 0; i < 4; ++i) dbg.Line(q[i], q[(i + 1) % 4], col);
  }
}

void Panel::drawGizmos(scene::Scene& s, render::debug::Draw& dbg) {
  if (!hasPivot_) return;
  gizmo::DrawCtx c;
  c.Debug = &dbg;
  c.Space = space_;
  c.Scene = &s;
  c.Node = activeNode_;
  c.Pivot = pivot_;
  c.Rotation = rotation_;
  c.Colors = colors();
  if (gizmos_) {
    gizmos_->ForEach(&s, s.Handle(activeNode_), [&](gizmo::Gizmo& g) {
      // The one context is reused for all gizmos, so both fields are written each time. A gizmo
      // that is neither hovered nor dragged gets 0, or it would light up with the part of the one
      // before it.
      c.Hot = hotGizmo_ == &g ? hot_ : 0;
      c.Active = active_ == &g && edit_ ? edit_->Part : 0;
      g.Draw(&c);
    });
  }
  // With tool 0 there is no transform gizmo, but those of the active node above are still drawn.
  if (d_.Tools != nullptr && d_.Tools->Tool != 0) {
    c.Hot = hotGizmo_ == &gizmo_ ? hot_ : 0;
    c.Active = active_ == &gizmo_ && edit_ ? edit_->Part : 0;
    gizmo_.Draw(&c);
  }
}

void Panel::drawBox(render::debug::Draw& dbg) {
  if (mode_ != ModeBox) return;
  const Vec2 a = WorldAt(boxStart_.X, boxStart_.Y), b = WorldAt(boxEnd_.X, boxEnd_.Y);
  ui::core::Context* ui = UI();
  const Color col = ui != nullptr ? ui->Theme.Accent : Color{1, 0.6f, 0, 1};
  // The drag can go in any direction, and the world's y axis may run against the panel's, so the
  // corners are sorted to keep width and height from turning negative.
  const Vec2 lo{std::min(a.X, b.X), std::min(a.Y, b.Y)}, hi{std::max(a.X, b.X), std::max(a.Y, b.Y)};
  dbg.Rect({lo.X, lo.Y, hi.X - lo.X, hi.Y - lo.Y}, col);
}

// Remembers the scene and target on each call, even without a request. True means the picture was
// handed over, and render then skips the overlays for this frame.
bool Panel::Captured(scene::Scene* s, render::rt::Target* t) {
  capturedScene_ = s;
  capturedTarget_ = t;
  if (!captureReq_ || t == nullptr) return false;
  // Cleared before the receiver is checked, so a request with no receiver is dropped, not tried
  // again on each frame. A null target returns earlier and keeps the request.
  captureReq_ = false;
  if (!d_.Capture) return false;
  // The document's name, not the title: the title gains " [Play]" while playing.
  const docns::SceneDocument* d = doc();
  // Packs the texture handle into one number with the generation in the upper 32 bits: generation
  // 2 and index 5 give 0x200000005. The cast has to come before the shift, or the upper half would
  // be lost.
  d_.Capture((uint64_t(t->Texture.Gen) << 32) | t->Texture.Index, t->W, t->H, d != nullptr ? d->Name() : "scene");
  return true;
}

}  // namespace vorn::editor::panels::sceneview
