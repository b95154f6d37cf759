/*
 * Checks the documentation search from the scoring of single strings up to whole rankings. The
 * match table pins the exact score of each rule, and the ranking tests run queries over a small
 * registry built from in-memory pages, so their expected orders depend on the IDs, titles and
 * search names in that fixture. The last test counts heap allocations around repeated rankings
 * with a reused scratch.
 */
#include <gtest/gtest.h>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/docs/docs_fixture_test.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace docs = vorn::engine::docs;
using docs::testing::FromPages;
using docs::testing::Page;

TEST(DocsSearch, MatchScoresEachRule) {
  struct Case {
    std::string candidate, query;
    int64_t want;
  };
  // The caps show in the long candidates: 150 surplus bytes cost only 100, giving 700, and a match
  // at position 120 also costs 100, giving 400.
  const Case cases[] = {
      {"spriterenderer", "spriterenderer", 1000},
      {"spriterenderer", "sprite", 792},
      {"spriterenderer", "render", 494},
      {"spriterenderer", "srr", 180},
      {"spriterenderer", "xyz", 0},
      {"a" + std::string(150, 'b'), "a", 700},
      {std::string(120, 'x') + "needle", "needle", 400},
      {"abc", "", 800 - 3},
  };
  for (const auto& c : cases) EXPECT_EQ(docs::match(c.candidate, c.query), c.want) << c.candidate << " / " << c.query;
}

namespace {

docs::Registry rankingFixture() {
  return FromPages({
      {"1.md", Page("id: render/SpriteRenderer\ntitle: Sprite Renderer", "Draws a sprite.")},
      {"2.md", Page("id: render/Sprite\ntitle: Sprite", "A sprite.")},
      {"3.md", Page("id: guides/sprites\ntitle: Working with images", "Pages about sprites.")},
      {"4.md", Page("id: physics\ntitle: Physics", "Bodies.")},
      {"5.md", Page("id: physics/Body\ntitle: Body\nparent: physics\nsearch_names: [rigid]", "A body.")},
      {"6.md", Page("id: zz/aliasonly\ntitle: Other\nsearch_names: [spritesheet]", "Sheets.")},
  });
}

std::vector<std::string> ids(const std::vector<docs::Entry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.ID);
  return out;
}

}  // namespace

TEST(DocsSearch, RanksTheFixtureTable) {
  auto reg = rankingFixture();
  struct Case {
    const char* query;
    int64_t limit;
    std::vector<std::string> want;
  };
  // For "Sprite" the scores are 1000 for the exact tail, 799 for "sprites", 795 for "spritesheet"
  // and 792 for "spriterenderer".
  const Case cases[] = {
      // Exact tail first, then prefixes by length, then the search name, then inside.
      {"Sprite", 0, {"render/Sprite", "guides/sprites", "zz/aliasonly", "render/SpriteRenderer"}},
      {"spriterenderer", 1, {"render/SpriteRenderer"}},
      // Two words, one only on the parent: the child still matches on its own word.
      {"physics rigid", 0, {"physics/Body"}},
      {"   ", 0, {}},
      {"", 5, {}},
      {"qqqq", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(reg.Search(c.query, c.limit)), c.want) << "query " << c.query;
}

TEST(DocsSearch, EqualScoresPutFunctionsBeforePagesAndShortIDsFirst) {
  docs::Registry reg = rankingFixture();
  auto& st = reg.state();
  // A function entry with the same tail as a page scores the same: the function leads.
  docs::Entry f;
  f.ID = "vorn/physics.Body";
  f.Kind = docs::Kind::Function;
  f.Title = "Body";
  ASSERT_TRUE(docs::add(st, std::move(f)));
  // The new entry has no search row until the index is rebuilt.
  docs::buildSearch(st);
  auto got = ids(reg.Search("body", 0));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "vorn/physics.Body");
  EXPECT_EQ(got[1], "physics/Body");
}

TEST(DocsSearch, WarmRankingAllocatesNothing) {
  auto reg = rankingFixture();
  docs::SearchScratch sc;
  // Both queries of the measured loop run once beforehand, so the index exists and the scratch
  // buffers have grown to the size they need.
  reg.Rank("sprite render", 10, sc);
  reg.Rank("sprite", 10, sc);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (int i = 0; i < 50; ++i) reg.Rank(i % 2 ? "sprite" : "sprite render", 10, sc);
  EXPECT_EQ(vorn::core::stats::HeapAllocObjects() - before, 0u);
  // Zero allocations would prove little if the rankings had found nothing.
  EXPECT_FALSE(sc.Hits.empty());
}
