// The engine's project templates' main scenes, read with both render modules
// registered: their cameras and drawables come out with the components' defaults for
// the fields the files leave out, and each draws what the template promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "vorn/asset/builtin.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/vfs/tree.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render3d/render3d.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::modules::render3d {
namespace {

namespace mod = vorn::engine::module;
namespace frame = vorn::scene::frame;
namespace r2d = vorn::modules::render2d;

// Reads a template's main scene and replaces its placeholders with built-in asset ids, since the
// file holds markers where the loader expects real ids.
std::string templateScene(std::string_view id) {
  auto bytes = engine::res::Files().ReadFile("templates/" + std::string(id) + "/scenes/main.vnscene");
  EXPECT_TRUE(bytes) << bytes.error().Text();
  std::string text(bytes->begin(), bytes->end());
  const std::pair<std::string, std::string> subs[] = {{"{{white}}", asset::BuiltinID(0x10).String()},
                                                      {"{{cube}}", asset::BuiltinID(0x1).String()},
                                                      {"{{plane}}", asset::BuiltinID(0x2).String()}};
  // Each search resumes where the last replacement began. This ends because the inserted id text
  // does not contain the marker it replaces.
  for (const auto& [from, to] : subs)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
  return text;
}

// Registers both render modules, because the template scenes mix their components. The renderer is
// declared after the device and files it is built from, so it is destroyed before them.
struct TemplateScenes : ::testing::Test {
  render2d::r2dtest::Resolver res;
  std::shared_ptr<scene::Types> types;
  std::shared_ptr<mod::Manifest> manifest;
  render::testing::FakeDevice dev;
  std::unique_ptr<vfs::VFS> files = render::testing::EngineFiles();
  std::unique_ptr<frame::Renderer> rend;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  std::unique_ptr<engine::World> world = engine::NewWorld("t");
  engine::Context ctx{};

