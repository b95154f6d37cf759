/*
 * Drives the spawn module from a small script in a test world. The script tests put a prefab into
 * the asset store, open the world, run the script and then write the Gun's mode field, which picks
 * the branch Update takes on the next frame. Faults raised by script calls gather in the world's
 * list and are compared by part of their text.
 */
#include <gtest/gtest.h>

#include "vorn/modules/spawn/fixture_test.hpp"
#include "vorn/script/bind/pack.hpp"

namespace vorn::modules::spawn {
namespace {

using testing::Asset;
using testing::BulletDoc;

// The spawner pools two bullets, spawns one each frame and despawns the one before;
// every bullet counts its events.
const char* const kGame = R"(package game

import "vorn/scene"

var Bullet AssetRef<Prefab>

script Bullet {
	var spawned int
	var despawned int
	var readies int
	func Ready() { readies += 1 }
	func OnSpawned() { spawned += 1 }
	func OnDespawned() { despawned += 1 }
}

script Gun {
	var prefab AssetRef<Prefab>
	var last NodeRef
	var shots int
	var mode int
	func Update(dt float) {
		if mode == 0 {
			return
		}
		if mode == 1 {
			scene.Pool(prefab, 2)
			mode = 2
			return
		}
		if mode == 2 {
			if shots > 0 {
				scene.Despawn(last)
			}
			last = scene.SpawnAt(prefab, nil, Vec2{float(shots), 0}, 0)
			shots += 1
			return
		}
		if mode == 3 {
			scene.Pool(prefab, 5000)
			return
		}
		if mode == 5 {
			scene.Instantiate(prefab, nil)
			scene.Instantiate(prefab, nil)
			scene.Spawn(prefab, Vec2{})
			mode = 0
			return
		}
		var none AssetRef<Prefab>
		scene.Spawn(none, Vec2{})
	}
}
)";

// Mode 1 pools two copies on the first frame and switches to mode 2, so the other five frames fire
// five shots. From the third frame on, the last shot is despawned just before the next spawn and
// still waits to park, so the spawn takes the other copy.
TEST(SpawnModule, ScriptsPoolSpawnAndDespawnWithEvents) {
  testing::World w;
  w.assets.Put(Asset('1'), BulletDoc("game.Bullet"));
  w.Open();
  w.Run(kGame, {"Gun"});
  H gun = w.s->Child(w.s->Root(), "Gun");
  ASSERT_TRUE(w.Set(gun, "game.Gun", "prefab", script::bind::AssetValue(Asset('1'))));
  ASSERT_TRUE(w.Set(gun, "game.Gun", "mode", script::vm::Value{1, 0}));
  for (int i = 0; i < 6; i++) w.Frame();
  // front() is not called on an empty list here: gtest evaluates the streamed message only when
  // the check fails.
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  // The two pooled copies are reused in turn: no third copy was built.
  int copies = 0;
  for (H n : w.s->PreOrder())
    if (w.s->Name(n).starts_with("Bullet")) copies++;
  EXPECT_EQ(copies, 2);
  H last = script::bind::NodeOf(*w.Field(gun, "game.Gun", "last"));
  EXPECT_TRUE(w.s->Enabled(last));
  // A reused copy's script starts again from its initial fields: Ready does not run
  // again, OnSpawned does.
  EXPECT_EQ(w.Field(last, "game.Bullet", "readies")->A, 0u);
  EXPECT_EQ(w.Field(last, "game.Bullet", "spawned")->A, 1u);
}

TEST(SpawnModule, InstancingAndSpawningShareOnePrefabLibrary) {
  testing::World w;
  w.assets.Put(Asset('1'), BulletDoc());
  w.Open();
  w.Run(kGame, {"Gun"});
  H gun = w.s->Child(w.s->Root(), "Gun");
  ASSERT_TRUE(w.Set(gun, "game.Gun", "prefab", script::bind::AssetValue(Asset('1'))));
  ASSERT_TRUE(w.Set(gun, "game.Gun", "mode", script::vm::Value{5, 0}));
  w.Frame();
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  // Two Instantiate calls and one Spawn share a single read of the asset.
  EXPECT_EQ(w.assets.reads[Asset('1')], 1);
  // Instantiate takes no identity, so the one Spawn leaves the counter at 1.
  EXPECT_EQ(w.svc().Counter(), 1u);
}

TEST(SpawnModule, ScriptCallsFault) {
  struct tc {
    int64_t mode;
    std::string fault;
  };
  // No branch handles mode 4, so Update falls through to its nil reference. Mode 3 runs with
  // prefab unset too, so the limit has to be checked before the prefab.
  for (const tc& c : {tc{3, "above the limit of 4096"}, tc{4, "spawn: prefab reference is nil"}}) {
    testing::World w;
    w.assets.Put(Asset('1'), BulletDoc("game.Bullet"));
    w.Open();
    w.Run(kGame, {"Gun"});
    H gun = w.s->Child(w.s->Root(), "Gun");
    ASSERT_TRUE(w.Set(gun, "game.Gun", "mode", script::vm::Value{uint64_t(c.mode), 0}));
    w.Frame();
    ASSERT_FALSE(w.faults.empty()) << c.mode;
    EXPECT_NE(w.faults.front().find(c.fault), std::string::npos) << w.faults.front();
  }
}

TEST(SpawnModule, OnlyPlayWorldsSpawn) {
  testing::World w;
  w.assets.Put(Asset('1'), BulletDoc());
  w.Open(false);
  EXPECT_EQ(Of(w.world), nullptr);
  w.Run(kGame, {"Gun"});
  H gun = w.s->Child(w.s->Root(), "Gun");
  // Mode 4 also passes a nil prefab, so the expected text shows that the check for Play comes
  // first.
  ASSERT_TRUE(w.Set(gun, "game.Gun", "mode", script::vm::Value{4, 0}));
  w.Frame();
  ASSERT_FALSE(w.faults.empty());
  EXPECT_NE(w.faults.front().find("spawning works only during Play"), std::string::npos) << w.faults.front();
}

TEST(SpawnModule, DetachRemovesTheService) {
  testing::World w;
  w.Open();
  ASSERT_NE(Of(w.world), nullptr);
  w.detach();
  w.detach = nullptr;
  EXPECT_EQ(Of(w.world), nullptr);
  w.Frame();  // the park system finds nothing and does nothing
}

}  // namespace
}  // namespace vorn::modules::spawn
