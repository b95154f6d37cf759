// The script services: the fixed answers of a world without a runtime, and each adapter
// forwarding to the runtime the world publishes.
#include "vorn/modules/scripting/harness_test.hpp"
#include "vorn/modules/scripting/services.hpp"

namespace vorn::scripttest::services {

namespace scripting = vorn::modules::scripting;
namespace sig = vorn::contracts::signals;
using vm = script::vm::Value;

// Finds a service by identity and asks it for one of the interfaces it lists. One identity can
// serve several: "script.events" yields Sink, Listener and Strings pointers to the same adapter.
// Null when nothing is published under the identity.
template <class T>
T* serviceIn(engine::World* w, const char* id) {
  auto v = w->ServiceAny(id);
  return v ? v->Ptr<T>() : nullptr;
}

TEST(ScriptServices, FixedAnswersWithoutARuntime) {
  auto w = engine::NewWorld("w");
  scripting::PublishServices(*w);
  const H n{1, 1};
  auto* call = serviceIn<contracts::scriptcall::Caller>(w.get(), "script.call");
  auto* events = serviceIn<contracts::scriptevents::Sink>(w.get(), "script.events");
  auto* listen = serviceIn<contracts::scriptevents::Listener>(w.get(), "script.events");
  auto* strings = serviceIn<contracts::scriptevents::Strings>(w.get(), "script.events");
  auto* fields = serviceIn<contracts::scriptfields::Fields>(w.get(), "script.fields");
  auto* hub = serviceIn<sig::Hub>(w.get(), "signal.hub");
  auto* persist = serviceIn<contracts::persistence::Scripts>(w.get(), "script.persist");
  auto* pool = serviceIn<contracts::scriptpool::Lifecycle>(w.get(), "script.pool");
  auto* waker = serviceIn<contracts::scriptwait::Waker>(w.get(), "script.waker");
  // Checked with ASSERT because the pointers are dereferenced from here on.
  ASSERT_TRUE(call && events && listen && strings && fields && hub && persist && pool && waker);

  EXPECT_FALSE(call->Method(n, "Open", 1));
  // The reference is made up by hand, which does not matter here: without a runtime it is refused
  // before its content is looked at.
  EXPECT_FALSE(call->Call({n, 1, 0, 0}, {}));
  EXPECT_EQ(call->Generation(), 0u);
  // These three return nothing, so the test only shows that they can be called without a runtime.
  events->Emit(n, 0, {});
  events->Flush();
  waker->Complete(1, 2);
  EXPECT_FALSE(listen->ListensOn(n, 0));
  EXPECT_TRUE(strings->Intern("x").IsZero());
  EXPECT_FALSE(fields->ResolveField(n, "Mover", "speed"));
  contracts::scriptfields::Ref ref{n, 1, "game.Mover", "speed", script::abi::Kind::Float, 0, nullptr};
  EXPECT_FALSE(fields->LoadField(ref));
  EXPECT_FALSE(fields->StoreField(ref, script::vm::Int(1)));
  const sig::Source src{1, 5, 7};
  EXPECT_FALSE(hub->Wants(src));
  // The buffer belongs to the hub, so three slots are there even though no runtime window backs
  // them; Emit then drops the values.
  auto& args = hub->Args(3);
  EXPECT_EQ(args.size(), 3u);
  hub->Emit(src, 0, args);
  EXPECT_TRUE(hub->Connect(src, 0, [](std::span<const vm>) {}).IsZero());
  EXPECT_FALSE(hub->Connected(script::vm::Int(1)));
  // Probes need no runtime.
  EXPECT_TRUE(hub->HandleAlive(9, 1));
  // The probe accepts handle 1 only, so handle 2 of type 9 turns dead. Removing the probe below
  // makes handle 2 count as alive again.
  hub->Probe(9, [](uint64_t h) { return h == 1; });
  EXPECT_TRUE(hub->HandleAlive(9, 1));
  EXPECT_FALSE(hub->HandleAlive(9, 2));
  hub->Probe(9, nullptr);
  EXPECT_TRUE(hub->HandleAlive(9, 2));
  // Starts with one entry to show that the vector comes back untouched: the addresses are compared
  // to prove it is the same object, then the size.
  std::vector<contracts::persistence::ScriptValue> saved{{"a", "b", script::abi::Kind::Int, {}, ""}};
  EXPECT_EQ(&persist->Persisted(n, saved), &saved);
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_FALSE(persist->RestoreField(n, saved[0]));
  EXPECT_TRUE(pool->Park(n));
}

// The script the runtime tests share. Open adds to count and emits the new total, so Open(3) on a
// fresh door gives count 3 and Opened(3). Only count is marked for persistence; pings and last
// record what OnPing received.
const char* const kDoors = R"(package game

script Door {
	signal Opened(by int)
	@persist
	var count int
	var pings int
	var last int

	func Open(times int) {
		count = count + times
		Opened.Emit(count)
	}

	func OnPing(n int) {
		pings++
		last = n
	}
}
)";

