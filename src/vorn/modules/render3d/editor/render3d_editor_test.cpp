// The 3D render editor part: the camera shapes' geometry, which cameras the overlay
// draws, and a texture dropped into a 3D scene becoming a textured built-in plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render3d/editor/editor.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::modules::render3d::editor {
namespace {

using mathx::Vec3;

// The extent of the drawn points along each axis.
struct r3dExtent {
  // The limits start inside out, so the first point replaces both. If nothing was drawn, lo stays
  // above hi and the comparisons fail.
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};
// Reads the world-space vertices only, since that is where the camera shapes are drawn.
r3dExtent extentOf(const render::debug::Draw& d) {
  r3dExtent e;
  for (const auto& v : d.Vertices(render::debug::SpaceWorld)) {
    e.lo = {std::min(e.lo.X, v.Pos.X), std::min(e.lo.Y, v.Pos.Y), std::min(e.lo.Z, v.Pos.Z)};
    e.hi = {std::max(e.hi.X, v.Pos.X), std::max(e.hi.Y, v.Pos.Y), std::max(e.hi.Z, v.Pos.Z)};
  }
  return e;
}

// Registers the engine core and this module, so that scenes made from the returned types can hold
// MeshRenderer and Camera3D. The registry is needed only while building; the types outlive it.
std::shared_ptr<scene::Types> r3dTypes() {
  auto t = *engine::base::NewTypes();
  engine::module::Registry r(t, nullptr);
  EXPECT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  EXPECT_TRUE(r.Add(std::make_shared<render3d::Module>()));
  EXPECT_TRUE(r.Build());
  return t;
}

// One mesh of the unit cube's bounds, whatever is asked.
class r3dOneMesh final : public asset::Resolver {
 public:
  uint32_t Generation() const override { return 1; }
  bool Mesh(const core::ids::AssetID& id, render::mesh::Mesh& out) override {
    // An empty id is the one case that fails, which lets the bounds test cover a node without a
    // mesh.
    if (id.IsZero()) return false;
    out.Bounds = {{-1, -1, -1}, {1, 1, 1}};
    return true;
  }
  asset::Blob Prefab(const core::ids::AssetID&) override { return nullptr; }
  asset::Blob Scene(const core::ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID&, render::texture::Region&) override { return false; }
};

// A mesh node's bounds are the mesh's box through the node's whole world transform:
// scaled twice along X, turned a quarter round Z and moved, the unit cube covers X 4..6,
// Y -2..2 and Z -1..1; without a resolver or a mesh there is no shape.
TEST(Render3DEditor, MeshBoundsFollowTheNodesRotationAndScale) {
  auto types = r3dTypes();
  auto s = scene::New(types);
  const scene::NodeHandle n = s->Create3D(s->Root(), "mesh");
  // Scaling takes X from -1..1 to -2..2, the quarter turn swaps the X and Y extents, and the move
  // adds 5 to X: -1..1 becomes 4..6. Bounds that ignored the rotation would give X 3..7.
  s->SetLocal3D(n, {.Position = {5, 0, 0},
                    .Rotation = mathx::QuatAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2),
                    .Scale = {2, 1, 1}});
  auto* m = scene::Add<MeshRenderer>(*s, n);
  // Any nonzero id will do, as r3dOneMesh answers them all with the same box.
  m->Mesh.ID = {1, 2};
  // MeshShape reads the world matrix, which must take in the new local transform first.
  s->UpdateTransforms();
  r3dOneMesh res;
  auto [shape, ok] = MeshShape(*s, &res, n);
  ASSERT_TRUE(ok);
  EXPECT_EQ(shape.Kind, vorn::editor::core::shape::KindBox);
  EXPECT_NEAR(shape.Box.Min.X, 4, 1e-4);
  EXPECT_NEAR(shape.Box.Max.X, 6, 1e-4);
  EXPECT_NEAR(shape.Box.Min.Y, -2, 1e-4);
  EXPECT_NEAR(shape.Box.Max.Y, 2, 1e-4);
  EXPECT_NEAR(shape.Box.Min.Z, -1, 1e-4);
  EXPECT_NEAR(shape.Box.Max.Z, 1, 1e-4);
  // The node still has its mesh here, so only the missing resolver can cause the refusal.
  EXPECT_FALSE(MeshShape(*s, nullptr, n).second);
  m->Mesh.ID = {};
  EXPECT_FALSE(MeshShape(*s, &res, n).second);
}

