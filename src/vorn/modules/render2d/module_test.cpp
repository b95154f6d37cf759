/*
 * Tests what the 2D rendering module registers, reads from a project file and attaches to a
 * renderer. Many of the tests build an r2dtest::World and check its manifest, or hand its scene to
 * the function under test. The lifecycle tests drive the module itself in the order New, Init,
 * AttachWorld, DetachWorld, with each world's runner bound to the renderer before the attach. Each
 * test makes its own worlds and modules, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/modules/render2d/fixture_test.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::render2d {
namespace {

namespace mod = vorn::engine::module;
namespace vntext = vorn::format::vntext;

TEST(Render2DModule, RegistersComponentsWithTheirAttributesAndDefaults) {
  r2dtest::World w;
  ASSERT_TRUE(w.manifest);
  const schema::Registry& reg = *w.types->Schema();

  const auto* sprite = reg.ByName("engine.SpriteRenderer");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->Owner, "render2d");
  EXPECT_EQ(sprite->Category, "Rendering");
  EXPECT_EQ(sprite->Icon, "comp.sprite");
  // The whole list is compared in order, so adding, renaming or moving a field of SpriteRenderer
  // fails here.
  std::vector<std::string> keys;
  for (const auto& f : sprite->Fields) keys.push_back(f.Name);
  EXPECT_EQ(keys, (std::vector<std::string>{"sprite", "material", "layer", "order", "tint", "origin", "size", "flipX",
                                            "flipY", "blend", "filter"}));

  // Both the names and the numbers of the enum are fixed here; giving a mode another number fails
  // even if its name stays.
  const auto* scale = reg.EnumOf(schema::NativeOf<render::view::ScaleMode>());
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->name, "engine.ScaleMode");
  EXPECT_EQ(scale->values, (std::vector<schema::EnumValue>{{"free", 0}, {"pixelPerfect", 1}, {"fitVirtual", 2}}));

  // A file that still names the camera "engine.Camera" gets the 2D camera.
  ASSERT_TRUE(w.types->Schema()->Freeze());
  // The two names must lead to the same descriptor pointer, not merely to equal contents.
  const auto* camera = reg.ByName("engine.Camera2D");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(reg.ByName("engine.Camera"), camera);
  EXPECT_EQ(camera->Category, "Camera");

  const Camera2D c = DefaultCamera2D();
  EXPECT_EQ(c.Zoom, 64);
  EXPECT_EQ(c.Mask, -1);
  EXPECT_TRUE(c.Active && c.Clear);
  EXPECT_EQ(c.ClearColor, (mathx::Color{0.04f, 0.05f, 0.07f, 1}));
  EXPECT_EQ(c.Viewport, (mathx::Rect{0, 0, 1, 1}));

  // The systems sit where the frame runner expects them.
  std::vector<std::string> ids;
  // Only the presence of the two ids is checked; their order and any other systems are left open.
  for (const auto& s : w.manifest->Systems) ids.push_back(s.ID);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "render2d.cameras"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "render2d.extract"), ids.end());
  EXPECT_EQ(New()->Info().Codes.size(), 10u);
  EXPECT_EQ(New()->IconDir(), "modules/render2d/res/icons/src");
}

TEST(Render2DModule, TemplatesMakeAUnitSpriteAndADefaultCamera) {
  r2dtest::World w;
  ASSERT_TRUE(w.manifest);
  // Runs the named template's Setup on a fresh node and returns that node's handle.
  auto run = [&](std::string_view id) {
    for (const auto& t : w.manifest->Templates)
      if (t.ID == id) {
        scene::NodeHandle n = w.Node2D("made");
        t.Setup(*w.scene, n);
        return n;
      }
    // ADD_FAILURE lets the lambda go on to return a value, which a fatal ASSERT cannot do here.
    // The empty handle then makes the caller's null check stop the test.
    ADD_FAILURE() << "no template " << id;
    return scene::NodeHandle{};
  };
  scene::NodeHandle sn = run("render2d.sprite");
  SpriteRenderer* sr = scene::Get<SpriteRenderer>(*w.scene, sn);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->Size, (mathx::Vec2{1, 1}));
  EXPECT_EQ(sr->Tint, (mathx::Color{1, 1, 1, 1}));
  EXPECT_EQ(sr->Origin, (mathx::Vec2{0.5f, 0.5f}));
  EXPECT_TRUE(sr->Sprite.Empty());

  scene::NodeHandle cn = run("render2d.camera");
  Camera2D* c = scene::Get<Camera2D>(*w.scene, cn);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Zoom, 64);
  EXPECT_TRUE(c->Active);
}

TEST(Render2DModule, ProjectSectionReadsPixelsPerUnit) {
  r2dtest::World w;
  ASSERT_TRUE(w.manifest);
  // One project text and its outcome. When err is set, loading must fail with that text in the
  // message and ppu and eff are not looked at.
  struct sectionCase {
    const char* name;
    const char* project;
    int32_t ppu;  // expected value
    float eff;    // expected PPU()
    const char* err;
  };
  // A missing field loads as 64, while an explicit 0 stays 0 in PixelsPerUnit and only PPU() turns
  // it into 64. The two expected numbers keep these cases apart.
  const sectionCase cases[] = {
      {"no section", "project {\n}\n", 64, 64, nullptr},
      {"section without the field", "project {\n  render2d {\n  }\n}\n", 64, 64, nullptr},
      {"zero uses 64", "project {\n  render2d {\n    pixelsPerUnit = 0\n  }\n}\n", 0, 64, nullptr},
      {"former id", "project {\n  render {\n    pixelsPerUnit = 32\n  }\n}\n", 32, 32, nullptr},
      {"negative", "project {\n  render2d {\n    pixelsPerUnit = -1\n  }\n}\n", 0, 0,
       "render2d: pixelsPerUnit must not be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = vntext::Parse(c.project, "project.vorn");
    ASSERT_TRUE(parsed) << parsed.error().Text();
    // The lookup below returns pointers into this node's blocks, so the node has to outlive the
    // LoadSections call.
    vntext::Node file = std::move(*parsed);
    // The lookup answers only for heads present in the file. In the "former id" case that is just
    // "render", yet the value is read back as "render2d", so the loader must ask for the older
    // head as well.
    auto s = w.manifest->LoadSections(
        [&](std::string_view head) -> const vntext::Node* {
          for (const auto& b : file.Blocks)
            if (b.Head == head) return &b;
          return nullptr;
        },
        {});
    if (c.err) {
      ASSERT_FALSE(s);
      EXPECT_NE(s.error().Text().find(c.err), std::string::npos) << s.error().Text();
      continue;
    }
    ASSERT_TRUE(s) << s.error().Text();
    auto v = (*s)->Get("render2d");
    ASSERT_TRUE(v.has_value());
    auto st = mod::SectionAs<Settings>(*v);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->PixelsPerUnit, c.ppu);
    EXPECT_EQ(st->PPU(), c.eff);
  }
}

TEST(Render2DModule, PostProcessingSettingIsAnAccessibilityPlayerSetting) {
  r2dtest::World w;
  ASSERT_TRUE(w.manifest);
  auto made = w.manifest->NewSettings();
  ASSERT_TRUE(made.Store) << (made.Err ? made.Err.Text() : "");
  const auto* d = made.Store->Desc(made.Store->Key("render2d.postProcessing"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Owner, "render2d");
  // The flags are compared as one number, so setting or clearing a single flag fails here.
  EXPECT_EQ(d->Flags.Bits, 19);
  EXPECT_EQ(d->Category, "Accessibility");
  EXPECT_EQ(d->Default.I, 1);
}

TEST(Render2DModule, InitFillsTheLightingSubModuleAndToleratesNone) {
  auto m = New();
  mod::InitContext ctx;
  ctx.Problems = std::make_shared<engine::problems::Service>();
  ASSERT_TRUE(m->Init(ctx));
  EXPECT_EQ(m->lighting->problems, ctx.Problems);
  // Built directly instead of through New(), this module must still accept the same context and
  // report success.
  Module bare;
  EXPECT_TRUE(bare.Init(ctx));
}

// A world's two reload checks leave the material cache when it detaches; a renderer closed
// before its worlds detach takes the checks with it, and the detach then leaves it alone.
TEST(Render2DModule, DetachingAWorldTakesItsReloadChecksOutOfTheCache) {
  // The renderer is built from the device and a raw pointer to the files, so both are declared
  // first and are destroyed after it.
  render::testing::FakeDevice dev;
  auto files = render::testing::EngineFiles();
  auto made = render::Renderer::New(dev, files.get(), nullptr, dev.caps, {});
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  std::unique_ptr<render::Renderer> rend = std::move(*made);
  render::material::Cache& cache = rend->Materials();
  // The cache may already hold checks of its own, so the test counts from this number.
  const size_t before = cache.ReloadChecks();

  auto m = New();
  mod::InitContext ic;
  ic.Problems = std::make_shared<engine::problems::Service>();
  ASSERT_TRUE(m->Init(ic));
  r2dtest::World a, b;
  // The attach contexts below name no renderer; the runners receive it here, before either world
  // attaches.
  a.runner->Bind(a.scene.get(), rend.get(), nullptr);
  b.runner->Bind(b.scene.get(), rend.get(), nullptr);
  const mod::AttachContext actx{.World = a.world.get(), .Scene = a.scene.get(), .Play = true};
  const mod::AttachContext bctx{.World = b.world.get(), .Scene = b.scene.get(), .Play = true};
  ASSERT_TRUE(m->AttachWorld(actx));
  ASSERT_TRUE(m->AttachWorld(bctx));
  // Two worlds with two checks each make four; detaching the first leaves the two of the second.
  EXPECT_EQ(cache.ReloadChecks(), before + 4);
  m->DetachWorld(actx);
  EXPECT_EQ(cache.ReloadChecks(), before + 2);

  // The second world is still attached here. Closing must drop its two checks, and the detach
  // comes only after the renderer is gone.
  rend->Close();
  EXPECT_EQ(cache.ReloadChecks(), 0u) << "a closed cache keeps no checks";
  rend.reset();
  m->DetachWorld(bctx);  // must not reach into the destroyed cache
}

TEST(Render2DModule, SpriteMaterialCheckNeedsAResolvableSpriteMaterial) {
  r2dtest::World w;
  scene::NodeHandle n = w.Node2D("s");
  SpriteRenderer& sr = *w.AddSprite(n);
  mod::ValidateContext ctx{w.scene.get(), n, nullptr};
  // A sprite that names no material passes; the check starts only with a set id.
  EXPECT_TRUE(validateSpriteMaterial(ctx, sr).empty());
  // This world was built without a resolver, so no id can be found and the result is MAT004.
  sr.Material.ID = {7, 7};
  auto got = validateSpriteMaterial(ctx, sr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "MAT004");
  EXPECT_EQ(got[0].Help, "Assign an existing material asset; the unresolved AssetID is preserved.");

  // Declared before the world that takes its address. Material {7, 7} exists but has the mesh
  // domain, while {7, 8} has the fixture's default domain, which the check accepts.
  r2dtest::Resolver res;
  res.materials[{7, 7}] = render::testing::FakeMaterial(0, render::shader::Domain::Mesh2D);
  res.materials[{7, 8}] = render::testing::FakeMaterial(0);
  r2dtest::World wr(&res);
  mod::ValidateContext rctx{wr.scene.get(), wr.Node2D("s"), nullptr};
  SpriteRenderer& rsr = *wr.AddSprite(rctx.Node);
  rsr.Material.ID = {7, 7};
  got = validateSpriteMaterial(rctx, rsr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Code, "MAT006");
  EXPECT_EQ(got[0].Message, "SpriteRenderer needs a sprite-domain material");
  EXPECT_TRUE(got[0].BlocksPlay);
  EXPECT_EQ(got[0].Severity, engine::problems::Error);
  rsr.Material.ID = {7, 8};
  EXPECT_TRUE(validateSpriteMaterial(rctx, rsr).empty());
}

}  // namespace
}  // namespace vorn::modules::render2d
