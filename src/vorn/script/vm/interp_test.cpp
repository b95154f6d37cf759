/*
 * Builds small bytecode modules by hand, loads them into a Machine and checks what their functions
 * return, or the fault code, message and line they stop with. Single instructions go through
 * OneOp, which wraps one instruction in a function of its own; string chains and fused sequences
 * come from ChainModule and FusionModule, and the remaining tests assemble their functions in
 * place. Where a test must know which word faulted, the source line is derived from the word's
 * position. A module is loaded before its functions are called, and strings and slices go back to
 * the machine that made them. The fusion test compares fused code with a run that has nothing to
 * fuse, then cuts the run short at each possible budget.
 */
#include <bit>
#include <cmath>
#include <limits>

#include "vorn/script/vm/fuse.hpp"
#include "vorn/script/vm/harness_test.hpp"

namespace vorn::script::vm {
namespace {

using namespace testing;

Value F(float f) { return Float(f); }
// Lanes that are not given are real zeros, so a Vec2 is a four-lane value whose lanes 2 and 3 are
// zero. Tests that compare whole words depend on this.
Value V(float x, float y, float z = 0, float w = 0) { return Value{}.WithLane(0, x).WithLane(1, y).WithLane(2, z).WithLane(3, w); }
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs "R[n] = op R[0] R[1]" (or "op R[0]" for one operand) on the arguments.
struct OneOp {
  // Kept between calls of Run, so a test can pass in strings made by this machine and watch its
  // heap counters across several instructions.
  Machine m;
  Module* mod = nullptr;

  // The arguments arrive in R[0] to R[n-1] and the result goes to R[n], which is why the function
  // has n + 1 registers. With c at 0 or above, c is encoded as the third operand itself and the
  // second argument is not read. A load error and a fault both come back as the error, so callers
  // must check before they dereference.
  core::errs::Result<Value> Run(O op, std::vector<Value> args, int c = -1) {
    const int n = int(args.size());
    bc::Module src = bc::NewModule("game/t");
    src.Functions.push_back(Fn("f", n, 1, n + 1, [&](vasm::Builder& b) {
      // The one line number in the function; DivisionFaults expects it in the fault's stack.
      b.SetLine(7);
      if (c >= 0)
        b.ABC(op, n, 0, c);
      else if (n == 2)
        b.ABC(op, 2, 0, 1);
      else
        b.ABC(op, 1, 0, 0);
      b.ABC(O::RET, n, 1, 0);
    }));
    auto l = m.Load(src, {});
    if (!l) return std::unexpected(l.error());
    auto r = m.Call(&(*l)->Funcs[0], args);
    if (!r) return std::unexpected(r.error());
    return (*r)[0];
  }
};

TEST(VmInterp, ValueInstructions) {
  struct Case {
    const char* what;
    O op;
    std::vector<Value> args;
    Value want;
    int c = -1;  // a third operand for GETL and SETL
  };
  const Case cases[] = {
      {"add", O::ADDI, {Int(2), Int(3)}, Int(5)},
      {"mul wraps", O::MULI, {Int(kMax), Int(2)}, Int(-2)},
      {"sub wraps", O::SUBI, {Int(kMin), Int(1)}, Int(kMax)},
      {"div truncates", O::DIVI, {Int(7), Int(-2)}, Int(-3)},
      {"mod takes the dividend's sign", O::MODI, {Int(-7), Int(2)}, Int(-1)},
      {"smallest / -1 is itself", O::DIVI, {Int(kMin), Int(-1)}, Int(kMin)},
      {"mod -1 is 0", O::MODI, {Int(kMin), Int(-1)}, Int(0)},
      {"negate the smallest", O::NEGI, {Int(kMin)}, Int(kMin)},
      {"float add", O::ADDF, {F(1.5f), F(2.25f)}, F(3.75f)},
      {"float divide by zero", O::DIVF, {F(1), F(0)}, F(kInf)},
      {"negate zero", O::NEGF, {F(0)}, Value{0x80000000u, 0}},
      {"int to float", O::ITOF, {Int(-3)}, F(-3)},
      {"NaN to int", O::FTOI, {F(kNaN)}, Int(0)},
      {"huge to int", O::FTOI, {F(1e30f)}, Int(kMax)},
      {"2^63 to int", O::FTOI, {F(9.2233720368547758e18f)}, Int(kMax)},
      {"-huge to int", O::FTOI, {F(-1e30f)}, Int(kMin)},
      {"truncation toward zero", O::FTOI, {F(-2.7f)}, Int(-2)},
      {"EQ compares both words", O::EQ, {Value{1, 2}, Value{1, 3}}, Int(0)},
      {"NaN is not equal", O::EQF, {F(kNaN), F(kNaN)}, Int(0)},
      {"zero equals minus zero", O::EQF, {F(0), Value{0x80000000u, 0}}, Int(1)},
      {"NaN is not less", O::LTF, {F(kNaN), F(1)}, Int(0)},
      {"less or equal", O::LEI, {Int(-1), Int(-1)}, Int(1)},
      {"signed less", O::LTI, {Int(-1), Int(0)}, Int(1)},
      {"vectors equal lane by lane", O::EQV, {V(1, 2, 0, 0), V(1, 2, 0, 0)}, Int(1)},
      {"NOT of non-zero", O::NOT, {Int(5)}, Int(0)},
      {"ISNIL needs both words zero", O::ISNIL, {Value{0, 1}}, Int(0)},
      {"vector add", O::VADD, {V(1, 2, 3, 4), V(1, 1, 1, 1)}, V(2, 3, 4, 5)},
      {"vector sub", O::VSUB, {V(1, 2, 3, 4), V(1, 1, 1, 1)}, V(0, 1, 2, 3)},
      {"scale", O::VMULS, {V(1, 2), F(3)}, V(3, 6)},
      // Unused lanes stay zero where the scalar would make them NaN.
      {"Vec2 divided by zero", O::VDIVS, {V(1, -2), F(0)}, V(kInf, -kInf)},
      {"Vec2 times infinity", O::VMULS, {V(1, 2), F(kInf)}, V(kInf, kInf)},
      {"negate every lane", O::VNEG, {V(1, 0, 0, 0)}, Value{0x80000000BF800000u, 0x8000000080000000u}},
      {"lane 2", O::GETL, {V(1, 2, 3, 4)}, F(3), 2},
      {"lane 3", O::GETL, {V(1, 2, 3, 4)}, F(4), 3},
  };
  for (const Case& c : cases) {
    OneOp t;
    // GETL takes its lane number from the instruction, not from a register. The extra empty
    // argument only moves the result from R[1] to R[2].
    auto r = c.op == O::GETL ? t.Run(c.op, {c.args[0], Value{}}, c.c) : t.Run(c.op, c.args);
    ASSERT_TRUE(r) << c.what << ": " << r.error().Text();
    // Both words are compared as bits, so infinities, signed zeros and unused lanes must match
    // exactly.
    EXPECT_EQ(r->A, c.want.A) << c.what;
    EXPECT_EQ(r->B, c.want.B) << c.what;
  }
}

TEST(VmInterp, EqualVectorsScaledByBadScalarsStayEqual) {
  // v / 0 twice, compared with EQV: NaN in the unused lanes would make them unequal.
  bc::Module src = bc::NewModule("game/t");
  src.Functions.push_back(Fn("f", 2, 1, 5, [](vasm::Builder& b) {
    b.ABC(O::VDIVS, 2, 0, 1);
    b.ABC(O::VDIVS, 3, 0, 1);
    b.ABC(O::EQV, 4, 2, 3);
    b.ABC(O::RET, 4, 1, 0);
  }));
  // With 0 the quotient is (inf, inf, 0, 0) both times, and the two are equal. With NaN, lanes 0
  // and 1 are NaN, which equals nothing, so EQV gives 0. The expected value below relies on NaN ==
  // 0 being false.
  for (float s : {0.0f, kNaN}) {
    Machine m;
    auto mods = LoadAll(m, {src});
    auto r = m.Call(&mods[0]->Funcs[0], std::vector<Value>{V(1, 2), F(s)});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].A, s == 0 ? 1u : 0u) << s;  // NaN lanes in use are unequal, as in IEEE
  }
}

