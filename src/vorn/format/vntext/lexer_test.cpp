/*
 * Feeds source text to the lexer and checks the tokens, positions, values and error texts that
 * come back. Two helpers carry most cases: lexAll drains a source to end of file and copies each
 * token's text as it is read, and lexError runs to the first failure and returns its message. The
 * tables hold hand-written expectations, while the exact-conversion and block-run tests work
 * theirs out by a second route, std::from_chars for floats and a byte-by-byte walk for positions.
 * Those two guard the lexer's shortcuts, so a changed limit or block size there needs inputs on
 * both sides of it here.
 */
#include "vorn/format/vntext/lexer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <random>
#include <string>

namespace vt = vorn::format::vntext;

namespace {

using vt::TokenKind;

// All tokens of src up to and including end of file; fails the test on a diagnostic.
std::vector<vt::Token> lexAll(std::string_view src, std::vector<std::string>* texts = nullptr) {
  // lx ends with this function, and so do the buffers it decodes strings with escapes into. The
  // returned tokens stay good for kind, value and position, but the text of such a string must be
  // read from texts.
  vt::Lexer lx(src, "t");
  std::vector<vt::Token> out;
  for (;;) {
    auto t = lx.Next();
    if (!t) {
      // ADD_FAILURE records the failure without leaving the function, so the tokens read so far go
      // back without an end-of-file token at the back.
      ADD_FAILURE() << "unexpected failure: " << t.error().Text();
      return out;
    }
    out.push_back(*t);
    if (texts) texts->emplace_back(t->Text);
    if (t->Kind == TokenKind::Eof) return out;
  }
}

// The text of the first failure while lexing src, or "" when it lexes cleanly.
std::string lexError(std::string_view src) {
  vt::Lexer lx(src, "f");
  for (;;) {
    auto t = lx.Next();
    if (!t) {
      auto* d = t.error().As<vt::Diag>();
      EXPECT_NE(d, nullptr);
      // The lexer does not resume: the same failure again.
      auto again = lx.Next();
      EXPECT_FALSE(again);
      if (!again) {
        EXPECT_EQ(again.error().Text(), t.error().Text());
      }
      return t.error().Text();
    }
    if (t->Kind == TokenKind::Eof) return "";
  }
}

TEST(Lexer, TokenKindsAndPositions) {
  std::vector<std::string> texts;
  auto toks = lexAll("scene \"Main\" v=1 {\r\n  a.b..c=-2.5e3 c=#FF8000ff\n  l=[x,y] ( ) }", &texts);
  struct Want {
    TokenKind kind;
    std::string text;
    int64_t line, col;
  };
  // Lines and columns count from 1, and a token stands where its first source byte is: the color's
  // text is FF8000ff, but its column, 19, is that of the '#'. Dots continue an identifier, even
  // two in a row, so a.b..c is one token.
  const Want want[] = {
      {TokenKind::Ident, "scene", 1, 1},  {TokenKind::String, "Main", 1, 7},
      {TokenKind::Ident, "v", 1, 14},     {TokenKind::Punct, "=", 1, 15},
      {TokenKind::Int, "1", 1, 16},       {TokenKind::Punct, "{", 1, 18},
      {TokenKind::Ident, "a.b..c", 2, 3}, {TokenKind::Punct, "=", 2, 9},
      {TokenKind::Float, "-2.5e3", 2, 10}, {TokenKind::Ident, "c", 2, 17},
      {TokenKind::Punct, "=", 2, 18},     {TokenKind::Color, "FF8000ff", 2, 19},
      {TokenKind::Ident, "l", 3, 3},      {TokenKind::Punct, "=", 3, 4},
      {TokenKind::Punct, "[", 3, 5},      {TokenKind::Ident, "x", 3, 6},
      {TokenKind::Punct, ",", 3, 7},      {TokenKind::Ident, "y", 3, 8},
      {TokenKind::Punct, "]", 3, 9},      {TokenKind::Punct, "(", 3, 11},
      {TokenKind::Punct, ")", 3, 13},     {TokenKind::Punct, "}", 3, 15},
      {TokenKind::Eof, "", 3, 16},
  };
  ASSERT_EQ(toks.size(), std::size(want));
  for (size_t i = 0; i < toks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(toks[i].Kind, want[i].kind);
    EXPECT_EQ(texts[i], want[i].text);
    EXPECT_EQ(toks[i].Pos, (vt::Pos{want[i].line, want[i].col}));
  }
  // These indexes follow the rows of want, so a token added to the source shifts them.
  EXPECT_EQ(toks[4].Int, 1);
  EXPECT_EQ(toks[8].Float, -2500.0);
  EXPECT_EQ(toks[11].Color, 0xFF8000FFu);
}

TEST(Lexer, EndOfFileIsPastTheLastWhitespace) {
  for (auto [src, line, col] : {std::tuple{"", 1, 1}, {"  \t", 1, 4}, {"\n\n ", 3, 2}, {"a \r\n", 2, 1}}) {
    vt::Lexer lx(src, "t");
    vt::Token t;
    do {
      auto r = lx.Next();
      ASSERT_TRUE(r);
      t = *r;
    } while (t.Kind != TokenKind::Eof);
    EXPECT_EQ(t.Pos, (vt::Pos{line, col})) << src;
    // Every further call answers end of file again.
    auto again = lx.Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Kind, TokenKind::Eof);
  }
}

