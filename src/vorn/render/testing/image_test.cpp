// Image tests: sprites, text and meshes drawn through the OpenGL device (3.3 core and ES
// 3.0) into an offscreen target with the engine's own shaders, materials, batchers and
// fonts, compared with reference images (src/vorn/render/testdata/*.png) within a small
// tolerance for the software rasteriser. Set VORN_UPDATE_IMAGES=1 to rewrite the
// references.
#include <spng.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/mesh/mesh.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/shader/shader.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/testing/png_test.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render {
namespace {

namespace mathx = core::mathx;
using gpu::gl33::testing::GLContext;

// Side of the square target in pixels. The projection, viewport and readback all use it, so the
// scenes' coordinates are pixels of a 64 × 64 image, and changing it invalidates the stored
// references.
constexpr int64_t kSide = 64;

// Handed to the material cache as its source of pipeline descriptions. Domains other than Mesh2D
// get the sprite layout and a triangle strip, which is what the four-vertex instanced draw in
// drawSprites relies on.
gpu::PipelineDesc imageTemplate(shader::Domain d, int lanes, shader::Blend b) {
  gpu::PipelineDesc p;
  p.Layout = d == shader::Domain::Mesh2D ? mesh::LaneLayout(lanes) : sprite::LaneLayout(lanes);
  // The cast carries the enumerator's number across, so shader::Blend and sprite::BlendMode must
  // list their modes in the same order.
  p.Blend = sprite::BlendState(sprite::BlendMode(b));
  p.Primitive = d == shader::Domain::Mesh2D ? gpu::PrimitiveTriangles : gpu::PrimitiveTriangleStrip;
  return p;
}

// Everything the drawing needs: the GL device, the engine file system, the cache, the
// frame and view blocks and an offscreen target.
// Each case runs on a desktop 3.3 core context and on an ES 3.0 one (what WebGL 2 gives),
// against the same references: the ES path draws what the desktop one does.
class RenderImage : public ::testing::TestWithParam<GLContext::Kind> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and leaves dev null, which is how TearDown knows that
    // there is nothing to close.
    if (!GLContext::Get(GetParam())) GTEST_SKIP() << GLContext::Reason(GetParam());
    auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    dev = std::move(*d);
    auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = res::NewSource()}});
    fs = std::move(*v);
    up = std::make_unique<texture::Uploader>(*dev);
    // The ESSL capability comes from the device just made, so the cache follows the context kind
    // of the current run.
    cache = std::make_unique<material::Cache>(*dev, dev->Caps().ESSL, imageTemplate);
    // Turns a shader failure inside the cache into a test failure that names the shader; otherwise
    // the test would show only a failed bind.
    cache->OnError = [](const material::ShaderRef& sh, int, const core::errs::Error& e) {
      ADD_FAILURE() << sh->Name << ": " << e.Text();
    };
    sampler = *dev->CreateSampler({});
    gpu::TextureDesc t;
    t.Width = kSide;
    t.Height = kSide;
    t.Format = gpu::FormatRGBA8;
    t.Label = "test.target";
    target = *dev->CreateTexture(t);
    gpu::BufferDesc ub;
    ub.Usage = gpu::BufferUniform;
    ub.Size = 16;
    ub.Label = "test.frame";
    frameUB = *dev->CreateBuffer(ub);
    // The description is reused: Usage stays uniform, and only the size and label change for the
    // view block.
    ub.Size = 112;
    ub.Label = "test.view";
    viewUB = *dev->CreateBuffer(ub);
    std::vector<uint8_t> view(112);
    // One world unit is one pixel, with y growing downwards from the top edge, the direction in
    // which Layout advances its lines.
    shader::PutView(view, mathx::Mat4Ortho(0, float(kSide), float(kSide), 0, -100, 100), {0, 0, kSide, kSide}, 1, 1,
                    1, {0, 0, 0});
    dev->UpdateBuffer(viewUB, 0, view);
    std::vector<uint8_t> frame(16);
    // Constant zeros, so nothing in the frame block differs between runs and the images stay
    // comparable.
    shader::PutFrame(frame, 0, 0, 0, 0);
    dev->UpdateBuffer(frameUB, 0, frame);
  }
  void TearDown() override {
    if (!dev) return;
    // The cache was built on the device and goes first, while the device is still open. The test's
    // own locals are gone by now, but the materials in mats are still alive.
    cache->Close();
    dev->Close();
  }

  material::MaterialRef stockMaterial(std::string_view name, shader::Blend blend) {
    return materialFrom(*res::FindText("shaders/materials/" + std::string(name) + ".vnshader"),
                        "engine://shaders/materials/" + std::string(name) + ".vnshader", blend);
  }
  // Parses the source, resolving includes through the mounted engine files, and builds the
  // material with variant mask 0. Each diagnostic fails the test without stopping it, so all of
  // them are reported.
  material::MaterialRef materialFrom(std::string_view source, const std::string& path, shader::Blend blend) {
    auto p = shaderx::ParseWithIncludes(source, path,
                                        shaderx::RootResolver(*fs, "engine://shaders/include", "res://nothing"));
    for (const auto& d : p.diags) ADD_FAILURE() << d.Error();
    auto m = material::Material::New(path, material::FromSource(p.unit, {}, path), 0, blend);
    // Draws hold raw pointers taken with get(), so the fixture keeps a reference that outlasts the
    // test body and TearDown.
    mats.push_back(m);
    return m;
  }

  // A texture of w × h texels from a function of the texel, straight alpha.
  gpu::Texture makeTexture(int64_t w, int64_t h, const std::function<mathx::Color(int64_t, int64_t)>& f) {
    texture::Data d = texture::New(w, h, gpu::FormatRGBA8);
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) d.SetPixel(x, y, f(x, y));
    return *up->Upload(d, {});
  }

  // Opens a pass that clears the target and binds the frame block to slot 0 and the view block to
  // slot 1. The caller must end the pass before it ends the frame.
  gpu::Pass& beginPass(gpu::Frame& fr) {
    gpu::PassDesc pd;
    pd.Target = target;
    pd.Color = gpu::LoadClear;
    pd.ClearColor = {0.1f, 0.1f, 0.15f, 1};
    pd.Label = "test";
    gpu::Pass& p = fr.BeginPass(pd);
    p.SetViewport({0, 0, float(kSide), float(kSide)});
    p.SetUniformBuffer(0, frameUB);
    p.SetUniformBuffer(1, viewUB);
    return p;
  }

  // Runs the batcher's whole sequence: sort, build batches, upload the instance data and the three
  // optional streams, then draw. The uploads come before the pass because the draws read those
  // buffers.
  void drawSprites(sprite::Batcher& b) {
    b.Sort();
    const auto& batches = b.Build();
    b.Upload();
    ASSERT_TRUE(b.UploadLanes());
    ASSERT_TRUE(b.UploadTrim());
    ASSERT_TRUE(b.UploadAux());
    cache->Begin();
    gpu::Frame& fr = dev->BeginFrame(kSide, kSide);
    gpu::Pass& p = beginPass(fr);
    for (const auto& bt : batches) {
      // A negative First means that the batch has no such stream. The same tests choose the shader
      // variant here and the buffers bound below, so the two must stay in step.
      ASSERT_TRUE(cache->BindSpriteAux(p, bt.Material, bt.TrimFirst >= 0, bt.AuxFirst >= 0));
      p.SetTexture(0, bt.Texture, bt.Sampler);
      // First counts instances while the binding takes bytes, so First 3 starts at byte 156. The
      // strides 52, 64, 16 and 80 must match the batcher's layouts; a lane record is 16 floats,
      // hence 64.
      p.SetVertexBufferAt(0, b.Buffer(), bt.First * 52);
      if (bt.LaneFirst >= 0) p.SetVertexBufferAt(1, b.LaneBuffer(), bt.LaneFirst * 64);
      if (bt.TrimFirst >= 0) p.SetVertexBufferAt(2, b.TrimBuffer(), bt.TrimFirst * 16);
      if (bt.AuxFirst >= 0) p.SetVertexBufferAt(3, b.AuxBuffer(), bt.AuxFirst * 80);
      // Four strip vertices make one quad, and each instance is one sprite of the batch.
      p.DrawInstanced(4, bt.Count);
    }
    p.End();
    dev->EndFrame();
    cache->End();
  }

  // Reads the target and compares it with the reference image of the given name.
  void compare(const std::string& name) {
    std::vector<uint8_t> px(size_t(kSide * kSide * 4));
    ASSERT_TRUE(dev->ReadPixels(target, 0, 0, kSide, kSide, px).has_value());
    // Row y trades places with row 63 - y. For y = 0, bytes 0 to 255 swap with 16128 to 16383.
    // Stopping at half the height matters, since going on would swap the rows back.
    if (dev->Caps().OriginBottomLeft) {
      // References are stored top row first, as images are viewed.
      for (int64_t y = 0; y < kSide / 2; ++y)
        std::swap_ranges(px.begin() + y * kSide * 4, px.begin() + (y + 1) * kSide * 4,
                         px.begin() + (kSide - 1 - y) * kSide * 4);
    }
    // Up to 8 of the 16384 channel values may be off. Only the desktop run may rewrite a
    // reference; the ES run compares even in update mode. The path is relative, so the working
    // directory must be the one that holds src.
    testing::CompareWithReference("src/vorn/render/testdata/" + name + ".png", uint32_t(kSide), uint32_t(kSide), px, 8,
                                  GetParam() == GLContext::Kind::Desktop);
  }

  // Declared first and so destroyed last, after the uploader and the cache that were constructed
  // on it.
  std::unique_ptr<gpu::gl33::Device> dev;
  std::unique_ptr<vfs::VFS> fs;
  std::unique_ptr<texture::Uploader> up;
  std::unique_ptr<material::Cache> cache;
  std::vector<material::MaterialRef> mats;
  gpu::Sampler sampler{};
  gpu::Texture target{};
  gpu::Buffer frameUB{};
  gpu::Buffer viewUB{};
};

