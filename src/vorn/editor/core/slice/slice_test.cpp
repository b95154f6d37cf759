/*
 * Covers slicing from pixels to planned frames with tiny sheets whose results can be worked out by
 * hand. Grid cutting runs from a table of cases, and island detection from sheets drawn as text.
 * The planning test feeds the frames of one plan into the next to show which identities survive.
 * The last test goes through real files in a temporary folder.
 */
#include "vorn/editor/core/slice/slice.hpp"

#include <gtest/gtest.h>

#include "vorn/render/testing/png_test.hpp"
#include "vorn/vfs/tempdir_test.hpp"

namespace {

namespace slice = vorn::editor::core::slice;
using slice::Rect;
using vorn::asset::SourceFrame;

TEST(SheetGrid, CutsRowByRowWithinTheSheet) {
  // Every case cuts the same 64 by 32 sheet, so 16 by 16 cells fill it as four columns and two
  // rows.
  struct {
    const char* name;
    int64_t limit, cw, ch, ox, oy, sx, sy;
    std::vector<Rect> want;
  } cases[] = {
      {"full", 0, 16, 16, 0, 0, 0, 0,
       {{0, 0, 16, 16}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 16},
        {0, 16, 16, 16}, {16, 16, 16, 16}, {32, 16, 16, 16}, {48, 16, 16, 16}}},
      {"limit", 5, 16, 16, 0, 0, 0, 0,
       {{0, 0, 16, 16}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 16}, {0, 16, 16, 16}}},
      {"wider than the sheet", 0, 65, 16, 0, 0, 0, 0, {}},
      {"zero cell", 0, 0, 16, 0, 0, 0, 0, {}},
      {"no progress", 0, 16, 16, 0, 0, -16, 0, {}},
      {"offset and spacing", 0, 20, 30, 2, 1, 4, 0, {{2, 1, 20, 30}, {26, 1, 20, 30}}},
      {"overlapping", 2, 16, 32, 0, 0, -8, 0, {{0, 0, 16, 32}, {8, 0, 16, 32}}},
      {"negative offset", 1, 16, 16, -4, 0, 0, 0, {{-4, 0, 16, 16}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slice::Grid(64, 32, c.limit, c.cw, c.ch, c.ox, c.oy, c.sx, c.sy), c.want) << c.name;
}

// A sheet from rows of characters: '#' opaque, '+' alpha 200, '.' transparent.
std::vector<uint8_t> sheet(const std::vector<std::string>& rows) {
  // The colour bytes are the constants 1, 2, 3, so alpha alone tells the pixels apart.
  std::vector<uint8_t> px;
  for (const auto& r : rows)
    for (char c : r) px.insert(px.end(), {1, 2, 3, uint8_t(c == '#' ? 255 : c == '+' ? 200 : 0)});
  return px;
}

TEST(SheetIslands, EightConnectedIslandsInReadingOrder) {
  const std::vector<std::string> rows = {
      "##....+",
      "##....+",
      "..#....",
      "....#.#",
  };
  auto px = sheet(rows);
  // The pixel at column 2, row 2 touches the top-left block only by a corner, yet joins it into
  // one 3 by 3 island. The two pixels of the last row have a gap between them and stay separate.
  EXPECT_EQ(slice::Alpha(px, 7, 4, 8), (std::vector<Rect>{{0, 0, 3, 3}, {6, 0, 1, 2}, {4, 3, 1, 1}, {6, 3, 1, 1}}));
  EXPECT_EQ(slice::Alpha(px, 7, 4, 200), (std::vector<Rect>{{0, 0, 3, 3}, {4, 3, 1, 1}, {6, 3, 1, 1}}))
      << "alpha equal to the threshold is transparent";
  EXPECT_TRUE(slice::Alpha({}, 0, 0, 8).empty());
}

TEST(SheetIslands, RowsFollowTheTopmostRectanglesBand) {
  // The rectangle at Y 0 is 20 high, so both with top 10 share its row and sort by X even though
  // they start lower. The top at 25 falls outside the band and opens the next row.
  EXPECT_EQ(slice::detail::rows({{50, 25, 4, 4}, {30, 10, 5, 5}, {40, 0, 10, 20}, {0, 10, 5, 5}}),
            (std::vector<Rect>{{0, 10, 5, 5}, {30, 10, 5, 5}, {40, 0, 10, 20}, {50, 25, 4, 4}}));
}

TEST(SheetPlan, KeepsIdentitiesAcrossReslicing) {
  EXPECT_EQ(slice::Name("hero", 7), "hero_007");
  EXPECT_EQ(slice::Name("hero", 1234), "hero_1234");

  const std::vector<Rect> grid = slice::Grid(32, 16, 0, 16, 16, 0, 0, 0, 0);
  auto first = slice::Plan("s", {}, grid);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Name, "s_000");
  EXPECT_FALSE(first[0].ID.IsZero());
  EXPECT_NE(first[0].ID, first[1].ID);

