#include "vorn/script/vm/harness_test.hpp"

namespace vorn::script::vm {
namespace {

using namespace testing;

struct Event {
  std::string what;  // "yield" or "end"
  CoHandle h;
  int kind = 0;  // wait kind or final state
  Value wait;
  friend bool operator==(const Event&, const Event&) = default;
};

struct Recorder : CoHooks {
  std::vector<Event> ev;
  void Ended(CoHandle h, CoState st) override { ev.push_back({"end", h, int(st), {}}); }
  void Yielded(CoHandle h, WaitKind k, Value w) override { ev.push_back({"yield", h, int(k), w}); }
};

// Script S with coroutines: gen(n) yields a heap string of n (wait 1), then yields next
// (kind 0 with a non-zero register), then ends; self() cancels the coroutine in its self
// slot 1 and yields; boom() starts inner(), which faults; run() starts gen and faults.
bc::Module CoModule() {
  bc::Module src = bc::NewModule("game/t");
  bc::ScriptDef s;
  s.FullName = "game/t.S";
  s.Slots = 2;
  s.Fields = {{"co", {}, "Coroutine", 1, 1, false, false, {}, false, {}}};
  src.Scripts = {s};
  const FnOpts co{.Script = 0, .Coroutine = true};
  src.Functions.push_back(Fn("S.gen", 1, 0, 3, [](vasm::Builder& b) {
    b.SetLine(1);
    b.ABC(O::ITOS, 1, 0, 0);
    b.ABC(O::YIELD, 1, 0, 1);
    b.ABC(O::YIELD, 0, 0, 0);
    b.ABC(O::RET, 0, 0, 0);
  }, co));
  src.Functions.push_back(Fn("S.self", 0, 0, 2, [](vasm::Builder& b) {
    b.ABC(O::YIELD, 0, 0, 0);
    b.ABx(O::GETSF, 0, 1);
    b.ABC(O::COSTOP, 0, 0, 0);
    b.ABC(O::CORUN, 1, 0, 0);
    b.ABC(O::YIELD, 1, 0, 2);
    b.ABC(O::RET, 0, 0, 0);
  }, co));
  src.Functions.push_back(Fn("S.inner", 0, 0, 1, [](vasm::Builder& b) {
    b.SetLine(50);
    b.ABx(O::FAULT, 0, b.Const(bc::StringK("inner broke")));
  }, co));
  src.Functions.push_back(Fn("S.boom", 0, 0, 1, [](vasm::Builder& b) {
    b.ABx(O::START, 0, 2);
    b.ABC(O::RET, 0, 0, 0);
  }, co));
  src.Functions.push_back(Fn("S.run", 0, 1, 2, [](vasm::Builder& b) {
    b.AsBx(O::LOADI, 0, 5);
    b.ABx(O::START, 0, 0);
    b.ABC(O::MOVE, 1, 0, 0);
    b.ABx(O::FAULT, 0, b.Const(bc::StringK("after start")));
  }, {.Script = 0}));
  return src;
}

struct CoFixture : ::testing::Test {
  Machine m;
  Recorder rec;
  std::vector<Module*> mods;
  Value slots[2] = {};

