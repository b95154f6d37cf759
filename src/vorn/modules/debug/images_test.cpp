// The debug overlay through the OpenGL 3.3 device (Mesa's software renderer where there is
// no GPU): a 2D camera's view drawn by the frame runner, then the stored primitives drawn
// over it, read back and probed pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/render2d/resolver_test.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::debug {
namespace {

namespace mod = vorn::engine::module;
namespace frame = vorn::scene::frame;
namespace r2d = vorn::modules::render2d;
using gpu::gl33::testing::GLContext;

constexpr int64_t kSide = 64;

TEST(DebugImage, LinesAndThickArrowsOverTheGameView) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
  ASSERT_TRUE(d.has_value()) << d.error().Text();
  std::unique_ptr<gpu::Device> dev = std::move(*d);
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
  auto fs = std::move(*v);
  auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  std::unique_ptr<render::Renderer> rend = std::move(*made);
  gpu::Texture target = *dev->CreateTexture(
      {.Width = kSide, .Height = kSide, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "test.target"});

  auto t = engine::base::NewTypes();
  ASSERT_TRUE(t) << t.error().Text();
  mod::Registry reg(*t, nullptr);
  ASSERT_TRUE(reg.Add(std::make_shared<engine::base::Core>()));
  ASSERT_TRUE(reg.Add(r2d::New()));
  ASSERT_TRUE(reg.Build());
  r2d::r2dtest::Resolver res;
  auto scene = scene::New(*t, &res);
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  runner->Bind(scene.get(), rend.get(), &res);
  runner->SetTarget(target, kSide, kSide);
  auto world = engine::NewWorld("debug.image");
  world->SetService("scene.runner", runner);
  engine::Context ctx{};
  ctx.World = world.get();

  scene::NodeHandle cam = scene->Create2D(scene->Root(), "camera");
  r2d::Camera2D* c = scene::Add<r2d::Camera2D>(*scene, cam);
  *c = r2d::DefaultCamera2D();
  c->Zoom = 8;  // 64 pixels show 8 × 8 world units, 8 pixels a unit
  c->ClearColor = {0, 0, 1, 1};

  Service s(true, 0, 0);
  dd::Style red{};
  red.Color = {1, 0, 0, 1};
  s.Line({-4, 0}, {4, 0}, red);  // across the middle
  dd::Style green{};
  green.Color = {0, 1, 0, 1};
  green.Thickness = 5;
  s.Line({-2, -4}, {-2, 4}, green);  // a vertical band five pixels wide at x = 16
  s.Text({1, 2}, "hi", red);

  gpu::Frame& f = dev->BeginFrame(kSide, kSide);
  EXPECT_FALSE(rend->BeginFrame(&f, kSide, kSide, 1));
  runner->Prepare(kSide, kSide, 1);
  r2d::cameras{}.Run(ctx);
  runner->Submit(rend.get());
  DrawViews(s, *runner);
  rend->EndFrame();
  dev->EndFrame();
  std::vector<uint8_t> px(size_t(kSide * kSide * 4));
  ASSERT_TRUE(dev->ReadPixels(target, 0, 0, kSide, kSide, px).has_value());
  auto at = [&](int64_t x, int64_t y) {
    const size_t i = size_t((y * kSide + x) * 4);
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  // The clear colour where nothing is drawn; red along the middle row (one of the two
  // rows either side of the exact middle); green in every column of the band.
  EXPECT_EQ(at(50, 10), (std::array<int, 3>{0, 0, 255}));
  const bool midRed = at(50, 31)[0] > 200 || at(50, 32)[0] > 200;
  EXPECT_TRUE(midRed);
  int greenCols = 0;
  for (int64_t x = 10; x < 24; x++) greenCols += at(x, 10)[1] > 200 && at(x, 10)[2] < 60;
  EXPECT_GE(greenCols, 4);
  EXPECT_LE(greenCols, 6);
  rend->Close();
  dev->Close();
}

}  // namespace
}  // namespace vorn::modules::debug
