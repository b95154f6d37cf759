/*
 * Checks the service directly, without scripts: identities, pooling, reset of reused copies,
 * failures and keyframes. The fixture opens a play world with one prefab, and the tests call the
 * service and read the scene back. A despawned or pooled copy becomes available only after a frame
 * has run, so the tests look at the state on both sides of w.Frame().
 */
#include <gtest/gtest.h>

#include "vorn/modules/spawn/fixture_test.hpp"

namespace vorn::modules::spawn {
namespace {

using testing::Asset;
using testing::BulletDoc;
using core::mathx::Vec2;

// Collects the visited copies in the order the service reports them.
struct Spawned final : Service::Visitor {
  std::vector<std::pair<H, NodeID>> got;
  void Visit(H root, AssetID, NodeID id) override { got.push_back({root, id}); }
};

class SpawnService : public ::testing::Test {
 protected:
  void SetUp() override {
    w.assets.Put(Asset('1'), BulletDoc());
    w.Open();
    ASSERT_NE(Of(w.world), nullptr);
  }
  // Spawns under the scene root, as the zero parent asks. EXPECT is used because gtest's ASSERT
  // macros need a function that returns void; a failure yields a zero handle.
  H spawn(Vec2 at = {}) {
    auto r = w.svc().Spawn(Asset('1'), H{}, at, 0);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : H{};
  }
  H child(H n, std::string_view name) { return w.s->Child(n, name); }
  testing::World w;
};

TEST_F(SpawnService, FirstSpawnTakesTheFirstIdentityAndTheCounterNeverFalls) {
  H b = spawn({3, 4});
  auto [id, has] = w.svc().PersistentID(b);
  ASSERT_TRUE(has);
  // The first sixteen digits are SpawnIDHigh, the last sixteen the counter value 1.
  EXPECT_EQ(id.String(), "564e535041574e000000000000000001");
  EXPECT_EQ(w.svc().Counter(), 1u);
  w.svc().SetCounter(0);
  // SetCounter keeps the larger of 1 and 0.
  EXPECT_EQ(w.svc().Counter(), 1u);
  EXPECT_EQ(w.s->Local(b).Position, (Vec2{3, 4}));
  EXPECT_EQ(w.svc().Prefab(b), std::make_pair(Asset('1'), true));
  EXPECT_EQ(w.svc().ByPersistentID(id), std::make_pair(b, true));
  // The library compiled the prefab once for both spawns.
  spawn();
  EXPECT_EQ(w.assets.reads[Asset('1')], 1);
  Spawned v;
  w.svc().EachSpawned(v);
  // Both copies are in play and hold an identity, so both are visited.
  EXPECT_EQ(v.got.size(), 2u);
}

TEST_F(SpawnService, AReloadedPrefabIsCompiledAgain) {
  spawn();
  std::string doc = BulletDoc();
  // Old and new text are four characters long, so the rest of the document does not shift.
  doc.replace(doc.find("hp=5"), 4, "hp=7");
  w.assets.Put(Asset('1'), doc);
  w.assets.gen++;
  // The first copy is still in play, so nothing can be reused and this one is built from the
  // changed prefab.
  H b = spawn();
  EXPECT_EQ(w.assets.reads[Asset('1')], 2);
  EXPECT_EQ(w.health(b)->hp, 7);
}

TEST_F(SpawnService, ADespawnedCopyComesBackResetAfterThePark) {
  H b = spawn();
  H trail = child(b, "Trail"), spark = child(b, "Spark");
  ASSERT_NE(trail.Gen, 0u);
  // Play changes the copy: a value, a child pose and flag, and an added child.
  w.health(b)->hp = 1;
  w.s->SetPosition(trail, {7, 7});
  w.s->SetEnabled(spark, true);
  H extra = w.s->Create2D(b, "Extra");
  w.svc().Despawn(b);
  EXPECT_FALSE(w.s->Enabled(b));
  EXPECT_FALSE(w.svc().PersistentID(b).second);
  // Despawn has only queued the copy; it counts as pooled after the frame below.
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 0);
  w.Frame();  // the park system
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 1);
  EXPECT_EQ(w.s->Name(w.s->Parent(b)), "Pool");

  H again = spawn({5, 6});
  // The handle is the same, so the checks below look at a reused copy and not at a new one.
  EXPECT_EQ(again, b);
  w.s->Flush();
  EXPECT_EQ(w.s->Parent(b), w.s->Root());
  EXPECT_TRUE(w.s->Enabled(b));
  EXPECT_EQ(w.health(b)->hp, 5);
  EXPECT_EQ(w.s->Local(trail).Position, (Vec2{1, 2}));
  EXPECT_FALSE(w.s->Enabled(spark));
  // The added child is not in the snapshot, so the reset neither removes nor changes it.
  EXPECT_TRUE(w.s->IsAlive(extra));
  EXPECT_EQ(w.s->Local(b).Position, (Vec2{5, 6}));
  // Reuse does not bring back the old identity: the first spawn took 1, this one takes 2.
  EXPECT_EQ(w.svc().PersistentID(b).first.Lo, 2u);
}

