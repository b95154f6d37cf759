/*
 * Exercises the drawing batch, the enlarging, the off-palette count and the JSON form of
 * operations through their public functions. Drawing tests build operations with px or by setting
 * fields, run them on a canvas, and check single pixels or exact error text. paint expects success
 * and hands back the image, while paintError turns a refusal into its text. Large canvases appear
 * where a limit on area, pixel budget or fill depth has to be reached.
 */
#include <gtest/gtest.h>

#include "vorn/format/pixelart/pixelart.hpp"

namespace pixelart = vorn::format::pixelart;
namespace image = vorn::format::image;
using image::RGBA;
using pixelart::Op;

namespace {

constexpr RGBA kPaintA{255, 0, 0, 255}, kPaintB{0, 255, 0, 255}, kPaintC{0, 0, 255, 255};

// Built once and returned by reference, so the helpers share one palette. The tests rely on "a",
// "b" and "c" being its only keys, which is why "z" counts as unknown.
const pixelart::Palette& pal() {
  static const pixelart::Palette p{{'a', kPaintA}, {'b', kPaintB}, {'c', kPaintC}};
  return p;
}

// Fields not set here keep their zero defaults, so the result also compares equal to an operation
// decoded from JSON that omits them.
Op px(int64_t x, int64_t y, std::string color) {
  Op o;
  o.Op = "pixel";
  o.X = x;
  o.Y = y;
  o.Color = std::move(color);
  return o;
}

// A failure is recorded without stopping the test, and an empty image is returned so the result is
// never dereferenced without a value. The error text is read only when the expectation fails,
// because gtest evaluates the streamed part only then.
image::Image paint(const image::Image* src, int64_t w, int64_t h, std::vector<Op> ops) {
  auto r = pixelart::Paint(src, w, h, pal(), ops);
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  return r ? std::move(*r) : image::Image{};
}

// An unexpected success becomes the text "<no error>", so it shows up as an ordinary mismatch
// against the wanted message.
std::string paintError(const image::Image* src, int64_t w, int64_t h, std::vector<Op> ops) {
  auto r = pixelart::Paint(src, w, h, pal(), ops);
  return r ? "<no error>" : r.error().Text();
}

TEST(Paint, CanvasSize) {
  image::Image src(16, 16);
  src.Set(3, 4, kPaintC);
  // Zero means "take the source's side", but with a null source there is nothing to take, so the
  // size is refused.
  EXPECT_EQ(paintError(nullptr, 0, 5, {}),
            "invalid canvas size: maximum 4096 per side and 1048576 pixels");
  EXPECT_EQ(paintError(nullptr, 4097, 1, {}),
            "invalid canvas size: maximum 4096 per side and 1048576 pixels");
  // Both sides are within 4096, but 2048 * 1024 is 2097152 pixels, twice the allowed area.
  EXPECT_EQ(paintError(nullptr, 2048, 1024, {}),
            "invalid canvas size: maximum 4096 per side and 1048576 pixels");
  // The product of these sides does not fit in 64 bits, so the sides have to be judged before the
  // area is computed.
  EXPECT_EQ(paintError(nullptr, INT64_MAX, INT64_MAX, {}),
            "invalid canvas size: maximum 4096 per side and 1048576 pixels");
  EXPECT_EQ(paintError(&src, 16, 8, {}), "source and canvas dimensions differ");
  // One operation over the limit of 4096. The operations themselves are valid, so only their
  // number can be the reason.
  EXPECT_EQ(paintError(nullptr, 1, 1, std::vector<Op>(4097, px(0, 0, "a"))),
            "too many drawing operations");
  // The width of 0 becomes the source's 16 while the height is given outright, so the two sides
  // are resolved separately.
  image::Image out = paint(&src, 0, 16, {px(0, 0, "a")});
  EXPECT_EQ(out.Width(), 16);
  EXPECT_EQ(out.At(3, 4), kPaintC);
  EXPECT_EQ(out.At(0, 0), kPaintA);
  EXPECT_EQ(src.At(0, 0), RGBA{});  // the source is left alone
}

TEST(Paint, Colours) {
  // Operations run in order, so the later "." and "transparent" clear pixels 3 and 0 that earlier
  // operations had coloured.
  image::Image out = paint(nullptr, 4, 1,
                           {px(0, 0, "a"), px(1, 0, "#0000ff80"), px(2, 0, "rgb(1,2,3)"),
                            px(3, 0, "b"), px(3, 0, "."), px(0, 0, "transparent")});
  EXPECT_EQ(out.At(0, 0), RGBA{});
  EXPECT_EQ(out.At(1, 0), (RGBA{0, 0, 255, 128}));  // set, not blended
  EXPECT_EQ(out.At(2, 0), (RGBA{1, 2, 3, 255}));
  EXPECT_EQ(out.At(3, 0), RGBA{});
}

TEST(Paint, Errors) {
  // Assigns the values by position in the order X, Y, X2, Y2, W, H, ToX, ToY. A width therefore
  // needs four values before it, and a list may hold at most eight, the length of the fields
  // array.
  auto op = [](const char* kind, std::initializer_list<int64_t> v, const char* color = "a") {
    Op o;
    o.Op = kind;
    const int64_t* p = v.begin();
    int64_t* fields[] = {&o.X, &o.Y, &o.X2, &o.Y2, &o.W, &o.H, &o.ToX, &o.ToY};
    for (size_t i = 0; i < v.size(); ++i) *fields[i] = p[i];
    o.Color = color;
    return o;
  };
  struct Case {
    Op op;
    const char* want;
  };
  // The canvas is 4 by 4. A rectangle at x 1 with width 4 would end at 5, and one of width
  // INT64_MAX would overflow if origin and width were simply added. The copy with colour "zz"
  // still reports its destination, so a copy's colour is not what gets refused.
  const Case cases[] = {
      {op("pixel", {4, 0}), "operation 2: origin outside the canvas"},
      {op("fill", {0, -1}), "operation 2: origin outside the canvas"},
      {op("copy", {0, 4}), "operation 2: origin outside the canvas"},
      {op("pixel", {0, 0}, "z"), R"x(operation 2: unknown palette key "z")x"},
      {op("pixel", {0, 0}, ""), "operation 2: color is required"},
      {op("pixel", {0, 0}, "none"), R"x(operation 2: svg: "none" is not a color)x"},
      {op("spray", {0, 0}, ""), "operation 2: color is required"},  // colour first
      {op("spray", {0, 0}), R"x(operation 2: unknown drawing operation "spray")x"},
      {op("line", {0, 0, 4, 0}), "operation 2: line endpoint outside the canvas"},
      {op("rect", {1, 1, 0, 0, 4, 1}), "operation 2: rectangle exceeds canvas"},
      {op("rect", {1, 1, 0, 0, 0, 1}), "operation 2: rectangle exceeds canvas"},
      {op("rect", {1, 1, 0, 0, INT64_MAX, 1}), "operation 2: rectangle exceeds canvas"},
      {op("copy", {0, 0, 0, 0, 2, 2, 3, 0}, "zz"), "operation 2: copy destination exceeds canvas"},
      {op("copy", {0, 0, 0, 0, 1, 1, INT64_MAX, 0}), "operation 2: copy destination exceeds canvas"},
      {op("copy", {0, 0, 0, 0, 1, 1, -1, 0}), "operation 2: copy destination exceeds canvas"},
  };
  // A valid pixel goes first, so the failing operation is the second. This shows that the number
  // in the message counts from 1 and follows the position in the batch.
  for (const auto& c : cases)
    EXPECT_EQ(paintError(nullptr, 4, 4, {px(0, 0, "a"), c.op}), c.want) << c.want;
}

// A fill of this canvas costs 1024 * 1024 = 1048576 pixels and the budget is 16 times that, so
// sixteen fills use it up exactly and the seventeenth is refused.
TEST(Paint, PixelBudget) {
  Op fill;
  fill.Op = "fill";
  fill.Color = "a";
  // The first fill changes the canvas, the rest change nothing but cost it all the same.
  EXPECT_TRUE(pixelart::Paint(nullptr, 1024, 1024, pal(), std::vector<Op>(16, fill)).has_value());
  auto r = pixelart::Paint(nullptr, 1024, 1024, pal(), std::vector<Op>(17, fill));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "operation 17: drawing batch exceeds its pixel budget");
}

