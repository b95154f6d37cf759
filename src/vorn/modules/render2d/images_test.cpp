// Image checks through the OpenGL device on a 3.3 core and an ES 3.0 context (Mesa's
// software renderer where there is no GPU): 2D scenes with lights and an occluder, a
// material override and a post-processing stack, drawn by the module's systems and the
// frame runner into an offscreen target, compared with reference images and probed where
// the behaviour shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/modules/render2d/stock_test.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/embedded.hpp"
#include "vorn/vfs/vfs.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"

namespace vorn::modules::render2d {
namespace {

namespace mod = vorn::engine::module;
namespace frame = vorn::scene::frame;
namespace lighting = vorn::render::lighting;
using gpu::gl33::testing::GLContext;
using H = scene::NodeHandle;

constexpr int64_t kSide = 64;

// Each case runs on a desktop 3.3 core context and on an ES 3.0 one (what WebGL 2 gives),
// against the same references: the ES path draws what the desktop one does.
class Image2D : public ::testing::TestWithParam<GLContext::Kind> {
 protected:
  // Builds from the bottom up: device, file system, renderer, target, types, then scene and
  // runner. A failed assertion leaves the later members unset, which TearDown has to cope with.
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs, then without a device.
    if (!GLContext::Get(GetParam())) GTEST_SKIP() << GLContext::Reason(GetParam());
    auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    dev = std::move(*d);
    // Mounted before the renderer is made, because the renderer is handed this file system for its
    // built-in resources.
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    fs = std::move(*v);
    auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    rend = std::move(*made);
    target = *dev->CreateTexture(
        {.Width = kSide, .Height = kSide, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "test.target"});
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    mod::Registry r(types, nullptr);
    ASSERT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
    ASSERT_TRUE(r.Add(New()));
    auto m = r.Build();
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    scene = scene::New(types, &res);
    runner->Bind(scene.get(), rend.get(), &res);
    // Views go into the texture that draw() reads back, not to a window.
    runner->SetTarget(target, kSide, kSide);
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
    camera = scene->Create2D(scene->Root(), "camera");
    Camera2D* c = scene::Add<Camera2D>(*scene, camera);
    *c = DefaultCamera2D();
    c->Zoom = 8;  // 64 pixels show 8 × 8 world units, centred on the origin
    c->ClearColor = {0, 0, 0, 1};
  }
  void TearDown() override {
    // Null when SetUp skipped or failed before the device was made.
    if (!dev) return;
    world.reset();
    // The renderer was created on the device, so it closes while the device is still open.
    if (rend) rend->Close();
    dev->Close();
  }

  // Runs one whole frame and returns its pixels as 64 × 64 × 4 = 16384 bytes of RGBA. Extraction
  // needs the views from cameras, and Submit needs the extracted buckets and an open renderer
  // frame. The pixels are read only after both frames have ended. It can be called repeatedly in a
  // test to compare pictures before and after a change.
  std::vector<uint8_t> draw() {
    gpu::Frame& f = dev->BeginFrame(kSide, kSide);
    EXPECT_FALSE(rend->BeginFrame(&f, kSide, kSide, 1));
    runner->Prepare(kSide, kSide, 1);
    cameras{}.Run(ctx);
    extract(nullptr).Run(ctx);
    runner->Submit(rend.get());
    rend->EndFrame();
    dev->EndFrame();
    std::vector<uint8_t> px(size_t(kSide * kSide * 4));
    EXPECT_TRUE(dev->ReadPixels(target, 0, 0, kSide, kSide, px).has_value());
    return px;
  }
  // Pixel (12, 32) starts at byte (32 × 64 + 12) × 4 = 8240. Alpha is dropped, and both
  // coordinates must lie in 0 to 63.
  static std::array<int, 3> at(const std::vector<uint8_t>& px, int64_t x, int64_t y) {
    const size_t i = size_t((y * kSide + x) * 4);
    return {px[i], px[i + 1], px[i + 2]};
  }
  // A plain sum from 0 to 765, without the usual weights per channel; enough to tell darker from
  // brighter.
  static int luma(std::array<int, 3> c) { return c[0] + c[1] + c[2]; }
  // The file name does not mention the context, so the desktop and ES runs share one picture per
  // case.
  void compare(const std::string& name, const std::vector<uint8_t>& px) const {
    render::testing::CompareWithReference("src/vorn/render/testdata/render2d-" + name + ".png", uint32_t(kSide),
                                          uint32_t(kSide), px, 40, GetParam() == GLContext::Kind::Desktop);
  }

