// Instruction sequences the machine runs as one step. A loaded function keeps its words
// and runs a copy in which the first word of each such sequence carries a fused opcode
// (128 and up) in its low byte; every other bit is unchanged, so positions, operands and
// lines are those of the compiled code. Jumping into the middle of a sequence runs the
// words from there on as usual; the fused step only ever starts at its first word.
//
// Each sequence is listed by the opcodes of its words. The interpreter and the loader
// both expand these lists.
#pragma once

#include <cstdint>

#include "vorn/script/bytecode/instr.hpp"

// clang-format off
#define VORN_VM_FUSED_PAIRS(X)                                                           \
  X(LOADI, ADDI) X(LOADI, SUBI) X(LOADI, MULI) X(LOADI, LTI) X(LOADI, LEI) X(LOADI, EQ)   \
  X(LOADK, ADDI) X(LOADK, SUBI) X(LOADK, MULI) X(LOADK, LTI) X(LOADK, LEI) X(LOADK, EQ)   \
  X(LOADK, ADDF) X(LOADK, SUBF) X(LOADK, MULF) X(LOADK, DIVF) X(LOADK, LTF) X(LOADK, LEF) \
  X(LTI, JMPIF) X(LTI, JMPNOT) X(LEI, JMPIF) X(LEI, JMPNOT) X(EQ, JMPIF) X(EQ, JMPNOT)    \
  X(LTF, JMPIF) X(LTF, JMPNOT) X(LEF, JMPIF) X(LEF, JMPNOT) X(EQF, JMPIF) X(EQF, JMPNOT)  \
  X(NOT, JMPIF) X(NOT, JMPNOT)                                                           \
  X(ADDI, JMP) X(SUBI, JMP) X(MOVE, CALL) X(ADDI, RET) X(LOADBOOL, SETINDEX) X(LOADBOOL, APPEND) \
  X(INDEX, JMPIF) X(INDEX, JMPNOT) X(GETSF, ADDI) X(LOADI, RET) X(VMULS, VADD) X(VMULS, VSUB)     \
  X(GETL, LOADNIL)

#define VORN_VM_FUSED_TRIPLES(X)                                                         \
  X(LOADI, LTI, JMPIF) X(LOADI, LTI, JMPNOT) X(LOADI, LEI, JMPIF) X(LOADI, LEI, JMPNOT)   \
  X(LOADI, EQ, JMPIF) X(LOADI, EQ, JMPNOT) X(LOADI, ADDI, JMP) X(LOADI, SUBI, JMP)       \
  X(LEN, LTI, JMPNOT) X(LEN, LEI, JMPNOT) X(LOADK, LTF, JMPNOT) X(LOADK, LEF, JMPNOT)   \
  X(LOADI, SUBI, CALL) X(LOADI, ADDI, CALL) X(LOADNIL, LTF, JMPNOT) X(LOADNIL, LEF, JMPNOT)
// clang-format on

namespace vorn::script::vm::fuseDetail {

// The fused opcodes, numbered from 128 in list order: pairs, then triples.
enum : uint8_t {
  kFusedBase = 127,
#define VORN_VM_ENUM_PAIR(a, b) k_##a##_##b,
#define VORN_VM_ENUM_TRIPLE(a, b, c) k_##a##_##b##_##c,
  VORN_VM_FUSED_PAIRS(VORN_VM_ENUM_PAIR) VORN_VM_FUSED_TRIPLES(VORN_VM_ENUM_TRIPLE)
#undef VORN_VM_ENUM_PAIR
#undef VORN_VM_ENUM_TRIPLE
  kFusedEnd,
};

// A run of string additions into one register: ADDS a b c, then up to kChainMax - 2
// words ADDS a a c' (c' other than a), each adding a text to the one before. The machine
// makes the final string at once; the strings in between, which no instruction could
// read (each is overwritten by the next word), are never made.
inline constexpr uint8_t kAddsChain = kFusedEnd;
inline constexpr int kChainMax = 8;  // texts joined in one step at most

// Whether word w continues a chain into register a (w may itself be marked as the
// first word of a chain).
constexpr bool ChainNext(uint32_t w, uint32_t a) {
  const uint32_t op = w & 0xFF;
  return (op == uint32_t(bytecode::Opcode::ADDS) || op == kAddsChain) && (w >> 8 & 0xFF) == a &&
         (w >> 16 & 0xFF) == a && (w >> 24) != a;
}

// The fused opcode of a sequence starting with a, b and (for a triple) c; 0 when none.
constexpr uint8_t Fused(bytecode::Opcode a, bytecode::Opcode b, bytecode::Opcode c) {
  using O = bytecode::Opcode;
#define VORN_VM_MATCH_TRIPLE(x, y, z) \
  if (a == O::x && b == O::y && c == O::z) return k_##x##_##y##_##z;
#define VORN_VM_MATCH_PAIR(x, y) \
  if (a == O::x && b == O::y) return k_##x##_##y;
  VORN_VM_FUSED_TRIPLES(VORN_VM_MATCH_TRIPLE)
  VORN_VM_FUSED_PAIRS(VORN_VM_MATCH_PAIR)
#undef VORN_VM_MATCH_TRIPLE
#undef VORN_VM_MATCH_PAIR
  return 0;
}

}  // namespace vorn::script::vm::fuseDetail
