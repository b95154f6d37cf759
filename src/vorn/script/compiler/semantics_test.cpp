// What compiled code computes: package functions run on the reference runner. These
// catch faults that instruction listings hide, above all a destination written before
// an operand that still reads it.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/script/compiler/run_test.hpp"
#include "vorn/script/verify/verify.hpp"

namespace vorn::script::compiler {
namespace {

using testing::Float;
using testing::Int;
using testing::Value;
using testing::Vec;

// The tests call these functions by name. Many pack several values into one number so that a
// mix-up shows: SwapPair returns A*100 + B, so 3 and 7 swapped give 703, while overwriting A
// before it is read would give 707.
const char* const kProgram = R"(
type One struct {
	A int
}
type Pair struct {
	A int
	B int
}
type Nest struct {
	In One
}
type Flag struct {
	On bool
}

// A one-slot literal computed into the variable it reads.
func Bump(n int) int {
	s := One{A: n}
	s = One{A: s.A + 1}
	s = One{A: s.A * 10}
	return s.A
}

func SwapPair(a int, b int) int {
	p := Pair{A: a, B: b}
	p = Pair{A: p.B, B: p.A}
	return p.A*100 + p.B
}

func SwapPositional(a int, b int) int {
	p := Pair{a, b}
	p = Pair{p.B, p.A}
	return p.A*100 + p.B
}

func SwapNested(n int) int {
	o := Nest{In: One{A: n}}
	o = Nest{In: One{A: o.In.A * 3 + 1}}
	return o.In.A
}

func SwapVec(x float, y float) Vec2 {
	v := Vec2{x, y}
	v = Vec2{v.Y, v.X}
	return v
}

func SwapLocals(a int, b int) int {
	t := a
	a = b
	b = t
	return a*100 + b
}

func FlagAnd(x bool, y bool) bool {
	f := Flag{On: y}
	f = Flag{On: x && f.On}
	return f.On
}

func FlagOr(x bool, y bool) bool {
	f := Flag{On: y}
	f = Flag{On: x || f.On}
	return f.On
}

func AndInto(x bool, y bool) bool {
	y = x && y
	return y
}

// Short-circuits must not evaluate the right side.
func Guard(a int, b int) bool {
	return a != 0 && 10/a > b
}

func GuardIf(a int, b int) int {
	if a == 0 || 10/a > b {
		return 1
	}
	if !(a != 0 && 10/a > b) {
		return 2
	}
	return 3
}

func Loops(n int) int {
	sum := 0
	for i := 0; i < n; i++ {
		if i%3 == 0 {
			continue
		}
		switch i {
		case 4:
			break
		case 7:
			sum += 100
		default:
			sum += i
		}
		if sum > 1000 {
			break
		}
	}
	return sum
}

func Pick(n int) int {
	switch n {
	default:
		return -1
	case 1, 2:
		return 10
	case 3:
		return 30
	}
}

func Fib(n int) int {
	if n < 2 {
		return n
	}
	return Fib(n-1) + Fib(n-2)
}

func Make(a int) Pair {
	return Pair{A: a, B: a * 2}
}

func Sum(p Pair, q Pair) int {
	return p.A + p.B + q.A + q.B
}

func Calls(a int) int {
	return Sum(Make(a), Make(Sum(Make(1), Pair{B: a})))
}

func Grow(n int) int {
	s := []int{1}
	for i := 0; i < n; i++ {
		s = append(s, s[len(s)-1]*2)
	}
	t := append(s, 0)
	s = []int{s[0] + 5, len(t)}
	s[1] += 10
	return s[0]*1000 + s[1]
}

func Parts() float {
	t := Transform2D{Position: Vec2{1, 2}, Rotation: 0.5, Scale: Vec2{3, 4}}
	t.Position.X += 10
	t.Scale = Vec2{t.Scale.Y, t.Scale.X}
	ts := []Transform2D{t, t}
	ts[1].Position.Y = 7
	v := Vec3{1, 2, 3}
	v.X = -v.Y
	return t.Position.X + t.Scale.X + ts[1].Position.Y + ts[0].Position.Y + v.X + t.Rotation
}

type Body struct {
	At   Vec2
	Turn float
	Tag  One
}

func Same(a float, b float) bool {
	x := Body{At: Vec2{a, 1}, Turn: b, Tag: One{3}}
	y := Body{At: Vec2{a, 1}, Turn: 2, Tag: One{3}}
	return x == y && !(x != y)
}

// Empty structs still take a slot: values beside them, in structs, call windows and
// slice elements, must keep their own.
type Mark struct {}
type Around struct {
	A int
	M Mark
	B int
}

func Keep(a int, m Mark, b int) Around {
	return Around{A: a, M: m, B: b}
}

func Marks(n int) int {
	ms := []Mark{}
	for i := 0; i < n; i++ {
		ms = append(ms, Mark{})
	}
	ms[n-1] = ms[0]
	x := Keep(n, ms[n-1], 7)
	rs := []Around{x, Keep(1, Mark{}, 2)}
	rs[1].M = rs[0].M
	if rs[0].M != rs[1].M || x.M != (Mark{}) {
		return -1
	}
	return len(ms)*1000 + rs[1].B*100 + x.A*10 + x.B
}

func MarkAt(i int) bool {
	ms := []Mark{Mark{}}
	return ms[i] == Mark{}
}

// Structs that double at each level, as wide as registers and slice elements allow.
type W0 struct {
	V int
}
type W1 struct {
	A W0
	B W0
}
type W2 struct {
	A W1
	B W1
}
type W3 struct {
	A W2
	B W2
}
type W4 struct {
	A W3
	B W3
}
type W5 struct {
	A W4
	B W4
}
type W6 struct {
	A W5
	B W5
}

func Deep(n int) W6 {
	var w W6
	w.B.A.B.A.B.A.V = n
	w.A.A.A.A.A.A.V = n * 2
	return w
}

func Wide(n int) int {
	w := Deep(n)
	u := w
	u.B.B.B.B.B.B.V = 7
	if u == w || u.B.A != w.B.A {
		return -1
	}
	s := []W5{w.A, u.B}
	s = append(s, s[1])
	s[0].A.B.B.B.B.V = 5
	return w.B.A.B.A.B.A.V*1000 + s[0].A.A.A.A.A.V*100 + s[2].B.B.B.B.B.V*10 + s[0].A.B.B.B.B.V + len(s)*10000
}

func Numbers(a int, f float) int {
	big := 9000000000
	return int(float(a)*f) + big - 9000000000 + -32768 + 32768
}
)";

// The program is compiled once for the whole suite and only read afterwards; each Run gets its own
// Runner, so no slice heap carries over between calls.
class Semantics : public ::testing::Test {
 protected:
  // Checker errors and compiler diagnostics end the setup at once, since the module is of no use
  // after them. Verifier findings come last and are all reported.
  static void SetUpTestSuite() {
    compiled_ = new testing::Compiled(testing::CompileDemo(kProgram));
    ASSERT_EQ(checker::testing::Lines(*compiled_->Check.Sources, compiled_->Check.All()), "");
    ASSERT_EQ(testing::Diags(*compiled_), "");
    for (const auto& d : verify::Module(compiled_->Module())) ADD_FAILURE() << d.Message;
  }
  static void TearDownTestSuite() {
    delete compiled_;
    compiled_ = nullptr;
  }
  // Expects a run without a fault, so a test that wants one must use a Runner itself. The runner
  // ends with this call, so a slice handle in the result can no longer be resolved to its
  // elements.
  static std::vector<Value> Run(const std::string& name, std::vector<Value> args) {
    testing::Runner r(compiled_->Module());
    auto out = r.Call(name, args);
    EXPECT_EQ(r.Fault(), "") << name;
    return out;
  }
  // A fault or any other number of result slots gives INT64_MIN, which no case expects, so the
  // comparison fails as well.
  static int64_t RunInt(const std::string& name, std::vector<Value> args) {
    auto out = Run(name, std::move(args));
    return out.size() == 1 ? int64_t(out[0].A) : INT64_MIN;
  }
  static testing::Compiled* compiled_;
};
testing::Compiled* Semantics::compiled_ = nullptr;

// Each assignment reads the variable it is about to replace. Bump(4) goes 4, 4 + 1 = 5, 5 * 10 =
// 50; SwapNested(5) gives 5 * 3 + 1 = 16. In the Flag and AndInto cases the right operand of the
// short-circuit is the old value of the destination.
TEST_F(Semantics, LiteralsReadTheOldValueOfTheVariableTheyReplace) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    int64_t want;
  };
  const Case cases[] = {
      {"Bump", {Int(4)}, 50},
      {"SwapPair", {Int(3), Int(7)}, 703},
      {"SwapPositional", {Int(3), Int(7)}, 703},
      {"SwapNested", {Int(5)}, 16},
      {"SwapLocals", {Int(3), Int(7)}, 703},
      {"FlagAnd", {Int(1), Int(1)}, 1},
      {"FlagAnd", {Int(1), Int(0)}, 0},
      {"FlagOr", {Int(0), Int(1)}, 1},
      {"FlagOr", {Int(0), Int(0)}, 0},
      {"AndInto", {Int(1), Int(1)}, 1},
      {"AndInto", {Int(0), Int(1)}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RunInt(c.fn, c.args), c.want) << c.fn;
  // Both components share one register here, so the swap must read both lanes before the new
  // vector replaces the old.
  auto v = Run("SwapVec", {Float(1.5f), Float(-2)});
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], Vec(-2, 1.5f));
}

