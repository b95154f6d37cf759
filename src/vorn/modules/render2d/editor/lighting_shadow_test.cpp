// The shadow mask preview on Mesa's software GL: a lit view with two shadowed lights and
// an occluder between them; the preview lists both lights, copies the chosen one's mask
// after the frame's views and shows it from the next frame; compared with a reference.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include <optional>
#include <vector>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/modules/render2d/editor/lighting.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace svc = vorn::editor::core::services;
namespace lt = vorn::render::lighting;

// The Scene View's lighting as the preview asks it: one fixed output.
class shadowBridge final : public svc::LightingViewBridge {
 public:
  vorn::core::ids::NodeID LightingEnvironmentPreview() override { return {}; }
  svc::ViewID LightingOutput() override { return 77; }
  std::pair<bool, uint8_t> LightingView() override { return {true, 0}; }
  svc::WorldRef LightingWorld() override { return nullptr; }
  void SetLightingEnvironmentPreview(vorn::core::ids::NodeID) override {}
  void SetLightingView(bool, uint8_t) override {}
};

class ShadowMaskPreview : public r2detest::PreviewRig {
 protected:
  ShadowMaskPreview() : PreviewRig(240, 400) {}
  void SetUp() override {
    PreviewRig::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ed.SceneLighting = std::make_shared<shadowBridge>();
    auto id = asset::BuiltinShaderNamed("Lit");
    ASSERT_TRUE(id);
    auto art = asset::DecodeShader(*asset::BuiltinShader(*id));
    ASSERT_TRUE(art);
    auto sh = art->Runtime(*id, "Lit");
    lit = render::material::Material::New("Lit", sh, sh->Variants[0].Mask, sh->Blend);
    ASSERT_NE(lit, nullptr);
    ASSERT_TRUE(view.Ensure(rig.r->Device(), gpu::FormatSRGBA8, "shadow.scene", 128, 128, true));
  }
  void TearDown() override {
    le.preview.close();
    view.Close(rig.r.get());
  }
  // One frame: the lit view renders, then the UI draws the preview, then the hooks run.
  void frame() {
    gpu::Frame& gf = rig.dev->BeginFrame(200, 300);
    ASSERT_FALSE(rig.r->BeginFrame(&gf, 200, 300, 1));
    render::rt::Target* t = view.Get();
    render::view::View v;
    v.ID = v.OutputID = {77, {}};
    v.Target = t->Texture;
    v.DepthTarget = t->Depth;
    v.TargetW = t->BucketW;
    v.TargetH = t->BucketH;
    v.Viewport = {0, 0, 128, 128};
    v.Camera = {{0, 0}, 0, 32};
    v.PixelScale = 1;
    v.DoClear = true;
    v.Clear = {0, 0, 0, 1};
    v.Label = "shadow scene";
    render::ViewFrame& vf = rig.r->View(v);
    input.Reset();
    input.HasEnvironment = true;
    input.Environment.MaxShadowedLights = 4;
    for (uint64_t i = 1; i <= 2; ++i) {
      lt::Light l;
      l.ID = {0, i};
      l.Type = lt::TypePoint;
      l.Position = i == 1 ? vorn::core::mathx::Vec2{-1, 0.5f} : vorn::core::mathx::Vec2{1, -0.5f};
      l.Color = {1, 1, 1, 1};
      l.Intensity = 1;
      l.Range = 3;
      l.Height = 0.5f;
      l.Falloff = 1;
      l.Layers = ~uint64_t(0);
      l.ShadowCasterMask = ~uint64_t(0);
      l.Shadows = true;
      input.Lights.push_back(l);
    }
    input.Points = {{-0.15f, -0.6f}, {0.15f, -0.6f}, {0.15f, 0.6f}, {-0.15f, 0.6f}};
    lt::Occluder o;
    o.ID = {0, 9};
    o.First = 0;
    o.Count = 4;
    o.Closed = true;
    o.Layers = ~uint64_t(0);
    input.Occluders.push_back(o);
    EXPECT_FALSE(vf.Lighting(&input));
    render::sprite::Draw d;
    d.VisibilityLayers = ~uint64_t(0);
    d.Origin = {0.5f, 0.5f};
    d.Region = rig.r->White();
    d.Size = {4, 4};
    d.Tint = {1, 1, 1, 1};
    d.Material = lit.get();
    d.Lighting = true;
    vf.Sprite(d);
    vf.End();
    drv.Frame([&](ui::core::Context&) { le.preview.draw(ed); });
    ed.RunRenderHooks();
    rig.r->EndFrame();
    rig.dev->EndFrame();
  }

