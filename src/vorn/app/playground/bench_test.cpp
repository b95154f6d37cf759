// The sprite bench as it is drawn: a headless game on the tests' OpenGL context, its window
// the context's small framebuffer, read back after each frame.
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/app/playground/game.hpp"
#include "vorn/app/playground/playground.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/platform/platform.hpp"

namespace app_playground_bench_test {

namespace pg = vorn::app::playground;
using vorn::gpu::gl33::testing::GLContext;

constexpr int kW = GLContext::kWidth, kH = GLContext::kHeight;

struct rgb {
  int r, g, b;
};

struct PlaygroundBench : ::testing::Test {
  static std::unique_ptr<pg::Playground>& made() {
    static std::unique_ptr<pg::Playground> p = [] {
      auto m = pg::New();
      if (!m) ADD_FAILURE() << m.error().Text();
      if (!m) return std::unique_ptr<pg::Playground>();
      (*m)->SetGame({.Headless = true, .FrameTime = 1.0 / 60, .Device = [] {
                       auto d = vorn::gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
                       if (!d) return vorn::core::errs::Result<std::unique_ptr<vorn::gpu::Device>>(std::unexpected(d.error()));
                       return vorn::core::errs::Result<std::unique_ptr<vorn::gpu::Device>>(std::move(*d));
                     }});
      return std::move(*m);
    }();
    return p;
  }
  static void TearDownTestSuite() {
    if (made() && made()->GetGame() != nullptr) made()->GetGame()->Close();
    made().reset();
  }
  void SetUp() override {
    if (GLContext::Get() == nullptr) GTEST_SKIP() << GLContext::Reason();
  }

  // Benches and draws two frames; the pixels of the last one, top row first.
  std::vector<uint8_t> draw(int64_t count, bool material) {
    pg::Playground& p = *made();
    EXPECT_TRUE(p.Bench(count, false, material));
    pg::Game* g = p.GetGame();
    // The game's window is the context's framebuffer.
    vorn::platform::Event resize;
    resize.Kind = vorn::platform::EventKind::WindowResized;
    resize.Window = {.LogicalW = kW, .LogicalH = kH, .PixelW = kW, .PixelH = kH, .PixelDensity = 1, .DisplayScale = 1};
    dynamic_cast<vorn::platform::Injector*>(g->Engine()->Platform())->Inject(resize);
    EXPECT_TRUE(g->Step(2));
    return read();
  }
  // The last frame's pixels, top row first.
  std::vector<uint8_t> read() {
    pg::Game* g = made()->GetGame();
    std::vector<uint8_t> up(size_t(kW * kH * 4)), px(up.size());
    auto* reader = dynamic_cast<vorn::gpu::BackbufferReader*>(g->Engine()->GPU());
    EXPECT_NE(reader, nullptr);
    if (reader == nullptr || !reader->ReadBackbuffer(kW, kH, up)) return px;
    for (int y = 0; y < kH; ++y)
      std::copy_n(up.begin() + (kH - 1 - y) * kW * 4, kW * 4, px.begin() + y * kW * 4);
    return px;
  }
  static rgb at(const std::vector<uint8_t>& px, int x, int y) {
    const size_t i = size_t((y * kW + x) * 4);
    return {px[i], px[i + 1], px[i + 2]};
  }
};

bool near(rgb a, rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }
std::string text(rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// One sprite fills 0.7 of the height in the middle; twelve take a grid of four by three
// cells, each its colour of the wheel, the clear colour between them.
TEST_F(PlaygroundBench, TheGridAtTwoCounts) {
  const rgb red{255, 0, 0}, yellow{255, 255, 0}, green{0, 255, 0}, cyan{0, 255, 255}, blue{0, 0, 255},
      magenta{255, 0, 255};
  const auto one = draw(1, false);
  const rgb clear = at(one, 1, 1);
  EXPECT_LT(clear.r + clear.g + clear.b, 3 * 100) << text(clear);
  EXPECT_LT(clear.r, clear.b) << "the clear colour is bluish " << text(clear);
  struct probe {
    int x, y;
    rgb want;
  };
  // The sprite's side is 33.6 pixels about (32, 24).
  for (const probe c : {probe{32, 24, red}, probe{17, 9, red}, probe{47, 39, red}, probe{13, 24, clear},
                        probe{32, 43, clear}, probe{62, 46, clear}})
    EXPECT_TRUE(near(at(one, c.x, c.y), c.want)) << "1 sprite at " << c.x << ", " << c.y << ": " << text(at(one, c.x, c.y));

  const auto twelve = draw(12, false);
  // Cells of 16 pixels, sprites of 11.2; sprite i at column i mod 4, row i div 4.
  auto cell = [](int i) { return std::pair{8 + 16 * (i % 4), 8 + 16 * (i / 4)}; };
  const std::pair<int, rgb> wheel[] = {{0, red}, {2, yellow}, {4, green}, {6, cyan}, {8, blue}, {10, magenta}};
  for (const auto& [i, want] : wheel) {
    const auto [x, y] = cell(i);
    EXPECT_TRUE(near(at(twelve, x, y), want)) << "sprite " << i << ": " << text(at(twelve, x, y));
    EXPECT_TRUE(near(at(twelve, x + 7, y + 7), clear)) << "between the cells after sprite " << i;
  }
  auto polled = made()->PollGame();
  EXPECT_EQ(polled.Stats.Example, "bench");
  EXPECT_EQ(polled.Stats.Sprites, 12u);
}

// The material shades with the pinned clock: dark in the middle of the sprite, bright a
// quarter in, the same in every frame.
TEST_F(PlaygroundBench, TheMaterialWavesAcrossEachSprite) {
  const auto px = draw(1, true);
  const rgb mid = at(px, 32, 24), left = at(px, 24, 24), right = at(px, 40, 24);
  EXPECT_LT(mid.r + 40, left.r) << text(mid) << " " << text(left);
  EXPECT_LT(mid.r, right.r + 1) << text(mid) << " " << text(right);
  EXPECT_NE(left.r, right.r) << "the wave runs across the sprite";
  EXPECT_LT(left.g, left.r / 2) << "tinted by the material's colour " << text(left);
  ASSERT_TRUE(made()->GetGame()->Step(3));
  const auto later = read();
  EXPECT_TRUE(near(at(later, 24, 24), left)) << "the pinned clock shades every frame alike";
}

}  // namespace app_playground_bench_test
