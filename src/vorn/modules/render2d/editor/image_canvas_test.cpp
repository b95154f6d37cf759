// The image canvas without a GPU: the channel projections, the view arithmetic, the
// background, the pixel grid threshold, panning and the pixel readout of the caption.
#include <gtest/gtest.h>

#include <cmath>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace vorn::modules::render2d::editor {
namespace {

// A w × h image whose pixel (x, y) holds (x, y, x + y, 255 - x), and (3, 7) holds
// (10, 20, 30, 40).
pixelsRef canvasImage(int64_t w, int64_t h) {
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (y * w + x) * 4;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = uint8_t(255 - x);
    }
  if (w > 3 && h > 7) {
    uint8_t* p = px.data() + (7 * w + 3) * 4;
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;
  }
  return ownedPixels(w, h, gpu::FormatSRGBA8, std::move(px), false, false, 0);
}

TEST(ImageCanvas, ChannelProjections) {
  // Two pixels: fully transparent red, opaque (10, 20, 30).
  const pixelsRef p = ownedPixels(2, 1, gpu::FormatSRGBA8, {200, 0, 0, 0, 10, 20, 30, 255}, false, false, 0);
  struct projCase {
    imageChannel channel;
    std::array<uint8_t, 8> want;
  };
  const projCase cases[] = {
      {ChannelRGBA, {0, 0, 0, 0, 10, 20, 30, 255}},  // premultiplied: transparent colour goes
      {ChannelRGB, {200, 0, 0, 255, 10, 20, 30, 255}},
      {ChannelR, {200, 200, 200, 255, 10, 10, 10, 255}},
      {ChannelG, {0, 0, 0, 255, 20, 20, 20, 255}},
      {ChannelB, {0, 0, 0, 255, 30, 30, 30, 255}},
      {ChannelA, {0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const auto& k : cases) {
    auto d = projection(p, k.channel);
    ASSERT_TRUE(d) << channelLabels()[k.channel];
    EXPECT_TRUE(d->Premultiplied) << channelLabels()[k.channel];
    ASSERT_EQ(d->Pixels.size(), 8u);
    EXPECT_TRUE(std::equal(k.want.begin(), k.want.end(), d->Pixels.begin())) << channelLabels()[k.channel];
  }
  EXPECT_EQ(projection(p, 6).error().Text(), "image channel is unavailable");
  EXPECT_EQ(projection(nullptr, 0).error().Text(), "image channel is unavailable");
  // Fewer bytes than width × height × 4: the rest stays zero.
  const pixelsRef shortImage = ownedPixels(2, 2, gpu::FormatSRGBA8, {1, 2, 3, 255}, false, false, 0);
  auto d = projection(shortImage, ChannelRGB);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Pixels.size(), 16u);
  EXPECT_EQ(d->Pixels[4], 0);
}

TEST(ImageCanvas, ViewportFitZoomAndPan) {
  imageViewport v;
  v.fit({100, 50}, {200, 200});
  EXPECT_TRUE(v.Ready);
  EXPECT_FLOAT_EQ(v.Zoom, 1.88f);
  EXPECT_EQ(v.Center, (Vec2{50, 25}));
  v.fit({0, 50}, {200, 200});  // nothing to fit: unchanged
  EXPECT_FLOAT_EQ(v.Zoom, 1.88f);
  // Ten notches out from zoom 1; the image point under the pointer stays put.
  v.Zoom = 1;
  const Vec2 before = v.imagePoint({30, 40}, 0, 0, 200, 200);
  v.zoomAt(0, 0, 200, 200, 30, 40, -10);
  EXPECT_NEAR(v.Zoom, std::pow(1.2, -10), 1e-5);
  const Vec2 after = v.imagePoint({30, 40}, 0, 0, 200, 200);
  EXPECT_NEAR(after.X, before.X, 1e-3);
  EXPECT_NEAR(after.Y, before.Y, 1e-3);
  v.zoomAt(0, 0, 200, 200, 30, 40, -1000);
  EXPECT_FLOAT_EQ(v.Zoom, 1.0f / 1024);
  v.zoomAt(0, 0, 200, 200, 30, 40, 1000);
  EXPECT_FLOAT_EQ(v.Zoom, 256);
  v.Zoom = 2;
  v.Center = {10, 10};
  v.pan({4, -6});
  EXPECT_EQ(v.Center, (Vec2{8, 13}));
  v.oneToOne({100, 50}, {200, 200}, 2);
  EXPECT_FLOAT_EQ(v.Zoom, 0.5f);
  EXPECT_EQ(v.rect(100, 50, 0, 0, 200, 200), (std::array<float, 4>{75, 87.5f, 50, 25}));
}

class ImageCanvasDraw : public ::testing::Test {
 protected:
  void SetUp() override { ed.UI = &drv.Ctx(); }
  // One frame of the canvas over (0, 0, 200, 200).
  std::string_view draw(const pixelsRef& p, imageChannel ch = 0, bool grid = false) {
    list = &drv.Frame([&](ui::core::Context&) {
      drawImageCanvas(ed, p, display, view, ch, 0, grid, nullptr, 0, 0, 200, 200, {}, caption);
    });
    return caption;
  }
  int64_t count(ui::draw::cmdKind k) const {
    int64_t n = 0;
    for (const auto& c : list->Stream(0)) n += c.kind == k;
    return n;
  }
  vorn::editor::core::context::Editor ed;
  ui::uitest::Driver drv{400, 300, 1};
  imageDisplay display;
  imageViewport view;
  std::string caption;
  ui::draw::List* list = nullptr;
};

TEST_F(ImageCanvasDraw, TheCaptionReadsTheStoredBytesOrTheSize) {
  const pixelsRef img = canvasImage(64, 32);
  view = {{0, 0}, 4, true};  // image (0, 0) at the canvas centre (100, 100)
  drv.Move(100 + 3.5f * 4, 100 + 7.5f * 4);
  EXPECT_EQ(draw(img, ChannelA), "x 3  y 7  \u00b7  RGBA8 10 20 30 40  \u00b7  400.0%");
  view = {{32, 16}, 0.5f, true};
  drv.Move(2, 2);  // inside the canvas, outside the image
  EXPECT_EQ(draw(img), "64 \u00d7 32  \u00b7  50.0%");
  drv.Move(300, 250);  // outside the canvas
  EXPECT_EQ(draw(img), "64 \u00d7 32  \u00b7  50.0%");
  EXPECT_EQ(draw(img, 6), "64 \u00d7 32  \u00b7  50.0%") << "no renderer: no texture, no error";
  EXPECT_EQ(draw(nullptr), "");
}

// A 1 × 1 image fits far beyond the wheel's limit; as soon as the pointer rests on the
// canvas the zoom comes down to 256 with the pixel under the pointer kept in place.
TEST_F(ImageCanvasDraw, AnOverZoomedFitComesToTheLimitUnderThePointer) {
  const pixelsRef one = canvasImage(1, 1);
  drv.Move(300, 250);
  draw(one);
  EXPECT_FLOAT_EQ(view.Zoom, 188);  // 0.94 × 200: no upper bound on a fit
  view.Zoom = 470;
  drv.Move(120, 90);
  const Vec2 under = view.imagePoint({120, 90}, 0, 0, 200, 200);
  draw(one);
  EXPECT_FLOAT_EQ(view.Zoom, 256);
  const Vec2 now = view.imagePoint({120, 90}, 0, 0, 200, 200);
  EXPECT_NEAR(now.X, under.X, 1e-4);
  EXPECT_NEAR(now.Y, under.Y, 1e-4);
}

// The grid shows from 8 device pixels per image pixel, only its visible lines.
TEST_F(ImageCanvasDraw, TheGridStartsAtEightDevicePixels) {
  const pixelsRef img = canvasImage(4096, 4096);
  drv.Move(300, 250);
  struct gridCase {
    float zoom;
    int64_t lines;
  };
  // At zoom 8 the 200-unit canvas shows columns 2035.5 to 2060.5: lines 2035 to 2061.
  const gridCase cases[] = {{7.9f, 0}, {8, 54}, {0.05f, 0}};
  for (const auto& k : cases) {
    view = {{2048, 2048}, k.zoom, true};
    draw(img, 0, true);
    EXPECT_EQ(count(ui::draw::cmdLine), k.lines) << k.zoom;
  }
}

TEST_F(ImageCanvasDraw, RightDragPansAndLeftDoesNot) {
  const pixelsRef img = canvasImage(64, 32);
  view = {{32, 16}, 2, true};
  drv.Move(100, 100).Press(0);
  draw(img);
  drv.Move(120, 100);
  draw(img);
  drv.Release(0);
  draw(img);
  EXPECT_EQ(view.Center, (Vec2{32, 16}));
  drv.Move(100, 100);
  draw(img);
  drv.Press(2);
  draw(img);
  drv.Move(120, 110);
  draw(img);
  EXPECT_EQ(view.Center, (Vec2{22, 11}));
  drv.Release(2);
  draw(img);
  drv.Move(140, 110);
  draw(img);
  EXPECT_EQ(view.Center, (Vec2{22, 11}));
}

// Warm canvas frames with the checkerboard, the grid and the pixel readout allocate
// nothing: the caption's storage and the draw list are reused.
TEST_F(ImageCanvasDraw, WarmFramesAllocateNothing) {
  const pixelsRef img = canvasImage(256, 256);
  view = {{128, 128}, 12, true};
  drv.Move(101, 99);
  for (int i = 0; i < 10; ++i) draw(img, ChannelRGBA, true);
  ASSERT_TRUE(caption.starts_with("x ")) << caption;
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 10; ++i) draw(img, ChannelRGBA, true);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
}

