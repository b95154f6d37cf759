// The register machine's instruction set: the 32-bit instruction word and its fields,
// the three operand formats, the operand kinds, the yield kinds and the table of the 78
// opcodes. Opcode numbers, formats and operand kinds are part of the stored module
// format, so nothing here may be renumbered.
//
// The word is also the in-memory form the machine executes: the opcode sits in the low
// byte so that dispatch is one mask and one indexed jump (a 256-entry label table covers
// undefined opcodes without a bounds test), and every field is one shift and mask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::script::bytecode {

enum class Opcode : uint8_t {
  NOP = 0,
  MOVE = 1,
  MOVEN = 2,
  LOADK = 3,
  LOADI = 4,
  LOADNIL = 5,
  LOADBOOL = 6,
  ADDI = 7,
  SUBI = 8,
  MULI = 9,
  DIVI = 10,
  MODI = 11,
  NEGI = 12,
  ADDF = 13,
  SUBF = 14,
  MULF = 15,
  DIVF = 16,
  NEGF = 17,
  ITOF = 18,
  FTOI = 19,
  ITOS = 20,
  FTOS = 21,
  BTOS = 22,
  ADDS = 23,
  LENS = 24,
  EQ = 25,
  EQF = 26,
  EQS = 27,
  EQV = 28,
  LTI = 29,
  LEI = 30,
  LTF = 31,
  LEF = 32,
  LTS = 33,
  LES = 34,
  NOT = 35,
  JMP = 36,
  JMPIF = 37,
  JMPNOT = 38,
  CALL = 39,
  CALLX = 40,
  CALLH = 41,
  RET = 42,
  GETSF = 43,
  SETSF = 44,
  GETCF = 45,
  SETCF = 46,
  NEWSLICE = 47,
  ENSURE = 48,
  LEN = 49,
  INDEX = 50,
  SETINDEX = 51,
  APPEND = 52,
  VEC2 = 53,
  VEC3 = 54,
  VEC4 = 55,
  GETL = 56,
  SETL = 57,
  VADD = 58,
  VSUB = 59,
  VMULS = 60,
  VDIVS = 61,
  VNEG = 62,
  ISNIL = 63,
  FAULT = 64,
  START = 65,
  YIELD = 66,
  COSTOP = 67,
  CORUN = 68,
  EMIT = 69,
  CONNECT = 70,
  DISCONNECT = 71,
  CONNECTED = 72,
  GETSCRIPT = 73,
  GETXF = 74,
  SETXF = 75,
  CALLR = 76,
  SELFREF = 77,
};

// Opcodes 0 to kNumOps-1 are defined.
inline constexpr int kNumOps = 78;

// How bits 16-31 of a word split.
enum class Format : uint8_t {
  ABC = 0,   // A, B and C, 8 bits each
  ABx = 1,   // A, and Bx unsigned 16 bits
  AsBx = 2,  // A, and sBx signed 16 bits
};

// What one operand field holds; the verifier enforces each kind's range.
enum class Operand : uint8_t {
  None = 0,       // the field is not read
  Reg = 1,        // a register below the function's Registers
  Int = 2,        // a signed 16-bit immediate
  Bool = 3,       // 0 or 1
  Count = 4,      // a number of register slots, bounded by the opcode's own rule
  Lane = 5,       // a vector lane 0 to 3
  Const = 6,      // an index into the function's constants
  Jump = 7,       // a relative jump distance (sBx)
  Func = 8,       // an index into the module's functions
  Extern = 9,     // an index into the module's externs
  Import = 10,    // an index into the module's host imports
  Self = 11,      // a slot of the current script instance
  Type = 12,      // an index into the module's slice types
  CompField = 13, // a host component's field number (checked by the host at run time)
  Yield = 14,     // a yield kind 0 to 6
  Signal = 15,    // an index into the current script's signals
  Connect = 16,   // an index into the module's connection records
  ScriptRef = 17, // an index into the module's script references
  XField = 18,    // an index into the module's cross-script fields
  XMethod = 19,   // an index into the module's cross-script methods
};

// Yield kinds, operand C of YIELD. Handle exists only in bytecode: the compiler emits it
// when a coroutine awaits a host handle.
enum class YieldKind : uint8_t {
  Next = 0,
  Wait = 1,
  Frames = 2,
  Fixed = 3,
  Await = 4,
  WaitUnscaled = 5,
  Handle = 6,
};
inline constexpr int kNumYieldKinds = 7;

// The listing's word for a yield kind: next, wait, frames, fixed, await, waitUnscaled,
// handle; "yield" and the number above 6.
std::string YieldName(int kind);

// One row of the opcode table. B describes field B under ABC, Bx under ABx and sBx under
// AsBx; C is Operand::None outside ABC.
struct OpInfo {
  std::string_view Name;
  bytecode::Format Format = bytecode::Format::ABC;
  Operand A = Operand::None;
  Operand B = Operand::None;
  Operand C = Operand::None;
};

