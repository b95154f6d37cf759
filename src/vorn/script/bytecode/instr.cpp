#include "vorn/script/bytecode/instr.hpp"

#include <array>

namespace vorn::script::bytecode {

namespace detail_instr {

// Rows for every opcode value, the undefined ones named "OP" and their number, built once
// so that Info never allocates.
struct AllRows {
  std::array<std::string, 256> names;
  std::array<OpInfo, 256> rows;
  AllRows() {
    for (int i = 0; i < 256; ++i) {
      if (i < kNumOps) {
        rows[size_t(i)] = kOpTable[i];
      } else {
        names[size_t(i)] = "OP" + std::to_string(i);
        rows[size_t(i)] = OpInfo{names[size_t(i)], Format::ABC, Operand::None, Operand::None, Operand::None};
      }
    }
  }
};

const AllRows& allRows() {
  static const AllRows rows;
  return rows;
}

}  // namespace detail_instr

const OpInfo& Info(Opcode op) { return detail_instr::allRows().rows[static_cast<uint8_t>(op)]; }

std::string YieldName(int kind) {
  static constexpr std::string_view names[kNumYieldKinds] = {"next",  "wait",         "frames", "fixed",
                                                             "await", "waitUnscaled", "handle"};
  if (kind >= 0 && kind < kNumYieldKinds) return std::string(names[kind]);
  return "yield" + std::to_string(kind);
}

}  // namespace vorn::script::bytecode