// Runs a play world with two nodes: door carries the script, plain has none and serves as the
// counterexample.
class ScriptServicesWithRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT inside a helper ends only that helper, so the wrapper is needed to stop
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(w.Link(kDoors));
    door = w.Node("Door", {"game.Door"});
    plain = w.Node("Plain", {});
    ASSERT_NO_FATAL_FAILURE(w.Start());
    // Scripts get their instances during a frame, so one runs before the tests touch them.
    w.Frame();
  }
  template <class T>
  T* get(const char* id) {
    return serviceIn<T>(w.world, id);
  }

  PlayWorld w;
  H door, plain;
};

TEST_F(ScriptServicesWithRuntime, EventsStringsAndCalls) {
  auto* events = get<contracts::scriptevents::Sink>("script.events");
  auto* listen = get<contracts::scriptevents::Listener>("script.events");
  auto* strings = get<contracts::scriptevents::Strings>("script.events");
  const auto ping = w.demo->ping;
  EXPECT_TRUE(listen->ListensOn(door, ping));
  EXPECT_FALSE(listen->ListensOn(plain, ping));

  // OnPing takes one int. Sending both values is refused and sending the first alone is delivered,
  // so pings ends at 1 and last at 4; had both arrived, pings would be 2.
  const vm two[] = {script::vm::Int(4), script::vm::Int(5)};
  events->Emit(door, ping, two);  // one value too many: dropped
  events->Emit(door, ping, std::span(two, 1));
  // Comes before the checks so that they do not depend on Emit delivering at once.
  events->Flush();
  EXPECT_EQ(w.Field(door, "game.Door", "pings")->Int(), 1);
  EXPECT_EQ(w.Field(door, "game.Door", "last")->Int(), 4);

  EXPECT_EQ(strings->Intern("hello"), strings->Intern("hello"));
  EXPECT_FALSE(strings->Intern("hello").IsZero());
  EXPECT_TRUE(strings->Intern("").IsZero());

  auto* call = get<contracts::scriptcall::Caller>("script.call");
  // The parameter count is part of the lookup: Open takes one, so asking for two finds nothing.
  EXPECT_FALSE(call->Method(door, "Open", 2));
  EXPECT_FALSE(call->Method(door, "OnPing", 1));  // event handlers are not callable
  auto open = call->Method(door, "Open", 1);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Gen, call->Generation());
  const vm three = script::vm::Int(3);
  EXPECT_TRUE(call->Call(*open, std::span(&three, 1)));
  EXPECT_EQ(w.Field(door, "game.Door", "count")->Int(), 3);
  // Raising Gen by one imitates a reference from another generation; instance and index still fit,
  // so Gen alone causes the refusal.
  auto stale = *open;
  stale.Gen++;
  EXPECT_FALSE(call->Call(stale, std::span(&three, 1)));

  auto* fields = get<contracts::scriptfields::Fields>("script.fields");
  // Field lookup accepts the short script name, unlike ConnectScript in the next test, which wants
  // "game.Door".
  auto ref = fields->ResolveField(door, "Door", "count");
  ASSERT_TRUE(ref);
  EXPECT_TRUE(fields->StoreField(*ref, script::vm::Int(10)));
  EXPECT_EQ(fields->LoadField(*ref)->Int(), 10);
  EXPECT_FALSE(fields->ResolveField(door, "Door", "nothing"));
}

