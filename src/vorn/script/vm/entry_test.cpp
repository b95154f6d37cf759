/*
 * Tests how the machine behaves around host functions: how their errors and throws become faults,
 * which entries are refused, and how nested calls share stack, depth, budget and heap limit. Each
 * test builds a machine through the fixture, sets body as the behaviour of t.host, and calls
 * "outer", which reaches it through "mid". The results and fault stacks then show whether the
 * script frames came through undamaged. body must be set before the script runs, as the registered
 * host function forwards to it.
 */
#include <stdexcept>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/vm/harness_test.hpp"

namespace vorn::script::vm {
namespace {

using namespace testing;
namespace errs = core::errs;

// A module whose "outer" calls "mid", which calls host function t.host with its
// argument, on lines 10, 20 and 30; "handler" scribbles over its own registers.
bc::Module HostModule() {
  bc::Module src = bc::NewModule("game/t");
  src.Imports = {{"t", "host", abi::Sig(TR("int"), {TR("int")})}};
  src.Functions.push_back(Fn("outer", 1, 1, 4, [](vasm::Builder& b) {
    b.SetLine(10);
    // R1 and R2 hold marker values across the call; if something overwrites them, the sum returned
    // below changes.
    b.AsBx(O::LOADI, 1, 111);
    b.AsBx(O::LOADI, 2, 222);
    b.ABC(O::MOVE, 3, 0, 0);
    b.ABx(O::CALL, 3, 1);
    b.ABC(O::ADDI, 3, 3, 1);
    b.ABC(O::ADDI, 3, 3, 2);  // result + 333 when R1 and R2 survived
    b.ABC(O::RET, 3, 1, 0);
  }, {.File = "outer.vns"}));
  src.Functions.push_back(Fn("mid", 1, 1, 2, [](vasm::Builder& b) {
    b.SetLine(20);
    b.ABC(O::MOVE, 1, 0, 0);
    b.SetLine(21);
    b.ABx(O::CALLH, 1, 0);
    b.ABC(O::RET, 1, 1, 0);
  }, {.File = "mid.vns"}));
  src.Functions.push_back(Fn("handler", 1, 0, 8, [](vasm::Builder& b) {
    b.SetLine(30);
    // Fills every register but the argument with -1, so a window overlapping a caller's registers
    // would spoil the caller's result.
    for (int r = 1; r < 8; r++) b.AsBx(O::LOADI, r, -1);
    b.ABC(O::RET, 0, 0, 0);
  }, {.File = "h.vns"}));
  src.Functions.push_back(Fn("spin", 0, 0, 1, [](vasm::Builder& b) {
    b.SetLine(40);
    // Jumps back to itself for ever, so only the instruction budget can stop it.
    b.AsBx(O::JMP, 0, -1);
  }, {.File = "spin.vns"}));
  return src;
}

// Members are destroyed in reverse order, so the machine goes before the hosts and the body it was
// loaded with.
struct HostFixture : ::testing::Test {
  Hosts hosts;
  std::function<errs::Status(Machine&, std::span<Value>)> body;
  std::unique_ptr<Machine> m;
  std::vector<Module*> mods;