TEST(VmInterp, DivisionFaults) {
  for (O op : {O::DIVI, O::MODI}) {
    OneOp t;
    auto r = t.Run(op, {Int(1), Int(0)});
    ASSERT_FALSE(r);
    const Fault& f = FaultOf(r.error());
    EXPECT_EQ(f.Code, "VNS6006");
    EXPECT_EQ(f.Message, "integer division by zero");
    // One frame, because the function was called directly from the host.
    ASSERT_EQ(f.Stack.size(), 1u);
    EXPECT_EQ(f.Stack[0].Line, 7);
  }
}

// String instructions, with the machine's own strings as inputs.
TEST(VmInterp, Strings) {
  // One machine for the whole test: the handles made below must be valid in the machine that runs
  // the instructions, and the object counts are differences on it.
  OneOp t;
  Machine& m = t.m;
  // Turns a fault into text as well, so a failed instruction shows up as a readable mismatch
  // instead of a dereferenced error.
  auto text = [&](O op, std::vector<Value> args) -> std::string {
    auto r = t.Run(op, std::move(args));
    if (!r) return "fault " + r.error().Text();
    auto [s, ok] = m.Str(*r);
    return ok ? std::string(s) : "<not a string>";
  };
  EXPECT_EQ(text(O::ITOS, {Int(-42)}), "-42");
  EXPECT_EQ(text(O::ITOS, {Int(kMin)}), "-9223372036854775808");
  // The small integers' texts are the machine's static strings, so they allocate
  // nothing; from 256 on each text is a new heap string.
  const int64_t objects = m.Stats().HeapObjects;
  EXPECT_EQ(text(O::ITOS, {Int(0)}), "0");
  EXPECT_EQ(text(O::ITOS, {Int(7)}), "7");
  EXPECT_EQ(text(O::ITOS, {Int(255)}), "255");
  EXPECT_EQ(m.Stats().HeapObjects, objects);
  EXPECT_EQ(text(O::ITOS, {Int(256)}), "256");
  EXPECT_EQ(m.Stats().HeapObjects, objects + 1);
  // The exponent form starts by 1e6, while 100000 on the next line is still written out in digits.
  EXPECT_EQ(text(O::FTOS, {F(1e6f)}), "1e+06");
  EXPECT_EQ(text(O::FTOS, {F(100000)}), "100000");
  EXPECT_EQ(text(O::FTOS, {F(0.5f)}), "0.5");
  EXPECT_EQ(text(O::FTOS, {F(kNaN)}), "NaN");
  EXPECT_EQ(text(O::FTOS, {F(-kInf)}), "-Inf");
  EXPECT_EQ(text(O::BTOS, {Int(7)}), "true");
  EXPECT_EQ(text(O::BTOS, {Int(0)}), "false");
  EXPECT_EQ(m.Intern("true"), *t.Run(O::BTOS, {Int(1)}));  // a static string, not a new one

  // h and s have the same text but different handles, one on the heap and one static. The EQ and
  // EQS checks below need exactly this pair.
  const Value h = m.NewString("heap"), s = m.Intern("heap"), a = m.Intern("ab");
  EXPECT_EQ(text(O::ADDS, {a, h}), "abheap");
  EXPECT_EQ(*t.Run(O::ADDS, {Value{}, h}), h);  // the empty side gives the other, no copy
  EXPECT_EQ(*t.Run(O::ADDS, {h, Value{}}), h);
  const int64_t objs = m.Stats().HeapObjects;
  EXPECT_EQ(text(O::ADDS, {a, a}), "abab");  // two static strings make a new heap one
  EXPECT_EQ(m.Stats().HeapObjects, objs + 1);
  EXPECT_EQ(t.Run(O::LENS, {h})->A, 4u);
  EXPECT_EQ(t.Run(O::EQ, {h, s})->A, 0u);  // different words
  EXPECT_EQ(t.Run(O::EQS, {h, s})->A, 1u);  // same text
  EXPECT_EQ(t.Run(O::LTS, {a, m.Intern("abc")})->A, 1u);  // a proper prefix is smaller
  EXPECT_EQ(t.Run(O::LTS, {m.Intern("\xff"), a})->A, 0u);  // bytes compare unsigned
  EXPECT_EQ(t.Run(O::LES, {a, a})->A, 1u);

  for (O op : {O::ADDS, O::EQS, O::LTS}) {
    // The handle is the first operand, so each of the three instructions has to check it before it
    // reads the text.
    auto r = t.Run(op, {Value{h.A + 1, 0}, a});  // another generation
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6007");
    EXPECT_EQ(FaultOf(r.error()).Message, "string handle is not valid");
  }
  // The top bit marks a static string and the rest is an index into the static table. The empty
  // left side does not excuse the right one from being checked, even though joining with an empty
  // text normally hands the other value back as it is.
  auto r = t.Run(O::ADDS, {Value{}, Value{uint64_t(1) << 63 | 999, 0}});  // a static index past the table
  ASSERT_FALSE(r);
  EXPECT_EQ(FaultOf(r.error()).Code, "VNS6007");
}

