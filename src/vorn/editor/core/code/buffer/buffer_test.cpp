/*
 * Compares the piece table with the expected text and, for the splitting rules, with its exact
 * piece list, so an edit that yields the right bytes through the wrong pieces still fails. Further
 * tests cover clamping, a long random run against a plain string, and the exact edit that triggers
 * compaction.
 */
#include "vorn/editor/core/code/buffer/buffer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vorn::editor::core::code::buffer {
namespace {

// Writes each piece as its buffer, offset and length: "A4+1" is one byte at offset 4 of the added
// bytes, and O marks the original text.
std::string pieceDump(const Table& t) {
  std::string s;
  for (const auto& p : t.Pieces()) s += (p.add ? "A" : "O") + std::to_string(p.off) + "+" + std::to_string(p.n) + " ";
  return s;
}

TEST(PieceTable, InsertSplitsAndTypingExtendsOnePiece) {
  Table mid("ac");
  mid.Insert(1, "b");
  EXPECT_EQ(mid.Bytes(), "abc");
  EXPECT_EQ(pieceDump(mid), "O0+1 A0+1 O1+1 ");

  Table typed("ac");
  typed.Insert(2, "x");
  typed.Insert(3, "y");
  EXPECT_EQ(typed.Bytes(), "acxy");
  EXPECT_EQ(pieceDump(typed), "O0+2 A0+2 ");

  // At the very start there is no piece before to extend.
  Table start("");
  start.Insert(0, "ab");
  start.Insert(0, "c");
  EXPECT_EQ(start.Bytes(), "cab");
  EXPECT_EQ(pieceDump(start), "A2+1 A0+2 ");
}

TEST(PieceTable, DeleteAcrossPiecesKeepsTheOuterParts) {
  Table t("0123456789");
  t.Insert(3, "abc");  // 012abc3456789
  t.Insert(9, "XY");   // 012abc345XY6789
  ASSERT_EQ(t.Bytes(), "012abc345XY6789");
  // Position 4 lies after the "a" and the end, 10, after the "X". The piece with "345" goes
  // entirely, while "a" (A0+1) and "Y" (A4+1) remain as the outer parts.
  t.Delete(4, 6);  // from inside "abc" to inside "XY"
  EXPECT_EQ(t.Bytes(), "012aY6789");
  EXPECT_EQ(pieceDump(t), "O0+3 A0+1 A4+1 O6+4 ");
  EXPECT_EQ(t.Len(), 9);
}

TEST(PieceTable, ClampsOutOfRangeRanges) {
  Table t("hello");
  struct Case {
    int64_t pos, n;
    // At position 9 the start clamps to 5 and leaves a count of 0; a count of -1 clamps to 0 as
    // well.
    const char* want;
  } cases[] = {{-3, 2, "he"}, {3, 100, "lo"}, {9, 1, ""}, {2, -1, ""}};
  for (const auto& c : cases) {
    // The marker shows that Slice appends and does not clear what dst holds.
    std::string dst = ">";
    t.Slice(c.pos, c.n, dst);
    EXPECT_EQ(dst, std::string(">") + c.want) << c.pos << "," << c.n;
  }
  t.Delete(-5, 2);
  EXPECT_EQ(t.Bytes(), "llo");
  t.Delete(2, 50);
  EXPECT_EQ(t.Bytes(), "ll");
  t.Insert(99, "!");
  EXPECT_EQ(t.Bytes(), "ll!");
}

TEST(PieceTable, CompactsPastTheLimitAndMatchesAStringUnderRandomEdits) {
  Table t("seed text\n");
  std::string ref = "seed text\n";
  // The fixed seed repeats the same edits on every run.
  std::mt19937 rng(7);
  size_t compactions = 0;
  for (int i = 0; i < 6000; ++i) {
    const int64_t pos = int64_t(rng() % (ref.size() + 1));
    if (rng() % 3 == 0 && !ref.empty()) {
      const int64_t n = int64_t(rng() % 4);
      t.Delete(pos, n);
      ref.erase(size_t(std::min<int64_t>(pos, int64_t(ref.size()))), size_t(n));
    } else {
      const std::string s(1 + rng() % 3, char('a' + rng() % 26));
      const size_t before = t.Pieces().size();
      t.Insert(pos, s);
      ref.insert(size_t(pos), s);
      // An insert by itself keeps or raises the number of pieces, so a drop means the table
      // compacted.
      if (t.Pieces().size() < before) ++compactions;
    }
    ASSERT_LE(t.Pieces().size(), Table::kMaxPieces);
  }
  EXPECT_GT(compactions, 0u);
  EXPECT_EQ(t.Bytes(), ref);
  EXPECT_TRUE(t.Validate());
}

TEST(PieceTable, The2049thPieceCompactsToOne) {
  Table t(std::string(4000, 'x'));
  // Every insert splits a base piece: +2 pieces each time.
  for (int64_t i = 0; t.Pieces().size() < Table::kMaxPieces - 1; ++i) t.Insert(1 + i * 2, "y");
  const std::string before = t.Bytes();
  // The loop goes 1, 3, 5 and so on up to 2047 pieces. This insert splits the last base piece,
  // which makes 2049, one more than the limit.
  t.Insert(t.Len() - 1, "zz");
  EXPECT_EQ(t.Pieces().size(), 1u);
  EXPECT_EQ(t.Bytes(), before.substr(0, before.size() - 1) + "zz" + before.back());
}

}  // namespace
}  // namespace vorn::editor::core::code::buffer
