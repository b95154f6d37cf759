// Programs compiled from source and run on the machine: what the compiler lays out
// (slice element widths, struct fields, instance fields, signal arguments) must be what
// the machine moves.
#include <gtest/gtest.h>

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

struct EmitLog : Signals {
  std::vector<std::vector<Value>> args;

  core::errs::Result<Value> Connect(Value, Value, const vm::Connect&) override { return Value{}; }
  bool Connected(Value) override { return false; }
  void Disconnect(Value) override {}
  core::errs::Status Emit(InstanceID, int, std::span<const Value> a) override {
    args.emplace_back(a.begin(), a.end());
    return {};
  }
};

struct EmptyStructs : ::testing::Test {
  Machine m;
  Module* mod = nullptr;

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
  EXPECT_EQ(ms.B, 3u);
  auto view = m.SliceData(ms);
  ASSERT_TRUE(view.Ok);
  EXPECT_EQ(view.Width, 1);
  ASSERT_GE(view.Data.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_TRUE(view.Data[i].IsZero()) << i;

  auto at = m.Call(F("At"), {{ms, Int(2)}});
  ASSERT_TRUE(at) << at.error().Text();
  ASSERT_EQ(at->size(), 1u);
  EXPECT_TRUE((*at)[0].IsZero());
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
  ASSERT_FALSE(empty);
  EXPECT_EQ(FaultOf(empty.error()).Code, "VNS6005");
}

TEST_F(EmptyStructs, FieldsAfterAnEmptyFieldKeepTheirSlots) {
  auto r = m.Call(F("Keep"), {{Int(4), Value{}, Int(9)}});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0], Int(4));
  EXPECT_TRUE((*r)[1].IsZero());
  EXPECT_EQ((*r)[2], Int(9));

  auto fork = m.Call(F("Fork"), {});
  ASSERT_TRUE(fork) << fork.error().Text();
  EXPECT_EQ((*fork)[0], Int(345223));
}

TEST_F(EmptyStructs, ScriptFieldsAndSignalArguments) {
  EmitLog log;
  m.Signals = &log;
  const Func* bump = mod->ScriptMethod(0, "Bump");
  ASSERT_NE(bump, nullptr);
  // Slot 0 holds the node; m, n and ms follow with one slot each.
  std::vector<Value> self(4);
  for (int i = 0; i < 2; i++) {
    auto r = m.CallAs(bump, self, {{Value{}}}, 1);
    ASSERT_TRUE(r) << r.error().Text();
  }
  EXPECT_TRUE(self[1].IsZero());
  EXPECT_EQ(self[2], Int(2));
  EXPECT_EQ(self[3].B, 2u);
  ASSERT_EQ(log.args.size(), 2u);
  ASSERT_EQ(log.args[1].size(), 2u);
  EXPECT_TRUE(log.args[1][0].IsZero());
  EXPECT_EQ(log.args[1][1], Int(2));
}

}  // namespace
}  // namespace vorn::script::vm