// A run of string additions into one register: ADDS n 0 1, then ADDS n n k for each
// further text k, then RET n; word pc sits on line 10 + pc.
bc::Module ChainModule(int texts) {
  bc::Module src = bc::NewModule("game/c");
  src.Functions.push_back(Fn("chain", texts, 1, texts + 1, [&](vasm::Builder& b) {
    b.SetLine(10);
    b.ABC(O::ADDS, texts, 0, 1);
    for (int k = 2; k < texts; k++) {
      // PC() is read before the word is added, so it is the position of the word that follows.
      b.SetLine(10 + b.PC());
      b.ABC(O::ADDS, texts, texts, k);
    }
    b.SetLine(10 + b.PC());
    b.ABC(O::RET, texts, 1, 0);
  }));
  return src;
}

TEST(VmInterp, AStringChainMakesOneStringWithTheTextOfEveryWord) {
  Machine m;
  auto mods4 = LoadAll(m, {ChainModule(4)});
  // Loaded beside the first module under the same name; functions of both are called below, so the
  // later load must leave the earlier module's functions usable.
  auto mods10 = LoadAll(m, {ChainModule(10)});
  const Value h = m.NewString("heap"), ab = m.Intern("ab"), c = m.Intern("c");
  const std::string longText(40, 'x');  // past what a record's own block holds
  const Value lng = m.NewString(longText);
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string text;
    // A negative count means that the number of objects is not checked.
    int64_t made;        // new heap objects
    Value same = {};     // the result is exactly this value, when not zero
  };
  const std::vector<Case> cases = {
      {"four texts", {ab, c, h, ab}, "abcheapab", 1},
      {"one text among empties is that text's value", {Value{}, h, Value{}, Value{}}, "heap", 0, h},
      {"a static text alone stays static", {Value{}, Value{}, Value{}, c}, "c", 0, c},
      {"all empty", {Value{}, Value{}, Value{}, Value{}}, "", 0},
      {"texts past a small block", {lng, c, lng, Value{}}, longText + "c" + longText, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Taken per case, because the machine and its counter are shared by the whole loop.
    const int64_t before = m.Stats().HeapObjects;
    auto r = m.Call(&mods4[0]->Funcs[0], k.args);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(m.Str((*r)[0]).first, k.text);
    if (k.made >= 0) {
      EXPECT_EQ(m.Stats().HeapObjects - before, k.made);
    }
    if (!k.same.IsZero()) {
      EXPECT_EQ((*r)[0], k.same);
    }
    // An empty result must be the zero value and not a handle to an empty string, since zero is
    // what the empty side of a later addition is recognised by.
    if (k.text.empty()) {
      EXPECT_TRUE((*r)[0].IsZero());
    }
  }

  // Longer than one step joins: the rest of the run goes on from the next word.
  std::vector<Value> digits;
  for (int i = 0; i < 10; i++) digits.push_back(m.Intern(std::to_string(i)));
  auto r = m.Call(&mods10[0]->Funcs[0], digits);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(m.Str((*r)[0]).first, "0123456789");

  // A word that adds the register to itself reads what the word before made.
  bc::Module twice = bc::NewModule("game/d");
  // R[2] becomes abc, then abcabc, then abcabcab. If the second word were joined from the texts
  // gathered so far without the register's current value, its doubling would be lost.
  twice.Functions.push_back(Fn("twice", 2, 1, 3, [](vasm::Builder& b) {
    b.ABC(O::ADDS, 2, 0, 1);
    b.ABC(O::ADDS, 2, 2, 2);
    b.ABC(O::ADDS, 2, 2, 0);
    b.ABC(O::RET, 2, 1, 0);
  }));
  auto modsT = LoadAll(m, {twice});
  r = m.Call(&modsT[0]->Funcs[0], std::vector<Value>{ab, c});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(m.Str((*r)[0]).first, "abcabcab");
}

