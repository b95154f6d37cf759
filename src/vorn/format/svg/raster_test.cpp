#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "vorn/format/svg/internal.hpp"

namespace detail = vorn::format::svg::detail;
namespace image = vorn::format::image;
using detail::pt;
using image::RGBA;

namespace {

constexpr RGBA kRasterRed{255, 0, 0, 255};

std::vector<pt> square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

int countAlpha(const image::Image& img, uint8_t a) {
  int n = 0;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) n += img.At(x, y).A == a;
  return n;
}

bool blank(const image::Image& img) { return countAlpha(img, 0) == img.Width() * img.Height(); }

TEST(Fill, WholePixelSquare) {
  image::Image img(10, 10);
  detail::fill(img, {square(2, 2, 6, 6)}, false, kRasterRed, 1);
  EXPECT_EQ(countAlpha(img, 255), 16);
  EXPECT_EQ(countAlpha(img, 0), 84);
  EXPECT_EQ(img.At(2, 2), kRasterRed);
  EXPECT_EQ(img.At(5, 5), kRasterRed);
}

TEST(Fill, HalfCoveredColumns) {
  image::Image img(10, 10);
  detail::fill(img, {square(2.5, 2, 6.5, 6)}, false, kRasterRed, 1);
  for (int y = 2; y < 6; ++y) {
    EXPECT_EQ(img.At(2, y), (RGBA{255, 0, 0, 128})) << y;
    EXPECT_EQ(img.At(6, y), (RGBA{255, 0, 0, 128})) << y;
    EXPECT_EQ(img.At(4, y), kRasterRed);
  }
  EXPECT_EQ(countAlpha(img, 255), 12);
}

TEST(Fill, CrossingInFixedOrder) {
  // The crossing is x0 + (x1 - x0)·(y - y0)/(y1 - y0), multiplied before dividing: the
  // other order moves it by an ulp, enough to tip a pixel that sits on a half.
  image::Image tri(10, 10);
  detail::fill(tri, {{{5, 0}, {10, 7}, {2.25, 7.75}}}, false, kRasterRed, 1);
  EXPECT_EQ(tri.At(7, 3), (RGBA{255, 0, 0, 128}));
}

TEST(Fill, SourceAlphaInFixedOrder) {
  // The source alpha is coverage × opacity × alpha / 255, in that order: 0.75 · 22 is
  // exactly 16.5 and rounds up, where 0.75 · (22 / 255) · 255 falls just below it.
  image::Image faint(4, 4);
  detail::fill(faint, {square(0, 0, 4, 4)}, false, RGBA{255, 0, 0, 22}, 0.75);
  EXPECT_EQ(faint.At(1, 1), (RGBA{255, 0, 0, 17}));
}

TEST(Fill, WindingRules) {
  // A pentagram as one closed polygon: its centre winds twice.
  std::vector<pt> star;
  for (int i = 0; i < 5; ++i) {
    double t = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    star.push_back(pt{20 + 18 * std::cos(t), 20 + 18 * std::sin(t)});
  }
  image::Image nonzero(40, 40), evenOdd(40, 40);
  detail::fill(nonzero, {star}, false, kRasterRed, 1);
  detail::fill(evenOdd, {star}, true, kRasterRed, 1);
  EXPECT_EQ(nonzero.At(20, 20), kRasterRed);
  EXPECT_EQ(evenOdd.At(20, 20).A, 0);
  // A point of the star is filled either way.
  EXPECT_EQ(nonzero.At(20, 5), kRasterRed);
  EXPECT_EQ(evenOdd.At(20, 5), kRasterRed);
}

TEST(Fill, OutsideAndNonFiniteLeaveImageAlone) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  image::Image img(8, 8);
  detail::fill(img, {square(20, 20, 30, 30), square(-30, -30, -20, -20)}, false, kRasterRed, 1);
  detail::fill(img, {{{0, 0}, {nan, 4}, {8, 8}}, {{0, 0}, {inf, 0}, {inf, 8}}}, false, kRasterRed, 1);
  EXPECT_TRUE(blank(img));
  // Huge but finite corners: the difference of the x ends overflows, the fill still
  // covers exactly the image.
  detail::fill(img, {square(-1.7e308, -1.7e308, 1.7e308, 1.7e308)}, false, kRasterRed, 1);
  EXPECT_EQ(countAlpha(img, 255), 64);
  // A sliver with one bad point among good ones is dropped whole, not half-drawn.
  image::Image part(8, 8);
  detail::fill(part, {{{1, 1}, {6, 1}, {6, 6}, {nan, nan}, {1, 6}}}, false, kRasterRed, 1);
  EXPECT_TRUE(blank(part));
}

