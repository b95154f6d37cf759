// Image tests of the renderer on the OpenGL device, 3.3 core and ES 3.0 (Mesa's software
// rasteriser in CI): unlit and lit sprites, shadows, cookies, every built-in post effect,
// HDR and LDR output, letterboxed and pixel-perfect views, compared with reference images
// (src/vorn/render/testdata/renderer-*.png; VORN_UPDATE_IMAGES=1 rewrites them).
#include <spng.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render {
namespace {

namespace mathx = core::mathx;
using gpu::gl33::testing::GLContext;

// Side in pixels of the square target, the framebuffer and the readback. The scenes below place
// their sprites and lamps by hand for 64, so a new size means new positions and new references.
constexpr int64_t kImage = 64;

// Each case runs on a desktop 3.3 core context and on an ES 3.0 one (what WebGL 2 gives),
// against the same references: the ES path draws what the desktop one does.
class RendererImage : public ::testing::TestWithParam<GLContext::Kind> {
 protected:
  // A skip or a failed ASSERT returns from here at once, yet gtest still calls TearDown, which
  // therefore checks dev first. The order matters: the renderer needs the device and the mounted
  // shader files, and white is uploaded through the renderer.
  void SetUp() override {
    if (!GLContext::Get(GetParam())) GTEST_SKIP() << GLContext::Reason(GetParam());
    auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    dev = std::move(*d);
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = res::NewSource()}});
    fs = std::move(*v);
    // Turns each record of WARN or above into one line, the message followed by " key=value" for
    // each field, and stores it for TearDown. A test here thus fails on a warning even when its
    // image matches.
    auto sink = std::make_shared<core::log::FuncSink>([this](const core::log::Record& rec) {
      if (rec.Level >= core::log::Level::WARN) {
        std::string s(rec.Msg);
        for (const auto& f : rec.Fields) {
          s += " " + f.Key + "=";
          f.Val.AppendPlain(s);
        }
        warnings.push_back(s);
      }
    });
    auto made = Renderer::New(*dev, fs.get(),
                              std::make_shared<core::log::Logger>(std::vector<std::shared_ptr<core::log::Sink>>{sink}),
                              dev->Caps(), {});
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    r = std::move(*made);
    // Created without data, so its contents mean nothing until a view clears it; view2D() asks for
    // that in each frame.
    target = *dev->CreateTexture({.Width = kImage, .Height = kImage, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "test.target"});
    white = solid(8, 8, {1, 1, 1, 1});
  }
  // Reports the collected warnings, then closes the renderer before the device, because the
  // renderer still has device objects to release.
  void TearDown() override {
    if (!dev) return;
    for (const std::string& w : warnings) ADD_FAILURE() << "renderer warning: " << w;
    r->Close();
    dev->Close();
  }

  // Fills the pixels by calling f(x, y) row by row from y = 0, then uploads them with the
  // renderer's own uploader, so it works only once r exists.
  gpu::Texture makeTexture(int64_t w, int64_t h, const std::function<mathx::Color(int64_t, int64_t)>& f) {
    texture::Data d = texture::New(w, h, gpu::FormatRGBA8);
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) d.SetPixel(x, y, f(x, y));
    return *r->Textures().Upload(d, {});
  }
  gpu::Texture solid(int64_t w, int64_t h, mathx::Color c) {
    return makeTexture(w, h, [c](int64_t, int64_t) { return c; });
  }
  gpu::Texture checker() {
    return makeTexture(8, 8, [](int64_t x, int64_t y) {
      // Cells are two pixels wide: (0,0) sums to 0 and is blue, (2,0) sums to 1 and is yellow,
      // (2,2) sums to 2 and is blue again. An 8x8 texture holds four cells each way.
      return (x / 2 + y / 2) % 2 ? mathx::Color{1, 0.8f, 0.2f, 1} : mathx::Color{0.2f, 0.4f, 1, 1};
    });
  }
  // Builds a material from a built-in shader's source, with each parse diagnostic reported as a
  // test failure. The reference is also kept in mats, because draws and passes take a bare pointer
  // from get() and the material has to outlive the frame.
  material::MaterialRef stock(std::string_view name, shader::Blend blend) {
    const std::string path = "engine://shaders/materials/" + std::string(name) + ".vnshader";
    auto p = shaderx::ParseWithIncludes(*res::FindText("shaders/materials/" + std::string(name) + ".vnshader"), path,
                                        shaderx::RootResolver(*fs, "engine://shaders/include", "res://nothing"));
    for (const auto& d : p.diags) ADD_FAILURE() << d.Error();
    auto m = material::Material::New(path, material::FromSource(p.unit, {}, path), 0, blend);
    mats.push_back(m);
    return m;
  }
  // A 2D view of the whole image: one world unit a pixel, the origin at the top left.
  view::View view2D() {
    view::View v;
    v.Target = target;
    v.TargetW = v.TargetH = kImage;
    v.Viewport = {0, 0, float(kImage), float(kImage)};
    // The camera looks at the centre, (32, 32), at zoom 1, so the 64-pixel viewport shows world x
    // and y from 0 to 64.
    v.Camera = {{float(kImage) / 2, float(kImage) / 2}, 0, 1};
    v.DoClear = true;
    v.Clear = {0.1f, 0.1f, 0.15f, 1};
    v.Label = "image";
    return v;
  }
  // tw and th must be the real size of t, since the region is built from them. The default of 8
  // suits white and checker(); the smaller solid textures pass their own size.
  sprite::Draw quad(gpu::Texture t, float x, float y, float w, float h, int64_t tw = 8, int64_t th = 8) {
    sprite::Draw d;
    d.Region = texture::Whole(t, tw, th);
    d.Position = {x, y};
    d.Size = {w, h};
    return d;
  }
  // One frame around fn, then the comparison.
  template <class F>
  void frame(F&& fn) {
    // The renderer's frame nests inside the device's. Its statistics are kept in last, so a test
    // reads them, and calls compare(), only after frame() has returned.
    gpu::Frame& f = dev->BeginFrame(kImage, kImage);
    ASSERT_FALSE(r->BeginFrame(&f, kImage, kImage, 1));
    fn();
    last = r->EndFrame();
    dev->EndFrame();
  }

  void compare(const std::string& name) {
    std::vector<uint8_t> px(size_t(kImage * kImage * 4));
    // Views flip themselves on bottom-left devices, so the texture's first row is the
    // image's top row, as references are stored.
    ASSERT_TRUE(dev->ReadPixels(target, 0, 0, kImage, kImage, px).has_value());
    // Both contexts build the same path from the name, "unlit" giving renderer-unlit.png, and so
    // share one reference. The last argument is true only in the desktop run.
    testing::CompareWithReference("src/vorn/render/testdata/renderer-" + name + ".png", uint32_t(kImage), uint32_t(kImage), px, 12,
                                  GetParam() == GLContext::Kind::Desktop);
  }

  // Under view2D() range and position are in pixels. Layers has all bits set to match the sprites
  // of litScene(), and the caster mask is bit 0, which an occluder must share to throw a shadow.
  // Shadows themselves are switched on by the test that wants them.
  lighting::Light lamp(uint64_t id, mathx::Vec2 at, mathx::Color c, float range) {
    lighting::Light l;
    l.ID = {0, id};
    l.Position = at;
    l.Color = c;
    l.Intensity = 1.5f;
    l.Range = range;
    l.Height = 8;
    l.Falloff = 1;
    l.Layers = ~uint64_t(0);
    l.ShadowCasterMask = 1;
    return l;
  }
  // A lit floor of white sprites under the given lighting.
  void litScene(const lighting::Input& in, view::View v) {
    // The lighting input is handed over by address. That holds because frame() runs the lambda and
    // ends the frame before litScene() returns, while the caller's object is still alive.
    frame([&] {
      ViewFrame& vf = r->View(v);
      EXPECT_FALSE(vf.Lighting(&in));
      // The first call creates the lit material and a later call in the same test finds it as
      // mats[0]. A test that calls stock() for something else before litScene() would get that
      // material on its floor.
      auto lit = mats.empty() ? stock("lit", shader::Blend::Premultiplied) : mats[0];
      sprite::Draw floor = quad(white, 0, 0, float(kImage), float(kImage));
      floor.Material = lit.get();
      floor.VisibilityLayers = ~uint64_t(0);
      vf.Sprite(floor);
      sprite::Draw box = quad(checker(), 40, 8, 16, 16);
      box.Material = lit.get();
      box.VisibilityLayers = ~uint64_t(0);
      vf.Sprite(box);
      vf.End();
    });
  }
  // Builds a plan from a single effect instance. The edit has to run before Build, which is given
  // a copy of the instance, and being a plain function pointer it accepts only lambdas without
  // captures.
  postfx::Plan plan(const std::string& type, void (*edit)(postfx::Instance&) = nullptr) {
    auto in = reg->NewInstance(type, "fx");
    EXPECT_TRUE(in.has_value());
    if (edit != nullptr) edit(*in);
    postfx::Plan p;
    EXPECT_FALSE(reg->Build(p, true, {*in}, {}));
    return p;
  }
  // An unlit picture of a few sprites through a post-processing plan.
  void postScene(const postfx::Plan& p) {
    frame([&] {
      ViewFrame& vf = r->View(view2D());
      // The view gets the plan by address, so p must stay alive and unchanged until the frame has
      // ended; the callers hold it in a local variable.
      vf.PostProcess(&p);
      vf.Sprite(quad(checker(), 8, 8, 24, 24));
      sprite::Draw hot = quad(solid(4, 4, {4, 3, 2, 1}), 36, 30, 16, 16, 4, 4);
      vf.Sprite(hot);
      vf.Sprite(quad(solid(4, 4, {0.2f, 0.9f, 0.3f, 1}), 10, 42, 20, 12, 4, 4));
      vf.End();
    });
  }

  // Members are destroyed from the last to the first, so r goes before the fs and dev it was built
  // on, and the materials go before r. Keep this order when adding members.
  std::unique_ptr<gpu::gl33::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<Renderer> r;
  std::vector<material::MaterialRef> mats;
  std::vector<std::string> warnings;
  std::unique_ptr<postfx::Registry> reg = postfx::NewRegistry();
  gpu::Texture target{};
  gpu::Texture white{};
  Stats last{};
};

