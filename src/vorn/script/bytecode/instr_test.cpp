/*
 * Pins the stored form of instructions to literal numbers, so a change to the word layout or to
 * the opcode numbering checked here fails a test. One test takes words apart and builds them
 * again, one compares chosen rows of the opcode table and then sweeps the whole table for general
 * rules, and the last covers numbers beyond the table. The tests share no state and can run in any
 * order.
 */
#include "vorn/script/bytecode/instr.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorn::script::bytecode {
namespace {

// The opcode is the low byte, with A, B and C in the bytes above it. Bx is the upper half as a
// whole and SBx the same 16 bits in two's complement, so 0xFFFF reads as 65535 or as -1.
TEST(Instr, FieldsAreShiftsOfTheWord) {
  struct Case {
    uint32_t word;
    int op, a, b, c, bx, sbx;
  } cases[] = {
      // JMP, A 2, bits 16-31 all set.
      {0xFFFF0224u, 36, 2, 255, 255, 65535, -1},
      // Only bit 31 set: NOP with C 128.
      {0x80000000u, 0, 0, 0, 128, 32768, -32768},
      {0x12345678u, 0x78, 0x56, 0x34, 0x12, 0x1234, 0x1234},
  };
  for (const auto& c : cases) {
    const Instr in{c.word};
    // The word 0x12345678 has opcode byte 120, past the last defined opcode 77, so Op() has to
    // return the raw byte unchecked.
    EXPECT_EQ(int(in.Op()), c.op) << std::hex << c.word;
    EXPECT_EQ(in.A(), c.a);
    EXPECT_EQ(in.B(), c.b);
    EXPECT_EQ(in.C(), c.c);
    EXPECT_EQ(in.Bx(), c.bx);
    EXPECT_EQ(in.SBx(), c.sbx);
  }
  // The two ends of the signed 16-bit range must survive the round trip; -32768 is stored as
  // 0x8000.
  EXPECT_EQ(MakeAsBx(Opcode::LOADI, 3, -32768).SBx(), -32768);
  EXPECT_EQ(MakeAsBx(Opcode::LOADI, 3, 32767).SBx(), 32767);
  // Read from the top byte down: C 3, B 2, A 1, then ADDI's own number 7. In the next word the
  // operand 0xBEEF fills the upper half, above A 9 and LOADK's 3.
  EXPECT_EQ(MakeABC(Opcode::ADDI, 1, 2, 3).Word, 0x03020107u);
  EXPECT_EQ(MakeABx(Opcode::LOADK, 9, 0xBEEF).Word, 0xBEEF0903u);
}

TEST(OpTable, RowsKeepTheirNumbersAndShapes) {
  // Spot checks across the table: the numbers, formats and operand kinds are stored format.
  struct Row {
    Opcode op;
    int n;
    const char* name;
    Format f;
    Operand a, b, c;
  } rows[] = {
      {Opcode::NOP, 0, "NOP", Format::ABC, Operand::None, Operand::None, Operand::None},
      {Opcode::MOVEN, 2, "MOVEN", Format::ABC, Operand::Reg, Operand::Reg, Operand::Count},
      {Opcode::LOADI, 4, "LOADI", Format::AsBx, Operand::Reg, Operand::Int, Operand::None},
      {Opcode::LOADBOOL, 6, "LOADBOOL", Format::ABC, Operand::Reg, Operand::Bool, Operand::None},
      {Opcode::JMP, 36, "JMP", Format::AsBx, Operand::None, Operand::Jump, Operand::None},
      {Opcode::CALLH, 41, "CALLH", Format::ABx, Operand::Reg, Operand::Import, Operand::None},
      {Opcode::RET, 42, "RET", Format::ABC, Operand::Reg, Operand::Count, Operand::None},
      {Opcode::SETCF, 46, "SETCF", Format::ABC, Operand::Reg, Operand::Reg, Operand::CompField},
      {Opcode::SETL, 57, "SETL", Format::ABC, Operand::Reg, Operand::Reg, Operand::Lane},
      {Opcode::FAULT, 64, "FAULT", Format::ABx, Operand::None, Operand::Const, Operand::None},
      {Opcode::YIELD, 66, "YIELD", Format::ABC, Operand::Reg, Operand::None, Operand::Yield},
      {Opcode::EMIT, 69, "EMIT", Format::ABx, Operand::Reg, Operand::Signal, Operand::None},
      {Opcode::SETXF, 75, "SETXF", Format::ABC, Operand::Reg, Operand::Reg, Operand::XField},
      {Opcode::SELFREF, 77, "SELFREF", Format::ABC, Operand::Reg, Operand::None, Operand::None},
  };
  for (const auto& r : rows) {
    // Checked apart from the row, because an opcode inserted into both the enum and the table
    // would shift the numbers while each name still matched.
    EXPECT_EQ(int(r.op), r.n) << r.name;
    const OpInfo& info = Info(r.op);
    EXPECT_EQ(info.Name, r.name);
    EXPECT_EQ(info.Format, r.f) << r.name;
    EXPECT_EQ(info.A, r.a) << r.name;
    EXPECT_EQ(info.B, r.b) << r.name;
    EXPECT_EQ(info.C, r.c) << r.name;
  }
  std::set<std::string_view> names;
  for (int i = 0; i < kNumOps; ++i) {
    const OpInfo& info = kOpTable[i];
    EXPECT_TRUE(names.insert(info.Name).second) << info.Name;
    // In the two wide formats the operand takes up C's bits as well, so such a row cannot describe
    // a C operand.
    if (info.Format != Format::ABC) {
      EXPECT_EQ(info.C, Operand::None) << info.Name;
    }
  }
}

// Undefined numbers still get a usable description: "OP" with the decimal number, the ABC format
// and no operands. 78 is the first number after SELFREF and 255 the largest that fits the opcode
// byte.
TEST(OpTable, UndefinedOpcodesHaveNumberedNamesAndNoOperands) {
  EXPECT_TRUE(Valid(Opcode::SELFREF));
  EXPECT_FALSE(Valid(Opcode(78)));
  EXPECT_EQ(String(Opcode(78)), "OP78");
  EXPECT_EQ(String(Opcode(255)), "OP255");
  const OpInfo& info = Info(Opcode(200));
  EXPECT_EQ(info.Name, "OP200");
  EXPECT_EQ(info.Format, Format::ABC);
  EXPECT_EQ(info.A, Operand::None);
  EXPECT_EQ(info.B, Operand::None);
  EXPECT_EQ(info.C, Operand::None);
  EXPECT_EQ(YieldName(5), "waitUnscaled");
  EXPECT_EQ(YieldName(6), "handle");
}

}  // namespace
}  // namespace vorn::script::bytecode
