/*
 * Checks how a sheet text is split into frames, where the frames land on the image, and which
 * texts are refused. The layout tests parse small texts through parse, which uses a shared
 * palette, and then compare names, cells and single pixels. Tests that need another palette, or
 * expect an error, call the parser directly.
 */
#include <gtest/gtest.h>

#include "vorn/format/pixelart/pixelart.hpp"

namespace pixelart = vorn::format::pixelart;
namespace image = vorn::format::image;
using image::RGBA;

namespace {

constexpr RGBA kSheetA{255, 0, 0, 255}, kSheetB{0, 0, 255, 255};

const pixelart::Palette& sheetPalette() {
  // "t" is in the palette with a transparent colour, so it can be told apart from "." and the
  // space, which are transparent for lack of an entry.
  static const pixelart::Palette p{{'a', kSheetA}, {'b', kSheetB}, {'t', RGBA{}}};
  return p;
}

// On failure the test goes on with an empty sheet. Callers that index into Cells or Names must
// therefore check the size first.
pixelart::Sheet parse(std::string_view text, int64_t scale = 1) {
  auto s = pixelart::Parse(text, sheetPalette(), scale);
  EXPECT_TRUE(s.has_value()) << s.error().Text();
  return s ? std::move(*s) : pixelart::Sheet{};
}

TEST(Sheet, SingleFrameScaled) {
  // Scale 2 turns the 2 by 2 grid into 4 by 4, so the pixel at (2,1) belongs to column 1 of row 0,
  // which is "b". The carriage returns must not count as pixels.
  auto s = parse("ab\r\nba\r\n", 2);
  EXPECT_EQ(s.Image.Width(), 4);
  EXPECT_EQ(s.Image.Height(), 4);
  EXPECT_EQ(s.Names, (std::vector<std::string>{""}));
  EXPECT_EQ(s.Cells, (std::vector<image::Rect>{{0, 0, 4, 4}}));
  EXPECT_EQ(s.Image.At(1, 1), kSheetA);
  EXPECT_EQ(s.Image.At(2, 1), kSheetB);
  EXPECT_EQ(s.Image.At(0, 2), kSheetB);
  EXPECT_EQ(s.Image.At(3, 3), kSheetA);
}

TEST(Sheet, NamedFramesSideBySide) {
  // Indentation, the blank line between the frames and the trailing space after ".b" must not
  // change the 2 by 2 size of either frame.
  auto s = parse("idle:\n  a.\n\t.a\n\nrun:\nbt\n.b \n");
  EXPECT_EQ(s.Names, (std::vector<std::string>{"idle", "run"}));
  EXPECT_EQ(s.Cells, (std::vector<image::Rect>{{0, 0, 2, 2}, {2, 0, 4, 2}}));
  EXPECT_EQ(s.Image.At(0, 0), kSheetA);
  EXPECT_EQ(s.Image.At(1, 0).A, 0);  // '.' is transparent
  EXPECT_EQ(s.Image.At(1, 1), kSheetA);   // the tab is removed
  EXPECT_EQ(s.Image.At(2, 0), kSheetB);
  EXPECT_EQ(s.Image.At(3, 0).A, 0);  // a transparent palette colour draws nothing
}

TEST(Sheet, NineFramesWrap) {
  std::string text;
  // Each frame is a single pixel, so at scale 3 a cell is 3 by 3 and eight of them make the width
  // of 24.
  for (int i = 0; i < 9; ++i) text += "f" + std::to_string(i) + ":\na\n";
  auto s = parse(text, 3);
  EXPECT_EQ(s.Image.Width(), 24);
  EXPECT_EQ(s.Image.Height(), 6);
  ASSERT_EQ(s.Cells.size(), 9u);
  // Frame 7 is the last of the first row, at x 3 * 7 = 21. Frame 8 starts the second row at (0,3).
  EXPECT_EQ(s.Cells[7], (image::Rect{21, 0, 24, 3}));
  EXPECT_EQ(s.Cells[8], (image::Rect{0, 3, 3, 6}));
  EXPECT_EQ(s.Image.At(2, 5), kSheetA);
  // The place beside the ninth frame holds no frame and stays transparent.
  EXPECT_EQ(s.Image.At(3, 3).A, 0);
}

TEST(Sheet, HeadersAndRows) {
  // "ab:" is a header, ".:" a row of two pixels; names may be of any script.
  pixelart::Palette colon{{':', kSheetA}};
  auto s = pixelart::Parse("ab:\n.:\nкадр-2_:\n:.\n", colon, 1);
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  EXPECT_EQ(s->Names, (std::vector<std::string>{"ab", "кадр-2_"}));
  // The colon in ".:" is drawn at x 1. The second frame starts at x 2, so its leading colon is
  // drawn there.
  EXPECT_EQ(s->Image.At(1, 0), kSheetA);
  EXPECT_EQ(s->Image.At(2, 0), kSheetA);
  EXPECT_TRUE(pixelart::detail::isName("Ärger_9-x"));
  EXPECT_FALSE(pixelart::detail::isName("a b"));
  EXPECT_FALSE(pixelart::detail::isName(""));
  EXPECT_FALSE(pixelart::detail::isName("a.b"));
}

// Gives n rows of n pixels. For 256 that is 256 * 257 = 65792 bytes, well below the text limit, so
// the sheet size alone decides.
std::string square(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.append(size_t(n), 'a');
    out += '\n';
  }
  return out;
}