  // Without a material argument the ID stays empty and the sprite is drawn unlit.
  H sprite(const char* name, mathx::Vec2 at, mathx::Vec2 size, mathx::Color tint, core::ids::AssetID material = {}) {
    H n = scene->Create2D(scene->Root(), name);
    scene->SetPosition(n, at);
    SpriteRenderer* s = scene::Add<SpriteRenderer>(*scene, n);
    *s = DefaultSpriteRenderer();
    s->Size = size;
    s->Tint = tint;
    s->Material.ID = material;
    return n;
  }
  // Strength, range and falloff are the same for all lights, so they differ only in place and
  // colour. Shadows are on, which the occluder case depends on.
  H light(const char* name, mathx::Vec2 at, mathx::Color c) {
    H n = scene->Create2D(scene->Root(), name);
    scene->SetPosition(n, at);
    Light2D* l = scene::Add<Light2D>(*scene, n);
    *l = DefaultLight2D();
    l->Color = c;
    l->Intensity = 1.5f;
    l->Range = 5;
    l->Falloff = 1;
    l->Shadows = true;
    return n;
  }
  // Registers the material with the resolver under its built-in ID, so it must run before a frame
  // that uses it. Any name other than "Lit" gets the flash shader. The name is compared as
  // std::string because two char pointers would compare by address.
  core::ids::AssetID stock(const char* name) {
    const core::ids::AssetID id = *asset::BuiltinMaterialNamed(name);
    res.materials[id] = r2dtest::StockMaterial(name == std::string("Lit") ? "lit" : "flash", id);
    return id;
  }

  // Members are destroyed in reverse order, so the scene and the runner go before the resolver
  // they borrow, and the renderer before its file system and device.
  std::unique_ptr<gpu::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<render::Renderer> rend;
  gpu::Texture target{};
  r2dtest::Resolver res;
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<scene::Scene> scene;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  std::unique_ptr<engine::World> world = engine::NewWorld("image");
  engine::Context ctx{};
  H camera{};
};

// Every TEST_P below runs once per context, with the context's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Contexts, Image2D, ::testing::Values(GLContext::Kind::Desktop, GLContext::Kind::ES),
                         [](const ::testing::TestParamInfo<GLContext::Kind>& i) { return std::string(GLContext::Name(i.param)); });

