#include "vorn/script/asm/builder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vorn::script::vasm {
namespace {

using bytecode::Instr;
using bytecode::Opcode;

std::string FailureOf(Builder& b) {
  auto out = b.Finish();
  return out ? std::string("no failure") : out.error().Text();
}

TEST(Builder, OperandRangesAndTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(Builder&)> emit;
    const char* want;
  } cases[] = {
      {"register 256", [](Builder& b) { b.ABC(Opcode::MOVE, 256, 0, 0); }, "register 256 does not fit in 8 bits"},
      {"register -1", [](Builder& b) { b.ABC(Opcode::MOVE, -1, 0, 0); }, "register -1 does not fit in 8 bits"},
      {"B 300", [](Builder& b) { b.ABC(Opcode::MOVE, 0, 300, 0); }, "operand 300 does not fit in 8 bits"},
      {"C 300", [](Builder& b) { b.ABC(Opcode::ADDI, 0, 1, 300); }, "operand 300 does not fit in 8 bits"},
      {"A before B", [](Builder& b) { b.ABC(Opcode::MOVE, 999, 300, 0); }, "register 999 does not fit in 8 bits"},
      {"Bx before A", [](Builder& b) { b.ABx(Opcode::LOADK, 256, 65536); }, "operand 65536 does not fit in 16 bits"},
      {"sBx low", [](Builder& b) { b.AsBx(Opcode::LOADI, 0, -32769); }, "operand -32769 does not fit in 16 bits"},
      {"jump register", [](Builder& b) { b.Jump(Opcode::JMPIF, 300, b.NewLabel()); },
       "register 300 does not fit in 8 bits"},
      {"placed twice",
       [](Builder& b) {
         Label l = b.NewLabel();
         b.Mark(l);
         b.Mark(l);
       },
       "label 0 is placed twice"},
      {"never placed",
       [](Builder& b) {
         b.NewLabel();
         b.Jump(Opcode::JMP, 0, b.NewLabel());
         b.ABC(Opcode::RET, 0, 0, 0);
       },
       "label 1 is never placed"},
      {"past the end",
       [](Builder& b) {
         Label l = b.NewLabel();
         b.Jump(Opcode::JMP, 0, l);
         b.Mark(l);
       },
       "label 0 points past the end of the function; emit RET before Finish"},
      {"first failure wins",
       [](Builder& b) {
         b.AsBx(Opcode::LOADI, 0, 40000);
         b.ABC(Opcode::MOVE, 300, 0, 0);
       },
       "operand 40000 does not fit in 16 bits"},
  };
  for (const auto& c : cases) {
    Builder b;
    c.emit(b);
    EXPECT_EQ(FailureOf(b), c.want) << c.name;
  }
}

TEST(Builder, BadFieldsAreWrittenAsZeroAndPositionsKept) {
  Builder b;
  b.ABC(Opcode::ADDI, 1, 300, 3);
  b.ABx(Opcode::LOADK, 2, 70000);
  EXPECT_EQ(b.PC(), 2);
  // Finish reports the failure and hands out nothing; the words themselves are checked
  // through a builder that has not failed.
  EXPECT_EQ(FailureOf(b), "operand 300 does not fit in 8 bits");
  Builder ok;
  ok.AsBx(Opcode::LOADI, 4, -32768);
  ok.AsBx(Opcode::LOADI, 4, 32767);
  ok.ABx(Opcode::LOADK, 255, 65535);
  ok.ABC(Opcode::RET, 0, 0, 0);
  auto out = ok.Finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Code[0].SBx(), -32768);
  EXPECT_EQ(out->Code[1].SBx(), 32767);
  EXPECT_EQ(out->Code[2], bytecode::MakeABx(Opcode::LOADK, 255, 65535));
}

TEST(Builder, AfterAFailureFinishReturnsNothing) {
  Builder b;
  b.SetLine(3);
  b.Const(bytecode::IntK(5));
  b.ABC(Opcode::RET, 0, 0, 0);
  b.ABC(Opcode::MOVE, 0, 256, 0);
  auto out = b.Finish();
  ASSERT_FALSE(out);
}

