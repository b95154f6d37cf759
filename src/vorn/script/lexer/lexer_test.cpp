/*
 * Runs short sources through the lexer and compares the outcome as plain strings. Two helpers
 * flatten a result, one into token kinds and texts, the other into diagnostics with their byte
 * ranges, so many cases are just rows of source and expected text. Such a row pins message wording
 * and spans exactly, and changing either in the lexer breaks it. Comment ranges, decoded string
 * values and the sharing of identifier text don't show in those strings and are checked field by
 * field.
 */
#include "vorn/script/lexer/lexer.hpp"

#include <gtest/gtest.h>

namespace vorn::script::lexer {
namespace {

using token::Kind;

// Kinds and texts of all tokens, the inserted separator written as "\\n".
std::string Dump(const Tokenized& t) {
  // The mark for an inserted separator is two characters, a backslash and an n, which tells it
  // from a written ";". Literals print their source text, quotes included, not their decoded
  // value.
  std::string out;
  for (const auto& tok : t.Tokens) {
    if (!out.empty()) out += ' ';
    out += token::String(tok.Kind);
    if (tok.Kind == Kind::Ident || token::IsLiteral(tok.Kind) || tok.Kind == Kind::Illegal) {
      out += '(';
      out += tok.Text;
      out += ')';
    }
    if (tok.IsAuto()) out += "\\n";
  }
  return out;
}

// Renders each diagnostic as code@start-end and message, in reporting order. Offsets are bytes
// with an exclusive end, so a lone "#" gives 0-1.
std::string Messages(const Tokenized& t) {
  std::string out;
  for (const auto& d : t.Diags) {
    if (!out.empty()) out += " | ";
    out += d.Code + "@" + std::to_string(d.Primary.Start) + "-" + std::to_string(d.Primary.End) + " " + d.Message;
  }
  return out;
}

TEST(Lexer, EmptyAndByteOrderMark) {
  auto t = TokenizeAll(1, "");
  ASSERT_EQ(t.Tokens.size(), 1u);
  EXPECT_EQ(t.Tokens[0].Kind, Kind::Eof);
  EXPECT_EQ(t.Tokens[0].Start, 0u);
  // The mark's three bytes are skipped but still counted, so EOF stands at 3 here and so does the
  // x below.
  auto b = TokenizeAll(1, "\xEF\xBB\xBF");
  ASSERT_EQ(b.Tokens.size(), 1u);
  EXPECT_EQ(b.Tokens[0].Start, 3u);
  auto c = TokenizeAll(1, "\xEF\xBB\xBFx");
  EXPECT_EQ(c.Tokens[0].Start, 3u);
  EXPECT_TRUE(c.Diags.empty());
}

// "else" and ">" at a line end get no separator, since the statement must go on. A block comment
// acts as a line end if it holds a line feed, and the end of the text closes the last statement
// too.
TEST(Lexer, SeparatorInsertion) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"x", "IDENT(x) ;\\n EOF"},
      {"f()\ng(a,\nb)", "IDENT(f) ( ) ;\\n IDENT(g) ( IDENT(a) , IDENT(b) ) ;\\n EOF"},
      {"} else\n{", "} else { EOF"},
      {"a > \nb", "IDENT(a) > IDENT(b) ;\\n EOF"},
      {"x // note\ny", "IDENT(x) ;\\n IDENT(y) ;\\n EOF"},
      {"x /* a\nb */ y", "IDENT(x) ;\\n IDENT(y) ;\\n EOF"},
      {"x /* a b */ y", "IDENT(x) IDENT(y) ;\\n EOF"},
      {"return\nbreak\ncontinue\nyield\ntrue\nfalse\nnil\n", "return ;\\n break ;\\n continue ;\\n yield ;\\n true ;\\n false ;\\n nil ;\\n EOF"},
      {"i++\nj--\n]\n", "IDENT(i) ++ ;\\n IDENT(j) -- ;\\n ] ;\\n EOF"},
      {"a;b", "IDENT(a) ; IDENT(b) ;\\n EOF"},
      {"x #\ny", "IDENT(x) ILLEGAL(#) IDENT(y) ;\\n EOF"},  // no separator after a rejected character
      {"\"s\"\n1.5\n", "STRING(\"s\") ;\\n FLOAT(1.5) ;\\n EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(TokenizeAll(1, c.src)), c.want) << c.src;
}

TEST(Lexer, SeparatorPositions) {
  auto t = TokenizeAll(1, "ab\ncd");
  ASSERT_EQ(t.Tokens.size(), 5u);
  EXPECT_EQ(t.Tokens[1].Start, 2u);  // at the line feed
  EXPECT_EQ(t.Tokens[1].End, 2u);
  EXPECT_EQ(t.Tokens[3].Start, 5u);  // at the end of the text
  auto c = TokenizeAll(1, "x /*\n*/");
  EXPECT_EQ(c.Tokens[1].Start, 2u);  // at the comment's start
  ASSERT_EQ(c.Comments.size(), 1u);
  EXPECT_EQ(c.Comments[0].End, 7u);
  EXPECT_FALSE(c.Comments[0].Line);
}

TEST(Lexer, Operators) {
  auto t = TokenizeAll(1, "+ ++ += - -- -= * *= / /= % %= == = != ! <= < >= > := : ( ) [ ] { } , ; . @ && ||");
  std::string want = "+ ++ += - -- -= * *= / /= % %= == = != ! <= < >= > := : ( ) [ ] { } , ; . @ && || EOF";
  EXPECT_EQ(Dump(t), want);
  EXPECT_TRUE(t.Diags.empty());
  EXPECT_EQ(t.Tokens[1].Text, "++");
}

// Spans count bytes: the two-byte letter is reported as 0-2, the lone 0xFF as 0-1. An unclosed
// character literal stops before the line feed, so the x on the next line is lexed normally.
TEST(Lexer, RejectedCharacters) {
  struct Case {
    const char* src;
    const char* diags;
  } cases[] = {
      {"a & b", "VNS1001@2-3 operator \"&\" is not supported, Vorn Script has no bitwise operators"},
      {"a | b", "VNS1001@2-3 operator \"|\" is not supported, Vorn Script has no bitwise operators"},
      {"#", "VNS1001@0-1 unexpected character \"#\""},
      {"\f", "VNS1001@0-1 unexpected character \"\\f\""},
      {"\x01", "VNS1001@0-1 unexpected character \"\\x01\""},
      {"\xC3\xA9", "VNS1001@0-2 identifiers may use ASCII letters only; '\xC3\xA9' is not allowed"},
      {"\xFF", "VNS1007@0-1 invalid UTF-8 encoding"},
      {"'a' x", "VNS1001@0-3 character literals are not supported, use a string"},
      {"'ab\nx", "VNS1001@0-3 character literals are not supported, use a string"},
      {"select", "VNS1004@0-6 \"select\" is reserved for a future version of Vorn Script"},
  };
  for (const auto& c : cases) EXPECT_EQ(Messages(TokenizeAll(1, c.src)), c.diags) << c.src;
  EXPECT_EQ(Dump(TokenizeAll(1, "a && b")), "IDENT(a) && IDENT(b) ;\\n EOF");
  // A reserved word is reported but still comes out as an identifier, so its line gets a
  // separator; the ILLEGAL token below gets none.
  EXPECT_EQ(Dump(TokenizeAll(1, "select\n")), "IDENT(select) ;\\n EOF");
  EXPECT_EQ(Dump(TokenizeAll(1, "'ab\nx")), "ILLEGAL('ab) IDENT(x) ;\\n EOF");
}

// A malformed number is reported once and still becomes an INT or FLOAT token, so the statement
// around it stays whole. What follows the point decides its role: "1.e5" is INT, point and
// identifier because a letter follows, while "1.+2" makes "1." a float that lacks digits.
TEST(Lexer, Numbers) {
  struct Case {
    const char* src;
    const char* toks;
    const char* diags;
  } cases[] = {
      {"0x", "INT(0x) ;\\n EOF", "VNS1005@0-2 hexadecimal literal has no digits"},
      {"0xFF_a0", "INT(0xFF_a0) ;\\n EOF", ""},
      {"1.\n", "FLOAT(1.) ;\\n EOF", "VNS1005@0-2 float literal needs digits after the point, write 1.0"},
      {"1.e5", "INT(1) . IDENT(e5) ;\\n EOF", ""},
      {".5", "FLOAT(.5) ;\\n EOF", ""},
      {"x.5", "IDENT(x) FLOAT(.5) ;\\n EOF", ""},
      {"1_000", "INT(1_000) ;\\n EOF", ""},
      {"1__0", "INT(1__0) ;\\n EOF", "VNS1005@0-4 '_' must separate successive digits"},
      {"1_", "INT(1_) ;\\n EOF", "VNS1005@0-2 '_' must separate successive digits"},
      {"0x_1", "INT(0x_1) ;\\n EOF", "VNS1005@0-4 '_' must separate successive digits"},
      {"1_.5", "FLOAT(1_.5) ;\\n EOF", "VNS1005@0-4 '_' must separate successive digits"},
      {"1e", "FLOAT(1e) ;\\n EOF", "VNS1005@0-2 exponent has no digits"},
      {"1.e", "INT(1) . IDENT(e) ;\\n EOF", ""},
      {"2.5e-3 1E+2", "FLOAT(2.5e-3) FLOAT(1E+2) ;\\n EOF", ""},
      {"0b101", "INT(0b101) ;\\n EOF", "VNS1005@0-5 invalid suffix \"b101\" on number"},
      {"1.x", "INT(1) . IDENT(x) ;\\n EOF", ""},
      {"1.+2", "FLOAT(1.) + INT(2) ;\\n EOF", "VNS1005@0-2 float literal needs digits after the point, write 1.0"},
      {"1e+x", "FLOAT(1e+x) ;\\n EOF", "VNS1005@0-4 exponent has no digits"},
      {"007", "INT(007) ;\\n EOF", ""},
  };
  for (const auto& c : cases) {
    auto t = TokenizeAll(1, c.src);
    EXPECT_EQ(Dump(t), c.toks) << c.src;
    EXPECT_EQ(Messages(t), c.diags) << c.src;
  }
}

TEST(Lexer, ParseNumbers) {
  EXPECT_EQ(ParseInt("007"), 7u);
  EXPECT_EQ(ParseInt("1_000"), 1000u);
  EXPECT_EQ(ParseInt("0xff"), 255u);
  EXPECT_EQ(ParseInt("0XFF_FF"), 0xFFFFu);
  // The limit is 2^64 - 1. One more yields nothing instead of wrapping to 0; in hexadecimal, 16
  // digits F fit, while a 1 with 16 zeros needs 65 bits.
  EXPECT_EQ(ParseInt("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(ParseInt("18446744073709551616"), std::nullopt);
  EXPECT_EQ(ParseInt("0xFFFFFFFFFFFFFFFF"), UINT64_MAX);
  EXPECT_EQ(ParseInt("0x10000000000000000"), std::nullopt);
  EXPECT_EQ(ParseInt("0x"), std::nullopt);
  EXPECT_EQ(ParseInt("12a"), std::nullopt);
  EXPECT_EQ(ParseInt(""), std::nullopt);
  EXPECT_EQ(ParseFloat("1.5"), 1.5);
  EXPECT_EQ(ParseFloat(".5"), 0.5);
  EXPECT_EQ(ParseFloat("1_0.2_5"), 10.25);
  EXPECT_EQ(ParseFloat("2.5e-3"), 2.5e-3);
  // Too small and too large differ: 1e-400 rounds to the nearest double, 0, while 1e400 lies
  // beyond the largest finite one and yields nothing.
  EXPECT_EQ(ParseFloat("1e-400"), 0.0);
  EXPECT_EQ(ParseFloat("1e400"), std::nullopt);
  EXPECT_EQ(ParseFloat("1e"), std::nullopt);
  EXPECT_EQ(ParseFloat("1.5x"), std::nullopt);
}

TEST(Lexer, Strings) {
  struct Case {
    const char* src;
    const char* value;
    const char* diags;
  } cases[] = {
      {R"("a\n\t\"\\b")", "a\n\t\"\\b", ""},
      {R"("\u00e9")", "\xC3\xA9", ""},
      {R"("\u0041")", "A", ""},
      {R"("\u00")", "", R"(VNS1003@1-5 \u needs four hexadecimal digits)"},
      {R"("\uD800x")", "x", R"(VNS1003@1-7 escape \uD800 is a surrogate half)"},
      {R"("\q")", "", R"(VNS1003@1-3 unknown escape sequence \q)"},
      {"\"\\\xC3\xA9\"", "", "VNS1003@1-4 unknown escape sequence \\\xC3\xA9"},
      {"\"abc", "abc", "VNS1002@0-4 string literal is not terminated"},
      {"\"ab\\", "ab", "VNS1003@3-4 escape sequence is not terminated | VNS1002@0-4 string literal is not terminated"},
      {"\"ab\ncd", "ab", "VNS1008@0-3 newline in string literal"},
      {"\"a\xE9\"", "a\xE9", "VNS1007@2-3 invalid UTF-8 encoding in string literal"},
  };
  for (const auto& c : cases) {
    auto t = TokenizeAll(1, c.src);
    ASSERT_EQ(t.Tokens[0].Kind, Kind::String) << c.src;
    EXPECT_EQ(t.Tokens[0].Value, c.value) << c.src;
    EXPECT_EQ(Messages(t), c.diags) << c.src;
  }
  // A string cut short by a line feed still ends the statement there.
  auto t = TokenizeAll(1, "x = \"ab\ny");
  // The quote opens at 4 and the line feed is at 7. The string leaves that line feed unread, so it
  // still triggers the separator there.
  EXPECT_EQ(Dump(t), "IDENT(x) = STRING(\"ab) ;\\n IDENT(y) ;\\n EOF");
  EXPECT_EQ(t.Tokens[3].Start, 7u);
  EXPECT_EQ(t.Tokens[2].Text, "\"ab");
}

TEST(Lexer, CommentsAndUnterminatedBlock) {
  // The open block runs from 19 to the text's end, 27, and is still recorded as a comment, but its
  // diagnostic covers just the two opening characters.
  auto t = TokenizeAll(1, "// one\nx /* two */\n/* three");
  ASSERT_EQ(t.Comments.size(), 3u);
  EXPECT_TRUE(t.Comments[0].Line);
  EXPECT_EQ(t.Comments[0].End, 6u);
  EXPECT_EQ(t.Comments[2].End, 27u);
  EXPECT_EQ(Messages(t), "VNS1006@19-21 block comment is not terminated");
  EXPECT_EQ(Dump(t), "IDENT(x) ;\\n EOF");
}

TEST(Lexer, IdentifiersAreInterned) {
  // Comparing data pointers proves that equal names share one copy, within a file and across files
  // with the same interner; comparing contents would pass without interning.
  auto in = source::NewInterner();
  auto a = TokenizeAll(1, "speed speed", in);
  auto b = TokenizeAll(2, "speed", in);
  EXPECT_EQ(a.Tokens[0].Text.data(), a.Tokens[1].Text.data());
  EXPECT_EQ(a.Tokens[0].Text.data(), b.Tokens[0].Text.data());
  EXPECT_EQ(a.Interner, in);
  auto own = TokenizeAll(1, "x");
  ASSERT_NE(own.Interner, nullptr);
  EXPECT_EQ(own.Tokens[0].Text, "x");
  EXPECT_EQ(own.Diags.size(), 0u);
  EXPECT_EQ(TokenizeAll(7, "#").Diags[0].Primary.File, 7u);
}

TEST(Lexer, NextKeepsReturningEof) {
  Lexer lx = New(1, "a", nullptr);
  // These calls take the identifier and the separator inserted after it, so the checks below see
  // the first EOF and a repeated one.
  lx.Next(), lx.Next();
  EXPECT_EQ(lx.Next().Kind, Kind::Eof);
  EXPECT_EQ(lx.Next().Kind, Kind::Eof);
}

}  // namespace
}  // namespace vorn::script::lexer
