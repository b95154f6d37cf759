#include "vorn/script/coroutine/scheduler.hpp"

#include <cmath>
#include <limits>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/script/vm/harness_test.hpp"
#include "vorn/script/vm/state.hpp"

namespace vorn::script::coroutine {
namespace {

using namespace vm::testing;
using vm::Value;

// Script S with one coroutine per wait kind: kK(v) yields kind K with v, then ends.
// spin() yields next forever; boom() yields next, then faults.
bc::Module WaitModule() {
  bc::Module src = bc::NewModule("game/c");
  bc::ScriptDef s;
  s.FullName = "game/c.S";
  s.Slots = 1;
  src.Scripts = {s};
  const FnOpts co{.Script = 0, .Coroutine = true};
  for (int k = 0; k <= 6; k++)
    src.Functions.push_back(Fn("S.k" + std::to_string(k), 1, 0, 1, [k](vasm::Builder& b) {
      b.ABC(O::YIELD, 0, 0, k);
      b.ABC(O::RET, 0, 0, 0);
    }, co));
  src.Functions.push_back(Fn("S.spin", 0, 0, 1, [](vasm::Builder& b) {
    b.ABC(O::YIELD, 0, 0, 0);
    b.AsBx(O::JMP, 0, -2);
  }, co));
  src.Functions.push_back(Fn("S.boom", 0, 0, 1, [](vasm::Builder& b) {
    b.ABC(O::YIELD, 0, 0, 0);
    b.ABx(O::FAULT, 0, b.Const(bc::StringK("boom")));
  }, co));
  return src;
}

struct SchedFixture : ::testing::Test {
  vm::Machine m{vm::Options{.Budget = 1000}};
  Scheduler s{m};
  std::vector<vm::Module*> mods;

