/*
 * Checks the text helpers against fixed expected values, so a change of one digit, escape or
 * separator in their output fails a test. Most tests walk a local table of inputs and wanted
 * results through one helper and stream the case into the failure message. Single expectations
 * after a table cover the related helpers. The tests share no state and may run in any order.
 */
#include "vorn/core/strs/strs.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace strs = vorn::core::strs;

namespace {

// The rows sit on both sides of the switch between forms: 123456 has decimal exponent 5 and stays
// fixed, while 1e6 has 6 and turns to exponent form; 0.0001 has -4 and stays fixed, 1e-05 does
// not.
TEST(FormatFloat, ShortestRoundTrip) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {0.5, "0.5"},         {100, "100"},         {123456, "123456"},     {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},   {1e-05, "1e-05"},     {2.5e-07, "2.5e-07"},   {1e21, "1e+21"},
      {1e100, "1e+100"},    {1.0, "1"},           {-0.0, "-0"},           {0.0, "0"},
      {1e6, "1e+06"},       {-1.5, "-1.5"},       {0.1, "0.1"},           {123456.7, "123456.7"},
      {NAN, "NaN"},         {INFINITY, "+Inf"},   {-INFINITY, "-Inf"},    {5e-324, "5e-324"},
  };
  // Comparing text rather than numbers lets the NaN row match and keeps "-0" apart from "0", which
  // compare equal as doubles.
  for (const auto& c : cases) EXPECT_EQ(strs::FormatFloat(c.v), c.want) << c.want;
  EXPECT_EQ(strs::FormatFloat32(1.0f / 3.0f), "0.33333334");
  // 2^24 + 1 has no float form, so the literal itself already rounds to 16777216.
  EXPECT_EQ(strs::FormatFloat32(16777217.0f), "1.6777216e+07");
  // Digits must be chosen for the float: 0.1f widened to double would need 0.10000000149011612.
  EXPECT_EQ(strs::FormatFloat32(0.1f), "0.1");
}

TEST(FormatG, SixDigits) {
  EXPECT_EQ(strs::FormatG(0.1), "0.1");
  EXPECT_EQ(strs::FormatG(3.14159265), "3.14159");
  // Six significant digits round 1.234567 up to 1.23457.
  EXPECT_EQ(strs::FormatG(1234567), "1.23457e+06");
  EXPECT_EQ(strs::FormatG(100), "100");
  EXPECT_EQ(strs::FormatG(-INFINITY), "-Inf");
}

TEST(FormatG, LongOutputIsWrittenInFull) {
  // Texts longer than any fixed scratch buffer: every digit must arrive, none may be
  // read from beyond it.
  const std::string big = strs::FormatG(1e300, 60);
  // The double nearest to 1e300 is not exactly that power of ten, so digits other than zero appear
  // from the 18th on.
  EXPECT_EQ(big, "1.00000000000000005250476025520442024870446858110815915491585e+300");
  const std::string wide = strs::FormatG(0x1p-1074, 200);
  EXPECT_EQ(wide.size(), 206u);  // 200 digits, the point and "e-324"
  EXPECT_TRUE(wide.starts_with("4.940656458412465441765687928682213723650598026143247644255856825006755"));
  EXPECT_TRUE(wide.ends_with("e-324"));
}

// Left to right without rescanning what was put in; an empty pattern changes nothing.
TEST(ReplaceAll, EveryOccurrenceOnceLeftToRight) {
  // In "aaa" the match at 0 uses up two letters and the third stays, giving "ba"; "xx" doubles to
  // four because inserted text is not searched again.
  struct replaceCase {
    const char* s;
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"a?v=dev\" b?v=dev\"", "?v=dev\"", "?v=1\"", "a?v=1\" b?v=1\""},
      {"aaa", "aa", "b", "ba"},
      {"xx", "x", "xx", "xxxx"},
      {"none here", "zz", "y", "none here"},
      {"keep", "", "y", "keep"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::core::strs::ReplaceAll(c.s, c.from, c.to), c.want) << c.s << " / " << c.from;
}

TEST(Quote, Escapes) {
  struct Case {
    // std::string carries a length, so the row built with size 3 keeps its leading NUL byte.
    std::string in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"\xff\xc3", "\"\\xff\\xc3\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"жук €", "\"жук €\""},
      {"\u00a0\u00ad\u0080", "\"\\u00a0\\u00ad\\u0080\""},
      {"\U000E0001", "\"\\U000e0001\""},
  };
  // A real U+FFFD in the input (three valid bytes) must pass unchanged, while the bad bytes FF and
  // C3 become \x escapes; decoding gives the same character for both, so only the size tells them
  // apart.
  for (const auto& c : cases) EXPECT_EQ(strs::Quote(c.in), c.want) << c.want;
  EXPECT_EQ(strs::QuoteRune('\''), "'\\''");
  EXPECT_EQ(strs::QuoteRune(0xA0), "'\\u00a0'");
}

