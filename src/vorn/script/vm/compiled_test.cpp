// Programs compiled from source and run on the machine: what the compiler lays out
// (slice element widths, struct fields, instance fields, signal arguments) must be what
// the machine moves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/harness_test.hpp"

namespace vorn::script::vm {
namespace {

using testing::FaultOf;
using testing::LoadAll;

// A struct without fields still has a value: one zero slot, in registers, in slices,
// between other fields and in script instances.
constexpr const char* kEmptyStructs = R"(
type Mark struct {}

type Around struct {
	A int
	M Mark
	B int
}

func Build(n int) []Mark {
	ms := []Mark{}
	for i := 0; i < n; i++ {
		ms = append(ms, Mark{})
	}
	return ms
}

func At(ms []Mark, i int) Mark {
	return ms[i]
}

// Writes through an index and reads back around it.
func Rewrite(ms []Mark, i int) int {
	ms[i] = ms[0]
	if ms[i] != (Mark{}) {
		return -1
	}
	return len(ms)
}

func Keep(a int, m Mark, b int) Around {
	return Around{A: a, M: m, B: b}
}

// Two appends to one slice value: the second must copy the shared elements, not write
// over the first one's.
func Fork() int {
	s := []Around{Keep(1, Mark{}, 2)}
	t := append(s, Keep(3, Mark{}, 4))
	u := append(s, Keep(5, Mark{}, 6))
	u[0].M = t[1].M
	ms := Build(1)
	a := append(ms, At(ms, 0))
	b := append(ms, Mark{})
	b = append(b, b[1])
	return t[1].A*100000 + t[1].B*10000 + u[1].A*1000 + u[0].B*100 + len(a)*10 + len(b)
}

script Holder {
	signal Marked(m Mark, n int)
	var m Mark
	var n int
	var ms []Mark

	func Bump(x Mark) {
		m = x
		n += 1
		ms = append(ms, m)
		Marked.Emit(ms[len(ms)-1], n)
	}
}
)";

// Records the arguments of each emit and does nothing else. The other hooks return empty results,
// which is enough because the Holder script only emits.
struct EmitLog : Signals {
  std::vector<std::vector<Value>> args;

  core::errs::Result<Value> Connect(Value, Value, const vm::Connect&) override { return Value{}; }
  bool Connected(Value) override { return false; }
  void Disconnect(Value) override {}
  core::errs::Status Emit(InstanceID, int, std::span<const Value> a) override {
    // The span only refers to the caller's values, so they are copied to stay readable after the
    // call has returned.
    args.emplace_back(a.begin(), a.end());
    return {};
  }
};

struct EmptyStructs : ::testing::Test {
  Machine m;
  Module* mod = nullptr;

