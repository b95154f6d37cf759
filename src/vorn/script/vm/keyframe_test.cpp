#include "vorn/core/rewind/rewind.hpp"
#include "vorn/script/vm/harness_test.hpp"
#include "vorn/script/vm/state.hpp"

namespace vorn::script::vm {
namespace {

using namespace testing;

core::rewind::Digest Digest(const Machine& m) {
  core::rewind::Hasher h;
  m.Hash(h);
  return h.Sum();
}

// Script S with a coroutine gen(n): keeps a heap string of n in a register across a
// yield, then ends; and a package function churn(n) that makes n strings.
bc::Module KeyModule() {
  bc::Module src = bc::NewModule("game/k");
  bc::ScriptDef s;
  s.FullName = "game/k.S";
  s.Slots = 1;
  src.Scripts = {s};
  src.Functions.push_back(Fn("S.gen", 1, 0, 3, [](vasm::Builder& b) {
    b.ABC(O::ITOS, 1, 0, 0);
    b.ABC(O::YIELD, 0, 0, 0);
    b.ABC(O::RET, 0, 0, 0);
  }, {.Script = 0, .Coroutine = true}));
  src.Functions.push_back(Fn("churn", 1, 0, 3, [](vasm::Builder& b) {
    const auto top = b.NewLabel(), done = b.NewLabel();
    b.AsBx(O::LOADI, 2, 1);
    b.Mark(top);
    b.Jump(O::JMPNOT, 0, done);
    b.ABC(O::ITOS, 1, 0, 0);
    b.ABC(O::SUBI, 0, 0, 2);
    b.Jump(O::JMP, 0, top);
    b.Mark(done);
    b.ABC(O::RET, 0, 0, 0);
  }));
  return src;
}

TEST(VmKeyframe, RestoreGivesBackTheCapturedState) {
  Machine m;
  auto mods = LoadAll(m, {KeyModule()});
  const Value a = m.NewString("alpha");
  const Value sl = m.MakeSlice(2, 0b01, std::vector<Value>{a, Int(1), m.NewString("beta"), Int(2)});
  m.HostString("ring");
  auto co = m.Start(mods[0]->Func("S.gen"), {}, std::vector<Value>{Int(77)}, 5);
  ASSERT_TRUE(co);

  State st;
  m.Capture(st);
  const auto before = Digest(m);
  EXPECT_GT(st.Size(), 0);

  // Change everything: free some objects, make others, end the coroutine.
  ASSERT_TRUE(m.Call(mods[0]->Func("churn"), std::vector<Value>{Int(40)}));
  m.Collect(nullptr);
  EXPECT_TRUE(m.Resume(*co, {}).Done);
  m.NewString("late");
  EXPECT_NE(Digest(m), before);

  m.Restore(st);
  EXPECT_EQ(Digest(m), before);
  EXPECT_EQ(m.Str(a).first, "alpha");
  auto d = m.SliceData(sl);
  ASSERT_TRUE(d.Ok);
  EXPECT_EQ(m.Str(d.Data[2]).first, "beta");
  EXPECT_EQ(m.CoStateOf(*co), std::pair(CoState::Suspended, true));
  EXPECT_EQ(m.CoOwner(*co), std::pair(InstanceID(5), true));
  // The restored coroutine runs on from its saved registers.
  EXPECT_TRUE(m.Resume(*co, {}).Done);

  // A second round through the same state gives the same digest again.
  m.Restore(st);
  m.Capture(st);
  EXPECT_EQ(Digest(m), before);
}

TEST(VmKeyframe, RestoreDropsRecordsMadeAfterTheCapture) {
  Machine m;
  const Value a = m.NewString("only strings");  // no live slice at capture
  State st;
  m.Capture(st);
  const Value later = m.NewString("later");
  const Value sl = m.MakeSlice(1, 0, std::vector<Value>{Int(1)});
  m.Restore(st);
  EXPECT_EQ(m.Str(a).first, "only strings");
  EXPECT_FALSE(m.Str(later).second);
  EXPECT_FALSE(m.SliceData(sl).Ok);
  EXPECT_EQ(m.Stats().HeapObjects, 1);
}

TEST(VmKeyframe, HashCoversTheLimits) {
  Machine a(Options{.Budget = 100}), b(Options{.Budget = 200});
  a.NewString("x");
  b.NewString("x");
  EXPECT_NE(Digest(a), Digest(b));
  Machine c(Options{.Budget = 100});
  c.NewString("x");
  EXPECT_EQ(Digest(a), Digest(c));
}

}  // namespace
}  // namespace vorn::script::vm
