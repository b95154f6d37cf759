/*
 * Checks both forms of a palette text, the messages for bad input, and the order in which keys are
 * listed. The parsing tests read one text and compare colours by key, or compare the full error
 * text. Where the JSON library words the message, only its prefix is compared.
 */
#include <gtest/gtest.h>

#include "vorn/core/errs/errs.hpp"
#include "vorn/format/pixelart/pixelart.hpp"

namespace pixelart = vorn::format::pixelart;
using vorn::format::image::RGBA;

namespace {

TEST(ParsePalette, TextForm) {
  // One text mixes "=" and ":", several separators in a row, and the spellings of transparent: the
  // word itself, "none" and an empty value.
  auto p = pixelart::ParsePalette(" a=#ff0000, b:blue;c=transparent\n\n;;d=  e=none x=#abc y=red y=lime ");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(pixelart::Keys(*p), "abcdexy");
  EXPECT_EQ(p->at('a'), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(p->at('b'), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(p->at('c'), RGBA{});
  EXPECT_EQ(p->at('d'), RGBA{});
  EXPECT_EQ(p->at('e'), RGBA{});
  EXPECT_EQ(p->at('x'), (RGBA{0xaa, 0xbb, 0xcc, 255}));
  EXPECT_EQ(p->at('y'), (RGBA{0, 255, 0, 255}));  // the later entry wins
  // Keys may be any visible character, of any script.
  auto u = pixelart::ParsePalette("é=red");
  ASSERT_TRUE(u.has_value());
  // The key is stored as one code point although it takes two bytes in UTF-8.
  EXPECT_EQ(u->count(U'é'), 1u);
  EXPECT_TRUE(pixelart::ParsePalette(" \n ")->empty());
}

TEST(ParsePalette, JSONForm) {
  // Spaces inside a colour work only in this form, because JSON values are not split at white
  // space. Outer spaces are trimmed, and the alpha 80 in hexadecimal is 128.
  auto p = pixelart::ParsePalette(R"x({"a": "rgb(1, 2, 3)", ".": "none", "#": " #00ff0080 "})x");
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  EXPECT_EQ(p->at('a'), (RGBA{1, 2, 3, 255}));
  EXPECT_EQ(p->at('.'), RGBA{});
  EXPECT_EQ(p->at('#'), (RGBA{0, 255, 0, 128}));
}

TEST(ParsePalette, Errors) {
  struct Case {
    const char* text;
    const char* want;
  };
  // "a=rgb(1, 2, 3)" is cut into "a=rgb(1", "2" and "3)", and the error names "2" because
  // splitting finishes before any colour is read. A null want marks the cases with a library
  // message.
  const Case cases[] = {
      {"ab=#fff", R"x(palette: key "ab" must be one visible character)x"},
      {"=red", R"x(palette: key "" must be one visible character)x"},
      {"a=rgb(1, 2, 3)", R"x(palette: "2" is not char=color)x"},
      {"a=red b", R"x(palette: "b" is not char=color)x"},
      {"a=bogus", R"x(palette: a: svg: "bogus" is not a color)x"},
      {R"x({"a": 5})x", R"x(palette: json: the colour of key "a" is not a string)x"},
      {R"x({"\t": "red"})x", R"x(palette: key "\t" must be one visible character)x"},
      {R"x({"a": "red"} x)x", nullptr},
      {"{", nullptr},
  };
  for (const auto& c : cases) {
    auto p = pixelart::ParsePalette(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    if (c.want) {
      EXPECT_EQ(p.error().Text(), c.want);
    } else {
      EXPECT_TRUE(p.error().Text().starts_with("palette: json: ")) << p.error().Text();
    }
  }
  // The colour error stays attached as the cause.
  auto p = pixelart::ParsePalette("a=bogus");
  EXPECT_EQ(p.error().Unwrap().Text(), R"x(svg: "bogus" is not a color)x");
}

TEST(Keys, CodePointOrder) {
  // Digits come before capitals and capitals before small letters, with the Cyrillic letter last.
  pixelart::Palette p{{'b', {}}, {'A', {}}, {'1', {}}, {U'ж', {}}};
  EXPECT_EQ(pixelart::Keys(p), "1Abж");
}

}  // namespace