// Runs each test twice, once per context kind, and puts the context's name in the test name so
// that a failure tells which one drew wrongly.
INSTANTIATE_TEST_SUITE_P(Contexts, RendererImage, ::testing::Values(GLContext::Kind::Desktop, GLContext::Kind::ES),
                         [](const ::testing::TestParamInfo<GLContext::Kind>& i) { return std::string(GLContext::Name(i.param)); });

TEST_P(RendererImage, UnlitSpritesTextAndLines) {
  frame([&] {
    ViewFrame& vf = r->View(view2D());
    vf.Sprite(quad(checker(), 4, 4, 24, 24));
    // With the origin at half the size, the position (46, 18) is the sprite's centre and the point
    // it turns about, not its corner as in the other quads.
    sprite::Draw turned = quad(checker(), 46, 18, 20, 12);
    turned.Origin = {0.5f, 0.5f};
    turned.Rotation = 0.6f;
    turned.FlipX = true;
    vf.Sprite(turned);
    sprite::Draw glow = quad(solid(4, 4, {1, 0.3f, 0.3f, 1}), 30, 40, 16, 16, 4, 4);
    glow.Blend = sprite::BlendAdditive;
    glow.Layer = 2;
    vf.Sprite(glow);
    // Covers the bottom rows, y from 50 to 64, and is pushed after the glow, which spans y 40 to
    // 56 and so stays whole. Only the text is submitted between push and pop.
    vf.PushClip(0, 50, 64, 14);
    vf.Text(r->DebugFont(), "Vorn", 0, 1, 2, 52, 1, {1, 1, 1, 1});
    vf.PopClip();
    vf.Debug().Line({0, 32}, {64, 32}, {0, 1, 0, 1});
    // Applies to the shapes that follow: the line above is in world space, the rectangle below in
    // screen space.
    vf.Debug().Space(debug::SpaceScreen);
    vf.Debug().Rect({1, 1, 62, 62}, {1, 1, 0, 1});
    vf.End();
  });
  EXPECT_EQ(last.Views, 1u);
  EXPECT_GT(last.Batches, 2u);
  compare("unlit");
}

