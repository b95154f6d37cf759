// vorn/testing from compiled scripts: each assertion's failure message, the fault that
// ends the test function at the assertion's line, passing comparisons, and the package's
// absence outside the test command.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vorn/script/stdlib/harness_test.hpp"

namespace vorn::script::stdlib::testingtest {

using stdtest::FaultText;
using stdtest::Lib;

const char* const kTestingScript = R"(package game

import "vorn/testing"

func IsTrue(v bool, msg string) { testing.True(v, msg) }
func IsFalse(v bool, msg string) { testing.False(v, msg) }
func Equal(got int, want int) { testing.Equal(got, want) }
func EqualFloat(got float, want float, eps float) { testing.EqualFloat(got, want, eps) }
func EqualString(got string, want string) { testing.EqualString(got, want) }
func Fail(msg string) { testing.Fail(msg) }

func TestTwice() int {
	n := 1
	testing.Equal(n, 2)
	n = 5
	testing.Equal(n, 6)
	return n
}
)";

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A script bool travels in the first member of the value as 0 or 1, with the second left at 0.
vm::Value b(bool v) { return vm::Value{v ? 1u : 0u, 0}; }

TEST(ScriptTesting, AssertionsFailWithTheirMessages) {
  Lib lib(kTestingScript, /*testing=*/true);
  // String arguments are created through the machine of the same Lib that runs the cases.
  auto str = [&lib](const std::string& s) { return lib.Machine().NewString(s); };
  const struct {
    const char* fn;
    std::vector<vm::Value> args;
    std::string fault;  // "" when the assertion holds
  } cases[] = {
      {"IsTrue", {b(false), str("")}, "VNS6010 expected true"},
      {"IsTrue", {b(false), str("player should be alive")}, "VNS6010 player should be alive"},
      {"IsTrue", {b(true), str("")}, ""},
      {"IsFalse", {b(true), str("")}, "VNS6010 expected false"},
      {"IsFalse", {b(false), str("x")}, ""},
      {"Fail", {str("")}, "VNS6010 failed"},
      {"Fail", {str("unreachable")}, "VNS6010 unreachable"},
      {"Equal", {vm::Int(3), vm::Int(4)}, "VNS6010 got 3, want 4"},
      {"Equal", {vm::Int(-1), vm::Int(1)}, "VNS6010 got -1, want 1"},
      {"Equal", {vm::Int(7), vm::Int(7)}, ""},
      {"EqualFloat", {vm::Float(1.5f), vm::Float(1), vm::Float(0.25f)}, "VNS6010 got 1.5, want 1 ± 0.25"},
      {"EqualFloat", {vm::Float(1.25f), vm::Float(1), vm::Float(0.25f)}, ""},  // distance equals eps
      {"EqualFloat", {vm::Float(kNaN), vm::Float(1), vm::Float(10)}, "VNS6010 got NaN, want 1 ± 10"},
      {"EqualFloat", {vm::Float(1), vm::Float(kNaN), vm::Float(10)}, ""},
      {"EqualFloat", {vm::Float(1), vm::Float(2), vm::Float(kNaN)}, ""},
      {"EqualFloat", {vm::Float(2e6f), vm::Float(1e-5f), vm::Float(0.1f)}, "VNS6010 got 2e+06, want 1e-05 ± 0.1"},
      {"EqualString", {str("a"), str("b")}, "VNS6010 got \"a\", want \"b\""},
      {"EqualString", {str("tab\there"), str("q\"")}, "VNS6010 got \"tab\\there\", want \"q\\\"\""},
      {"EqualString", {str(""), str("")}, ""},
      {"EqualString", {vm::Value{}, str("")}, ""},
  };
  // All rows share one Lib, so a passing row after a failing one also shows that a failure does
  // not carry over into the next call. A call that succeeds must give an empty fault text.
  for (const auto& c : cases) EXPECT_EQ(FaultText(lib.Call(c.fn, c.args)), c.fault) << c.fn;
}

TEST(ScriptTesting, AFailedAssertionEndsTheTestAtItsLine) {
  Lib lib(kTestingScript, /*testing=*/true);
  auto r = lib.Call("TestTwice");
  // Fatal checks are used here and before the stack is indexed, because the lines after them read
  // the error, the fault pointer and the first stack entry.
  ASSERT_FALSE(r);
  const auto* f = r.error().As<vm::Fault>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Code, "VNS6010");
  EXPECT_EQ(f->Message, "got 1, want 2");  // the second assertion never ran
  ASSERT_FALSE(f->Stack.empty());
  // The first entry is the script function that made the call, not the host assertion.
  EXPECT_EQ(f->Stack[0].Function, "TestTwice");
  EXPECT_EQ(f->Stack[0].File, "game/main.vns");
  EXPECT_EQ(f->Stack[0].Line, 14);
}

// The import is what fails: the registry freezes without trouble, but compiling the script yields
// no module and the diagnostics name the path that could not be found.
TEST(ScriptTesting, ThePackageExistsOnlyUnderTheTestCommand) {
  bind::Registry r;
  InstallBase(r, 1, /*testing=*/true);  // the flag alone installs nothing
  ASSERT_TRUE(r.Freeze());
  auto c = stdtest::CompileGame(r, kTestingScript);
  EXPECT_FALSE(c.Module);
  EXPECT_NE(c.Diagnostics.find("vorn/testing"), std::string::npos) << c.Diagnostics;
}

}  // namespace vorn::script::stdlib::testingtest