// Runs each case once per context kind and puts the kind's name in the test name, so a failure
// shows which context drew differently.
INSTANTIATE_TEST_SUITE_P(Contexts, RenderImage, ::testing::Values(GLContext::Kind::Desktop, GLContext::Kind::ES),
                         [](const ::testing::TestParamInfo<GLContext::Kind>& i) { return std::string(GLContext::Name(i.param)); });

// Packs different sprite features into one image: rotation, flipping, layers, tint, two blend
// modes, a lane override, a shear and a trimmed region.
TEST_P(RenderImage, Sprites) {
  auto unlit = stockMaterial("unlit", shader::Blend::Premultiplied);
  auto additive = stockMaterial("additive", shader::Blend::Additive);
  auto flash = stockMaterial("flash", shader::Blend::Premultiplied);
  const gpu::Texture checker = makeTexture(8, 8, [](int64_t x, int64_t y) {
    // Integer division makes squares of 2 × 2 texels: texel (2, 0) gives 1 and is yellow, while
    // (3, 3) gives 1 + 1 = 2 and is blue.
    return (x / 2 + y / 2) % 2 ? mathx::Color{1, 0.8f, 0.2f, 1} : mathx::Color{0.2f, 0.4f, 1, 1};
  });
  const gpu::Texture dot = makeTexture(8, 8, [](int64_t x, int64_t y) {
    const float dx = float(x) - 3.5f, dy = float(y) - 3.5f;
    // A disc around the texture's centre at 3.5. Texel (1, 2) has 6.25 + 2.25 = 8.5 and is white;
    // (1, 1) has 12.5 and is transparent.
    return dx * dx + dy * dy < 12 ? mathx::Color{1, 1, 1, 1} : mathx::Color{0, 0, 0, 0};
  });
  auto b = std::move(*sprite::Batcher::New(*dev, 64));
  b->SetView(0, 1, 1);
  // Takes the draw by value, so the scene can go on changing the same record for the next sprite.
  auto add = [&](sprite::Draw d) { ASSERT_TRUE(b->Push(d, sampler, {}, false)); };
  sprite::Draw d;
  d.Material = unlit.get();
  d.Region = texture::Whole(checker, 8, 8);
  d.Position = {4, 4};
  d.Size = {24, 24};
  add(d);
  d.Position = {44, 16};
  d.Rotation = 0.6f;
  // With the origin in the middle, Position is the sprite's centre: before rotation it spans x 34
  // to 54 and y 10 to 22.
  d.Origin = {0.5f, 0.5f};
  d.Size = {20, 12};
  d.FlipX = true;
  add(d);
  sprite::Draw half = d;  // behind the others: layer -1, half transparent
  // Pushed after the sprites it must lie behind, so the image is right only if Sort puts layers
  // before push order.
  half.Layer = -1;
  half.Rotation = 0;
  half.FlipX = false;
  half.Position = {16, 16};
  half.Size = {28, 28};
  half.Tint = {1, 1, 1, 0.5f};
  add(half);
  sprite::Draw glow;
  glow.Material = additive.get();
  glow.Region = texture::Whole(dot, 8, 8);
  glow.Position = {30, 44};
  glow.Size = {16, 16};
  glow.Tint = {1, 0.3f, 0.3f, 1};
  glow.Layer = 2;
  add(glow);
  sprite::Draw white;  // the flash material at full strength through a lane override
  white.Material = flash.get();
  white.Region = texture::Whole(dot, 8, 8);
  white.Position = {6, 40};
  white.Size = {18, 18};
  white.HasLinear = true;
  white.Linear = {1, 0.3f, 0, 1};  // sheared through the auxiliary stream
  // Starts from the material's defaults so that only Flash changes. The draw keeps a pointer to
  // this array, which therefore has to stay alive while the draw is in use.
  std::array<float, 16> lanes = flash->DefaultLanes();
  ASSERT_TRUE(material::Material::PutLane(&lanes, flash->Shader()->Schema->Param("Flash"), {1}));
  white.Lanes = &lanes;
  add(white);
  sprite::Draw trimmed;  // a trimmed frame: only the stored pixels draw, in place
  trimmed.Material = unlit.get();
  // Stores only the left 4 of 8 columns. With the source size back at 8 and TrimX 4, they belong
  // to the right half of the frame, so they cover the right 8 of the sprite's 16 units.
  trimmed.Region = texture::Whole(checker, 8, 8).Sub(0, 0, 4, 8);
  trimmed.Region.SourceW = 8;
  trimmed.Region.SourceH = 8;
  trimmed.Region.TrimX = 4;
  trimmed.Position = {44, 44};
  trimmed.Size = {16, 16};
  add(trimmed);
  drawSprites(*b);
  compare("sprites");
}