  // Reports checker and compiler messages as text before loading, so an error in the source shows
  // up as itself and not as a failed load. A failed ASSERT in SetUp keeps the test body from
  // running.
  void SetUp() override {
    auto c = compiler::testing::CompileDemo(kEmptyStructs);
    ASSERT_EQ(checker::testing::Lines(*c.Check.Sources, c.Check.All()), "");
    ASSERT_EQ(compiler::testing::Diags(c), "");
    auto mods = LoadAll(m, {c.Module()});
    ASSERT_EQ(mods.size(), 1u);
    mod = mods[0];
  }
  const Func* F(const char* name) {
    const Func* f = mod->Func(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
};

TEST_F(EmptyStructs, SlicesTakeOneZeroSlotPerElement) {
  auto built = m.Call(F("Build"), {{Int(3)}});
  ASSERT_TRUE(built) << built.error().Text();
  const Value ms = (*built)[0];
  // B of a slice value is its length.
  EXPECT_EQ(ms.B, 3u);
  auto view = m.SliceData(ms);
  ASSERT_TRUE(view.Ok);
  EXPECT_EQ(view.Width, 1);
  // The data may reach past the length, so only a lower bound is tested and only the first three
  // slots are read.
  ASSERT_GE(view.Data.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_TRUE(view.Data[i].IsZero()) << i;

  auto at = m.Call(F("At"), {{ms, Int(2)}});
  ASSERT_TRUE(at) << at.error().Text();
  ASSERT_EQ(at->size(), 1u);
  EXPECT_TRUE((*at)[0].IsZero());
  // Copies element 0 over element 2 and returns the length, 3; a slot that does not read back as
  // the zero Mark would give -1.
  auto rewrite = m.Call(F("Rewrite"), {{ms, Int(2)}});
  ASSERT_TRUE(rewrite) << rewrite.error().Text();
  EXPECT_EQ((*rewrite)[0], Int(3));

  // An element that carries nothing is still bounded by the length.
  auto past = m.Call(F("At"), {{ms, Int(3)}});
  ASSERT_FALSE(past);
  EXPECT_EQ(FaultOf(past.error()).Message, "index 3 out of range for length 3");
  auto none = m.Call(F("Build"), {{Int(0)}});
  ASSERT_TRUE(none);
  auto empty = m.Call(F("At"), {{(*none)[0], Int(0)}});
  // In a slice of length 0 even index 0 is out of range, although the element would carry no data.
  ASSERT_FALSE(empty);
  EXPECT_EQ(FaultOf(empty.error()).Code, "VNS6005");
}

TEST_F(EmptyStructs, FieldsAfterAnEmptyFieldKeepTheirSlots) {
  // The empty Mark is passed as a value of its own between a and b. Without its slot, b would
  // arrive in the wrong place and the result would have two slots, not three.
  auto r = m.Call(F("Keep"), {{Int(4), Value{}, Int(9)}});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0], Int(4));
  EXPECT_TRUE((*r)[1].IsZero());
  EXPECT_EQ((*r)[2], Int(9));

  auto fork = m.Call(F("Fork"), {});
  ASSERT_TRUE(fork) << fork.error().Text();
  // Each digit shows one value: t[1] is 3 and 4, u[1].A is 5, u[0].B is 2, and the lengths of a
  // and b are 2 and 3, together 345223. Had the second append written over the first one's
  // element, t[1] would read 5 and 6 and the sum would be 565223.
  EXPECT_EQ((*fork)[0], Int(345223));
}

TEST_F(EmptyStructs, ScriptFieldsAndSignalArguments) {
  EmitLog log;
  m.Signals = &log;
  const Func* bump = mod->ScriptMethod(0, "Bump");
  ASSERT_NE(bump, nullptr);
  // Slot 0 holds the node; m, n and ms follow with one slot each.
  std::vector<Value> self(4);
  // Both calls work on the same self, so the second continues from the fields the first one left:
  // n goes from 0 to 1 to 2 and ms grows to two elements.
  for (int i = 0; i < 2; i++) {
    auto r = m.CallAs(bump, self, {{Value{}}}, 1);
    ASSERT_TRUE(r) << r.error().Text();
  }
  EXPECT_TRUE(self[1].IsZero());
  EXPECT_EQ(self[2], Int(2));
  EXPECT_EQ(self[3].B, 2u);
  ASSERT_EQ(log.args.size(), 2u);
  // The empty Mark takes an argument slot of its own, so n is the second argument. Bump raises n
  // before it emits, so the second record holds 2.
  ASSERT_EQ(log.args[1].size(), 2u);
  EXPECT_TRUE(log.args[1][0].IsZero());
  EXPECT_EQ(log.args[1][1], Int(2));
}

// Chains of string additions: the machine joins a run of additions in one step, and
// the compiler evaluates texts ahead of the additions where that cannot be seen. Every
// result, fault and effect must be that of adding one by one.
constexpr const char* kStringChains = R"(
type Named struct {
	Name string
	N int
}

func Join3(x string, y string, z string) string {
	return x + y + z
}

// Marks the slice and gives a text: an effect a fault before it must prevent.
func Mark(xs []int) string {
	xs[0] = xs[0] + 1
	return "m"
}

func Fresh() []int {
	return []int{0}
}

func Shapes(a string, b string, c string, n int) []string {
	out := []string{}
	s := a
	s = b + a + s
	out = append(out, s)
	s = a
	s = s + s + s
	out = append(out, s)
	s = c
	s = a + s + s + b
	out = append(out, s)
	s = c
	s += a + s + b
	out = append(out, s)
	out = append(out, a + b + c + a + b + c + a + b)
	out = append(out, a + b + c + a + b + c + a + b + c)
	out = append(out, a + b + c + a + b + c + a + b + c + a + b + c + a + b + c + a + b)
	out = append(out, a + (b + c + a) + (c + b + a + c) + b)
	out = append(out, a + Join3(b, c, a + b + c) + c + Join3(a, a, a))
	s = c
	s = Join3(s + a + s, s, b + s + s) + s + a
	out = append(out, s)
	p := Named{Name: a, N: n}
	p.Name = p.Name + b + p.Name
	out = append(out, p.Name)
	out = append(out, "n=" + string(n) + "," + string(n + 1) + ";" + string(n > 1) + "!")
	out = append(out, "" + a + "" + "" + b + "")
	t := b + c + a
	out = append(out, t + Join3(t, t + t, "") + t)
	return out
}

func AfterMark(a string, b string, xs []int) string {
	return a + b + Mark(xs) + a
}

func AfterDivide(a string, b string, n int) string {
	return a + b + string(10 / n) + string(n % 3)
}
)";

// The machine sits behind a pointer so that a test can replace it with one that has other options.
struct StringChains : ::testing::Test {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  Module* mod = nullptr;

