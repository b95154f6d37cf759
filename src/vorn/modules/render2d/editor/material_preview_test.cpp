// The material preview on Mesa's software GL: the built-in Default and Additive shaders
// drawn on the preview's 2 × 2 sprite, the premultiplied one over transparent black and the
// additive one over opaque dark grey, the LitMesh2D and PostTint ones on their quad and
// sample scene, compared with references; a render hook queued
// before the preview closed does nothing; the thumbnail of a material needs a renderer and
// a loader.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

namespace mat = vorn::render::material;

mat::MaterialRef builtinMaterialOf(std::string_view name) {
  auto id = asset::BuiltinShaderNamed(name);
  if (!id) return nullptr;
  auto bytes = asset::BuiltinShader(*id);
  if (!bytes) return nullptr;
  auto art = asset::DecodeShader(*bytes);
  if (!art) return nullptr;
  mat::ShaderRef sh = art->Runtime(*id, std::string(name));
  if (!sh || sh->Variants.empty()) return nullptr;
  return mat::Material::New(std::string(name), sh, sh->Variants[0].Mask, sh->Blend);
}

class MaterialPreviewImage : public r2detest::PreviewRig {
 protected:
  void TearDown() override {
    for (auto* p : {&plain, &additive}) p->close(ed);
  }
  // One UI frame that draws the preview, then the render stage that runs its hook.
  void frame(materialPreview& p) {
    drv.Frame([&](ui::core::Context&) { p.draw(ed); });
    gpu::Frame& gf = rig.dev->BeginFrame(200, 300);
    EXPECT_FALSE(rig.r->BeginFrame(&gf, 200, 300, 1));
    ed.RunRenderHooks();
    rig.r->EndFrame();
    rig.dev->EndFrame();
  }
  std::vector<uint8_t> pixels(materialPreview& p) {
    render::rt::Target* t = p.target();
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return {};
    std::vector<uint8_t> px(size_t(t->W * t->H * 4));
    EXPECT_TRUE(rig.dev->ReadPixels(t->Texture, 0, 0, t->W, t->H, px));
    return px;
  }

  materialPreview plain, additive;
};

TEST_F(MaterialPreviewImage, TheSpriteShowsOverTheClearOfItsBlend) {
  mat::MaterialRef def = builtinMaterialOf("Default"), add = builtinMaterialOf("Additive");
  ASSERT_NE(def, nullptr);
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(add->Blend(), render::shader::Blend::Additive);
  plain.update(ed, def, 1, 1);
  additive.update(ed, add, 1, 1);
  for (int i = 0; i < 2; ++i) {
    frame(plain);
    frame(additive);
  }
  EXPECT_EQ(plain.renderError(), "");
  EXPECT_EQ(plain.status(), "Preview: separate material session, generation " +
                                std::to_string(plain.material()->Generation()) + ".");
  const auto px = pixels(plain), ax = pixels(additive);
  ASSERT_EQ(px.size(), size_t(192 * 192 * 4));
  ASSERT_EQ(ax.size(), px.size());
  auto at = [](const std::vector<uint8_t>& v, int x, int y) { return v.data() + (y * 192 + x) * 4; };
  // The view spans three units: the 2 × 2 sprite covers the middle, the corners are clear.
  EXPECT_EQ(at(px, 4, 4)[3], 0) << "a premultiplied material is drawn over transparent black";
  EXPECT_EQ(at(ax, 4, 4)[3], 255) << "an additive material is drawn over opaque grey";
  EXPECT_GT(at(ax, 4, 4)[0], 20);
  EXPECT_GT(at(px, 96, 96)[3], 200) << "the sprite covers the middle";
  std::vector<uint8_t> both(px);
  both.insert(both.end(), ax.begin(), ax.end());
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/material-preview.png", 192, 384,
                                        both, 60);

  // A hook queued by a draw does nothing once the preview closed before the render.
  drv.Frame([&](ui::core::Context&) { plain.draw(ed); });
  plain.close(ed);
  gpu::Frame& gf = rig.dev->BeginFrame(200, 300);
  EXPECT_FALSE(rig.r->BeginFrame(&gf, 200, 300, 1));
  ed.RunRenderHooks();
  rig.r->EndFrame();
  rig.dev->EndFrame();
  EXPECT_EQ(plain.target(), nullptr);
  EXPECT_EQ(plain.material(), nullptr);
}

// A 2D-mesh material is drawn on the preview quad, lit like the sprite; a post-processing
// material runs as the one pass of a plan over the sixteen tiles of the sample scene.
TEST_F(MaterialPreviewImage, MeshAndPostProcessingMaterialsHaveTheirOwnShapes) {
  mat::MaterialRef mesh = builtinMaterialOf("LitMesh2D"), post = builtinMaterialOf("PostTint");
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(post, nullptr);
  plain.update(ed, mesh, 1, 1);
  additive.update(ed, post, 1, 1);
  for (int i = 0; i < 2; ++i) {
    frame(plain);
    frame(additive);
  }
  EXPECT_EQ(plain.reason(), "");
  EXPECT_EQ(plain.renderError(), "");
  EXPECT_EQ(additive.renderError(), "") << "the post-processing pass did not run";
  const auto mx = pixels(plain), fx = pixels(additive);
  ASSERT_EQ(mx.size(), size_t(192 * 192 * 4));
  ASSERT_EQ(fx.size(), mx.size());
  auto at = [](const std::vector<uint8_t>& v, int x, int y) { return v.data() + (y * 192 + x) * 4; };
  EXPECT_EQ(at(mx, 4, 4)[3], 0) << "the quad leaves the corners clear";
  EXPECT_GT(at(mx, 96, 96)[3], 200) << "the quad covers the middle";
  EXPECT_EQ(at(fx, 4, 4)[3], 255) << "the sample scene clears to opaque black and fills the view";
  // Tiles of other columns and rows differ in colour.
  const uint8_t* a = at(fx, 24, 24);
  const uint8_t* b = at(fx, 168, 168);
  EXPECT_NE(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));
  std::vector<uint8_t> both(mx);
  both.insert(both.end(), fx.begin(), fx.end());
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/material-preview-mesh-postfx.png",
                                        192, 384, both, 60);
}

// The same definition handed in again with the same stamp and revision queues nothing; a
// new revision queues a candidate even for an identical definition.
TEST_F(MaterialPreviewImage, OnlyANewStampOrRevisionQueuesACandidate) {
  mat::MaterialRef def = builtinMaterialOf("Default");
  ASSERT_NE(def, nullptr);
  plain.update(ed, def, 1, 1);
  auto again = def->CloneDefinition();
  ASSERT_TRUE(again);
  plain.update(ed, *again, 1, 1);
  EXPECT_FALSE(rig.r->Materials().Pending(plain.material().get()));
  plain.update(ed, *again, 1, 2);
  EXPECT_TRUE(rig.r->Materials().Pending(plain.material().get()));
  EXPECT_EQ(plain.material(), def) << "the adopted material is never swapped";
}

TEST(MaterialThumbnails, NeedARendererAndALoader) {
  vorn::editor::core::context::Editor ed;
  materialsEditor m;
  m.ctx = &ed;
  asset::Entry e;
  e.Kind = "material";
  auto r = m.thumbnail(e, 128);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "material preview has no renderer or loader");
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