// Draws with both font kinds, the rune-based Font and the byte-based BitmapFont. Both Layout calls
// append to the same list, so a single batcher draws all the text.
TEST_P(RenderImage, Text) {
  auto unlit = stockMaterial("unlit", shader::Blend::Premultiplied);
  auto font = text::LoadFont(*fs, *up, "engine://fonts/ui-12@1.png", "engine://fonts/ui-12@1.json");
  ASSERT_TRUE(font.has_value()) << font.error().Text();
  auto debug = text::LoadBitmap(*fs, *up, "engine://fonts/debug.png", "engine://fonts/debug.json");
  ASSERT_TRUE(debug.has_value()) << debug.error().Text();
  std::vector<sprite::Draw> quads;
  (*font)->Layout("AVorn\n\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c", {2, 2}, 1, {1, 1, 1, 1}, 0, 0, quads);
  debug->Layout("fps 60", {2, 40}, 1, {0.4f, 1, 0.4f, 1}, 0, 0, quads);
  auto b = std::move(*sprite::Batcher::New(*dev, 64));
  for (auto& q : quads) {
    // Layout sets region, placement, tint and order but no material, so each quad needs one before
    // it is pushed.
    q.Material = unlit.get();
    ASSERT_TRUE(b->Push(q, sampler, {}, false));
  }
  drawSprites(*b);
  compare("text");
}

