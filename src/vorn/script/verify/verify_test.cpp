/*
 * Runs hand-built modules through the checks and compares the complete list of problem messages in
 * order, so a missing, extra or reordered problem fails the case. The table cases start from one
 * of two sound modules, a shared sample or a one-function module, and edit it; the table runner
 * builds each module, passes it to Module and reduces the diagnostics to their text. The heap-slot
 * tests call ScriptRoots directly with structure maps of their own, and the last test sets the
 * sample's imports against a small host table.
 */
#include "vorn/script/verify/verify.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vorn/script/abi/table.hpp"
#include "vorn/script/bytecode/sample_test.hpp"

namespace vorn::script::verify {
namespace {

namespace bc = vorn::script::bytecode;
using bc::MakeABC;
using bc::MakeABx;
using bc::MakeAsBx;
using bc::testing::TR;
using O = bc::Opcode;

// Checks here what the problems have in common, the code, the severity and the empty span, so that
// callers compare message text alone. EXPECT does not stop the loop, so a wrong code still leaves
// the full list for the comparison.
std::vector<std::string> Problems(const bc::Module& m) {
  std::vector<std::string> out;
  for (const auto& d : Module(m)) {
    EXPECT_EQ(d.Code, "VNS6100");
    EXPECT_EQ(d.Severity, diag::Severity::Error);
    EXPECT_EQ(d.Primary, source::Span{});
    out.push_back(d.Message);
  }
  return out;
}

// A module of one package function F that only returns.
bc::Module Tiny() {
  bc::Module m = bc::NewModule("p");
  // F returns nothing and still needs one register: RET names r0 as the start of its range, and in
  // a frame of 0 registers that operand is refused. Script index -1 makes F a package function.
  bc::Function f{"F", "", 0, 0, 1, -1, false, {MakeABC(O::RET, 0, 0, 0)}, {}, {}};
  m.Functions = {f};
  return m;
}

// Sets only name and size. The life-cycle indices keep their defaults, which count as absent: a
// script with no fields and one slot passes as it stands.
bc::ScriptDef Script(const char* name, uint16_t slots) {
  bc::ScriptDef s;
  s.FullName = name;
  s.Slots = slots;
  return s;
}

// Takes slot and width as given and does not compare them with the type, so a case can lay out
// gaps and wrong widths on purpose.
bc::FieldDef Field(const char* name, const char* type, uint16_t slot, uint8_t slots) {
  bc::FieldDef f;
  f.Name = name;
  f.Type = type;
  f.Slot = slot;
  f.Slots = slots;
  return f;
}

// An empty want means the module must pass. The module is kept as a function, so it is built only
// when its case runs.
struct Case {
  const char* name;
  std::function<bc::Module()> make;
  std::vector<std::string> want;
};

// Failures carry the case name, and EXPECT lets the remaining cases run after one has failed.
void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(Problems(c.make()), c.want) << c.name;
}

// The sample with one edit.
std::function<bc::Module()> Sample(std::function<void(bc::Module&)> edit) {
  // The closure is called after this function has returned, so it must own a copy of edit. Each
  // call builds a new sample, which keeps one case's changes out of the next.
  return [edit] {
    bc::Module m = bc::testing::Sample();
    edit(m);
    return m;
  };
}
std::function<bc::Module()> TinyWith(std::function<void(bc::Module&)> edit) {
  return [edit] {
    bc::Module m = Tiny();
    edit(m);
    return m;
  };
}
// Tiny whose function F has this code and register count.
std::function<bc::Module()> Code(std::vector<bc::Instr> code, int regs = 4) {
  // The default of 4 registers makes r3 the last valid operand. The cast below keeps only 8 bits,
  // so regs has to stay within 0 to 255.
  return TinyWith([code, regs](bc::Module& m) {
    m.Functions[0].Code = code;
    m.Functions[0].Registers = uint8_t(regs);
  });
}

// The baseline for the tables below: if either starting module had a problem of its own, that text
// would turn up in the lists of the cases built on it.
TEST(Verify, SoundModulesPass) {
  EXPECT_EQ(Problems(bc::testing::Sample()), std::vector<std::string>{});
  EXPECT_EQ(Problems(Tiny()), std::vector<std::string>{});
}

TEST(Verify, HeaderAndTables) {
  Check({
      {"reversed magic and old version",
       Sample([](bc::Module& m) {
         // Two wrong header fields give two messages: a bad magic does not end the check.
         m.Magic = {'B', 'S', 'N', 'V'};
         m.Version = 6;
       }),
       {"module game/player: bad magic \"BSNV\"", "module game/player: bytecode version 6 is not supported"}},
      {"unprintable magic", TinyWith([](bc::Module& m) { m.Magic = {'V', 0, 'S', 0xFF}; }),
       {"module p: bad magic \"V\\x00S\\xff\""}},
      {"version 8", TinyWith([](bc::Module& m) { m.Version = 8; }), {"module p: bytecode version 8 is not supported"}},
      {"no package", TinyWith([](bc::Module& m) { m.Package.clear(); }), {"module : module has no package name"}},
      {"language 3", TinyWith([](bc::Module& m) { m.LangVersion = 3; }),
       {"module p: language version 3 is newer than 2"}},
      {"slice types",
       TinyWith([](bc::Module& m) {
         // Each entry is element, width and mask. The mask of t1 sets bit 8, one past the bits 0
         // to 7 that width 8 allows, while t2 shows that width 32 with all 32 bits set is
         // accepted. The widths of t2 and t6 are not compared with their elements, because the
         // module has no layout for those structures to compare with.
         m.Types = {{"int", 0, 0},           {"int", 8, 1u << 8},      {"struct:x.Big", 32, ~0u},
                    {"Transform2D", 1, 0},   {"Transform2D", 3, 0b111}, {"[]int", 1, 1},
                    {"struct:x.Unknown", 7, 0}, {"no type", 1, 0},     {"void", 1, 0}};
       }),
       {"module p: type t0 has width 0 and mask 0x0", "module p: type t0 width 0 does not match element int (1 slots)",
        "module p: type t1 has width 8 and mask 0x100", "module p: type t1 width 8 does not match element int (1 slots)",
        "module p: type t3 width 1 does not match element Transform2D (3 slots)",
        "module p: type t7 has an unparsable element \"no type\"",
        "module p: type t8 width 1 does not match element void (0 slots)"}},
      {"import structs and windows",
       TinyWith([](bc::Module& m) {
         // Only x.Wide has a layout. In h0 the parameter's structure is reported before the
         // result's, and x.Deep is not reported at all: the element of a slice of slices is itself
         // a slice, one slot wide whatever Deep contains. The element width of []struct:x.Lost
         // does depend on the missing layout.
         m.Structs = {{"x.Wide", 200, {}}};
         std::vector<abi::TypeRef> many(55, TR("int"));
         many.push_back(TR("struct:x.Wide"));
         m.Imports = {
             {"m", "a", abi::Sig(TR("struct:x.Gone"), {TR("[]struct:x.Lost"), TR("[][]struct:x.Deep")})},
             {"m", "fits", abi::Sig(TR("void"), many)},  // 55 + 200 = 255 slots
             {"m", "wide", abi::Sig(TR("void"), many)},
         };
         m.Imports[2].Sig.Params.push_back(TR("Transform2D"));  // 258 slots
       }),
       {"module p: import h0 m.a uses struct x.Lost, which has no layout in the module",
        "module p: import h0 m.a uses struct x.Gone, which has no layout in the module",
        "module p: import h2 m.wide needs more than 255 registers"}},
      {"names",
       TinyWith([](bc::Module& m) {
         // A plain copy is enough for the duplicate, since the name alone is compared; the copied
         // body is sound and adds no message.
         m.Functions.push_back(m.Functions[0]);
         m.Scripts = {Script("p.S", 1), Script("p.S", 1)};
         // Members must be unique only within their enum: p.F may use A and B again. The third
         // entry has no members and is reported just for repeating the name p.E.
         m.Enums = {{"p.E", {"A", "B", "A"}}, {"p.F", {"A", "B"}}, {"p.E", {}}};
       }),
       {"module p: function F is defined more than once", "module p: script p.S is defined more than once",
        "module p: enum p.E has a duplicate member A", "module p: enum p.E is defined more than once"}},
      {"references",
       TinyWith([](bc::Module& m) {
         m.ScriptRefs = {"p.S", ""};
         // One entry can give two problems: f1 points at a missing ref and also has an empty name
         // and no slots. f2 points at ref 1, whose index is in range although its name is empty,
         // so the empty name is reported once, for the ref itself, and f2 only for its type.
         m.XFields = {{0, "a", "int", 1}, {2, "", "int", 0}, {1, "c", "bad", 1}};
         m.XMethods = {{0, "M", 254, 1}, {5, "N", 255, 0}};
         m.Connects = {{"a", "b", "c", "d"}, {"a", "", "c", "d"}};
       }),
       {"module p: script ref s1 is empty", "module p: xfield f1 refers to missing script ref s2",
        "module p: xfield f1 is malformed", "module p: xfield f2 has an unparsable type \"bad\"",
        "module p: xmethod m1 refers to missing script ref s5", "module p: xmethod m1 is malformed",
        "module p: connect c1 is malformed"}},
      {"256 cross-script fields",
       TinyWith([](bc::Module& m) {
         m.ScriptRefs = {"p.S"};
         // 256 entries use the indices 0 to 255 and are the largest table accepted; the next case
         // adds one more. The entries are identical, which shows that repeated references are no
         // problem.
         m.XFields.assign(256, {0, "a", "int", 1});
       }),
       {}},
      {"257 cross-script fields",
       TinyWith([](bc::Module& m) {
         m.ScriptRefs = {"p.S"};
         m.XFields.assign(257, {0, "a", "int", 1});
       }),
       {"module p: module references 257 script fields, more than 256"}},
  });
}

TEST(Verify, Scripts) {
  Check({
      {"script without fields needs one slot",
       TinyWith([](bc::Module& m) { m.Scripts = {Script("p.S", 1)}; }), {}},
      {"layout gaps and totals",
       TinyWith([](bc::Module& m) {
         // With 9 slots the last valid heap slot is 8, so root 9 is refused.
         bc::ScriptDef s = Script("p.S", 9);
         s.Pause = 3;
         s.HeapSlots = {9};
         // The expected slot starts at 1 and grows by the widths, not by the stated slots. a takes
         // 1 to 3, so b is expected at 4; b adds one, so c is expected at 5, although b itself
         // claims slot 5. c adds nothing, which leaves the total at 5 of 9.
         s.Fields = {Field("a", "Transform2D", 1, 3), Field("b", "int", 5, 1), Field("c", "int", 6, 0)};
         m.Scripts = {s};
       }),
       {"module p: script p.S has an unknown pause mode 3", "module p: script p.S heap slot 9 is out of 9",
        "module p: script p.S field b at slot 5, expected 4", "module p: script p.S field c at slot 6, expected 5",
        "module p: script p.S fields occupy 5 slots of 9"}},
      {"signals",
       TinyWith([](bc::Module& m) {
         m.Scripts = {Script("p.S", 1)};
         // Each signal is name, parameters and slot count. The first A needs two slots and states
         // one; the second A is sound in itself and fails only as a duplicate. V states one slot
         // for a void parameter and is reported for the type, not for the count.
         m.Scripts[0].Signals = {{"A", {TR("int"), TR("int")}, 1}, {"A", {}, 0}, {"", {}, 0}, {"V", {TR("void")}, 1}};
       }),
       {"module p: script p.S signal A has 2 params in 1 slots",
        "module p: script p.S has an empty or duplicate signal \"A\"",
        "module p: script p.S has an empty or duplicate signal \"\"", "module p: script p.S signal V has a void parameter"}},
      {"life-cycle and event methods",
       Sample([](bc::Module& m) {
         bc::ScriptDef& s = m.Scripts[0];
         s.Ready = 2;         // takes one parameter
         s.FixedUpdate = -1;  // absent: fine
         s.Update = 1;        // takes none
         s.Reloaded = 9;
         // An event entry must name a function, so -1 is a missing one here, unlike in the
         // life-cycle fields, where it means absent. The second collision entry gives two
         // messages, one for the repeated name and one for Helper, which belongs to no script.
         // Patrol is refused for hit because it is a coroutine.
         s.Events = {{"collision", -1}, {"collision", 0}, {"hit", 3}};
       }),
       {"module game/player: script game/player.Player Ready refers to Player.Update with the wrong owner, arity or kind",
        "module game/player: script game/player.Player Update refers to Player.Ready with the wrong owner, arity or "
        "kind",
        "module game/player: script game/player.Player Reloaded refers to missing function 9",
        "module game/player: script game/player.Player event collision refers to missing function -1",
        "module game/player: script game/player.Player has an empty or duplicate event handler \"collision\"",
        "module game/player: script game/player.Player event collision refers to Helper with the wrong owner, result "
        "or kind",
        "module game/player: script game/player.Player event hit refers to Player.Patrol with the wrong owner, result "
        "or kind"}},
      {"heap slots disagree with field types",
       Sample([](bc::Module& m) { m.Scripts[0].HeapSlots = {1, 7}; }),
       {"module game/player: script game/player.Player field hp is not a heap value but slot 1 is a GC root",
        "module game/player: script game/player.Player field name is a heap value but slot 2 is not a GC root"}},
  });
}

// pc -1 in a message stands for the function as a whole. Jump offsets count from the instruction
// after the jump: at pc 0 an offset of -1 gives target 0, the jump itself, -2 gives -1, and 0
// gives 1, which is already outside a function of one instruction. The last instruction is judged
// by its opcode alone, so a conditional jump there is refused even when its condition is known to
// hold.
TEST(Verify, Functions) {
  Check({
      {"RET with no registers", TinyWith([](bc::Module& m) { m.Functions[0].Registers = 0; }),
       {"module p: F pc 0: register r0 is out of 0"}},
      {"function shape",
       TinyWith([](bc::Module& m) {
         // Script 4 together with no results is the shape a coroutine needs, so setting Coroutine
         // adds no message; only the range of the index 4 is reported, as the module has no
         // scripts.
         bc::Function& f = m.Functions[0];
         f.Params = 3, f.Results = 0, f.Registers = 2, f.Script = 4, f.Coroutine = true;
         f.Code.clear();
       }),
       {"module p: F pc -1: params 3 or results 0 exceed 2 registers", "module p: F pc -1: script index 4 is out of range",
        "module p: F pc -1: function has no code"}},
      {"package coroutine",
       TinyWith([](bc::Module& m) { m.Functions[0].Coroutine = true; }),
       {"module p: F pc -1: a coroutine must be a script method without results"}},
      {"falls off the end though the jump covers all paths",
       Code({MakeABC(O::LOADBOOL, 0, 1, 0), MakeAsBx(O::JMPNOT, 0, -2)}),
       {"module p: F pc 1: execution can fall off the end of the function"}},
      {"jump to itself", Code({MakeAsBx(O::JMP, 0, -1)}), {}},
      {"jump before the start", Code({MakeAsBx(O::JMP, 0, -2)}), {"module p: F pc 0: jump target -1 is outside the function"}},
      {"jump past the end", Code({MakeAsBx(O::JMP, 0, 0)}), {"module p: F pc 0: jump target 1 is outside the function"}},
      {"operand kinds",
       Code({MakeABC(O::LOADBOOL, 0, 2, 0), MakeABC(O::GETL, 0, 1, 4), MakeABx(O::LOADK, 0, 0),
             MakeABx(O::CALL, 0, 1), MakeABx(O::CALLX, 0, 0), MakeABx(O::CALLH, 0, 0), MakeABx(O::NEWSLICE, 0, 0),
             MakeABx(O::CONNECT, 0, 0), MakeABx(O::GETSCRIPT, 0, 0), MakeABC(O::GETXF, 0, 0, 0),
             MakeABx(O::CALLR, 0, 0), MakeABC(O::MOVE, 4, 0, 0), bc::Instr{0xC8}, MakeABC(O::RET, 0, 0, 0)}),
       {"module p: F pc 0: bool operand 2", "module p: F pc 1: lane 4 does not exist",
        "module p: F pc 2: constant k0 is out of 0", "module p: F pc 3: function f1 does not exist",
        "module p: F pc 4: extern x0 does not exist", "module p: F pc 5: host import h0 does not exist",
        "module p: F pc 6: type t0 does not exist", "module p: F pc 7: connect c0 does not exist",
        "module p: F pc 8: script ref s0 does not exist", "module p: F pc 9: xfield f0 does not exist",
        "module p: F pc 10: xmethod m0 does not exist", "module p: F pc 11: register r4 is out of 4",
        "module p: F pc 12: invalid opcode 200"}},
      {"script-only operands in a package function",
       Code({MakeABx(O::GETSF, 0, 0), MakeABx(O::EMIT, 0, 0), MakeABC(O::SELFREF, 0, 0, 0), MakeABC(O::YIELD, 0, 0, 0),
             MakeABC(O::RET, 0, 0, 0)}),
       {"module p: F pc 0: self field access outside a script method",
        "module p: F pc 1: signal access outside a script method", "module p: F pc 2: SELFREF outside a script method",
        "module p: F pc 3: YIELD outside a coroutine"}},
      {"yield kinds in a coroutine",
       Sample([](bc::Module& m) {
         // Kind 6 is the last one that exists, so only the instruction with kind 7 is reported.
         m.Functions[3].Code[0] = MakeABC(O::YIELD, 0, 0, 6);
         m.Functions[3].Code[1] = MakeABC(O::YIELD, 0, 0, 7);
       }),
       {"module game/player: Player.Patrol pc 1: yield kind 7 does not exist"}},
      {"self slots and signals of the own script",
       Sample([](bc::Module& m) {
         // The edits run from pc 16 down to 14, but the messages come in code order. Self slot 8
         // and signal g2 are each one past the end, with 8 slots and 2 signals, and r5 is the last
         // of 6 registers, so a two-slot window starting there reaches r6.
         m.Functions[1].Code[16] = MakeABx(O::GETSF, 5, 8);
         m.Functions[1].Code[15] = MakeABx(O::EMIT, 0, 2);
         m.Functions[1].Code[14] = MakeABx(O::EMIT, 5, 1);  // Hit takes two slots
       }),
       {"module game/player: Player.Ready pc 14: window r5..r6 exceeds 6 registers",
        "module game/player: Player.Ready pc 15: signal g2 is out of 2",
        "module game/player: Player.Ready pc 16: self slot 8 is out of 8"}},
      {"windows and ranges",
       Sample([](bc::Module& m) {
         // The last register is r11. Each refused window below ends at r12, one register too far,
         // and the two one-slot field accesses end exactly at r11 and give no message.
         bc::Function& u = m.Functions[2];  // 12 registers
         u.Code[2] = MakeABx(O::CALL, 11, 0);        // Helper: two params
         // Copies three registers to r10, r11 and r12; the source r2 to r4 is inside the frame, so
         // it is the destination that fails.
         u.Code[7] = MakeABC(O::MOVEN, 10, 2, 3);
         // The two components are read from r11 and r12. The result goes to r6, so only the source
         // is reported.
         u.Code[10] = MakeABC(O::VEC2, 6, 11, 0);
         u.Code[25] = MakeABC(O::GETXF, 11, 9, 0);   // one slot: fits
         u.Code[26] = MakeABC(O::SETXF, 9, 11, 0);
         u.Code[28] = MakeABx(O::CALLR, 11, 0);      // Damage: self plus one param
         u.Code[32] = MakeABx(O::CALLX, 10, 0);      // Clamp: three params
       }),
       {"module game/player: Player.Update pc 2: window r11..r12 exceeds 12 registers",
        "module game/player: Player.Update pc 7: MOVEN of 3 registers exceeds 12",
        "module game/player: Player.Update pc 10: vector source r11..r12 exceeds 12 registers",
        "module game/player: Player.Update pc 28: window r11..r12 exceeds 12 registers",
        "module game/player: Player.Update pc 32: window r10..r12 exceeds 12 registers"}},
      {"calls, starts and returns",
       Sample([](bc::Module& m) {
         // The edits jump between functions, while the messages follow the function index and then
         // the pc: Helper, Player.Ready, Player.Update.
         m.Functions[0].Code.back() = MakeABC(O::RET, 3, 1, 0);  // r3 is the last register: fits
         m.Functions[2].Code[2] = MakeABx(O::CALL, 1, 3);        // a coroutine
         // r0 is a valid register, so the range itself is fine; the problem is one returned slot
         // in a function that declares none.
         m.Functions[2].Code.back() = MakeABC(O::RET, 0, 1, 0);
         m.Functions[1].Code[9] = MakeABx(O::START, 1, 2);       // not a coroutine
         m.Functions[1].Code[0] = MakeABx(O::FAULT, 0, 1);       // a float constant
         m.Functions[0].Code[0] = MakeABx(O::CALLH, 3, 1);       // Cast: window 2 from r3
       }),
       {"module game/player: Helper pc 0: window r3..r4 exceeds 4 registers",
        "module game/player: Player.Ready pc 0: FAULT message must be a string constant",
        "module game/player: Player.Ready pc 9: START of Player.Update, which is not a coroutine of this script",
        "module game/player: Player.Update pc 2: CALL to coroutine Player.Patrol, use START",
        "module game/player: Player.Update pc 41: RET returns 1 slots from r0, function returns 0"}},
      {"calls across scripts",
       Sample([](bc::Module& m) {
         // Helper belongs to no script, so any method counts as another script's. That is also why
         // START fails here although Patrol is a coroutine: it must belong to the caller's own
         // script.
         m.Functions[0].Code[0] = MakeABx(O::CALL, 0, 4);   // a package function calls a method
         m.Functions[0].Code[1] = MakeABx(O::START, 0, 3);  // and starts a coroutine
       }),
       {"module game/player: Helper pc 0: CALL to method Player.OnCollision of another script",
        "module game/player: Helper pc 1: START of Player.Patrol, which is not a coroutine of this script"}},
      {"line tables",
       TinyWith([](bc::Module& m) {
         // Ten instructions give the valid pcs 0 to 9. RET may stand anywhere, so filling the code
         // with it leaves the line table as the only problem.
         m.Functions[0].Code.assign(10, MakeABC(O::RET, 0, 0, 0));
         // Each entry is a pc and a line. The second 5 does not increase and is reported; the
         // entry at 11, outside the code, adds no second message, so a function gets at most one
         // for its table here.
         m.Functions[0].Lines = {{0, 1}, {5, 2}, {5, 3}, {11, 4}};
         bc::Function g = m.Functions[0];
         g.Name = "G";
         // pc 10 increases but is one past the last instruction.
         g.Lines = {{0, 1}, {10, 2}};
         bc::Function h = m.Functions[0];
         h.Name = "H";
         // An empty table is accepted: H gives no message.
         h.Lines = {};
         m.Functions.push_back(g);
         m.Functions.push_back(h);
       }),
       {"module p: F pc 5: line table is not increasing inside the code",
        "module p: G pc 10: line table is not increasing inside the code"}},
  });
}

// One instruction over the limit gives a single message for the function, and the wrong register
// at pc 100 must still be found behind it. The second half removes both problems and shows that
// exactly 32768 instructions pass.
TEST(Verify, LongFunctionsReportTheLimitOnceAndAreStillChecked) {
  bc::Module m = Tiny();
  m.Functions[0].Code.assign(32769, MakeABC(O::NOP, 0, 0, 0));
  m.Functions[0].Code[100] = MakeABC(O::MOVE, 9, 0, 0);
  m.Functions[0].Code.back() = MakeABC(O::RET, 0, 0, 0);
  EXPECT_EQ(Problems(m), (std::vector<std::string>{"module p: F pc -1: function has 32769 instructions, more than 32768",
                                                   "module p: F pc 100: register r9 is out of 1"}));
  m.Functions[0].Code.resize(32768);
  // Shrinking by one cut off the final RET and left a NOP at the end, so RET has to be written
  // again, or execution could fall off the end.
  m.Functions[0].Code.back() = MakeABC(O::RET, 0, 0, 0);
  m.Functions[0].Code[100] = MakeABC(O::NOP, 0, 0, 0);
  EXPECT_EQ(Problems(m), std::vector<std::string>{});
}

// ---- heap slots -----------------------------------------------------------------------

bc::ScriptDef OneField(const char* type, std::vector<uint16_t> heap, uint8_t slots = 1) {
  // Slot 0 is not available to fields, so the field starts at slot 1 and the script needs one slot
  // more than the field is wide.
  bc::ScriptDef s = Script("p.S", uint16_t(1 + slots));
  s.HeapSlots = std::move(heap);
  s.Fields = {Field("f", type, 1, slots)};
  return s;
}

TEST(ScriptRoots, StrictAndLenient) {
  // Field slots count from the start of their structure and need not follow the order of the list:
  // s comes first but lies at slot 1.
  const bc::StructDef inner{"p.In", 2, {{"s", "string", 1, 1}, {"n", "int", 0, 1}}};
  // For a script field f at slot 1, t lands at 1 + 0 = 1 and in.s at 1 + 1 + 1 = 3, so {1, 3} is
  // the correct root list. The unparsable field bad is reported in both modes.
  const bc::StructDef outer{"p.Out", 4, {{"t", "[]int", 0, 1}, {"in", "struct:p.In", 1, 2}, {"bad", "<", 3, 1}}};
  // The map holds pointers, so both structures must outlive it.
  StructMap structs{{"p.In", &inner}, {"p.Out", &outer}};
  struct Case {
    const char* name;
    bc::ScriptDef s;
    bool strict;
    std::vector<std::string> want;
  } cases[] = {
      {"nested heap values", OneField("struct:p.Out", {1, 3}, 4), true,
       {"script p.S struct p.Out field bad has an unparsable type \"<\""}},
      {"missing nested root", OneField("struct:p.Out", {1}, 4), false,
       {"script p.S field f.in.s is a heap value but slot 3 is not a GC root",
        "script p.S struct p.Out field bad has an unparsable type \"<\""}},
      {"unknown struct, lenient", OneField("struct:p.Gone", {}), false, {}},
      {"unknown struct, strict", OneField("struct:p.Gone", {}), true,
       {"script p.S field f uses struct p.Gone, which is not loaded"}},
      {"string not listed", OneField("string", {}), false,
       {"script p.S field f is a heap value but slot 1 is not a GC root"}},
      {"int listed", OneField("int", {1}), false, {"script p.S field f is not a heap value but slot 1 is a GC root"}},
      {"transform listed", OneField("Transform2D", {2, 3}, 3), false,
       {"script p.S field f is not a heap value but slot 2 is a GC root",
        "script p.S field f is not a heap value but slot 3 is a GC root"}},
      {"unparsable field", OneField("[]", {}), false, {"script p.S field f has an unparsable type \"[]\""}},
  };
  // Among these cases strict changes the outcome only for p.Gone, the structure missing from the
  // map.
  for (const auto& c : cases) EXPECT_EQ(ScriptRoots(c.s, structs, c.strict), c.want) << c.name;
}

TEST(ScriptRoots, NestingDeeperThan32IsNotEntered) {
  // p.N0 holds p.N1 ... p.N32 holds p.N33, which holds an int.
  std::vector<bc::StructDef> defs(34);
  StructMap structs;
  // Field f is p.N0, and each further .x enters the next structure, so p.N33 lies 33 steps below
  // p.N0, one more than allowed. The innermost type is an int, so an empty root list would
  // otherwise be right.
  for (int i = 0; i < 34; ++i) {
    defs[size_t(i)].Name = "p.N" + std::to_string(i);
    defs[size_t(i)].Slots = 1;
    defs[size_t(i)].Fields = {{"x", i == 33 ? "int" : "struct:p.N" + std::to_string(i + 1), 0, 1}};
  }
  // The addresses point into defs, which therefore must not be resized from here on.
  for (const auto& d : defs) structs[d.Name] = &d;
  auto got = ScriptRoots(OneField("struct:p.N0", {}), structs, true);
  ASSERT_EQ(got.size(), 1u);
  // The path repeats x for each level, so the test compares only its start and the last 30
  // characters, exactly the length of the expected ending.
  EXPECT_EQ(got[0].substr(got[0].size() - 30), "x nests structs deeper than 32");
  EXPECT_TRUE(got[0].starts_with("script p.S field f.x.x.x"));
  // The map points at this same structure, so the change is seen without rebuilding it. p.N32, 32
  // steps below p.N0, is now the deepest one.
  defs[32].Fields[0].Type = "int";  // 32 levels are fine
  EXPECT_EQ(ScriptRoots(OneField("struct:p.N0", {}), structs, true), std::vector<std::string>{});
}

TEST(ScriptRoots, DoublingStructuresDoNotBlowUpTheWalk) {
  // Each level holds two of the next: 2^32 paths. Empty structures (legal, compiled from
  // "struct {}") are not entered; overlapping fields in a crafted module hit the budget.
  for (uint16_t slots : {0, 1}) {
    std::vector<bc::StructDef> defs(33);
    StructMap structs;
    for (int i = 0; i < 33; ++i) {
      defs[size_t(i)].Name = "p.D" + std::to_string(i);
      defs[size_t(i)].Slots = slots;
      // The last level, p.D32, stays without fields and ends the chain.
      if (i < 32) {
        const std::string next = "struct:p.D" + std::to_string(i + 1);
        // Both fields sit at slot 0. Laid side by side they would double the width at each level,
        // so a one-slot structure can hold two one-slot fields only when they overlap, and then
        // the width no longer limits the number of paths.
        defs[size_t(i)].Fields = {{"a", next, 0, uint8_t(slots)}, {"b", next, 0, uint8_t(slots)}};
      }
    }
    for (const auto& d : defs) structs[d.Name] = &d;
    auto got = ScriptRoots(OneField("struct:p.D0", {}, uint8_t(slots)), structs, true);
    if (slots == 0) {
      EXPECT_EQ(got, std::vector<std::string>{});
    } else {
      // A single message shows that the walk stops once the budget is used up and does not report
      // again for the branches still waiting.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], "script p.S field f expands to more than 136 parts");
    }
  }
}

// ---- against the host table -----------------------------------------------------------

TEST(VerifyImports, WindowsMatchTheHostsLayouts) {
  auto host = abi::NewTable();
  auto hit = std::make_shared<abi::StructDef>();
  hit->Module = "vorn/physics", hit->Name = "Hit", hit->Slots = 4;
  // Four fields of one slot each make up the 4 slots.
  hit->Fields = {{"Point", TR("Vec2")}, {"Normal", TR("Vec2")}, {"Depth", TR("float")}, {"Node", TR("NodeRef")}};
  ASSERT_TRUE(host->AddModule("vorn/physics"));
  ASSERT_TRUE(host->AddModule("vorn/log"));
  ASSERT_TRUE(host->AddStruct(hit));
  // Same signature as in the sample, so for Cast only the layout of Hit differs. Info is the
  // opposite case: no structure, but one parameter more than the module gives it.
  ASSERT_TRUE(host->AddFunc("vorn/physics", "Cast", abi::Sig(TR("struct:vorn/physics.Hit"), {TR("Vec2"), TR("Vec2")})));
  ASSERT_TRUE(host->AddFunc("vorn/log", "Info", abi::Sig(TR("void"), {TR("string"), TR("int")})));
  host->Freeze();

  bc::Module m = bc::testing::Sample();  // lays Hit out in 2 slots, calls Info with one string
  std::vector<std::string> got;
  for (const auto& d : Imports(m, *host)) got.push_back(d.Message);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "module game/player: import h0 vorn/log.Info does not match the host's signature (string, int)",
                     "module game/player: import h1 vorn/physics.Cast uses struct vorn/physics.Hit in 2 slots, the "
                     "host lays it out in 4"}));

  // Repairing each side's difference in the module, the width of Hit and the missing int, must
  // clear both messages. Only Imports is asked again; the sample's code is not checked against the
  // wider windows.
  m.Structs[1].Slots = 4;
  m.Imports[0].Sig.Params.push_back(TR("int"));
  EXPECT_TRUE(Imports(m, *host).empty());
}

}  // namespace
}  // namespace vorn::script::verify
