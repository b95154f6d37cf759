/*
 * Checks the two holder components through their registry entries, their clone functions and a
 * scene's capture and restore. The cases draw on the shared fixture, and the last makes a scene of
 * its own from it. Editing a holder's content must leave the scene hash alone, while removing the
 * component must change it.
 */
#include <gtest/gtest.h>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/scene/sceneio/fixture_test.hpp"

namespace stage {
namespace components_cases {

using sceneio::PrefabInstance;
using sceneio::Unknown;

std::string hashOf(scene::Scene& s) {
  vorn::core::rewind::Hasher h;
  s.Hash(h);
  auto d = h.Sum();
  return std::string(d.begin(), d.end());
}

TEST(ComponentTypes, RegisteredWithTheirOptions) {
  const auto& reg = *Shared().reg;
  auto pi = reg.ByName("engine.PrefabInstance");
  auto un = reg.ByName("engine.Unknown");
  ASSERT_TRUE(pi && un);
  EXPECT_EQ(pi->ID, sceneio::PrefabInstanceTypeID);
  EXPECT_TRUE(pi->Hidden);
  EXPECT_EQ(pi->DisplayName, "Prefab Instance");
  EXPECT_FALSE(un->Hidden);
  EXPECT_EQ(un->Doc, "Holds components whose type is not registered in this build.");
  EXPECT_TRUE(pi->Fields.empty() && un->Fields.empty());
  EXPECT_FALSE(pi->Flat || un->Flat);
}

TEST(ComponentTypes, CopiesShareNothing) {
  Unknown src;
  src.Components.emplace();
  // The parsed object has a list field and a child block, so one source covers both kinds of
  // nested storage.
  auto obj = *vt::Parse("component \"x\" { a=[1, 2]\n  sub { b=1 } }", "u");
  src.Components->push_back({"x", 2, sceneio::cloneFields(obj.Fields), sceneio::cloneNodes(obj.Blocks)});
  Unknown dst;
  sceneio::cloneUnknown(dst, src);
  // Had the list or the child block been shared, these writes through the copy would show up in
  // src.
  dst.Components->at(0).Fields[0].Value.MutableList()[0] = vt::Int(9);
  dst.Components->at(0).Blocks[0].Fields[0].Value = vt::Int(9);
  EXPECT_EQ(src.Components->at(0).Fields[0].Value.List()[0].Int(), 1);
  EXPECT_EQ(src.Components->at(0).Blocks[0].Fields[0].Value.Int(), 1);
  Unknown none, copy;
  // The destination starts with an empty list and the source with none, so the clone has to clear
  // it.
  copy.Components.emplace();
  sceneio::cloneUnknown(copy, none);
  EXPECT_FALSE(copy.Components);

  PrefabInstance p{};
  p.Keys = std::make_shared<const sceneio::KeyMap>(sceneio::KeyMap{{NodeOf('1'), Hex('a')}});
  p.Block = std::make_shared<const vt::Node>(obj);
  PrefabInstance q{};
  sceneio::clonePrefab(q, p);
  EXPECT_NE(q.Keys, p.Keys);
  EXPECT_EQ(*q.Keys, *p.Keys);
  EXPECT_NE(q.Block, p.Block);
  // Members that are null in the source must stay null, not become empty objects.
  EXPECT_FALSE(q.Orphans || q.Extra);
}

TEST(ComponentTypes, KeyframesRestoreThemAndTheHashSkipsTheirContent) {
  auto s = Shared().NewScene();
  const auto n = s->Create({}, "n");
  PrefabInstance* pi = scene::Add<PrefabInstance>(*s, n);
  pi->Prefab = Asset('1');
  pi->Owner = true;
  Unknown* u = scene::Add<Unknown>(*s, n);
  u->Components.emplace();
  u->Components->push_back({"mod.X", 1, {}, {}});
  s->Flush();
  const std::string before = hashOf(*s);
  auto key = s->Capture(nullptr);

  // Both edits come after the capture, so that Restore has something to undo.
  scene::Get<PrefabInstance>(*s, n)->Prefab = Asset('2');
  scene::Get<Unknown>(*s, n)->Components->at(0).TypeName = "mod.Y";
  EXPECT_EQ(hashOf(*s), before);  // content is not hashed
  s->Restore(*key);
  EXPECT_EQ(scene::Get<PrefabInstance>(*s, n)->Prefab, Asset('1'));
  EXPECT_EQ(scene::Get<Unknown>(*s, n)->Components->at(0).TypeName, "mod.X");
  scene::Remove<Unknown>(*s, n);
  s->Flush();
  EXPECT_NE(hashOf(*s), before);
}

}  // namespace components_cases
}  // namespace stage
