// State machines driving script hooks by name through the frame loop, their queued
// transitions and the validation of their states.
#include "vorn/modules/gameplay/fixture_test.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::gameplay::gptest {
namespace {

// Each hook appends its digit to trace: +Idle 1, -Idle 2, +Run 3, -Run 4; A and B ask for
// each other on entry, forever.
const char* const kHooks = R"(package game

script Brain {
	var trace int
	var changes int
	var fixedRun int
	var updates int

	func Ready() {
		node.Get<StateMachine>().Changed.Connect(OnChanged)
	}

	func EnterIdle() {
		trace = trace * 10 + 1
	}

	func ExitIdle() {
		trace = trace * 10 + 2
	}

	func EnterRun() {
		trace = trace * 10 + 3
	}

	func ExitRun() {
		trace = trace * 10 + 4
	}

	func EnterA() {
		node.Get<StateMachine>().Go("B")
	}

	func EnterB() {
		node.Get<StateMachine>().Go("A")
	}

	func FixedRun(dt float) {
		fixedRun++
	}

	func UpdateIdle() {
		updates++
	}

	func OnChanged(from int, to int) {
		changes++
	}
}
)";

// Fixture for the state machine tests: one play world with a node that carries both the linked
// script and the StateMachine.
struct brain {
  World w;
  H n;
  // The asserts are why this is a separate void method: a fatal check only leaves the function it
  // stands in, so callers wrap open() in ASSERT_NO_FATAL_FAILURE too.
  void open() {
    ASSERT_NO_FATAL_FAILURE(w.Open());
    ASSERT_NO_FATAL_FAILURE(w.Link(kHooks));
    n = w.Node("Brain", {0, 0}, {"game.Brain"});
    StateMachine* m = scene::Add<StateMachine>(*w.s, n);
    *m = DefaultStateMachine();
    // The order fixes the indices: Run is 1, which the first test checks through Index.
    m->States = {"Idle", "Run", "A", "B"};
    ASSERT_NO_FATAL_FAILURE(w.Start());
  }
  // Looks the component up afresh on each call, so the tests hold no pointer across frames.
  StateMachine& m() { return *w.Get<StateMachine>(n); }
  int64_t field(std::string_view f) { return w.Field(n, "game.Brain", f)->Int(); }
};

TEST(StateMachine, EntersTheInitialStateAndRunsHooksByName) {
  brain b;
  ASSERT_NO_FATAL_FAILURE(b.open());
  EXPECT_FALSE(b.m().Is("Idle")) << "not started before the first update pass";
  b.w.Frame();
  EXPECT_TRUE(b.m().Is("Idle"));
  EXPECT_EQ(b.field("trace"), 1);
  // Go only queues; the switch happens in the frames below. The failed Go after it must leave this
  // request in place.
  EXPECT_TRUE(b.m().Go("Run"));
  EXPECT_FALSE(b.m().Go("Nope"));
  b.w.Frames(3);
  EXPECT_EQ(b.m().Current, "Run");
  EXPECT_EQ(b.m().Previous, "Idle");
  EXPECT_EQ(b.m().Index, 1);
  // Read digit by digit: 1, then 1 * 10 + 2 = 12, then 12 * 10 + 3 = 123, so ExitIdle ran before
  // EnterRun.
  EXPECT_EQ(b.field("trace"), 123);
  // One change is Idle to Run; entering the initial state adds nothing to the count.
  EXPECT_EQ(b.field("changes"), 1);
  EXPECT_GE(b.field("fixedRun"), 2);
  EXPECT_EQ(b.field("updates"), 0) << "UpdateIdle takes no step, so it is no hook";
  EXPECT_GT(b.m().Time, 0);
  // The current state again changes nothing.
  const float t = b.m().Time;
  // Asking for the current state returns true, yet Time keeps growing and Changed stays silent.
  EXPECT_TRUE(b.m().Go("Run"));
  b.w.Frame();
  EXPECT_GT(b.m().Time, t);
  EXPECT_EQ(b.field("changes"), 1);
}

TEST(StateMachine, ChainedRequestsStopAtEightPerApply) {
  brain b;
  ASSERT_NO_FATAL_FAILURE(b.open());
  b.w.Frame();
  b.m().Go("A");
  // Called directly instead of through Frame(), so exactly one update pass is measured.
  b.w.svc()->FSMUpdate(float(kStep));
  EXPECT_EQ(b.field("changes"), 16) << "eight before and eight after the Update hook";
  // Odd changes enter A and even ones B, so the sixteenth enters B, whose EnterB has already asked
  // for A again.
  EXPECT_GT(b.m().st.queued, 0) << "the ninth request waits";
}

TEST(StateMachine, ValidationNamesTheFirstProblem) {
  struct tc {
    std::vector<std::string> states;
    std::string initial;
    std::string want;
  };
  // The last case is the valid one: an empty Initial is accepted when there are states.
  for (const tc& c : {tc{{}, "", "State Machine: has no states"}, tc{{"A", ""}, "A", "State Machine: a state has no name"},
                      tc{{"A", "B", "A"}, "A", "State Machine: state A is listed twice"},
                      tc{{"A", "B"}, "C", "State Machine: Initial C is not one of the states"},
                      tc{{"A", "B"}, "", ""}}) {
    StateMachine m = DefaultStateMachine();
    m.States = c.states;
    m.Initial = c.initial;
    auto d = validateFSM({}, &m);
    if (c.want.empty()) {
      EXPECT_TRUE(d.empty());
      continue;
    }
    // Fatal on purpose, since d[0] below would read past an empty result.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Code, "GMP005");
    EXPECT_EQ(d[0].Message, c.want);
  }
}

}  // namespace
}  // namespace vorn::modules::gameplay::gptest
