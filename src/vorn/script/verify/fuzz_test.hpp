// The verifier's fuzz harness, shared by every test that has modules to mutate: an
// independent description of the promises a verified module keeps (each opcode's reads,
// writes and table indexes, not the opcode table the verifier is driven by), structural
// and byte edits of seed modules, and the two loops that run them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorn/core/strs/mutate_test.hpp"
#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/verify/verify.hpp"

namespace vorn::script::verify::testing {

namespace bc = vorn::script::bytecode;
using O = bc::Opcode;
using Rng = core::strs::testing::Rng;

// Every broken promise of a module, as text; empty when the machine may run it.
class Promises {
 public:
  // Keeps a reference, so the module must outlive this object and stay unchanged while it is
  // checked.
  explicit Promises(const bc::Module& m) : m_(m) {}

  // Goes through the tables first, then the scripts and the functions, and carries on after a
  // broken promise so that one run lists several. The list is moved out at the end, so call this
  // once per object.
  std::vector<std::string> Check() {
    for (size_t i = 0; i < m_.Types.size(); ++i) {
      const bc::TypeDef& t = m_.Types[i];
      // A mask may have no bit at or above the width: width 3 allows 0b111 but not 0b1000. Width
      // 32 is tested first because shifting a 32-bit value by 32 is undefined.
      if (t.Width < 1 || t.Width > 32 || (t.Width < 32 && t.Mask >> t.Width)) broken("slice type", int(i));
    }
    // A frame counts its registers in a uint8_t, so a window of more than 255 could not fit in a
    // frame.
    for (size_t i = 0; i < m_.Imports.size(); ++i)
      if (m_.Window(m_.Imports[i].Sig) > 255) broken("host window", int(i));
    for (size_t i = 0; i < m_.Scripts.size(); ++i) script(int(i));
    for (size_t i = 0; i < m_.Functions.size(); ++i) function(m_.Functions[i]);
    return std::move(broken_);
  }

 private:
  void broken(const std::string& what, int64_t at) { broken_.push_back(what + " " + std::to_string(at)); }

  // The sign is tested before the cast, since -1 as an unsigned number would be huge.
  bool fn(int64_t i) const { return i >= 0 && uint64_t(i) < m_.Functions.size(); }

  void script(int i) {
    const bc::ScriptDef& s = m_.Scripts[size_t(i)];
    for (uint16_t h : s.HeapSlots)
      if (h >= s.Slots) broken("heap slot", h);
    // Fields start at slot 1 and follow each other without gaps. Two fields of 2 and 1 slots take
    // 1 to 2 and 3, so the instance size must be 4.
    int64_t end = 1;
    for (const auto& f : s.Fields) {
      if (f.Slot != end || f.Slots == 0) broken("field layout", f.Slot);
      end += f.Slots;
    }
    if (end != s.Slots) broken("instance size", s.Slots);
    // Pairs each life-cycle function with the number of parameters it must take. An index of -1
    // means the script has none; any other index must name a function of this same script that
    // returns nothing and is no coroutine.
    const std::pair<int32_t, int> life[] = {{s.Ready, 0}, {s.FixedUpdate, 1}, {s.Update, 1}, {s.Reloaded, 0}};
    for (auto [index, params] : life) {
      if (index == -1) continue;
      if (!fn(index)) {
        broken("life-cycle index", index);
        continue;
      }
      const bc::Function& f = m_.Functions[size_t(index)];
      if (f.Script != i || f.Params != params || f.Results != 0 || f.Coroutine) broken("life-cycle shape", index);
    }
    for (const auto& e : s.Events) {
      // Events have no -1 for absent, so a negative index counts as broken here. The parameter
      // count is left open.
      if (!fn(e.Func)) {
        broken("event index", e.Func);
        continue;
      }
      const bc::Function& f = m_.Functions[size_t(e.Func)];
      if (f.Script != i || f.Results != 0 || f.Coroutine) broken("event shape", e.Func);
    }
  }