TEST_P(RenderImage, Meshes) {
  auto m = materialFrom(
      "#pragma vorn abi 1\n#pragma domain mesh2d\n#pragma material\nuniform vec4 Tint; // @color\n#pragma end\n"
      "void fragment() { vorn_out = texture(vorn_main, vorn_uv) * vorn_color * Tint; }\n",
      "test/mesh.vnshader", shader::Blend::Premultiplied);
  // White leaves the product unchanged, so the colours come from the checker and the tint of each
  // draw.
  ASSERT_TRUE(m->Set("Tint", {1, 1, 1, 1}));
  const gpu::Texture checker = makeTexture(4, 4, [](int64_t x, int64_t y) {
    return (x + y) % 2 ? mathx::Color{1, 1, 1, 1} : mathx::Color{0.3f, 0.9f, 0.5f, 1};
  });
  auto plane = mesh::Upload(*dev, mesh::Plane(2, 1, 1), "test.plane");
  auto cyl = mesh::Upload(*dev, mesh::Cylinder(10, 0.5f, 1), "test.cylinder");
  ASSERT_TRUE(plane.has_value());
  ASSERT_TRUE(cyl.has_value());
  gpu::BufferDesc mb;
  mb.Usage = gpu::BufferUniform;
  // A 64-byte matrix followed by two vec4 values at offsets 64 and 80.
  mb.Size = 96;
  mb.Label = "test.mesh";
  const gpu::Buffer meshUB = *dev->CreateBuffer(mb);

  cache->Begin();
  gpu::Frame& fr = dev->BeginFrame(kSide, kSide);
  gpu::Pass& p = beginPass(fr);
  // Both meshes share one uniform buffer, so each update has to come right before its own draw.
  auto draw = [&](const mesh::Mesh& me, const mathx::Mat4& model, mathx::Color tint) {
    std::vector<uint8_t> block(96);
    // Sixteen floats of 4 bytes fill bytes 0 to 63; the last one, M[15], starts at byte 60.
    for (size_t i = 0; i < 16; ++i) shader::put(block, 4 * i, model.M[i]);
    shader::PutLightingVec4(block, 64, {tint.R, tint.G, tint.B, tint.A});
    shader::PutLightingVec4(block, 80, {0, 0, 1, 1});
    dev->UpdateBuffer(meshUB, 0, block);
    ASSERT_TRUE(cache->BindDomain(p, m.get(), shader::Domain::Mesh2D));
    ASSERT_TRUE(cache->BindLanes(p, m.get(), nullptr));
    p.SetUniformBuffer(3, meshUB);
    p.SetTexture(0, checker, sampler);
    p.SetVertexBuffer(0, me.VB);
    p.SetIndexBuffer(me.IB);
    p.DrawIndexed(me.Count, 0);
  };
  // The plane lies in XZ; turned up it faces the view. The cylinder, seen from its side
  // and tilted, shows its caps as ellipses.
  draw(*plane, mathx::Mat4TRS({20, 20, 0}, mathx::QuatEuler(1.5707964f, 0, 0.3f), {30, 30, 30}), {1, 1, 1, 1});
  draw(*cyl, mathx::Mat4TRS({44, 42, 0}, mathx::QuatEuler(0.9f, 0, 0.4f), {24, 24, 24}), {1, 0.6f, 0.6f, 1});
  p.End();
  dev->EndFrame();
  cache->End();
  compare("meshes");
  // Destroy needs the device, so the meshes are released here, before TearDown closes it.
  plane->Destroy(*dev);
  cyl->Destroy(*dev);
}