  lightingEditor le;
  vorn::editor::core::offscreen::Target view;
  render::material::MaterialRef lit;
  lt::Input input;
};

TEST_F(ShadowMaskPreview, TheChosenLightsMaskIsCopiedAfterTheViews) {
  frame();
  ASSERT_EQ(le.preview.layers.size(), 2u) << "both shadowed lights have a mask";
  EXPECT_EQ(le.preview.reason, "");
  frame();
  EXPECT_EQ(le.preview.layers.size(), 2u) << "the layers are rebuilt each draw, not added to";
  ASSERT_TRUE(le.preview.ready) << le.preview.reason;
  EXPECT_EQ(le.preview.light, (vorn::core::ids::NodeID{0, 1}));
  std::vector<uint8_t> px(192 * 192 * 4);
  ASSERT_TRUE(rig.dev->ReadPixels(le.preview.target, 0, 0, 192, 192, px));
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/shadow-mask.png", 192, 192, px,
                                        60);
  // Some of the mask is visible and some is occluded.
  int white = 0, black = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    if (px[i] > 200) ++white;
    if (px[i] < 50) ++black;
  }
  EXPECT_GT(white, 0);
  EXPECT_GT(black, 0);
  // Held over the mask for half a second, the pointer brings up the legend; over the
  // light choice, the resource's size and layer count.
  auto hoverFor = [&](float x, float y) {
    drv.Move(x, y);
    frame();
    drv.Time += 0.6;
    frame();
    return ui::uitest::Dump(drv.Ctx().List());
  };
  std::optional<ui::core::Rect> mask;
  for (const auto& cmd : drv.Ctx().List().Stream(0))
    if (cmd.kind == ui::draw::cmdTexture && cmd.rect.W == 112) mask = ui::core::Rect{cmd.rect.X, cmd.rect.Y, cmd.rect.W, cmd.rect.H};
  ASSERT_TRUE(mask) << "the 112-pixel mask image";
  EXPECT_NE(hoverFor(mask->X + 50, mask->Y + 50).find("White is visible;"), std::string::npos);
  const float row = drv.Ctx().Theme.RowHeight;
  EXPECT_NE(hoverFor(200, mask->Y - 2 * row).find("Shadow masks: "), std::string::npos) << "the light choice's row";
  // Not drawn since the last tick: the texture goes back.
  le.preview.seen = false;
  le.tick();
  EXPECT_TRUE(le.preview.target.IsZero());
}

// The light choices: two lights whose nodes are both named Lamp are told apart by their
// own array layers, a light whose node is not in the scene by its short identifier, and
// a rename is picked up on the next draw.
TEST(ShadowMaskChoices, SharedNamesCarryTheirOwnArrayLayers) {
  auto types = r2detest::Types();
  ASSERT_NE(types, nullptr);
  auto s = scene::New(types);
  // Siblings' names are kept apart by the scene: the second lamp hangs under another node.
  const scene::NodeHandle a = s->Create2D(s->Root(), "Lamp");
  const scene::NodeHandle b = s->Create2D(s->Create2D(s->Root(), "Hall"), "Lamp");
  const scene::NodeHandle c = s->Create2D(s->Root(), "Torch");
  const vorn::core::ids::NodeID gone{0xabcdef12u, 7};
  shadowResourcePreview p;
  p.layers = {{.Layer = 0, .Light = s->ID(a)}, {.Layer = 1, .Light = s->ID(b)}, {.Layer = 2, .Light = s->ID(c)},
              {.Layer = 3, .Light = gone}};
  p.light = s->ID(c);
  p.syncChoices(s.get());
  EXPECT_EQ(p.index, 2) << "the chosen light's position";
  EXPECT_EQ(p.labels[0], "Lamp, array layer 0");
  EXPECT_EQ(p.labels[1], "Lamp, array layer 1");
  EXPECT_EQ(p.labels[2], "Torch");
  EXPECT_EQ(p.labels[3], gone.Short());
  // Renamed, the second lamp no longer shares its name: both labels are plain again.
  s->SetName(b, "Spot");
  p.syncChoices(s.get());
  EXPECT_EQ(p.labels[0], "Lamp");
  EXPECT_EQ(p.labels[1], "Spot");
  // Without a scene, every light is known by its identifier.
  p.syncChoices(nullptr);
  EXPECT_EQ(p.labels[0], s->ID(a).Short());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
