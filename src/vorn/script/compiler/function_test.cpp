// Function compilation: register layout, release of temporaries and locals, statements,
// control flow, the closing instruction, the register limit and the line table.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"

namespace vorn::script::compiler {
namespace {

using testing::Code;
using testing::CodeCase;

// Pins the compiler's output for small script functions: the instruction listing, the function
// record, the line numbers and the errors for too many registers. Each table entry is one source
// with its full expected listing, which ExpectCode checks, compiles and compares as text. The
// tests after the table go through CompileDemo and read the result directly, except one that calls
// Compile itself. Registers and jump targets are written out, so a change in register allocation
// or instruction order fails a case even if the function still behaves the same. CompileDemo puts
// two lines before the source, so line numbers count from 3.
const CodeCase kStatements[] = {
    {"empty void function", "func F() {}", "F", "RET r0 0\n"},
    {"running off a function with a result faults", "func F() int {\n\tfor {\n\t}\n}", "F",
     "JMP ->0\nFAULT 0\n"},
    {"a final return still gets the closing RET", "func F() {\n\treturn\n}", "F", "RET r0 0\nRET r0 0\n"},
    {"parameters by slots", "func F(t Transform2D, n int) int {\n\treturn n\n}", "F", "RET r3 1\nFAULT 0\n"},
    {"zero values by slots",
     "type Five struct {\n\tA int\n\tB Transform2D\n\tC bool\n}\n"
     "func F() {\n\tvar v Vec3\n\tvar t Transform2D\n\tvar f Five\n}",
     "F",
     "LOADNIL r0\nLOADNIL r1\nLOADNIL r2\nLOADNIL r3\nLOADNIL r4\nLOADNIL r5\nLOADNIL r6\nLOADNIL r7\nLOADNIL r8\n"
     "RET r0 0\n"},
    {"sibling blocks share registers", "func F() {\n\t{\n\t\ta := 1\n\t\ta++\n\t}\n\t{\n\t\tb := 2\n\t\tb++\n\t}\n}", "F",
     "LOADI r0 1\nLOADI r1 1\nADDI r0 r0 r1\nLOADI r0 2\nLOADI r1 1\nADDI r0 r0 r1\nRET r0 0\n"},
    // i lives for the whole loop; x dies with the body, so the post statement reuses r2.
    {"loop variables",
     "func F() int {\n\ts := 0\n\tfor i := 0; i < 3; i++ {\n\t\tx := i * 2\n\t\ts += x\n\t}\n\treturn s\n}", "F",
     "LOADI r0 0\nLOADI r1 0\nLOADI r3 3\nLTI r2 r1 r3\nJMPNOT r2 ->11\nLOADI r3 2\nMULI r2 r1 r3\n"
     "ADDI r0 r0 r2\nLOADI r2 1\nADDI r1 r1 r2\nJMP ->2\nRET r0 1\nFAULT 0\n"},
    {"a sum is computed into the variable, a short-circuit through a temporary",
     "func F(a bool, b bool, n int) {\n\tn = n + 1\n\ta = a && b\n}", "F",
     "LOADI r3 1\nADDI r2 r2 r3\nMOVE r3 r0\nJMPNOT r3 ->5\nMOVE r3 r1\nMOVE r0 r3\nRET r0 0\n"},
    {"a slice literal reading the slice is built aside",
     "func F(s []int) {\n\ts = []int{s[0]}\n}", "F",
     "NEWSLICE r1 0\nLOADI r3 0\nINDEX r2 r0 r3\nAPPEND r1 r1 r2\nMOVE r0 r1\nRET r0 0\n"},
    {"append to the slice itself goes straight in",
     "func F(s []int) {\n\ts = append(s, len(s))\n}", "F",
     "ENSURE r0 0\nLEN r1 r0\nAPPEND r0 r0 r1\nRET r0 0\n"},
    {"append to another slice reading the target is built aside",
     "func F(s []int, t []int) {\n\ts = append(t, s[0])\n}", "F",
     "MOVE r2 r1\nENSURE r2 0\nLOADI r4 0\nINDEX r3 r0 r4\nAPPEND r2 r2 r3\nMOVE r0 r2\nRET r0 0\n"},
    {"compound assignment to an element evaluates slice and index once",
     "func F(a []int, i int) {\n\ta[i+1] += 2\n}", "F",
     "LOADI r3 1\nADDI r2 r1 r3\nINDEX r3 r0 r2\nLOADI r4 2\nADDI r3 r3 r4\nSETINDEX r0 r2 r3\nRET r0 0\n"},
    {"switch with only a default", "func F(n int) int {\n\tswitch n {\n\tdefault:\n\t\tn++\n\t}\n\treturn n\n}", "F",
     "JMP ->1\nLOADI r1 1\nADDI r0 r0 r1\nJMP ->4\nRET r0 1\nFAULT 0\n"},
    // break leaves the switch only; continue goes to the loop's post statement.
    {"break and continue inside a switch inside a loop",
     "func F(n int) int {\n\tfor i := 0; i < n; i++ {\n\t\tswitch i {\n\t\tcase 1:\n\t\t\tbreak\n\t\tcase 2:\n"
     "\t\t\tcontinue\n\t\t}\n\t\tn--\n\t}\n\treturn n\n}",
     "F",
     "LOADI r1 0\nLTI r2 r1 r0\nJMPNOT r2 ->19\nLOADI r2 1\nEQ r3 r1 r2\nJMPIF r3 ->10\nLOADI r2 2\nEQ r3 r1 r2\n"
     "JMPIF r3 ->12\nJMP ->14\nJMP ->14\nJMP ->14\nJMP ->16\nJMP ->14\nLOADI r2 1\nSUBI r0 r0 r2\nLOADI r2 1\n"
     "ADDI r1 r1 r2\nJMP ->1\nRET r0 1\nFAULT 0\n"},
    {"conditions jump on their parts",
     "func F(a int, b int) int {\n\tif a > 0 && !(b > 0) || a == b {\n\t\treturn 1\n\t}\n\treturn 0\n}", "F",
     "LOADI r3 0\nLTI r2 r3 r0\nJMPNOT r2 ->6\nLOADI r3 0\nLTI r2 r3 r1\nJMPNOT r2 ->8\nEQ r2 r0 r1\n"
     "JMPNOT r2 ->10\nLOADI r2 1\nRET r2 1\nLOADI r2 0\nRET r2 1\nFAULT 0\n"},
};

TEST(FunctionCode, Statements) {
  // The ASSERTs in ExpectCode return only from that helper, so a case that does not compile leaves
  // the remaining ones to run; its trace puts the case name in the failure message.
  for (const auto& c : kStatements) testing::ExpectCode(c);
}

TEST(FunctionCode, RecordsShapeAndMissingReturnText) {
  auto r = testing::CompileDemo(
      "func F(t Transform2D, n int) int {\n\tfor {\n\t}\n}\n\nscript S {\n\tfunc Go() coroutine {\n\t\tyield\n\t}\n}\n");
  ASSERT_EQ(testing::Diags(r), "");
  const auto& f = r.Func("F");
  // Parameters are counted in slots, not by name: the Transform2D takes r0 to r2 and n takes r3,
  // so 3 + 1 = 4.
  EXPECT_EQ(f.Params, 4);
  EXPECT_EQ(f.Results, 1);
  // The endless loop needs no temporaries, so the parameters' four registers are all there are.
  EXPECT_EQ(f.Registers, 4);
  // A package-level function belongs to no script and holds -1; S.Go below holds 0, the index of
  // the only script.
  EXPECT_EQ(f.Script, -1);
  EXPECT_EQ(f.File, "demo/main.vns");
  ASSERT_EQ(f.Consts.size(), 1u);
  // A function with a result closes with FAULT instead of RET, even after a loop that never ends.
  // Its operand 0 in the listings above is the index of this constant, whose text carries the
  // package path and the function name.
  EXPECT_EQ(f.Consts[0], bytecode::StringK("missing return in game/demo.F"));
  const auto& g = r.Func("S.Go");
  EXPECT_TRUE(g.Coroutine);
  EXPECT_EQ(g.Script, 0);
  EXPECT_EQ(g.Registers, 1);
}

// Line of each instruction: the statement that emitted it; the jump back of a loop
// carries the post statement's line, the closing RET the closing brace's.
TEST(FunctionCode, LineTable) {
  auto r = testing::CompileDemo("func F(n int) int {\n\ts := 0\n\tfor i := 0; i < n; i++ {\n\t\ts += i\n\t}\n"
                                "\treturn s\n}\n\nfunc G() {\n\tvar x int\n\tx++\n\n}\n");
  ASSERT_EQ(testing::Diags(r), "");
  const auto& f = r.Func("F");
  std::string lines;
  // One entry for each instruction, in code order, so the nth number belongs to the nth line of
  // the listing compared below.
  for (size_t pc = 0; pc < f.Code.size(); ++pc) lines += std::to_string(f.Line(int64_t(pc))) + " ";
  // s := 0 (4), i := 0 and the test (5), s += i (6), i++ and the jump back (5),
  // return (8), the closing brace (9)
  EXPECT_EQ(Code(f), "LOADI r1 0\nLOADI r2 0\nLTI r3 r2 r0\nJMPNOT r3 ->8\nADDI r1 r1 r2\nLOADI r3 1\nADDI r2 r2 r3\n"
                     "JMP ->2\nRET r1 1\nFAULT 0\n");
  EXPECT_EQ(lines, "4 5 5 5 6 5 5 5 8 9 ");
  const auto& g = r.Func("G");
  EXPECT_EQ(g.Line(int64_t(g.Code.size()) - 1), 15u);  // the closing brace
}

TEST(FunctionCode, WithoutSourceManagerNoFileAndNoLines) {
  // CompileDemo would fill in the source manager from the check whenever the options lack one, so
  // this test checks the source and calls Compile on its own. Only the file name and the line
  // table depend on it; the code is still generated.
  auto c = checker::testing::CheckSources({{"demo/main.vns", "package demo\n\nfunc F(n int) int {\n\treturn n + 1\n}\n"}},
                                          nullptr);
  auto out = Compile(*c.A, "game/demo", Options{});
  ASSERT_TRUE(out.Module);
  ASSERT_EQ(out.Module->Functions.size(), 1u);
  EXPECT_EQ(out.Module->Functions[0].File, "");
  EXPECT_TRUE(out.Module->Functions[0].Lines.empty());
  EXPECT_FALSE(out.Module->Functions[0].Code.empty());
}

// A function needing more than 255 registers: the builder's operand failure when an
// instruction names register 256, the register count when only a call window reaches
// past 255.
TEST(FunctionCode, RegisterLimit) {
  std::string wide = "type Big struct {\n";
  // Three hundred int fields make b 300 slots wide, starting at r0. A variable without an
  // initialiser is cleared slot by slot with LOADNIL, so the failure comes at r256, the first
  // register number that does not fit in 8 bits.
  for (int i = 0; i < 300; ++i) wide += "\tF" + std::to_string(i) + " int\n";
  wide += "}\n\nfunc F() {\n\tvar b Big\n}\n";
  std::string deep = "func Three() Transform2D {\n\treturn Transform2D{}\n}\n\nfunc G() {\n";
  // The 254 variables fill r0 to r253, and each still fits an operand. The call to Three then
  // needs three slots for its Transform2D result, r254 to r256, which makes 254 + 3 = 257
  // registers. Changing the loop bound or the result type moves the count in the expected message.
  for (int i = 0; i < 254; ++i) deep += "\tvar x" + std::to_string(i) + " int\n";
  deep += "\tThree()\n}\n";
  struct Case {
    std::string src;
    const char* want;
  };
  const Case cases[] = {
      {wide, "demo/main.vns:306:6: error VNS2029: game/demo.F cannot be compiled: register 256 does not fit in 8 bits\n"},
      {deep, "demo/main.vns:7:6: error VNS2029: game/demo.G cannot be compiled: it needs 257 registers, the limit is 255\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::CompileDemo(c.src);
    // The sources must pass the checker, so that the limit is reported by the compiler alone.
    ASSERT_EQ(testing::CheckErrors(r), "");
    EXPECT_EQ(testing::Diags(r), c.want);
    // The package keeps its entry, which holds the diagnostics, but one function that fails leaves
    // the whole package without a module.
    EXPECT_FALSE(r.Packages.at("game/demo").Module);
  }
}

}  // namespace
}  // namespace vorn::script::compiler