// Loops(10) skips 0, 3, 6 and 9; at 4 the break leaves only the switch, so the loop goes on, and 7
// adds 100. Pick(9) reaches the default although it stands first. GuardIf(-3, -5) returns 1
// because 10/-3 truncates to -3, which is greater than -5.
TEST_F(Semantics, ControlFlowAndShortCircuits) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    int64_t want;
  };
  const Case cases[] = {
      {"Guard", {Int(0), Int(1)}, 0},   // 10/0 is never evaluated
      {"Guard", {Int(2), Int(4)}, 1},
      {"Guard", {Int(2), Int(5)}, 0},
      {"GuardIf", {Int(0), Int(1)}, 1},
      {"GuardIf", {Int(5), Int(9)}, 2},
      {"GuardIf", {Int(-3), Int(-5)}, 1},
      {"Loops", {Int(10)}, 1 + 2 + 5 + 100 + 8},
      {"Loops", {Int(0)}, 0},
      {"Pick", {Int(2)}, 10},
      {"Pick", {Int(3)}, 30},
      {"Pick", {Int(9)}, -1},
      {"Fib", {Int(15)}, 610},
  };
  for (const auto& c : cases) EXPECT_EQ(RunInt(c.fn, c.args), c.want) << c.fn;
}

TEST_F(Semantics, CallWindowsStructsSlicesAndVectors) {
  // Sum(Make(4), Make(Sum(Make(1), {0, 4}))) = 4+8 + 7+14
  EXPECT_EQ(RunInt("Calls", {Int(4)}), 33);
  // A struct result comes back as one slot for each scalar field, in declaration order.
  auto pair = Run("Make", {Int(6)});
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[1], Int(12));
  // s grows 1,2,4,8; t is s plus one; s becomes {1+5, len(t)=5} and s[1] += 10
  EXPECT_EQ(RunInt("Grow", {Int(3)}), 6015);
  // The terms in order: Position.X 1 + 10; Scale.X 4 after the swap; 7 written to ts[1]; 2 still
  // in ts[0], which shows that the elements are separate copies; v.X as -2; Rotation 0.5. The sum
  // is 22.5.
  auto parts = Run("Parts", {});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_FLOAT_EQ(testing::AsFloat(parts[0]), 11 + 4 + 7 + 2 - 2 + 0.5f);
  EXPECT_EQ(RunInt("Same", {Float(3), Float(2)}), 1);
  // Only Turn differs, 2.5 against 2, so one unequal leaf must make the whole struct unequal.
  EXPECT_EQ(RunInt("Same", {Float(3), Float(2.5f)}), 0);
  // int(3 * 2.5) truncates 7.5 to 7 and the constants cancel out. They are there for their size:
  // 9000000000 does not fit in 32 bits, and 32768 is one more than a signed 16-bit value holds.
  EXPECT_EQ(RunInt("Numbers", {Int(3), Float(2.5f)}), 7);
}

