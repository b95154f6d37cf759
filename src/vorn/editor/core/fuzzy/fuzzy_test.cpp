/*
 * Runs Match over a table of patterns and candidates and compares the match flag, exact score and
 * positions, so a change to any scoring weight shows up here.
 */
#include "vorn/editor/core/fuzzy/fuzzy.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::fuzzy {
namespace {

TEST(FuzzyMatch, ScoresAndPositions) {
  // For sc in Scene the sum is 14 for the start, 6 for adjacency, 1 for the exact c and 20 for
  // beginning at offset 0, which makes 41.
  struct Case {
    std::string_view pattern, candidate;
    bool matched;
    int64_t score;
    std::vector<int> positions;
  } cases[] = {
      {"", "anything", true, 0, {}},
      {"", "", true, 0, {}},
      {"abc", "ab", false, 0, {}},
      {"sc", "Scene", true, 41, {0, 1}},
      {"Sc", "Scene", true, 42, {0, 1}},
      {"sn", "Scene", true, 33, {0, 3}},
      {"fs", "frame_selection", true, 40, {0, 6}},
      {"ps", "playStart", true, 40, {0, 4}},
      {"oe", "Node", true, 0, {1, 3}},
      {"xz", "Scene", false, 0, {}},
      {"\xc3\xa9", "\xc3\x89", false, 0, {}},  // é against É: only A to Z fold
      {"\xc3\xa9", "x\xc3\xa9", true, 7, {1, 2}},
  };
  // Starts with stale entries and is shared by the cases, so Match must clear it even when it
  // fails.
  std::vector<int> pos{9, 9, 9, 9, 9};
  for (const auto& c : cases) {
    const Result r = Match(c.pattern, c.candidate, pos);
    EXPECT_EQ(r.Matched, c.matched) << c.pattern << " in " << c.candidate;
    EXPECT_EQ(r.Score, c.score) << c.pattern << " in " << c.candidate;
    EXPECT_EQ(pos, c.positions) << c.pattern << " in " << c.candidate;
  }
}

}  // namespace
}  // namespace vorn::editor::core::fuzzy
