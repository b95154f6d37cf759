// Image checks through the OpenGL device on a 3.3 core and an ES 3.0 context (Mesa's
// software renderer where there is no GPU): scenes of sprites, cameras and meshes drawn by
// the two render modules' systems and the frame runner into an offscreen target, read back
// and probed pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/mesh/data.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::render3d {
namespace {

namespace mod = vorn::engine::module;
namespace frame = vorn::scene::frame;
namespace r2d = vorn::modules::render2d;
using gpu::gl33::testing::GLContext;

constexpr int64_t kSide = 64;

// Each case runs on a desktop 3.3 core context and on an ES 3.0 one (what WebGL 2 gives).
class SceneImage : public ::testing::TestWithParam<GLContext::Kind> {
 protected:
  void SetUp() override {
    if (!GLContext::Get(GetParam())) GTEST_SKIP() << GLContext::Reason(GetParam());
    auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    dev = std::move(*d);
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    fs = std::move(*v);
    auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    rend = std::move(*made);
    target = *dev->CreateTexture(
        {.Width = kSide, .Height = kSide, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "test.target"});
    depth = *dev->CreateTexture(
        {.Width = kSide, .Height = kSide, .Format = gpu::FormatDepth, .Data = std::nullopt, .Label = "test.depth"});

    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    mod::Registry r(types, nullptr);
    ASSERT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    ASSERT_TRUE(r.Add(r2d::New()));
    ASSERT_TRUE(r.Add(std::make_shared<Module>()));
    auto m = r.Build();
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    scene = scene::New(types, &res);
    runner->Bind(scene.get(), rend.get(), &res);
    runner->SetTarget(target, kSide, kSide);
    runner->SetDepthTarget(depth);
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
  }
  void TearDown() override {
    if (!dev) return;
    if (rend) rend->Close();
    for (auto& [id, mesh] : res.meshes) mesh.Destroy(*dev);
    dev->Close();
  }

  // One engine frame of the render phases: the systems in the order the engine runs them.
  std::vector<uint8_t> draw() {
    gpu::Frame& f = dev->BeginFrame(kSide, kSide);
    EXPECT_FALSE(rend->BeginFrame(&f, kSide, kSide, 1));
    runner->Prepare(kSide, kSide, 1);
    r2d::cameras{}.Run(ctx);
    cameras{}.Run(ctx);
    r2d::extract(nullptr).Run(ctx);
    extract{}.Run(ctx);
    runner->Submit(rend.get());
    rend->EndFrame();
    dev->EndFrame();
    std::vector<uint8_t> px(size_t(kSide * kSide * 4));
    EXPECT_TRUE(dev->ReadPixels(target, 0, 0, kSide, kSide, px).has_value());
    return px;
  }
  static std::array<int, 3> at(const std::vector<uint8_t>& px, int64_t x, int64_t y) {
    const size_t i = size_t((y * kSide + x) * 4);
    return {px[i], px[i + 1], px[i + 2]};
  }
  static void expectNear(std::array<int, 3> got, std::array<int, 3> want, const char* where) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], want[c], 8) << where << " channel " << c;
  }

  std::unique_ptr<gpu::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<render::Renderer> rend;
  gpu::Texture target{}, depth{};
  render2d::r2dtest::Resolver res;
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<scene::Scene> scene;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  std::unique_ptr<engine::World> world = engine::NewWorld("image");
  engine::Context ctx{};
};

INSTANTIATE_TEST_SUITE_P(Contexts, SceneImage, ::testing::Values(GLContext::Kind::Desktop, GLContext::Kind::ES),
                         [](const ::testing::TestParamInfo<GLContext::Kind>& i) { return std::string(GLContext::Name(i.param)); });

TEST_P(SceneImage, SpritesByLayerUnderA2DCamera) {
  scene::NodeHandle cam = scene->Create2D(scene->Root(), "camera");
  r2d::Camera2D* c = scene::Add<r2d::Camera2D>(*scene, cam);
  *c = r2d::DefaultCamera2D();
  c->Zoom = 8;  // 64 pixels show 8 × 8 world units
  c->ClearColor = {0, 0, 1, 1};
  auto sprite = [&](const char* name, mathx::Vec2 at, mathx::Color tint, int32_t layer) {
    scene::NodeHandle n = scene->Create2D(scene->Root(), name);
    scene->SetPosition(n, at);
    r2d::SpriteRenderer* s = scene::Add<r2d::SpriteRenderer>(*scene, n);
    *s = r2d::DefaultSpriteRenderer();
    s->Size = {2, 2};
    s->Tint = tint;
    s->Layer = layer;
  };
  // Added on top first: the layer, not the store order, puts green over red.
  sprite("green", {1, 0}, {0, 1, 0, 1}, 1);
  sprite("red", {0, 0}, {1, 0, 0, 1}, 0);
  sprite("below", {0, 3}, {1, 1, 0, 1}, 0);  // +Y is down on screen
  const auto px = draw();
  expectNear(at(px, 2, 2), {0, 0, 255}, "corner (clear colour)");
  expectNear(at(px, 26, 32), {255, 0, 0}, "red sprite left of centre");
  expectNear(at(px, 36, 32), {0, 255, 0}, "green sprite over red");
  expectNear(at(px, 32, 56), {255, 255, 0}, "sprite below the centre");
  EXPECT_EQ(runner->Stats().Sprites, 3);
}