TEST_F(SpawnService, DespawnOfOtherNodesTwiceAndDead) {
  H b = spawn();
  H trail = child(b, "Trail");
  w.svc().Despawn(trail);  // not a copy root: destroyed
  EXPECT_FALSE(w.s->IsAlive(trail));
  w.svc().Despawn(b);
  w.svc().Despawn(b);  // already out
  // A handle that is not alive is ignored.
  w.svc().Despawn(H{99, 99});
  w.Frame();
  // The second Despawn of b added no second entry, and the destroyed child did not keep the copy
  // from parking.
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 1);
}

TEST_F(SpawnService, ACopyWaitingToParkIsNotReused) {
  H b = spawn();
  w.svc().Despawn(b);
  H c = spawn();
  // b is still in the parking list, so the service builds a second copy.
  EXPECT_NE(c, b);
  w.Frame();
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 1);
}

TEST_F(SpawnService, PoolBuildsAheadAndParksOnTheNextFrame) {
  // A count of zero builds no copy but still creates the disabled pool node.
  ASSERT_TRUE(w.svc().Pool(Asset('1'), 0));
  H pool = w.s->Child(w.s->Root(), "Pool");
  ASSERT_NE(pool.Gen, 0u);
  EXPECT_FALSE(w.s->Enabled(pool));
  ASSERT_TRUE(w.svc().Pool(Asset('1'), 3));
  // The three copies are built but not parked yet, so none can be handed out.
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 0);
  w.Frame();
  EXPECT_EQ(w.svc().Pooled(Asset('1')), 3);
  Spawned v;
  w.svc().EachSpawned(v);
  EXPECT_TRUE(v.got.empty());  // pooled copies have no identity
}

TEST_F(SpawnService, FailuresLeaveNothingBehind) {
  H dead = w.s->Create2D(w.s->Root(), "Gone");
  w.s->Destroy(dead);
  struct tc {
    AssetID prefab;
    H parent;
    std::string text;
  };
  // The cases fail at different points: a nil prefab while building, a dead parent before that,
  // and an asset that was not put into the store while its template is loaded.
  for (const tc& c : {tc{AssetID{}, H{}, "asset.not_found: spawn: prefab reference is nil"},
                      tc{Asset('1'), dead, "scene.dead_node: spawn: parent is nil or destroyed"},
                      tc{Asset('7'), H{}, "7777777"}}) {
    auto r = w.svc().Spawn(c.prefab, c.parent, {}, 0);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find(c.text), std::string::npos) << r.error().Text();
  }
  // None of the failed spawns used up a number.
  EXPECT_EQ(w.svc().Counter(), 0u);
  auto p = w.svc().Pool(AssetID{}, 2);
  EXPECT_FALSE(p);
}

TEST_F(SpawnService, IdentitiesMoveAndDieWithTheirNodes) {
  H a = spawn();
  NodeID id = w.svc().PersistentID(a).first;
  // Giving a's id to a second copy moves it: a stays in the scene without an identity.
  auto b = w.svc().SpawnAs(Asset('1'), H{}, {}, 0, id);
  ASSERT_TRUE(b);
  EXPECT_FALSE(w.svc().PersistentID(a).second);
  EXPECT_EQ(w.svc().ByPersistentID(id).first, *b);
  // A saved spawn-form id raises the counter.
  auto c = w.svc().SpawnAs(Asset('1'), H{}, {}, 0, NodeID{SpawnIDHigh, 40});
  ASSERT_TRUE(c);
  EXPECT_EQ(w.svc().Counter(), 40u);
  // Destroying the node directly, without Despawn, must clear its member entry and identity
  // through the scene event.
  w.s->Destroy(*b);
  EXPECT_FALSE(w.svc().Prefab(*b).second);
  EXPECT_FALSE(w.svc().PersistentID(*b).second);
  EXPECT_FALSE(w.svc().ByPersistentID(id).second);
}

TEST_F(SpawnService, KeyframesRestoreTheStateAndItsHash) {
  H a = spawn();
  spawn();
  // The keyframe is taken while a waits to park, so the parking list is part of what must come
  // back.
  w.svc().Despawn(a);
  auto hashOf = [&] {
    core::rewind::Hasher h;
    w.svc().Hash(h);
    return h.Sum();
  };
  auto key = w.svc().Capture(nullptr);
  const auto before = hashOf();
  // The frame parks a, the first spawn takes it back and the second builds a new copy, which
  // changes members, identities and counter.
  w.Frame();
  spawn();
  spawn();
  EXPECT_NE(hashOf(), before);
  w.svc().Restore(*key);
  EXPECT_EQ(hashOf(), before);
  // A reused key gives the same state again.
  auto again = w.svc().Capture(key);
  // Capture fills the key it is given instead of making another.
  EXPECT_EQ(again.get(), key.get());
  EXPECT_EQ(hashOf(), before);
}

}  // namespace
}  // namespace vorn::modules::spawn