TEST(VmInterp, AStringChainFaultsAndStopsAtTheWordThatWouldHave) {
  // A handle that none of the machines below has given out.
  const Value stale{(uint64_t(5) << 32) | 9, 0};
  // An invalid text faults at the word that reads it.
  {
    Machine m;
    auto mods = LoadAll(m, {ChainModule(4)});
    const Value ab = m.Intern("ab");
    auto r = m.Call(&mods[0]->Funcs[0], std::vector<Value>{ab, ab, stale, ab});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6007");
    EXPECT_EQ(FaultOf(r.error()).Stack[0].Line, 11);
  }
  // The budget ends at the same word as word by word, and counts every word.
  for (uint64_t budget = 1; budget <= 4; budget++) {
    Machine m(Options{.Budget = budget});
    auto mods = LoadAll(m, {ChainModule(4)});
    const Value ab = m.Intern("ab");
    auto r = m.Call(&mods[0]->Funcs[0], std::vector<Value>{ab, ab, ab, ab});
    if (budget == 4) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(m.Str((*r)[0]).first, "abababab");
      continue;
    }
    ASSERT_FALSE(r) << budget;
    EXPECT_EQ(FaultOf(r.error()).Message, "instruction budget exceeded");
    EXPECT_EQ(FaultOf(r.error()).Stack[0].Line, 10 + int64_t(budget)) << budget;
    EXPECT_EQ(m.Stats().Instructions, budget);
  }
  // Over the heap limit the fault comes from the word whose string does not fit.
  {
    Machine m(Options{.MaxHeap = 1 << 20});
    auto mods = LoadAll(m, {ChainModule(4)});
    const Value big = m.NewString(std::string(300000, 'b'));
    auto r = m.Call(&mods[0]->Funcs[0], std::vector<Value>{big, big, big, big});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6001");
    EXPECT_EQ(FaultOf(r.error()).Stack[0].Line, 11);
  }
}

TEST(VmInterp, BudgetStopsAnEndlessLoopExactly) {
  bc::Module src = bc::NewModule("game/t");
  src.Functions.push_back(Fn("loop", 0, 0, 1, [](vasm::Builder& b) {
    b.SetLine(3);
    // Offsets count from the word after the jump, so -1 leads back to the jump itself. The loop
    // has no call and no other word, so the budget is the only thing that ends it.
    b.AsBx(O::JMP, 0, -1);
  }));
  Machine m(Options{.Budget = 10});
  auto mods = LoadAll(m, {src});
  auto r = m.Call(&mods[0]->Funcs[0], {});
  ASSERT_FALSE(r);
  const Fault& f = FaultOf(r.error());
  EXPECT_EQ(f.Code, "VNS6001");
  EXPECT_EQ(f.Message, "instruction budget exceeded");
  EXPECT_EQ(f.Text(), "VNS6001: instruction budget exceeded (loop at t.vns:3)");
  EXPECT_EQ(m.Stats().BudgetAborts, 1u);
  EXPECT_EQ(m.Stats().Instructions, 10u);
  // An aborted call must unwind fully, or the machine would still count as running.
  EXPECT_FALSE(m.Busy());
}