TEST(Lexer, Numbers) {
  struct Case {
    std::string src;
    TokenKind kind;
    int64_t i;
    double f;
    std::string next;  // text of the token after the number, if any
  };
  // A number stops at the first byte that cannot continue it: 12px is 12 then px, and 0x1F is 0
  // then x1F. The int64_t limits have 19 digits, one more than the lexer converts while scanning,
  // so they go through parseInt64. 1e-400 is too small for a double and gives zero, not a failure.
  const Case cases[] = {
      {"9223372036854775807", TokenKind::Int, INT64_MAX, 0, ""},
      {"-9223372036854775808", TokenKind::Int, INT64_MIN, 0, ""},
      {"+42", TokenKind::Int, 42, 0, ""},
      {"007", TokenKind::Int, 7, 0, ""},
      {"-0", TokenKind::Int, 0, 0, ""},
      {"12px", TokenKind::Int, 12, 0, "px"},
      {"0x1F", TokenKind::Int, 0, 0, "x1F"},
      {"1.", TokenKind::Float, 0, 1.0, ""},
      {"-.5", TokenKind::Float, 0, -0.5, ""},
      {"+1.5E+2", TokenKind::Float, 0, 150.0, ""},
      {"1e-400", TokenKind::Float, 0, 0.0, ""},
      {"2E3", TokenKind::Float, 0, 2000.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<std::string> texts;
    auto toks = lexAll(c.src, &texts);
    // Two tokens at least make texts[1] valid; the end-of-file token has an empty text, which is
    // what an empty next stands for.
    ASSERT_GE(toks.size(), 2u);
    EXPECT_EQ(toks[0].Kind, c.kind);
    if (c.kind == TokenKind::Int) {
      EXPECT_EQ(toks[0].Int, c.i);
    } else {
      EXPECT_EQ(toks[0].Float, c.f);
    }
    EXPECT_EQ(texts[1], c.next);
  }
}

TEST(Lexer, Strings) {
  struct Case {
    std::string src;
    std::string want;
  };
  // Raw tabs, carriage returns and UTF-8 bytes pass through unchanged. The zero-byte case spells
  // out its length because a string built from a bare char pointer would end at that byte. One
  // literal is split before its b, which C++ would otherwise read as a further hex digit of \xA9.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("a\u00e9b")", "a\xC3\xA9" "b"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\u0000x")", std::string("\0x", 2)},
      {R"("q\"b\\n\nt\t")", "q\"b\\n\nt\t"},
      {"\"tab\there\rcr \xE2\x82\xAC\"", "tab\there\rcr \xE2\x82\xAC"},
      {R"("\u00FF\u20ac")", "\xC3\xBF\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    auto toks = lexAll(c.src, &texts);
    ASSERT_EQ(toks.size(), 2u) << c.src;
    EXPECT_EQ(toks[0].Kind, TokenKind::String);
    EXPECT_EQ(texts[0], c.want) << c.src;
  }
}

TEST(Lexer, DecodedStringsSurviveOneTokenOfLookahead) {
  // Each string holds an escape, since one without would view the source and use no buffer. The
  // lexer alternates between two buffers, so a and b land in different ones. The third string is
  // left unread: decoding it would overwrite a's text.
  vt::Lexer lx(R"("a\n" "b\t" "c\\")", "t");
  auto a = lx.Next();
  auto b = lx.Next();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Text, "a\n");
  EXPECT_EQ(b->Text, "b\t");
}

