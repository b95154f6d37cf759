// Host signals and the signal bridge: scripts connected to component signals, host
// handlers, emits that re-enter themselves, faulting handlers, script signals and host
// calls into script methods.
#include <stdexcept>

#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::signals {

// The field zero is never assigned, so OnBump(13) notes 13 and then faults on the division.
// OnBump(21) calls back into the host through test.Poke, which lets a test emit again from inside
// a handler. Ready connects only when the node has a Body at that moment.
const char* const kSignals = R"(package game

import "vorn/test"

script Sig {
	signal Fired(n int)
	var total int
	var link Connection
	var zero int

	func Ready() {
		if node.Has<Body>() {
			b := node.Get<Body>()
			link = b.Bumped.Connect(OnBump)
		}
	}

	func OnBump(n int) {
		total = total + n
		test.Note(n)
		if n == 13 {
			total = total / zero
		}
		if n == 21 {
			test.Poke(n)
		}
	}

	func Fire(n int) {
		Fired.Emit(n)
	}

	func Update(dt float) {
	}
}

script Door {
	var count int

	func Open(times int) {
		count = count + times
	}
}

script Switch {
	func Ready() {
		d := node.GetScript<Door>()
		d.Open(2)
	}
}
)";

// Gives each test two nodes, a and b, that both carry game.Sig and a Body. Tests call start
// themselves, so that they can pass machine options or link the scripts on a different node set.
struct Signals : World {
  H a{}, b{};
  uint64_t bodyType = 0;

  void SetUp() override {
    World::SetUp();
    bodyType = reg->ByName("phys.Body")->ID;
  }
  void start(vm::Options o = {}) {
    makeRuntime(o);
    link(kSignals);
    a = node("a", {"game.Sig"});
    scene::Add<Body>(*s, a);
    b = node("b", {"game.Sig"});
    scene::Add<Body>(*s, b);
    // Both bodies are in place before bindScene and the first frame, because Ready looks for a
    // Body once and does not retry.
    s->Flush();
    bindScene();
    frame();
  }
  // Emits signal 0 of the Body on node n. The source is kind 1, the node's word and the component
  // type. The argument window must be filled before EmitHost is called with it.
  void bump(H n, int64_t v) {
    auto w = r->SignalArgs(1);
    w[0] = vm::Int(v);
    r->EmitHost(1, sc::bind::NodeValue(n).A, bodyType, 0, w);
  }
  // Dereferences both lookups unchecked, so the node needs a game.Sig instance that InstanceOf can
  // find.
  vm::Value linkOf(H n) { return *r->Field(*r->InstanceOf(n, "game.Sig"), "link"); }
};

TEST_F(Signals, ScriptsHandleComponentSignalsUntilTheComponentGoes) {
  start();
  bump(a, 3);
  bump(b, 4);
  EXPECT_EQ(noted, (std::vector<int64_t>{3, 4}));
  EXPECT_TRUE(r->WantsSignal(1, sc::bind::NodeValue(a).A, bodyType));
  // The connection value is copied out while the Body exists, so that the same value can be tested
  // again after the removal.
  const vm::Value conn = linkOf(a);
  EXPECT_TRUE(r->SignalConnected(conn));
  scene::Remove<Body>(*s, a);
  s->Flush();
  EXPECT_FALSE(r->SignalConnected(conn));
  EXPECT_FALSE(r->WantsSignal(1, sc::bind::NodeValue(a).A, bodyType));
  bump(a, 5);
  // The count stays at the two notes from 3 and 4: the emit of 5 found no handler.
  EXPECT_EQ(noted.size(), 2u);
}

TEST_F(Signals, AFailingHostHandlerIsDisconnectedAndTheOthersStillRun) {
  start();
  int calls = 0;
  const uint64_t src = sc::bind::NodeValue(a).A;
  // This handler sits between the script's own, connected in Ready, and the good one below, so its
  // exception must not cut the delivery short.
  const vm::Value bad = r->ConnectHost(1, src, bodyType, 0, [](std::span<const vm::Value>) {
    throw std::runtime_error("boom");
  });
  const vm::Value good = r->ConnectHost(1, src, bodyType, 0, [&](std::span<const vm::Value> args) {
    calls++;
    EXPECT_EQ(args[0].Int(), 9);
  });
  EXPECT_TRUE(r->ConnectHost(1, src, bodyType, 5, [](std::span<const vm::Value>) {}).IsZero());  // no such signal
  bump(a, 9);
  bump(a, 9);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(r->SignalConnected(bad));
  EXPECT_TRUE(r->SignalConnected(good));
  // Two emits but one log line: the first disconnects the handler, so the second does not reach
  // it.
  EXPECT_EQ(logs->count("ERROR signal handler panicked and is disconnected signal=Bumped panic=boom"), 1);
  EXPECT_EQ(noted, (std::vector<int64_t>{9, 9}));  // the script's handler too
}

TEST_F(Signals, AFaultingHandlerStopsOnlyItsOwnInstance) {
  start();
  // Connected after the script's handler, so its -1 lands behind the 13 and shows that delivery
  // went on past the fault.
  r->ConnectHost(1, sc::bind::NodeValue(a).A, bodyType, 0, [&](std::span<const vm::Value>) { noted.push_back(-1); });
  bump(a, 13);
  EXPECT_EQ(noted, (std::vector<int64_t>{13, -1}));
  EXPECT_EQ(r->StateOf(*r->InstanceOf(a, "game.Sig")), rt::StateFaulted);
  EXPECT_EQ(r->StateOf(*r->InstanceOf(b, "game.Sig")), rt::StateRunning);
}