TEST_P(RendererImage, LitSprites) {
  lighting::Input in;
  // The lamps are about 45 apart, and the middle of the image is about 22.6 from each, inside both
  // ranges (40 and 36), so the reference also covers two lights adding up on the floor.
  in.Lights = {lamp(1, {16, 16}, {1, 0.4f, 0.2f, 1}, 40), lamp(2, {48, 48}, {0.2f, 0.5f, 1, 1}, 36)};
  in.HasEnvironment = true;
  in.Environment.Ambient = {0.15f, 0.15f, 0.2f, 1};
  in.Environment.ColorMode = lighting::ColorLDR;
  litScene(in, view2D());
  EXPECT_EQ(last.LightSets, 1u);
  compare("lit");
}

TEST_P(RendererImage, Shadows) {
  lighting::Input in;
  in.Lights = {lamp(1, {20, 32}, {1, 1, 0.9f, 1}, 40)};
  in.Lights[0].Shadows = true;
  // A block 6 wide and 24 high whose left side is 12 to the right of the lamp at (20, 32). The
  // lamp reaches x = 60, which leaves room for a shadow on the floor behind it. Count covers all
  // four points.
  in.Points = {{32, 20}, {38, 20}, {38, 44}, {32, 44}};
  lighting::Occluder o;
  o.Count = 4;
  o.Closed = true;
  // Shares bit 0 with the ShadowCasterMask that lamp() sets.
  o.Layers = 1;
  in.Occluders = {o};
  in.HasEnvironment = true;
  in.Environment.Ambient = {0.1f, 0.1f, 0.1f, 1};
  in.Environment.ColorMode = lighting::ColorLDR;
  litScene(in, view2D());
  EXPECT_EQ(last.DirtyShadowMasks, 1u);
  compare("shadow");
}