// Both shapes are drawn with the identity matrix, so the extents are in camera space: the view
// goes down -Z and aspect 2 makes X twice Y.
TEST(Render3DEditor, CameraShapesSpanTheViewAtTheirDepth) {
  gpu::null::Device dev;
  // One shape with its expected corners and line count. A pyramid has 4 edges from the apex and 4
  // far sides; a box has 4 near sides, 4 far sides and 4 joining edges.
  struct Row {
    const char* name;
    bool ortho;
    float nearZ;
    Vec3 lo, hi;
    int64_t lines;
  } rows[] = {
      {"perspective 90 degrees, twice as wide", false, 0, {-2, -1, -1}, {2, 1, 0}, 8},
      {"orthographic size 5, near 0.1", true, 0.1f, {-10, -5, -5.1f}, {10, 5, -0.1f}, 12},
      {"orthographic from the camera's plane", true, 0, {-10, -5, -5}, {10, 5, 0}, 12},
  };
  for (const auto& r : rows) {
    // A new Draw for each row, so that neither the count nor the extent includes the lines of the
    // row before.
    auto d = *render::debug::Draw::New(dev, 1 << 12);
    if (r.ortho)
      DrawOrthoBox(d, 5, 2, r.nearZ, 5, {1, 1, 1, 1}, mathx::Mat4Identity());
    else
      DrawFrustum(d, 90, 2, 1, {1, 1, 1, 1}, mathx::Mat4Identity());
    // The count is in vertices, two for each line.
    EXPECT_EQ(d.Counts().World / 2, r.lines) << r.name;
    const r3dExtent e = extentOf(d);
    EXPECT_NEAR(e.lo.X, r.lo.X, 1e-4) << r.name;
    EXPECT_NEAR(e.hi.Y, r.hi.Y, 1e-4) << r.name;
    // In the row with near 0.1 the far side lies at -(0.1 + 5) = -5.1, which shows that depth is
    // added to the near distance.
    EXPECT_NEAR(e.lo.Z, r.lo.Z, 1e-4) << r.name;
    EXPECT_NEAR(e.hi.Z, r.hi.Z, 1e-4) << r.name;
  }
}

TEST(Render3DEditor, TheOverlayDrawsEnabled3DCamerasIn3DViewsOnly) {
  auto types = r3dTypes();
  auto s = scene::New(types, nullptr);
  const auto cam = s->Create3D(s->Root(), "cam");
  *scene::Add<Camera3D>(*s, cam) = DefaultCamera3D();
  const auto off = s->Create3D(s->Root(), "off");
  // The camera below is itself left enabled and only its parent is off, so the test needs Frustums
  // to ask for the effective state and not the node's own flag.
  s->SetEnabled(off, false);
  *scene::Add<Camera3D>(*s, s->Create3D(off, "hidden")) = DefaultCamera3D();
  s->Flush();
  s->UpdateTransforms();
  gpu::null::Device dev;
  auto d = *render::debug::Draw::New(dev, 1 << 12);
  vorn::editor::core::shape::OverlayCtx c;
  c.Scene = s.get();
  c.Debug = &d;
  c.Aspect = 1;
  // Mode3D has not been set yet. The scene and the debug draw are already in place, so the view
  // mode alone must stop the drawing.
  Frustums(c);
  EXPECT_EQ(d.Counts().World, 0) << "a 2D view";
  c.Mode3D = true;
  Frustums(c);
  // The default camera is perspective, which makes 8 lines; drawing the hidden one as well would
  // make 16.
  EXPECT_EQ(d.Counts().World / 2, 8) << "one camera: the disabled one is not drawn";
}

TEST(Render3DEditor, ADroppedTextureIsATexturedPlaneAndTheHookRegistersBothDrops) {
  auto types = r3dTypes();
  auto s = scene::New(types, nullptr);
  const auto n = s->Create3D(s->Root(), "tex");
  const core::ids::AssetID tex{7, 9};
  // Called directly first, to check the component it leaves on the node; the registration through
  // the hook is checked separately below.
  DropTexture(*s, n, tex);
  const MeshRenderer* m = scene::Get<MeshRenderer>(*s, n);
  ASSERT_NE(m, nullptr);
  // The same built-in mesh that Shapes() lists as Plane.
  EXPECT_EQ(m->Mesh.ID, asset::BuiltinID(2));
  EXPECT_EQ(m->Texture.ID, tex);
  EXPECT_EQ(m->Color.R, 1);
  EXPECT_EQ(m->Blend, render::sprite::BlendOpaque);
  EXPECT_EQ(m->Filter, gpu::FilterLinear);
  EXPECT_FALSE(m->DoubleSided);
  vorn::editor::ext::Templates templates;
  vorn::editor::ext::Shapes shapes;
  // The hook adds its drops to templates and its bounds and overlay to shapes, so these two and
  // the schema are supplied while the other services stay null.
  vorn::editor::ext::Registry reg(vorn::editor::ext::Deps{nullptr, nullptr, nullptr, nullptr, &templates, &shapes,
                                                          nullptr, types->Schema()});
  ASSERT_TRUE(reg.Run("render3d", Hook()));
  EXPECT_NE(templates.DropFor("texture", schema::SpaceKind::ThreeD, false), nullptr);
  EXPECT_NE(templates.DropFor("mesh", schema::SpaceKind::ThreeD, false), nullptr);
  // Drops are kept by space: a texture dropped in a 2D scene must not find the 3D handler.
  EXPECT_EQ(templates.DropFor("texture", schema::SpaceKind::TwoD, false), nullptr);
}

}  // namespace
}  // namespace vorn::modules::render3d::editor
