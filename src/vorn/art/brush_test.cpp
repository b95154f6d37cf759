// Brush strokes, gestures, shapes, fill and gradient.
#include <gtest/gtest.h>

#include "vorn/art/testing_test.hpp"

namespace vorn::art {
namespace {

using testing::MustNew;

// Drives the art edits on small canvases and compares pixels, coverage masks and error texts.
// Canvas8 creates a document, opens one edit on it and remembers its first cel and frame; a test
// draws through e and reads back with at for one colour, painted for a count or mask for the whole
// picture. Nothing has to be committed before reading, as the readers ask the open edit. Wherever
// painted is checked the canvas is a fresh one, so earlier strokes do not enter the count.
struct Canvas8 {
  explicit Canvas8(int64_t w = 10, int64_t h = 10, std::string_view mode = "rgba") : d(MustNew(w, h, mode)) {
    e = std::move(*d->Begin(1, "draw"));
    cel = testing::FirstCel(*d);
    frame = d->GetInfo().Frames[0].Id;
  }
  std::string mask() const { return testing::Mask(*e->Render(frame, {})); }
  int64_t painted() const {
    const std::string m = mask();
    return std::count(m.begin(), m.end(), '#');
  }
  Color at(int64_t x, int64_t y) const { return e->Pixel(cel, x, y).value(); }
  std::shared_ptr<Document> d;
  std::unique_ptr<Edit> e;
  ID cel, frame;
};

// Each case changes a fresh valid pencil, so the expected text comes from that change alone. The
// smudge cases cover both a missing eraser and an eraser joined with pixel-perfect.
TEST(ArtBrush, Validation) {
  struct Case {
    std::function<void(Brush&)> set;
    std::string want;
  };
  auto pattern = std::make_shared<const Clipboard>(Clipboard{.Width = 1, .Height = 1, .Origin = {}, .Pixels = {testing::kRed}, .Mask = {}});
  const Case cases[] = {
      {[](Brush& b) { b.Smudge = true; }, "art: smudge requires an eraser with a solid brush"},
      {[](Brush& b) { b.Smudge = b.Erase = b.PixelPerfect = true; }, "art: smudge requires an eraser with a solid brush"},
      {[](Brush& b) { b.Source = "noise"; }, "art: invalid brush source"},
      {[](Brush& b) { b.Source = "stamp"; }, "art: capture a brush from a selection first"},
      {[](Brush& b) { b.Size = 129; }, "art: invalid brush"},
      {[](Brush& b) { b.Dither = 17; }, "art: invalid brush"},
      {[](Brush& b) { b.Pattern = std::make_shared<const Clipboard>(Clipboard{.Width = 2, .Height = 1, .Origin = {}, .Pixels = {}, .Mask = {}}); },
       "art: invalid brush pattern"},
  };
  for (const Case& c : cases) {
    Brush b = testing::Pencil(testing::kRed);
    c.set(b);
    EXPECT_EQ(validateBrush(b).error().Text(), c.want);
  }
  Brush ok = testing::Pencil(testing::kRed);
  ok.Source = "pattern";
  ok.Pattern = pattern;
  EXPECT_TRUE(validateBrush(ok));
}

TEST(ArtBrush, FootprintsLinesAndMirrors) {
  // Cell counts of the disc for sizes 1 to 7. Size 7 tests doubled offsets up to 6 against 49: (6,
  // 4) gives 52 and drops out, (6, 2) gives 40 and stays, so 12 of 49 cells go and 37 remain.
  const int64_t round[] = {1, 4, 9, 12, 21, 32, 37};
  for (int64_t size = 1; size <= 7; ++size) {
    Canvas8 c(16, 16);
    Brush b = testing::Pencil(testing::kRed, size);
    b.Round = true;
    ASSERT_TRUE(c.e->Line(c.cel, {8, 8}, {8, 8}, nullptr, b));
    EXPECT_EQ(c.painted(), round[size - 1]) << "round size " << size;
  }
  Canvas8 two;
  // An even tip reaches one cell further up and left: size 2 at (5, 5) covers 4 and 5 on both
  // axes.
  ASSERT_TRUE(two.e->Line(two.cel, {5, 5}, {5, 5}, nullptr, testing::Pencil(testing::kRed, 2)));
  EXPECT_EQ(two.at(4, 4), testing::kRed);
  EXPECT_EQ(two.at(5, 5), testing::kRed);
  EXPECT_EQ(two.at(6, 6), Color{});
  auto trace = [](Point a, Point b) {
    std::vector<Point> out;
    EXPECT_TRUE(line(a, b, [&](Point p) -> core::errs::Status {
      out.push_back(p);
      return {};
    }));
    return out;
  };
  // One point for each step on the longer axis, with the other rounded to the nearest: y runs
  // through 0.4, 0.8, 1.2 and 1.6, hence 0, 1, 1, 2.
  EXPECT_EQ(trace({0, 0}, {5, 2}), (std::vector<Point>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
  EXPECT_EQ(trace({0, 0}, {2, 5}), (std::vector<Point>{{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}));
  EXPECT_EQ(trace({3, 1}, {0, 0}), (std::vector<Point>{{3, 1}, {2, 1}, {1, 0}, {0, 0}}));
  Canvas8 m;
  Brush mirror = testing::Pencil(testing::kRed);
  mirror.MirrorX = mirror.MirrorY = true;
  ASSERT_TRUE(m.e->Line(m.cel, {2, 3}, {2, 3}, nullptr, mirror));
  EXPECT_EQ(m.painted(), 4);
  for (Point p : {Point{7, 3}, Point{2, 6}, Point{7, 6}}) EXPECT_EQ(m.at(p.X, p.Y), testing::kRed) << p;
  // With an odd width the middle column mirrors onto itself: 9 - 1 - 4 = 4.
  Canvas8 odd(9, 9);
  mirror.MirrorY = false;
  ASSERT_TRUE(odd.e->Line(odd.cel, {4, 1}, {4, 1}, nullptr, mirror));
  EXPECT_EQ(odd.painted(), 1) << "a point on the centre line paints once";
}

TEST(ArtBrush, DitherPixelPerfectAndLimits) {
  Canvas8 c(4, 4);
  Brush b = testing::Pencil(testing::kRed, 4);
  b.Background.Color = testing::kBlue;
  // Level 0 alone is below 1, so one cell of the 4 by 4 footprint is red and fifteen are blue.
  b.Dither = 1;
  ASSERT_TRUE(c.e->Line(c.cel, {2, 2}, {2, 2}, nullptr, b));
  int reds = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reds += c.at(x, y) == testing::kRed;
  EXPECT_EQ(reds, 1);
  EXPECT_EQ(c.at(0, 0), testing::kRed) << "where the matrix holds 0";
  Canvas8 p;
  // Green under the future corner tells a restored pixel from a cleared one.
  ASSERT_TRUE(p.e->SetPixel(p.cel, 1, 0, nullptr, false, Paint{.Color = testing::kGreen}));
  Brush pp = testing::Pencil(testing::kRed);
  pp.PixelPerfect = true;
  auto g = p.e->Stroke(p.cel, nullptr, pp);
  ASSERT_TRUE(g);
  for (Point q : {Point{0, 0}, Point{1, 0}, Point{1, 1}}) ASSERT_TRUE((*g)->Point(q));
  EXPECT_EQ(p.at(0, 0), testing::kRed);
  EXPECT_EQ(p.at(1, 1), testing::kRed);
  EXPECT_EQ(p.at(1, 0), testing::kGreen) << "the corner gets its old value back";
  EXPECT_EQ((*g)->Point({16385, 0}).error(), ErrLimit());
  // The gesture object is still held after the cancel, so its next point must report that the edit
  // is finished instead of writing.
  p.e->Cancel();
  EXPECT_EQ((*g)->Point({2, 2}).error(), ErrFinished());
}

TEST(ArtBrush, PartialEraseSmudgeAndPatterns) {
  Canvas8 c;
  ASSERT_TRUE(c.e->SetPixel(c.cel, 3, 3, nullptr, false, Paint{.Color = testing::kRed}));
  Brush eraser = testing::Pencil({});
  eraser.Erase = true;
  eraser.EraseStrength = 128;
  // The line crosses (3, 3) once and takes alpha from 255 to 127. The separate stroke after it
  // starts with empty hit counts, so it fades the pixel again: (127 * 127 + 127) / 255 = 63.
  ASSERT_TRUE(c.e->Line(c.cel, {1, 3}, {6, 3}, nullptr, eraser));
  ASSERT_TRUE((*c.e->Stroke(c.cel, nullptr, eraser))->Point({3, 3}));
  EXPECT_EQ(c.at(3, 3).A, 63) << "a second stroke erases again";
  Canvas8 once;
  ASSERT_TRUE(once.e->SetPixel(once.cel, 3, 3, nullptr, false, Paint{.Color = testing::kRed}));
  auto g = once.e->Stroke(once.cel, nullptr, eraser);
  for (Point q : {Point{3, 3}, Point{4, 3}, Point{3, 3}}) ASSERT_TRUE((*g)->Point(q));
  EXPECT_EQ(once.at(3, 3).A, 127) << "within one stroke a pixel is erased once";

  Canvas8 s;
  ASSERT_TRUE(s.e->SetPixel(s.cel, 1, 1, nullptr, false, Paint{.Color = testing::kBlue}));
  ASSERT_TRUE(s.e->SetPixel(s.cel, 2, 1, nullptr, false, Paint{.Color = testing::kRed}));
  ASSERT_TRUE(s.e->SetPixel(s.cel, 5, 1, nullptr, false, Paint{.Color = testing::kRed}));
  Brush smudge = testing::Pencil({});
  smudge.Erase = smudge.Smudge = true;
  smudge.EraseStrength = 128;
  auto sg = s.e->Stroke(s.cel, nullptr, smudge);
  // The first point just starts the drag. The second mixes blue into red with weights 128 and 127.
  ASSERT_TRUE((*sg)->Point({1, 1}));
  ASSERT_TRUE((*sg)->Point({2, 1}));
  EXPECT_EQ(s.at(2, 1), (Color{127, 0, 128, 255}));
  auto clear = s.e->Stroke(s.cel, nullptr, smudge);
  // (4, 1) is clear, so its weight in the colour is zero and red stays; alpha is (255 * 127 + 127)
  // / 255 = 127.
  ASSERT_TRUE((*clear)->Point({4, 1}));
  ASSERT_TRUE((*clear)->Point({5, 1}));
  EXPECT_EQ(s.at(5, 1), (Color{255, 0, 0, 127})) << "dragging transparency lowers alpha, keeps colour";

  // A pattern pixel of alpha 0 clears under a pattern brush and is skipped by a stamp.
  auto pat = std::make_shared<const Clipboard>(
      Clipboard{.Width = 2, .Height = 1, .Origin = {}, .Pixels = {testing::kGreen, Color{9, 9, 9, 0}}, .Mask = {}});
  Canvas8 p;
  testing::Commit(*p.d, [](Edit&) {});
  ASSERT_TRUE(p.e->SetPixel(p.cel, 1, 0, nullptr, false, Paint{.Color = testing::kRed}));
  ASSERT_TRUE(p.e->SetPixel(p.cel, 5, 0, nullptr, false, Paint{.Color = testing::kRed}));
  Brush pb = testing::Pencil({}, 2);
  pb.Source = "pattern";
  pb.Pattern = pat;
  ASSERT_TRUE(p.e->Line(p.cel, {1, 0}, {1, 0}, nullptr, pb));
  EXPECT_EQ(p.at(0, 0), testing::kGreen);
  EXPECT_EQ(p.at(1, 0), (Color{9, 9, 9, 0})) << "the pattern's transparent pixel replaces the red";
  Brush sb = pb;
  sb.Source = "stamp";
  // Stamp, not Source, is the flag that the painting code reads; Source matters to validation.
  sb.Stamp = true;
  ASSERT_TRUE(p.e->Line(p.cel, {5, 0}, {5, 0}, nullptr, sb));
  EXPECT_EQ(p.at(4, 0), testing::kGreen);
  EXPECT_EQ(p.at(5, 0), testing::kRed) << "a stamp skips its transparent pixels";
}

TEST(ArtShapes, RectanglesEllipsesPolygonsCurves) {
  Canvas8 r(64, 64);
  ASSERT_TRUE(r.e->Shape(r.cel, "rectangle", {63, 63}, {0, 0}, testing::Pencil(testing::kRed), nullptr, true));
  EXPECT_EQ(r.painted(), 64 * 64);
  Canvas8 clip;
  // The outline runs along x = -3 and 2 and y = -3 and 12, so on the 10 by 10 canvas just column 2
  // shows, for ten pixels.
  ASSERT_TRUE(clip.e->Shape(clip.cel, "rectangle", {-3, -3}, {2, 12}, testing::Pencil(testing::kRed), nullptr, false));
  EXPECT_EQ(clip.painted(), 10) << "only the right edge lies on the canvas";
  Canvas8 el(5, 3);
  ASSERT_TRUE(el.e->Shape(el.cel, "ellipse", {0, 0}, {4, 2}, testing::Pencil(testing::kRed), nullptr, true));
  EXPECT_EQ(el.mask(), ".###.\n#####\n.###.\n");
  Canvas8 dot;
  ASSERT_TRUE(dot.e->Shape(dot.cel, "ellipse", {3, 3}, {3, 3}, testing::Pencil(testing::kRed), nullptr, false));
  EXPECT_EQ(dot.painted(), 1);
  EXPECT_EQ(dot.e->Shape(dot.cel, "triangle", {0, 0}, {1, 1}, testing::Pencil(testing::kRed), nullptr, true).error().Text(),
            "art: unknown shape \"triangle\"");
  Canvas8 poly(6, 6);
  // Filled, the square covers columns and rows 0 to 3, leaving out its far edges; as an outline it
  // reaches 4.
  const Point sq[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  ASSERT_TRUE(poly.e->Polygon(poly.cel, sq, nullptr, true, testing::Pencil(testing::kRed)));
  EXPECT_EQ(poly.mask(), "####..\n####..\n####..\n####..\n......\n......\n");
  Canvas8 outline(6, 6);
  ASSERT_TRUE(outline.e->Polygon(outline.cel, sq, nullptr, false, testing::Pencil(testing::kRed)));
  EXPECT_EQ(outline.mask(), "#####.\n#...#.\n#...#.\n#...#.\n#####.\n......\n");
  // One point is too few for any polygon; two points get past that check and meet the lasso
  // minimum.
  EXPECT_EQ(outline.e->Polygon(outline.cel, std::span(sq, 1), nullptr, true, testing::Pencil(testing::kRed)).error().Text(),
            "art: invalid polygon");
  EXPECT_EQ(outline.e->Polygon(outline.cel, std::span(sq, 2), nullptr, true, testing::Pencil(testing::kRed)).error().Text(),
            "art: lasso needs 3..65536 points");
  Canvas8 cv;
  // All four control points coincide, so a single 3 by 3 dab is expected: 9 cells.
  ASSERT_TRUE(cv.e->Curve(cv.cel, {Point{4, 4}, {4, 4}, {4, 4}, {4, 4}}, testing::Pencil(testing::kRed, 3), nullptr));
  EXPECT_EQ(cv.painted(), 9);
}

TEST(ArtShapes, FillAndGradient) {
  Canvas8 empty(20, 12);
  // The cel is moved off the origin, so a fill of all 240 points has to reach beyond its left and
  // top edges.
  ASSERT_TRUE(empty.e->SetCelPosition(empty.cel, 3, 2));
  ASSERT_TRUE(empty.e->Fill(Background(), empty.cel, 5, 5, 0, nullptr, Paint{.Color = testing::kRed}, true));
  EXPECT_EQ(empty.painted(), 20 * 12) << "the image grew to the canvas";
  Canvas8 split(6, 6);
  const Point sq[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
  ASSERT_TRUE(split.e->Polygon(split.cel, sq, nullptr, false, testing::Pencil(testing::kBlue)));
  ASSERT_TRUE(split.e->Fill(Background(), split.cel, 2, 2, 0, nullptr, Paint{.Color = testing::kRed}, true));
  EXPECT_EQ(split.at(2, 2), testing::kRed);
  EXPECT_EQ(split.at(0, 0), Color{}) << "the outline holds";
  // A start point off the canvas succeeds before the tolerance is looked at, so even 300 passes;
  // the next call shows 256 refused for a start on the canvas.
  EXPECT_TRUE(split.e->Fill(Background(), split.cel, -1, 0, 300, nullptr, Paint{.Color = testing::kRed}, true));
  EXPECT_EQ(split.e->Fill(Background(), split.cel, 0, 0, 256, nullptr, Paint{}, true).error().Text(), "art: invalid tolerance");
  CancelContext cancelled;
  cancelled.Cancel(core::errs::Plain("stopped"));
  EXPECT_EQ(split.e->Fill(cancelled, split.cel, 0, 0, 0, nullptr, Paint{}, true).error().Text(), "stopped");
  EXPECT_EQ(split.at(0, 0), Color{}) << "cancelled before the first row";

  Canvas8 g(11, 1);
  ASSERT_TRUE(g.e->Gradient(Background(), g.cel, {0, 0}, {10, 0}, Paint{.Color = testing::kBlack},
                            Paint{.Color = testing::kWhite}, nullptr, false));
  // x = 5 is halfway between 0 and 10, and 127.5 rounds up to 128.
  EXPECT_EQ(g.at(5, 0), (Color{128, 128, 128, 255}));
  EXPECT_EQ(g.at(0, 0), testing::kBlack);
  Canvas8 flat(4, 1);
  // Start and end coincide, so there is no length to divide by; the start colour is expected even
  // to the right of that point.
  ASSERT_TRUE(flat.e->Gradient(Background(), flat.cel, {2, 0}, {2, 0}, Paint{.Color = testing::kRed},
                               Paint{.Color = testing::kWhite}, nullptr, false));
  EXPECT_EQ(flat.at(3, 0), testing::kRed);
  EXPECT_EQ(g.e->Gradient(cancelled, g.cel, {0, 0}, {1, 0}, Paint{}, Paint{}, nullptr, false).error().Text(), "stopped");
  // Indexed: undithered walks the indices between the ends, down as well as up; dithered
  // uses only the two ends.
  Canvas8 ix(16, 1, "indexed");
  // From 15 down to 1 there are 15 indices for 16 pixels, so more than 10 distinct values show
  // that the steps between are used.
  ASSERT_TRUE(ix.e->Gradient(Background(), ix.cel, {0, 0}, {15, 0}, Paint{.Color = {}, .Index = 15, .UseIndex = true},
                             Paint{.Color = {}, .Index = 1, .UseIndex = true}, nullptr, false));
  // Reads raw indices, since a decoded colour would not tell which palette entry was stored.
  const auto& work = *ix.e->internal().work;
  const pixels& img = *work.Images.at(work.Cels[0].Image);
  std::set<uint32_t> seen;
  for (int64_t x = 0; x < 16; ++x) seen.insert(img.at(x, 0));
  EXPECT_EQ(img.at(0, 0), 15u);
  EXPECT_EQ(img.at(15, 0), 1u);
  EXPECT_GT(seen.size(), 10u);
  Canvas8 dith(16, 4, "indexed");
  ASSERT_TRUE(dith.e->Gradient(Background(), dith.cel, {0, 0}, {15, 0}, Paint{.Color = {}, .Index = 2, .UseIndex = true},
                               Paint{.Color = {}, .Index = 9, .UseIndex = true}, nullptr, true));
  const auto& dw = *dith.e->internal().work;
  const pixels& di = *dw.Images.at(dw.Cels[0].Image);
  std::set<uint32_t> ends;
  for (int64_t y = 0; y < 4; ++y)
    for (int64_t x = 0; x < 16; ++x) ends.insert(di.at(x, y));
  EXPECT_EQ(ends, (std::set<uint32_t>{2, 9}));
}

}  // namespace
}  // namespace vorn::art