TEST(VmInterp, CallDepthLimit) {
  // f(n): if n == 0 return 0; return f(n - 1)
  bc::Module src = bc::NewModule("game/t");
  src.Functions.push_back(Fn("f", 1, 1, 3, [](vasm::Builder& b) {
    const auto rec = b.NewLabel();
    b.Jump(O::JMPIF, 0, rec);
    b.ABC(O::RET, 0, 1, 0);
    b.Mark(rec);
    b.AsBx(O::LOADI, 1, 1);
    b.ABC(O::SUBI, 1, 0, 1);
    // The callee's window starts at the caller's R[1]: it takes n - 1 from there as its argument
    // and leaves its result there, which the next word returns. The 0 is the function's index in
    // the module, that is, f itself.
    b.ABx(O::CALL, 1, 0);
    b.ABC(O::RET, 1, 1, 0);
  }));
  Machine m(Options{.MaxCallDepth = 256});
  auto mods = LoadAll(m, {src});
  const Func* f = &mods[0]->Funcs[0];
  auto ok = m.Call(f, std::vector<Value>{Int(255)});  // 256 frames
  ASSERT_TRUE(ok) << ok.error().Text();
  auto r = m.Call(f, std::vector<Value>{Int(256)});  // 257 frames
  ASSERT_FALSE(r);
  const Fault& fault = FaultOf(r.error());
  EXPECT_EQ(fault.Code, "VNS6003");
  EXPECT_EQ(fault.Message, "call depth exceeds 256");
  // The frame that would exceed the limit is not created, so the stack lists the 256 that were.
  EXPECT_EQ(fault.Stack.size(), 256u);
}

TEST(VmInterp, Slices) {
  // f(s, i) = s[i] and g(s, x) = append(s, x), with a width-1 int slice type.
  bc::Module src = bc::NewModule("game/t");
  src.Types = {{"int", 1, 0}};
  // R[2] is the last of three registers, so this function can hold an element of one value only;
  // the width 2 check below makes use of that.
  src.Functions.push_back(Fn("index", 2, 1, 3, [](vasm::Builder& b) {
    b.ABC(O::INDEX, 2, 0, 1);
    b.ABC(O::RET, 2, 1, 0);
  }));
  src.Functions.push_back(Fn("append", 2, 1, 3, [](vasm::Builder& b) {
    b.ABC(O::APPEND, 2, 0, 1);
    b.ABC(O::RET, 2, 1, 0);
  }));
  src.Functions.push_back(Fn("set", 3, 1, 3, [](vasm::Builder& b) {
    b.ABC(O::SETINDEX, 0, 1, 2);
    b.ABC(O::RET, 0, 1, 0);
  }));
  // Two-value elements: get(s, i) returns both; put(s, i, x, y); add(s, x, y).
  src.Functions.push_back(Fn("get2", 2, 2, 4, [](vasm::Builder& b) {
    // The element fills R[2] and R[3], one register per value, so the function needs four
    // registers and returns two results.
    b.ABC(O::INDEX, 2, 0, 1);
    b.ABC(O::RET, 2, 2, 0);
  }));
  src.Functions.push_back(Fn("put2", 4, 1, 4, [](vasm::Builder& b) {
    b.ABC(O::SETINDEX, 0, 1, 2);
    b.ABC(O::RET, 0, 1, 0);
  }));
  src.Functions.push_back(Fn("add2", 3, 1, 3, [](vasm::Builder& b) {
    // The new slice replaces the old one in R[0], while the element is read from R[1] and R[2].
    b.ABC(O::APPEND, 0, 0, 1);
    b.ABC(O::RET, 0, 1, 0);
  }));
  Machine m;
  auto mods = LoadAll(m, {src});
  const Func* index = &mods[0]->Funcs[0];
  const Func* append = &mods[0]->Funcs[1];
  const Func* set = mods[0]->Func("set");

  // Width 2: set, read back and append whole elements.
  const Value pairs = m.MakeSlice(2, 0, std::vector<Value>{Int(1), Int(2), Int(3), Int(4)});
  ASSERT_TRUE(m.Call(mods[0]->Func("put2"), std::vector<Value>{pairs, Int(1), Int(30), Int(40)}));
  auto got = m.Call(mods[0]->Func("get2"), std::vector<Value>{pairs, Int(1)});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)[0], Int(30));
  EXPECT_EQ((*got)[1], Int(40));
  const Value grown = (*m.Call(mods[0]->Func("add2"), std::vector<Value>{pairs, Int(5), Int(6)}))[0];
  EXPECT_EQ(grown.Len(), 3);
  got = m.Call(mods[0]->Func("get2"), std::vector<Value>{grown, Int(2)});
  EXPECT_EQ((*got)[0], Int(5));
  EXPECT_EQ((*got)[1], Int(6));
  // An element of two values would need R[2] and R[3], but the function ends at R[2]. The
  // interpreter must refuse it, or it would write past the frame.
  auto wide = m.Call(index, std::vector<Value>{pairs, Int(0)});  // two values into one register window end
  ASSERT_FALSE(wide);
  EXPECT_EQ(FaultOf(wide.error()).Message, "slice element does not fit the registers");
  const Value s = m.MakeSlice(1, 0, std::vector<Value>{Int(10), Int(11), Int(12)});

  struct Case {
    Value s;
    int64_t i;
    const char* code;
    const char* msg;
  };
  const Case faults[] = {
      {s, 3, "VNS6005", "index 3 out of range for length 3"},
      {s, -1, "VNS6005", "index -1 out of range for length 3"},
      {Value{}, 0, "VNS6005", "index 0 out of range for length 0"},
      {Value{s.A + 1, 3}, 0, "VNS6007", "slice handle is not valid"},
      {Value{s.A, 9}, 5, "VNS6009", "slice element does not fit the registers"},
  };
  for (const Case& c : faults) {
    auto r = m.Call(index, std::vector<Value>{c.s, Int(c.i)});
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(FaultOf(r.error()).Code, c.code);
    EXPECT_EQ(FaultOf(r.error()).Message, c.msg);
  }
  EXPECT_EQ((*m.Call(index, std::vector<Value>{s, Int(2)}))[0], Int(12));
  ASSERT_TRUE(m.Call(set, std::vector<Value>{s, Int(1), Int(99)}));
  EXPECT_EQ((*m.Call(index, std::vector<Value>{s, Int(1)}))[0], Int(99));
  auto bad = m.Call(set, std::vector<Value>{s, Int(3), Int(0)});
  ASSERT_FALSE(bad);
  EXPECT_EQ(FaultOf(bad.error()).Message, "index 3 out of range for length 3");

  // s3 = append(s, 13) grows in place; appending twice more to s3 (length 4, storage 5
  // after the first) gives two independent slices.
  const Value s4 = (*m.Call(append, std::vector<Value>{s, Int(13)}))[0];
  EXPECT_EQ(s4.A, s.A);
  EXPECT_EQ(s4.B, 4u);
  // The first append takes the free fifth place and keeps the handle. The second starts from the
  // same s4, finds that place taken and must move to new storage; writing in place would turn a[4]
  // from 1 into 2.
  const Value a = (*m.Call(append, std::vector<Value>{s4, Int(1)}))[0];
  const Value b = (*m.Call(append, std::vector<Value>{s4, Int(2)}))[0];
  EXPECT_EQ(a.A, s.A);
  EXPECT_NE(b.A, s.A);
  EXPECT_EQ((*m.Call(index, std::vector<Value>{a, Int(4)}))[0], Int(1));
  EXPECT_EQ((*m.Call(index, std::vector<Value>{b, Int(4)}))[0], Int(2));
  // The elements before the appended one are copied to the new storage along with it.
  EXPECT_EQ((*m.Call(index, std::vector<Value>{b, Int(3)}))[0], Int(13));

  // A nil value, a string handle and a handle that is not valid all get the same message, so
  // append tells apart only live slices and everything else.
  for (Value bad : {Value{}, m.NewString("x"), Value{s.A + 1, 0}}) {
    auto r = m.Call(append, std::vector<Value>{bad, Int(1)});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Message, "append to a nil slice");
  }
}

}  // namespace
}  // namespace vorn::script::vm

