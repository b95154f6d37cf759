/*
 * Checks the line index on small texts with known offsets, then on 3000 random replacements
 * compared with a fresh index. Those edits all run on one index, so an error left by one step
 * stays visible to the comparisons after it.
 */
#include "vorn/editor/core/code/lines/lines.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vorn::editor::core::code::lines {
namespace {

TEST(LineIndex, CountsOffsetsEndsAndLineLookup) {
  EXPECT_EQ(Index("").Count(), 1);
  Index two("a\n");
  EXPECT_EQ(two.Count(), 2);
  EXPECT_EQ(two.Offset(1), 2);
  EXPECT_EQ(two.End(1), 2);
  Index ab("a\nb");
  EXPECT_EQ(ab.End(0), 1);
  EXPECT_EQ(ab.End(1), 3);
  EXPECT_EQ(ab.End(9), 3);
  EXPECT_EQ(ab.Offset(-4), 0);
  EXPECT_EQ(ab.Line(-1), 0);
  EXPECT_EQ(ab.Line(1), 0);
  EXPECT_EQ(ab.Line(2), 1);
  EXPECT_EQ(ab.Line(99), 1);
}

TEST(LineIndex, EditPatchesTheStarts) {
  Index r("a\nb\nc");
  r.Edit(1, 3, "X");
  EXPECT_EQ(r.Starts(), (std::vector<int64_t>{0}));
  EXPECT_EQ(r.Len(), 3);
  Index ins("ab");
  ins.Edit(0, 0, "\n\n");
  EXPECT_EQ(ins.Starts(), (std::vector<int64_t>{0, 1, 2}));
}

// Random replacements agree with an index built afresh from the edited text.
TEST(LineIndex, EditAgreesWithARebuild) {
  std::string text = "one\ntwo\n\nthree\nfour";
  Index idx(text);
  // The fixed seed gives the same edits on each run, so the step number printed on failure can be
  // reached again.
  std::mt19937 rng(3);
  const char* pool[] = {"", "x", "\n", "a\nb", "\n\n", "zz\n"};
  for (int i = 0; i < 3000; ++i) {
    const int64_t off = int64_t(rng() % (text.size() + 1));
    // Cut to the bytes left after off, as Edit needs a range inside the old text; at the end n is
    // 0.
    const int64_t n = std::min<int64_t>(int64_t(rng() % 5), int64_t(text.size()) - off);
    const std::string ins = pool[rng() % 6];
    idx.Edit(off, n, ins);
    text.replace(size_t(off), size_t(n), ins);
    ASSERT_EQ(idx.Starts(), Index(text).Starts()) << i;
    ASSERT_EQ(idx.Len(), int64_t(text.size()));
  }
}

}  // namespace
}  // namespace vorn::editor::core::code::lines