  void SetUp() override {
    m.Co = &rec;
    mods = LoadAll(m, {CoModule()});
  }
  const Func* fn(const char* name) { return mods[0]->Func(name); }
};

TEST_F(CoFixture, YieldResumeEnd) {
  // Past the small integers, whose texts are static: the text is a heap string.
  auto h = m.Start(fn("S.gen"), slots, std::vector<Value>{Int(4242)}, 7);
  ASSERT_TRUE(h) << h.error().Text();
  ASSERT_EQ(rec.ev.size(), 1u);
  EXPECT_EQ(rec.ev[0].what, "yield");
  EXPECT_EQ(rec.ev[0].kind, 1);
  const Value str = rec.ev[0].wait;
  EXPECT_EQ(m.Str(str).first, "4242");
  EXPECT_EQ(m.CoStateOf(*h), std::pair(CoState::Suspended, true));
  EXPECT_EQ(m.CoOwner(*h), std::pair(InstanceID(7), true));
  EXPECT_TRUE(m.CoRunning(CoValue(*h)));

  // Only the suspended coroutine's registers keep the string alive.
  m.Collect(nullptr);
  EXPECT_TRUE(m.Str(str).second);

  auto r = m.Resume(*h, slots);
  EXPECT_FALSE(r.Done);
  EXPECT_FALSE(r.Fault);
  EXPECT_EQ(rec.ev.back(), (Event{"yield", *h, 0, Value{}}));  // kind 0 passes no value
  r = m.Resume(*h, slots);
  EXPECT_TRUE(r.Done);
  EXPECT_EQ(rec.ev.back(), (Event{"end", *h, int(CoState::Finished), {}}));
  EXPECT_EQ(m.Stats().Coroutines, 0);
  EXPECT_EQ(m.CoStateOf(*h), std::pair(CoState::Finished, false));

  const size_t n = rec.ev.size();
  r = m.Resume(*h, slots);  // finished: nothing runs
  EXPECT_TRUE(r.Done);
  EXPECT_FALSE(r.Fault);
  EXPECT_EQ(rec.ev.size(), n);
  m.Collect(nullptr);
  EXPECT_FALSE(m.Str(str).second);
}

TEST_F(CoFixture, CancelFreesTheRecordAndTheHandleGoesStale) {
  auto h = m.Start(fn("S.gen"), slots, std::vector<Value>{Int(1)}, 0);
  ASSERT_TRUE(h);
  m.Cancel(*h);
  EXPECT_EQ(rec.ev.back(), (Event{"end", *h, int(CoState::Canceled), {}}));
  EXPECT_EQ(m.Stats().Coroutines, 0);
  auto h2 = m.Start(fn("S.gen"), slots, std::vector<Value>{Int(2)}, 0);
  ASSERT_TRUE(h2);
  EXPECT_EQ(h2->Index, h->Index);
  EXPECT_EQ(h2->Gen, h->Gen + 1);
  EXPECT_FALSE(m.CoRunning(CoValue(*h)));
  m.Cancel(*h);  // stale: nothing
  EXPECT_EQ(m.CoStateOf(*h2).first, CoState::Suspended);
}

TEST_F(CoFixture, SelfCancelRunsOnToTheNextYield) {
  auto h = m.Start(fn("S.self"), slots, {}, 0);
  ASSERT_TRUE(h);
  slots[1] = CoValue(*h);
  rec.ev.clear();
  auto r = m.Resume(*h, slots);
  EXPECT_TRUE(r.Done);
  // No Yielded: the yield after the cancel ends it as cancelled.
  ASSERT_EQ(rec.ev.size(), 1u);
  EXPECT_EQ(rec.ev[0], (Event{"end", *h, int(CoState::Canceled), {}}));
}

TEST_F(CoFixture, FaultsEndOnlyTheCoroutinesOnTheStack) {
  auto boom = m.Start(fn("S.boom"), slots, {}, 0);
  ASSERT_FALSE(boom);
  EXPECT_EQ(FaultOf(boom.error()).Message, "inner broke");
  ASSERT_EQ(rec.ev.size(), 2u);  // inner, then boom, both faulted
  EXPECT_EQ(rec.ev[0].kind, int(CoState::Faulted));
  EXPECT_EQ(rec.ev[1].kind, int(CoState::Faulted));
  EXPECT_EQ(m.Stats().Coroutines, 0);

  rec.ev.clear();
  auto run = m.CallAs(fn("S.run"), slots, {}, 3);
  ASSERT_FALSE(run);
  EXPECT_EQ(FaultOf(run.error()).Message, "after start");
  ASSERT_EQ(rec.ev.size(), 1u);
  EXPECT_EQ(rec.ev[0].what, "yield");  // gen suspended and survives the caller's fault
  EXPECT_EQ(m.Stats().Coroutines, 1);
  EXPECT_EQ(m.CoOwner(rec.ev[0].h), std::pair(InstanceID(3), true));
}

TEST_F(CoFixture, EntryRefusals) {
  auto r = m.Start(fn("S.run"), slots, {}, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(FaultOf(r.error()).Message, "function is not a coroutine or the argument count does not match");
  auto c = m.Call(fn("S.gen"), std::vector<Value>{Int(1)});
  ASSERT_FALSE(c);
  EXPECT_EQ(FaultOf(c.error()).Message, "function is missing, is a coroutine or the argument count does not match");
  EXPECT_EQ(m.Stats().Faults, 0u);
}

}  // namespace
}  // namespace vorn::script::vm