TEST_P(RendererImage, Cookies) {
  const gpu::Texture stripes = makeTexture(16, 16, [](int64_t x, int64_t) {
    // Opaque stripes four pixels wide: columns 0 to 3 are black, 4 to 7 white, 8 to 11 black and
    // 12 to 15 white.
    return x / 4 % 2 ? mathx::Color{1, 1, 1, 1} : mathx::Color{0, 0, 0, 1};
  });
  lighting::Input in;
  in.Lights = {lamp(1, {32, 32}, {1, 0.9f, 0.6f, 1}, 28)};
  in.Lights[0].Type = lighting::TypeSprite;
  in.Lights[0].Direction = {1, 0};
  in.Lights[0].Cookie = texture::Whole(stripes, 16, 16);
  in.HasEnvironment = true;
  in.Environment.Ambient = {0.05f, 0.05f, 0.05f, 1};
  in.Environment.ColorMode = lighting::ColorLDR;
  litScene(in, view2D());
  EXPECT_EQ(last.CookieCopies, 1u);
  compare("cookie");
}

TEST_P(RendererImage, HDRAndLDROutputs) {
  lighting::Input in;
  in.Lights = {lamp(1, {24, 24}, {2, 1.6f, 1.2f, 1}, 48)};
  in.HasEnvironment = true;
  in.Environment.Ambient = {0.2f, 0.2f, 0.25f, 1};
  in.Environment.Exposure = 2;
  in.Environment.ColorMode = lighting::ColorHDR;
  view::View v = view2D();
  // Names the output so that LightingOutput() can find it after the frame. Both frames use the
  // same ID, which makes the second one switch an existing output from HDR to LDR.
  v.OutputID = {1, {0, 1}};
  litScene(in, v);
  // Checks the mode that was really used before comparing, so a fall back to the other mode is
  // reported as such and not as a puzzling image difference.
  ASSERT_EQ(r->LightingOutput(v.OutputID).Info.Active, lighting::ColorHDR);
  compare("hdr");
  in.Environment.ColorMode = lighting::ColorLDR;
  litScene(in, v);
  ASSERT_EQ(r->LightingOutput(v.OutputID).Info.Active, lighting::ColorLDR);
  compare("ldr");
}

TEST_P(RendererImage, LetterboxedAndPixelPerfectViews) {
  struct tc {
    const char* name;
    view::ScaleMode mode;
    mathx::Vec2 virt;
  };
  // Neither virtual size has the square shape of the target. For 32x20 the ratios are 64/32 = 2
  // and 64/20 = 3.2; for 24x20 they are about 2.67 and 3.2, neither a whole number.
  for (const tc& c : {tc{"letterbox", view::ScaleFitVirtual, {32, 20}}, tc{"pixel-perfect", view::ScalePixelPerfect, {24, 20}}}) {
    frame([&] {
      view::View v = view2D();
      v.Scale = c.mode;
      v.Virtual = c.virt;
      // Centres on the virtual area, not on the 64-pixel image, and moves 0.3 of a unit sideways
      // so that the camera sits at a fractional position.
      v.Camera = {{c.virt.X / 2 + 0.3f, c.virt.Y / 2}, 0, 1};
      v.Clear = {0, 0, 0, 1};
      ViewFrame& vf = r->View(v);
      vf.Sprite(quad(checker(), 0, 0, c.virt.X, c.virt.Y));
      vf.Sprite(quad(solid(2, 2, {1, 0.2f, 0.2f, 1}), 2, 2, 3, 3, 2, 2));
      vf.End();
    });
    compare(c.name);
  }
}

