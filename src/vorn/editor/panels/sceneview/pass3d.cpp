/*
 * Draws the 3D scene view as a sequence of passes into one target. Render3D sizes the controller's
 * viewport from the target, derives the view, configures the frame runner and lets the callback
 * render the world. DrawPasses3D then adds the overlay and the corner axes, with clearing off so
 * that the scene stays underneath. The overlay reads the controller's own camera and drag state,
 * so the viewport has to be set before it is drawn. The grid is separate and is called by whoever
 * supplies the backdrop.
 */
#include "vorn/editor/panels/sceneview/pass3d.hpp"

#include <cmath>

#include "vorn/render/debug/debug.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::sceneview {

namespace mathx = vorn::core::mathx;
namespace debug = vorn::render::debug;
using mathx::Color;

namespace {

constexpr int kGridHalf = 50;      // lines each side of the centre
constexpr float kGridCrowd = 40;   // distance over step above which the step grows
constexpr float kAxesSize = 80;    // the axes square, target pixels
constexpr float kAxesMargin = 8;

Color alpha3(Color c, float a) { return {c.R, c.G, c.B, a}; }

// The node's world matrix with unit axes, so its axes are drawn at a fixed length.
mathx::Mat4 unitAxes(const mathx::Mat4& m) {
  // Copying first keeps the translation; the loop overwrites just the three axis columns, each
  // four floats apart in M.
  mathx::Mat4 out = m;
  for (int i = 0; i < 3; ++i) {
    const Vec3 a = m.Col(i).Normalized();
    out.M[4 * i] = a.X;
    out.M[4 * i + 1] = a.Y;
    out.M[4 * i + 2] = a.Z;
  }
  return out;
}

}  // namespace

Theme3 theme3(const ui::theme::Theme& t) {
  Theme3 th;
  th.Selection = t.Accent;
  th.Camera = alpha3(t.SceneText, 0.7f);
  th.Box = alpha3(t.Accent, 0.8f);
  th.Grid = alpha3(t.SceneText, 0.25f);
  // The order is X, Y, Z, centre and hot colour.
  th.Gizmo = {t.AxisX, t.AxisY, t.AxisZ, t.SceneLine, t.AxisHot};
  return th;
}

void DrawGrid3(debug::Draw& d, const Camera3D& cam, float step, const Theme3& th) {
  // Negating the comparison catches a NaN step as well as zero and negative ones.
  if (!(step > 0)) step = 1;
  // Bounded even for absurd distances: the step can only grow until it passes them, and
  // an infinite or NaN distance stops the growth at once.
  const float dist = cam.dist();
  // At distance 41 a step of 1 gives a ratio of 41 and grows to 10, where 4.1 ends the loop. The
  // finite check stops the growth before step itself overflows.
  for (int i = 0; i < 64 && dist / step > kGridCrowd && std::isfinite(step * 10); ++i) step *= 10;
  const float major = 10 * step;
  // Snapping the centre to ten steps keeps the lines at fixed world positions while the target
  // moves: with step 1, a target at x = 14 centres the grid on 10.
  const float cx = std::round(cam.Target.X / major) * major;
  const float cz = std::round(cam.Target.Z / major) * major;
  const float ext = kGridHalf * step;
  for (int i = -kGridHalf; i <= kGridHalf; ++i) {
    const float o = float(i) * step;
    d.Line3({cx + o, 0, cz - ext}, {cx + o, 0, cz + ext}, th.Grid);
    d.Line3({cx - ext, 0, cz + o}, {cx + ext, 0, cz + o}, th.Grid);
  }
  // The axis lines stay on z = 0 and x = 0 and follow the grid only along their length, so far
  // from the origin they can lie outside its square.
  d.Line3({cx - ext, 0, 0}, {cx + ext, 0, 0}, th.Gizmo.X);
  d.Line3({0, 0, cz - ext}, {0, 0, cz + ext}, th.Gizmo.Z);
}

render::view::View Controller3::AxesView(const render::view::View& v) const {
  // At distance 4 and 30 degrees the view shows about 1.07 units each side of the origin, just
  // enough for axes of length 1.
  Camera3D small{{0, 0, 0}, 4, Cam.Yaw, Cam.Pitch, 30, false};
  render::view::View a = small.View({kAxesMargin, v.Viewport.H - (kAxesSize + kAxesMargin), kAxesSize, kAxesSize});
  // The target fields are copied one by one; DepthTarget is left at its default, so this pass has
  // no depth buffer attached.
  a.Target = v.Target;
  a.TargetW = v.TargetW;
  a.TargetH = v.TargetH;
  a.TargetSubresource = v.TargetSubresource;
  a.PixelScale = v.PixelScale;
  a.DoClear = false;
  a.Label = "sceneview3d.axes";
  return a;
}

