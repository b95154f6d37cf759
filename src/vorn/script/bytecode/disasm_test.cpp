/*
 * Compares whole listings with expected text, so a change to spacing, order or operand format
 * shows up as a failed test. The first test lists the shared sample module with a source-line
 * function and covers the tables, scripts and ordinary operands. The second builds a small module
 * by hand whose indexes mostly point at nothing, and lists it without source text. Both go through
 * List, which collects the stream into a string.
 */
#include "vorn/script/bytecode/disasm.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "vorn/script/bytecode/sample_test.hpp"

namespace vorn::script::bytecode {
namespace {

// Without src the listing has no source text, and its line comments end in a space after the line
// number.
std::string List(const Module& m, const SourceLine& src = nullptr) {
  std::ostringstream o;
  DisassembleSource(o, m, src);
  return o.str();
}

// The sample comes from the shared test header, so a change to it must be matched here line by
// line, indexes and slot numbers included.
TEST(Disassemble, SampleModule) {
  // Some lines worth knowing when this text has to change: the JMP at 0004 of f0 has offset -4,
  // and 4 + 1 - 4 = 1. String constants print quoted and escaped, so a newline inside one cannot
  // break the line. f4 has no source comment because its instructions carry no known line. NOP
  // keeps its padding and the separator after it, which leaves trailing spaces. Field pos occupies
  // slots 3 to 5, which is why Player.Update loads self[3], self[4] and self[5] before moving
  // three registers.
  const std::string want = 
      "module game/player bytecode=7 lang=2\n"
      "import h0 vorn/log.Info (string)\n"
      "import h1 vorn/physics.Cast (Vec2, Vec2) struct:vorn/physics.Hit\n"
      "import h2 #NodeRef.Get<game.Sprite> (NodeRef) ComponentRef<game.Sprite>\n"
      "extern x0 game/util.Clamp params=3 results=1\n"
      "type t0 []int width=1 mask=0x0\n"
      "type t1 []struct:game/player.Stats width=2 mask=0x2\n"
      "type t2 []Transform2D width=3 mask=0x0\n"
      "enum game/player.Mode Idle Chase\n"
      "scriptref s0 game/enemy.Enemy\n"
      "xfield f0 s0.health int slots=1\n"
      "xmethod m0 s0.Damage params=1 results=0\n"
      "connect c0 game/player.Player.Died -> game/enemy.Enemy.OnDied\n"
      "script game/player.Player slots=8 ready=1 fixed=-1 update=2 reloaded=-1\n"
      "  signal Died() slots=0\n"
      "  signal Hit(int, Vec2) slots=2\n"
      "  event collision f4\n"
      "  field hp int slot=1+1 export persist\n"
      "  field name string slot=2+1 export\n"
      "  field pos Transform2D slot=3+3\n"
      "  field stats struct:game/player.Stats slot=6+2 persist\n"
      "\n"
      "func f0 Helper params=2 results=1 regs=4\n"
      "  ; game/player/helper.vns:3 line 3 of game/player/helper.vns\n"
      "  0000  LOADK    r2 k0(1)\n"
      "  ; game/player/helper.vns:4 line 4 of game/player/helper.vns\n"
      "  0001  LTI      r3 r0 r1\n"
      "  0002  JMPNOT   r3 -> 5\n"
      "  0003  ADDI     r0 r0 r2\n"
      "  0004  JMP      -> 1\n"
      "  ; game/player/helper.vns:6 line 6 of game/player/helper.vns\n"
      "  0005  RET      r0 1\n"
      "\n"
      "func f1 Player.Ready params=0 results=0 regs=6 script=0\n"
      "  ; game/player/player.vns:10 line 10 of game/player/player.vns\n"
      "  0000  LOADK    r0 k0(\"ready \\\"now\\\"\\n\")\n"
      "  0001  CALLH    r0 h0(vorn/log.Info)\n"
      "  ; game/player/player.vns:11 line 11 of game/player/player.vns\n"
      "  0002  LOADNIL  r0\n"
      "  0003  SELFREF  r1\n"
      "  0004  SELFREF  r2\n"
      "  0005  CONNECT  r0 c0(Player.Died -> Enemy.OnDied)\n"
      "  0006  CONNECTED r3 r0\n"
      "  0007  DISCONNECT r0\n"
      "  ; game/player/player.vns:12 line 12 of game/player/player.vns\n"
      "  0008  LOADK    r1 k1(0.5)\n"
      "  0009  START    r1 f3(Player.Patrol)\n"
      "  0010  CORUN    r4 r1\n"
      "  0011  COSTOP   r1\n"
      "  0012  LOADI    r2 -7\n"
      "  0013  LOADK    r3 k2(0x400000003f800000:0x0)\n"
      "  0014  EMIT     r2 g1(Hit)\n"
      "  0015  EMIT     r0 g0(Died)\n"
      "  0016  GETSF    r5 self[0]\n"
      "  0017  CALLH    r5 h2(#NodeRef.Get<game.Sprite>)\n"
      "  0018  GETCF    r4 r5 3\n"
      "  0019  SETCF    r5 r4 3\n"
      "  0020  RET      r0 0\n"
      "\n"
      "func f2 Player.Update params=1 results=0 regs=12 script=0\n"
      "  ; game/player/player.vns:20 line 20 of game/player/player.vns\n"
      "  0000  GETSF    r1 self[1]\n"
      "  0001  LOADI    r2 5\n"
      "  0002  CALL     r1 f0(Helper)\n"
      "  0003  SETSF    r1 self[1]\n"
      "  0004  GETSF    r2 self[3]\n"
      "  0005  GETSF    r3 self[4]\n"
      "  0006  GETSF    r4 self[5]\n"
      "  0007  MOVEN    r6 r2 3\n"
      "  ; game/player/player.vns:21 line 21 of game/player/player.vns\n"
      "  0008  ITOF     r5 r1\n"
      "  0009  MULF     r5 r5 r0\n"
      "  0010  VEC2     r6 r5\n"
      "  0011  GETL     r7 r6 .y\n"
      "  0012  SETL     r6 r0 .x\n"
      "  0013  VMULS    r6 r6 r0\n"
      "  0014  VADD     r6 r6 r6\n"
      "  0015  EQV      r7 r6 r6\n"
      "  ; game/player/player.vns:22 line 22 of game/player/player.vns\n"
      "  0016  NEWSLICE r8 t0\n"
      "  0017  APPEND   r8 r8 r1\n"
      "  0018  ENSURE   r8 t0\n"
      "  0019  LEN      r9 r8\n"
      "  0020  LOADI    r10 0\n"
      "  0021  INDEX    r11 r8 r10\n"
      "  0022  SETINDEX r8 r10 r11\n"
      "  ; game/player/player.vns:23 line 23 of game/player/player.vns\n"
      "  0023  GETSF    r9 self[0]\n"
      "  0024  GETSCRIPT r9 s0(game/enemy.Enemy)\n"
      "  0025  GETXF    r10 r9 f0(Enemy.health)\n"
      "  0026  SETXF    r9 r10 f0(Enemy.health)\n"
      "  0027  MOVE     r10 r1\n"
      "  0028  CALLR    r9 m0(Enemy.Damage)\n"
      "  0029  MOVE     r9 r1\n"
      "  0030  MOVE     r10 r1\n"
      "  0031  MOVE     r11 r1\n"
      "  0032  CALLX    r9 x0(game/util.Clamp)\n"
      "  0033  ITOS     r9 r9\n"
      "  0034  ADDS     r9 r9 r9\n"
      "  0035  EQS      r10 r9 r9\n"
      "  0036  ISNIL    r10 r9\n"
      "  0037  NOT      r10 r10\n"
      "  0038  LOADBOOL r10 true\n"
      "  0039  JMPIF    r10 -> 41\n"
      "  0040  FAULT    k0(\"unreachable\")\n"
      "  ; game/player/player.vns:24 line 24 of game/player/player.vns\n"
      "  0041  RET      r0 0\n"
      "\n"
      "func f3 Player.Patrol params=1 results=0 regs=2 script=0 coroutine\n"
      "  ; game/player/player.vns:30 line 30 of game/player/player.vns\n"
      "  0000  YIELD    r0 wait\n"
      "  0001  YIELD    r0 next\n"
      "  0002  RET      r0 0\n"
      "\n"
      "func f4 Player.OnCollision params=1 results=0 regs=1 script=0\n"
      "  0000  NOP      \n"
      "  0001  RET      r0 0\n";
  // The spaces around the returned text are deliberate: the expected listing has none, which
  // proves that the source line is trimmed. The line number and path are echoed so that a wrong
  // argument would show in the output.
  EXPECT_EQ(List(testing::Sample(), [](std::string_view p, int l) {
              return "  line " + std::to_string(l) + " of " + std::string(p) + "  ";
            }),
            want);
}

// Covers the fallbacks: an operand whose table entry does not exist prints its prefix and number,
// and an opcode without a definition prints as OP and its number.
TEST(Disassemble, AnyModuleListsWithBareIndexesOutOfRange) {
  Module m = NewModule("p");
  // The -1 is the script index: the function belongs to no script, so the EMIT below has no signal
  // table to look in and prints g0.
  Function f{"F", "f.vns", 0, 0, 1, -1, false, {}, {}, {}};
  using O = Opcode;
  // Apart from the bad indexes, four entries test edge values. YIELD with 9 has no named kind and
  // prints yield9. GETL with lane 6 wraps to 6 % 4 = 2, which is .z. The raw instruction has
  // opcode 99 with the higher bits set, and none of those bits may appear as operands. JMP sits at
  // pc 12 with offset 4, so it prints 12 + 1 + 4 = 17 although the code ends at 13.
  f.Code = {
      MakeABx(O::LOADK, 0, 3),    MakeABx(O::CALL, 0, 9),      MakeABx(O::CALLX, 1, 2),
      MakeABx(O::CALLH, 0, 4),    MakeABx(O::EMIT, 0, 0),      MakeABx(O::CONNECT, 0, 1),
      MakeABx(O::GETSCRIPT, 0, 5), MakeABC(O::GETXF, 0, 0, 0), MakeABx(O::CALLR, 0, 7),
      MakeABC(O::YIELD, 0, 0, 9), MakeABC(O::GETL, 0, 0, 6),  Instr{99 | 0xFFFFFF00u},
      MakeAsBx(O::JMP, 0, 4),     MakeABC(O::RET, 0, 1, 0),
  };
  // Line 7, an instruction of line 0, then line 7 again: one comment.
  f.Lines = {{0, 7}, {1, 0}, {2, 7}, {12, 9}};
  // f is copied into the module, so its code and lines must be filled in before this. In the line
  // table a pair gives a first pc and the line from there on: {2, 7} holds up to pc 11, and {12,
  // 9} starts the second comment just before the JMP.
  m.Functions = {f};
  // Entry 0 exists, so GETXF passes the first range check and fails on the second: Ref 3 has no
  // script reference, and the operand prints as a bare f0. The table line still shows the raw
  // s3.x.
  m.XFields = {{3, "x", "int", 1}};  // its script ref is missing
  EXPECT_EQ(List(m), 
      "module p bytecode=7 lang=2\n"
      "xfield f0 s3.x int slots=1\n"
      "\n"
      "func f0 F params=0 results=0 regs=1\n"
      "  ; f.vns:7 \n"
      "  0000  LOADK    r0 k3(?)\n"
      "  0001  CALL     r0 f9\n"
      "  0002  CALLX    r1 x2\n"
      "  0003  CALLH    r0 h4\n"
      "  0004  EMIT     r0 g0\n"
      "  0005  CONNECT  r0 c1\n"
      "  0006  GETSCRIPT r0 s5\n"
      "  0007  GETXF    r0 r0 f0\n"
      "  0008  CALLR    r0 m7\n"
      "  0009  YIELD    r0 yield9\n"
      "  0010  GETL     r0 r0 .z\n"
      "  0011  OP99     \n"
      "  ; f.vns:9 \n"
      "  0012  JMP      -> 17\n"
      "  0013  RET      r0 1\n");
}

}  // namespace
}  // namespace vorn::script::bytecode