// From (0,0) to (3,1) the line rises a third of a pixel per column: the heights 0, 0.33, 0.67 and
// 1 round to rows 0, 0, 1 and 1. The two pixels checked as empty show that it does not thicken at
// the step.
TEST(Paint, Lines) {
  Op l;
  l.Op = "line";
  l.Color = "a";
  l.X2 = 3;
  l.Y2 = 1;
  image::Image out = paint(nullptr, 4, 2, {l});
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) EXPECT_EQ(out.At(x, y), kPaintA);
  EXPECT_EQ(out.At(2, 0), RGBA{});
  EXPECT_EQ(out.At(1, 1), RGBA{});
  // Backwards and steep.
  Op s;
  // Runs from (1,3) up to (0,0), so y is the driving axis and both steps are negative. X2 stays at
  // its default of 0.
  s.Op = "line";
  s.Color = "b";
  s.X = 1;
  s.Y = 3;
  s.Y2 = 0;
  image::Image steep = paint(nullptr, 2, 4, {s});
  for (auto [x, y] : {std::pair{1, 3}, {1, 2}, {0, 1}, {0, 0}}) EXPECT_EQ(steep.At(x, y), kPaintB);
}

TEST(Paint, CopyAndFlip) {
  // Copies the two pixels at x 0 and 1 onto x 1 and 2, so source and destination overlap at x 1.
  // Copying "ab" pixel by pixel from the left would read back the "a" just written and give "aaa";
  // the expected "aab" needs the old pixels to be read first.
  auto row = [](bool flip) {
    Op c;
    c.Op = "copy";
    c.W = 2;
    c.H = 1;
    c.ToX = 1;
    c.FlipX = flip;
    image::Image out = paint(nullptr, 3, 1, {px(0, 0, "a"), px(1, 0, "b"), px(2, 0, "c"), c});
    return std::vector<RGBA>{out.At(0, 0), out.At(1, 0), out.At(2, 0)};
  };
  EXPECT_EQ(row(false), (std::vector<RGBA>{kPaintA, kPaintA, kPaintB}));
  EXPECT_EQ(row(true), (std::vector<RGBA>{kPaintA, kPaintB, kPaintA}));
  // The column "a" over "b" is copied one pixel to the right upside down, so "b" lands on top.
  Op v;
  v.Op = "copy";
  v.W = 1;
  v.H = 2;
  v.ToX = 1;
  v.FlipY = true;
  image::Image out = paint(nullptr, 2, 2, {px(0, 0, "a"), px(0, 1, "b"), v});
  EXPECT_EQ(out.At(1, 0), kPaintB);
  EXPECT_EQ(out.At(1, 1), kPaintA);
}

