// What the UI's pixel tests share: the OpenGL 3.3 device on the tests' EGL context
// (Mesa's software rasteriser without a display), a renderer over the engine's files, a
// white region, the test font and the shape atlas, and one UI frame drawn into a fresh
// target and read back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::ui::uitest {

class PixelRig {
 public:
  PixelRig() = default;
  PixelRig(const PixelRig&) = delete;
  PixelRig& operator=(const PixelRig&) = delete;
  ~PixelRig() {
    if (!dev) return;
    r->Close();
    dev->Close();
  }

  // Makes everything; empty on success, else what failed.
  std::string Make() {
    auto d = gpu::gl33::Device::New(gpu::gl33::testing::GLContext::Proc, false, nullptr);
    if (!d) return d.error().Text();
    dev = std::move(*d);
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    if (!v) return v.error().Text();
    fs = std::move(*v);
    auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
    if (!made) return made.error().Text();
    r = std::move(*made);
    render::texture::Data wd = render::texture::Solid(4, 4, {1, 1, 1, 1});
    auto wt = r->Textures().Upload(wd, {});
    if (!wt) return wt.error().Text();
    white = render::texture::Whole(*wt, 4, 4).Sub(1, 1, 2, 2);
    font = TestFont(white);
    auto s = draw::NewShapes(*dev, r->Textures());
    if (!s) return s.error().Text();
    shapes = *s;
    return {};
  }

  // Runs one UI frame of w × h through fn, flushes it into a view of a fresh target and
  // returns its RGBA8 pixels, top row first; empty when the frame could not be drawn.
  std::vector<uint8_t> Shoot(int64_t w, int64_t h, const theme::Theme& t, const std::function<void(core::Context&)>& fn) {
    auto target = dev->CreateTexture(
        {.Width = w, .Height = h, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "ui.test.target"});
    if (!target) return {};
    auto ctx = core::Context::New(font.get());
    ctx->Theme = t;
    ctx->SetShapes(&shapes);
    ctx->Begin(nullptr, float(w), float(h), 1);
    fn(*ctx);
    draw::List& list = ctx->End();
    gpu::Frame& f = dev->BeginFrame(w, h);
    if (r->BeginFrame(&f, w, h, 1)) return {};
    render::view::View v;
    v.Target = *target;
    v.TargetW = w;
    v.TargetH = h;
    v.Viewport = {0, 0, float(w), float(h)};
    v.Camera = {{float(w) / 2, float(h) / 2}, 0, 1};
    v.DoClear = true;
    v.Clear = {0, 0, 0, 1};
    v.Label = "ui";
    render::ViewFrame& vf = r->View(v);
    list.Flush(vf, font.get(), 0, white);
    vf.End();
    r->EndFrame();
    dev->EndFrame();
    std::vector<uint8_t> px(size_t(w * h * 4));
    if (!dev->ReadPixels(*target, 0, 0, w, h, px)) return {};
    return px;
  }

  std::unique_ptr<gpu::gl33::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<render::Renderer> r;
  render::texture::Region white;
  std::unique_ptr<render::text::Font> font;
  draw::Shapes shapes;
};

}  // namespace vorn::ui::uitest