  void function(const bc::Function& f) {
    // The register checks read the frame size through this pointer, so it is set before any
    // instruction is looked at.
    f_ = &f;
    // An index past the script table counts as no method, which leaves the instructions without a
    // script instead of reading outside the table.
    const bool method = f.Script >= 0 && size_t(f.Script) < m_.Scripts.size();
    if (f.Script != -1 && !method) broken("script index", f.Script);
    if (f.Coroutine && (!method || f.Results != 0)) broken("coroutine shape", f.Script);
    if (f.Registers < f.Params || f.Registers < f.Results) broken("frame size", f.Registers);
    if (f.Code.empty() || f.Code.size() > 32768) {
      broken("code size", int64_t(f.Code.size()));
      // Stops here because the next step reads the last instruction, which an empty body does not
      // have.
      return;
    }
    // Execution must not run past the end, so the last instruction has to be one that never
    // continues to the next.
    const O last = f.Code.back().Op();
    if (last != O::JMP && last != O::RET && last != O::FAULT) broken("falls off", int64_t(f.Code.size()));
    // Starts below 0 so that the first entry may be for pc 0; after that the entries must strictly
    // rise.
    int64_t prev = -1;
    for (const auto& l : f.Lines) {
      if (int64_t(l.PC) <= prev || l.PC >= f.Code.size()) broken("line table", l.PC);
      prev = l.PC;
    }
    for (size_t pc = 0; pc < f.Code.size(); ++pc) {
      pc_ = int64_t(pc);
      instr(f, method ? &m_.Scripts[size_t(f.Script)] : nullptr, f.Code[pc]);
    }
  }

  // Registers [first, first+n) inside the frame.
  void regs(int64_t first, int64_t n) {
    // The sum is 64-bit and cannot wrap. With 8 registers, two from 6 fit and two from 7 do not;
    // an empty range may start right at the end.
    if (first + n > f_->Registers) broken("registers at pc", pc_);
  }
  void reg(int64_t r) { regs(r, 1); }
  template <class V>
  void index(const V& table, int64_t i) {
    if (i < 0 || uint64_t(i) >= table.size()) broken("table index at pc", pc_);
  }
  void need(bool ok) {
    if (!ok) broken("rule at pc", pc_);
  }

