// Inputs as long as the front end lets through: left-deep operator chains nest as deep as
// they are long (the parser builds them in a loop, the checker checks them in one), so
// the compiler must walk them in loops (a recursion per link would overflow the stack)
// and in few registers.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"
#include "vorn/script/compiler/run_test.hpp"

namespace vorn::script::compiler {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DeepInput, LongChainsCompileInALoopAndFewRegisters) {
  const int kLong = 200000;
  std::string src = "func Mul(n int) int {\n\treturn n" + Repeat(" * n", kLong) + "\n}\n\n";
  src += "func Both(a bool) bool {\n\treturn a" + Repeat(" && a", kLong) + "\n}\n\n";
  src += "func Cond(a bool) int {\n\tif a" + Repeat(" || a", kLong) + " {\n\t\treturn 1\n\t}\n\treturn 0\n}\n\n";
  auto r = testing::CompileDemo(src);
  ASSERT_EQ(testing::CheckErrors(r), "");
  // The short-circuits jump farther than a jump reaches: the builder's limit, reported.
  // The product has more instructions than a function may have; below that it
  // compiles, accumulating in one register.
  EXPECT_EQ(testing::Diags(r),
            "demo/main.vns:3:6: error VNS2029: game/demo.Mul cannot be compiled: it has 200002 instructions, the limit "
            "is 32768\n"
            "demo/main.vns:7:6: error VNS2029: game/demo.Both cannot be compiled: jump of 399999 instructions is too far\n"
            "demo/main.vns:11:6: error VNS2029: game/demo.Cond cannot be compiled: jump of 200000 instructions is too far\n");
  const std::string mul = "func Mul(n int) int {\n\treturn n" + Repeat(" * n", 30000) + "\n}\n";
  auto c = checker::testing::CheckSources({{"demo/main.vns", "package demo\n\n" + mul}}, nullptr);
  auto out = Compile(*c.A, "game/demo", Options{});
  ASSERT_TRUE(out.Module);
  EXPECT_EQ(out.Module->Functions[0].Code.size(), size_t(30000) + 2);
  EXPECT_LE(out.Module->Functions[0].Registers, 3);
}

TEST(DeepInput, ChainsComputeWhatTheyMean) {
  const int kLinks = 500;  // else-if chains stop at the parser's nesting limit
  std::string src = "func Mul(n int) int {\n\treturn n" + Repeat(" * n", kLinks) + "\n}\n\n";
  src += "func Any(a int) bool {\n\treturn a == 0";
  for (int i = 1; i < kLinks; ++i) src += " || a == " + std::to_string(i);
  src += "\n}\n\nfunc Pick(a int) int {\n\tif a == 0 {\n\t\treturn 100\n\t}";
  for (int i = 1; i < kLinks; ++i) src += " else if a == " + std::to_string(i) + " {\n\t\treturn " + std::to_string(i + 100) + "\n\t}";
  src += "\n\treturn -1\n}\n";
  auto r = testing::CompileDemo(src);
  ASSERT_EQ(testing::CheckErrors(r), "");
  ASSERT_EQ(testing::Diags(r), "");
  testing::Runner run(r.Module());
  uint64_t pow = 1;
  for (int i = 0; i <= kLinks; ++i) pow *= 3;
  EXPECT_EQ(run.Call("Mul", {testing::Int(3)}), std::vector<testing::Value>{testing::Int(int64_t(pow))});
  EXPECT_EQ(run.Call("Any", {testing::Int(kLinks - 1)}), std::vector<testing::Value>{testing::Int(1)});
  EXPECT_EQ(run.Call("Any", {testing::Int(kLinks)}), std::vector<testing::Value>{testing::Int(0)});
  EXPECT_EQ(run.Call("Pick", {testing::Int(345)}), std::vector<testing::Value>{testing::Int(445)});
  EXPECT_EQ(run.Call("Pick", {testing::Int(0)}), std::vector<testing::Value>{testing::Int(100)});
  EXPECT_EQ(run.Call("Pick", {testing::Int(kLinks)}), std::vector<testing::Value>{testing::Int(-1)});
  EXPECT_EQ(run.Fault(), "");
}

}  // namespace
}  // namespace vorn::script::compiler
