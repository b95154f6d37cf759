/*
 * Runs All over a table of texts, queries and options, then Find over one text with two hits, to
 * check the step to a neighbouring hit, the wrap at both ends and the answer when nothing matches.
 */
#include "vorn/editor/core/code/search/search.hpp"

#include <gtest/gtest.h>

namespace vorn::editor::core::code::search {
namespace {

TEST(Search, AllMatches) {
  struct Case {
    const char* text;
    const char* query;
    Options opt;
    std::vector<int64_t> want;
  } cases[] = {
      {"aaaa", "aa", {}, {0, 2}},
      {"ab_ab ab", "ab", {.Case = false, .Word = true}, {6}},
      {"ab\xc3\xa9 ab", "ab", {.Case = false, .Word = true}, {5}},  // next to a non-ASCII letter: not a word
      {"xAB", "Ab", {}, {1}},
      {"xAB", "Ab", {.Case = true}, {}},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", {}, {3}},  // only ASCII letters fold
      {"abc", "", {}, {}},
      {"ab", "abc", {}, {}},
      {"abab ab", "ab", {.Case = false, .Word = true}, {5}},  // a non-word hit resumes one byte on
  };
  for (const auto& c : cases) EXPECT_EQ(All(c.text, c.query, c.opt), c.want) << c.text << " / " << c.query;
}

TEST(Search, FindWrapsBothWays) {
  // The hits start at 2 and 5, and the searches below begin before, between, on and past them.
  const char* text = "x ab ab x";
  EXPECT_EQ(Find(text, "ab", 3, false, {}).Offset, 5);
  auto wrapped = Find(text, "ab", 6, false, {});
  EXPECT_TRUE(wrapped.Ok);
  EXPECT_EQ(wrapped.Offset, 2);
  auto back = Find(text, "ab", 0, true, {});
  EXPECT_TRUE(back.Ok);
  EXPECT_EQ(back.Offset, 5);
  EXPECT_EQ(Find(text, "ab", 5, true, {}).Offset, 2);
  EXPECT_FALSE(Find(text, "zz", 0, false, {}).Ok);
}

}  // namespace
}  // namespace vorn::editor::core::code::search
