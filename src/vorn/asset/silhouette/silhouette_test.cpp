/*
 * Checks Trace on small pages: the exact rectangles and their order, the refusal of bad geometry,
 * and both sides of the limit on parts.
 */
#include "vorn/asset/silhouette/silhouette.hpp"

#include <gtest/gtest.h>

namespace sil = vorn::asset::silhouette;

namespace asset_silhouette_test {

// Pixels of a page drawn from rows of text: '#' opaque, '+' alpha 128, '-' alpha 127.
std::vector<uint8_t> page(const std::vector<std::string>& rows) {
  std::vector<uint8_t> px;
  // The colour bytes are 9, below the alpha threshold, so a trace that read one of them in place
  // of alpha would find no opaque pixel.
  for (const auto& r : rows)
    for (char c : r) px.insert(px.end(), {9, 9, 9, uint8_t(c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : 0)});
  return px;
}

TEST(Silhouette, SpansGrowIntoRectangles) {
  const std::vector<std::string> rows = {
      "......",
      ".##...",
      ".##.+#",
      ".###-#",
      "......",
  };
  auto px = page(rows);
  // The frame starts at column 1, row 1 of the page, while the results are shifted by the trim (3,
  // 4). The span at frame column 3, row 1 is therefore expected at x = 3 + 3 = 6, y = 4 + 1 = 5.
  auto s = sil::Trace(px, 6, 5, {1, 1, 5, 3}, 20, 10, 3, 4);
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->W, 20);
  EXPECT_EQ(s->H, 10);
  // Row 0 of the frame: one span at columns 0-1; row 1 extends it and adds columns 3-4;
  // row 2 has a wider span (new) and column 4 alone (new).
  EXPECT_EQ(s->Parts, (std::vector<sil::Rect>{{3, 4, 2, 2}, {6, 5, 2, 1}, {3, 6, 3, 1}, {7, 6, 1, 1}}));
}

TEST(Silhouette, Refusals) {
  const std::string frameErr = "invalid or oversize sprite shadow frame (maximum 512x512 stored pixels)";
  // Every pixel is opaque and a full row is one span, so the outcome of each case depends on its
  // numbers alone and not on alpha or the parts budget.
  std::vector<uint8_t> px(600 * 20 * 4, 255);
  struct Case {
    const char* name;
    int64_t pageW, pageH;
    sil::Rect f;
    int64_t cw, ch, tx, ty;
    bool ok;
  } cases[] = {
      {"600 wide", 600, 20, {0, 0, 600, 20}, 600, 20, 0, 0, false},
      {"512 wide", 600, 20, {0, 0, 512, 20}, 600, 20, 0, 0, true},
      {"outside page", 600, 20, {590, 0, 11, 20}, 600, 20, 0, 0, false},
      {"negative x", 600, 20, {-1, 0, 1, 1}, 600, 20, 0, 0, false},
      {"trim beyond canvas", 600, 20, {0, 0, 10, 10}, 10, 10, 1, 0, false},
      {"negative trim", 600, 20, {0, 0, 10, 10}, 10, 10, 0, -1, false},
      {"page larger than pixels", 600, 21, {0, 0, 10, 10}, 10, 10, 0, 0, false},
      {"empty frame", 600, 20, {0, 0, 0, 10}, 10, 10, 0, 0, false},
      {"x near the largest integer", 600, 20, {INT64_MAX - 5, 0, 10, 10}, 10, 10, 0, 0, false},
      {"trim near the largest integer", 600, 20, {0, 0, 10, 10}, 10, 10, INT64_MAX - 5, 0, false},
  };
  // The near-miss cases sit one step past a limit: 590 + 11 = 601 on a page 600 wide, or 12000
  // stored pixels / 600 = 20 rows where 21 are claimed.
  for (const auto& c : cases) {
    auto s = sil::Trace(px, c.pageW, c.pageH, c.f, c.cw, c.ch, c.tx, c.ty);
    EXPECT_EQ(bool(s), c.ok) << c.name;
    if (!s) {
      EXPECT_EQ(s.error().Text(), frameErr) << c.name;
    }
  }
  // A checkerboard makes a rectangle per pixel: 257 of them exceed the budget.
  std::vector<std::string> rows(24, std::string(24, '.'));
  // Neighbouring rows are shifted by one pixel, so no span has the same ends as one above it and
  // nothing merges. The number of parts is half the frame's area.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if ((x + y) % 2 == 0) rows[y][x] = '#';
  auto checker = page(rows);
  EXPECT_TRUE(sil::Trace(checker, 24, 24, {0, 0, 16, 32 / 2}, 24, 24, 0, 0));  // 128 squares
  auto over = sil::Trace(checker, 24, 24, {0, 0, 24, 22}, 24, 24, 0, 0);       // 264 squares
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "sprite silhouette exceeds shadow geometry budget");
}

}  // namespace asset_silhouette_test