TEST(UTF8, DecodeInvalidAsReplacement) {
  struct Case {
    std::string in;
    char32_t r;
    int size;
  };
  // The invalid rows are an overlong "/", the surrogate U+D800, a euro sign cut after two bytes,
  // and a lead byte beyond U+10FFFF. Each consumes one byte, so a decoding loop still advances;
  // size 0 is kept for empty input.
  const Case cases[] = {
      {"a", 'a', 1},        {"é", 0xE9, 2},          {"€", 0x20AC, 3},  {"\U0001F600", 0x1F600, 4},
      {"\xc0\xaf", 0xFFFD, 1}, {"\xed\xa0\x80", 0xFFFD, 1}, {"\xe2\x82", 0xFFFD, 1}, {"\xf5\x80\x80\x80", 0xFFFD, 1},
      {"", 0xFFFD, 0},
  };
  for (const auto& c : cases) {
    auto got = strs::DecodeRune(c.in);
    EXPECT_EQ(got.r, c.r);
    EXPECT_EQ(got.size, c.size);
  }
  EXPECT_EQ(strs::RuneCount("a\xffé"), 3u);
  EXPECT_EQ(strs::EncodeRune(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(strs::DecodeLastRune("a€").r, char32_t(0x20AC));
}

TEST(Unicode, Classes) {
  EXPECT_TRUE(strs::IsUpper(U'Ж'));
  EXPECT_TRUE(strs::IsLetter(U'ж'));
  EXPECT_FALSE(strs::IsLetter(U'1'));
  EXPECT_EQ(strs::ToUpper(U'ж'), U'Ж');
  // U+2003 is a space of category Zs, which counts as graphic but not as printable.
  EXPECT_TRUE(strs::IsSpace(0x2003));
  EXPECT_FALSE(strs::IsPrint(0x2003));
  EXPECT_TRUE(strs::IsGraphic(0x2003));
}

TEST(ParseNumbers, EdgeCases) {
  // An empty optional never equals a plain value, so these comparisons also prove that parsing
  // succeeded.
  EXPECT_EQ(strs::ParseFloat("+1.5"), 1.5);
  EXPECT_EQ(strs::ParseFloat("1e-400"), 0.0);
  EXPECT_FALSE(strs::ParseFloat("1e400"));
  EXPECT_FALSE(strs::ParseFloat("5e"));
  EXPECT_FALSE(strs::ParseFloat(".")); 
  EXPECT_FALSE(strs::ParseFloat("inf"));
  EXPECT_FALSE(strs::ParseFloat("+-1"));
  EXPECT_EQ(strs::ParseFloat(".5"), 0.5);
  // 1e39 fits a double but lies above the largest float, about 3.4e38.
  EXPECT_FALSE(strs::ParseFloat32("1e39"));
  EXPECT_EQ(strs::ParseInt("+7"), 7);
  // The negative range reaches one further than the positive: the same digits without the sign
  // must fail.
  EXPECT_EQ(strs::ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(strs::ParseInt("9223372036854775808"));
  EXPECT_FALSE(strs::ParseInt("1x"));
  EXPECT_FALSE(strs::ParseUint("-1"));
}

TEST(SatCast, NoUndefinedBehaviour) {
  EXPECT_EQ((strs::SatCast<int32_t>(NAN)), 0);
  EXPECT_EQ((strs::SatCast<int32_t>(1e20f)), INT32_MAX);
  EXPECT_EQ((strs::SatCast<int32_t>(-1e20)), INT32_MIN);
  // 9.3e18 is just above 2^63, about 9.22e18, so it saturates.
  EXPECT_EQ((strs::SatCast<int64_t>(9.3e18)), INT64_MAX);
  EXPECT_EQ((strs::SatCast<uint8_t>(-3.0f)), 0);
  EXPECT_EQ((strs::SatCast<int32_t>(-2.9)), -2);
}

TEST(Paths, CleanJoinBaseDirExt) {
  struct Case {
    const char *in, *want;
  };
  const Case clean[] = {
      {"", "."},          {"a/b/../c", "a/c"}, {"/../a", "/a"},     {"../../a", "../../a"},
      {"a//b/./c/", "a/b/c"}, {"/", "/"},      {"a/..", "."},       {"./", "."},
      {"a/../../b", "../b"}, {"//x", "/x"},
  };
  for (const auto& c : clean) EXPECT_EQ(strs::Clean(c.in), c.want) << c.in;
  // The empty element is dropped, and ".." then removes "b", leaving "a/c".
  EXPECT_EQ(strs::Join({"a", "", "/b/", "../c"}), "a/c");
  EXPECT_EQ(strs::Join({"", ""}), "");
  EXPECT_EQ(strs::Base("a/b/"), "b");
  EXPECT_EQ(strs::Base(""), ".");
  EXPECT_EQ(strs::Dir("a/b/c.png"), "a/b");
  EXPECT_EQ(strs::Dir("c.png"), ".");
  EXPECT_EQ(strs::Ext("a.b/c.tar.gz"), ".gz");
  // A dot in a folder name is no extension of the last element.
  EXPECT_EQ(strs::Ext("a.b/c"), "");
}

TEST(Hex, RoundTrip) {
  const uint8_t b[] = {0x01, 0xab, 0xff};
  EXPECT_EQ(strs::HexEncode(b, 3), "01abff");
  EXPECT_EQ(strs::HexDecode("01ABff"), (std::vector<uint8_t>{0x01, 0xab, 0xff}));
  EXPECT_FALSE(strs::HexDecode("0g"));
  EXPECT_FALSE(strs::HexDecode("abc"));
}

}  // namespace

TEST(StringMap, ProbesWithoutBuildingAString) {
  strs::StringMap<int> m;
  m.emplace("a", 1);
  m.emplace(std::string("a\0b", 3), 2);  // keys may hold zero bytes
  // The explicit length keeps the bytes after the NUL; a probe built from the bare literal would
  // stop there and find "a" instead.
  std::string_view probe("a\0b", 3);
  ASSERT_NE(m.find(probe), m.end());
  EXPECT_EQ(m.find(probe)->second, 2);
  EXPECT_EQ(m.count(std::string_view("a")), 1u);
  strs::StringSet s{"x"};
  EXPECT_TRUE(s.contains(std::string_view("x")));
}

TEST(Case, ASCIIAndRunes) {
  struct Case {
    std::string_view in, ascii, runes;
  };
  // Literals such as "\xff" "B" are split because a hex escape would otherwise take the following
  // B as another digit.
  const Case cases[] = {
      {"", "", ""},
      {"Hello WORLD 09_@[`{", "hello world 09_@[`{", "hello world 09_@[`{"},
      // Only ASCII letters change in the ASCII form; the rune form folds the rest too.
      {"ÉCOLE Straße", "École straße", "école straße"},
      // An invalid byte stays in the ASCII form and becomes U+FFFD in the rune form.
      {"A\xff" "B", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strs::LowerASCII(c.in), c.ascii) << c.in;
    EXPECT_EQ(strs::LowerRunes(c.in), c.runes) << c.in;
    // The leading "x" shows that appending keeps what is there, and the later LowerRunesInto that
    // it clears it.
    std::string out = "x";
    strs::AppendLowerASCII(out, c.in);
    EXPECT_EQ(out, "x" + std::string(c.ascii));
    strs::LowerRunesInto(out, c.in);
    EXPECT_EQ(out, c.runes);
  }
  EXPECT_TRUE(strs::EqualFoldASCII("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(strs::EqualFoldASCII("Content-Length", "Content-Lengt"));
  EXPECT_FALSE(strs::EqualFoldASCII("É", "é"));
  EXPECT_FALSE(strs::EqualFoldASCII("[", "{"));  // 0x5B and 0x7B differ only in the case bit
}

TEST(Escape, HTMLAndJSON) {
  EXPECT_EQ(strs::EscapeHTML("\"a\" & 'b' <i>"), "&#34;a&#34; &amp; &#39;b&#39; &lt;i&gt;");
  EXPECT_EQ(strs::EscapeHTML(std::string_view("a\0b", 3)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(strs::EscapeHTML("é\n"), "é\n");

  struct Case {
    std::string_view in, want;
  };
  // 0x7F stays raw, as JSON requires escapes only for controls below 0x20.
  const Case cases[] = {
      {"", R"("")"},
      {"plain é text", R"("plain é text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"</script> & co", R"("\u003c/script\u003e \u0026 co")"},
      {"a\u2028b\u2029", R"("a\u2028b\u2029")"},
      {"bad\xff" "é\xc3", R"("bad\ufffdé\ufffd")"},
      {std::string_view("\0", 1), R"("\u0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(strs::JSONString(c.in), c.want) << c.in;
  std::string out = "[";
  strs::AppendJSONString(out, "x");
  EXPECT_EQ(out, R"(["x")");
}
