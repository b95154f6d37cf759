/*
 * Checks tag syntax, prefix matching, the order of the tag lists and which nodes a query leaves
 * out. TagFixture registers the Tags component and then sets up the scene, and its with() turns a
 * query into a vector that can be compared whole. The index is refreshed by queries, so where a
 * test places its reads between writes is part of what it checks. The last test uses the plain
 * SceneFixture to show tag calls refusing when Tags is not registered.
 */
#include "vorn/scene/tags.hpp"

#include <gtest/gtest.h>

#include "vorn/core/strs/interner.hpp"
#include "vorn/scene/fixture_test.hpp"

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
using H = scene::NodeHandle;
using scenetest::SceneFixture;

struct TagFixture : scenetest::SceneFixture {
  void SetUp() override {
    ASSERT_TRUE(scene::RegisterComponent<scene::Tags>(*types, {schema::Name("engine.Tags")}));
    SceneFixture::SetUp();
  }
  // room is the size of the span handed to the query, so a small value tests the cut-off. The
  // vector is then trimmed to the returned count.
  std::vector<H> with(std::string_view tag, size_t room = 8, bool all = false) {
    std::vector<H> out(room);
    const int64_t n = all ? s->WithTagAll(tag, out) : s->WithTag(tag, out);
    out.resize(size_t(n));
    return out;
  }
};

TEST(Tags, Syntax) {
  for (const char* ok : {"a", "a_1.B2", "Enemy.Flying", "_", "9"}) EXPECT_TRUE(scene::ValidTag(ok)) << ok;
  for (const char* bad : {"", ".A", "A.", "A..B", "A B", "Ä", "a-b"}) EXPECT_FALSE(scene::ValidTag(bad)) << bad;
}

TEST_F(TagFixture, PrefixesMatch) {
  const H n = s->Create({}, "n");
  ASSERT_TRUE(s->AddTag(n, "Enemy.Flying"));
  EXPECT_TRUE(s->HasTag(n, "Enemy"));
  EXPECT_TRUE(s->HasTag(n, "Enemy.Flying"));
  EXPECT_FALSE(s->HasTag(n, "Flying"));
  EXPECT_FALSE(s->HasTag(n, "Enemy.Fly"));
  // A query for an unknown tag must not intern it, or the table would grow with each new question.
  const int64_t interned = s->interner().Len();
  EXPECT_FALSE(s->HasTag(n, "NeverSeenAnywhere"));
  EXPECT_EQ(s->interner().Len(), interned);
  // Prefixes live in the index alone; the component keeps the tag as it was given.
  EXPECT_EQ(scene::Get<scene::Tags>(*s, n)->List, std::vector<std::string>{"Enemy.Flying"});
}

TEST_F(TagFixture, AddTagRefusalsAndRepeats) {
  const H n = s->Create({}, "n");
  for (const char* bad : {"", ".A", "A.", "A..B", "Ä"}) EXPECT_FALSE(s->AddTag(n, bad)) << bad;
  EXPECT_FALSE(scene::Has<scene::Tags>(*s, n));
  ASSERT_TRUE(s->AddTag(n, "A"));
  // The repeat must leave the revision as it was, since nothing changed.
  const uint64_t rev = s->Revision();
  EXPECT_TRUE(s->AddTag(n, "A"));
  EXPECT_EQ(s->Revision(), rev);
  const H dead = s->Create({}, "dead");
  s->Destroy(dead);
  EXPECT_FALSE(s->AddTag(dead, "A"));
  EXPECT_FALSE(s->RemoveTag(n, "B"));
  EXPECT_FALSE(s->RemoveTag(dead, "A"));
}

TEST_F(TagFixture, ListsKeepJoiningOrder) {
  const H a = s->Create({}, "a"), b = s->Create({}, "b"), c = s->Create({}, "c");
  for (H h : {a, b, c}) s->AddTag(h, "T");
  s->AddTag(a, "A.B");
  s->AddTag(a, "A.C");
  EXPECT_EQ(with("A", 8, true), std::vector<H>{a});  // once, not twice
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{a, b, c}));
  EXPECT_EQ(with("T", 2, true), (std::vector<H>{a, b}));

  // Removed, read, added again: to the end. Removed and added between two reads: kept.
  s->RemoveTag(a, "T");
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{b, c}));
  s->AddTag(a, "T");
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{b, c, a}));
  // No query runs between these two calls, so the refresh finds "T" both before and after and
  // leaves b at the front.
  s->RemoveTag(b, "T");
  s->AddTag(b, "T");
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{b, c, a}));

  // A direct change of the component is seen after TagsChanged.
  scene::Get<scene::Tags>(*s, c)->List = {"Other"};
  // The assignment above marks nothing by itself. This mark makes the next refresh drop c from "T"
  // and add it to "Other".
  s->TagsChanged(c);
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{b, a}));
  EXPECT_EQ(with("Other", 8, true), std::vector<H>{c});
}

TEST_F(TagFixture, WithTagSkipsInactiveAndDestroyed) {
  const H p = s->Create({}, "p"), under = s->Create(p, "under"), off = s->Create({}, "off");
  const H gone = s->Create({}, "gone"), fine = s->Create({}, "fine");
  for (H h : {under, off, gone, fine}) s->AddTag(h, "T");
  // under is enabled itself but turns inactive through p; off is disabled directly.
  s->SetEnabled(p, false);
  s->SetEnabled(off, false);
  s->Destroy(gone);
  // The pass turns the enabled flags into flagActive, which WithTag reads.
  s->UpdateTransforms();
  EXPECT_EQ(with("T"), std::vector<H>{fine});
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{under, off, fine}));
  // Until now gone was left out by its pending-destroy flag; it must stay out after the flush too.
  s->Flush();
  EXPECT_EQ(with("T", 8, true), (std::vector<H>{under, off, fine}));
  EXPECT_TRUE(with("T", 0).empty());
}

// The index is made on first use from the nodes that already carry tags, committed ones
// first, then pending ones.
TEST_F(TagFixture, IndexBuiltFromExistingComponents) {
  // a is created first but b is tagged and flushed first, so the expected {b, a} cannot come from
  // creation order. The direct writes to List need no TagsChanged, as the index does not exist
  // until the query.
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  scene::Add<scene::Tags>(*s, b)->List = {"X"};
  s->Flush();
  scene::Add<scene::Tags>(*s, a)->List = {"X"};
  EXPECT_EQ(with("X", 8, true), (std::vector<H>{b, a}));
}

TEST_F(SceneFixture, NoTagsWithoutTheTagsType) {
  const H n = s->Create({}, "n");
  EXPECT_FALSE(s->AddTag(n, "A"));
  EXPECT_FALSE(s->HasTag(n, "A"));
  std::vector<H> out(4);
  EXPECT_EQ(s->WithTag("A", out), 0);
}

}  // namespace