  // The same grid again: each rectangle matches exactly, so both identities return.
  auto again = slice::Plan("s", first, grid);
  EXPECT_EQ(again[0].ID, first[0].ID);
  EXPECT_EQ(again[1].ID, first[1].ID);

  // Moved by a pixel: no rectangle matches, the names carry the identities along.
  auto moved = slice::Plan("s", first, slice::Grid(32, 16, 0, 15, 15, 1, 1, 0, 0));
  // Cells of 15 at offset 1 start at x 1 and 16; a third at 31 would end at 46, past the width of
  // 32.
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1].Name, "s_001");
  EXPECT_EQ(moved[1].ID, first[1].ID);
  EXPECT_EQ(moved[1].Rect, (std::array<int64_t, 4>{16, 1, 15, 15}));

  // The two old frames pull against each other: a has the name expected at index 0 but lies
  // elsewhere, while b lies on the first rectangle under the name expected at index 1.
  SourceFrame a{.Name = "base_000", .ID = vorn::core::ids::NewAssetID(), .Rect = {100, 100, 4, 4}};
  SourceFrame b{.Name = "base_001", .ID = vorn::core::ids::NewAssetID(), .Rect = {0, 0, 4, 4}};
  b.HasPivot = true;
  b.Pivot = {0.25f, 0.75f};
  const std::vector<SourceFrame> old = {a, b};
  const std::vector<Rect> three = {{0, 0, 4, 4}, {4, 0, 4, 4}, {8, 0, 4, 4}};
  auto plan = slice::Plan("base", old, three);
  ASSERT_EQ(plan.size(), 3u);
  // The rectangle wins over the name, so index 0 becomes b with its pivot. That uses up base_001,
  // and the two new frames move on to base_002 and base_003.
  EXPECT_EQ(plan[0].ID, b.ID);
  EXPECT_TRUE(plan[0].HasPivot);
  EXPECT_EQ(plan[1].Name, "base_002");
  EXPECT_EQ(plan[2].Name, "base_003");
  // Frame a is dropped: its name is expected at index 0 only, which b already fills.
  for (const auto& f : plan) EXPECT_NE(f.ID, a.ID);
}

TEST(SheetPixels, ReadsPngAndReportsFailures) {
  vorn::vfs::testing::TempDir dir;
  const std::vector<uint8_t> px = sheet({"#.", ".+"});
  auto png = vorn::render::testing::EncodePNG(2, 2, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, px);
  dir.put("s.png", std::string(png.begin(), png.end()));
  dir.put("bad.png", "not a png");
  auto s = slice::Pixels(dir / "s.png");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Width, 2);
  // Compared byte for byte, so the colours under alpha 0 and 200 must come through decoding
  // without being multiplied by alpha.
  EXPECT_EQ(s->Pixels, px);
  // A missing file fails at the read step, while the file with bad content is read and fails at
  // decoding, which has its own error code.
  EXPECT_EQ(slice::Pixels(dir / "none.png").error().Msg(), "cannot read the sheet");
  EXPECT_EQ(slice::Pixels(dir / "bad.png").error().Code(), "asset.import_failed");
}

}  // namespace
