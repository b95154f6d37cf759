/*
 * Runs a small script game in a test world to check the tween, timer and action libraries from the
 * script side. Mover covers the normal path, with signals, waiting coroutines and a sequence, and
 * writes what it saw into script fields that the test reads back. Probe makes one bad call chosen
 * by its step field, and the tests compare the recorded fault text. A last test compares the
 * service's handle tags with the script ones.
 */
#include <gtest/gtest.h>

#include "vorn/modules/spawn/fixture_test.hpp"
#include "vorn/modules/tween/tween.hpp"

namespace vorn::modules::tween {
namespace {

using spawn::testing::Health;
using H = scene::NodeHandle;

// Mover tweens its own Health, waits on it and on a timer, connects to the signals and
// runs a sequence; Probe tries the bad calls one per frame.
const char* const kGame = R"(package game

import "vorn/tween"
import "vorn/timer"
import "vorn/action"
import "vorn/curve"

script Mover {
	var ended int
	var finished bool
	var fires int
	var waited int
	var nilDone bool
	var seqDone bool

	func Ready() {
		t := tween.ToFloat(node, "test.Health.hp", 10, 0.25, curve.Linear)
		t.Completed.Connect(Ended)
		var none tween.Tween
		nilDone = none.Done() && !none.Running()
		tm := timer.New(0.125).Repeat(3)
		tm.Fired.Connect(Fired)
		start Wait(t)
		a := action.Sequence().Wait(0.125).Then(tween.ToFloat(node, "test.Health.max", 0, 0.125, curve.Linear))
		start WaitAction(a)
	}
	func Ended(ok bool) {
		ended++
		finished = ok
	}
	func Fired(count int) { fires = count }
	func Wait(t tween.Tween) coroutine {
		yield t
		yield timer.Start(0.125)
		waited = 1
	}
	func WaitAction(a action.Action) coroutine {
		yield a
		seqDone = true
	}
}

script Probe {
	var step int
	func Update(dt float) {
		if step == 1 {
			tween.ToVec2(node, "test.Health.hp", Vec2{1, 1}, 1, curve.Linear)
		}
		if step == 2 {
			timer.Start(-1)
		}
		if step == 3 {
			t := tween.ToFloat(node, "test.Health.hp", 1, 1, curve.Linear)
			action.Sequence().Then(t).Then(t)
		}
	}
}
)";

struct ScriptTweens : ::testing::Test {
  // An empty body makes the fixture a concrete class, so BadCallsFault can create it as a local
  // object.
  void TestBody() override {}
  void open(bool play) {
    w.Open(play, {std::make_shared<Module>()});
    w.Run(kGame, {});
  }
  H node(const std::string& script) {
    H n = w.s->Create2D(w.s->Root(), script);
    auto* h = scene::Add<Health>(*w.s, n);
    // Both start values differ from the expected ends, hp going from 0 to 10 and max from 4 to 0,
    // so a tween that never ran would fail the test.
    h->hp = 0;
    h->max = 4;
    auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*w.s, n);
    c->Attachments.emplace();
    c->Attachments->push_back({"game." + script, true, {}, std::nullopt});
    w.Instantiate();
    return n;
  }
  int64_t field(H n, const char* script, const char* f) { return int64_t(w.Field(n, script, f)->A); }
  spawn::testing::World w;
};

TEST_F(ScriptTweens, ScriptsTweenWaitAndConnect) {
  open(true);
  H m = node("Mover");
  // 24 frames of 1/32 s make 0.75 s. The longest parts need about 0.375 s: three fires of 0.125 s,
  // or the 0.25 s tween plus a 0.125 s timer. The rest leaves room for frames lost between steps.
  for (int i = 0; i < 24; i++) w.Frame(1.0 / 32);
  EXPECT_TRUE(w.faults.empty()) << w.faults.front();
  EXPECT_FLOAT_EQ(w.health(m)->hp, 10);
  EXPECT_EQ(w.health(m)->max, 0);
  EXPECT_EQ(field(m, "game.Mover", "ended"), 1);
  EXPECT_EQ(field(m, "game.Mover", "finished"), 1);
  EXPECT_EQ(field(m, "game.Mover", "fires"), 3);
  EXPECT_EQ(field(m, "game.Mover", "waited"), 1);
  EXPECT_EQ(field(m, "game.Mover", "nilDone"), 1);
  EXPECT_EQ(field(m, "game.Mover", "seqDone"), 1);
}

TEST(ScriptTweenFaults, BadCallsFault) {
  const std::vector<std::string> want{"the value does not match the type of the property",
                                      "timer: duration must be zero or positive",
                                      "action: the tween has already started or belongs to another action"};
  for (size_t i = 0; i < want.size(); i++) {
    // A new world for each case keeps the fault list separate, so exactly one fault is expected
    // each time.
    ScriptTweens t;
    t.open(true);
    H p = t.node("Probe");
    // Index i selects step i + 1, so the order of want must follow the branches in Probe.
    ASSERT_TRUE(t.w.Set(p, "game.Probe", "step", script::vm::Value{i + 1, 0}));
    t.w.Frame();
    ASSERT_EQ(t.w.faults.size(), 1u) << i;
    EXPECT_NE(t.w.faults[0].find(want[i]), std::string::npos) << t.w.faults[0];
  }
}

TEST_F(ScriptTweens, OutsidePlayTheLibrariesFault) {
  // Opened without Play, so AttachWorld adds no service. Step 3 then faults at its first call,
  // tween.ToFloat.
  open(false);
  EXPECT_EQ(Of(w.world), nullptr);
  H p = node("Probe");
  ASSERT_TRUE(w.Set(p, "game.Probe", "step", script::vm::Value{3, 0}));
  w.Frame();
  ASSERT_FALSE(w.faults.empty());
  EXPECT_NE(w.faults[0].find("tweens and timers run only during Play"), std::string::npos) << w.faults[0];
}

// AttachWorld registers its alive probes under these tags, so they have to equal the ids of the
// script handle types.
TEST(TweenTags, TheServiceTagsAreTheScriptHandleTags) {
  EXPECT_EQ(TweenTag(), script::abi::HandleID("vorn/tween.Tween"));
  EXPECT_EQ(TimerTag(), script::abi::HandleID("vorn/timer.Timer"));
  EXPECT_EQ(ActionTag(), script::abi::HandleID("vorn/action.Action"));
}

}  // namespace
}  // namespace vorn::modules::tween