  void SetUp() override {
    // Set before any scene is loaded, so that the resolver serves the built-in ids which
    // templateScene puts into the text.
    res.builtins = true;
    auto t = engine::base::NewTypes();
    ASSERT_TRUE(t) << t.error().Text();
    types = *t;
    // The core comes first in the list, followed by the two render modules. Without their
    // components registered, the strict load below could not accept the scenes.
    auto m = mod::Load(types, nullptr, {std::make_shared<engine::base::Core>(), r2d::New(), std::make_shared<Module>()});
    ASSERT_TRUE(m) << m.error().Text();
    manifest = *m;
    auto made = frame::Renderer::New(dev, files.get(), nullptr, dev.caps, {});
    ASSERT_TRUE(made) << made.error().Text();
    rend = std::move(*made);
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
  }
  // Loads strictly, so the test fails on scene content that a lenient load might let pass. A load
  // error is recorded without stopping; callers check the returned pointer themselves.
  std::unique_ptr<scene::Scene> load(std::string_view id) {
    auto l = scene::sceneio::Load(templateScene(id), "main.vnscene", types, &res, {.Strict = true}, nullptr);
    EXPECT_FALSE(l.Err) << l.Err.Text();
    return std::move(l.Scene);
  }
  // Draws one frame of the scene. Both camera systems run before both extract systems, so every
  // view exists by the time sprites and meshes are sorted into buckets. Binding again on each call
  // lets one fixture draw several scenes in turn.
  void frameOf(scene::Scene& s) {
    runner->Bind(&s, rend.get(), &res);
    runner->Prepare(1280, 720, 1);
    r2d::cameras{}.Run(ctx);
    cameras{}.Run(ctx);
    r2d::extract(nullptr).Run(ctx);
    extract{}.Run(ctx);
  }
};

TEST_F(TemplateScenes, TwoDTemplateShowsItsSpriteThroughItsCamera) {
  auto s = load("2d");
  ASSERT_TRUE(s);
  // This test looks into the component store before any frame has run, so the scene is flushed
  // first.
  s->Flush();
  r2d::Camera2D* cam = nullptr;
  // Keeps the last camera visited; the single view checked below shows that just one of them
  // draws.
  scene::storeOf<r2d::Camera2D>(*s)->Each([&](scene::NodeHandle, r2d::Camera2D* c) { cam = c; });
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->Active);
  EXPECT_TRUE(cam->Clear);
  // -1 is the mask with every layer bit set.
  EXPECT_EQ(cam->Mask, -1);
  EXPECT_EQ(cam->Zoom, 64);
  frameOf(*s);
  ASSERT_EQ(runner->Views().size(), 1u);
  ASSERT_EQ(runner->Bucket(0).Sprites.size(), 1u);
  const auto& d = runner->Bucket(0).Sprites[0];
  // The sprite is 2 by 2 units, and an origin of (0.5, 0.5) puts its centre on the node.
  EXPECT_EQ(d.Size, (mathx::Vec2{2, 2}));
  EXPECT_EQ(d.Origin, (mathx::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(runner->Stats().MissingAssets, 0);
}

TEST_F(TemplateScenes, ThreeDTemplateShowsPlaneAndCube) {
  auto s = load("3d");
  ASSERT_TRUE(s);
  frameOf(*s);
  ASSERT_EQ(runner->Views().size(), 1u);
  EXPECT_TRUE(runner->Views()[0].DoClear);
  // One draw for the plane and one for the cube. Both meshes resolve, as the missing count below
  // stays 0.
  ASSERT_EQ(runner->Bucket(0).Meshes.size(), 2u);
  EXPECT_EQ(runner->Bucket(0).Meshes[0].Blend, render::sprite::BlendOpaque);
  EXPECT_EQ(runner->Stats().MissingAssets, 0);
}

TEST_F(TemplateScenes, TwoAndAHalfDTemplateDrawsSomething) {
  auto s = load("2.5d");
  ASSERT_TRUE(s);
  frameOf(*s);
  ASSERT_FALSE(runner->Views().empty());
  // The three counters are added up, so the test holds whether the template draws flat sprites,
  // sprites in 3D or meshes.
  EXPECT_GT(runner->Stats().Sprites3D + runner->Stats().Meshes + runner->Stats().Sprites, 0);
  EXPECT_EQ(runner->Stats().MissingAssets, 0);
}

// The try scenes of both modules' documentation read strictly and draw without a
// missing asset.
TEST_F(TemplateScenes, DocumentationTryScenesDraw) {
  // Collects the names of the scenes found, so that the final comparison catches a scene that was
  // removed, renamed or added without updating the list.
  std::vector<std::string> seen;
  for (const auto& src : manifest->declared()->docs) {
    // Other modules may declare docs too; their scenes could need components that this fixture
    // does not register.
    if (src.Owner != "render2d" && src.Owner != "render3d") continue;
    EXPECT_EQ(src.Dir, "modules/" + src.Owner + "/res/docs");
    auto names = src.FS->ReadDir("try");
    ASSERT_TRUE(names) << names.error().Text();
    for (const auto& e : *names) {
      if (!e.Name.ends_with(".vnscene")) continue;
      // Adds the scene's name to a failure message, which would otherwise not tell which pass of
      // the loop failed.
      SCOPED_TRACE(e.Name);
      seen.push_back(e.Name);
      auto bytes = src.FS->ReadFile("try/" + e.Name);
      ASSERT_TRUE(bytes);
      auto l = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                    e.Name, types, &res, {.Strict = true}, nullptr);
      ASSERT_FALSE(l.Err) << l.Err.Text();
      frameOf(*l.Scene);
      // A try scene has exactly one view and at least one sprite or mesh, so a scene that loads
      // but shows nothing still fails.
      EXPECT_EQ(runner->Views().size(), 1u);
      EXPECT_GE(runner->Stats().Sprites + runner->Stats().Meshes, 1);
      EXPECT_EQ(runner->Stats().MissingAssets, 0);
    }
  }
  // Sorted because the names arrive in the order of the modules and their folders, while the
  // expected list is alphabetical.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Camera2D.vnscene", "Camera3D.vnscene", "Light2D.vnscene",
                                            "MaterialOverride.vnscene", "MeshRenderer.vnscene", "PostProcess.vnscene",
                                            "SpriteRenderer.vnscene"}));
}

}  // namespace
}  // namespace vorn::modules::render3d
