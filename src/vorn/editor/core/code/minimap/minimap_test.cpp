/*
 * Paints strips and reads the first row back as one letter per column, so that expected results
 * can be written as short strings. Strips start filled with 0xEE, which shows both that blanks get
 * cleared and that bytes outside the strip keep their value.
 */
#include "vorn/editor/core/code/minimap/minimap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::editor::core::code::minimap {
namespace {

namespace hl = vorn::editor::core::code::highlight;

Palette testPalette() {
  Palette p{};
  // Red and green differ from kind to kind, which is what rowKinds tells them apart by.
  for (size_t k = 0; k < p.size(); ++k) p[k] = {uint8_t(10 + k), uint8_t(20 + k), uint8_t(30 + k), 255};
  // The odd 51 shows that halving rounds down, to 25, and the alpha of 230 that it is halved too,
  // to 115.
  p[hl::KindString] = {200, 100, 51, 230};
  return p;
}

// The columns painted in row 0, as the kind of each ('.' for transparent), up to the last
// painted column.
std::string rowKinds(const std::vector<uint8_t>& strip, const Palette& p) {
  std::string s;
  for (int c = 0; c < kColumns; ++c) {
    const uint8_t* px = strip.data() + c * 4;
    char ch = '.';
    for (size_t k = 0; k < p.size(); ++k)
      if (px[3] != 0 && px[0] == p[k][0] && px[1] == p[k][1]) ch = char('A' + k);
    s += ch;
  }
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

TEST(Minimap, PaintsColumnsByCharacterAndSpan) {
  const Palette p = testPalette();
  struct Case {
    std::string line;
    std::vector<hl::Span> spans;
    std::string want;
  } cases[] = {
      {"", {}, ""},
      {" \t  \t", {}, ""},
      {"\tx", {}, "....A"},
      {"ab\tx", {}, "AA..A"},
      {"abcd\tx", {}, "AAAA....A"},
      {"\xc3\xa9x", {}, "AA"},                                   // a two-byte character is one column
      {"a \"b c\" d", {{2, 7, hl::KindString}}, "A.DD.DD.A"},         // spaces inside a string stay clear
      {"x = y", {{4, 5, hl::KindFunction}}, "A.A.L"},               // before any span and between spans: kind 0
      {"ab", {{0, 1, hl::KindKeyword}, {1, 2, hl::KindNumber}}, "BC"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> strip(800, 0xEE);
    Paint(strip, c.line, c.spans, p);
    EXPECT_EQ(rowKinds(strip, p), c.want) << c.line;
  }
}

TEST(Minimap, SizesLongLinesAndTheHalvedSecondRow) {
  const Palette p = testPalette();
  // One byte short of a strip, so Paint has to return before it clears anything.
  std::vector<uint8_t> small(799, 0xEE);
  Paint(small, "abc", {}, p);
  EXPECT_EQ(small, std::vector<uint8_t>(799, 0xEE));

  std::vector<uint8_t> big(900, 0xEE);
  // 150 characters for 100 columns, so painting has to stop at the edge of the strip.
  const std::string line(150, 'x');
  const hl::Span span{0, 150, hl::KindString};
  Paint(big, line, std::span(&span, 1), p);
  EXPECT_EQ(rowKinds(big, p), std::string(100, 'D'));
  // Row 1 starts at byte 400, and column 99 is its last pixel, bytes 796 to 799.
  EXPECT_EQ(big[400 + 99 * 4 + 0], 100);  // row 1 halves every byte, alpha included
  EXPECT_EQ(big[400 + 99 * 4 + 1], 50);
  EXPECT_EQ(big[400 + 99 * 4 + 2], 25);
  EXPECT_EQ(big[400 + 99 * 4 + 3], 115);
  for (size_t i = 800; i < 900; ++i) ASSERT_EQ(big[i], 0xEE) << i;
}

}  // namespace
}  // namespace vorn::editor::core::code::minimap