  // The operand rules are spelled out by hand so that a mistake in the verifier's own table cannot
  // hide here. The script is null outside methods, and the cases that use it check this before
  // reading it.
  void instr(const bc::Function& f, const bc::ScriptDef* own, bc::Instr in) {
    const int64_t a = in.A(), b = in.B(), c = in.C(), bx = in.Bx();
    switch (in.Op()) {
      case O::NOP: break;
      case O::MOVE:
      case O::NEGI:
      case O::NEGF:
      case O::ITOF:
      case O::FTOI:
      case O::ITOS:
      case O::FTOS:
      case O::BTOS:
      case O::LENS:
      case O::NOT:
      case O::LEN:
      case O::VNEG:
      case O::ISNIL:
      case O::CORUN:
      case O::CONNECTED:
      case O::GETCF:
      case O::SETCF: reg(a), reg(b); break;
      case O::ADDI: case O::SUBI: case O::MULI: case O::DIVI: case O::MODI: case O::ADDF: case O::SUBF:
      case O::MULF: case O::DIVF: case O::ADDS: case O::EQ: case O::EQF: case O::EQS: case O::EQV: case O::LTI:
      case O::LEI: case O::LTF: case O::LEF: case O::LTS: case O::LES: case O::INDEX: case O::SETINDEX:
      case O::APPEND: case O::VADD: case O::VSUB: case O::VMULS: case O::VDIVS: reg(a), reg(b), reg(c); break;
      // Here c is a count and not a register: both the source and the target range must fit.
      case O::MOVEN: regs(a, c), regs(b, c); break;
      case O::LOADK: reg(a), index(f.Consts, bx); break;
      case O::LOADI:
      case O::LOADNIL:
      case O::COSTOP:
      case O::DISCONNECT: reg(a); break;
      case O::LOADBOOL: reg(a), need(b <= 1); break;
      case O::JMP:
      case O::JMPIF:
      case O::JMPNOT: {
        if (in.Op() != O::JMP) reg(a);
        // Offsets count from the following instruction, so -1 jumps to itself. At pc 4 an offset
        // of -5 reaches 0 and -6 is out. A target equal to the code size is refused too.
        const int64_t t = pc_ + 1 + in.SBx();
        if (t < 0 || uint64_t(t) >= f.Code.size()) broken("jump at pc", pc_);
        break;
      }
      case O::CALL: {
        index(m_.Functions, bx);
        // The bad index is already recorded; leaving now avoids reading a function that does not
        // exist.
        if (!fn(bx)) break;
        const bc::Function& g = m_.Functions[size_t(bx)];
        // A plain call may reach a free function or one of the caller's own script, and never a
        // coroutine, which goes through START.
        need(!g.Coroutine && (g.Script == -1 || g.Script == f.Script));
        // Arguments and results share the registers from a on, so the larger count decides: 2
        // parameters and 3 results at register 4 need 4 to 6.
        regs(a, std::max(g.Params, g.Results));
        break;
      }
      case O::CALLX:
        index(m_.Externs, bx);
        if (uint64_t(bx) < m_.Externs.size()) regs(a, std::max(m_.Externs[size_t(bx)].Params, m_.Externs[size_t(bx)].Results));
        break;
      case O::CALLH:
        // The register itself must exist even if the host window is empty.
        reg(a);
        index(m_.Imports, bx);
        if (uint64_t(bx) < m_.Imports.size()) regs(a, m_.Window(m_.Imports[size_t(bx)].Sig));
        break;
      // The count in the instruction must match the declared results, because callers size their
      // window by the declaration.
      case O::RET: need(b == f.Results), regs(a, b); break;
      case O::GETSF:
      case O::SETSF:
        reg(a);
        need(own != nullptr && bx < own->Slots);
        break;
      case O::NEWSLICE:
      case O::ENSURE: reg(a), index(m_.Types, bx); break;
      case O::VEC2: reg(a), regs(b, 2); break;
      case O::VEC3: reg(a), regs(b, 3); break;
      case O::VEC4: reg(a), regs(b, 4); break;
      case O::GETL:
      case O::SETL: reg(a), reg(b), need(c < 4); break;
      case O::FAULT:
        index(f.Consts, bx);
        need(uint64_t(bx) < f.Consts.size() && f.Consts[size_t(bx)].Kind == bc::ConstKind::String);
        break;
      case O::START: {
        index(m_.Functions, bx);
        if (!fn(bx)) break;
        const bc::Function& g = m_.Functions[size_t(bx)];
        need(own != nullptr && g.Coroutine && g.Script == f.Script);
        // At least one register is needed even for a coroutine without parameters.
        regs(a, std::max<int64_t>(g.Params, 1));
        break;
      }
      case O::YIELD: reg(a), need(f.Coroutine && c <= 6); break;
      case O::EMIT:
        need(own != nullptr);
        if (!own) break;
        index(own->Signals, bx);
        if (uint64_t(bx) < own->Signals.size()) regs(a, own->Signals[size_t(bx)].Slots);
        break;
      case O::CONNECT: index(m_.Connects, bx), regs(a, 3); break;
      case O::GETSCRIPT: reg(a), index(m_.ScriptRefs, bx); break;
      case O::GETXF:
      case O::SETXF:
        reg(a), reg(b), index(m_.XFields, c);
        // The field's slots lie on the side that holds the value: a when reading, b when writing.
        if (uint64_t(c) < m_.XFields.size()) regs(in.Op() == O::GETXF ? a : b, m_.XFields[size_t(c)].Slots);
        break;
      case O::CALLR:
        index(m_.XMethods, bx);
        if (uint64_t(bx) < m_.XMethods.size()) {
          const bc::XMethodDef& x = m_.XMethods[size_t(bx)];
          // One register more than the parameters is needed, and the sum is widened before the
          // comparison with the results.
          regs(a, std::max<int64_t>(int64_t(x.Params) + 1, x.Results));
        }
        break;
      case O::SELFREF: reg(a), need(own != nullptr); break;
      // Catches opcode numbers without a case, which the random edits below can produce.
      default: broken("invalid opcode at pc", pc_); break;
    }
  }

