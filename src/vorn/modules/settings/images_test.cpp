// The settings screen through the OpenGL 3.3 device (Mesa's software renderer where there
// is no GPU): drawn over a blue game image in the runner's output, read back and probed:
// the dim over the game, the panel with its title text, and at a UI scale of 2 an output
// too small for the panel.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "vorn/engine/context.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/settings/settings.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::modules::settings {
namespace {

using gpu::gl33::testing::GLContext;
using schema::Kind;

constexpr int64_t kW = 320, kH = 240;

struct shot {
  std::vector<uint8_t> px;
  std::array<int, 3> at(int64_t x, int64_t y) const {
    const size_t i = size_t((y * kW + x) * 4);
    return {px[i], px[i + 1], px[i + 2]};
  }
};

// One frame of the open screen over a target filled with opaque blue.
shot drawScreen(double uiScale) {
  auto d = gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
  EXPECT_TRUE(d.has_value()) << d.error().Text();
  std::unique_ptr<gpu::Device> dev = std::move(*d);
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = render::res::NewSource()}});
  auto fs = std::move(*v);
  auto made = render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
  EXPECT_TRUE(made.has_value()) << made.error().Text();
  std::unique_ptr<render::Renderer> rend = std::move(*made);
  std::vector<uint8_t> blue(size_t(kW * kH * 4));
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  gpu::Texture target = *dev->CreateTexture(
      {.Width = kW, .Height = kH, .Format = gpu::FormatRGBA8, .Data = gpu::Bytes(blue), .Label = "test.target"});

  est::Store st;
  const auto ui = st.Register(est::Desc{.ID = "display.uiScale",
                                        .Owner = "display",
                                        .Kind = Kind::Float64,
                                        .Default = {.Kind = Kind::Float64, .F = 1},
                                        .Title = "UI Scale",
                                        .Category = "Display",
                                        .Flags = est::FlagUser | est::FlagAccessibility});
  EXPECT_TRUE(st.Register(est::Desc{.ID = "probe.flag",
                                    .Owner = "probe",
                                    .Kind = Kind::Bool,
                                    .Title = "Flag",
                                    .Category = "Gameplay",
                                    .Flags = est::FlagUser}));
  st.Freeze();
  st.Start();
  auto over = st.Override(*ui, {.Kind = Kind::Float64, .F = uiScale});
  EXPECT_TRUE(over) << over.error().Text();

  std::shared_ptr<scene::frame::Runner> runner = scene::frame::NewRunner();
  runner->Bind(nullptr, rend.get(), nullptr);
  runner->SetTarget(target, kW, kH);
  auto world = engine::NewWorld("settings.image");
  View view(&st, world.get(), *ui);
  view.Open();
  engine::Context ctx{};
  ctx.World = world.get();

  gpu::Frame& f = dev->BeginFrame(kW, kH);
  EXPECT_FALSE(rend->BeginFrame(&f, kW, kH, 1));
  runner->Prepare(kW, kH, 1);
  view.draw(ctx, *runner);
  rend->EndFrame();
  dev->EndFrame();
  shot s;
  s.px.resize(size_t(kW * kH * 4));
  EXPECT_TRUE(dev->ReadPixels(target, 0, 0, kW, kH, s.px).has_value());
  rend->Close();
  dev->Close();
  return s;
}

bool dimBlue(std::array<int, 3> c) { return c[0] < 16 && c[1] < 16 && c[2] > 40 && c[2] < 220; }

TEST(SettingsImage, TheScreenDimsTheGameAndDrawsItsPanel) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  const shot s = drawScreen(1);
  // Outside the panel (288 × 208, 16 from each side) the game shows dimmed.
  EXPECT_TRUE(dimBlue(s.at(4, 4))) << s.at(4, 4)[2];
  EXPECT_TRUE(dimBlue(s.at(kW - 5, kH - 5)));
  // The panel's fill is grey, not blue.
  const auto mid = s.at(kW / 2, kH - 60);
  EXPECT_LT(std::abs(mid[2] - mid[0]), 24) << mid[0] << "," << mid[1] << "," << mid[2];
  EXPECT_LT(mid[2], 80);
  // Light text in the title line and on the footer buttons.
  int bright = 0;
  for (int64_t y = 24; y < 48; ++y)
    for (int64_t x = 24; x < 120; ++x) bright += s.at(x, y)[0] > 150;
  EXPECT_GT(bright, 10) << "the title \"Settings\"";
}

TEST(SettingsImage, AtUIScaleTwoASmallOutputShowsOnlyTheDim) {
  if (!GLContext::Get()) GTEST_SKIP() << GLContext::Reason();
  // 320 × 240 pixels at scale 2 are 160 × 120 units: too small for the panel.
  const shot s = drawScreen(2);
  EXPECT_TRUE(dimBlue(s.at(kW / 2, kH / 2)));
  EXPECT_TRUE(dimBlue(s.at(4, 4)));
}

}  // namespace
}  // namespace vorn::modules::settings