void Controller3::DrawOverlay(Host3& host, debug::Draw& d, const Theme3& th) {
  const render::view::View v = View();
  d.Space(debug::SpaceOverlay);
  scene::Scene* s = host.Scene();
  const core::shape::Set& set = host.Shapes();
  set.Overlays({.Scene = s,
                .Debug = &d,
                .View = &v,
                .Mode3D = true,
                .Aspect = vp.W / vp.H,
                .Color = th.Camera});
  if (s) {
    // Set again because the component overlays were handed the same draw object and may have
    // switched its space.
    d.Space(debug::SpaceOverlay);
    for (const NodeID& id : host.Selected()) {
      const scene::NodeHandle n = s->Handle(id);
      // The selection holds ids, which can outlive their nodes.
      if (!s->IsAlive(n)) continue;
      const auto [sh, ok] = set.Of(s, n);
      if (ok && sh.Kind == core::shape::KindBox) {
        d.AABB3(sh.Box, th.Selection);
        continue;
      }
      const mathx::Mat4 m = s->World4(n);
      // Converting 40 pixels at the node's position keeps the axes the same size on screen at any
      // distance.
      d.Axes3(unitAxes(m), gizmo::PxToWorld(m.Translation(), 40, v));
    }
    const Placement pl = gizmoFrame(host);
    if (pl.Ok) {
      const gizmo::DrawCtx3 ctx{.Debug = &d,
                                .Frame = pl.Frame,
                                .Colors = th.Gizmo,
                                .Hot = hot,
                                .Active = editing ? edit.drag.Part : gizmo::Part3None};
      gizmo::Draw3(host.Tool3(), &ctx);
    }
  }
  if (boxing) {
    d.Space(debug::SpaceScreen);
    // Sorting the corners gives a positive size whichever way the pointer was dragged: a press at
    // 10,10 and a pointer at 100,80 give a rectangle of 90 by 70.
    const Vec2 lo{mathx::Min(pressAt.X, mouse.X), mathx::Min(pressAt.Y, mouse.Y)};
    const Vec2 hi{mathx::Max(pressAt.X, mouse.X), mathx::Max(pressAt.Y, mouse.Y)};
    d.Rect({lo.X, lo.Y, hi.X - lo.X, hi.Y - lo.Y}, th.Box);
  }
}

void DrawPasses3D(render::Renderer& r, Controller3& c, Host3& host, const render::view::View& scene, const Theme3& th) {
  render::view::View ov = scene;
  ov.DoClear = false;
  ov.Label = "sceneview3d.overlay";
  render::ViewFrame& of = r.View(ov);
  c.DrawOverlay(host, of.Debug(), th);
  // The overlay is ended before the axes view is opened, so the axes land on top.
  of.End();

  render::ViewFrame& af = r.View(c.AxesView(scene));
  debug::Draw& d = af.Debug();
  d.Space(debug::SpaceOverlay);
  d.Axes3(mathx::Mat4Identity(), 1);
  af.End();
}

std::pair<render::view::View, bool> Render3D(const Pass3D& p) {
  if (!p.Renderer || !p.Runner || !p.Runner->Scene() || !p.Target || !p.Controller || !p.Host) return {{}, false};
  Controller3& c = *p.Controller;
  // Must come before View(), which takes its viewport from the controller.
  c.SetViewport(float(p.Target->W), float(p.Target->H));
  render::view::View v = c.View();
  v.Target = p.Target->Texture;
  v.DepthTarget = p.Target->Depth;
  // The target size is the bucket's, while the viewport above came from W and H.
  v.TargetW = p.Target->BucketW;
  v.TargetH = p.Target->BucketH;
  v.PixelScale = p.PixelScale;
  v.Clear = p.Clear;
  v.DoClear = false;
  // The editor sees every layer; an empty mask would leave every mesh out.
  v.Layers = ~render::view::LayerMask(0);

  // The runner gets its own labelled copy; v goes on to the overlay passes and back to the caller.
  render::view::View sv = v;
  sv.Label = "sceneview3d.scene";
  scene::frame::Runner& run = *p.Runner;
  // All runner settings must be in place before RenderWorld, which renders through this runner.
  // They are not reset afterwards, so each call sets them anew.
  run.SetPooledTarget(p.Target);
  run.SetFixedView(sv);
  run.SetPreview2DIn3D(true);
  run.SetHidden(p.Hidden);
  run.SetFixedBackdrop(p.Backdrop);
  // Without the callback no world is rendered, but the overlays are still drawn and the result is
  // still true.
  if (p.RenderWorld) p.RenderWorld();

  DrawPasses3D(*p.Renderer, c, *p.Host, v, p.Theme);
  return {v, true};
}

}  // namespace vorn::editor::panels::sceneview