TEST(Over, Blending) {
  RGBA p{0, 0, 255, 255};
  detail::over(p, 255, 0, 0, 0.5);
  EXPECT_EQ(p, (RGBA{128, 0, 128, 255}));
  RGBA q{};
  detail::over(q, 255, 0, 0, 0.5);
  EXPECT_EQ(q, (RGBA{255, 0, 0, 128}));
  RGBA r{};
  detail::over(r, 255, 0, 0, 0);
  EXPECT_EQ(r, RGBA{});
}

TEST(Span, ExactCoverage) {
  std::vector<double> cells(5);
  detail::span(cells, 0.25, 2.5, 1);
  EXPECT_DOUBLE_EQ(cells[0], 0.75);
  EXPECT_DOUBLE_EQ(cells[1], 1);
  EXPECT_DOUBLE_EQ(cells[2], 0.5);
  detail::span(cells, -10, 100, 0.5);  // clamped to 0..4
  EXPECT_DOUBLE_EQ(cells[0], 1.25);
  EXPECT_DOUBLE_EQ(cells[3], 0.5);
  EXPECT_DOUBLE_EQ(cells[4], 0);
  detail::span(cells, 3, 3, 1);
  detail::span(cells, std::numeric_limits<double>::infinity(), 9, 1);
  EXPECT_DOUBLE_EQ(cells[3], 0.5);
}

// Coverage rows of a stroked horizontal line from (0, 5) to (10, 5), width 1.
image::Image strokeLine(const char* cap, double width = 1) {
  image::Image img(12, 10);
  detail::style s;
  s.fill.none = true;
  s.stroke = detail::paint{kRasterRed, false};
  s.width = width;
  s.cap = cap;
  detail::draw(img, {detail::subpath{{{0, 5}, {10, 5}}, false}}, s);
  return img;
}

TEST(Stroke, Caps) {
  image::Image butt = strokeLine("butt");
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(butt.At(x, 4), (RGBA{255, 0, 0, 128})) << x;
    EXPECT_EQ(butt.At(x, 5), (RGBA{255, 0, 0, 128})) << x;
  }
  EXPECT_EQ(butt.At(10, 4).A, 0);
  EXPECT_EQ(butt.At(0, 3).A, 0);
  EXPECT_EQ(butt.At(0, 6).A, 0);

  image::Image sq = strokeLine("square");
  EXPECT_EQ(sq.At(10, 4).A, 64);  // reaches x = 10.5: half the pixel, half the rows
  EXPECT_EQ(sq.At(11, 4).A, 0);
  EXPECT_EQ(sq.At(0, 4).A, 128);

  image::Image round = strokeLine("round");
  EXPECT_GT(round.At(10, 4).A, 0);
  EXPECT_LT(round.At(10, 4).A, 64);  // a disc of radius 0.5 covers less than the square
}

TEST(Stroke, ThinStrokesHaveNoDiscs) {
  auto pieces = [](double width) {
    return detail::outline({detail::subpath{{{0, 0}, {5, 0}, {5, 5}}, false}}, "round", width)
        .size();
  };
  EXPECT_EQ(pieces(0.5), 2u);          // two quads only
  EXPECT_EQ(pieces(0.6), 2u + 1 + 2);  // plus the join and two caps
  // A zero-length segment adds nothing, not even a disc.
  EXPECT_TRUE(detail::outline({detail::subpath{{{5, 5}, {5, 5}}, false}}, "round", 4).empty());
  // Every piece winds the same way.
  for (const auto& p :
       detail::outline({detail::subpath{{{0, 0}, {5, 0}, {5, 5}}, true}}, "butt", 2))
    EXPECT_GT(detail::area(p), 0);
}