TEST(Paint, FloodFillIsFourWayAndDeep) {
  // A diagonal wall stops a four-way fill.
  image::Image src(3, 3);
  src.Set(2, 0, kPaintC);
  src.Set(1, 1, kPaintC);
  src.Set(0, 2, kPaintC);
  Op f;
  f.Op = "fill";
  f.Color = "a";
  // Both sides are 0, so the canvas takes the source's size, and the fill starts from the default
  // origin (0,0).
  image::Image out = paint(&src, 0, 0, {f});
  EXPECT_EQ(out.At(0, 0), kPaintA);
  EXPECT_EQ(out.At(1, 0), kPaintA);
  EXPECT_EQ(out.At(1, 1), kPaintC);
  EXPECT_EQ(out.At(2, 2), RGBA{});
  // A serpentine over a whole large canvas would overflow a recursive fill.
  image::Image maze(1024, 1024);
  // Odd rows are walls with a single gap, at x 1023 for y 1, at x 0 for y 3, and so on in turn.
  // The fill has to run the full width of each open row to reach the next one, about 524288 pixels
  // in one path.
  for (int y = 1; y < 1024; y += 2)
    for (int x = 0; x < 1024; ++x)
      if (x != ((y / 2) % 2 ? 0 : 1023)) maze.Set(x, y, kPaintC);
  image::Image filled = paint(&maze, 0, 0, {f});
  // Row 1022 is entered at x 1023, so its left end is reached only after the whole path has been
  // walked.
  EXPECT_EQ(filled.At(0, 1022), kPaintA);
  EXPECT_EQ(filled.At(1023, 1022), kPaintA);
}