TEST_P(SceneImage, CubeSeenByAPerspectiveCamera) {
  const core::ids::AssetID cube = asset::BuiltinID(1);
  auto uploaded = render::mesh::Upload(*dev, render::mesh::Cube(1.0f), "cube");
  ASSERT_TRUE(uploaded) << uploaded.error().Text();
  res.meshes[cube] = *uploaded;

  scene::NodeHandle cam = scene->Create3D(scene->Root(), "camera");
  scene->SetPosition3D(cam, {0, 0, 3});
  Camera3D* c = scene::Add<Camera3D>(*scene, cam);
  *c = DefaultCamera3D();
  c->ClearColor = {0, 0, 0, 1};
  scene::NodeHandle box = scene->Create3D(scene->Root(), "box");
  MeshRenderer* m = scene::Add<MeshRenderer>(*scene, box);
  *m = DefaultMeshRenderer();
  m->Mesh.SetAssetRefID(cube);
  m->Color = {1, 0, 0, 1};
  auto px = draw();
  expectNear(at(px, 32, 32), {255, 0, 0}, "cube in the centre");
  expectNear(at(px, 2, 2), {0, 0, 0}, "corner (clear colour)");
  EXPECT_EQ(runner->Stats().Meshes, 1);

  // Orthographic with half-height 2: the unit cube covers a quarter of the height.
  c->Orthographic = true;
  c->OrthoSize = 2;
  px = draw();
  expectNear(at(px, 32, 32), {255, 0, 0}, "ortho cube in the centre");
  expectNear(at(px, 32, 14), {0, 0, 0}, "ortho: above the cube");
  expectNear(at(px, 32, 26), {255, 0, 0}, "ortho: inside the cube's top edge");
}

// The SpriteRenderer demo scene: the blue sprite's order puts it over the red one, and
// moving it behind the backdrop shows red where they overlap.
TEST_P(SceneImage, TrySceneSpriteOrderDecidesTheOverlap) {
  res.textures[asset::BuiltinID(0x10)] = rend->White();
  auto text = vfs::EmbeddedFolder(r2d::embedded(), "res/docs")->ReadFile("try/SpriteRenderer.vnscene");
  ASSERT_TRUE(text);
  auto l = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                "SpriteRenderer.vnscene", types, &res, {.Strict = true}, nullptr);
  ASSERT_FALSE(l.Err) << l.Err.Text();
  scene = std::move(l.Scene);
  runner->Bind(scene.get(), rend.get(), &res);
  auto px = draw();
  auto mid = at(px, 32, 32);
  EXPECT_GT(mid[2], mid[0]) << "order 1: blue over red";
  r2d::SpriteRenderer* front = scene::Get<r2d::SpriteRenderer>(*scene, scene->Find(scene->Root(), "Front"));
  ASSERT_NE(front, nullptr);
  front->Order = -1;
  px = draw();
  mid = at(px, 32, 32);
  EXPECT_GT(mid[0], mid[2]) << "order -1: red over blue";
}

// The MeshRenderer demo scene: its camera faces the back of a single-sided plane, which
// shows only once the renderer draws both sides.
TEST_P(SceneImage, TryScenePlaneShowsItsBackOnlyWhenDoubleSided) {
  const core::ids::AssetID planeID = asset::BuiltinID(2);
  auto data = asset::BuiltinMesh(planeID);
  ASSERT_TRUE(data);
  auto plane = render::mesh::Upload(*dev, *data, "plane");
  ASSERT_TRUE(plane) << plane.error().Text();
  res.meshes[planeID] = *plane;
  auto text = vfs::EmbeddedFolder(embedded(), "res/docs")->ReadFile("try/MeshRenderer.vnscene");
  ASSERT_TRUE(text);
  auto l = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                "MeshRenderer.vnscene", types, &res, {.Strict = true}, nullptr);
  ASSERT_FALSE(l.Err) << l.Err.Text();
  scene = std::move(l.Scene);
  runner->Bind(scene.get(), rend.get(), &res);
  // Scene files hold sRGB colours; what reaches the target is compared with the clear
  // colour in a corner the plane never covers.
  auto px = draw();
  const auto clear = at(px, 1, 1);
  expectNear(at(px, 32, 32), clear, "single-sided: the back face is culled");
  // The plane's renderer (the scene also holds a cube, away from both sampled pixels, so
  // the page shows a mesh before the plane is made double-sided).
  MeshRenderer* m = nullptr;
  int meshes = 0;
  scene::storeOf<MeshRenderer>(*scene)->Each([&](scene::NodeHandle, MeshRenderer* mr) {
    ++meshes;
    if (mr->Mesh.ID == planeID) m = mr;
  });
  EXPECT_EQ(meshes, 2);
  ASSERT_NE(m, nullptr);
  m->DoubleSided = true;
  px = draw();
  expectNear(at(px, 1, 1), clear, "double-sided: the corner stays clear");
  const auto mid = at(px, 32, 32);
  EXPECT_GT(mid[0], clear[0] + 100) << "double-sided: the orange plane shows";
  EXPECT_GT(mid[0], mid[1]);
  EXPECT_GT(mid[1], mid[2]);
}

}  // namespace
}  // namespace vorn::modules::render3d
