#include "vorn/script/asm/builder.hpp"

#include <functional>

#include <fmt/format.h>

namespace vorn::script::vasm {

namespace errs = vorn::core::errs;
using bytecode::Opcode;

size_t Builder::constHash::operator()(const bytecode::Const& c) const noexcept {
  size_t h = std::hash<std::string_view>{}(c.Str);
  for (uint64_t w : {uint64_t(c.Kind), c.A, c.B}) h = (h ^ std::hash<uint64_t>{}(w)) * 0x9E3779B97F4A7C15ull;
  return h;
}

void Builder::fail(std::string text) {
  if (!err_) err_ = errs::Plain(std::move(text));
}

int Builder::Const(const bytecode::Const& c) {
  auto [it, added] = index_.try_emplace(c, int(consts_.size()));
  if (added) consts_.push_back(c);
  return it->second;
}

Label Builder::NewLabel() {
  labels_.push_back(-1);
  return Label(labels_.size() - 1);
}

void Builder::Mark(Label l) {
  if (labels_[size_t(l)] >= 0) {
    fail(fmt::format("label {} is placed twice", l));
    return;
  }
  labels_[size_t(l)] = PC();
}

int Builder::reg(int a) {
  if (a < 0 || a > 255) {
    fail(fmt::format("register {} does not fit in 8 bits", a));
    return 0;
  }
  return a;
}

void Builder::emit(uint32_t word) {
  if (line_ > 0 && (lines_.empty() || lines_.back().Line != uint32_t(line_)))
    lines_.push_back(bytecode::LineEntry{uint32_t(code_.size()), uint32_t(line_)});
  code_.push_back(bytecode::Instr{word});
}

void Builder::ABC(Opcode op, int a, int b, int c) {
  a = reg(a);
  auto operand = [this](int v) {
    if (v < 0 || v > 255) {
      fail(fmt::format("operand {} does not fit in 8 bits", v));
      return 0;
    }
    return v;
  };
  b = operand(b);
  c = operand(c);
  emit(bytecode::MakeABC(op, unsigned(a), unsigned(b), unsigned(c)).Word);
}

void Builder::ABx(Opcode op, int a, int bx) {
  if (bx < 0 || bx > 65535) {
    fail(fmt::format("operand {} does not fit in 16 bits", bx));
    bx = 0;
  }
  a = reg(a);
  emit(bytecode::MakeABx(op, unsigned(a), unsigned(bx)).Word);
}

void Builder::AsBx(Opcode op, int a, int sbx) {
  if (sbx < -32768 || sbx > 32767) {
    fail(fmt::format("operand {} does not fit in 16 bits", sbx));
    sbx = 0;
  }
  a = reg(a);
  emit(bytecode::MakeAsBx(op, unsigned(a), sbx).Word);
}

void Builder::Jump(Opcode op, int a, Label l) {
  a = reg(a);
  fixups_.push_back(fixup{PC(), l});
  emit(bytecode::MakeABC(op, unsigned(a), 0, 0).Word);
}

errs::Result<Output> Builder::Finish() {
  for (const fixup& f : fixups_) {
    const int t = labels_[size_t(f.label)];
    if (t < 0) {
      fail(fmt::format("label {} is never placed", f.label));
    } else if (t >= PC()) {
      fail(fmt::format("label {} points past the end of the function; emit RET before Finish", f.label));
    } else {
      const int offset = t - f.pc - 1;
      if (offset < -32768 || offset > 32767) {
        fail(fmt::format("jump of {} instructions is too far", offset));
      } else {
        uint32_t& w = code_[size_t(f.pc)].Word;
        w = (w & 0xFFFFu) | (uint32_t(offset) & 0xFFFFu) << 16;
      }
    }
  }
  Output out{std::move(code_), std::move(consts_), std::move(lines_)};
  code_.clear(), consts_.clear(), lines_.clear(), index_.clear(), labels_.clear(), fixups_.clear();
  if (err_) return std::unexpected(err_);
  return out;
}

}  // namespace vorn::script::vasm
