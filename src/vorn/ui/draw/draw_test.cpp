/*
 * Checks the draw list and its shape atlas without a graphics device: a list is filled, flushed
 * into a recording target, and the quads, texts and clips that come out are compared with worked
 * values. Order, layers and patches are read straight from the streams, while rounded shapes,
 * shadows, clips, text and lines go through Flush. The atlas itself is checked texel by texel at
 * chosen points, and its regions by their texture coordinates.
 */
#include "vorn/ui/draw/draw.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/text/text.hpp"

namespace vorn::ui::draw {
namespace {

// Records what Flush sends: sprites as "q x,y wxh L/O tex" and clips.
class RecordTarget final : public Target {
 public:
  // A sprite goes into both vectors, texts and clips into ops alone, so an index into draws need
  // not match one into ops.
  void Sprite(const render::sprite::Draw& d) override {
    ops.push_back(fmt::format("q {},{} {}x{} {}/{} t{} u{},{}", d.Position.X, d.Position.Y, d.Size.X, d.Size.Y,
                              d.Layer, d.Order, d.Region.Texture.Index, d.Region.UVMin.X, d.Region.UVMin.Y));
    draws.push_back(d);
  }
  void TextFont(const render::text::Font*, std::string_view s, int16_t layer, int16_t order, float x, float y, float,
                Color) override {
    ops.push_back(fmt::format("text {} {},{} {}/{}", s, x, y, layer, order));
  }
  void PushClip(float x, float y, float w, float h) override { ops.push_back(fmt::format("clip {},{} {}x{}", x, y, w, h)); }
  void PopClip() override { ops.push_back("pop"); }
  std::vector<std::string> ops;
  std::vector<render::sprite::Draw> draws;
};

// Texture index 9 differs from the 7 given to the atlas below, so t9 in a recorded line shows that
// the quad used the plain white region.
const Region kWhite = render::texture::Whole(gpu::Texture{9, 1}, 4, 4);
const Color kRed{1, 0, 0, 1};

TEST(List, OrdersPerLayerAndClipsTakeNone) {
  List l;
  l.Rect({0, 0, 1, 1}, kRed);
  l.PushClip({0, 0, 5, 5});
  l.Rect({0, 0, 1, 1}, kRed);
  l.PushLayer(2);
  l.Rect({0, 0, 1, 1}, kRed);
  l.PopLayer();
  // The stream holds rectangle, clip, rectangle with orders 1, 0, 2: a clip takes no number. Layer
  // 2 keeps its own count, which starts at 1 again.
  ASSERT_EQ(l.Stream(0).size(), 3u);
  EXPECT_EQ(l.Stream(0)[0].order, 1);
  EXPECT_EQ(l.Stream(0)[1].order, 0);
  EXPECT_EQ(l.Stream(0)[2].order, 2);
  EXPECT_EQ(l.Stream(2)[0].order, 1);
  l.Text("", 0, 0, kRed);
  EXPECT_EQ(l.Stream(0).size(), 3u);
  // Thickness 0 is raised to 1. The four sides take orders 3 to 6, and the last is the right one:
  // x = 10 - 1 = 9, y = 1, height 10 - 2 = 8. It stops short of the top and bottom sides, so a
  // translucent colour is not blended twice at the corners.
  l.RectOutline({0, 0, 10, 10}, kRed, 0);
  ASSERT_EQ(l.Stream(0).size(), 7u);
  EXPECT_EQ(l.Stream(0)[6].order, 6);
  EXPECT_EQ(l.Stream(0)[6].rect, (Rect{9, 1, 1, 8}));

  // Layers 7 and -2 clamp to 3 and 0, yet each push still takes a stack entry that needs its own
  // pop. The third pop finds the stack empty and changes nothing. The clip pushed on layer 0 was
  // never popped, hence its depth of 1.
  l.PushLayer(7);
  EXPECT_EQ(l.Layer(), 3);
  l.PushLayer(-2);
  EXPECT_EQ(l.Layer(), 0);
  EXPECT_EQ(l.LayerDepth(), 2);
  l.PopLayer();
  l.PopLayer();
  l.PopLayer();
  EXPECT_EQ(l.Layer(), 0);
  EXPECT_EQ(l.ClipDepth(), (std::array<int, 4>{1, 0, 0, 0}));
}

TEST(List, OrderSaturatesInsteadOfWrapping) {
  List l;
  // More commands than an int16_t can number: past 32767 the order stays put. Wrapping would make
  // it negative and sort the newest commands beneath the oldest.
  for (int i = 0; i < 40000; ++i) l.Rect({0, 0, 1, 1}, kRed);
  EXPECT_EQ(l.Stream(0).back().order, 32767);
  for (size_t i = 1; i < l.Stream(0).size(); ++i) ASSERT_GE(l.Stream(0)[i].order, l.Stream(0)[i - 1].order);
}

TEST(List, ReservationsAndPatches) {
  List l;
  l.PushLayer(1);
  for (int i = 0; i < 4; ++i) l.Rect({0, 0, 1, 1}, kRed);
  const int32_t h = l.Reserve();
  // A handle is the layer shifted left by 24 bits plus the index in that layer's stream; four
  // rectangles precede this one, so its index is 4.
  EXPECT_EQ(h, (1 << 24) + 4);
  // The three bad handles are a negative one, one for layer 4 when the last is 3, and one whose
  // index 5 is just past the end of a five-command stream. The reserved rectangle must stay zero
  // after all of them.
  for (int32_t bad : {-1, 4 << 24, (1 << 24) + 5}) l.Patch(bad, {1, 2, 3, 4}, kRed);
  EXPECT_EQ(l.Stream(1)[4].rect, (Rect{}));
  l.Patch(h, {1, 2, 3, 4}, kRed);
  EXPECT_EQ(l.Stream(1)[4].rect, (Rect{1, 2, 3, 4}));

  // A reservation never patched draws nothing.
  List u;
  u.ReserveBox();
  u.ReserveShadow();
  u.Reserve();
  RecordTarget t;
  u.Flush(t, nullptr, 0, kWhite);
  EXPECT_TRUE(t.ops.empty());
}

TEST(List, FlushRoundedShapesFromTheAtlas) {
  // The list keeps only a pointer to the shapes, so they must outlive each Flush that uses them.
  const Shapes s = cutShapes(render::texture::Whole(gpu::Texture{7, 1}, kShapesW, kShapesH));
  struct Case {
    Rect r;
    float radius;
    Corners corners;
    size_t quads;
    float corner;  // side of the corner squares
    int discTex;   // the size class whose disc the top-left corner uses; -1 white
  };
  // The radius is limited to half the shorter side: 8 becomes 5 on a width of 10, and the centre
  // column of 10 - 2 * 5 = 0 drops out, leaving 6 quads of the usual 7. The smallest disc that
  // covers the radius is used: 5 takes 16, 30 takes 32, 60 takes 64. A radius of 0.8 is below 1
  // and gives one plain quad. Corners 3 rounds only the top two.
  for (const Case& c : {Case{{0, 0, 10, 40}, 8, CornersAll, 6, 5, 0}, Case{{0, 0, 200, 200}, 30, CornersAll, 7, 30, 1},
                        Case{{0, 0, 200, 200}, 60, CornersAll, 7, 60, 2}, Case{{0, 0, 20, 20}, 0.8f, CornersAll, 1, 0, -1},
                        Case{{0, 0, 20, 20}, 5, 3, 7, 5, 0}}) {
    List l;
    l.SetShapes(&s);
    l.RoundRect(c.r, c.radius, kRed, c.corners);
    RecordTarget t;
    l.Flush(t, nullptr, 0, kWhite);
    ASSERT_EQ(t.draws.size(), c.quads) << c.radius;
    // The plain case has no corner quads and a discTex of -1, which must not reach the array index
    // below.
    if (c.quads == 1) continue;
    // The first corner follows the straight parts (the centre column of a narrow
    // rectangle has no width and is skipped).
    const auto& first = t.draws[c.quads - 4];
    EXPECT_EQ(first.Size.X, c.corner);
    EXPECT_EQ(first.Region.UVMin.X, s.disc[size_t(c.discTex)][0].UVMin.X);
    EXPECT_EQ(first.Region.UVMin.Y, s.disc[size_t(c.discTex)][0].UVMin.Y);
    if (c.corners == 3) {
      EXPECT_EQ(t.draws[5].Region.UVMin.X, s.White.UVMin.X) << "square bottom corners";
    }
  }
  // A box with a transparent edge is one rounded rectangle; otherwise an edge and a fill.
  List l;
  // The first box gives quads 0 to 6; the second adds its edge as 7 and its fill as 8, inset by
  // one unit.
  l.SetShapes(&s);
  l.Box({0, 0, 40, 40}, 6, kRed, {0, 0, 0, 0});
  l.Box({0, 0, 40, 40}, 0.5f, kRed, kRed);
  RecordTarget t;
  l.Flush(t, nullptr, 0, kWhite);
  EXPECT_EQ(t.draws.size(), 7u + 2u);  // radius 0.5 is below 1: two plain quads
  EXPECT_EQ(t.draws[8].Position.X, 1);
}

TEST(List, FlushShadowCoversGrownRectangle) {
  const Shapes s = cutShapes(render::texture::Whole(gpu::Texture{7, 1}, kShapesW, kShapesH));
  List l;
  l.SetShapes(&s);
  l.Shadow({10, 20, 100, 50}, 7, 12, 4, {0, 0, 0, 0.5f});
  RecordTarget t;
  l.Flush(t, nullptr, 0, kWhite);
  ASSERT_EQ(t.draws.size(), 9u);
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (const auto& d : t.draws) {
    minX = std::min(minX, d.Position.X);
    minY = std::min(minY, d.Position.Y);
    maxX = std::max(maxX, d.Position.X + d.Size.X);
    maxY = std::max(maxY, d.Position.Y + d.Size.Y);
  }
  // The rectangle grows by the blur on each side and moves down by dy: left 10 - 12 = -2, top 20 -
  // 12 + 4 = 12, right 110 + 12 = 122, bottom 70 + 12 + 4 = 86. Corner pieces measure radius plus
  // blur, 7 + 12 = 19.
  EXPECT_EQ(minX, -2);
  EXPECT_EQ(minY, 12);
  EXPECT_EQ(maxX, 122);
  EXPECT_EQ(maxY, 86);
  EXPECT_EQ(t.draws[5].Size.X, 19);
  // No atlas: no shadow.
  List bare;
  bare.Shadow({10, 20, 100, 50}, 7, 12, 4, {0, 0, 0, 0.5f});
  RecordTarget none;
  bare.Flush(none, nullptr, 0, kWhite);
  EXPECT_TRUE(none.ops.empty());
}

TEST(List, FlushClipsPerLayer) {
  List l;
  l.PushClip({0, 0, 100, 100});
  l.PushClip({50, 50, 100, 100});
  l.Rect({0, 0, 10, 10}, kRed);
  l.PopClip();
  l.PushClip({200, 200, 5, 5});  // disjoint: zero-sized
  l.PopClip();
  l.PushClipAbs({300, 300, 10, 10});
  l.PushLayer(1);
  l.Rect({1, 1, 2, 2}, kRed);
  l.PopClip();  // unmatched in its layer: nothing
  RecordTarget t;
  l.Flush(t, nullptr, 0, kWhite);
  // The target holds one clip at a time, so each change pops the old one before pushing the next.
  // The nested clip is cut to its parent, 50,50 50x50, while the absolute one ignores it. Two
  // clips are still open when layer 0 ends, but one pop closes them, and layer 1 starts unclipped.
  const std::vector<std::string> want{
      "clip 0,0 100x100", "pop", "clip 50,50 50x50", "q 0,0 10x10 0/1 t9 u0,0", "pop", "clip 0,0 100x100",
      "pop", "clip 200,200 0x0", "pop", "clip 0,0 100x100", "pop", "clip 300,300 10x10", "pop",
      "q 1,1 2x2 1/1 t9 u0,0"};
  EXPECT_EQ(t.ops, want);
}

TEST(List, FlushTextSnapsAndLinesRotate) {
  auto f = render::text::NewFont();
  f->Scale = 2;
  List l;
  l.SetFont(f.get());
  l.Text("hi", 10.3f, 5.8f, kRed);
  l.SetFont(nullptr);
  l.Text("no font", 0, 0, kRed);
  l.Line(0, 0, 0, 10, 2, kRed);
  l.Line(5, 5, 5, 5, 2, kRed);  // zero length: nothing
  RecordTarget t;
  l.Flush(t, nullptr, 0, kWhite);
  ASSERT_EQ(t.ops.size(), 2u);
  // At scale 2, 10.3 becomes 20.6, rounds to 21 and returns as 10.5; 5.8 becomes 11.6, then 12,
  // then 6.
  EXPECT_EQ(t.ops[0], "text hi 10.5,6 0/1");
  ASSERT_EQ(t.draws.size(), 1u);
  // A line is a quad as long as the line, turned about the middle of its thickness; straight down
  // is a quarter turn.
  EXPECT_NEAR(t.draws[0].Rotation, 1.5707963f, 1e-6f);
  EXPECT_EQ(t.draws[0].Size.X, 10);
  EXPECT_EQ(t.draws[0].Origin.Y, 0.5f);
}

// Text positions snap to the font's pixel grid exactly as std::round would (halves away
// from zero, -0 kept), at the scales a font has; a rectangle flushed after a rotated line
// is not rotated.
TEST(List, FlushSnapsTextLikeRoundAndQuadsKeepNoRotation) {
  // These values catch shortcuts for rounding. Adding 0.5 to 0.49999997 gives 1 in float, 8388609
  // plus 0.5 moves to the next even number, and 3.0e9 does not fit an int32_t. Passing -x as y
  // tries each with both signs.
  const float xs[] = {0.0f,   0.25f,      0.5f,        1.5f,      2.5f,      -0.3f,    -0.5f,
                      -2.5f,  0.49999997f, -0.49999997f, 8388607.5f, 8388609.0f, 3.0e9f, -1234.75f,
                      123.4999f};
  for (const float scale : {1.0f, 2.0f, 1.5f}) {
    auto f = render::text::NewFont();
    f->Scale = scale;
    List l;
    l.SetFont(f.get());
    for (const float x : xs) l.Text("a", x, -x, kRed);
    RecordTarget t;
    l.Flush(t, nullptr, 0, kWhite);
    ASSERT_EQ(t.ops.size(), std::size(xs));
    for (size_t i = 0; i < std::size(xs); ++i) {
      const float want = std::round(xs[i] * scale) / scale, wantY = std::round(-xs[i] * scale) / scale;
      EXPECT_EQ(t.ops[i], fmt::format("text a {},{} 0/{}", want, wantY, i + 1)) << "scale " << scale;
      // Reusing the list here is harmless to the loop, because t.ops was filled before it began.
      if (want == 0) {
        // The sign of a zero position as std::round leaves it.
        l.Reset();
        l.SetFont(f.get());
        l.Text("a", xs[i], 0, kRed);
        struct signTarget final : Target {
          void Sprite(const render::sprite::Draw&) override {}
          void TextFont(const render::text::Font*, std::string_view, int16_t, int16_t, float x, float, float,
                        Color) override {
            neg = std::signbit(x);
          }
          void PushClip(float, float, float, float) override {}
          void PopClip() override {}
          bool neg = false;
        } st;
        l.Flush(st, nullptr, 0, kWhite);
        EXPECT_EQ(st.neg, std::signbit(want)) << xs[i] << " at scale " << scale;
      }
    }
  }
  List l;
  l.Line(0, 0, 0, 10, 2, kRed);
  l.Rect({1, 2, 3, 4}, kRed);
  RecordTarget t;
  l.Flush(t, nullptr, 0, kWhite);
  ASSERT_EQ(t.draws.size(), 2u);
  EXPECT_NE(t.draws[0].Rotation, 0.0f);
  EXPECT_EQ(t.draws[1].Rotation, 0.0f);
  EXPECT_EQ(t.draws[1].Origin.Y, 0.0f);
}

TEST(Shapes, TexelsAndRegions) {
  const std::vector<uint8_t> px = shapePixels();
  // 128 * 224 texels of 4 bytes.
  ASSERT_EQ(px.size(), 114688u);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[size_t((y * kShapesW + x) * 4)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  using A = std::array<int, 4>;
  EXPECT_EQ(at(15, 15), (A{255, 255, 255, 255}));
  EXPECT_EQ(at(0, 0), (A{0, 0, 0, 0}));
  // Colour is stored sRGB-encoded and alpha as plain coverage, so on a partly covered texel the
  // two can differ.
  EXPECT_EQ(at(0, 15), (A{254, 254, 254, 253}));
  EXPECT_EQ(at(48, 16), (A{254, 254, 254, 254}));
  EXPECT_EQ(at(32, 0), (A{0, 0, 0, 0}));
  for (int y = 0; y < 4; ++y)
    for (int x = 64; x < 68; ++x) EXPECT_EQ(at(x, y), (A{0, 0, 0, 0}));
  EXPECT_EQ(at(100, 2), (A{255, 255, 255, 255}));
  EXPECT_EQ(at(100, 20), (A{0, 0, 0, 0}));  // right of the 16-texel discs, above the checker
  // The checker right of the 32-texel disc: its first square clear, the next white.
  EXPECT_EQ(at(kCheckerX, kCheckerY), (A{0, 0, 0, 0}));
  EXPECT_EQ(at(kCheckerX + 8, kCheckerY), (A{255, 255, 255, 255}));
  EXPECT_EQ(at(kCheckerX + 8, kCheckerY + 8), (A{0, 0, 0, 0}));
  // Column 63 / 8 = 7 and row 48 / 8 = 6 add up to 13, which is odd, so the square is white.
  EXPECT_EQ(at(kCheckerX + 63, kCheckerY + 48), (A{255, 255, 255, 255}));
  // The encoding of coverage one half.
  EXPECT_EQ(uint8_t(vorn::core::mathx::LinearToSRGB(0.5f) * 255.0f + 0.5f), 188);

  const Shapes s = cutShapes(render::texture::Whole(gpu::Texture{7, 1}, kShapesW, kShapesH));
  EXPECT_FLOAT_EQ(s.White.UVMin.X, 69.0f / 128);
  // The 64-texel disc starts at row 96, and its lower quadrants one radius further down, at 160.
  EXPECT_FLOAT_EQ(s.disc[2][3].UVMin.Y, 160.0f / 224);
  EXPECT_EQ(s.disc[1][1].W, 32);
  EXPECT_FLOAT_EQ(s.edge[3].UVMin.X, 48.0f / 128);
  EXPECT_EQ(s.edge[0].H, 16);
  EXPECT_EQ(s.Checker.W, kCheckerSize);
  EXPECT_FLOAT_EQ(s.Checker.UVMin.Y, float(kCheckerY) / 224);
}

}  // namespace
}  // namespace vorn::ui::draw
