// Pixel tests of the UI through the OpenGL 3.3 device (Mesa's software rasteriser, EGL
// without a display): a theme swatch, the shape atlas, the widget gallery. Each image is
// compared with src/vorn/ui/testdata/<name>.png within a small tolerance; a mismatch
// writes <name>.new.png and <name>.diff.png beside it (VORN_UPDATE_IMAGES=1 rewrites the
// references).
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/platform/sdl/device.hpp"
#include "vorn/platform/sdl/sdl.hpp"
#include "vorn/platform/sdl/xvfb_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/richtext/richtext.hpp"
#include "vorn/ui/uitest/gallery.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/widgets/widgets.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::ui::uitest {
namespace {

using gpu::gl33::testing::GLContext;
namespace mathx = vorn::core::mathx;

// px must hold w * h * 4 bytes, RGBA with 8 bits a channel.
std::vector<uint8_t> pngEncode(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  return render::testing::EncodePNG(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, px);
}

// The stream is a temporary, so the file is flushed and closed when the statement ends.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Software rasterisers may round an edge pixel differently: up to maxOff channel values may
// differ by more than 3, none by more than 48.
void compareImage(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& px, int64_t maxOff) {
  // The path is relative, so the tests must run with the root of the source tree as working
  // directory.
  const std::string base = "src/vorn/ui/testdata/" + name;
  // Only the exact value "1" switches to update mode. The reference is then overwritten and
  // nothing is compared, so the new picture has to be looked at by eye.
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); u != nullptr && std::string(u) == "1") {
    writeFile(base + ".png", pngEncode(w, h, px));
    return;
  }
  std::ifstream in(base + ".png", std::ios::binary);
  // A failed ASSERT returns from this function only; the test that called it runs on.
  ASSERT_TRUE(in.good()) << "no reference image " << base << ".png (run with VORN_UPDATE_IMAGES=1)";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Decoding to RGBA8 gives the reference the same byte layout as px, so the two can be compared
  // index by index.
  auto ref = render::texture::DecodePNG(bytes, gpu::FormatRGBA8);
  ASSERT_TRUE(ref.has_value());
  // The loop below indexes the reference by the size of px, so the sizes must agree first.
  ASSERT_EQ(ref->Pixels.size(), px.size());
  int worst = 0;
  int64_t off = 0;
  std::vector<uint8_t> diff(px.size(), 0);
  for (size_t i = 0; i < px.size(); ++i) {
    const int d = std::abs(int(px[i]) - int(ref->Pixels[i]));
    // This counts channel values, not pixels: a pixel that is off in all four channels counts four
    // times, so ten of them use up an allowance of 40.
    if (d > 3) ++off;
    worst = std::max(worst, d);
    // The red byte of each diff pixel gets the largest of its three colour differences, times 4
    // and capped at 255. A difference of 10 shows as 40, and from 64 on it is full red.
    if (i % 4 != 3) diff[i - i % 4] = uint8_t(std::max<int>(diff[i - i % 4], std::min(255, d * 4)));
    // Alpha is opaque so that the diff can be seen. A difference in alpha still counts in off and
    // worst but leaves no mark in the picture.
    if (i % 4 == 3) diff[i] = 255;
  }
  // The same limits as the two expectations below, so the pictures are written exactly when the
  // test is about to fail.
  if (off > maxOff || worst > 48) {
    writeFile(base + ".new.png", pngEncode(w, h, px));
    writeFile(base + ".diff.png", pngEncode(w, h, diff));
  }
  EXPECT_LE(off, maxOff) << base << ": " << off << " channel values differ by more than 3 (worst " << worst << ")";
  EXPECT_LE(worst, 48) << base;
}

// Gives each test its own PixelRig, with its own device, renderer, font and atlas. Without a GL
// context the tests are skipped, not failed.
class UIImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
    // Make returns the error text, so comparing with the empty string prints the reason on
    // failure. A fatal failure here keeps the test body from running.
    ASSERT_EQ(rig.Make(), "");
  }

  // Runs one UI frame of w × h through fn, draws it through the GL device and compares
  // the picture.
  template <class F>
  void shoot(const std::string& name, int64_t w, int64_t h, const theme::Theme& t, F&& fn) {
    const std::vector<uint8_t> px = rig.Shoot(w, h, t, fn);
    // Shoot returns an empty vector when the frame could not be drawn, which this catches before
    // the comparison.
    ASSERT_EQ(px.size(), size_t(w * h * 4));
    compareImage(name, uint32_t(w), uint32_t(h), px, 40);
  }

  PixelRig rig;
  // Bound before Make runs. Make assigns to the same object, so the reference sees the finished
  // atlas by the time a test body uses it.
  draw::Shapes& shapes = rig.shapes;
};