TEST_P(Image2D, TwoLightsAndAnOccluderCastingAShadow) {
  const core::ids::AssetID lit = stock("Lit");
  sprite("floor", {0, 0}, {8, 8}, {1, 1, 1, 1}, lit);
  light("warm", {-2.5f, 0}, {1, 0.5f, 0.2f, 1});
  light("cool", {2.5f, -2}, {0.2f, 0.5f, 1, 1});
  H wall = scene->Create2D(scene->Root(), "wall");
  scene->SetPosition(wall, {-1, 0});
  LightOccluder2D* o = scene::Add<LightOccluder2D>(*scene, wall);
  *o = DefaultLightOccluder2D();
  // Around its node at (-1, 0) the wall covers x from -1.25 to -0.75 and y from -1 to 1, between
  // the warm light at x = -2.5 and the centre of the view.
  o->Polygon = {{-0.25f, -1}, {0.25f, -1}, {0.25f, 1}, {-0.25f, 1}};
  H envNode = scene->Create2D(scene->Root(), "environment");
  LightingEnvironment2D* env = scene::Add<LightingEnvironment2D>(*scene, envNode);
  *env = DefaultLightingEnvironment2D();
  // A little ambient light keeps the shadow from being fully black.
  env->AmbientColor = {0.1f, 0.1f, 0.1f, 1};
  env->ColorMode = lighting::ColorLDR;
  scene->UpdateTransforms();
  const auto px = draw();
  // Checked before the pixels, so that a light or occluder lost in extraction is not mistaken for
  // a shading error.
  ASSERT_EQ(runner->Bucket(0).Lighting.Lights.size(), 2u);
  ASSERT_EQ(runner->Bucket(0).Lighting.Occluders.size(), 1u);
  // A pixel is 32 + 8 × world coordinate: the warm light at (-2.5, 0) lands on (12, 32), the cool
  // one at (2.5, -2) on (52, 16), and (32, 32) is the origin behind the wall.
  const auto nearWarm = at(px, 12, 32), shadowed = at(px, 32, 32), nearCool = at(px, 52, 16);
  EXPECT_GT(nearWarm[0], nearWarm[2]) << "the warm light is reddish";
  EXPECT_GT(nearCool[2], nearCool[0]) << "the cool light is bluish";
  // Behind the wall (seen from the warm light) and far from the cool one: darker than
  // the same distance on the lit side.
  EXPECT_LT(luma(shadowed), luma(at(px, 12, 40)));
  compare("lit-two-lights-shadow", px);
}

TEST_P(Image2D, AMaterialOverrideChangesOneSpriteOnly) {
  const core::ids::AssetID flash = stock("Flash");
  // Both sprites share tint, size and material, so only the override can make them look different.
  H plain = sprite("plain", {-2, 0}, {3, 3}, {0, 0, 1, 1}, flash);
  H hit = sprite("hit", {2, 0}, {3, 3}, {0, 0, 1, 1}, flash);
  (void)plain;
  // The parameters are stored on the node, not in the shared material; otherwise the left sprite
  // would flash as well.
  ASSERT_TRUE(SetMaterialParameter(*scene, hit, "Flash", schema::Value{.Kind = schema::Kind::Float32, .F = 1}));
  ASSERT_TRUE(SetMaterialParameter(*scene, hit, "FlashColor",
                                   schema::Value{.Kind = schema::Kind::Color, .C = {1, 0, 0, 1}}));
  scene->UpdateTransforms();
  const auto px = draw();
  EXPECT_EQ(runner->Stats().MissingAssets, 0);
  // The sprites are centred at x = -2 and 2, which is 32 - 16 = 16 and 32 + 16 = 48 in pixels.
  const auto left = at(px, 16, 32), right = at(px, 48, 32);
  EXPECT_GT(left[2], 200) << "no override: the blue tint";
  EXPECT_LT(left[0], 40);
  EXPECT_GT(right[0], 200) << "flash override: red";
  EXPECT_LT(right[2], 40);
  compare("material-override-flash", px);

  // An override the shader cannot take keeps the node from drawing.
  scene::Get<MaterialOverride>(*scene, hit)->Values[0].Kind = ParamKind::Vec2;
  // One value of the wrong kind is enough to refuse the whole sprite. It counts as a missing
  // asset, and the dark clear colour shows in its place.
  const auto again = draw();
  EXPECT_EQ(runner->Stats().MissingAssets, 1);
  EXPECT_LT(luma(at(again, 48, 32)), 30);
}