namespace vorn::script::vm {
namespace {

using namespace testing;

// A script method that runs every fused sequence once, straight through (jumps of 0),
// calling two leaves; each instruction on a line of its own (1000 + pc in main, 2000 +
// pc in leaf, 3000 + pc in leaf2). With nops, a NOP follows every instruction, which
// leaves nothing to fuse.
bc::Module FusionModule(bool nops) {
  // R[0] is the slice argument, R[7] the index 0 and R[2] the running integer; R[3] takes
  // comparison results, R[4] and R[5] hold floats, R[10] and R[11] serve the calls.
  bc::Module src = bc::NewModule("game/f");
  bc::ScriptDef s;
  s.FullName = "game/f.S";
  // Matches the two-value self array that the test passes to CallAs; the field n is at slot 1.
  s.Slots = 2;
  s.Fields = {{"n", {}, "int", 1, 1, false, false, {}, false, {}}};
  src.Scripts = {s};
  // Sets the line just before each word from the word's own position, NOPs included, so a fault's
  // line gives back the pc. No NOP is added after the last word, which is the RET.
  auto fn = [nops](std::string name, int params, int results, int regs, int line0,
                   std::vector<std::function<void(vasm::Builder&)>> words, FnOpts o = {}) {
    return Fn(std::move(name), params, results, regs, [&](vasm::Builder& b) {
      for (size_t i = 0; i < words.size(); i++) {
        b.SetLine(line0 + b.PC());
        words[i](b);
        if (nops && i + 1 < words.size()) {
          b.SetLine(line0 + b.PC());
          b.ABC(O::NOP, 0, 0, 0);
        }
      }
    }, o);
  };
  using W = std::function<void(vasm::Builder&)>;
  auto abc = [](O op, int a, int b, int c) -> W { return [=](vasm::Builder& x) { x.ABC(op, a, b, c); }; };
  auto abx = [](O op, int a, int bx) -> W { return [=](vasm::Builder& x) { x.ABx(op, a, bx); }; };
  auto asbx = [](O op, int a, int sbx) -> W { return [=](vasm::Builder& x) { x.AsBx(op, a, sbx); }; };
  auto k = [](O op, int a, bc::Const c) -> W { return [=](vasm::Builder& x) { x.ABx(op, a, x.Const(c)); }; };
  const W nop = abc(O::NOP, 0, 0, 0);
  // An integer and a float constant, so that LOADK pairs occur beside the LOADI ones.
  const auto ki = bc::IntK(7), kf = bc::FloatK(1.5f);

  // The written nop words separate the groups, so that one sequence does not run into the next and
  // each keeps the shape it was listed for.
  std::vector<W> m = {asbx(O::LOADI, 7, 0), nop};
  for (O op : {O::ADDI, O::SUBI, O::MULI, O::LTI, O::LEI, O::EQ})
    for (bool useK : {false, true}) {
      m.push_back(useK ? k(O::LOADK, 1, ki) : asbx(O::LOADI, 1, 3));
      // Comparisons write R[3] and arithmetic writes R[2], so the running integer is not
      // overwritten by a 0 or 1.
      m.push_back(abc(op, op == O::LTI || op == O::LEI || op == O::EQ ? 3 : 2, 2, 1));
      m.push_back(nop);
    }
  for (O op : {O::ADDF, O::SUBF, O::MULF, O::DIVF, O::LTF, O::LEF}) {
    m.push_back(k(O::LOADK, 4, kf));
    m.push_back(abc(op, op == O::LTF || op == O::LEF ? 3 : 5, 5, 4));
    m.push_back(nop);
  }
  for (O cmp : {O::LTI, O::LEI, O::EQ, O::LTF, O::LEF, O::EQF, O::NOT})
    for (O br : {O::JMPIF, O::JMPNOT}) {
      m.push_back(abc(cmp, 3, cmp == O::LTF || cmp == O::LEF || cmp == O::EQF ? 5 : 2, 1));
      // The offset 0 leads to the next word, so a branch goes on at the same place whether taken
      // or not. The test's trace depends on this, since it does not work out the conditions.
      m.push_back(asbx(br, 3, 0));
      m.push_back(nop);
    }
  for (O op : {O::ADDI, O::SUBI}) {
    m.push_back(abc(op, 2, 2, 1));
    m.push_back(asbx(O::JMP, 0, 0));
  }
  // Stores into s[0], then appends to s with the result in R[8]. The length of R[8] goes into the
  // final sum, so a lost append changes the result.
  m.insert(m.end(), {abc(O::LOADBOOL, 6, 1, 0), abc(O::SETINDEX, 0, 7, 6), abc(O::LOADBOOL, 6, 0, 0),
                     abc(O::APPEND, 8, 0, 6), nop});
  for (O br : {O::JMPIF, O::JMPNOT}) m.insert(m.end(), {abc(O::INDEX, 6, 0, 7), asbx(br, 6, 0), nop});
  // Field 1 of self is 10 in the test, so R[9] ends up as 20 and is added to the result after the
  // last call.
  m.insert(m.end(), {abx(O::GETSF, 9, 1), abc(O::ADDI, 9, 9, 9), nop});
  // Vectors: r4 holds 1.5 from the float constants above; r5 a float.
  m.insert(m.end(), {abc(O::VEC2, 6, 4, 0), abc(O::VMULS, 6, 6, 4), abc(O::VADD, 6, 6, 6), abc(O::VMULS, 6, 6, 4),
                     abc(O::VSUB, 6, 6, 6), abc(O::GETL, 5, 6, 1), abc(O::LOADNIL, 3, 0, 0), nop});
  for (O cmp : {O::LTF, O::LEF}) m.insert(m.end(), {abc(O::LOADNIL, 4, 0, 0), abc(cmp, 3, 5, 4), asbx(O::JMPNOT, 3, 0)});
  for (O cmp : {O::LTI, O::LEI, O::EQ})
    for (O br : {O::JMPIF, O::JMPNOT}) m.insert(m.end(), {asbx(O::LOADI, 1, 5), abc(cmp, 3, 2, 1), asbx(br, 3, 0)});
  for (O op : {O::ADDI, O::SUBI}) m.insert(m.end(), {asbx(O::LOADI, 1, 1), abc(op, 2, 2, 1), asbx(O::JMP, 0, 0)});
  for (O cmp : {O::LTI, O::LEI}) m.insert(m.end(), {abc(O::LEN, 6, 0, 0), abc(cmp, 3, 6, 2), asbx(O::JMPNOT, 3, 0)});
  for (O cmp : {O::LTF, O::LEF}) m.insert(m.end(), {k(O::LOADK, 4, kf), abc(cmp, 3, 5, 4), asbx(O::JMPNOT, 3, 0)});
  // The argument is placed in R[10], where the callee's window begins, and the result comes back
  // there. Index 1 is leaf, which doubles its argument.
  m.insert(m.end(), {abc(O::MOVE, 10, 2, 0), abx(O::CALL, 10, 1)});
  for (O op : {O::SUBI, O::ADDI}) m.insert(m.end(), {asbx(O::LOADI, 11, 4), abc(op, 10, 2, 11), abx(O::CALL, 10, 1)});
  m.insert(m.end(), {nop, abx(O::CALL, 10, 2), abc(O::ADDI, 2, 2, 10), abc(O::ADDI, 2, 2, 9)});
  // The result depends on every register the sequences wrote.
  for (int r : {3, 5, 6}) m.push_back(abc(O::ADDI, 2, 2, r));
  m.insert(m.end(), {abc(O::LEN, 11, 8, 0), abc(O::ADDI, 2, 2, 11), abc(O::RET, 2, 1, 0)});
  // The order matters: the calls name leaf as 1 and leaf2 as 2, and the test's trace reads the
  // same indexes.
  src.Functions.push_back(fn("S.main", 1, 1, 12, 1000, m, {.Script = 0}));
  src.Functions.push_back(fn("leaf", 1, 1, 1, 2000, {abc(O::ADDI, 0, 0, 0), abc(O::RET, 0, 1, 0)}));
  src.Functions.push_back(fn("leaf2", 1, 1, 1, 3000, {asbx(O::LOADI, 0, 5), abc(O::RET, 0, 1, 0)}));
  return src;
}

// A new fused sequence must also get a place in FusionModule, or the check of the seen opcodes
// fails.
TEST(VmFusion, EveryFusedSequenceSpendsTheBudgetOfItsWords) {
  Machine plain(Options{.Budget = ~uint64_t(0)});
  auto pm = LoadAll(plain, {FusionModule(true)});
  Value self[2] = {Value{}, Int(10)};
  // Makes a new slice for each run because main writes to its first element. The self array can be
  // shared, since main only reads from it.
  auto run = [&](Machine& m, const Func* f) {
    const Value s = m.MakeSlice(1, 0, std::vector<Value>{Int(1), Int(2), Int(3)});
    return m.CallAs(f, self, std::vector<Value>{s}, 0);
  };
  // The reference result comes from the module with NOPs between the words. Its pcs and lines
  // differ from the other module's, so only the value is used.
  auto want = run(plain, pm[0]->Func("S.main"));
  ASSERT_TRUE(want) << want.error().Text();
  const Value result = (*want)[0];

  Machine probe;
  auto mods = LoadAll(probe, {FusionModule(false)});
  const Func* main = mods[0]->Func("S.main");
  // Every fused sequence occurs in main or a leaf.
  std::vector<bool> seen(fuseDetail::kFusedEnd, false);
  for (const Func& f : mods[0]->Funcs)
    for (uint32_t w : f.xcode)
      if ((w & 0xFF) > fuseDetail::kFusedBase && (w & 0xFF) < fuseDetail::kFusedEnd) seen[w & 0xFF] = true;
  for (int op = fuseDetail::kFusedBase + 1; op < fuseDetail::kFusedEnd; op++) EXPECT_TRUE(seen[size_t(op)]) << op;

  // The words in the order a word-by-word run reaches them: main straight through, each
  // call's leaf in between.
  std::vector<std::pair<std::string, int>> trace;
  // Source() still holds the words as they were assembled, which gives the order and the pcs that
  // faults have to report, however the executed code was fused.
  const auto& code = main->Source().Code;
  for (size_t pc = 0; pc < code.size(); pc++) {
    trace.push_back({"S.main", int(pc)});
    if (code[pc].Op() == O::CALL) {
      const std::string leaf = code[pc].Bx() == 1 ? "leaf" : "leaf2";
      // Both leaves have exactly two words; a change to their length must be repeated here.
      trace.push_back({leaf, 0});
      trace.push_back({leaf, 1});
    }
  }
  const int lines[] = {0, 1000, 2000, 3000};
  // Cuts the run at every position in turn, so each fused sequence is also stopped between its
  // words and not only at its edges. The last round pays for every word and must give the
  // reference result.
  for (uint64_t budget = 1; budget <= trace.size(); budget++) {
    Machine m(Options{.Budget = budget});
    auto ms = LoadAll(m, {FusionModule(false)});
    auto r = run(m, ms[0]->Func("S.main"));
    if (budget == trace.size()) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ((*r)[0], result);
      continue;
    }
    ASSERT_FALSE(r) << budget;
    const Fault& f = FaultOf(r.error());
    ASSERT_EQ(f.Message, "instruction budget exceeded") << budget;
    const auto& [name, pc] = trace[budget];
    const int line = lines[name == "S.main" ? 1 : name == "leaf" ? 2 : 3] + pc;
    EXPECT_EQ(f.Stack[0].Function, name) << "budget " << budget;
    EXPECT_EQ(f.Stack[0].Line, line) << "budget " << budget;
    // The count must be exact too: a fused step that charged all its words at once before stopping
    // would give a higher number.
    EXPECT_EQ(m.Stats().Instructions, budget);
  }
}

}  // namespace
}  // namespace vorn::script::vm