TEST_F(UIImage, ThemeSwatch) {
  for (const auto& [name, t] : {std::pair{"theme-editor", theme::Editor()}, std::pair{"theme-light", theme::Light()}}) {
    shoot(name, 160, 120, t, [&](core::Context& c) {
      const theme::Theme& th = c.Theme;
      const mathx::Color cols[] = {th.Background, th.Panel,  th.PanelAlt, th.Header, th.Widget,    th.WidgetHot,
                                   th.WidgetDown, th.Accent, th.Selection, th.Error, th.Warn,      th.Ok,
                                   th.Text,       th.TextDim, th.AxisX,    th.AxisY, th.AxisZ,     th.Badge};
      c.Rect({0, 0, 160, 120}, th.Background);
      // Six swatches a row; the integer division picks the row. Index 13 falls in column 1 of row
      // 2, at x = 30, y = 40. The 18 colours fill three rows that end at y = 56, above the shapes.
      for (size_t i = 0; i < std::size(cols); ++i)
        c.Rect({4 + float(i % 6) * 26, 4 + float(i / 6) * 18, 24, 16}, cols[i]);
      // The shadow comes first so that the box of the same rectangle covers its middle.
      c.Shadow({10, 64, 60, 40}, th.Radius.Popup);
      c.Box({10, 64, 60, 40}, th.Radius.Popup, th.PanelAlt, th.Border);
      c.Text("Aa", 20, 72, th.Text);
      c.Box({90, 64, 60, 20}, th.Radius.Button, th.Widget, th.Border);
      c.RoundRect({90, 90, 60, 20}, th.Radius.Field, th.Accent);
    });
  }
}

TEST_F(UIImage, ShapeAtlasAndRoundedShapes) {
  shoot("shapes", 256, 240, theme::Editor(), [&](core::Context& c) {
    c.Rect({0, 0, 256, 240}, {0.05f, 0.05f, 0.08f, 1});
    c.List().Texture(render::texture::Whole(shapes.White.Texture, draw::kShapesW, draw::kShapesH), {0, 0, 128, 224},
                     {1, 1, 1, 1});
    // The bars are 20 high, so radii above 10 exceed half the height; the picture pins how these
    // are drawn too.
    const float radii[] = {2, 6, 12, 24, 40, 60};
    for (size_t i = 0; i < std::size(radii); ++i)
      c.List().RoundRect({136, 4 + float(i) * 24, 112, 20}, radii[i], {0.3f, 0.6f, 1, 1}, draw::CornersAll);
    c.List().Shadow({150, 160, 80, 40}, 7, 12, 4, {0, 0, 0, 0.9f});
    c.List().Box({150, 160, 80, 40}, 7, {0.9f, 0.9f, 0.9f, 1}, {1, 0.3f, 0.1f, 1});
    // Only two opposite corners are rounded, so a mix-up of the corner flags would show.
    c.List().RoundRect({140, 210, 100, 24}, 10, {0.9f, 0.5f, 0.1f, 1}, draw::CornerTopLeft | draw::CornerBottomRight);
  });
}

TEST_F(UIImage, WidgetGallery) {
  // Shoot starts a new context without input, so the picture is a first frame with the state's
  // initial values.
  GalleryState s;
  shoot("gallery", 640, 360, theme::Editor(), [&](core::Context& c) { DrawGallery(c, s); });
}