TEST(Draw, CostIsThePointsHandedToTheFiller) {
  const detail::subpath open{{{0, 0}, {5, 0}, {5, 5}}, false};
  const detail::subpath closed{{{0, 0}, {5, 0}, {5, 5}}, true};
  const detail::subpath pair{{{0, 0}, {5, 0}}, false};
  auto styled = [](bool fill, bool stroke, double width, const char* cap) {
    detail::style s;
    s.fill.none = !fill;
    s.stroke = detail::paint{kRasterRed, !stroke};
    s.width = width;
    s.cap = cap;
    return s;
  };
  struct Case {
    std::vector<detail::subpath> paths;
    detail::style s;
    int64_t want;
  };
  const Case cases[] = {
      {{open, pair}, styled(true, false, 1, "butt"), 3},  // two points are never filled
      {{open}, styled(false, true, 0.5, "round"), 2 * 4},  // too thin for discs
      {{open}, styled(false, true, 1, "butt"), 2 * 4 + 48},
      {{open}, styled(false, true, 1, "round"), 2 * 4 + 48 + 2 * 48},
      {{closed}, styled(true, true, 1, "round"), 3 + 3 * (4 + 48)},
      {{open, pair}, styled(false, true, 0, "round"), 0},
  };
  for (const auto& c : cases) {
    int64_t handed = 0;
    if (!c.s.fill.none)
      for (const auto& p : c.paths) handed += p.pts.size() > 2 ? int64_t(p.pts.size()) : 0;
    if (!c.s.stroke.none && c.s.width > 0)
      for (const auto& p : detail::outline(c.paths, c.s.cap, c.s.width)) handed += int64_t(p.size());
    EXPECT_EQ(handed, c.want);
    EXPECT_EQ(detail::drawCost(c.paths, c.s), c.want);
  }
}

TEST(Stroke, WidthFollowsTransformScale) {
  detail::matrix m{2, 0, 0, 2, 0, 0};
  EXPECT_DOUBLE_EQ(m.scale(), 2);
  EXPECT_DOUBLE_EQ((detail::matrix{4, 0, 0, 1, 0, 0}).scale(), 2);
  EXPECT_DOUBLE_EQ((detail::matrix{0, -3, 3, 0, 0, 0}).scale(), 3);
}

TEST(Flatten, Arcs) {
  EXPECT_TRUE(detail::arc(1, 1, 5, 5, 0, false, true, 1, 1).empty());
  EXPECT_EQ(detail::arc(0, 0, 0, 5, 0, false, true, 7, 3), (std::vector<pt>{{7, 3}}));
  auto half = detail::arc(0, 0, 10, 10, 0, false, true, 20, 0);
  ASSERT_EQ(half.size(), 16u);
  EXPECT_EQ(half.back(), (pt{20, 0}));
  // The sweep flag picks the side: increasing angles from (0,0) about (10,0) pass
  // through (10,-10).
  EXPECT_NEAR(half[7].x, 10, 1e-9);
  EXPECT_NEAR(half[7].y, -10, 1e-9);
  // Radii too small are scaled up until the ends fit.
  auto grown = detail::arc(0, 0, 1, 1, 0, false, false, 20, 0);
  ASSERT_EQ(grown.size(), 16u);
  EXPECT_NEAR(grown[7].y, 10, 1e-9);
  // Overflowing radii produce points, never a runaway step count.
  auto wild = detail::arc(0, 0, 1e308, 1e-308, 45, true, true, 1e308, -1e308);
  EXPECT_LE(wild.size(), 33u);
}

TEST(Flatten, CubicAndCorners) {
  auto c = detail::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0});
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(c.back(), (pt{10, 0}));
  EXPECT_DOUBLE_EQ(c[7].x, 5);
  EXPECT_DOUBLE_EQ(c[7].y, 7.5);
  std::vector<pt> q;
  detail::corner(q, 0, 0, 2, 1, 0);
  ASSERT_EQ(q.size(), 9u);
  EXPECT_NEAR(q.back().x, 0, 1e-12);
  EXPECT_NEAR(q.back().y, 1, 1e-12);
  EXPECT_EQ(detail::ellipse(0, 0, 1, 1).size(), 48u);
}

}  // namespace
