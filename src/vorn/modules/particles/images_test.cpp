// Image check through the OpenGL 3.3 device (Mesa's software renderer where there is no
// GPU): the Rain preset at a fixed seed, simulated for a fixed number of frames and drawn
// by the 2D render module's systems, the particles' extraction and the frame runner into
// an offscreen target, compared block by block with a reference image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/asset/builtin.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::particles {
namespace {

namespace mod = vorn::engine::module;
namespace r2d = vorn::modules::render2d;
using gpu::gl33::testing::GLContext;

constexpr int64_t kImageSide = 64;
// With a side of 64 this gives 16 blocks each way, so the reference holds 16 × 16 × 3 values of
// two digits, 1536 characters.
constexpr int kImageBlock = 4;  // the reference keeps the mean colour of each 4 × 4 block

// The reference: 16 × 16 blocks, each three hexadecimal bytes (red, green, blue), row by
// row. Regenerate with VORN_PARTICLES_REFERENCE=1 after a deliberate change of the look.
const char* const kRainReference =
#include "vorn/modules/particles/images_reference_test.hpp"
    ;

// Averages the red, green and blue of each block and leaves alpha out. Averaging keeps the
// reference small and evens out differences in single pixels.
std::string imageBlocks(const std::vector<uint8_t>& px) {
  std::string out;
  for (int by = 0; by < kImageSide / kImageBlock; ++by)
    for (int bx = 0; bx < kImageSide / kImageBlock; ++bx)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        // Pixels are four bytes each, row by row: for block row 1, block column 2 and its first
        // pixel, the offset is (4 × 64 + 8) × 4 = 1056, plus the channel. The sum of 16 bytes is
        // at most 4080, so the mean fits two hexadecimal digits.
        for (int y = 0; y < kImageBlock; ++y)
          for (int x = 0; x < kImageBlock; ++x) sum += px[size_t(((by * kImageBlock + y) * kImageSide + bx * kImageBlock + x) * 4 + c)];
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", sum / (kImageBlock * kImageBlock));
        out += hex;
      }
  return out;
}

TEST(ParticleImage, RainAtAFixedSeedMatchesItsReference) {
  // A machine without a usable OpenGL context skips the test instead of failing it.
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
  ASSERT_TRUE(d.has_value()) << d.error().Text();
  std::unique_ptr<gpu::Device> dev = std::move(*d);
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
  std::unique_ptr<vfs::VFS> fs = std::move(*v);
  auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  std::unique_ptr<render::Renderer> rend = std::move(*made);
  gpu::Texture target = *dev->CreateTexture(
      {.Width = kImageSide, .Height = kImageSide, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "test.target"});

  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  std::shared_ptr<scene::Types> types = *t;
  mod::Registry r(types, nullptr);
  ASSERT_TRUE(r.Add(std::make_shared<engine::base::Core>()));
  ASSERT_TRUE(r.Add(r2d::New()));
  ASSERT_TRUE(r.Add(New()));
  auto m = r.Build();
  ASSERT_TRUE(m) << m.error().Text();
  r2d::r2dtest::Resolver res;
  res.textures[asset::BuiltinID(0xd01)] = rend->White();  // the streak, as a plain quad
  std::unique_ptr<scene::Scene> sc = scene::New(types, &res);
  std::shared_ptr<scene::frame::Runner> runner = scene::frame::NewRunner();
  runner->Bind(sc.get(), rend.get(), &res);
  runner->SetTarget(target, kImageSide, kImageSide);
  std::unique_ptr<engine::World> world = engine::NewWorld("image");
  // The render systems below receive only the context, which carries the world, so the runner is
  // published there as a service.
  world->SetService("scene.runner", runner);
  engine::Context ctx{};
  ctx.World = world.get();

  const scene::NodeHandle cam = sc->Create2D(sc->Root(), "camera");
  r2d::Camera2D* c = scene::Add<r2d::Camera2D>(*sc, cam);
  *c = r2d::DefaultCamera2D();
  c->Zoom = 8;
  c->ClearColor = {0, 0, 0, 1};
  const scene::NodeHandle rain = sc->Create2D(sc->Root(), "Rain");
  auto src = PresetSource("Rain");
  ASSERT_TRUE(src);
  ReadResult preset = ReadPreset(types, &res, *src);
  ASSERT_TRUE(preset.Err) << preset.Err.error().Text();
  // The fixed seed and the fixed step together make the particles repeat; changing either one
  // calls for a new reference.
  preset.Value.Seed = 20261217;
  *scene::Add<ParticleSystem2D>(*sc, rain) = preset.Value;
  sc->Flush();
  sc->UpdateTransforms();

  Service svc(world.get(), sc.get(), nullptr);
  // Thirty steps of 1/60 s are half a second of rain. The service is stepped directly, without an
  // engine loop, and the count below makes sure there is enough to picture before anything is
  // drawn.
  for (int i = 0; i < 30; ++i) svc.step(1.0 / 60, 1.0 / 60);
  ASSERT_GT(svc.Count(rain), 20);

  gpu::Frame& f = dev->BeginFrame(kImageSide, kImageSide);
  EXPECT_FALSE(rend->BeginFrame(&f, kImageSide, kImageSide, 1));
  runner->Prepare(kImageSide, kImageSide, 1);
  // The order matters: the cameras supply the views, the 2D module adds its own sprites, the
  // particles are appended after them, and only then does the runner submit. Extraction loops over
  // the views, so without the cameras it would add nothing.
  r2d::cameras{}.Run(ctx);
  r2d::extract(nullptr).Run(ctx);
  svc.extract(*runner);
  EXPECT_GT(svc.Stats().Submitted, 0);
  // The count goes up per emitter and view, so one rain node under one camera gives exactly 1.
  EXPECT_EQ(svc.Stats().VisibleEmitters, 1);
  runner->Submit(rend.get());
  rend->EndFrame();
  dev->EndFrame();
  std::vector<uint8_t> px(size_t(kImageSide * kImageSide * 4));
  ASSERT_TRUE(dev->ReadPixels(target, 0, 0, kImageSide, kImageSide, px).has_value());
  const std::string got = imageBlocks(px);
  // Printed before the comparison, so a new reference can be had even when the old one has the
  // wrong length.
  if (std::getenv("VORN_PARTICLES_REFERENCE")) std::printf("reference:\n%s\n", got.c_str());

  const std::string want = kRainReference;
  ASSERT_EQ(want.size(), got.size());
  int lit = 0, off = 0;
  // Each pair of digits is one channel of one block. A channel above 8 counts as lit, which keeps
  // an all-black picture from passing. A difference of up to 6 is tolerated: 20 against 26 in
  // hexadecimal is 32 against 38 and passes, while 27 would count as off.
  for (size_t i = 0; i < got.size(); i += 2) {
    const int a = std::stoi(got.substr(i, 2), nullptr, 16), b = std::stoi(want.substr(i, 2), nullptr, 16);
    lit += a > 8;
    off += std::abs(a - b) > 6;
  }
  EXPECT_GT(lit, 20) << "the rain shows";
  EXPECT_EQ(off, 0) << "blocks that differ from the reference:\n" << got;

  // The renderer was built on the device, so it closes first.
  rend->Close();
  dev->Close();
}

}  // namespace
}  // namespace vorn::modules::particles