TEST(Lexer, Failures) {
  struct Case {
    std::string src;
    std::string want;
  };
  const Case cases[] = {
      {"a\nb\n    ;", R"(f:3:5: unexpected character ";")"},
      {".5", R"(f:1:1: unexpected character ".")"},
      {"1.2.3", R"(f:1:4: unexpected character ".")"},
      {"/", R"(f:1:1: unexpected character "/")"},
      {"\x01", R"(f:1:1: unexpected character "\x01")"},
      {"\x7f", R"(f:1:1: unexpected character "\x7f")"},
      {"\x07\x08\x0b\x0c", R"(f:1:1: unexpected character "\a")"},
      {"\x85", R"(f:1:1: unexpected character "\u0085")"},
      {"\xA0", R"(f:1:1: unexpected character "\u00a0")"},
      {"\xAD", R"(f:1:1: unexpected character "\u00ad")"},
      {"x \xC3\xA9", "f:1:3: unexpected character \"\xC3\x83\""},
      {"\\", R"(f:1:1: unexpected character "\\")"},
      {"-", "f:1:1: malformed number"},
      {"+.", "f:1:1: malformed number"},
      {"+e5", "f:1:1: malformed number"},
      {"x 5e", R"(f:1:3: malformed float "5e")"},
      {"1e+", R"(f:1:1: malformed float "1e+")"},
      {"1e400", R"(f:1:1: malformed float "1e400")"},
      {"9223372036854775808", R"(f:1:1: integer out of range "9223372036854775808")"},
      {"-9223372036854775809", R"(f:1:1: integer out of range "-9223372036854775809")"},
      {"#fff", "f:1:1: color must be 8 hex digits, got 3"},
      {"#123456789", "f:1:1: color must be 8 hex digits, got 9"},
      {"  #", "f:1:3: color must be 8 hex digits, got 0"},
      {"x \"abc", "f:1:3: unterminated string"},
      {"\"ab\ncd\"", "f:1:4: newline inside string"},
      {"\"a\\\ncd\"", "f:1:3: unknown escape \\\n"},
      {"\"ab\\", "f:1:4: unterminated escape"},
      {R"("\r")", R"(f:1:2: unknown escape \r)"},
      {R"("x\u12")", R"(f:1:3: short \u escape)"},
      {R"("x\u12g4")", R"(f:1:3: malformed \u escape)"},
      {"\"\\u12\"", R"(f:1:2: short \u escape)"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexError(c.src), c.want) << c.src;
}

TEST(Lexer, ColoursIgnoreCase) {
  auto a = lexAll("#FF8000ff");
  auto b = lexAll("#ff8000FF");
  ASSERT_EQ(a[0].Kind, TokenKind::Color);
  EXPECT_EQ(a[0].Color, b[0].Color);
  // Each hex digit is shifted in from the right, so the first pair ends up in the top byte.
  EXPECT_EQ(a[0].Color, 0xff8000ffu);
}

// Numbers are converted while they are scanned, with a shortcut for short mantissas and
// small powers of ten: every literal must give the value of the exact conversion, on
// both sides of each limit of the shortcut.
TEST(Lexer, NumbersMatchTheExactConversion) {
  // Fraction digits count against the power of ten: 3.5e+22 is 35 times 10^21 and stays within the
  // shortcut, while 1e23 does not. 7e-0022 has four exponent digits, the most the shortcut takes;
  // 4e00001 has five and goes to the exact conversion.
  const char* const cases[] = {
      "0.1", "-0.0", "+.5", "-.5", "1.", "1.e5", "0.000001", "123456789.123456789",
      "9007199254740992.0", "9007199254740993.0", "9007199254740993e-3",  // 2^53 and past it
      "1234567890123456789.0", "12345678901234567890.0",                 // 19 and 20 digits
      "1e22", "1e23", "1e-22", "1e-23", "3.5e+22", "7e-0022", "4e00001", "1e-400",
      "-79.55206", "46.024963", "3.4749484062194824", "0.30000000000000004", "2.5e-3",
  };
  for (const char* lit : cases) {
    SCOPED_TRACE(lit);
    double want = 0;
    std::string_view s = lit;
    // std::from_chars accepts no leading plus sign, though the lexer does.
    if (s[0] == '+') s.remove_prefix(1);
    auto res = std::from_chars(s.data(), s.data() + s.size(), want);
    auto toks = lexAll(lit);
    ASSERT_EQ(toks.size(), 2u);
    ASSERT_EQ(toks[0].Kind, TokenKind::Float);
    // Out of range, std::from_chars leaves want untouched, so there is nothing to compare with.
    if (res.ec == std::errc::result_out_of_range) continue;  // overflow and underflow: see Numbers
    // The bits are compared because 0.0 == -0.0 holds, which would hide a lost sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(toks[0].Float), std::bit_cast<uint64_t>(want));
  }
  // Random literals of every length of mantissa and a spread of exponents.
  std::mt19937_64 rng(7);
  // The generator has a fixed seed, so a failing literal comes back on the next run.
  for (int i = 0; i < 20000; ++i) {
    std::string lit = rng() % 2 ? "-" : "";
    int digits = 1 + int(rng() % 21);
    // The point falls after digit 1 to digits. When it equals digits the loop writes none, and the
    // ".0" added below keeps the literal a float.
    int point = 1 + int(rng() % uint64_t(digits));
    for (int d = 0; d < digits; ++d) {
      if (d == point) lit += '.';
      lit += char('0' + rng() % 10);
    }
    if (point == digits) lit += ".0";
    // Exponents from -30 to 30 pass the shortcut's limit of 22 on both sides but stay far from
    // overflow and underflow.
    if (rng() % 3 == 0) lit += "e" + std::to_string(int(rng() % 61) - 30);
    double want = 0;
    std::from_chars(lit.data(), lit.data() + lit.size(), want);
    auto toks = lexAll(lit);
    ASSERT_EQ(toks.size(), 2u) << lit;
    ASSERT_EQ(std::bit_cast<uint64_t>(toks[0].Float), std::bit_cast<uint64_t>(want)) << lit;
  }
  // Integers up to the limits, past the length the shortcut takes.
  auto ints = lexAll("999999999999999999 -999999999999999999 9223372036854775807 -9223372036854775808");
  ASSERT_EQ(ints.size(), 5u);
  // Eighteen nines are the largest integer converted while scanning; the next length up needs the
  // overflow check.
  EXPECT_EQ(ints[0].Int, 999999999999999999);
  EXPECT_EQ(ints[1].Int, -999999999999999999);
  EXPECT_EQ(ints[2].Int, INT64_MAX);
  EXPECT_EQ(ints[3].Int, INT64_MIN);
}

// Spaces, identifiers and strings are scanned sixteen bytes at a time: runs of every
// length around that block, ending anywhere in it or at the end of the input, give the
// tokens and positions of a plain byte-by-byte reading.
TEST(Lexer, RunsAcrossBlocksKeepTextsAndPositions) {
  // Lengths 0 to 39 cross the 16 and 32 byte marks and leave every possible remainder for the byte
  // loop.
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    std::string ident = "a" + std::string(size_t(n), 'b') + "_9.z";
    std::string str = std::string(size_t(n), 'q');
    std::string blank;
    for (int i = 0; i < n; ++i) blank += i % 7 == 3 ? '\n' : i % 5 == 1 ? '\t' : i % 11 == 2 ? '\r' : ' ';
    // For n = 0 the blanks vanish, and the quotes alone separate the tokens.
    const std::string src = blank + ident + blank + "\"" + str + "\"" + blank + ident;
    // The expected positions, byte by byte.
    auto posOf = [&](size_t off) {
      vt::Pos p{1, 1};
      for (size_t i = 0; i < off; ++i) {
        if (src[i] == '\n') {
          ++p.Line;
          p.Col = 1;
        } else {
          ++p.Col;
        }
      }
      return p;
    };
    std::vector<std::string> texts;
    auto toks = lexAll(src, &texts);
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(texts[0], ident);
    EXPECT_EQ(toks[0].Pos, posOf(blank.size()));
    EXPECT_EQ(toks[1].Kind, TokenKind::String);
    EXPECT_EQ(texts[1], str);
    EXPECT_EQ(toks[1].Pos, posOf(2 * blank.size() + ident.size()));
    EXPECT_EQ(texts[2], ident);
    // The extra 2 stands for the string's quotes, which its text leaves out.
    EXPECT_EQ(toks[2].Pos, posOf(3 * blank.size() + ident.size() + str.size() + 2));
    EXPECT_EQ(toks[3].Pos, posOf(src.size()));
    // A line feed or the end of the input anywhere in a long string is found.
    EXPECT_EQ(lexError("\"" + str + "\nx\""), "f:1:" + std::to_string(n + 2) + ": newline inside string");
    // The fault is placed at the opening quote, so the column does not depend on n.
    EXPECT_EQ(lexError("\"" + str), "f:1:1: unterminated string");
    // An escape past the first block is decoded.
    std::vector<std::string> esc;
    lexAll("\"" + str + "\\\"" + str + "\"", &esc);
    EXPECT_EQ(esc[0], str + "\"" + str);
  }
}

TEST(Diag, TextAndLine) {
  auto err = vt::NewDiag("dir/a.vnscene", {12, 7}, "boom");
  EXPECT_EQ(err.Text(), "dir/a.vnscene:12:7: boom");
  ASSERT_NE(err.As<vt::Diag>(), nullptr);
  EXPECT_EQ(err.As<vt::Diag>()->Line(), 12);
}

}  // namespace