TEST_F(Semantics, EmptyStructsKeepTheirNeighboursAndTheirBounds) {
  // Three elements give 3000, rs[1].B gives 2 * 100, x.A gives 3 * 10 and x.B gives 7. A Mark that
  // overlapped a neighbour would change one of these digits.
  EXPECT_EQ(RunInt("Marks", {Int(3)}), 3237);
  auto around = Run("Keep", {Int(4), Int(0), Int(9)});
  // The empty struct takes the middle slot, so B is found at index 2.
  ASSERT_EQ(around.size(), 3u);
  EXPECT_EQ(around[0], Int(4));
  EXPECT_EQ(around[2], Int(9));
  EXPECT_EQ(RunInt("MarkAt", {Int(0)}), 1);
  // Reading an element that carries nothing is still checked against the length.
  testing::Runner r(compiled_->Module());
  // The slice has one element, so index 1 is the first one out of range.
  r.Call("MarkAt", {Int(1)});
  EXPECT_EQ(r.Fault(), "index out of range");
}

// A W6 takes 64 slots and each W5 element of s takes 32, so assignments, comparisons and appends
// here work on long runs of slots. The writes to u and s[0] must leave w unchanged.
TEST_F(Semantics, WideNestedStructsMoveWhole) {
  // 3 elements; w's deep field 4; s[0] = w.A with 8 at its first leaf and 5 written;
  // s[2] copies u.B with 7 at its last leaf.
  EXPECT_EQ(RunInt("Wide", {Int(4)}), 30000 + 4000 + 800 + 70 + 5);
  auto w = Run("Deep", {Int(3)});
  // The struct doubles six times from a single slot: 2^6 = 64.
  ASSERT_EQ(w.size(), 64u);
  EXPECT_EQ(w[0], Int(6));
  // Each B skips the A half before it: 32 slots in W6, 8 in W4 and 2 in W2, which makes index 42.
  EXPECT_EQ(w[32 + 8 + 2], Int(3));  // B.A.B.A.B.A
}

}  // namespace
}  // namespace vorn::script::compiler