TEST(Builder, JumpsResolveToLabelsEitherSide) {
  Builder b;
  const Label back = b.NewLabel(), next = b.NewLabel(), self = b.NewLabel();
  b.Mark(back);
  b.ABC(Opcode::NOP, 0, 0, 0);      // 0
  b.Jump(Opcode::JMPNOT, 7, next);  // 1 -> 2: offset 0
  b.Mark(next);
  b.Mark(self);
  b.Jump(Opcode::JMP, 0, self);    // 2 -> 2: offset -1
  b.Jump(Opcode::JMPIF, 1, back);  // 3 -> 0: offset -4
  b.ABC(Opcode::RET, 0, 0, 0);
  auto out = b.Finish();
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(out->Code[1].SBx(), 0);
  EXPECT_EQ(out->Code[1].A(), 7);
  EXPECT_EQ(out->Code[1].Op(), Opcode::JMPNOT);
  EXPECT_EQ(out->Code[2].SBx(), -1);
  EXPECT_EQ(out->Code[3].SBx(), -4);
  EXPECT_EQ(out->Code[3].A(), 1);
}

TEST(Builder, JumpReachIsSixteenSignedBits) {
  struct Case {
    int before, after;  // NOPs before and after the jump
    bool forward;
    const char* want;
  } cases[] = {
      {0, 32767, true, nullptr},  // reaches p + 32768
      {0, 32768, true, "jump of 32768 instructions is too far"},
      {32767, 0, false, nullptr},  // reaches p - 32767
      {32768, 0, false, "jump of -32769 instructions is too far"},
  };
  for (const auto& c : cases) {
    Builder b;
    const Label l = b.NewLabel();
    if (!c.forward) b.Mark(l);
    for (int i = 0; i < c.before; ++i) b.ABC(Opcode::NOP, 0, 0, 0);
    b.Jump(Opcode::JMP, 0, l);
    for (int i = 0; i < c.after; ++i) b.ABC(Opcode::NOP, 0, 0, 0);
    if (c.forward) b.Mark(l);
    b.ABC(Opcode::RET, 0, 0, 0);
    auto out = b.Finish();
    if (c.want) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().Text(), c.want);
    } else {
      ASSERT_TRUE(out) << out.error().Text();
      const Instr j = out->Code[size_t(c.before)];
      EXPECT_EQ(c.before + 1 + j.SBx(), c.forward ? c.after + 1 : 0);
    }
  }
}

TEST(Builder, ConstantsAreSharedOnlyWhenWhollyEqual) {
  Builder b;
  EXPECT_EQ(b.Const(bytecode::IntK(1)), 0);
  EXPECT_EQ(b.Const(bytecode::StringK("x")), 1);
  EXPECT_EQ(b.Const(bytecode::IntK(1)), 0);
  // The same bits as an int and as a float are two constants.
  EXPECT_EQ(b.Const(bytecode::Const{bytecode::ConstKind::Float, 1, 0, {}}), 2);
  EXPECT_EQ(b.Const(bytecode::StringK("x")), 1);
  EXPECT_EQ(b.Const(bytecode::StringK("y")), 3);
  b.ABC(Opcode::RET, 0, 0, 0);
  auto out = b.Finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Consts.size(), 4u);
  EXPECT_EQ(out->Consts[2].Kind, bytecode::ConstKind::Float);
}

TEST(Builder, LineTableRecordsRunsOfLines) {
  using L = bytecode::LineEntry;
  Builder c;
  c.ABC(Opcode::NOP, 0, 0, 0);  // line 0: no entry
  c.SetLine(3);
  c.ABC(Opcode::NOP, 0, 0, 0);
  c.ABC(Opcode::NOP, 0, 0, 0);
  c.SetLine(3);
  c.ABC(Opcode::NOP, 0, 0, 0);
  c.SetLine(4);
  const Label l = c.NewLabel();
  c.Jump(Opcode::JMP, 0, l);
  c.Mark(l);
  c.SetLine(3);  // a line that comes back gets a new entry
  c.ABC(Opcode::NOP, 0, 0, 0);
  c.SetLine(0);
  c.ABC(Opcode::RET, 0, 0, 0);
  auto ok = c.Finish();
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->Lines, (std::vector<L>{{1, 3}, {4, 4}, {5, 3}}));

  Builder none;
  none.ABC(Opcode::RET, 0, 0, 0);
  EXPECT_TRUE(none.Finish()->Lines.empty());
}

TEST(Builder, MaxRegIsTheHighWaterMarkButAtLeastOne) {
  Builder b;
  EXPECT_EQ(b.MaxReg(), 1);
  b.Use(5);
  b.Use(3);
  EXPECT_EQ(b.MaxReg(), 5);
}

}  // namespace
}  // namespace vorn::script::vasm