TEST(ImageCanvasBackground, CheckerSquaresStartDarkAndAreCutAtTheEdges) {
  ui::uitest::Driver d;
  // The darker grey fills the rectangle; the lighter squares lie on it, the first one
  // second in the top row and first in the next, the last one cut to the edge.
  auto& l = d.Frame([](ui::core::Context& c) { drawImageBackground(c, BackgroundChecker, 10, 10, 30, 24); });
  const auto& cmds = l.Stream(0);
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_FLOAT_EQ(cmds[0].color.R, 0.13f);
  EXPECT_EQ((std::array{cmds[0].rect.X, cmds[0].rect.Y, cmds[0].rect.W, cmds[0].rect.H}),
            (std::array{10.0f, 10.0f, 30.0f, 24.0f}));
  const std::array<float, 4> light[3] = {{22, 10, 12, 12}, {10, 22, 12, 12}, {34, 22, 6, 12}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(cmds[i + 1].color.R, 0.25f) << i;
    EXPECT_EQ((std::array{cmds[i + 1].rect.X, cmds[i + 1].rect.Y, cmds[i + 1].rect.W, cmds[i + 1].rect.H}), light[i])
        << i;
  }
  auto& dark = d.Frame([](ui::core::Context& c) { drawImageBackground(c, BackgroundDark, 0, 0, 30, 12); });
  ASSERT_EQ(dark.Stream(0).size(), 1u);
  EXPECT_FLOAT_EQ(dark.Stream(0)[0].color.R, 0.025f);
  auto& none = d.Frame([](ui::core::Context& c) { drawImageBackground(c, BackgroundLight, 0, 0, 0, 12); });
  EXPECT_TRUE(none.Stream(0).empty());
}

}  // namespace
}  // namespace vorn::modules::render2d::editor