TEST(Upscale, NearestNeighbour) {
  image::Image src(2, 1);
  src.Set(0, 0, kPaintA);
  src.Set(1, 0, kPaintB);
  // Output column x comes from source column x / 3, so column 2 is still the first pixel and
  // column 3 is already the second.
  auto up = pixelart::Upscale(src, 3);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->Width(), 6);
  EXPECT_EQ(up->Height(), 3);
  EXPECT_EQ(up->At(2, 2), kPaintA);
  EXPECT_EQ(up->At(3, 0), kPaintB);
  EXPECT_EQ(*pixelart::Upscale(src, 1), src);
  EXPECT_EQ(pixelart::Upscale(src, 0).error().Text(), "upscale factor 0 is below 1");
  // Multiplying a side by this factor would overflow, so it has to be refused without relying on
  // the product.
  EXPECT_FALSE(pixelart::Upscale(src, INT64_MAX).has_value());
  EXPECT_FALSE(pixelart::Upscale(image::Image(4096, 4096), 16).has_value());
}

// Pixel 3 is never set and stays transparent, so only pixels 0 and 1 are considered. Pixel 0
// matches despite its different alpha, which leaves 1 off the palette out of 2.
TEST(OffPalette, CountsOpaquePixels) {
  image::Image img(4, 1);
  img.Set(0, 0, RGBA{255, 0, 0, 200});  // alpha ignored for the match
  img.Set(1, 0, RGBA{1, 2, 3, 255});
  img.Set(2, 0, RGBA{9, 9, 9, 100});  // too transparent to count
  const RGBA colors[] = {RGBA{255, 0, 0, 0}};
  EXPECT_EQ(pixelart::OffPalette(img, colors), (std::pair<int64_t, int64_t>{1, 2}));
}

TEST(OpsJSON, RoundTripAndRefusals) {
  Op c;
  c.Op = "copy";
  c.W = 2;
  c.H = 1;
  c.ToX = -1;
  c.FlipY = true;
  std::vector<Op> ops{px(0, 0, "a"), c};
  std::string text = pixelart::EncodeOps(ops);
  // The zero x and y of both operations are left out, while the negative toX is written. Decoding
  // restores the missing keys from the defaults, so the round trip is exact.
  EXPECT_EQ(text,
            R"x([{"op":"pixel","color":"a"},{"op":"copy","w":2,"h":1,"toX":-1,"flipY":true}])x");
  auto back = pixelart::DecodeOps(text);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, ops);

  struct Case {
    const char* text;
    const char* want;
  };
  // 18446744073709551615 is a valid JSON integer but does not fit in int64_t, so it is refused
  // rather than wrapped to -1. Errors inside the array name the operation, while a wrong outer
  // type has no operation to name.
  const Case cases[] = {
      {R"x([{"op":"pixel","size":3}])x", R"x(operation 1: json: unknown field "size")x"},
      {R"x([{"op":"pixel"},{"x":1.5}])x", R"x(operation 2: json: "x" must be an integer)x"},
      {R"x([{"x":18446744073709551615}])x", R"x(operation 1: json: "x" must be an integer)x"},
      {R"x([{"flipX":1}])x", R"x(operation 1: json: "flipX" must be true or false)x"},
      {R"x([{"op":3}])x", R"x(operation 1: json: "op" must be a string)x"},
      {R"x([3])x", "operation 1: json: an operation is an object"},
      {R"x({"op":"pixel"})x", "json: drawing operations are an array"},
  };
  for (const auto& cs : cases) {
    auto r = pixelart::DecodeOps(cs.text);
    ASSERT_FALSE(r.has_value()) << cs.text;
    EXPECT_EQ(r.error().Text(), cs.want);
  }
  // Text that is not UTF-8 cannot go into JSON as it is: each bad byte becomes U+FFFD
  // instead of the encoder throwing.
  EXPECT_EQ(pixelart::EncodeOps(std::vector<Op>{px(1, 0, "\xff")}),
            "[{\"op\":\"pixel\",\"x\":1,\"color\":\"\xef\xbf\xbd\"}]");

  // Only the start of the message is compared, as the rest is the JSON library's own wording.
  auto bad = pixelart::DecodeOps("[");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Text().starts_with("json: parse error")) << bad.error().Text();
}

}  // namespace
