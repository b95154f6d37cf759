// A play world with the spawning, tween and debug modules: a script pools copies of a
// prefab, spawns one every few frames, tweens each along an eased path, despawns it when
// its timer fires and draws debug lines and labels; then a keyframe of every stateful
// service, a run ahead, a rewind and the same run again ends in the same state hash.
#include <gtest/gtest.h>

#include "vorn/modules/debug/debug.hpp"
#include "vorn/modules/spawn/fixture_test.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/script/bind/pack.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::tween {
namespace {

using spawn::testing::Asset;
using spawn::testing::BulletDoc;
using H = scene::NodeHandle;

const char* const kShotsGame = R"(package game

import "vorn/scene"
import "vorn/tween"
import "vorn/timer"
import "vorn/curve"
import "vorn/debug"

script Bullet {
	var trips int
	func OnSpawned() {
		trips++
		p := node.Position()
		tween.Position(node, Vec2{p.X + 4, p.Y + 2}, 0.25, curve.InOutSine)
		start Expire()
	}
	func Expire() coroutine {
		yield timer.Start(0.375)
		scene.Despawn(node)
	}
	func Update(dt float) {
		debug.Pen("shots", 0)
		p := node.WorldPosition()
		debug.Line(p, Vec2{p.X, p.Y + 1}, Color{1, 0.5, 0, 1})
		debug.Text(p, "shot", Color{1, 1, 1, 1})
	}
}

script Gun {
	@export
	var prefab AssetRef<Prefab>
	var frames int
	var shots int
	func Ready() {
		scene.Pool(prefab, 4)
	}
	func Update(dt float) {
		frames++
		if frames % 3 == 0 {
			scene.Spawn(prefab, Vec2{float(shots), 0})
			shots++
		}
	}
}
)";

struct shotsKey {
  std::vector<std::shared_ptr<core::rewind::Key>> keys;
  core::clock::Time clock;
};

std::vector<core::rewind::Keyframer*> keyframers(spawn::testing::World& w) {
  return {w.s.get(), w.r.get(), spawn::Of(w.world), Of(w.world), debug::Of(w.world)};
}

core::rewind::Digest stateHash(spawn::testing::World& w) {
  core::rewind::Hasher h;
  for (auto* k : keyframers(w)) k->Hash(h);
  return h.Sum();
}

TEST(GameplayHelpersEndToEnd, PooledShotsTweenDespawnDrawAndReplay) {
  spawn::testing::World w;
  w.assets.Put(Asset('1'), BulletDoc("game.Bullet"));
  w.Open(true, {std::make_shared<Module>(), std::make_shared<debug::Module>()});
  w.Run(kShotsGame, {});
  H gun = w.s->Create2D(w.s->Root(), "Gun");
  auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*w.s, gun);
  c->Attachments.emplace();
  c->Attachments->push_back({"game.Gun", true, {}, std::nullopt});
  w.Instantiate();
  ASSERT_TRUE(w.Set(gun, "game.Gun", "prefab", script::bind::AssetValue(Asset('1'))));

  for (int i = 0; i < 40; i++) w.Frame(1.0 / 32);
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  // Shots come and go through the pool: a dozen shots, only a handful of copies (the four
  // pooled ahead and one more while the first were still parking).
  int copies = 0;
  for (H n : w.s->PreOrder())
    if (w.s->Name(n).starts_with("Bullet")) copies++;
  EXPECT_GE(copies, 4);
  EXPECT_LE(copies, 6);
  EXPECT_GE(w.Field(gun, "game.Gun", "shots")->A, 12u);
  debug::Service* dbg = debug::Of(w.world);
  ASSERT_NE(dbg, nullptr);
  EXPECT_GT(dbg->Live(), 0);
  EXPECT_GT(Of(w.world)->Tweens() + Of(w.world)->Timers(), 0);

  // Keyframe, a run ahead, rewind, the same run: the same state.
  shotsKey k;
  for (auto* kf : keyframers(w)) k.keys.push_back(kf->Capture(nullptr));
  k.clock = *w.world->Time;
  const auto atKey = stateHash(w);
  for (int i = 0; i < 12; i++) w.Frame(1.0 / 32);
  const auto ahead = stateHash(w);
  EXPECT_NE(ahead, atKey);
  auto kfs = keyframers(w);
  for (size_t i = 0; i < kfs.size(); i++) kfs[i]->Restore(*k.keys[i]);
  *w.world->Time = k.clock;
  EXPECT_EQ(stateHash(w), atKey);
  for (int i = 0; i < 12; i++) w.Frame(1.0 / 32);
  EXPECT_EQ(stateHash(w), ahead);
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
}

}  // namespace
}  // namespace vorn::modules::tween