TEST_P(Image2D, BloomAndVignetteOnA2DView) {
  // The tint goes above 1 to give the bloom something brighter than white to spread.
  sprite("hot", {0, 0}, {2, 2}, {4, 3, 2, 1});
  // Covers y from 1 to 4, which is pixel rows 40 to 64, so both probes in row 60 fall on it.
  sprite("floor", {0, 2.5f}, {8, 3}, {0.6f, 0.6f, 0.6f, 1});
  scene->UpdateTransforms();
  // Taken before the camera has a PostProcess component, as the picture without effects.
  const auto before = draw();
  auto reg = render::postfx::NewRegistry();
  auto bloom = reg->NewInstance("postfx.bloom", "bloom");
  auto vig = reg->NewInstance("postfx.vignette", "vignette");
  ASSERT_TRUE(bloom && vig);
  bloom->Enabled = vig->Enabled = true;
  // The setter needs the field's description, which is looked up by name in the registry. The
  // value has to be set before the component is filled, because that takes copies of both
  // instances.
  for (const auto& f : reg->Lookup("postfx.vignette")->Fields)
    if (f.Name == "Intensity") {
      ASSERT_TRUE(SetEffectValue(*vig, f, schema::Value{.Kind = schema::Kind::Float32, .F = 1}));
    }
  *scene::Add<PostProcess>(*scene, camera) = PostProcess{.Enabled = true, .Effects = {*bloom, *vig}};
  const auto after = draw();
  ASSERT_TRUE(runner->Bucket(0).PostProcessOwner);
  ASSERT_NE(runner->Bucket(0).PostProcess, nullptr);
  const render::postfx::Plan& plan = *runner->Bucket(0).PostProcess;
  ASSERT_EQ(plan.States.size(), 2u);
  // An effect that was refused or switched off would still be listed in the plan, so its state is
  // checked too.
  for (const auto& s : plan.States) EXPECT_EQ(s.State, render::postfx::StateActive) << s.InstanceID;
  // The floor is even before the stack; after it the vignette darkens its corners.
  EXPECT_EQ(luma(at(before, 2, 60)), luma(at(before, 32, 60)));
  // The margin of 20 out of 765 keeps rounding noise from passing as a vignette.
  EXPECT_LT(luma(at(after, 2, 60)) + 20, luma(at(after, 32, 60))) << "the vignette darkens the corner";
  compare("postfx-bloom-vignette", after);
}

// The try scenes of the module's documentation load strictly and draw without missing
// assets or frame problems.
TEST_P(Image2D, TryScenesLoadAndDraw) {
  // The textures and materials are registered up front, so that the scenes' references resolve and
  // the missing count below can be zero.
  res.textures[asset::BuiltinID(0x10)] = rend->White();
  stock("Lit");
  stock("Flash");
  for (const char* name : {"Light2D", "MaterialOverride", "PostProcess"}) {
    SCOPED_TRACE(name);
    auto text = vfs::EmbeddedFolder(embedded(), "res/docs")->ReadFile(std::string("try/") + name + ".vnscene");
    ASSERT_TRUE(text);
    auto l = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                  std::string(name) + ".vnscene", types, &res, {.Strict = true}, nullptr);
    ASSERT_FALSE(l.Err) << l.Err.Text();
    // This destroys the scene the runner was bound to in SetUp, so the new one is bound before
    // anything else uses the runner. The fixture's camera handle belongs to the old scene and is
    // not used from here on.
    scene = std::move(l.Scene);
    runner->Bind(scene.get(), rend.get(), &res);
    // The scenes are framed for a window; the small target takes a wider view.
    scene::storeOf<Camera2D>(*scene)->Each([](H, Camera2D* c) { c->Zoom = 6; });
    scene->UpdateTransforms();
    const auto px = draw();
    EXPECT_GT(runner->Stats().Sprites, 0);
    EXPECT_EQ(runner->Stats().MissingAssets, 0);
    // Each lighting diagnostic becomes a failure of its own with its code and message.
    for (const auto& d : LightingDiagnostics(world.get()).List) ADD_FAILURE() << d.Code << " " << d.Message;
    int brightest = 0;
    // Every second pixel in both directions is enough: 32 × 32 = 1024 samples. The sum of 300 asks
    // for one clearly bright spot, not for a certain picture, as these scenes have no reference
    // image.
    for (int64_t y = 0; y < kSide; y += 2)
      for (int64_t x = 0; x < kSide; x += 2) brightest = std::max(brightest, luma(at(px, x, y)));
    EXPECT_GT(brightest, 300) << "something lit or bright";
  }
}

}  // namespace
}  // namespace vorn::modules::render2d
