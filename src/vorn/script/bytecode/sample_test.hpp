// A small hand-assembled module that fills every table and uses most opcodes, for the
// tests of the file format, the listing, the verifier and the fuzz test. It is sound:
// the verifier finds nothing in it.
#pragma once

#include <stdexcept>

#include "vorn/script/asm/builder.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::bytecode::testing {

// Throws with the offending text when it does not parse, so a mistyped type in the sample fails at
// once with a useful message.
inline abi::TypeRef TR(const char* text) {
  auto t = abi::Parse(text);
  if (!t) throw std::invalid_argument(text);
  return *t;
}

// Finishes b into f, or throws: a sample that does not assemble is a broken test.
inline void Fill(Function& f, vasm::Builder& b) {
  // Code, constants and lines are taken from the same result because LOADK and FAULT refer to
  // constants by position. The name, the slot counts and the register count are not touched; they
  // come from each function's initializer.
  auto out = b.Finish();
  if (!out) throw std::runtime_error(out.error().Text());
  f.Code = std::move(out->Code);
  f.Consts = std::move(out->Consts);
  f.Lines = std::move(out->Lines);
}

// Builds the tables first and the functions after them, with operands written as literal table
// positions. Reordering or inserting a table entry therefore means updating the operands that
// point at it. The module is returned by value, so a test may alter its copy without affecting
// others.
inline Module Sample() {
  using O = Opcode;
  Module m = NewModule("game/player");
  // The two hashes run from 0x00 to 0x1F and from 0xA0 to 0xBF. They share no byte value, so
  // swapped or shifted hashes show up in a comparison.
  for (int i = 0; i < 32; ++i) m.Hash[size_t(i)] = uint8_t(i), m.ABIHash[size_t(i)] = uint8_t(0xA0 + i);

  m.Imports = {
      {"vorn/log", "Info", abi::Sig(abi::T(abi::Kind::Void), {TR("string")})},
      {"vorn/physics", "Cast", abi::Sig(TR("struct:vorn/physics.Hit"), {TR("Vec2"), TR("Vec2")})},
      {"#NodeRef", "Get<game.Sprite>", abi::Sig(TR("ComponentRef<game.Sprite>"), {TR("NodeRef")})},
  };
  m.Externs = {{"game/util", "Clamp", 3, 1}};
  // Mask 0b10 marks slot 1 of a Stats element, its string, as a heap reference; slot 0 is the
  // plain integer hp.
  m.Types = {{"int", 1, 0}, {"struct:game/player.Stats", 2, 0b10}, {"Transform2D", 3, 0}};
  m.Enums = {{"game/player.Mode", {"Idle", "Chase"}}};
  m.Structs = {
      {"game/player.Stats", 2, {{"hp", "int", 0, 1}, {"name", "string", 1, 1}}},
      {"vorn/physics.Hit", 2, {{"Point", "Vec2", 0, 1}, {"Normal", "Vec2", 1, 1}}},
  };

  ScriptDef s;
  s.FullName = "game/player.Player";
  s.Former = {"game/player.Hero"};
  s.Pause = 1;
  // Slot 0 is the node, hp takes 1, name 2, pos 3 to 5 and stats 6 and 7, which makes 8.
  s.Slots = 8;
  // Slot 2 is the name string; slot 7 is the string inside stats, at 6 + 1.
  s.HeapSlots = {2, 7};
  FieldDef hp{"hp", {}, "int", 1, 1, true, true, {}, true, IntK(100)};
  hp.Hints.Min = 0, hp.Hints.Max = 200, hp.Hints.Step = 1, hp.Hints.HasMin = true, hp.Hints.HasMax = true;
  hp.Hints.Unit = "hp", hp.Hints.Tip = "health \"points\"", hp.Hints.Category = "Stats";
  s.Fields = {
      hp,
      {"name", {"title"}, "string", 2, 1, true, false, {}, true, StringK("hero")},
      {"pos", {}, "Transform2D", 3, 3, false, false, {}, false, {}},
      {"stats", {}, "struct:game/player.Stats", 6, 2, false, true, {}, false, {}},
  };
  s.Signals = {{"Died", {}, 0}, {"Hit", {TR("int"), TR("Vec2")}, 2}};
  s.Events = {{"collision", 4}};
  s.Ready = 1;
  s.Update = 2;
  m.Scripts = {s};
  m.ScriptRefs = {"game/enemy.Enemy"};
  // The leading 0 here and in XMethods is the position of game/enemy.Enemy in ScriptRefs.
  m.XFields = {{0, "health", "int", 1}};
  m.XMethods = {{0, "Damage", 1, 0}};
  m.Connects = {{"game/player.Player", "Died", "game/enemy.Enemy", "OnDied"}};

  // f0 Helper(a, b int) int: a package function with a loop.
  Function f0{"Helper", "game/player/helper.vns", 2, 1, 4, -1, false, {}, {}, {}};
  {
    vasm::Builder b;
    // Must agree with the 4 registers in the initializer above; the other functions pair the two
    // numbers in the same way.
    b.Use(4);
    b.SetLine(3);
    // Both labels exist before the loop is written, so the exit jump can name a place that is
    // marked only later.
    const auto top = b.NewLabel(), end = b.NewLabel();
    b.ABx(O::LOADK, 2, b.Const(IntK(1) /* step */));
    b.Mark(top);
    b.SetLine(4);
    b.ABC(O::LTI, 3, 0, 1);
    b.Jump(O::JMPNOT, 3, end);
    // Register 2 holds the step loaded before the loop. Called with 2 and 5, register 0 counts 2,
    // 3, 4, 5 and the function returns 5.
    b.ABC(O::ADDI, 0, 0, 2);
    b.Jump(O::JMP, 0, top);
    b.Mark(end);
    b.SetLine(6);
    b.ABC(O::RET, 0, 1, 0);
    Fill(f0, b);
  }

  // f1 Player.Ready(): host calls, signals, connections and a coroutine start.
  Function f1{"Player.Ready", "game/player/player.vns", 0, 0, 6, 0, false, {}, {}, {}};
  {
    vasm::Builder b;
    b.Use(6);
    b.SetLine(10);
    b.ABx(O::LOADK, 0, b.Const(StringK("ready \"now\"\n")));
    b.ABx(O::CALLH, 0, 0);
    b.SetLine(11);
    b.ABC(O::LOADNIL, 0, 0, 0);
    b.ABC(O::SELFREF, 1, 0, 0);
    b.ABC(O::SELFREF, 2, 0, 0);
    b.ABx(O::CONNECT, 0, 0);
    b.ABC(O::CONNECTED, 3, 0, 0);
    b.ABC(O::DISCONNECT, 0, 0, 0);
    b.SetLine(12);
    // The coroutine's pause argument has to be in register 1 before START, whose operand 3 is
    // Patrol's position in Functions.
    b.ABx(O::LOADK, 1, b.Const(FloatK(0.5f)));
    b.ABx(O::START, 1, 3);
    b.ABC(O::CORUN, 4, 1, 0);
    b.ABC(O::COSTOP, 1, 0, 0);
    // Registers 2 and 3 receive the int and the Vec2 of signal 1, Hit, in parameter order for the
    // first EMIT below. Signal 0, Died, has no parameters.
    b.AsBx(O::LOADI, 2, -7);
    b.ABx(O::LOADK, 3, b.Const(LanesK({1, 2, 0, 0})));
    b.ABx(O::EMIT, 2, 1);
    b.ABx(O::EMIT, 0, 0);
    // Instance slot 0 is the node, which is the NodeRef that import 2 expects; the component comes
    // back in the same register.
    b.ABx(O::GETSF, 5, 0);
    b.ABx(O::CALLH, 5, 2);
    b.ABC(O::GETCF, 4, 5, 3);
    b.ABC(O::SETCF, 5, 4, 3);
    b.ABC(O::RET, 0, 0, 0);
    Fill(f1, b);
  }

  // f2 Player.Update(dt float): fields, calls, slices, vectors and other scripts.
  Function f2{"Player.Update", "game/player/player.vns", 1, 0, 12, 0, false, {}, {}, {}};
  {
    vasm::Builder b;
    b.Use(12);
    b.SetLine(20);
    // Register 0 holds dt, so the work starts at 1: hp and the constant 5 become Helper's two
    // arguments, and its result in register 1 is stored back as hp.
    b.ABx(O::GETSF, 1, 1);
    b.AsBx(O::LOADI, 2, 5);
    b.ABx(O::CALL, 1, 0);
    b.ABx(O::SETSF, 1, 1);
    // Loads the three slots of pos into registers 2 to 4, which MOVEN then copies as a block to 6
    // to 8.
    b.ABx(O::GETSF, 2, 3);
    b.ABx(O::GETSF, 3, 4);
    b.ABx(O::GETSF, 4, 5);
    b.ABC(O::MOVEN, 6, 2, 3);
    b.SetLine(21);
    b.ABC(O::ITOF, 5, 1, 0);
    b.ABC(O::MULF, 5, 5, 0);
    b.ABC(O::VEC2, 6, 5, 0);
    b.ABC(O::GETL, 7, 6, 1);
    b.ABC(O::SETL, 6, 0, 0);
    b.ABC(O::VMULS, 6, 6, 0);
    b.ABC(O::VADD, 6, 6, 6);
    b.ABC(O::EQV, 7, 6, 6);
    b.SetLine(22);
    b.ABx(O::NEWSLICE, 8, 0);
    b.ABC(O::APPEND, 8, 8, 1);
    b.ABx(O::ENSURE, 8, 0);
    b.ABC(O::LEN, 9, 8, 0);
    b.AsBx(O::LOADI, 10, 0);
    b.ABC(O::INDEX, 11, 8, 10);
    b.ABC(O::SETINDEX, 8, 10, 11);
    b.SetLine(23);
    b.ABx(O::GETSF, 9, 0);
    b.ABx(O::GETSCRIPT, 9, 0);
    b.ABC(O::GETXF, 10, 9, 0);
    b.ABC(O::SETXF, 9, 10, 0);
    // The script reference stays in register 9 and Damage's single argument follows it in 10.
    b.ABC(O::MOVE, 10, 1, 0);
    b.ABx(O::CALLR, 9, 0);
    // Clamp takes three slots, so registers 9 to 11 are filled; its one result replaces register 9
    // and is used by ITOS.
    b.ABC(O::MOVE, 9, 1, 0);
    b.ABC(O::MOVE, 10, 1, 0);
    b.ABC(O::MOVE, 11, 1, 0);
    b.ABx(O::CALLX, 9, 0);
    b.ABC(O::ITOS, 9, 9, 0);
    b.ABC(O::ADDS, 9, 9, 9);
    b.ABC(O::EQS, 10, 9, 9);
    b.ABC(O::ISNIL, 10, 9, 0);
    b.ABC(O::NOT, 10, 10, 0);
    // Loads true, so the jump below is taken and FAULT is passed over when the code runs.
    b.ABC(O::LOADBOOL, 10, 1, 0);
    const auto skip = b.NewLabel();
    b.Jump(O::JMPIF, 10, skip);
    b.ABx(O::FAULT, 0, b.Const(StringK("unreachable")));
    b.Mark(skip);
    b.SetLine(24);
    b.ABC(O::RET, 0, 0, 0);
    Fill(f2, b);
  }

  // f3 Player.Patrol(pause float) coroutine.
  Function f3{"Player.Patrol", "game/player/player.vns", 1, 0, 2, 0, true, {}, {}, {}};
  {
    vasm::Builder b;
    b.Use(2);
    b.SetLine(30);
    b.ABC(O::YIELD, 0, 0, uint8_t(YieldKind::Wait));
    b.ABC(O::YIELD, 0, 0, uint8_t(YieldKind::Next));
    b.ABC(O::RET, 0, 0, 0);
    Fill(f3, b);
  }

  // f4 Player.OnCollision(other NodeRef): an event handler.
  Function f4{"Player.OnCollision", "game/player/player.vns", 1, 0, 1, 0, false, {}, {}, {}};
  {
    vasm::Builder b;
    b.Use(1);
    b.ABC(O::NOP, 0, 0, 0);
    b.ABC(O::RET, 0, 0, 0);
    Fill(f4, b);
  }
  // This order fixes the indexes used above: Helper 0 for CALL, Ready 1, Update 2, Patrol 3 for
  // START and the collision handler 4.
  m.Functions = {f0, f1, f2, f3, f4};
  return m;
}

}  // namespace vorn::script::bytecode::testing
