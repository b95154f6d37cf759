// The engine event queue: argument counts, receivers, delivery order, the preallocation
// warning, broadcast, and what happens to events whose node goes away.
#include <array>

#include "vorn/engine/recorder/recorder.hpp"
#include "vorn/script/runtime/harness_test.hpp"

namespace vorn::rttest::events {

// Notes encode who ran and with what: id 3 receiving 2 notes 302. The value 7 makes the handler
// raise another poke from inside a running call.
const char* const kListen = R"(package game

import "vorn/test"

script Listener {
	@export
	var id int
	var got int
	var who NodeRef

	func OnPoke(n int) {
		got = got + n
		test.Note(id * 100 + n)
		if n == 7 {
			test.Poke(8)
		}
	}

	func OnMeet(other NodeRef, what string) {
		who = other
		if what == "hello" {
			test.Note(5)
		}
	}

	func OnPose(t Transform2D, n int) {
		test.Note(n)
	}
}

script Deaf {
	var x int
}
)";

// Indices into the linked event table, so they must follow the order in which the harness bindings
// list the events.
constexpr uint16_t kPoke = 0, kMeet = 1, kPose = 2;

struct Events : World {
  void SetUp() override {
    World::SetUp();
    link(kListen);
  }
  void poke(H n, int64_t v) {
    const vm::Value a[] = {vm::Int(v)};
    r->Emit(n, kPoke, a);
  }
  void dispatch() {
    ++frameNo;
    r->DispatchEvents(ctx());
  }
};

TEST_F(Events, AnEventNeedsExactlyItsSlotCount) {
  const H n = node("n", {"game.Listener"});
  bindScene();
  engine::recorder::Recorder rec(16);
  r->SetRecorder(&rec);
  std::array<vm::Value, 5> args{};
  args[3] = vm::Int(4);
  // The transform takes three slots and the integer one, so only the span of 4 fits. The others
  // are dropped before the recorder, which therefore counts a single event.
  for (size_t count : {3, 5, 4}) r->Emit(n, kPose, std::span<const vm::Value>(args.data(), count));
  EXPECT_EQ(r->Pending(), 1);
  EXPECT_EQ(rec.Counts()[size_t(engine::recorder::Kind::Event)], 1u);
  dispatch();
  EXPECT_EQ(noted, (std::vector<int64_t>{4}));
}

TEST_F(Events, OnlyNodesWithListeningInstancesOrPendingSpawnQueue) {
  const H deaf = node("deaf", {"game.Deaf"});
  const H bare = s->Create({}, "bare");
  bindScene();
  engine::recorder::Recorder rec(16);
  r->SetRecorder(&rec);
  // It is queued because the Listener type handles the event, although Deaf does not.
  poke(deaf, 1);  // a receiver, and some linked type handles OnPoke: queued
  poke(bare, 1);  // no instances: counted, not queued
  EXPECT_EQ(r->Pending(), 1);
  EXPECT_EQ(rec.Counts()[size_t(engine::recorder::Kind::Event)], 2u);
  const H later = node("later", {"game.Listener"}, {IntProp("id", 3)});
  poke(later, 2);  // pending spawn: queued, delivered once the instance exists
  EXPECT_EQ(r->Pending(), 2);
  dispatch();
  // Both events leave the queue, but only the Listener's handler runs: 3 * 100 + 2 = 302, and one
  // event call is counted.
  EXPECT_EQ(noted, (std::vector<int64_t>{302}));
  EXPECT_EQ(r->Pending(), 0);
  EXPECT_EQ(r->EventCalls(), 1u);
}

TEST_F(Events, HandlersSeeTheirArgumentsAndEventsTheyRaiseWaitForTheNextFlush) {
  const H n = node("n", {"game.Listener"}, {IntProp("id", 1)});
  const H other = s->Create({}, "other");
  bindScene();
  // Runs inside OnPoke. Flush must return at once because the machine is busy, and the emitted
  // event has to stay queued.
  onPoke = [&](sc::bind::Ctx& c, int64_t v) {
    const int64_t before = r->Pending();
    r->Flush();  // a call is running: nothing happens
    EXPECT_EQ(r->Pending(), before);
    const vm::Value a[] = {vm::Int(v)};
    r->Emit(c.Node, kPoke, a);
  };
  const vm::Value meet[] = {sc::bind::NodeValue(other), r->Intern("hello")};
  r->Emit(n, kMeet, meet);
  poke(n, 7);
  dispatch();
  // The meeting notes 5 and the poke 1 * 100 + 7 = 107. The poke with 8 was raised during this
  // flush, so it remains pending and gives 108 only at the second dispatch.
  EXPECT_EQ(noted, (std::vector<int64_t>{5, 107}));
  EXPECT_EQ(r->Pending(), 1);
  EXPECT_EQ(r->Field(*r->InstanceOf(n, "game.Listener"), "who")->A, sc::bind::NodeValue(other).A);
  dispatch();
  EXPECT_EQ(noted, (std::vector<int64_t>{5, 107, 108}));
}

TEST_F(Events, OverflowWarnsOnceAndDropsNothing) {
  const H n = node("n", {"game.Listener"});
  bindScene();
  // One more than the 1024 preallocated events, so the last poke is the one that warns.
  for (int i = 0; i < 1025; ++i) poke(n, 1);
  EXPECT_EQ(r->Pending(), 1025);
  EXPECT_EQ(logs->count("WARN script event queue grew past its preallocated size events=1024"), 1);
  dispatch();
  EXPECT_EQ(r->Field(*r->InstanceOf(n, "game.Listener"), "got")->Int(), 1025);
  // The queue overruns its original size again, but the warning is given once per runtime.
  for (int i = 0; i < 2000; ++i) poke(n, 1);
  EXPECT_EQ(logs->count("script event queue grew"), 1);
}

TEST_F(Events, BroadcastReachesListeningNodesInScenePreOrder) {
  const H a = node("a", {"game.Listener"}, {IntProp("id", 1)});
  // Sits between a and b in pre-order and handles nothing. Emit alone would queue a poke for it;
  // Broadcast skips it, which leaves three events.
  node("deaf", {"game.Deaf"}, {}, a);
  node("b", {"game.Listener"}, {IntProp("id", 2)}, a);
  node("c", {"game.Listener"}, {IntProp("id", 3)});
  bindScene();
  const vm::Value v[] = {vm::Int(1)};
  r->Broadcast(kPoke, v);
  EXPECT_EQ(r->Pending(), 3);
  dispatch();
  EXPECT_EQ(noted, (std::vector<int64_t>{101, 201, 301}));
  EXPECT_TRUE(r->Listens(kPoke));
  EXPECT_FALSE(r->ListensOn(s->Root(), kPoke));
}

TEST_F(Events, EventsOfADestroyedNodeLeaveTheQueueUndelivered) {
  const H n = node("n", {"game.Listener"});
  bindScene();
  poke(n, 1);
  // Destroyed between queueing and dispatch, so there is no instance left to call, yet the event
  // must not linger in the queue.
  s->Destroy(n);
  dispatch();
  EXPECT_TRUE(noted.empty());
  EXPECT_EQ(r->Pending(), 0);
}

TEST_F(Events, InternGivesOneStaticValuePerText) {
  // Equal text must give an identical value, not merely equal characters, since the two values
  // themselves are compared.
  EXPECT_EQ(r->Intern("a"), r->Intern("a"));
  EXPECT_NE(r->Intern("a"), r->Intern("b"));
  EXPECT_TRUE(r->Intern("").IsZero());
}

}  // namespace vorn::rttest::events
