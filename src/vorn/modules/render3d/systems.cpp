/*
 * Turns the scene's 3D cameras into views and its mesh renderers into draws, once per frame. The
 * cameras system adds one view per usable camera to the runner; the extract system then walks the
 * runner's views and collects meshes into the bucket with the same index. Cameras therefore has to
 * run first. Both return quietly when the runner or its scene is absent.
 */
#include "vorn/engine/base/frame.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"

namespace vorn::modules::render3d {

namespace frame = vorn::scene::frame;

// Fills what depends on the camera and its node; target, clear settings, label and real layer mask
// are left to the caller. Until then the view sees every layer.
render::view::View cameraView(const Camera3D& c, float x, float y, float w, float h, const mathx::Mat4& world) {
  render::view::View v{};
  v.Projection = render::view::ProjectionPerspective;
  v.Camera.Zoom = 1;
  v.PixelsPerUnit = 1;
  v.PixelScale = 1;
  v.ZMin = 0;
  v.ZMax = 1;
  v.Layers = ~uint64_t(0);
  v.Eye = world;
  v.Near = c.Near;
  v.Far = c.Far;
  v.Viewport = {x, y, w, h};
  if (c.Orthographic) {
    v.Projection = render::view::ProjectionOrthographic;
    v.FOV = 0;
    v.OrthoSize = c.OrthoSize;
  } else {
    // Degrees to radians: an FOV of 60 becomes about 1.047.
    v.FOV = 3.1415927f * c.FOV / 180;
  }
  return v;
}

// A runner with a fixed view already has the view it needs, so scene cameras are ignored then.
void cameras::Run(engine::Context& ctx) {
  frame::Runner* r = engine::base::RunnerOf(ctx);
  if (!r || r->Fixed() || !r->Scene()) return;
  scene::Scene& s = *r->Scene();
  const frame::TargetSize target = r->Target();
  scene::ComponentStore<Camera3D>* store = scene::storeOf<Camera3D>(s);
  if (!store) return;
  store->Each([&](scene::NodeHandle n, Camera3D* c) {
    if (!c->Active || s.Space(n) != scene::Space::ThreeD) return;
    const mathx::Rect px = r->Viewport(c->Viewport);
    frame::View v = cameraView(*c, px.X, px.Y, px.W, px.H, s.World4(n));
    v.Target = target.Target;
    v.DepthTarget = r->Depth();
    v.TargetW = target.W;
    v.TargetH = target.H;
    v.PixelScale = r->PixelScale();
    v.Clear = c->ClearColor;
    v.DoClear = c->Clear;
    // The signed mask keeps its bits: -1 becomes all 64 layers.
    v.Layers = uint64_t(c->Mask);
    v.Label = s.Name(n);
    r->AddView(c->Order, v);
  });
}

// The runner must have a scene. A node is drawn when it shares at least one layer bit with the
// mask and is not hidden.
void collect(frame::Runner& r, frame::Bucket& b, uint64_t mask) {
  scene::Scene& s = *r.Scene();
  scene::ComponentStore<MeshRenderer>* store = scene::storeOf<MeshRenderer>(s);
  if (!store) return;
  asset::Resolver* res = r.Resolver();
  frame::Renderer* renderer = r.Renderer();
  // One slot for linear filtering and one for the rest, filled on first use, so the renderer is
  // asked at most twice per call however many meshes there are.
  gpu::Sampler samplers[2]{};
  bool made[2]{};
  frame::Stats& st = r.Counters();
  store->Each([&](scene::NodeHandle n, MeshRenderer* m) {
    if (s.Space(n) != scene::Space::ThreeD) return;
    if ((s.Layers(n) & mask) == 0 || r.Hidden(n)) return;
    const render::mesh::Mesh* mesh = m->Mesh.Mesh(res);
    if (!mesh) {
      // Counted per view, so one missing mesh seen by two cameras adds 2.
      st.MissingAssets++;
      return;
    }
    frame::MeshDraw d{};
    d.Mesh = mesh;
    // An empty or unresolved texture leaves the zero region: the renderer draws white.
    m->Texture.Region(res, d.Texture);
    d.World = s.World4(n);
    const int fi = m->Filter == gpu::FilterLinear ? 1 : 0;
    if (!made[fi] && renderer) {
      samplers[fi] = renderer->Sampler(m->Filter, m->Filter, gpu::WrapClamp, gpu::WrapClamp, false);
      made[fi] = true;
    }
    d.Sampler = samplers[fi];
    d.Color = m->Color;
    d.Blend = m->Blend;
    d.DoubleSided = m->DoubleSided;
    // Keeps the low 16 bits, so layers outside -32768 to 32767 wrap: 70000 becomes 4464.
    d.Layer = int16_t(uint16_t(uint32_t(m->Layer)));
    b.Meshes.push_back(d);
    st.Meshes++;
  });
}

void extract::Run(engine::Context& ctx) {
  frame::Runner* r = engine::base::RunnerOf(ctx);
  if (!r || !r->Scene() || !r->Renderer()) return;
  const std::vector<frame::View>& views = r->Views();
  for (size_t i = 0; i < views.size(); i++)
    if (views[i].Is3D()) collect(*r, r->Bucket(i), views[i].Layers);
}

}  // namespace vorn::modules::render3d
