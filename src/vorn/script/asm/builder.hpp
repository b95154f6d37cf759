// The instruction builder of one compiled function: packs words in the three formats,
// checks every operand against its field's width, keeps the constant pool free of
// duplicates, records the line table and resolves jumps through labels placed before or
// after the jumps that use them. It never stops on a bad operand: it keeps the first
// failure, writes the bad field as 0 (so positions stay as the compiler expects) and
// hands that failure back from Finish.
//
// The package is vorn/script/asm; its namespace is vasm because asm is a C++ keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::vasm {

// A jump target: its index among the builder's labels, numbered from 0 in creation order.
using Label = int;

// What Finish hands back: the code, the constant pool and the line table.
struct Output {
  std::vector<bytecode::Instr> Code;
  std::vector<bytecode::Const> Consts;
  std::vector<bytecode::LineEntry> Lines;
};

class Builder {
 public:
  Builder() = default;  // empty lists, line 0, high-water mark 0, no failure

  // The current source line; while it is 0 or negative no line entries are recorded.
  void SetLine(int line) { line_ = line; }
  // Raises the register high-water mark to n (the first register above those reserved).
  void Use(int n) {
    if (n > maxReg_) maxReg_ = n;
  }
  // The high-water mark, but at least 1.
  int MaxReg() const { return maxReg_ > 1 ? maxReg_ : 1; }
  // The constant's index in the pool, adding it on first use; two requests share an
  // entry only when kind, both words and text are all equal.
  int Const(const bytecode::Const& c);

  Label NewLabel();
  // Places l at the next instruction to be emitted; a second placement is a failure and
  // the first stays.
  void Mark(Label l);

  // Emitters. A (named "register") and B, C (named "operand") must fit 8 bits, Bx 16 bits
  // unsigned and sBx 16 bits signed.
  void ABC(bytecode::Opcode op, int a, int b, int c);
  void ABx(bytecode::Opcode op, int a, int bx);
  void AsBx(bytecode::Opcode op, int a, int sbx);
  // Emits op with register a and a jump distance that Finish resolves to label l.
  void Jump(bytecode::Opcode op, int a, Label l);

  // The position of the next instruction.
  int PC() const { return int(code_.size()); }

  // Resolves the jumps and hands out the lists, or the first failure and nothing else.
  // Leaves the builder empty.
  core::errs::Result<Output> Finish();

 private:
  struct fixup {
    int pc;
    Label label;
  };
  struct constHash {
    size_t operator()(const bytecode::Const& c) const noexcept;
  };

  int reg(int a);
  void emit(uint32_t word);
  void fail(std::string text);

  std::vector<bytecode::Instr> code_;
  std::vector<bytecode::Const> consts_;
  std::unordered_map<bytecode::Const, int, constHash> index_;
  std::vector<bytecode::LineEntry> lines_;
  std::vector<int> labels_;
  std::vector<fixup> fixups_;
  int line_ = 0;
  int maxReg_ = 0;
  core::errs::Error err_;
};

}  // namespace vorn::script::vasm