  // Replaces the machine and then compiles and loads the module again, because mod points into the
  // machine it was loaded into. Values made before a call to load belong to the old machine and
  // must not be used after it.
  void load(Options o = {}) {
    m = std::make_unique<Machine>(o);
    auto c = compiler::testing::CompileDemo(kStringChains);
    ASSERT_EQ(checker::testing::Lines(*c.Check.Sources, c.Check.All()), "");
    ASSERT_EQ(compiler::testing::Diags(c), "");
    auto mods = LoadAll(*m, {c.Module()});
    ASSERT_EQ(mods.size(), 1u);
    mod = mods[0];
  }
  void SetUp() override { load(); }
  const Func* F(const char* name) {
    const Func* f = mod->Func(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
};

TEST_F(StringChains, ResultsAreThoseOfAddingOneByOne) {
  struct Case {
    std::string a, b, c;
    int64_t n;
  };
  // Covers short texts, empty ones at the edges or throughout, longer ones, and a negative n, for
  // which the number line reads "n=-3,-2;false!".
  for (const Case& k : {Case{"a", "bb", "ccc", 7}, Case{"", "b", "", 12345}, Case{"", "", "", 0},
                        Case{std::string(20, 'x'), "y", std::string(30, 'z'), -3}}) {
    const std::string& a = k.a;
    const std::string& b = k.b;
    const std::string& c = k.c;
    SCOPED_TRACE(a + "|" + b + "|" + c);
    auto join3 = [](const std::string& x, const std::string& y, const std::string& z) { return x + y + z; };
    const std::string t = b + c + a;
    // One entry for each append in Shapes, in the same order, computed with std::string additions.
    // The three long chains have 8, 9 and 17 operands. The fourth entry is c + (a + c + b),
    // because the right side of += still reads the old s.
    const std::vector<std::string> want = {
        b + a + a,
        a + a + a,
        a + c + c + b,
        c + (a + c + b),
        a + b + c + a + b + c + a + b,
        a + b + c + a + b + c + a + b + c,
        a + b + c + a + b + c + a + b + c + a + b + c + a + b + c + a + b,
        a + (b + c + a) + (c + b + a + c) + b,
        a + join3(b, c, a + b + c) + c + join3(a, a, a),
        join3(c + a + c, c, b + c + c) + c + a,
        a + b + a,
        "n=" + std::to_string(k.n) + "," + std::to_string(k.n + 1) + ";" + (k.n > 1 ? "true" : "false") + "!",
        a + b,
        t + join3(t, t + t, "") + t,
    };
    // Mixes strings made by Intern and by NewString, so the chains join both kinds.
    auto r = m->Call(F("Shapes"), {{m->Intern(a), m->NewString(b), m->Intern(c), Int(k.n)}});
    ASSERT_TRUE(r) << r.error().Text();
    auto view = m->SliceData((*r)[0]);
    ASSERT_TRUE(view.Ok);
    // Must hold before the loop, which uses the indices of want to read the slice data.
    ASSERT_EQ(size_t((*r)[0].B), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(m->Str(view.Data[i]).first, want[i]) << i;
  }
}

// An addition that faults stops the chain before any later text runs: Mark's write to
// the slice never happens.
TEST_F(StringChains, AFaultingAdditionStopsBeforeTheEffectsOfLaterTexts) {
  // Gives each block a new slice whose counter starts at 0, so element 0 tells how often Mark has
  // run. It uses whatever machine is current when it is called.
  auto marks = [&] {
    auto xs = m->Call(F("Fresh"), {});
    EXPECT_TRUE(xs);
    return (*xs)[0];
  };
  // One by one for a sound chain: Mark runs once.
  {
    const Value xs = marks();
    auto r = m->Call(F("AfterMark"), {{m->Intern("a"), m->Intern("b"), xs}});
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(m->Str((*r)[0]).first, "abma");
    EXPECT_EQ(m->SliceData(xs).Data[0], Int(1));
  }
  // A text that is no valid string: the first addition faults.
  {
    const Value xs = marks();
    const Value stale{(uint64_t(5) << 32) | 9, 0};
    auto r = m->Call(F("AfterMark"), {{m->Intern("a"), stale, xs}});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6007");
    // Still 0: the fault in a + b came before Mark, whose own arguments were valid.
    EXPECT_EQ(m->SliceData(xs).Data[0], Int(0));
  }
  // A division by a variable waits for the addition before it, which faults first.
  {
    const Value stale{(uint64_t(5) << 32) | 9, 0};
    // Two faults are possible here, the invalid string and the division by zero. The addition
    // stands first in the source, so its code must be the one reported.
    auto r = m->Call(F("AfterDivide"), {{m->Intern("a"), stale, Int(0)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6007");
    // With a valid b the addition succeeds, and the division that was hidden before now faults.
    r = m->Call(F("AfterDivide"), {{m->Intern("a"), m->Intern("b"), Int(0)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6006");
    // 10 / 4 is 2 in integer division and 4 % 3 is 1, which gives "ab21".
    r = m->Call(F("AfterDivide"), {{m->Intern("a"), m->Intern("b"), Int(4)}});
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(m->Str((*r)[0]).first, "ab21");
  }
  // Over the heap limit: the first addition cannot make its string.
  {
    // Has to come before the slice and the string are made, since they must belong to the new
    // machine. The limit is 1048576 bytes: one string of 400000 fits, but joining it with itself
    // needs 800000 more, 1200000 in total.
    load(Options{.MaxHeap = 1 << 20});
    const Value xs = marks();
    const Value big = m->NewString(std::string(400000, 'b'));
    auto r = m->Call(F("AfterMark"), {{big, big, xs}});
    ASSERT_FALSE(r);
    EXPECT_EQ(FaultOf(r.error()).Code, "VNS6001");
    EXPECT_EQ(m->SliceData(xs).Data[0], Int(0));
  }
}

}  // namespace
}  // namespace vorn::script::vm