TEST_F(Signals, AHostEmitThatReEntersItselfIsDroppedAtTheCallDepthLimit) {
  // A low limit keeps the recursion short. Each round goes from OnBump through test.Poke and
  // onPoke back to bump with the same value 21, so nothing but the limit ends it.
  start(vm::Options{.MaxCallDepth = 8});
  int depth = 0;
  onPoke = [&](sc::bind::Ctx&, int64_t v) {
    depth++;
    bump(a, v);
  };
  bump(a, 21);
  // Checks only that the emits really nested. The exact number of rounds depends on how the call
  // depth is counted.
  EXPECT_GT(depth, 2);
  EXPECT_EQ(logs->count("ERROR signal re-emits itself without end, the emit is dropped"), 1);
  // Hitting the limit drops one emit and logs it. It is not a script fault, so the instance keeps
  // running and nothing is reported.
  EXPECT_EQ(r->StateOf(*r->InstanceOf(a, "game.Sig")), rt::StateRunning);
  EXPECT_TRUE(reported.empty());
  // The argument windows all came back.
  const vm::Value* first = r->SignalArgs(1).data();
  // Taken while the one-value window above is still out, so an empty window must begin exactly one
  // value further on.
  const vm::Value* second = r->SignalArgs(0).data();
  EXPECT_EQ(second, first + 1);
}

TEST_F(Signals, HostHandlersOnScriptSignalsAndHostCallsIntoScripts) {
  start();
  std::vector<int64_t> got;
  const vm::Value c = r->ConnectScriptHost(a, "game.Sig", "Fired", [&](std::span<const vm::Value> args) {
    got.push_back(args[0].Int());
  });
  EXPECT_FALSE(c.IsZero());
  EXPECT_TRUE(r->ConnectScriptHost(a, "game.Sig", "Nope", [](std::span<const vm::Value>) {}).IsZero());
  auto m = r->Method(a, "Fire", 1);
  ASSERT_TRUE(m);
  const vm::Value arg[] = {vm::Int(6)};
  // Fire(6) emits Fired, and the host handler has run by the time CallMethod returns, which is why
  // got can be checked at once.
  EXPECT_TRUE(r->CallMethod(*m, arg));
  EXPECT_EQ(got, (std::vector<int64_t>{6}));
  r->DisconnectSignal(c);
  // The method itself still runs and succeeds after the disconnect. Its emit just has no listener
  // left, so got keeps its single entry.
  EXPECT_TRUE(r->CallMethod(*m, arg));
  EXPECT_EQ(got.size(), 1u);
  // Life-cycle methods, handlers and wrong counts are not callable from the host.
  EXPECT_FALSE(r->Method(a, "Update", 1));
  EXPECT_FALSE(r->Method(a, "Fire", 2));
  EXPECT_FALSE(r->Method(a, "Missing", 0));
}

TEST_F(Signals, ScriptsFindAndCallOtherScriptsOnTheirNode) {
  makeRuntime();
  link(kSignals);
  const H n = node("n", {"game.Door", "game.Switch"});
  bindScene();
  frame();
  // Switch.Ready finds the Door on its own node and calls Open(2), which takes count from 0 to 2.
  EXPECT_EQ(field(n, "game.Door", "count"), 2);
  EXPECT_TRUE(reported.empty());
}

TEST_F(Signals, CoroutineStatsAreZeroWithoutAMachine) {
  const sc::coroutine::Stats st = r->CoStats();
  EXPECT_EQ(st.Live, 0);
  EXPECT_EQ(st.Resumed, 0u);
  r->Complete(1, 2);  // nobody waits: nothing happens
}

}  // namespace vorn::rttest::signals

namespace vorn::rttest::coroutines {

// Both coroutines loop forever, so they end only with their owner. Walk adds a step after every
// two frames and Drill after every fixed step.
const char* const kCo = R"(package game

script Walker {
	var steps int
	var fixedSteps int

	func Ready() {
		start Walk()
		start Drill()
	}

	func Walk() coroutine {
		for {
			yield frames(2)
			steps++
		}
	}

	func Drill() coroutine {
		for {
			yield fixed(1)
			fixedSteps++
		}
	}
}
)";

TEST_F(World, CoroutinesResumeInTheirPassesAndStopWithTheirOwner) {
  link(kCo);
  const H n = node("n", {"game.Walker"});
  bindScene();
  for (int i = 0; i < 7; ++i) frame();
  // Seven frames at one step per two frames give 3, as the last odd frame completes no pair. The
  // fixed count ends one below the number of frames.
  EXPECT_EQ(field(n, "game.Walker", "steps"), 3);
  EXPECT_EQ(field(n, "game.Walker", "fixedSteps"), 6);
  EXPECT_EQ(r->CoStats().Live, 2);
  s->Destroy(n);
  frame();
  EXPECT_EQ(r->CoStats().Live, 0);
}

}  // namespace vorn::rttest::coroutines
