/*
 * Runs the 3D camera and mesh systems against a fake device and a stub asset resolver, then checks
 * the views, mesh draws and counters they leave in the frame runner. The fixture builds the types,
 * the manifest, a renderer and a 3D scene, binds them to the runner and publishes the runner as a
 * world service, which is how the systems reach it. Tests that draw set up nodes first and then
 * call Frame, which prepares the runner, adds the views and fills their buckets in that order. Two
 * tests at the top check registration and the node templates without drawing.
 */
#include "vorn/modules/render3d/render3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "vorn/asset/builtin.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render3d {
namespace {

namespace mod = vorn::engine::module;
namespace frame = vorn::scene::frame;

// The renderer is built from dev, files and log, so it is declared after them and is destroyed
// before them. Keep that order when adding members.
struct Render3D : ::testing::Test {
  render2d::r2dtest::Resolver res;
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<scene::Scene> scene;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  render::testing::FakeDevice dev;
  std::unique_ptr<vfs::VFS> files = render::testing::EngineFiles();
  std::vector<std::string> log;
  std::unique_ptr<frame::Renderer> rend;
  std::unique_ptr<engine::World> world = engine::NewWorld("test");
  engine::Context ctx{};
  const core::ids::AssetID cube = asset::BuiltinID(1);

  // The order matters: the module's components have to be registered in the types before the scene
  // is created from them, and the runner can be bound once both scene and renderer exist.
  void SetUp() override {
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    mod::Registry r(types, nullptr);
    ASSERT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    ASSERT_TRUE(r.Add(std::make_shared<Module>()));
    auto m = r.Build();
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    auto made = frame::Renderer::New(dev, files.get(), render::testing::CaptureLog(log), dev.caps, {});
    ASSERT_TRUE(made) << made.error().Text();
    rend = std::move(*made);
    scene = scene::New(types, &res, 0, scene::Space::ThreeD);
    runner->Bind(scene.get(), rend.get(), &res);
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
    // Makes the built-in id 1 resolve to a mesh. The values are made up, but the count of 36 is
    // checked later to prove that a draw points at this entry.
    res.meshes[cube] = render::mesh::Mesh{.VB = {1, 1}, .IB = {2, 1}, .Count = 36, .Vertices = 24, .Bounds = {}};
  }
  scene::NodeHandle node(std::string_view name) { return scene->Create3D(scene->Root(), name); }
  // Returns the component in the scene's store, so a test can change its fields through the
  // pointer until it calls Frame.
  Camera3D* camera(scene::NodeHandle n) {
    Camera3D* c = scene::Add<Camera3D>(*scene, n);
    *c = DefaultCamera3D();
    return c;
  }
  // Sets just the asset id. The mesh itself is looked up during extraction, so an id the resolver
  // does not know shows up as a missing asset and not as an error here.
  MeshRenderer* mesh(scene::NodeHandle n, core::ids::AssetID id) {
    MeshRenderer* m = scene::Add<MeshRenderer>(*scene, n);
    *m = DefaultMeshRenderer();
    m->Mesh.SetAssetRefID(id);
    return m;
  }
  // Cameras must run before extract, because extract walks the views that cameras has added for
  // this frame.
  void Frame(int64_t w = 800, int64_t h = 600) {
    runner->Prepare(w, h, 1);
    cameras{}.Run(ctx);
    extract{}.Run(ctx);
  }
  // Runs a template's setup on a fresh node under the root. An unknown id records a failure and
  // returns an empty handle, as ADD_FAILURE does not stop the test.
  scene::NodeHandle fromTemplate(std::string_view id) {
    for (const auto& t : manifest->Templates)
      if (t.ID == id) {
        scene::NodeHandle n = node("made");
        t.Setup(*scene, n);
        return n;
      }
    ADD_FAILURE() << "no template " << id;
    return {};
  }
};

TEST_F(Render3D, RegistersComponentsTemplatesAndSystems) {
  const auto* cam = types->Schema()->ByName("engine.Camera3D");
  const auto* mr = types->Schema()->ByName("engine.MeshRenderer");
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(mr, nullptr);
  EXPECT_EQ(cam->Owner, "render3d");
  EXPECT_EQ(mr->Icon, "comp.mesh");
  std::vector<std::string> ids;
  for (const auto& t : manifest->Templates)
    if (t.Owner == "render3d") ids.push_back(t.ID);
  // The comparison is ordered: the camera comes first, then the shapes in the order Shapes() lists
  // them.
  EXPECT_EQ(ids, (std::vector<std::string>{"render3d.camera", "render3d.cube", "render3d.plane", "render3d.sphere",
                                           "render3d.cylinder"}));
  std::vector<std::string> systems;
  for (const auto& s : manifest->Systems) systems.push_back(s.ID);
  EXPECT_NE(std::find(systems.begin(), systems.end(), "render3d.cameras"), systems.end());
  EXPECT_NE(std::find(systems.begin(), systems.end(), "render3d.extract"), systems.end());
  const MeshRenderer d = DefaultMeshRenderer();
  EXPECT_EQ(d.Blend, render::sprite::BlendOpaque);
  EXPECT_EQ(d.Filter, gpu::FilterLinear);
}

TEST_F(Render3D, TemplatesPlaceTheCameraAndGiveShapesTheirMeshes) {
  scene::NodeHandle c = fromTemplate("render3d.camera");
  ASSERT_NE(scene::Get<Camera3D>(*scene, c), nullptr);
  const scene::Transform3D t = scene->Local3D(c);
  EXPECT_EQ(t.Position, (mathx::Vec3{0, 2, 6}));
  // The camera's -Z axis points at the origin.
  const mathx::Vec3 fwd = scene->World4(c).TransformDir({0, 0, -1});
  // The distance from (0, 2, 6) to the origin: 0 + 4 + 36 = 40. The unit direction towards the
  // origin is therefore about (0, -0.316, -0.949).
  const float len = std::sqrt(40.0f);
  EXPECT_NEAR(fwd.X, 0, 1e-5);
  EXPECT_NEAR(fwd.Y, -2 / len, 1e-5);
  EXPECT_NEAR(fwd.Z, -6 / len, 1e-5);

  scene::NodeHandle s = fromTemplate("render3d.sphere");
  MeshRenderer* m = scene::Get<MeshRenderer>(*scene, s);
  ASSERT_NE(m, nullptr);
  // The sphere is the third built-in shape, hence id 3.
  EXPECT_EQ(m->Mesh.ID, asset::BuiltinID(3));
  EXPECT_EQ(m->Color, (mathx::Color{1, 1, 1, 1}));
}

TEST_F(Render3D, CameraViewProjectsFromTheNode) {
  scene::NodeHandle n = node("eye");
  scene->SetPosition3D(n, {1, 2, 3});
  Camera3D* c = camera(n);
  c->FOV = 90;
  c->Viewport = {0, 0, 0.5f, 0};  // empty: the whole viewport
  c->Mask = 6;
  c->Order = -1;
  scene::NodeHandle o = node("ortho");
  Camera3D* oc = camera(o);
  oc->Orthographic = true;
  oc->OrthoSize = 7;
  Frame(800, 600);
  ASSERT_EQ(runner->Views().size(), 2u);
  const auto& v = runner->Views()[0];
  EXPECT_EQ(v.Projection, render::view::ProjectionPerspective);
  // 90 degrees become about 1.5708 radians; the component stores degrees, the view radians.
  EXPECT_FLOAT_EQ(v.FOV, 3.1415927f * 90 / 180);
  // Elements 12 and 14 hold the X and Z translation, so the node position (1, 2, 3) gives 1 and 3.
  EXPECT_EQ(v.Eye.M[12], 1);
  EXPECT_EQ(v.Eye.M[14], 3);
  EXPECT_EQ(v.Viewport, (mathx::Rect{0, 0, 800, 600}));
  EXPECT_EQ(v.Layers, 6u);
  // Near and far were not set by the test, so these values come from DefaultCamera3D.
  EXPECT_EQ(v.Near, 0.1f);
  EXPECT_EQ(v.Far, 1000);
  EXPECT_EQ(v.Label, "eye");
  EXPECT_EQ(runner->ViewOrder(0), -1);
  EXPECT_EQ(v.ID, runner->OutputID());
  const auto& ov = runner->Views()[1];
  EXPECT_EQ(ov.Projection, render::view::ProjectionOrthographic);
  EXPECT_EQ(ov.FOV, 0);
  EXPECT_EQ(ov.OrthoSize, 7);
}

TEST_F(Render3D, InactiveCamerasAndCaptureViewsAddNoView) {
  camera(node("off"))->Active = false;
  scene::NodeHandle disabled = node("disabled");
  camera(disabled);
  // The component itself stays active, so a disabled node alone has to be enough to drop the view.
  scene->SetEnabled(disabled, false);
  Frame();
  EXPECT_TRUE(runner->Views().empty());

  camera(node("on"));
  // The selected capture view belongs to the node id {1, 2}, which is not the id of the active
  // camera, so that camera must add nothing.
  runner->SelectCaptureView(runner->ViewIDOf({1, 2}));
  Frame();
  EXPECT_TRUE(runner->Views().empty());
}

// Camera a sees every layer and camera b sees the second layer bit alone. The node "both" is in
// both masks, while "first only" keeps its default layer, which b's mask leaves out. That gives 2
// draws in the first bucket and 1 in the second.
TEST_F(Render3D, EveryVisibleMeshIsDrawnOncePerView) {
  camera(node("a"));
  camera(node("b"))->Mask = 0b10;
  scene::NodeHandle both = node("both");
  scene->SetLayers(both, 0b11);
  MeshRenderer* m = mesh(both, cube);
  m->Layer = 40000;
  m->Color = {1, 0, 0, 1};
  m->DoubleSided = true;
  scene::NodeHandle missing = node("missing");
  scene->SetLayers(missing, 0b11);
  // The resolver has no mesh under this id, and the node is visible to both cameras, so it is
  // counted as missing twice, once per view.
  mesh(missing, {5, 5});
  mesh(node("first only"), cube);
  Frame();
  ASSERT_EQ(runner->Views().size(), 2u);
  ASSERT_EQ(runner->Bucket(0).Meshes.size(), 2u);
  ASSERT_EQ(runner->Bucket(1).Meshes.size(), 1u);
  EXPECT_EQ(runner->Stats().Meshes, 3);
  EXPECT_EQ(runner->Stats().MissingAssets, 2);
  const auto& d = runner->Bucket(1).Meshes[0];
  // The layer is cut to 16 signed bits: 40000 - 65536 = -25536.
  EXPECT_EQ(d.Layer, -25536);
  EXPECT_EQ(d.Color, (mathx::Color{1, 0, 0, 1}));
  EXPECT_TRUE(d.DoubleSided);
  EXPECT_EQ(d.Blend, render::sprite::BlendOpaque);
  EXPECT_TRUE(d.Texture.IsZero());
  EXPECT_NE(d.Mesh, nullptr);
  EXPECT_EQ(d.Mesh->Count, 36);
}

// A fixed view makes the cameras system return early, so the scene's camera adds no second view,
// yet extraction still fills the fixed view's bucket.
TEST_F(Render3D, FixedThreeDViewStillGetsMeshesAndTwoDViewsDoNot) {
  camera(node("ignored"));
  mesh(node("m"), cube);
  render::view::View fixed{};
  fixed.Projection = render::view::ProjectionPerspective;
  // All layer bits are set, so the mask cannot be the reason when a mesh is absent.
  fixed.Layers = ~uint64_t(0);
  runner->SetFixedView(fixed);
  Frame();
  ASSERT_EQ(runner->Views().size(), 1u);
  EXPECT_EQ(runner->Bucket(0).Meshes.size(), 1u);

  // The same scene is drawn again through a 2D view. The empty bucket also shows that the draw of
  // the previous frame does not linger.
  fixed.Projection = render::view::Projection2D;
  runner->SetFixedView(fixed);
  Frame();
  ASSERT_EQ(runner->Views().size(), 1u);
  EXPECT_TRUE(runner->Bucket(0).Meshes.empty());
}

// Cameras needs no renderer and still adds its view, but extract returns before it touches a
// bucket.
TEST_F(Render3D, WithoutARendererNothingIsExtracted) {
  camera(node("c"));
  mesh(node("m"), cube);
  runner->Bind(scene.get(), nullptr, &res);
  Frame();
  ASSERT_EQ(runner->Views().size(), 1u);
  EXPECT_TRUE(runner->Bucket(0).Meshes.empty());
}

}  // namespace
}  // namespace vorn::modules::render3d