TEST(Sheet, Errors) {
  struct Case {
    std::string text;
    int64_t scale;
    std::string want;
  };
  const Case cases[] = {
      {"a", 0, "scale 0 is outside 1..16"},
      {"a", 17, "scale 17 is outside 1..16"},
      {std::string((1 << 20) + 1, 'a'), 1, "grid exceeds 1 MiB"},
      {" \n\t\n", 1, "the grid is empty"},
      {"idle:\n", 1, R"x(frame "idle" has no pixels)x"},
      {"idle:\nrun:\na\n", 1, R"x(frame "idle" has no pixels)x"},
      {std::string(257, 'a'), 1, "a frame is 257x1; frames are at most 256 pixels a side"},
      {"a\naa\n", 1, R"x(frame "" has rows of 1 and 2 pixels; pad short rows with '.')x"},
      {"   a\naa\n", 1, R"x(frame "" has rows of 1 and 2 pixels; pad short rows with '.')x"},
      {"\n\naa\nbb\nwalk:\nab\nab\n", 1,
       R"x(line 3: with several frames each starts with a line such as "idle:")x"},
      {"x:\na\ny:\nb\nx:\na\n", 1, R"x(frame "x" appears twice)x"},
      {"x:\na\ny:\nb\nb\n", 1, R"x(frame "y" has 2 rows, the first frame 1; frames are one size)x"},
      {"ab\naaz\n", 1, R"x(frame "" has rows of 2 and 3 pixels; pad short rows with '.')x"},
      {"ab\naz\n", 1, R"x(frame "" row 2 column 2: 'z' is not in the palette (abt))x"},
      {"x:\nab\ny:\nb\u00e9\n", 1,
       R"x(frame "y" row 1 column 2: 'é' is not in the palette (abt))x"},
      // 8192 pixels wide.
      {"x:\n" + std::string(256, 'a') + "\ny:\n" + std::string(256, 'a'), 16,
       "sheet exceeds the canvas budget"},
      // 1280 by 1280: each side fits, the area does not.
      {square(256), 5, "sheet exceeds the canvas budget"},
  };
  for (const auto& c : cases) {
    auto s = pixelart::Parse(c.text, sheetPalette(), c.scale);
    // Only the first 40 bytes are printed, since one of the texts is longer than 1 MiB.
    ASSERT_FALSE(s.has_value()) << c.text.substr(0, 40);
    EXPECT_EQ(s.error().Text(), c.want) << c.text.substr(0, 40);
  }
}

TEST(Sheet, PaletteOverridesDotAndSpace) {
  pixelart::Palette p{{'.', kSheetA}};
  // The space lies between two dots, so trimming leaves it as the middle pixel. It has no palette
  // entry here and stays transparent while both dots take the colour.
  auto s = pixelart::Parse(". .", p, 1);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Image.At(0, 0), kSheetA);
  EXPECT_EQ(s->Image.At(1, 0).A, 0);
  EXPECT_EQ(s->Image.At(2, 0), kSheetA);
}

}  // namespace