  void Make(Options o = {}) {
    // The lambda reads body at call time, so a test can swap the behaviour after Make without
    // loading the module again.
    hosts.Add("t.host", [this](Machine& mc, std::span<Value> w) { return body(mc, w); });
    m = std::make_unique<Machine>(o);
    mods = LoadAll(*m, {HostModule()}, &hosts);
  }
  const Func* fn(const char* name) { return mods[0]->Func(name); }
  errs::Result<std::span<const Value>> outer(int64_t x) { return m->Call(fn("outer"), std::vector<Value>{Int(x)}); }
};

TEST_F(HostFixture, HostResultsAndErrorsBecomeFaultsWithTheScriptStack) {
  Make();
  struct Case {
    const char* what;
    std::function<errs::Status(Machine&, std::span<Value>)> body;
    const char* code;
    const char* msg;  // prefix of the message
  };
  const Case cases[] = {
      {"returns a plain error", [](Machine&, std::span<Value>) -> errs::Status { return std::unexpected(errs::Plain("no target")); },
       "VNS6010", "no target"},
      {"returns a fault",
       [](Machine&, std::span<Value>) -> errs::Status {
         // The fault sits inside a plain error, yet its own code and message must come out, not
         // VNS6010 and "wrapped".
         return std::unexpected(errs::Plain("wrapped", NewFault("VNS6004", "node reference is nil")));
       },
       "VNS6004", "node reference is nil"},
      {"throws a panic", [](Machine&, std::span<Value>) -> errs::Status { throw errs::Panic("index 3 of 2"); }, "VNS6002",
       "native binding panicked: index 3 of 2"},
      {"throws a standard exception",
       [](Machine&, std::span<Value>) -> errs::Status { throw std::out_of_range("vector::at"); }, "VNS6002",
       "native binding panicked: vector::at"},
  };
  for (const Case& c : cases) {
    body = c.body;
    auto r = outer(1);
    ASSERT_FALSE(r) << c.what;
    const Fault& f = FaultOf(r.error());
    EXPECT_EQ(f.Code, c.code) << c.what;
    EXPECT_EQ(f.Message, c.msg) << c.what;
    // Only failures by throwing carry a host stack in Detail; returned errors leave it empty.
    EXPECT_EQ(f.Detail.empty(), std::string(c.code) != "VNS6002") << c.what;
    // Just the two script frames are listed, innermost first; the host function has no entry of
    // its own.
    ASSERT_EQ(f.Stack.size(), 2u) << c.what;
    EXPECT_EQ(f.Stack[0].Function, "mid");
    EXPECT_EQ(f.Stack[0].Line, 21);
    EXPECT_EQ(f.Stack[1].Function, "outer");
    EXPECT_EQ(f.Stack[1].Line, 10);
    EXPECT_EQ(f.Text(), std::string(c.code) + ": " + f.Message + " (mid at mid.vns:21)");
    EXPECT_FALSE(m->Busy());
  }
  // One fault for each of the four cases, with none counted twice on the way out.
  EXPECT_EQ(m->Stats().Faults, 4u);

  body = [](Machine&, std::span<Value> w) -> errs::Status {
    w[0] = Int(w[0].Int() * 2);
    return {};
  };
  auto r = outer(5);
  ASSERT_TRUE(r) << r.error().Text();
  // 5 doubled by the host is 10, and 111 + 222 from the surviving registers make it 343.
  EXPECT_EQ((*r)[0], Int(343));
}

TEST_F(HostFixture, EntryRefusalsLeaveTheMachineAlone) {
  Make();
  errs::Error inner;
  bool collected = true;
  // Nothing refers to this string, so a collection that really ran would free it; finding it later
  // proves that Collect did nothing.
  const Value garbage = m->NewString("unreachable");
  body = [&](Machine& mc, std::span<Value>) -> errs::Status {
    auto r = mc.Call(fn("outer"), std::vector<Value>{Int(1)});
    if (!r) inner = r.error();
    collected = mc.Collect(nullptr);  // never while a call runs
    return {};
  };
  // The outer call still succeeds, as the refused inner one leaves no fault behind in the machine.
  ASSERT_TRUE(outer(1));
  EXPECT_FALSE(collected);
  EXPECT_TRUE(m->Str(garbage).second);
  const Fault& busy = FaultOf(inner);
  EXPECT_EQ(busy.Code, "VNS6009");
  EXPECT_EQ(busy.Message, "the machine is already running a call");
  EXPECT_TRUE(busy.Stack.empty());

  struct Case {
    const Func* f;
    std::vector<Value> args;
    const char* msg;
  };
  const Case refused[] = {
      {nullptr, {}, "function is missing, is a coroutine or the argument count does not match"},
      {fn("outer"), {}, "function is missing, is a coroutine or the argument count does not match"},
  };
  for (const Case& c : refused) {
    auto r = m->Call(c.f, c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Message, c.msg);
    EXPECT_TRUE(FaultOf(r.error()).Stack.empty());
  }
  // Invoke checks the function and its arguments before it looks at whether the machine is busy,
  // so an idle machine refuses with the handler message too.
  auto inv = m->Invoke(fn("outer"), {}, {}, 0);
  ASSERT_FALSE(inv);
  EXPECT_EQ(FaultOf(inv.error()).Message, "handler is missing, is a coroutine or its argument count does not match");
  EXPECT_EQ(m->Stats().Faults, 0u);
}

TEST_F(HostFixture, InvokeRunsAboveTheRunningWindow) {
  Make();
  int calls = 0;
  body = [&](Machine& mc, std::span<Value>) -> errs::Status {
    calls++;
    return mc.Invoke(fn("handler"), {}, std::vector<Value>{Int(9)}, 0);
  };
  auto r = outer(7);
  ASSERT_TRUE(r) << r.error().Text();
  // The host leaves its window untouched, so the argument 7 comes back as the result and outer
  // adds 333, giving 340.
  EXPECT_EQ((*r)[0], Int(7 + 333));  // the handler's writes missed outer's and mid's registers
  EXPECT_EQ(calls, 1);
}

TEST_F(HostFixture, InvokeAtTheDepthLimitIsRefused) {
  // outer and mid already fill the two allowed frames, so Invoke finds a depth of 2 against a
  // limit of 2 and refuses before pushing a third.
  Make(Options{.MaxCallDepth = 2});
  errs::Error inner;
  body = [&](Machine& mc, std::span<Value>) -> errs::Status {
    auto st = mc.Invoke(fn("handler"), {}, std::vector<Value>{Int(9)}, 0);
    if (!st) inner = st.error();
    return st;
  };
  auto r = outer(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(FaultOf(inner).Code, "VNS6003");
  EXPECT_TRUE(FaultOf(inner).Stack.empty());
  // Passed on, it becomes the outer call's fault with the outer stack.
  EXPECT_EQ(FaultOf(r.error()).Message, "call depth exceeds 2");
  // The refusal had no stack; raising it again for the running call adds the frames of mid and
  // outer.
  EXPECT_EQ(FaultOf(r.error()).Stack.size(), 2u);
}

TEST_F(HostFixture, BudgetSpentInANestedInvokeStopsTheOuterCallToo) {
  Make(Options{.Budget = 50});
  errs::Error inner;
  body = [&](Machine& mc, std::span<Value>) -> errs::Status {
    if (auto st = mc.Invoke(fn("spin"), {}, {}, 0); !st) inner = st.error();
    // Dropping the error does not restore the budget, so mid faults as soon as it goes on.
    return {};  // swallowed: the outer call goes on with nothing left
  };
  auto r = outer(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(FaultOf(inner).Message, "instruction budget exceeded");
  EXPECT_EQ(FaultOf(inner).Stack[0].Function, "spin");
  const Fault& f = FaultOf(r.error());
  EXPECT_EQ(f.Message, "instruction budget exceeded");
  EXPECT_EQ(f.Stack[0].Function, "mid");
  // One abort in spin and a second in mid, after the host function returned.
  EXPECT_EQ(m->Stats().BudgetAborts, 2u);
  // The nested call's instructions are counted once, as part of the outer call's 50.
  EXPECT_EQ(m->Stats().Instructions, 50u);
}

TEST_F(HostFixture, HeapLimitAppliesOnlyWhileACallRuns) {
  Make(Options{.MaxHeap = 1048576});
  // Host code between calls may go past the limit's margin: 1,048,000 bytes charged.
  const std::string big(1048000 - 32, 'x');
  const Value keep = m->NewString(big);
  ASSERT_EQ(m->Stats().HeapBytes, 1048000);
  body = [&](Machine& mc, std::span<Value> w) -> errs::Status {
    // The charge would reach 1,048,000 + 600 = 1,048,600 bytes, past the limit of 1,048,576.
    w[0] = mc.NewString(std::string(600 - 32, 'y'));  // over the limit by 424 bytes
    return {};
  };
  auto r = outer(1);
  ASSERT_FALSE(r);
  const Fault& f = FaultOf(r.error());
  EXPECT_EQ(f.Code, "VNS6001");
  EXPECT_EQ(f.Message, "the script heap is over its 1 MB limit");
  EXPECT_EQ(f.Stack[0].Function, "mid");
  // The same allocation from host code between calls succeeds.
  EXPECT_NE(m->NewString(std::string(600 - 32, 'y')).A, 0u);
  EXPECT_TRUE(m->Str(keep).second);
}

}  // namespace
}  // namespace vorn::script::vm
