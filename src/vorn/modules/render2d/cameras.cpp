/*
 * Turns the scene's active 2D cameras into render views for the current frame. The pose comes from
 * the node's world matrix, the target, pixel viewport and pixel scale from the frame runner, and
 * the remaining settings from the component. An optional adjuster may then change the view before
 * the runner receives it with the camera's order.
 */
#include <cmath>

#include "vorn/contracts/camera2d/camera2d.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render2d {

namespace frame = vorn::scene::frame;

void cameras::Run(engine::Context& ctx) {
  frame::Runner* r = engine::base::RunnerOf(ctx);
  // A fixed view on the runner takes the place of the scene's cameras, so none are added.
  if (!r || r->Fixed() || !r->Scene()) return;
  scene::Scene& s = *r->Scene();
  const frame::TargetSize target = r->Target();

  // Looked up every frame: a director added or removed for play counts from the next one.
  static const engine::ServiceKey adjustKey = engine::KeyOf(contracts::camera2d::ServiceID);
  contracts::camera2d::Adjuster* adjust = ctx.World ? ctx.World->Get<contracts::camera2d::Adjuster>(adjustKey) : nullptr;

  scene::ComponentStore<Camera2D>* store = scene::storeOf<Camera2D>(s);
  if (!store) return;
  store->Each([&](scene::NodeHandle n, Camera2D* c) {
    if (!c->Active) return;
    if (s.Space(n) != scene::Space::TwoD || s.Under3D(n)) return;
    const mathx::Mat3 m = s.RenderWorld(n);
    frame::View v{};
    v.ID = r->ViewIDOf(s.ID(n));
    v.OutputID = r->OutputID();
    v.Projection = render::view::Projection2D;
    v.Camera.Position = {m.M[6], m.M[7]};
    // M[0] and M[1] are the turned X axis. A positive scale lengthens it without changing its
    // angle: (0, 2) still gives a quarter turn.
    v.Camera.Rotation = float(std::atan2(double(m.M[1]), double(m.M[0])));
    v.Camera.Zoom = c->Zoom;
    v.Viewport = r->Viewport(c->Viewport);
    v.Target = target.Target;
    v.TargetW = target.W;
    v.TargetH = target.H;
    v.PixelScale = r->PixelScale();
    v.Clear = c->ClearColor;
    v.DoClear = c->Clear;
    v.Layers = uint64_t(c->Mask);
    v.Scale = c->Scale;
    v.Virtual = c->Virtual;
    v.Label = s.Name(n);
    // Comes after the assignments above, which would otherwise overwrite the adjuster's changes.
    if (adjust) adjust->Adjust(n, v);
    r->AddView(c->Order, v);
  });
}

}  // namespace vorn::modules::render2d
