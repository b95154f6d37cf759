/*
 * Exercises the SVG reader and rasteriser with GoogleTest, from the outside and step by step.
 * Whole documents go through svg::Render, and the pixels, skipped names or error text that come
 * back are compared with expected values. The steps behind it, such as style inheritance,
 * transforms, path data and the view box fit, are also called directly through the detail
 * namespace, where points and matrix entries can be checked without rasterising. Two small helpers
 * split the outcomes: one turns a result into its error text, the other expects success and hands
 * the result back. The tests share only constants, so their order does not matter.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "vorn/format/svg/internal.hpp"
#include "vorn/format/svg/svg.hpp"

namespace svg = vorn::format::svg;
namespace detail = vorn::format::svg::detail;
namespace image = vorn::format::image;
using detail::pt;
using image::RGBA;

namespace {

// kBlack equals the default fill in detail::style, so it is what a shape without a fill attribute
// should leave behind.
constexpr RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255};

// A success becomes "<no error>", so a document that was wrongly accepted shows up as a readable
// mismatch instead of reading an error that does not exist.
std::string errorOf(std::string_view doc, int64_t w = 8, int64_t h = 8) {
  auto r = svg::Render(doc, w, h);
  return r ? std::string("<no error>") : r.error().Text();
}

svg::Result render(std::string_view doc, int64_t w = 8, int64_t h = 8) {
  auto r = svg::Render(doc, w, h);
  // The streamed operand is evaluated only when the expectation fails, so error() is not touched
  // on a success. The failure is not fatal, which is why an empty Result is returned below.
  EXPECT_TRUE(r.has_value()) << r.error().Text();
  return r ? std::move(*r) : svg::Result{};
}

TEST(Render, OutputSize) {
  EXPECT_EQ(errorOf("<svg/>", 0, 10), "svg: size 0x10 is outside 1..4096");
  // The size is checked before the document is read: this text is not XML, yet the error is about
  // 4097. The calls below show that 4096 itself is still allowed.
  EXPECT_EQ(errorOf("not even xml", 4097, 1), "svg: size 4097x1 is outside 1..4096");
  auto r = svg::Render("<svg/>", 4096, 4096);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Image.Width(), 4096);
  EXPECT_EQ(r->Image.Height(), 4096);
}

TEST(Render, DocumentErrors) {
  struct Case {
    const char* doc;
    const char* want;
  };
  // Columns count from 1: in the mismatched-tag case "<svg><rect>" takes 11 characters and "</"
  // two more, so column 14 is the first letter of the closing name.
  const Case cases[] = {
      {"", "svg: no <svg> element"},
      {"<!-- only a comment -->", "svg: no <svg> element"},
      {"<?xml version=\"1.0\"?>\n", "svg: no <svg> element"},
      {"<g/>", "svg: the document does not start with <svg>"},
      {"<svg><rect fill='url(#grad)'/></svg>", R"x(svg: "url(#grad)" is not a color)x"},
      // The style is computed before the element kind matters.
      {"<svg><title stroke='nope'/></svg>", R"x(svg: "nope" is not a color)x"},
      {"<svg><g transform='scale()'/></svg>", R"x(svg: bad transform "scale()")x"},
      {"<svg><path d='10 10'/></svg>", R"x(svg: path data must start with a command: "10 10")x"},
      {"<svg><rect></svg>", "svg: line 1, column 14: mismatched tag"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><svg/>",
       R"x(svg: line 1: encoding "ISO-8859-1" is declared; only UTF-8 is read)x"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.doc), c.want) << c.doc;
  // The encoding name is matched without regard to case, so a lower-case declaration passes.
  EXPECT_TRUE(svg::Render("<?xml version='1.0' encoding='utf-8'?><svg/>", 4, 4).has_value());
}

TEST(Render, RefusesEntityDeclarations) {
  // Each level of such declarations multiplies the text by ten: b alone stands for 100 characters.
  // The declarations are refused outright, before any reference is expanded.
  const char* laughs =
      "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>"
      "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><svg><title>&b;</title></svg>";
  EXPECT_EQ(errorOf(laughs), "svg: line 1: a document type with an internal subset is refused");
  // An external one is neither fetched nor an error; the five predefined entities work.
  auto r = svg::Render(
      "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://example.invalid/svg11.dtd'>"
      "<svg><desc>&lt;&amp;&gt;</desc><rect width='8' height='8'/></svg>",
      8, 8);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  // The pixel shows that reading went on past the external document type and the entities to the
  // rect after them.
  EXPECT_EQ(r->Image.At(3, 3), kBlack);
}

TEST(Render, RootAttributesAreNotStyle) {
  // If the root's attributes were inherited, opacity 0 would leave this pixel transparent. The
  // same fill on a <g> does reach the rect, as the second half checks.
  auto plain = render("<svg fill='red' opacity='0'><rect width='8' height='8'/></svg>");
  EXPECT_EQ(plain.Image.At(4, 4), kBlack);
  auto group = render("<svg><g fill='red'><rect width='8' height='8'/></g></svg>");
  EXPECT_EQ(group.Image.At(4, 4), kRed);
}

TEST(Render, ViewBoxFitsAndCentres) {
  // 10x10 units into 100x50: scale 5, centred 25 pixels to the right.
  auto r = render("<svg viewBox='0 0 10 10'><rect x='0' y='0' width='1' height='1'/></svg>", 100, 50);
  // One unit is five pixels wide, so the unit square covers columns 25 to 29 and rows 0 to 4;
  // columns 24 and 30 are its empty neighbours.
  EXPECT_EQ(r.Image.At(25, 0), kBlack);
  EXPECT_EQ(r.Image.At(29, 4), kBlack);
  EXPECT_EQ(r.Image.At(24, 0).A, 0);
  EXPECT_EQ(r.Image.At(30, 0).A, 0);

  detail::attrs sized{{"width", "20px"}, {"height", "10"}};
  // Without a view box the width and height give the source size. 20x10 into 40x40 takes the
  // smaller of the factors 2 and 4, and the drawing, then 20 pixels high, is moved down by (40 -
  // 20) / 2 = 10.
  detail::matrix m = detail::fit(sized, 40, 40);
  EXPECT_EQ(m.a, 2);
  EXPECT_EQ(m.f, 10);
  // An unusable view box keeps the output size and hides width and height.
  detail::attrs bad{{"viewBox", "0 0 -1 5"}, {"width", "20"}, {"height", "10"}};
  m = detail::fit(bad, 40, 40);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.e, 0);
}

TEST(Render, SkippedNamesOnceInOrder) {
  auto r = render(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:svg='http://www.w3.org/2000/svg'>"
      "<text font-family='x'><tspan>hi</tspan></text><text/>"
      "<path d='M0 0 L8 0 L8 8 z' style='filter: blur; fill: red'><title>t</title></path>"
      "<svg:circle cx='4' cy='4' r='1' clip-path='url(#c)'/>"
      "<linearGradient/></svg>");
  // "font-family" comes before "<text>" because an element's properties are examined before the
  // element itself is skipped. The second <text> adds nothing, the <tspan> inside a skipped
  // element is not listed, and neither are <title> or the xmlns attributes. The prefixed circle
  // counts as a known shape.
  EXPECT_EQ(r.Skipped, (std::vector<std::string>{"font-family", "<text>", "filter", "clip-path",
                                                 "<linearGradient>"}));
  EXPECT_EQ(r.Image.At(7, 1), kRed);  // "style" overrides the attributes
}

TEST(Render, OpacityMultipliesDownTheTree) {
  auto r = render(
      "<svg><g opacity='0.5'><rect width='8' height='8' opacity='50%' fill='#ff0000'/></g></svg>");
  // 0.5 times 50% is 0.25, and 0.25 * 255 = 63.75 rounds to 64. The red stays at 255 because
  // colours are stored without being multiplied by alpha.
  EXPECT_EQ(r.Image.At(1, 1), (RGBA{255, 0, 0, 64}));
  auto fo = render("<svg><g fill-opacity='0'><rect width='8' height='8'/></g></svg>");
  // A source alpha of 0 makes fill skip the pixel, so it stays transparent.
  EXPECT_EQ(fo.Image.At(1, 1).A, 0);
}

TEST(Inherit, Properties) {
  detail::skipList skipped;
  detail::style parent;
  parent.opacity = 0.5;
  // A shift by 3 in x, chosen so that the order of the matrix product can be seen in the result.
  parent.m = detail::matrix{1, 0, 0, 1, 3, 0};
  detail::attrs a{{"stroke", " blue "},          {"stroke-width", "2.5px"},
                  {"stroke-linecap", "round"},   {"fill-rule", "evenodd"},
                  {"fill", "none"},              {"transform", "scale(2)"},
                  {"opacity", "bogus"},          {"stroke-opacity", "-3"},
                  {"style", "stroke-width:oops;;junk"}};
  // The "style" entry comes on top of the stroke-width attribute, so the readable 2.5px is
  // replaced by an unreadable value. The empty item and the one without a colon are passed over
  // silently.
  auto s = detail::inherit(a, parent, skipped);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->stroke.none);
  EXPECT_EQ(s->stroke.c, (RGBA{0, 0, 255, 255}));
  EXPECT_TRUE(s->fill.none);
  EXPECT_EQ(s->width, 0);  // unreadable widths draw no stroke
  EXPECT_EQ(s->cap, "round");
  EXPECT_TRUE(s->evenOdd);
  EXPECT_EQ(s->opacity, 0.5);  // an unreadable opacity is 1, times the parent's
  // Opacities are clamped at the bottom, so -3 becomes 0.
  EXPECT_EQ(s->strokeO, 0);
  EXPECT_EQ(s->m.a, 2);
  // The parent's shift is applied after the child's scale, so e stays 3; in the other order it
  // would be doubled to 6.
  EXPECT_EQ(s->m.e, 3);  // parent first
  EXPECT_TRUE(skipped.names.empty());
}

TEST(Transform, Parsing) {
  // A parse failure is recorded and gives the origin, so the remaining checks of the test still
  // run.
  auto apply = [](const char* t, pt p) {
    auto m = detail::parseTransform(t);
    EXPECT_TRUE(m.has_value()) << t;
    return m ? m->apply(p) : pt{};
  };
  EXPECT_EQ(apply("translate(10)", {1, 1}), (pt{11, 1}));
  // Relative to the centre (5, 5) the point is (0, -5); a quarter turn takes it to (5, 0), which
  // is (10, 5) again in absolute terms. The cosine of 90 degrees is not exactly zero in floating
  // point, hence the tolerance.
  pt r = apply("rotate(90 5 5)", {5, 0});
  EXPECT_NEAR(r.x, 10, 1e-12);
  EXPECT_NEAR(r.y, 5, 1e-12);
  // Written first applies last.
  EXPECT_EQ(apply("translate(10,0) scale(2)", {1, 1}), (pt{12, 2}));
  EXPECT_EQ(apply(" matrix(1 0 0 1 5 6) ", {0, 0}), (pt{5, 6}));
  // scale ignores a surplus third number, whereas skewX and matrix in the list below insist on
  // their count.
  EXPECT_EQ(apply("scale(2 3 4)", {1, 1}), (pt{2, 3}));
  EXPECT_EQ(apply("", {1, 2}), (pt{1, 2}));
  // The shift is tan(45°) times y, so 2 units for y = 2.
  pt sk = apply("skewX(45)", {0, 2});
  EXPECT_NEAR(sk.x, 2, 1e-12);
  // One malformed part fails the whole text, even when a valid transform precedes it, as in
  // "translate(1) junk".
  for (const char* bad : {"scale()", "skewX(1 2)", "matrix(1 2 3)", "spin(3)", "translate(1",
                          "translate)1(", "translate(1 x)", "translate(1) junk"}) {
    auto m = detail::parseTransform(bad);
    ASSERT_FALSE(m.has_value()) << bad;
    EXPECT_EQ(m.error().Text(), "svg: bad transform \"" + std::string(bad) + "\"") << bad;
  }
}

// One input with its expected subpaths. pts and closed run in parallel and the loop takes its
// length from pts, so closed needs at least as many entries.
struct PathCase {
  const char* d;
  std::vector<std::vector<pt>> pts;
  std::vector<bool> closed;
};

TEST(Path, Subpaths) {
  // The rows pin these rules: extra pairs after a move are lines, a move without a segment yields
  // no subpath, a leading L starts at its own first point, and drawing after Z starts a new
  // subpath at the closed one's first point.
  const PathCase cases[] = {
      {"M0 0 L10 0 L10 10", {{{0, 0}, {10, 0}, {10, 10}}}, {false}},
      {"M0 0 10 0 10 10 z", {{{0, 0}, {10, 0}, {10, 10}}}, {true}},
      {"M5 5 M0 0 L1 1", {{{0, 0}, {1, 1}}}, {false}},
      {"L 10 10 20 20", {{{10, 10}, {20, 20}}}, {false}},
      {"m1 1 2 0 h3 v-1 H0 V9", {{{1, 1}, {3, 1}, {6, 1}, {6, 0}, {0, 0}, {0, 9}}}, {false}},
      {"M0 0 L1 0 L1 1 Z L5 5", {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {5, 5}}}, {true, false}},
      {"M0 0 A10 10 0 1120 0", {}, {false}},  // checked by size below
      {"M0 0 L4 0 Z 7 7", {{{0, 0}, {4, 0}}}, {true}},  // numbers after a close end the path
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    auto got = detail::parsePath(c.d);
    ASSERT_TRUE(got.has_value()) << c.d << ": " << got.error().Text();
    // In "1120" the two arc flags take one character each, so it reads as 1, 1 and 20. The end
    // point can be compared exactly because arc overwrites its last point with the target.
    if (std::string_view(c.d).find('A') != std::string_view::npos) {
      ASSERT_EQ(got->size(), 1u);
      EXPECT_EQ(got->front().pts.back(), (pt{20, 0}));
      continue;
    }
    ASSERT_EQ(got->size(), c.pts.size()) << c.d;
    for (size_t i = 0; i < c.pts.size(); ++i) {
      EXPECT_EQ((*got)[i].pts, c.pts[i]) << c.d;
      EXPECT_EQ((*got)[i].closed, c.closed[i]) << c.d;
    }
  }
}

TEST(Path, Curves) {
  // A smooth cubic reflects the last control point; relative coordinates of one command
  // share its starting point.
  auto s = detail::parsePath("M0 0 c0 10 10 10 10 0 s10 -10 10 0");
  ASSERT_TRUE(s.has_value());
  // The start point plus 16 points for each of the two cubics.
  ASSERT_EQ(s->front().pts.size(), 33u);
  // The first curve ends at (10, 0) with last control point (10, 10), whose reflection is (10,
  // -10). The relative pairs of the s command are both measured from (10, 0).
  auto want = detail::cubic({10, 0}, {10, -10}, {20, -10}, {20, 0});
  EXPECT_EQ(s->front().pts.back(), (pt{20, 0}));
  // Points 17 to 32 belong to the second curve, so index 24 is its eighth point, want[7].
  EXPECT_EQ(s->front().pts[24], want[7]);
  // A quadratic is raised to the cubic with control points at two thirds.
  auto q = detail::parsePath("M0 0 Q3 3 6 0 T12 0");
  ASSERT_TRUE(q.has_value());
  // From (0, 0), two thirds of the way to (3, 3) is (2, 2); from the end (6, 0) it is (4, 2). T
  // reflects (3, 3) about (6, 0) to (9, -3), which gives the controls of q2.
  auto q1 = detail::cubic({0, 0}, {2, 2}, {4, 2}, {6, 0});
  auto q2 = detail::cubic({6, 0}, {8, -2}, {10, -2}, {12, 0});
  EXPECT_NEAR(q->front().pts[4].x, q1[3].x, 1e-12);
  EXPECT_NEAR(q->front().pts[4].y, q1[3].y, 1e-12);
  EXPECT_NEAR(q->front().pts[20].y, q2[3].y, 1e-12);
  // Without a preceding curve the reflected point is the current point.
  auto t = detail::parsePath("M0 0 T6 0");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->front().pts[5].y, 0);
}

TEST(Path, Errors) {
  struct Case {
    const char* d;
    const char* want;
  };
  // Numbers left over after a move are read as a line, so the message names L or l according to
  // the case of the move. An unknown letter ends up in the same place. An arc reads its three
  // leading numbers first; a bad flag or missing end point after them is reported as "bad arc".
  const Case cases[] = {
      {"M0 0 L10", R"x(svg: path "M0 0 L10": L needs 2 numbers)x"},
      {"M0 0 5", R"x(svg: path "M0 0 5": L needs 2 numbers)x"},
      {"m0 0 5", R"x(svg: path "m0 0 5": l needs 2 numbers)x"},
      {"M0 0 C1 2 3", R"x(svg: path "M0 0 C1 2 3": C needs 6 numbers)x"},
      {"M0 0 a1", R"x(svg: path "M0 0 a1": a needs 3 numbers)x"},
      {"M0 0 A10 10 0 2 1 20 0", R"x(svg: path "M0 0 A10 10 0 2 1 20 0": bad arc)x"},
      {"M0 0 A10 10 0 1 1 20", R"x(svg: path "M0 0 A10 10 0 1 1 20": bad arc)x"},
      {"10 10", R"x(svg: path data must start with a command: "10 10")x"},
      {"M0 0 X", R"x(svg: path "M0 0 X": L needs 2 numbers)x"},
  };
  for (const auto& c : cases) {
    auto got = detail::parsePath(c.d);
    ASSERT_FALSE(got.has_value()) << c.d;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(Shape, Elements) {
  auto one = [](const char* name, detail::attrs a) {
    auto s = detail::shape(name, a);
    EXPECT_TRUE(s.has_value());
    return s ? *s : std::vector<detail::subpath>{};
  };
  // The px suffix is dropped, while a percentage reads as 0 here, so y2 is 0 and not half of
  // anything.
  auto line = one("line", {{"x1", "1"}, {"y1", "2"}, {"x2", "3px"}, {"y2", "50%"}});
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].pts, (std::vector<pt>{{1, 2}, {3, 0}}));
  EXPECT_FALSE(line[0].closed);

  EXPECT_TRUE(one("rect", {{"width", "0"}, {"height", "5"}}).empty());
  auto rect = one("rect", {{"x", "1"}, {"y", "1"}, {"width", "4"}, {"height", "2"}});
  EXPECT_EQ(rect[0].pts, (std::vector<pt>{{1, 1}, {5, 1}, {5, 3}, {1, 3}}));
  // The four corners alone are listed; the closed flag stands for the last side, without repeating
  // the first point.
  EXPECT_TRUE(rect[0].closed);
  // rx alone gives circular corners, limited to half the width.
  auto round = one("rect", {{"width", "4"}, {"height", "20"}, {"rx", "5"}});
  ASSERT_EQ(round[0].pts.size(), 36u);
  EXPECT_NEAR(round[0].pts[0].x, 2, 1e-12);  // first corner starts at the top, x + w - rx
  EXPECT_NEAR(round[0].pts[8].x, 4, 1e-12);
  EXPECT_NEAR(round[0].pts[8].y, 5, 1e-12);  // ry = rx = 5 (unlimited by the height)

  // Pairs are taken from the list, so the odd 9 at the end is dropped.
  auto poly = one("polygon", {{"points", " 0,0 4,0 4,4 9 "}});
  EXPECT_EQ(poly[0].pts, (std::vector<pt>{{0, 0}, {4, 0}, {4, 4}}));
  EXPECT_TRUE(poly[0].closed);
  EXPECT_FALSE(one("polyline", {{"points", "0 0 1 1"}})[0].closed);
  EXPECT_EQ(one("circle", {{"cx", "4"}, {"cy", "4"}, {"r", "2"}})[0].pts.size(), 48u);
  EXPECT_TRUE(one("path", {}).empty());
}

TEST(Render, StrokedAndFilledShapes) {
  auto r = render(
      "<svg viewBox='0 0 16 16'>"
      "<line x1='0' y1='8' x2='16' y2='8' stroke='blue' stroke-width='2'/>"
      "<circle cx='4' cy='4' r='3' fill='lime'/>"
      "<rect x='10' y='10' width='4' height='4' fill='none' stroke='red'/>"
      "</svg>",
      16, 16);
  // The line is two units wide around y = 8, covering 7 to 9, so rows 7 and 8 are fully blue with
  // no partial coverage.
  EXPECT_EQ(r.Image.At(8, 7), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(r.Image.At(8, 8), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(r.Image.At(4, 4), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(r.Image.At(12, 12).A, 0);  // not filled
  // The default stroke width of 1 centred on x = 10 covers 9.5 to 10.5, which is only half of this
  // pixel, so the alpha is only required to be above zero.
  EXPECT_GT(r.Image.At(10, 12).A, 0);  // the stroke
  EXPECT_TRUE(r.Skipped.empty());
}

TEST(Render, PointBudget) {
  // Every flattened segment of a wide stroke becomes a quad and a 48-point disc: a few
  // kilobytes of path data would otherwise ask for gigabytes of outline.
  std::string d = "M0 0";
  // 5100 cubics flatten to 81600 segments. At 4 points for each quad and 48 for each disc between
  // segments the cost is 4243152, just over the limit of 4194304. Filled only, the path costs its
  // own 81601 points.
  for (int i = 0; i < 5100; ++i) d += "c0 1 0 1 1 1";
  const std::string doc = "<svg><path fill='none' stroke='red' d='" + d + "'/></svg>";
  EXPECT_EQ(errorOf(doc), "svg: the shapes and strokes flatten to more than 4194304 points");
  // The same path unstroked is far below the budget.
  EXPECT_TRUE(svg::Render("<svg><path d='" + d + "'/></svg>", 8, 8).has_value());
}

// Products such as 1e308 * 1e308 overflow to infinity, and fill drops a whole polygon that has a
// point which is not finite. No pixel is checked, only that Render succeeds with the requested
// size.
TEST(Render, HugeNumbersDoNotCorrupt) {
  auto r = svg::Render(
      "<svg viewBox='0 0 1e-300 1e-300'>"
      "<path d='M0 0 L1e308 1e308 L-1e308 1e308 Z' stroke='red' stroke-width='1e308'/>"
      "<rect width='1e308' height='1e308' transform='scale(1e308)'/>"
      "<circle r='1e308' cx='-1e308' cy='1e308' stroke='black' stroke-linecap='round'/>"
      "</svg>",
      32, 32);
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->Image.Width(), 32);
}

}  // namespace