// The gallery as a program shows it: a real window on a private Xvfb, the GL device on the
// window, the frame read back from the window's backbuffer.
TEST(UIWindow, GalleryInAnXvfbWindow) {
  namespace sd = platform::sdl;
  if (sd::testing::XDisplay::Display().empty()) GTEST_SKIP() << sd::testing::XDisplay::Reason();
  // An EGL context the pixel tests left current on this thread would make the window's
  // context fail to become current.
  if (EGLDisplay cur = eglGetCurrentDisplay(); cur != EGL_NO_DISPLAY)
    eglMakeCurrent(cur, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorn-test-bus", 1);
  // SDL chooses its drivers from the environment when it initialises, so the variables are set
  // before the platform is made. They stay set for the rest of the process.
  auto plat = sd::Platform::New();
  ASSERT_TRUE(plat) << plat.error().Text();
  constexpr int64_t W = 640, H = 360;
  platform::WindowDesc wd;
  wd.Title = "vorn ui gallery";
  wd.Width = W;
  wd.Height = H;
  auto win = (*plat)->CreateWindow(wd);
  ASSERT_TRUE(win) << win.error().Text();
  {
    // Declared inside the block, so the device and what is built on it are gone before the
    // platform shuts down.
    std::unique_ptr<gpu::Device> dev = sd::OpenDevice(win->get(), false, nullptr);
    ASSERT_TRUE(dev);
    // A device can come back without OpenGL behind it, so a non-null pointer alone does not show
    // that there is a picture to compare.
    if (dev->Caps().Renderer == "null") GTEST_SKIP() << "no OpenGL on the test display";
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
    auto r = render::Renderer::New(*dev, v->get(), nullptr, dev->Caps(), {});
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    render::texture::Data wdat = render::texture::Solid(4, 4, {1, 1, 1, 1});
    // The inner 2 × 2 texels leave a white border of one texel, so filtering at the region's edge
    // still reads white.
    const render::texture::Region white = render::texture::Whole(*(*r)->Textures().Upload(wdat, {}), 4, 4).Sub(1, 1, 2, 2);
    auto font = TestFont(white);
    auto shapes = draw::NewShapes(*dev, (*r)->Textures());
    ASSERT_TRUE(shapes.has_value());
    auto ctx = core::Context::New(font.get());
    ctx->Theme = theme::Editor();
    ctx->SetShapes(&*shapes);
    GalleryState s;
    ctx->Begin(nullptr, float(W), float(H), 1);
    DrawGallery(*ctx, s);
    draw::List& list = ctx->End();
    gpu::Frame& f = dev->BeginFrame(W, H);
    // The result is false on success, the reverse of the has_value checks around it.
    ASSERT_FALSE((*r)->BeginFrame(&f, W, H, 1));
    render::view::View view;
    view.TargetW = W;
    view.TargetH = H;
    view.Viewport = {0, 0, float(W), float(H)};
    // Centring the camera on half the size puts the UI's origin in the view's top left corner.
    // Unlike PixelRig::Shoot, no target is set, so the view goes to the window's backbuffer.
    view.Camera = {{float(W) / 2, float(H) / 2}, 0, 1};
    view.DoClear = true;
    view.Clear = {0, 0, 0, 1};
    view.Label = "ui";
    render::ViewFrame& vf = (*r)->View(view);
    list.Flush(vf, font.get(), 0, white);
    vf.End();
    (*r)->EndFrame();
    dev->EndFrame();
    auto* reader = dynamic_cast<gpu::BackbufferReader*>(dev.get());
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> up(size_t(W * H * 4)), px(size_t(W * H * 4));
    // The pixels are read before SwapBuffers, since a backbuffer's content is not guaranteed after
    // a swap.
    ASSERT_TRUE(reader->ReadBackbuffer(W, H, up).has_value());
    // Row 0 of px, for example, is copied from row 359 of up, which starts at byte 919040.
    for (int64_t y = 0; y < H; ++y)  // bottom-up rows to top-down
      std::copy_n(up.begin() + (H - 1 - y) * W * 4, W * 4, px.begin() + y * W * 4);
    (*win)->SwapBuffers();
    (*r)->Close();
    // The renderer is closed before the device it uses, as in PixelRig's destructor.
    dev->Close();
    compareImage("gallery-window", uint32_t(W), uint32_t(H), px, 40);
  }
  (*plat)->Shutdown();
}

TEST_F(UIImage, RichTextPage) {
  richtext::Text t;
  t.RunButtons = true;
  // Tokens are half-open byte ranges: "local" covers 0 to 5, and "print" starts where find located
  // it and ends 5 bytes later. The language name is ignored, so every code line goes through the
  // same two checks.
  t.Highlight = [](std::string_view, std::string_view line) {
    std::vector<richtext::Token> out;
    if (line.starts_with("local")) out.push_back({0, 5, "keyword"});
    if (const size_t p = line.find("print"); p != std::string_view::npos) out.push_back({int(p), int(p) + 5, "func"});
    return out;
  };
  t.Set(richtext::Parse(kRichSample));
  shoot("richtext", 320, 400, theme::Editor(), [&](core::Context& c) {
    c.Rect({0, 0, 320, 400}, c.Theme.Panel);
    t.Draw(c, c.ID("page"), 0, 0, 320, 400);
  });
}

}  // namespace
}  // namespace vorn::ui::uitest
