// The lit live preview on Mesa's software GL: a 16 × 16 albedo with a normal map that
// tilts its left half towards -x and its right half towards +x, lit by the preview's point
// light from the upper left, rendered through the preview's offscreen target and compared
// with a reference image; a hook queued before the preview closed does nothing.
#include <gtest/gtest.h>

#include "vorn/modules/render2d/editor/fixture_test.hpp"

#include <vector>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

class ImagePreviewImage : public r2detest::PreviewRig {
 protected:
  ImagePreviewImage() : PreviewRig(200, 200) {}
  void TearDown() override {
    preview.close(ed);
    for (gpu::Texture t : made) rig.dev->DestroyTexture(t);
  }
  gpu::Texture texture(std::vector<uint8_t> px, gpu::TextureFormat f) {
    auto t = rig.dev->CreateTexture(
        {.Width = 16, .Height = 16, .Format = f, .Mips = false, .Data = std::move(px), .Label = "test"});
    EXPECT_TRUE(t) << t.error().Text();
    made.push_back(*t);
    return *t;
  }
  // One UI frame that draws the preview, then the render stage that runs its hook.
  void frame(const imageSurface& s) {
    drv.Frame([&](ui::core::Context&) { preview.draw(ed, nullptr, 0, 0, 96, 96, s, {0, 0, 16, 16}); });
    gpu::Frame& gf = rig.dev->BeginFrame(96, 96);
    EXPECT_FALSE(rig.r->BeginFrame(&gf, 96, 96, 1));
    ed.RunRenderHooks();
    rig.r->EndFrame();
    rig.dev->EndFrame();
  }

  imagePreview preview;
  std::vector<gpu::Texture> made;
};

TEST_F(ImagePreviewImage, TheLitPreviewShadesTheNormalMapsHalvesApart) {
  std::vector<uint8_t> albedo(16 * 16 * 4), normal(16 * 16 * 4);
  for (int i = 0; i < 16 * 16; ++i) {
    const bool left = i % 16 < 8;
    albedo[size_t(i) * 4 + 0] = 200, albedo[size_t(i) * 4 + 1] = 180, albedo[size_t(i) * 4 + 2] = 160;
    albedo[size_t(i) * 4 + 3] = 255;
    // Tangent-space normals, 0..255 for -1..1: 45° towards -x on the left, +x on the right.
    normal[size_t(i) * 4 + 0] = left ? 37 : 218, normal[size_t(i) * 4 + 1] = 128, normal[size_t(i) * 4 + 2] = 218;
    normal[size_t(i) * 4 + 3] = 255;
  }
  imageSurface s;
  s.Albedo = render::texture::Whole(texture(albedo, gpu::FormatSRGBA8), 16, 16);
  s.Normal = render::texture::Whole(texture(normal, gpu::FormatRGBA8), 16, 16);
  s.Size = {2, 2};
  frame(s);
  frame(s);
  EXPECT_EQ(preview.err, "");
  render::rt::Target* t = preview.out.Get();
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> px(size_t(t->W * t->H * 4));
  ASSERT_TRUE(rig.dev->ReadPixels(t->Texture, 0, 0, t->W, t->H, px));
  render::testing::CompareWithReference("src/vorn/modules/render2d/editor/testdata/lit-preview-normal.png",
                                        uint32_t(t->W), uint32_t(t->H), px, 60);
  // The light sits at the upper left: the half whose normals face it is the brighter.
  auto lum = [&](int64_t x, int64_t y) {
    const uint8_t* p = px.data() + (y * t->W + x) * 4;
    return int(p[0]) + int(p[1]) + int(p[2]);
  };
  const int64_t cy = t->H / 2;
  EXPECT_GT(lum(t->W / 2 - 10, cy), lum(t->W / 2 + 10, cy));

  // A hook queued by a draw does nothing once the preview closed before the render.
  drv.Frame([&](ui::core::Context&) { preview.draw(ed, nullptr, 0, 0, 96, 96, s, {0, 0, 16, 16}); });
  preview.close(ed);
  gpu::Frame& gf = rig.dev->BeginFrame(96, 96);
  EXPECT_FALSE(rig.r->BeginFrame(&gf, 96, 96, 1));
  ed.RunRenderHooks();
  rig.r->EndFrame();
  rig.dev->EndFrame();
  EXPECT_EQ(preview.out.Get(), nullptr);
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
