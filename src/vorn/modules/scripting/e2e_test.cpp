// A script package compiled from source, attached to the nodes of a play world's scene,
// run frame after frame through the engine's frame loop: fields, signals, engine events,
// coroutines waiting frames and game time, a fault reported with its script stack, a
// script stopped by the instruction budget, then a rewind to a keyframe and a replay
// that ends in the same state hash.
#include "vorn/contracts/scriptevents/scriptevents.hpp"
#include "vorn/contracts/scriptfields/scriptfields.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/modules/scripting/harness_test.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"

namespace vorn::scripttest::e2e {

const char* const kGame = R"(package game

import "vorn/scene"
import "vorn/rand"

script Mover {
	@export
	var speed float = 2
	var moved int
	var afterFrames int
	var afterTime int
	var pinged int
	signal Arrived(n int)

	func Ready() {
		start Waiter()
	}

	func Update(dt float) {
		p := node.Position()
		node.SetPosition(Vec2{p.X + speed, p.Y + rand.Float()})
		moved++
		if moved == 3 {
			Arrived.Emit(moved)
		}
	}

	func OnPing(n int) {
		pinged = pinged + n
	}

	func Waiter() coroutine {
		yield frames(2)
		afterFrames = moved
		yield wait(0.125)
		afterTime = moved
	}
}

script Watcher {
	var heard int
	var tagged int

	func Ready() {
		runner := scene.Find("Runner")
		m := runner.GetScript<Mover>()
		m.Arrived.Connect(Heard)
		node.AddTag("Enemy.Flying")
		out := []NodeRef{nil, nil, nil, nil}
		tagged = scene.WithTag("Enemy", out)
	}

	func Heard(n int) {
		heard = heard + n
	}
}

script Broken {
	var zero int
	var count int

	func Update(dt float) {
		count++
		if count == 2 {
			Explode()
		}
	}

	func Explode() {
		count = count / zero
	}
}

script Looper {
	var spins int

	func Update(dt float) {
		for {
			spins++
		}
	}
}
)";

// The state that rewind restores: the scene, the runtime, the world's clock and random
// source.
struct keyframe {
  std::shared_ptr<core::rewind::Key> scene, scripts;
  core::clock::Time clock;
  uint64_t random = 0;
};

core::rewind::Digest stateHash(PlayWorld& w) {
  auto h = core::rewind::NewHasher();
  w.s->Hash(h);
  w.r->Hash(h);
  return h.Sum();
}

TEST(ScriptsEndToEnd, RunThroughTheFrameLoopAndReplayFromAKeyframe) {
  PlayWorld w;
  ASSERT_NO_FATAL_FAILURE(w.Open({.Seed = 7}));
  ASSERT_NO_FATAL_FAILURE(w.Link(kGame));
  const H runner = w.Node("Runner", {"game.Mover"});
  const H watcher = w.Node("Watcher", {"game.Watcher"});
  const H broken = w.Node("Broken", {"game.Broken"});
  w.Node("Looper", {"game.Looper"});
  ASSERT_NO_FATAL_FAILURE(w.Start());

  for (int i = 0; i < 3; ++i) w.Frame();

  // Fields and the signal one script emits to another's handler.
  EXPECT_EQ(w.Field(runner, "game.Mover", "moved")->Int(), 3);
  EXPECT_FLOAT_EQ(w.s->Local(runner).Position.X, 6);
  EXPECT_EQ(w.Field(watcher, "game.Watcher", "heard")->Int(), 3);
  EXPECT_EQ(w.Field(watcher, "game.Watcher", "tagged")->Int(), 1);
  EXPECT_TRUE(w.s->HasTag(watcher, "Enemy"));

  // The fields service reaches the same field.
  auto fields = engine::ServiceOf<contracts::scriptfields::Fields>(w.world, "script.fields");
  ASSERT_TRUE(fields);
  auto ref = fields->ResolveField(runner, "Mover", "moved");
  ASSERT_TRUE(ref);
  EXPECT_EQ(fields->LoadField(*ref)->Int(), 3);

  // An engine event queued through the events service reaches the handler in the frame.
  auto events = engine::ServiceOf<contracts::scriptevents::Sink>(w.world, "script.events");
  ASSERT_TRUE(events);
  const script::vm::Value five = script::vm::Int(5);
  events->Emit(runner, w.demo->ping, std::span(&five, 1));
  w.Frame();
  EXPECT_EQ(w.Field(runner, "game.Mover", "pinged")->Int(), 5);

  // Both faulting scripts stopped, each reported with its code; the others ran on.
  ASSERT_EQ(w.faults.size(), 2u);
  EXPECT_EQ(w.faults[0].Type, "game.Looper");
  EXPECT_NE(w.faults[0].Fault.Text().find("VNS6001"), std::string::npos) << w.faults[0].Fault.Text();
  EXPECT_EQ(w.faults[1].Type, "game.Broken");
  EXPECT_EQ(w.faults[1].Path, "/Broken");
  EXPECT_EQ(w.r->StateOf(*w.r->InstanceOf(broken, "game.Broken")), rt::StateFaulted);
  EXPECT_EQ(w.logs->count("ERROR [script] script stopped:"), 2);
  bool stacked = false;
  for (const auto& l : w.logs->all)
    if (l.find("code=VNS6006") != std::string::npos) {
      // The script stack names the faulting function inside the one that called it.
      const auto inner = l.find("Explode (");
      const auto outer = l.find("Update (");
      stacked = inner != std::string::npos && outer != std::string::npos && inner < outer;
    }
  EXPECT_TRUE(stacked);
  EXPECT_EQ(w.Field(runner, "game.Mover", "moved")->Int(), 4);

  // The coroutine, started by Ready in frame 1, waited two frames (resuming after
  // frame 3's Update), then four frames' worth of game time.
  EXPECT_EQ(w.Field(runner, "game.Mover", "afterFrames")->Int(), 3);
  for (int i = 0; i < 6; ++i) w.Frame();
  EXPECT_EQ(w.Field(runner, "game.Mover", "afterTime")->Int(), 7);

  // Keyframe, six frames, rewind, the same six frames: the same state.
  keyframe k{w.s->Capture(nullptr), w.r->Capture(nullptr), *w.world->Time, w.random.State()};
  const auto atKey = stateHash(w);
  for (int i = 0; i < 6; ++i) w.Frame();
  const auto ahead = stateHash(w);
  const auto pos = w.s->Local(runner).Position;
  EXPECT_NE(ahead, atKey);

  w.s->Restore(*k.scene);
  w.r->Restore(*k.scripts);
  *w.world->Time = k.clock;
  w.random.SetState(k.random);
  EXPECT_EQ(stateHash(w), atKey);
  for (int i = 0; i < 6; ++i) w.Frame();
  EXPECT_EQ(stateHash(w), ahead);
  EXPECT_EQ(w.s->Local(runner).Position.Y, pos.Y);
  EXPECT_EQ(w.Field(runner, "game.Mover", "moved")->Int(), 16);
}

}  // namespace vorn::scripttest::e2e
