// A pixel test of the workspace: three stand-in panels docked by a preset, drawn through
// the OpenGL 3.3 device on Mesa's software rasteriser (EGL without a display) and compared
// with testdata/three-panel-dock.png (VORN_UPDATE_IMAGES=1 rewrites it).
#include <spng.h>

#include <gtest/gtest.h>

#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::core::workspace {
namespace {

using gpu::gl33::testing::GLContext;
namespace render = vorn::render;

// A panel that fills its content with a colour and writes its title.
class Swatch : public Panel {
 public:
  Swatch(std::string id, ui::core::Color c) : id(std::move(id)), colour(c) {}
  void Draw(services::Frame& f, Rect r) override {
    f.UI->Rect(r, colour);
    ui::widgets::Label(*f.UI, id);
  }
  std::string ID() const override { return id; }
  std::string Title() const override { return id; }
  std::string id;
  ui::core::Color colour;
};

TEST(WorkspaceImage, ThreePanelDock) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  auto dv = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
  ASSERT_TRUE(dv.has_value()) << dv.error().Text();
  auto dev = std::move(*dv);
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
  auto fs = std::move(*v);
  auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  auto r = std::move(*made);
  render::texture::Data solid = render::texture::Solid(4, 4, {1, 1, 1, 1});
  auto wt = r->Textures().Upload(solid, {});
  ASSERT_TRUE(wt.has_value());
  const auto white = render::texture::Whole(*wt, 4, 4).Sub(1, 1, 2, 2);
  auto font = ui::uitest::TestFont(white);
  auto shapes = ui::draw::NewShapes(*dev, r->Textures());
  ASSERT_TRUE(shapes.has_value()) << shapes.error().Text();

  auto w = Workspace::New("/nowhere", nullptr);
  StateFiles none;
  none.LoadLayout = none.LoadWorkspaces = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
  w->Files = none;
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("hierarchy", ui::core::Color{0.2f, 0.4f, 0.2f, 1}), SlotLeftTop, "", 0, false, ""}));
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("scene", ui::core::Color{0.2f, 0.2f, 0.5f, 1}), SlotCenter, "", 0, false, ""}));
  ASSERT_TRUE(w->Register({std::make_shared<Swatch>("inspector", ui::core::Color{0.5f, 0.3f, 0.2f, 1}), SlotRight, "", 0, false, ""}));
  w->LoadLayout();

  constexpr int64_t W = 320, H = 200;
  auto target = dev->CreateTexture(
      {.Width = W, .Height = H, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "ws.test.target"});
  ASSERT_TRUE(target.has_value());
  auto ctx = ui::core::Context::New(font.get());
  ctx->SetShapes(&*shapes);
  ctx->Begin(nullptr, float(W), float(H), 1);
  w->Draw(*ctx, nullptr, true, 0, 0, 0, float(W), float(H));
  ui::draw::List& list = ctx->End();
  gpu::Frame& f = dev->BeginFrame(W, H);
  ASSERT_FALSE(r->BeginFrame(&f, W, H, 1));
  render::view::View view;
  view.Target = *target;
  view.TargetW = W;
  view.TargetH = H;
  view.Viewport = {0, 0, float(W), float(H)};
  view.Camera = {{float(W) / 2, float(H) / 2}, 0, 1};
  view.DoClear = true;
  view.Clear = {0, 0, 0, 1};
  view.Label = "ui";
  render::ViewFrame& vf = r->View(view);
  list.Flush(vf, font.get(), 0, white);
  vf.End();
  r->EndFrame();
  dev->EndFrame();
  std::vector<uint8_t> px(size_t(W * H * 4));
  ASSERT_TRUE(dev->ReadPixels(*target, 0, 0, W, H, px).has_value());
  render::testing::CompareWithReference("src/vorn/editor/core/workspace/testdata/three-panel-dock.png", W, H, px, 40);
  r->Close();
  dev->Close();
}

}  // namespace
}  // namespace vorn::editor::core::workspace
