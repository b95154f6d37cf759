// Expression compilation: constants, operands read in place, places and their loads and
// stores, call windows, operators by type, equality, composites and conversions.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"

namespace vorn::script::compiler {
namespace {

namespace bc = vorn::script::bytecode;
using testing::Code;


using testing::CodeCase;

// Each row compiles a piece of source and pins the exact instruction listing of one function in
// it, so a change in register choice or instruction order fails a row even when the result would
// be the same. Parameters take the first registers, then locals, then temporaries: with n in r0
// and a three-slot t in r1 to r3, m gets r4 and u gets r5 to r7, so u.Rotation = t.Rotation is
// MOVE r6 r2. Jump targets count instructions from 0. A function with a result ends in FAULT,
// whose operand is the constant index of its missing-return message: 2 after "x" and "y".
const CodeCase kExpressions[] = {
    {"constants", "func F() {\n\tvar a float = 0\n\tvar s string = \"\"\n\tvar x int = -32768\n\tvar y int = 32767\n"
                  "\tvar z int = 32768\n\tvar b bool = true\n\tvar v Vec2 = Vec2{0, 0}\n\tvar w Vec2 = Vec2{1, 2}\n}",
     "F", "LOADNIL r0\nLOADNIL r1\nLOADI r2 -32768\nLOADI r3 32767\nLOADK r4 0\nLOADBOOL r5 1\nLOADNIL r6\n"
          "LOADK r7 1\nRET r0 0\n"},
    {"locals are read in place and copied whole",
     "func F(n int, t Transform2D) int {\n\tm := n\n\tu := t\n\tu.Rotation = t.Rotation\n\treturn m + n\n}", "F",
     "MOVE r4 r0\nMOVEN r5 r1 3\nMOVE r6 r2\nADDI r8 r4 r0\nRET r8 1\nFAULT 0\n"},
    {"script fields, the node and a lane of a field",
     "script S {\n\tvar t Transform2D\n\tvar v Vec2\n\tfunc Ready() {\n\t\tx := t\n\t\tt = x\n\t\ty := node\n"
     "\t\tv.X = 1\n\t\tx.Position = y.Position()\n\t}\n}",
     "S.Ready",
     "GETSF r0 1\nGETSF r1 2\nGETSF r2 3\nSETSF r0 1\nSETSF r1 2\nSETSF r2 3\nGETSF r3 0\nLOADK r4 0\nGETSF r5 4\n"
     "SETL r5 r4 0\nSETSF r5 4\nMOVE r4 r3\nCALLH r4 0\nMOVE r0 r4\nRET r0 0\n"},
    {"a part of an element is written through the whole element",
     "func F(ts []Transform2D, p Vec2) {\n\tts[0].Position = p\n\tts[1].Scale.Y += ts[0].Rotation\n}", "F",
     "LOADI r2 0\nINDEX r3 r0 r2\nMOVE r3 r1\nSETINDEX r0 r2 r3\nLOADI r2 1\nINDEX r5 r0 r2\nMOVE r4 r7\n"
     "GETL r3 r4 1\nLOADI r5 0\nINDEX r6 r0 r5\nMOVE r4 r7\nADDF r3 r3 r4\nINDEX r6 r0 r2\nMOVE r5 r8\n"
     "SETL r5 r3 1\nINDEX r9 r0 r2\nMOVE r11 r5\nSETINDEX r0 r2 r9\nRET r0 0\n"},
    {"call windows",
     "func Three(a float, b int) Transform2D {\n\treturn Transform2D{}\n}\n"
     "func F() {\n\tt := Three(1, 2)\n\tThree(3, 4)\n\tt = Three(t.Rotation, 5)\n}",
     "F",
     "LOADK r0 0\nLOADI r1 2\nCALL r0 0\nLOADK r3 1\nLOADI r4 4\nCALL r3 0\nMOVE r3 r1\nLOADI r4 5\nCALL r3 0\n"
     "MOVEN r0 r3 3\nRET r0 0\n"},
    {"comparisons and arithmetic by type",
     "func F(x int, y int, a float, b float, s string, v Vec2) bool {\n\tp := x > y\n\tq := a >= b\n\tt := s + s\n"
     "\tw := a * v\n\tu := v / b\n\treturn p && q && t < s && w != u\n}",
     "F",
     "LTI r6 r1 r0\nLEF r7 r3 r2\nADDS r8 r4 r4\nVMULS r9 r5 r2\nVDIVS r10 r5 r3\nMOVE r11 r6\nJMPNOT r11 ->13\n"
     "MOVE r11 r7\nJMPNOT r11 ->13\nLTS r11 r8 r4\nJMPNOT r11 ->13\nEQV r11 r9 r10\nNOT r11 r11\nRET r11 1\nFAULT 0\n"},
    {"equality of a struct stops at the first unequal slot",
     "type Body struct {\n\tAt Vec2\n\tTurn float\n\tName string\n}\n"
     "func F(a Body, b Body) bool {\n\treturn a == b\n}",
     "F",
     "EQV r7 r0 r3\nJMPNOT r7 ->8\nEQF r7 r1 r4\nJMPNOT r7 ->8\nEQS r7 r2 r5\nJMPNOT r7 ->8\nLOADBOOL r6 1\n"
     "JMP ->9\nLOADBOOL r6 0\nRET r6 1\nFAULT 0\n"},
    {"comparisons with nil on either side",
     "func F(c Coroutine) bool {\n\ta := c == nil\n\tb := nil != c\n\treturn a || b\n}", "F",
     "ISNIL r1 r0\nISNIL r2 r0\nNOT r2 r2\nMOVE r3 r1\nJMPIF r3 ->6\nMOVE r3 r2\nRET r3 1\nFAULT 0\n"},
    {"composites zero what no element names",
     "type ABC struct {\n\tA int\n\tB Vec2\n\tC float\n}\n"
     "func F(x float, y float) ABC {\n\tv := Vec3{X: x, Y: y}\n\tw := Vec2{Y: y}\n\ts := []int{}\n\treturn ABC{C: x}\n}",
     "F",
     "LOADNIL r5\nMOVE r3 r0\nMOVE r4 r1\nVEC3 r2 r3\nLOADNIL r4\nMOVE r5 r1\nVEC2 r3 r4\nNEWSLICE r4 0\n"
     "LOADNIL r5\nLOADNIL r6\nMOVE r7 r0\nRET r5 3\nFAULT 0\n"},
    {"conversions",
     "enum Mode {\n\tOff\n\tOn\n}\n"
     "func F(n int, f float, b bool, m Mode) string {\n\ti := int(f)\n\tg := float(n)\n\tk := int(m)\n"
     "\treturn string(n) + string(f) + string(b) + string(i+k) + string(g)\n}",
     "F",
     // conversions of locals act on nothing, so the texts run ahead and are added in one run
     "FTOI r4 r1\nITOF r5 r0\nMOVE r6 r3\nITOS r8 r0\nFTOS r9 r1\nBTOS r10 r2\nADDI r12 r4 r6\nITOS r11 r12\n"
     "FTOS r12 r5\nADDS r7 r8 r9\nADDS r7 r7 r10\nADDS r7 r7 r11\nADDS r7 r7 r12\nRET r7 1\nFAULT 0\n"},
    {"a text that may fault waits for the additions before it",
     "func F(a string, b string, n int) string {\n\treturn a + b + string(10 / n) + string(n % 3)\n}", "F",
     "ADDS r4 r0 r1\nLOADI r7 10\nDIVI r6 r7 r2\nITOS r5 r6\nLOADI r8 3\nMODI r7 r2 r8\nITOS r6 r7\n"
     "ADDS r4 r4 r5\nADDS r4 r4 r6\nMOVE r3 r4\nRET r3 1\nFAULT 0\n"},
    {"a chain of + evaluates constants and locals ahead, then adds them in one run",
     "func F(a string, b string) string {\n\treturn a + \"x\" + b + \"y\" + a\n}", "F",
     "LOADK r3 0\nLOADK r4 1\nADDS r2 r0 r3\nADDS r2 r2 r1\nADDS r2 r2 r4\nADDS r2 r2 r0\nRET r2 1\nFAULT 2\n"},
    {"a chain of + that reads its destination after the first two texts builds in a temporary",
     "func F(a string, b string) string {\n\ts := a\n\ts = b + a + s\n\treturn s\n}", "F",
     "MOVE r2 r0\nADDS r3 r1 r0\nADDS r3 r3 r2\nMOVE r2 r3\nRET r2 1\nFAULT 0\n"},
    {"a chain of + longer than a group of registers goes on from its temporary",
     "func F(a string, b string) string {\n\treturn a + b + a + b + a + b + a + b + a + b\n}", "F",
     "ADDS r3 r0 r1\nADDS r3 r3 r0\nADDS r3 r3 r1\nADDS r3 r3 r0\nADDS r3 r3 r1\nADDS r3 r3 r0\n"
     "ADDS r3 r3 r1\nADDS r3 r3 r0\nADDS r3 r3 r1\nMOVE r2 r3\nRET r2 1\nFAULT 0\n"},
    {"host calls, data fields and component lanes",
     "script S {\n\tvar enemy AssetRef<Enemy>\n\tfunc Ready() {\n\t\th := physics.Raycast(Vec2{}, Vec2{1, 0}, 2)\n"
     "\t\ts := node.Get<SpriteRenderer>()\n\t\ts.Tint.R = h.Distance + enemy.Speed\n\t}\n}",
     "S.Ready",
     "LOADNIL r0\nLOADK r1 0\nLOADK r2 1\nCALLH r0 0\nGETSF r3 0\nCALLH r3 1\nGETSF r6 1\nCALLH r6 2\n"
     "MOVE r5 r7\nADDF r4 r2 r5\nGETCF r5 r3 1\nSETL r5 r4 0\nSETCF r3 r5 1\nRET r0 0\n"},
};

// The same import line and Keep function are handed over with every row, so a new row should
// neither import physics itself nor declare a function named Keep.
TEST(ExprCode, Sequences) {
  // physics is imported for the cases that use it; Keep uses it for the others.
  for (const auto& c : kExpressions)
    testing::ExpectCode(c, &testing::CorpusTable(), "import \"vorn/physics\"\n\n", "\n\nfunc Keep(h physics.Hit) {}\n");
}

// The listings above name constants and imports only by index, as in LOADK r4 0 or CALLH r6 2.
// This test checks what stands behind such indices: the values in a function's constant pool and
// the entries of the module's import table, both in order.
TEST(ExprCode, ConstantsAndImportsOfTheSequences) {
  // F mixes values that need the pool with one that doesn't: 32768 is one past the largest int
  // that LOADI carries in the first row of the table, while the float 0 becomes LOADNIL and adds
  // no constant. Ready reads enemy.Speed twice to show that a repeated use shares one import.
  auto r = testing::CompileDemo(
      "func F() {\n\tvar z int = 32768\n\tvar a float = 0\n\tvar w Vec2 = Vec2{1, 2}\n\tvar s string = \"hi\"\n}\n\n"
      "script S {\n\tvar enemy AssetRef<Enemy>\n\tfunc Ready() {\n\t\tx := enemy.Speed + enemy.Speed\n"
      "\t\tif node.Has<SpriteRenderer>() {\n\t\t\tnode.Get<SpriteRenderer>().Flip(x > 1)\n\t\t}\n\t}\n}\n",
      &testing::CorpusTable());
  // Both checks are ASSERTs because the lines below read the compiled function and module, which
  // mean little once a stage has failed.
  ASSERT_EQ(testing::CheckErrors(r), "");
  // Compilation can fail after checking has passed: on an error such as too many registers,
  // unit::function adds a diagnostic and returns before it fills in the function's constants.
  ASSERT_EQ(testing::Diags(r), "");
  const auto& f = r.Func("F");
  // The order is that of first use in F: z, w, then s. A Vec2 constant takes four lanes with the
  // unused two at zero, so Vec2{1, 2} is 1, 2, 0, 0.
  const std::vector<bc::Const> consts{bc::IntK(32768), bc::LanesK({1, 2, 0, 0}), bc::StringK("hi")};
  // The whole pool is compared, so an extra entry fails too. F has no result and closes with RET,
  // which is why no missing-return text follows "hi".
  EXPECT_EQ(f.Consts, consts);
  std::vector<std::string> imports;
  // Module, name and signature are joined into one string per import, so a mismatch prints as
  // readable text.
  for (const auto& i : r.Module().Imports) imports.push_back(i.Module + " " + i.Name + " " + i.Sig.String());
  // Four entries cover five uses, since the two reads of enemy.Speed share the Copy import. Flip
  // comes before Get although Get runs first, because Get is its receiver.
  const std::vector<std::string> want{
      "#AssetRef Copy<vorn/data.Enemy> (AssetRef<data:Enemy>) struct:vorn/data.Enemy",
      "#NodeRef Has<engine.SpriteRenderer> (NodeRef) bool",
      "#engine.SpriteRenderer Flip (ComponentRef<engine.SpriteRenderer>, bool)",
      "#NodeRef Get<engine.SpriteRenderer> (NodeRef) ComponentRef<engine.SpriteRenderer>",
  };
  // One entry per distinct import in order of first use; a method's import is taken
  // before its receiver is compiled.
  EXPECT_EQ(imports, want);
  // The data record's host struct comes with the import.
  ASSERT_FALSE(r.Module().Structs.empty());
  // Only the last struct is checked, so others may come before it. Its name is the one the Copy
  // import gives as its result, and the check for an empty list has to come first because back()
  // needs an element.
  EXPECT_EQ(r.Module().Structs.back().Name, "vorn/data.Enemy");
}

}  // namespace
}  // namespace vorn::script::compiler