  const bc::Module& m_;
  // Function and position being checked; they serve the frame checks and the messages.
  const bc::Function* f_ = nullptr;
  int64_t pc_ = 0;
  std::vector<std::string> broken_;
};

// Small values near the edges that matter: 0, 1, table sizes and register counts.
inline int64_t Near(Rng& r, int64_t edge) {
  // Zero appears twice, so the edge itself comes up in a third of the draws. Only the lower end is
  // clamped; callers narrow the result, so 257 stored in a uint8_t becomes 1.
  const int64_t d[] = {-2, -1, 0, 0, 1, 2};
  return std::max<int64_t>(0, edge + d[r.below(6)]);
}

// One structural edit of a decoded module: an instruction, a count or a table entry.
inline void Edit(bc::Module& m, Rng& r) {
  if (m.Functions.empty()) return;
  bc::Function& f = m.Functions[r.below(m.Functions.size())];
  auto word = [&]() -> bc::Instr& {
    // An earlier edit may have removed the last instruction, so one is added to have something to
    // pick.
    if (f.Code.empty()) f.Code.push_back(bc::MakeABC(O::RET, 0, 0, 0));
    return f.Code[r.below(f.Code.size())];
  };
  switch (r.below(16)) {
    case 0: word().Word ^= uint32_t(1) << r.below(32); break;
    case 1: {  // a random opcode with operands near the frame's and tables' edges
      const auto op = bc::Opcode(r.below(80));
      word() = bc::MakeABC(op, unsigned(Near(r, f.Registers)), unsigned(Near(r, int64_t(r.below(4)))),
                           unsigned(Near(r, f.Registers)));
      break;
    }
    case 2:
      word() = bc::MakeABx(bc::Opcode(r.below(78)), unsigned(Near(r, f.Registers)), unsigned(Near(r, int64_t(r.below(6)))));
      break;
    case 3: word() = bc::MakeAsBx(bc::Opcode(36 + r.below(3)), unsigned(r.below(4)), int(r.below(9)) - 4); break;
    case 4: f.Registers = uint8_t(Near(r, f.Registers)); break;
    case 5: f.Params = uint8_t(Near(r, f.Params)), f.Results = uint8_t(Near(r, f.Results)); break;
    case 6: f.Script = int32_t(r.below(3)) - 1; break;
    // Gives -1, 0 or 1: no script, the first, or the second, which may not exist.
    case 7: f.Coroutine = !f.Coroutine; break;
    case 8:
      if (!f.Consts.empty()) f.Consts[r.below(f.Consts.size())].Kind = bc::ConstKind(r.below(5));
      break;
    case 9:
      // Often removes the instruction that ends the function, so the code would run off its end.
      if (!f.Code.empty()) f.Code.pop_back();
      break;
    case 10:  // drop the last entry of one table
      // Instructions that used the dropped entry now point exactly one past the table.
      switch (r.below(8)) {
        case 0: if (!m.Imports.empty()) m.Imports.pop_back(); break;
        case 1: if (!m.Externs.empty()) m.Externs.pop_back(); break;
        case 2: if (!m.Types.empty()) m.Types.pop_back(); break;
        case 3: if (!m.XFields.empty()) m.XFields.pop_back(); break;
        case 4: if (!m.XMethods.empty()) m.XMethods.pop_back(); break;
        case 5: if (!m.Connects.empty()) m.Connects.pop_back(); break;
        case 6: if (!m.ScriptRefs.empty()) m.ScriptRefs.pop_back(); break;
        default: if (!f.Consts.empty()) f.Consts.pop_back(); break;
      }
      break;
    case 11:
      if (!m.Types.empty()) {
        bc::TypeDef& t = m.Types[r.below(m.Types.size())];
        t.Width = uint8_t(Near(r, t.Width)), t.Mask ^= uint32_t(1) << r.below(32);
      }
      break;
    case 12:
      // Values from 248 to 252 stay close under 255, the largest host window allowed.
      if (!m.Structs.empty()) m.Structs[r.below(m.Structs.size())].Slots = uint16_t(Near(r, 250));
      break;
    case 13:
      if (!m.XFields.empty()) m.XFields[r.below(m.XFields.size())].Slots = uint8_t(Near(r, 2));
      if (!m.XMethods.empty()) m.XMethods[r.below(m.XMethods.size())].Params = uint8_t(Near(r, 2));
      break;
    case 14:
      if (!m.Scripts.empty()) {
        bc::ScriptDef& s = m.Scripts[r.below(m.Scripts.size())];
        if (!s.Signals.empty()) s.Signals[r.below(s.Signals.size())].Slots = uint8_t(Near(r, 2));
        s.Slots = uint16_t(Near(r, s.Slots));
        // The new index runs from -1 to the number of functions: with 5 functions, -1 means none,
        // 0 to 4 are real and 5 is one past the end.
        int32_t* life[] = {&s.Ready, &s.FixedUpdate, &s.Update, &s.Reloaded};
        *life[r.below(4)] = int32_t(r.below(m.Functions.size() + 2)) - 1;
      }
      break;
    default:
      // Lands near the end of the code, so the entry may be out of range or break the rising
      // order.
      if (!f.Lines.empty()) f.Lines[r.below(f.Lines.size())].PC = uint32_t(Near(r, int64_t(f.Code.size())));
      break;
  }
}

// Verifies m; when it passes, it must keep its promises and survive a round trip.
inline bool Gate(const bc::Module& m, const char* how, int iter) {
  // An empty list from the verifier means a pass. A refused module is no failure, since the test
  // claims nothing about it.
  if (!Module(m).empty()) return false;
  const auto broken = Promises(m).Check();
  EXPECT_TRUE(broken.empty()) << how << " #" << iter << ": " << broken.front();
  auto back = bc::Decode(bc::Encode(m));
  // Compares the encoded bytes, so decoding must keep everything that encoding writes.
  EXPECT_TRUE(back && bc::Encode(*back) == bc::Encode(m)) << how << " #" << iter;
  return true;
}

// Edits each seed iters times (one to three structural edits each); every module that
// verifies must keep its promises. Returns how many of the edited modules verified.
inline int FuzzEdits(const std::vector<bc::Module>& seeds, uint64_t state, int iters) {
  // One generator serves the whole run, so the same starting state repeats the same edits and a
  // reported iteration can be reproduced.
  Rng r{state};
  int passed = 0;
  for (const auto& seed : seeds) {
    // The seeds must pass both checks themselves; otherwise a later failure would say nothing
    // about the edits.
    EXPECT_TRUE(Module(seed).empty()) << seed.Package;
    EXPECT_TRUE(Promises(seed).Check().empty()) << seed.Package;
    for (int i = 0; i < iters; ++i) {
      // Starts from a fresh copy, so edits do not pile up from one iteration to the next.
      bc::Module m = seed;
      const int edits = 1 + int(r.below(3));
      for (int e = 0; e < edits; ++e) Edit(m, r);
      passed += Gate(m, "edit", i);
    }
  }
  return passed;
}

// Mutates the bytes of each encoded seed iters times; every module that decodes and
// verifies must keep its promises. Returns {decoded, verified}.
inline std::pair<int, int> FuzzBytes(const std::vector<bc::Module>& seeds, uint64_t state, int iters) {
  Rng r{state};
  static constexpr char kInteresting[] = "\x00\x01\x02\x03\x07\x7f\x80\xffVNSB[]int";
  // The explicit length keeps the zero byte at the front, where a plain C string would end, and
  // drops the closing terminator.
  const std::string_view interesting(kInteresting, sizeof kInteresting - 1);
  int decoded = 0, passed = 0;
  for (const auto& seed : seeds) {
    const auto bytes = bc::Encode(seed);
    const std::string text(bytes.begin(), bytes.end());
    for (int i = 0; i < iters; ++i) {
      const std::string mutated = core::strs::testing::Mutate(text, r, interesting);
      auto m = bc::Decode(mutated);
      // Most of the point is that a damaged input is refused cleanly, so a failed decode is
      // skipped and not counted.
      if (!m) continue;
      ++decoded;
      passed += Gate(*m, "bytes", i);
    }
  }
  return {decoded, passed};
}

}  // namespace vorn::script::verify::testing