TEST_F(ScriptServicesWithRuntime, HubConnectionsEmitsAndProbes) {
  auto* hub = get<sig::Hub>("signal.hub");
  std::vector<int64_t> heard;
  const vm conn = hub->ConnectScript(door, "game.Door", "Opened", [&](std::span<const vm> a) {
    // The -1 marks an emission without arguments, so it would show up in the comparisons. The
    // handler refers to heard, which must live as long as the connection is used.
    heard.push_back(a.empty() ? -1 : a[0].Int());
  });
  ASSERT_FALSE(conn.IsZero());
  EXPECT_TRUE(hub->Connected(conn));
  EXPECT_TRUE(hub->ConnectScript(door, "Door", "Opened", [](std::span<const vm>) {}).IsZero());  // full name only
  EXPECT_TRUE(hub->ConnectScript(door, "game.Door", "Opened", nullptr).IsZero());

  auto* call = get<contracts::scriptcall::Caller>("script.call");
  const vm two = script::vm::Int(2);
  // Open(2) raises count from 0 to 2 and emits it. The value is in heard as soon as Call returns,
  // with no Flush between.
  ASSERT_TRUE(call->Call(*call->Method(door, "Open", 1), std::span(&two, 1)));
  EXPECT_EQ(heard, (std::vector<int64_t>{2}));

  // A host emission on the script's signal, with values taken from Args.
  const auto id = *w.r->InstanceOf(door, "game.Door");
  // With Kind 0, A carries the script instance's id. Signal 0 in the Emit below is Opened, the
  // only signal the script declares.
  const sig::Source src{0, id, 0};
  EXPECT_TRUE(hub->Wants(src));
  auto& args = hub->Args(1);
  args[0] = script::vm::Int(9);
  hub->Emit(src, 0, args);
  EXPECT_EQ(heard, (std::vector<int64_t>{2, 9}));

  hub->Disconnect(conn);
  EXPECT_FALSE(hub->Connected(conn));
  hub->Disconnect({});
  EXPECT_FALSE(hub->Connected({}));

  // A dead handle is refused before the runtime is asked.
  hub->Probe(77, [](uint64_t) { return false; });
  // Kind 2 with handle 1 of type 77: the probe above declares it dead, so the zero value comes
  // back although a runtime is present.
  EXPECT_TRUE(hub->Connect({2, 1, 77}, 0, [](std::span<const vm>) {}).IsZero());
}

TEST_F(ScriptServicesWithRuntime, PoolAndPersistence) {
  auto* pool = get<contracts::scriptpool::Lifecycle>("script.pool");
  auto* persist = get<contracts::persistence::Scripts>("script.persist");
  auto* fields = get<contracts::scriptfields::Fields>("script.fields");
  auto ref = fields->ResolveField(door, "game.Door", "count");
  ASSERT_TRUE(ref);
  ASSERT_TRUE(fields->StoreField(*ref, script::vm::Int(6)));

  std::vector<contracts::persistence::ScriptValue> saved;
  persist->Persisted(door, saved);
  // The script has three variables but only count is marked @persist, so one entry is expected.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Script, "game.Door");
  EXPECT_EQ(saved[0].Field, "count");
  EXPECT_EQ(saved[0].Value.Int(), 6);
  // A Float entry must not be restored into an int field. The unchanged Int entry is then restored
  // with 8, and the reference resolved earlier reads that value.
  auto wrongKind = saved[0];
  wrongKind.Kind = script::abi::Kind::Float;
  wrongKind.Value = script::vm::Int(1);
  EXPECT_FALSE(persist->RestoreField(door, wrongKind));
  saved[0].Value = script::vm::Int(8);
  EXPECT_TRUE(persist->RestoreField(door, saved[0]));
  EXPECT_EQ(fields->LoadField(*ref)->Int(), 8);

  // A node whose attachment appeared this frame has no instances yet: not parked.
  auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*w.s, plain);
  c->Attachments.emplace();
  c->Attachments->push_back({"game.Door", true, {}, std::nullopt});
  // The runtime is told of the attachment directly and no frame follows before Park, so the
  // instance is still to be made.
  w.r->OnAttachmentAdded(plain);
  EXPECT_FALSE(pool->Park(plain));

  EXPECT_TRUE(pool->Park(door));
  auto* events = get<contracts::scriptevents::Sink>("script.events");
  const vm one = script::vm::Int(1);
  events->Emit(door, w.demo->ping, std::span(&one, 1));
  // Gives the event a whole frame to arrive, so pings staying 0 shows that it was not merely late.
  w.Frame();
  EXPECT_EQ(w.Field(door, "game.Door", "pings")->Int(), 0);  // parked: no events
  pool->Revive(door);
  // The field held 8 before parking. The reference from the start of the test still works after
  // Revive and reads the initial 0.
  EXPECT_EQ(fields->LoadField(*ref)->Int(), 0);  // fields back to their initial values
}

}  // namespace vorn::scripttest::services