  void SetUp() override {
    m.Co = &s;
    mods = LoadAll(m, {WaitModule()});
  }
  CoHandle start(const std::string& fn, Value arg = Value{}, vm::InstanceID owner = 0) {
    const vm::Func* f = mods[0]->Func(fn);
    auto h = f->Params ? s.Start(f, {}, std::vector<Value>{arg}, owner) : s.Start(f, {}, {}, owner);
    EXPECT_TRUE(h) << h.error().Text();
    return h ? *h : CoHandle{0, 0};
  }
  bool done(CoHandle h) { return !m.CoStateOf(h).second; }
};

// After which pass a coroutine that yields once (right at Start, between passes) ends.
TEST_F(SchedFixture, WaitKindsWakeAtTheirPass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int kind;
    Value arg;
    char pass;     // 'F' frame, 'X' fixed, 'U' unscaled
    float dt;      // the pass's delta
    int wakeAt;    // the pass number that resumes it
  };
  const Case cases[] = {
      {"next", 0, vm::Int(99), 'F', 0.016f, 2},
      {"frames 3", 2, vm::Int(3), 'F', 0.016f, 4},
      {"frames 0 is 1", 2, vm::Int(0), 'F', 0.016f, 2},
      {"frames -5 is 1", 2, vm::Int(-5), 'F', 0.016f, 2},
      {"wait 0.5 s", 1, vm::Float(0.5f), 'F', 0.25f, 2},
      {"wait 1 s", 1, vm::Float(1.0f), 'F', 0.25f, 4},
      {"wait reached early still waits a frame", 1, vm::Float(0.5f), 'F', 100.0f, 2},
      {"wait 0 is next", 1, vm::Float(0.0f), 'F', 0.016f, 2},
      {"wait NaN is next", 1, vm::Float(nan), 'F', 0.016f, 2},
      {"wait -1 is next", 1, vm::Float(-1.0f), 'F', 0.016f, 2},
      {"fixed 2", 3, vm::Int(2), 'X', 0, 3},
      {"fixed 0 is 1", 3, vm::Int(0), 'X', 0, 2},
      {"unscaled 0.5 s", 5, vm::Float(0.5f), 'U', 0.25f, 2},
      {"unscaled 0.75 s", 5, vm::Float(0.75f), 'U', 0.25f, 3},
      {"await of nothing is next", 4, Value{}, 'F', 0.016f, 2},
      {"handle zero is next", 6, Value{}, 'F', 0.016f, 2},
  };
  for (const Case& c : cases) {
    // A scheduler of its own, with its pass counters at 0.
    Scheduler fresh(m);
    m.Co = &fresh;
    const vm::Func* f = mods[0]->Func("S.k" + std::to_string(c.kind));
    const CoHandle h = *fresh.Start(f, {}, std::vector<Value>{c.arg}, 0);
    int woke = 0;
    for (int pass = 1; pass <= 6 && !woke; pass++) {
      if (c.pass == 'F') fresh.Frame(c.dt);
      if (c.pass == 'X') fresh.Fixed();
      if (c.pass == 'U') fresh.Unscaled(c.dt);
      if (done(h)) woke = pass;
    }
    EXPECT_EQ(woke, c.wakeAt) << c.what;
  }
}

TEST_F(SchedFixture, TimedWaitsResumeBySequenceNotByDueTime) {
  std::vector<CoHandle> order;
  // Started in this order, due in the opposite order; one large delta wakes them all.
  const CoHandle a = start("S.k1", vm::Float(3));
  const CoHandle b = start("S.k1", vm::Float(2));
  const CoHandle c = start("S.k1", vm::Float(1));
  s.Frame(0.001f);
  struct Tap : vm::CoHooks {
    Scheduler* s;
    std::vector<CoHandle>* ended;
    void Ended(CoHandle h, vm::CoState st) override {
      ended->push_back(h);
      s->Ended(h, st);
    }
    void Yielded(CoHandle h, vm::WaitKind k, Value v) override { s->Yielded(h, k, v); }
  } tap;
  tap.s = &s;
  tap.ended = &order;
  m.Co = &tap;
  s.Frame(10);
  EXPECT_EQ(order, (std::vector<CoHandle>{a, b, c}));
}

TEST_F(SchedFixture, AwaitWakesInTheSamePassOrTheNextFrame) {
  const CoHandle target = start("S.k0");  // ends at frame pass 2
  const CoHandle waiter = start("S.k4", vm::CoValue(target));
  EXPECT_EQ(s.Stats().Awaiting, 1);
  s.Frame(0.1f);
  EXPECT_FALSE(done(waiter));
  s.Frame(0.1f);  // target ends in this pass, and its waiter runs in it too
  EXPECT_TRUE(done(target));
  EXPECT_TRUE(done(waiter));
  EXPECT_EQ(s.Stats().Awaiting, 0);

  // Ended outside a pass (a cancel): the waiter runs at the next frame pass.
  const CoHandle t2 = start("S.spin");
  const CoHandle w2 = start("S.k4", vm::CoValue(t2));
  s.Stop(t2);
  EXPECT_EQ(s.Stats().Ready, 1);
  EXPECT_FALSE(done(w2));
  s.Frame(0.1f);
  EXPECT_TRUE(done(w2));
  EXPECT_EQ(s.Stats().Canceled, 1u);

  // Awaiting a finished coroutine is a plain "next": between passes, due at the second.
  const CoHandle w3 = start("S.k4", vm::CoValue(target));
  EXPECT_EQ(s.Stats().Awaiting, 0);
  s.Frame(0.1f);
  EXPECT_FALSE(done(w3));
  s.Frame(0.1f);
  EXPECT_TRUE(done(w3));
}

TEST_F(SchedFixture, HostCompletionWakesEveryWaiterAtTheNextFrame) {
  const Value op{7, 3};  // key (B, A) = (3, 7)
  const CoHandle a = start("S.k6", op);
  const CoHandle b = start("S.k6", op);
  const CoHandle other = start("S.k6", Value{8, 3});
  EXPECT_EQ(s.Stats().Awaiting, 3);
  s.Complete(3, 99);  // nobody waits for it
  s.Complete(3, 7);
  EXPECT_EQ(s.Stats().Awaiting, 1);
  EXPECT_EQ(s.Stats().Ready, 2);
  s.Frame(0.1f);
  EXPECT_TRUE(done(a));
  EXPECT_TRUE(done(b));
  EXPECT_FALSE(done(other));
}

TEST_F(SchedFixture, CancelByOwnerAndSelfAndFaults) {
  start("S.spin", {}, 1);
  start("S.spin", {}, 2);
  start("S.spin", {}, 2);
  EXPECT_EQ(s.CancelOwner(2), 2);
  EXPECT_EQ(s.Stats().Live, 1);
  EXPECT_EQ(s.CancelOwner(5), 0);
  EXPECT_EQ(s.CancelAll(), 1);
  EXPECT_EQ(s.Stats().Live, 0);
  EXPECT_EQ(s.Stats().Canceled, 3u);

  // An owner that is gone has its coroutine cancelled instead of resumed.
  std::vector<vm::InstanceID> asked;
  s.Self = [&](vm::InstanceID o) -> std::pair<std::span<Value>, bool> {
    asked.push_back(o);
    return {{}, o != 4};
  };
  std::vector<std::pair<vm::InstanceID, std::string>> faults;
  s.OnFault = [&](vm::InstanceID o, const core::errs::Error& e) { faults.push_back({o, FaultOf(e).Message}); };
  const CoHandle gone = start("S.spin", {}, 4);
  start("S.boom", {}, 6);
  s.Frame(0.1f);
  s.Frame(0.1f);
  EXPECT_TRUE(done(gone));
  EXPECT_EQ(faults, (std::vector<std::pair<vm::InstanceID, std::string>>{{6, "boom"}}));
  EXPECT_EQ(asked, (std::vector<vm::InstanceID>{4, 6}));
}

core::rewind::Digest Digest(const Scheduler& s) {
  core::rewind::Hasher h;
  s.Hash(h);
  return h.Sum();
}

TEST_F(SchedFixture, KeyframesRestoreEveryWait) {
  const CoHandle t = start("S.spin");
  start("S.k4", vm::CoValue(t));
  start("S.k6", Value{1, 2});
  start("S.k1", vm::Float(1));
  start("S.k3", vm::Int(2));
  start("S.k5", vm::Float(1));
  s.Frame(0.1f);
  vm::State vs;
  State st;
  m.Capture(vs);
  s.Capture(st);
  const auto before = Digest(s);
  EXPECT_GT(st.Size(), 0);

  s.Complete(2, 1);
  s.Stop(t);
  for (int i = 0; i < 5; i++) {
    s.Frame(0.5f);
    s.Fixed();
    s.Unscaled(0.5f);
  }
  EXPECT_NE(Digest(s), before);
  m.Restore(vs);
  s.Restore(st);
  EXPECT_EQ(Digest(s), before);
  EXPECT_EQ(s.Stats().Awaiting, 2);
  EXPECT_EQ(s.Stats().Live, 6);
  s.Complete(2, 1);
  EXPECT_EQ(s.Stats().Awaiting, 1);
}

}  // namespace
}  // namespace vorn::script::coroutine
