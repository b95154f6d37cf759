// Mesh bounds, camera shapes and the mesh and texture drops of 3D scenes.
#include <cmath>
#include <numbers>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/render3d/editor/editor.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render3d::editor {

namespace ext = vorn::editor::ext;
namespace shape = vorn::editor::core::shape;
namespace errs = vorn::core::errs;
using mathx::Color;
using mathx::Mat4;
using mathx::Vec3;

// Carries the mesh's local bounds through the node's world matrix, so the scene's transforms must
// be up to date before the call.
std::pair<shape::Shape, bool> MeshShape(scene::Scene& s, const asset::Resolver* res, scene::NodeHandle n) {
  const MeshRenderer* m = scene::Get<MeshRenderer>(s, n);
  if (m == nullptr || res == nullptr) return {{}, false};
  render::mesh::Mesh mesh;
  // Resolver::Mesh is not const, while the signature that Bounds registers hands over a const
  // resolver.
  if (!const_cast<asset::Resolver*>(res)->Mesh(m->Mesh.ID, mesh)) return {{}, false};
  shape::Shape out;
  out.Kind = shape::KindBox;
  out.Box = mesh.Bounds.Transformed(s.World4(n));
  return {out, true};
}

void DrawFrustum(render::debug::Draw& d, float fov, float aspect, float depth, Color c, const Mat4& m) {
  // Half the height and half the width of the view at the given depth. With fov 90, depth 1 and
  // aspect 2, h is tan(45°) = 1 and w is 2.
  const float h = std::tan(fov * std::numbers::pi_v<float> / 180 / 2) * depth, w = aspect * h;
  const Vec3 corners[4] = {m.TransformPoint({-w, h, -depth}), m.TransformPoint({w, h, -depth}),
                           m.TransformPoint({w, -h, -depth}), m.TransformPoint({-w, -h, -depth})};
  // The matrix's translation, which is where the camera's own origin lands in the world.
  const Vec3 apex{m.M[12], m.M[13], m.M[14]};
  // Each round draws one edge from the apex and one side of the far rectangle; the modulo closes
  // the rectangle at k = 3, giving 8 lines.
  for (int k = 0; k < 4; ++k) {
    d.Line3(apex, corners[k], c);
    d.Line3(corners[k], corners[(k + 1) % 4], c);
  }
}

void DrawOrthoBox(render::debug::Draw& d, float s, float aspect, float nearZ, float depth, Color c, const Mat4& m) {
  const float w = aspect * s;
  // The corners go round the rectangle, so k and k + 1 are neighbours. In another order the loops
  // below would draw diagonals.
  const float xy[4][2] = {{-w, s}, {w, s}, {w, -s}, {-w, -s}};
  Vec3 nearC[4], farC[4];
  for (int k = 0; k < 4; ++k) {
    nearC[k] = m.TransformPoint({xy[k][0], xy[k][1], -nearZ});
    // Depth counts from the near plane, not from the camera: nearZ 0.1 and depth 5 put the far
    // side at Z -5.1.
    farC[k] = m.TransformPoint({xy[k][0], xy[k][1], -(nearZ + depth)});
  }
  for (int k = 0; k < 4; ++k) {
    d.Line3(nearC[k], nearC[(k + 1) % 4], c);
    d.Line3(farC[k], farC[(k + 1) % 4], c);
    d.Line3(nearC[k], farC[k], c);
  }
}

void Frustums(const shape::OverlayCtx& c) {
  if (!c.Mode3D || c.Scene == nullptr || c.Debug == nullptr) return;
  scene::Scene& s = *c.Scene;
  auto* store = scene::storeOf<Camera3D>(s);
  if (store == nullptr) return;
  store->Each([&](scene::NodeHandle n, Camera3D* cam) {
    // A disabled parent hides the camera too. Active is not looked at, so a camera that is enabled
    // but not active still shows its shape.
    if (s.Space(n) != scene::Space::ThreeD || !s.EffectiveEnabled(n)) return;
    const Mat4 m = s.World4(n);
    // Neither shape reaches to Far. The box is as deep as OrthoSize and starts at the camera's
    // plane when Near is negative; the perspective pyramid is 1 unit deep.
    if (cam->Orthographic)
      DrawOrthoBox(*c.Debug, cam->OrthoSize, c.Aspect, cam->Near < 0 ? 0 : cam->Near, cam->OrthoSize, c.Color, m);
    else
      DrawFrustum(*c.Debug, cam->FOV, c.Aspect, 1, c.Color, m);
  });
}

namespace {

// Adds the renderer both drops start from, or gives null when the component can't be added.
MeshRenderer* r3dDropped(scene::Scene& s, scene::NodeHandle n) {
  MeshRenderer* m = scene::Add<MeshRenderer>(s, n);
  if (m == nullptr) return nullptr;
  *m = DefaultMeshRenderer();
  // Set again on top of the defaults, so a later change to DefaultMeshRenderer does not alter what
  // a drop produces in these fields.
  m->Mesh.SetAssetRefID({});
  m->Texture.SetAssetRefID({});
  m->Color = {1, 1, 1, 1};
  m->Blend = render::sprite::BlendOpaque;
  m->DoubleSided = false;
  m->Layer = 0;
  m->Filter = gpu::FilterLinear;
  return m;
}

}  // namespace

void DropMesh(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id) {
  // A zero id still leaves the node with a renderer, only without a mesh.
  if (MeshRenderer* m = r3dDropped(s, n); m != nullptr && !id.IsZero()) m->Mesh.SetAssetRefID(id);
}

void DropTexture(scene::Scene& s, scene::NodeHandle n, core::ids::AssetID id) {
  MeshRenderer* m = r3dDropped(s, n);
  if (m == nullptr) return;
  // The Plane of Shapes(). It is set before the id is tested, so a zero id gives an untextured
  // plane.
  m->Mesh.SetAssetRefID(asset::BuiltinID(2));
  if (!id.IsZero()) m->Texture.SetAssetRefID(id);
}

errs::Status RunHook(ext::Registry& r) {
  // The name must match the one Module::Register gives the component. The first failed
  // registration ends the hook, and the ones after it are not made.
  if (auto st = r.Bounds("engine.MeshRenderer", MeshShape); !st) return st;
  r.Overlay(Frustums);
  if (auto st = r.AssetDrop("mesh", schema::SpaceKind::ThreeD, DropMesh); !st) return st;
  return r.AssetDrop("texture", schema::SpaceKind::ThreeD, DropTexture);
}

std::shared_ptr<const engine::module::EditorHook> Hook() { return ext::MakeHook(RunHook); }

}  // namespace vorn::modules::render3d::editor