// The defined rows, indexed by opcode.
inline constexpr OpInfo kOpTable[kNumOps] = {
    {"NOP", Format::ABC, Operand::None, Operand::None, Operand::None},
    {"MOVE", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"MOVEN", Format::ABC, Operand::Reg, Operand::Reg, Operand::Count},
    {"LOADK", Format::ABx, Operand::Reg, Operand::Const, Operand::None},
    {"LOADI", Format::AsBx, Operand::Reg, Operand::Int, Operand::None},
    {"LOADNIL", Format::ABC, Operand::Reg, Operand::None, Operand::None},
    {"LOADBOOL", Format::ABC, Operand::Reg, Operand::Bool, Operand::None},
    {"ADDI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"SUBI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"MULI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"DIVI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"MODI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"NEGI", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"ADDF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"SUBF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"MULF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"DIVF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"NEGF", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"ITOF", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"FTOI", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"ITOS", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"FTOS", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"BTOS", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"ADDS", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LENS", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"EQ", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"EQF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"EQS", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"EQV", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LTI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LEI", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LTF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LEF", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LTS", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"LES", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"NOT", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"JMP", Format::AsBx, Operand::None, Operand::Jump, Operand::None},
    {"JMPIF", Format::AsBx, Operand::Reg, Operand::Jump, Operand::None},
    {"JMPNOT", Format::AsBx, Operand::Reg, Operand::Jump, Operand::None},
    {"CALL", Format::ABx, Operand::Reg, Operand::Func, Operand::None},
    {"CALLX", Format::ABx, Operand::Reg, Operand::Extern, Operand::None},
    {"CALLH", Format::ABx, Operand::Reg, Operand::Import, Operand::None},
    {"RET", Format::ABC, Operand::Reg, Operand::Count, Operand::None},
    {"GETSF", Format::ABx, Operand::Reg, Operand::Self, Operand::None},
    {"SETSF", Format::ABx, Operand::Reg, Operand::Self, Operand::None},
    {"GETCF", Format::ABC, Operand::Reg, Operand::Reg, Operand::CompField},
    {"SETCF", Format::ABC, Operand::Reg, Operand::Reg, Operand::CompField},
    {"NEWSLICE", Format::ABx, Operand::Reg, Operand::Type, Operand::None},
    {"ENSURE", Format::ABx, Operand::Reg, Operand::Type, Operand::None},
    {"LEN", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"INDEX", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"SETINDEX", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"APPEND", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"VEC2", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"VEC3", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"VEC4", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"GETL", Format::ABC, Operand::Reg, Operand::Reg, Operand::Lane},
    {"SETL", Format::ABC, Operand::Reg, Operand::Reg, Operand::Lane},
    {"VADD", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"VSUB", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"VMULS", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"VDIVS", Format::ABC, Operand::Reg, Operand::Reg, Operand::Reg},
    {"VNEG", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"ISNIL", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"FAULT", Format::ABx, Operand::None, Operand::Const, Operand::None},
    {"START", Format::ABx, Operand::Reg, Operand::Func, Operand::None},
    {"YIELD", Format::ABC, Operand::Reg, Operand::None, Operand::Yield},
    {"COSTOP", Format::ABC, Operand::Reg, Operand::None, Operand::None},
    {"CORUN", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"EMIT", Format::ABx, Operand::Reg, Operand::Signal, Operand::None},
    {"CONNECT", Format::ABx, Operand::Reg, Operand::Connect, Operand::None},
    {"DISCONNECT", Format::ABC, Operand::Reg, Operand::None, Operand::None},
    {"CONNECTED", Format::ABC, Operand::Reg, Operand::Reg, Operand::None},
    {"GETSCRIPT", Format::ABx, Operand::Reg, Operand::ScriptRef, Operand::None},
    {"GETXF", Format::ABC, Operand::Reg, Operand::Reg, Operand::XField},
    {"SETXF", Format::ABC, Operand::Reg, Operand::Reg, Operand::XField},
    {"CALLR", Format::ABx, Operand::Reg, Operand::XMethod, Operand::None},
    {"SELFREF", Format::ABC, Operand::Reg, Operand::None, Operand::None},
};

constexpr bool Valid(Opcode op) { return static_cast<uint8_t>(op) < kNumOps; }
// The table row; for an undefined opcode a row named "OP" and the number, format ABC and
// no operands. Never fails; the reference stays valid for the program's life.
const OpInfo& Info(Opcode op);
// The opcode's name (OP78 for an undefined one).
inline std::string String(Opcode op) { return std::string(Info(op).Name); }

// One instruction word. The accessors are plain shifts and never validate.
struct Instr {
  uint32_t Word = 0;

  constexpr Opcode Op() const { return static_cast<Opcode>(Word & 0xFFu); }
  constexpr uint8_t A() const { return static_cast<uint8_t>(Word >> 8); }
  constexpr uint8_t B() const { return static_cast<uint8_t>(Word >> 16); }
  constexpr uint8_t C() const { return static_cast<uint8_t>(Word >> 24); }
  constexpr uint16_t Bx() const { return static_cast<uint16_t>(Word >> 16); }
  constexpr int16_t SBx() const { return static_cast<int16_t>(static_cast<uint16_t>(Word >> 16)); }

  friend constexpr bool operator==(Instr, Instr) = default;
};
static_assert(sizeof(Instr) == 4, "instruction lists are stored and executed as raw 32-bit words");

// Word packers without range checks: each field is truncated to its width. The
// instruction builder (vorn/script/asm) checks ranges; these serve hand-made code.
constexpr Instr MakeABC(Opcode op, unsigned a, unsigned b, unsigned c) {
  return Instr{static_cast<uint32_t>(op) | (a & 0xFFu) << 8 | (b & 0xFFu) << 16 | (c & 0xFFu) << 24};
}
constexpr Instr MakeABx(Opcode op, unsigned a, unsigned bx) {
  return Instr{static_cast<uint32_t>(op) | (a & 0xFFu) << 8 | (bx & 0xFFFFu) << 16};
}
constexpr Instr MakeAsBx(Opcode op, unsigned a, int sbx) {
  return Instr{static_cast<uint32_t>(op) | (a & 0xFFu) << 8 | (static_cast<uint32_t>(sbx) & 0xFFFFu) << 16};
}

}  // namespace vorn::script::bytecode
