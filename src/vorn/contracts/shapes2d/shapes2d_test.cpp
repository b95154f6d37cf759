/*
 * Exercises the outline buffer and the contour validation at the edges of their allowed ranges.
 * The buffer tests append generated points and look at what was stored, what was refused and
 * whether a refusal left the lists alone. The validation tests compare the exact error text, which
 * pins down the order of the checks as well as their results, since several outlines break more
 * than one rule. Each test builds its own buffers, so none depends on another having run.
 */
#include "vorn/contracts/shapes2d/shapes2d.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>
#include <vector>

namespace shapes2d = vorn::contracts::shapes2d;
namespace ids = vorn::core::ids;
using vorn::core::mathx::Vec2;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Zigzags through (0,0), (1,1), (2,0) and so on. The buffer tests need only the number of points,
// and n = 0 gives an empty list.
std::vector<Vec2> Ring(int n) {
  std::vector<Vec2> pts;
  for (int i = 0; i < n; ++i) pts.push_back({float(i), float(i % 2)});
  return pts;
}

shapes2d::Contour C(bool closed, std::string key = "box") {
  // First 77 and Count 88 match nothing these tests store, so a buffer that kept the caller's
  // values would be noticed.
  return {{ids::NodeID{1, 2}, 3}, ids::NodeID{4, 5}, std::move(key), 9, 77, 88, closed};
}

TEST(Shapes2DBuffer, AppendStoresAndRenumbers) {
  shapes2d::Buffer b{};
  std::vector<Vec2> tri{{0, 0}, {1, 0}, {0, 1}};
  ASSERT_TRUE(b.Append(C(true), tri));
  ASSERT_TRUE(b.Append(C(false, "edge"), std::vector<Vec2>{{5, 5}, {6, 6}}));
  ASSERT_EQ(b.Contours.size(), 2u);
  // The caller's First and Count are always replaced.
  EXPECT_EQ(b.Contours[0].First, 0);
  EXPECT_EQ(b.Contours[0].Count, 3);
  EXPECT_EQ(b.Contours[1].First, 3);
  EXPECT_EQ(b.Contours[1].Count, 2);
  EXPECT_EQ(b.Contours[1].Key, "edge");
  EXPECT_EQ(b.Contours[0].Revision, 9u);
  EXPECT_EQ(b.Contours[0].Owner, (ids::NodeID{4, 5}));
  EXPECT_EQ(b.Contours[0].ID, (shapes2d::ID{ids::NodeID{1, 2}, 3}));
  auto v = b.Vertices(b.Contours[1]);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1], (Vec2{6, 6}));

  b.Reset();
  EXPECT_TRUE(b.Contours.empty());
  EXPECT_TRUE(b.Points.empty());
  // Three and two points were stored, and clearing a vector leaves its capacity unchanged.
  EXPECT_GE(b.Points.capacity(), 5u);  // storage kept for the next frame
  ASSERT_TRUE(b.Append(C(false), tri));
  EXPECT_EQ(b.Contours[0].First, 0);
}

TEST(Shapes2DBuffer, BudgetRefusals) {
  struct Case {
    const char* name;
    int points;
    bool closed;
  };
  // The closed pair meets the general minimum of two points and is refused only because a closed
  // contour needs three; 257 is one above the maximum for a single contour.
  const Case cases[] = {{"one point", 1, false}, {"closed pair", 2, true}, {"257 points", 257, false},
                        {"no points", 0, false}};
  for (const auto& c : cases) {
    shapes2d::Buffer b{};
    auto st = b.Append(C(c.closed), Ring(c.points));
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), shapes2d::ErrBudget) << c.name;
    EXPECT_TRUE(b.Contours.empty() && b.Points.empty()) << c.name;
  }
  shapes2d::Buffer ok{};
  EXPECT_TRUE(ok.Append(C(false), Ring(2)));
  EXPECT_TRUE(ok.Append(C(false), Ring(256)));

  // Only the free function can be given an absent buffer; the member needs an object to be called
  // on.
  auto none = shapes2d::Append(nullptr, C(false), Ring(2));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), shapes2d::ErrNoBuffer);
  EXPECT_EQ(none.error().Text(), "shape geometry needs an output buffer");
  EXPECT_EQ(shapes2d::ErrBudget.Text(), "shape geometry exceeds its bounded buffer budget");
}

