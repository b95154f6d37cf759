/*
 * Checks colour parsing and the number scanner through tables of input and expected result. The
 * colour tables compare either the parsed value or the full error text, so a change of wording in
 * the error fails here too. The scanner tests pin down where one number ends and the next begins,
 * and that a failed read leaves the position where it was.
 */
#include <gtest/gtest.h>

#include "vorn/format/svg/internal.hpp"
#include "vorn/format/svg/svg.hpp"

namespace svg = vorn::format::svg;
namespace detail = vorn::format::svg::detail;
using vorn::format::image::RGBA;

namespace {

TEST(ParseColor, Accepted) {
  struct Case {
    const char* text;
    RGBA want;
  };
  // Short hex digits are doubled, so "#ABC" is aa, bb, cc, or 170, 187, 204. In the functional
  // forms 2.5 rounds to 3 and -0.4 to 0.
  const Case cases[] = {
      {" #ABC ", {170, 187, 204, 255}},
      {"#abcd", {0xaa, 0xbb, 0xcc, 0xdd}},
      {"#102030", {0x10, 0x20, 0x30, 255}},
      {"#10203040", {0x10, 0x20, 0x30, 0x40}},
      {"rgba(255,0,0,0.5)", {255, 0, 0, 128}},
      {"rgba(1 2 3 1", {1, 2, 3, 255}},  // the closing bracket is optional
      {"rgb(300, -4, 2.5)", {255, 0, 3, 255}},  // clamped; halves away from zero
      {"rgb(1e1,.5,-0.4)", {10, 1, 0, 255}},
      {"teal", {0, 0x80, 0x80, 255}},
      {"currentColor", {0, 0, 0, 255}},
      {"\tgold\n", {0xff, 0xd7, 0, 255}},
  };
  for (const auto& c : cases) {
    auto got = svg::ParseColor(c.text);
    // Must be an ASSERT: the next line dereferences the result, which holds no value after a
    // failure.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseColor, Refused) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The message quotes the input after trimming, so " #ggg " is reported without its spaces. Wrong
  // counts, percentages and trailing text all give the same kind of error.
  const Case cases[] = {
      {"#abcde", R"x(svg: "#abcde" is not a color)x"},
      {" #ggg ", R"x(svg: "#ggg" is not a color)x"},
      {"Red", R"x(svg: "Red" is not a color)x"},
      {"url(#grad)", R"x(svg: "url(#grad)" is not a color)x"},
      {"rgb(1,2)", R"x(svg: "rgb(1,2)" is not a color)x"},
      {"rgb(1,2,3,4)", R"x(svg: "rgb(1,2,3,4)" is not a color)x"},
      {"rgb(10%,20%,30%)", R"x(svg: "rgb(10%,20%,30%)" is not a color)x"},
      {"RGB(1,2,3)", R"x(svg: "RGB(1,2,3)" is not a color)x"},
      {"rgb(1,2,3) x", R"x(svg: "rgb(1,2,3) x" is not a color)x"},
      {"hsl(0,0,0)", R"x(svg: "hsl(0,0,0)" is not a color)x"},
      {"", R"x(svg: "" is not a color)x"},
  };
  for (const auto& c : cases) {
    auto got = svg::ParseColor(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST(Scanner, NumberBoundaries) {
  struct Case {
    const char* text;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"1.5.5", {1.5, 0.5}},
      {"10-5", {10, -5}},
      {" ,1,\t2\r\n3", {1, 2, 3}},
      {"+4 -.5e1 2E-1", {4, -5, 0.2}},
      {"5.", {5}},
      {"1e", {}},        // an exponent needs digits
      {"3 1e x", {3}},   // reading stops at the first non-number
      {"1e400 2", {}},   // out of range is no number
      {". 2", {}},
      {"-", {}},
  };
  // numbers() returns what came before the first failure, so an empty result means that the very
  // first read failed.
  for (const auto& c : cases) EXPECT_EQ(detail::numbers(c.text), c.want) << c.text;
}

TEST(Scanner, FlagsAreSingleCharacters) {
  // The two flags take one "1" each and the number then starts at "20"; reading the flags as
  // numbers would swallow "1120" whole.
  detail::scanner sc{"1120 0"};
  bool a = false, b = false;
  double x = 0;
  ASSERT_TRUE(sc.flag(a));
  ASSERT_TRUE(sc.flag(b));
  ASSERT_TRUE(sc.number(x));
  EXPECT_TRUE(a && b);
  EXPECT_EQ(x, 20);
  // The leading space is skipped before the "2" is refused, so this shows that the skip is undone
  // as well.
  detail::scanner bad{" 2"};
  EXPECT_FALSE(bad.flag(a));
  EXPECT_EQ(bad.pos, 0u);  // nothing consumed
}

}  // namespace