TEST_P(RendererImage, BuiltinPostEffects) {
  struct tc {
    const char* name;
    const char* type;
    void (*edit)(postfx::Instance&);
  };
  // The edits address parameters by index, so they depend on the order in which each effect
  // declares them. Reordering an effect's parameters changes what its case tests.
  const tc cases[] = {
      {"vignette", "postfx.vignette", [](postfx::Instance& in) { in.Parameters[0].Value.X = 0.8f; }},
      {"bloom", "postfx.bloom",
       [](postfx::Instance& in) {
         in.Parameters[0].Value.X = 0.6f;  // threshold: the white square blooms
         in.Parameters[1].Value.X = 2;     // intensity
       }},
      {"grading", "postfx.color-grading",
       [](postfx::Instance& in) {
         in.Parameters[0].Value.X = 1.4f;  // contrast
         in.Parameters[1].Value.X = 0.3f;  // saturation
       }},
      {"pixelate", "postfx.pixelate", nullptr},
      {"chromatic", "postfx.chromatic-aberration", [](postfx::Instance& in) { in.Parameters[0].Value.X = 3; }},
      {"crt", "postfx.crt", [](postfx::Instance& in) { in.Parameters[0].Value.X = 0.3f; }},
  };
  for (const tc& c : cases) {
    const postfx::Plan p = plan(c.type, c.edit);
    ASSERT_EQ(p.Passes.size(), 1u) << c.name;
    postScene(p);
    EXPECT_EQ(last.PostFXFailures, 0u) << c.name << ": " << r->PostProcessError().Text();
    // At least one, because a single entry in the plan may take several drawn passes.
    EXPECT_GE(last.PostFXPasses, 1u) << c.name;
    compare(std::string("fx-") + c.name);
  }
  // The custom effect draws with an assigned post-process material.
  auto tint = stock("posttint", shader::Blend::Opaque);
  ASSERT_TRUE(tint->Set("Strength", {1, 0, 0, 0}));
  auto in = reg->NewInstance("postfx.custom", "tint");
  in->Enabled = true;
  // The ID only marks a material as assigned when the plan is built. The material itself is put
  // into the pass by hand below, before the scene is drawn.
  in->Material.ID = {7, 7};
  postfx::Plan p;
  ASSERT_FALSE(reg->Build(p, true, {*in}, {}));
  ASSERT_EQ(p.Passes.size(), 1u);
  p.Passes[0].Material = tint.get();
  postScene(p);
  EXPECT_EQ(last.PostFXFailures, 0u) << r->PostProcessError().Text();
  compare("fx-custom");
}

TEST_P(RendererImage, GradingThroughALookupTable) {
  // A 16-slice table that swaps red and blue.
  constexpr int n = 16;
  // The table is a strip of 16 slices side by side, 256x16 pixels. Within a slice x is red and y
  // is green; the slice number is blue.
  texture::Data lut = texture::New(n * n, n, gpu::FormatRGBA8);
  lut.NonColor = true;
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n * n; ++x) {
      // At x = 15, y = 0 the input is pure red (r0 = 1, b0 = 0) and the stored pixel is (0, 0,
      // 255), blue. Neighbouring entries differ by 255/15 = 17, and adding 0.5 rounds to the
      // nearest byte where the cast alone would cut off.
      const float r0 = float(x % n) / (n - 1), g0 = float(y) / (n - 1), b0 = float(x / n) / (n - 1);
      const size_t i = size_t(y * n * n + x) * 4;
      lut.Pixels[i] = uint8_t(b0 * 255 + 0.5f);
      lut.Pixels[i + 1] = uint8_t(g0 * 255 + 0.5f);
      lut.Pixels[i + 2] = uint8_t(r0 * 255 + 0.5f);
      lut.Pixels[i + 3] = 255;
    }
  const gpu::Texture table = *r->Textures().Upload(lut, {});
  // As with the custom material, the ID stands for an assigned table, and the uploaded texture and
  // its slice count are then set on the built pass.
  postfx::Plan p = plan("postfx.color-grading", [](postfx::Instance& in) { in.LUT.ID = {9, 9}; });
  ASSERT_EQ(p.Passes.size(), 1u);
  p.Passes[0].LUT = table;
  p.Passes[0].LUTSize = n;
  postScene(p);
  EXPECT_EQ(last.PostFXFailures, 0u) << r->PostProcessError().Text();
  compare("fx-lut");
}

}  // namespace
}  // namespace vorn::render