TEST(Shapes2DBuffer, Limits) {
  // 0 means the hard maximum: the 4097th contour is refused.
  shapes2d::Buffer hard{};
  auto pair = Ring(2);
  // These contours hold 8192 points together, far below the point maximum of 262144, so the
  // refusal that follows can only come from the contour count.
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(hard.Append(C(false), pair)) << i;
  auto refused = hard.Append(C(false), pair);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), shapes2d::ErrBudget);

  shapes2d::Buffer two{};
  two.Limits.Contours = 2;
  EXPECT_TRUE(two.Append(C(false), pair));
  EXPECT_TRUE(two.Append(C(false), pair));
  EXPECT_FALSE(two.Append(C(false), pair));

  shapes2d::Buffer ten{};
  ten.Limits.Points = 10;
  EXPECT_TRUE(ten.Append(C(false), Ring(6)));
  // Six of ten points are taken, so five exceed the remaining four. The refused call must leave
  // both lists as they were, and four more points then fit exactly.
  EXPECT_FALSE(ten.Append(C(false), Ring(5)));
  EXPECT_EQ(ten.Points.size(), 6u);
  EXPECT_EQ(ten.Contours.size(), 1u);
  EXPECT_TRUE(ten.Append(C(false), Ring(4)));  // exactly up to the limit

  // Negative and oversized limits mean the hard maximum too.
  shapes2d::Buffer odd{};
  odd.Limits = {-1, shapes2d::kMaxPoints + 1};
  EXPECT_TRUE(odd.Append(C(false), Ring(256)));
}

TEST(Shapes2DBuffer, VerticesOutOfRange) {
  shapes2d::Buffer b{};
  ASSERT_TRUE(b.Append(C(false), Ring(4)));
  shapes2d::Contour c = b.Contours[0];
  EXPECT_EQ(b.Vertices(c).size(), 4u);
  struct Case {
    int64_t first, count;
  };
  // With four points stored, these are a start past the end, a negative start, a negative count,
  // three points where two remain, and a count that would overflow if added to First.
  for (Case k : {Case{5, 1}, Case{-1, 2}, Case{0, -1}, Case{2, 3}, Case{1, std::numeric_limits<int64_t>::max()}}) {
    c.First = k.first;
    c.Count = k.count;
    EXPECT_TRUE(b.Vertices(c).empty()) << k.first << " " << k.count;
  }
  // A start equal to the list's size passes the range check when the count is zero, and the
  // resulting view is empty.
  c.First = 4;
  c.Count = 0;
  EXPECT_TRUE(b.Vertices(c).empty());
}

TEST(Shapes2DValidate, Contours) {
  struct Case {
    const char* name;
    std::vector<Vec2> pts;
    bool closed;
    const char* err;  // nullptr: valid
  };
  // Some rows break several rules, and the expected text names the check that runs first. In
  // "edges before folds" the last edge starts at (1,0) on the first edge, so the intersection is
  // reported before the fold at (2,0). In "flat closed" the first and last edges are exempt from
  // the intersection test as neighbours, so the fold at (0,0) is found, ahead of the zero area.
  const Case cases[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, nullptr},
      {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, true, "shape contour intersects itself"},
      {"doubles back", {{0, 0}, {1, 0}, {0, 0}}, false, "adjacent shape edges overlap"},
      {"zero edge", {{0, 0}, {0, 0}, {1, 0}}, false, "shape has a zero-length edge"},
      {"flat closed", {{0, 0}, {1, 0}, {2, 0}}, true, "adjacent shape edges overlap"},
      {"straight chain", {{0, 0}, {1, 0}, {2, 0}}, false, nullptr},
      {"edges before folds", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, false, "shape contour intersects itself"},
      {"closed pair with inf", {{0, 0}, {kInf, 0}}, true, "a chain needs two points and a closed contour needs three"},
      {"single point", {{0, 0}}, false, "a chain needs two points and a closed contour needs three"},
      {"nan", {{0, 0}, {1, kNaN}, {2, 2}}, false, "shape coordinates must be finite"},
      {"touching chain", {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 0}}, false, "shape contour intersects itself"},
      {"collinear overlap", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 0}, {2, 0}}, false, "shape contour intersects itself"},
      // Edge 2 meets edge 0 at the repeated point before edge 3 is examined.
      {"repeated first point", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, true, "shape contour intersects itself"},
      {"repeated first pair", {{0, 0}, {0, 0}, {1, 0}, {0, 1}}, true, "shape has a zero-length edge"},
      {"repeated middle point", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, true, "shape contour intersects itself"},
      {"concave", {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, true, nullptr},
      {"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true, nullptr},
      {"corner pass-through", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, true, nullptr},
  };
  for (const auto& c : cases) {
    auto st = shapes2d::ValidateContour(c.pts, c.closed);
    if (c.err == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful status.
      EXPECT_TRUE(st) << c.name << ": " << st.error().Text();
    } else {
      // A fatal assertion leaves the test at once, which keeps error() below from being read on a
      // success; the remaining rows are then not run.
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Text(), c.err) << c.name;
    }
  }
}

TEST(Shapes2DValidate, BudgetAndLargeRing) {
  std::vector<Vec2> ring;
  for (int i = 0; i < 256; ++i) {
    double a = 2 * 3.141592653589793 * i / 256;
    ring.push_back({float(std::cos(a)) * 100, float(std::sin(a)) * 100});
  }
  // With 256 points the ring is exactly at the maximum, and its 256 edges give 32384 pairs of
  // non-neighbouring edges to compare.
  EXPECT_TRUE(shapes2d::ValidateContour(ring, true));
  // The added centre point makes 257, and the count is checked before any geometry, so the error
  // is the budget one.
  ring.push_back({0, 0});
  auto st = shapes2d::ValidateContour(ring, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), shapes2d::ErrBudget);
}

}  // namespace