// Mesa's GLSL 3.30 and GLSL ES 3.00 compilers and linkers accept every variant of every
// built-in material shader, and the linked material and lighting blocks have the layout
// the engine writes.
TEST_P(RenderImage, BuiltinShadersLinkOnTheDriver) {
  int shaders = 0;
  for (const auto& f : res::Files()) {
    if (!f.Path.starts_with("shaders/materials/")) continue;
    const std::string path = "engine://" + std::string(f.Path);
    auto p = shaderx::ParseWithIncludes(std::string_view(reinterpret_cast<const char*>(f.Bytes.data()), f.Bytes.size()),
                                        path, shaderx::RootResolver(*fs, "engine://shaders/include", "res://nothing"));
    // The message is built only when the assertion fails, and then the list has a first element to
    // read.
    ASSERT_TRUE(p.diags.empty()) << p.diags[0].Error();
    auto sh = material::FromSource(p.unit, {}, path);
    for (size_t v = 0; v < sh->Variants.size(); ++v) {
      auto m = material::Material::New(path, sh, sh->Variants[v].Mask, sh->Blend);
      ASSERT_TRUE(m);
      // Binding compiles, links and checks the program's layouts; failures reach OnError.
      cache->Begin();
      gpu::Frame& fr = dev->BeginFrame(kSide, kSide);
      gpu::Pass& pass = beginPass(fr);
      // Post effects are prepared without the pass, while the other domains bind into it. Both
      // checks are EXPECTs, so after a failure the pass and frame are still closed and the
      // remaining variants still run.
      if (sh->Domain == shader::Domain::Postfx) {
        EXPECT_TRUE(cache->PreparePost(m.get(), true).second) << path;
      } else {
        EXPECT_TRUE(cache->BindDomain(pass, m.get(), sh->Domain)) << path;
      }
      pass.End();
      dev->EndFrame();
      cache->End();
      ++shaders;
    }
  }
  // Counts variants, not files. It also keeps the test from passing on an empty file list, and has
  // to be updated when a built-in material shader or variant is added or removed.
  EXPECT_EQ(shaders, 9);
}

}  // namespace
}  // namespace vorn::render
