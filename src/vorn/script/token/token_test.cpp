/*
 * Checks the token vocabulary against numbers and texts written out as literals, so renumbering a
 * kind or changing a listed text fails here. The cases lean on the edges of each class, where an
 * off-by-one in a range test would show.
 */
#include "vorn/script/token/token.hpp"

#include <gtest/gtest.h>

namespace vorn::script::token {
namespace {

TEST(Token, StringOfEveryKind) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {
      {0, "ILLEGAL"},    {1, "EOF"},       {2, "IDENT"},        {5, "STRING"},     {6, "+"},
      {21, ":="},        {31, ";"},        {39, "@"},           {40, "token(40)"}, {41, "package"},
      {64, "coroutine"}, {65, "token(65)"}, {66, "token(66)"}, {67, "await"},     {73, "map"},
      {74, "token(74)"}, {200, "token(200)"},
  };
  // Kind has a fixed uint8_t base, so casting 74 or 200 is well defined although no enumerator has
  // that value.
  for (const auto& c : cases) EXPECT_EQ(String(Kind(c.value)), c.text) << c.value;
}

TEST(Token, ClassTestsAreRangeTests) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) {
    Kind k = Kind(v);
    EXPECT_EQ(IsLiteral(k), v >= 3 && v <= 5) << v;
    EXPECT_EQ(IsOperator(k), v > 5 && v < 40) << v;
    EXPECT_EQ(IsKeyword(k), v > 40 && v <= 64) << v;
    EXPECT_EQ(IsReserved(k), v > 66 && v < 74) << v;
  }
  EXPECT_TRUE(IsOperator(Kind::At));
  EXPECT_FALSE(IsKeyword(Kind::KeywordEnd));
}

TEST(Token, Assignments) {
  EXPECT_TRUE(IsAssign(Kind::Assign));
  EXPECT_TRUE(IsAssign(Kind::RemAssign));
  EXPECT_FALSE(IsAssign(Kind::Define));
  EXPECT_EQ(AssignOp(Kind::AddAssign), Kind::Add);
  EXPECT_EQ(AssignOp(Kind::QuoAssign), Kind::Quo);
  EXPECT_EQ(AssignOp(Kind::Assign), Kind::Illegal);
  EXPECT_EQ(AssignOp(Kind::Define), Kind::Illegal);
}

TEST(Token, Precedence) {
  EXPECT_EQ(Precedence(Kind::Not), 0);
  EXPECT_EQ(Precedence(Kind::LAnd), 2);
  EXPECT_EQ(Precedence(Kind::LOr), 1);
  EXPECT_EQ(Precedence(Kind::Geq), 3);
  EXPECT_EQ(Precedence(Kind::Sub), 4);
  EXPECT_EQ(Precedence(Kind::Rem), 5);
  EXPECT_EQ(Precedence(Kind::Assign), 0);
}

TEST(Token, LookupKeywordsAndReservedWords) {
  EXPECT_EQ(Lookup("yield"), Kind::Yield);
  EXPECT_EQ(Lookup("map"), Kind::Map);
  EXPECT_EQ(Lookup("Map"), Kind::Ident);
  EXPECT_EQ(Lookup("start"), Kind::Ident);
  EXPECT_EQ(Lookup(""), Kind::Ident);
  // Every keyword and reserved word maps back to its own kind.
  for (int v = 41; v <= 73; ++v) {
    // The boundary values have no text, and the empty word looks up as Ident, so they cannot map
    // back to themselves.
    if (v == 65 || v == 66) continue;
    EXPECT_EQ(Lookup(Text(Kind(v))), Kind(v)) << v;
  }
}

TEST(Token, IsAuto) {
  // Both tokens are semicolons; IsAuto tells them apart by Text alone, not by the empty 3 to 3
  // range.
  Token written{Kind::Semicolon, 3, 4, ";", ""};
  Token inserted{Kind::Semicolon, 3, 3, "\n", ""};
  EXPECT_FALSE(written.IsAuto());
  EXPECT_TRUE(inserted.IsAuto());
}

}  // namespace
}  // namespace vorn::script::token
