// A small reference runner for compiled package functions, so that tests can check
// what compiled code computes and not only which instructions it has. It follows the
// instruction semantics of the opcode table for the value instructions (integers,
// floats, booleans, vectors, slices, jumps and calls within the module) and stops with
// a fault text on anything else: strings, script instances, host calls, coroutines.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/script/bytecode/module.hpp"

namespace vorn::script::compiler::testing {

// One register or slot as two 64-bit words. Integers and booleans sit in A with B zero, a float
// has its bits in the low half of A, and a vector fills both words. A slice has its handle in A,
// which is its index in heap_ plus one, and its length in B, so the all-zero value is the nil
// slice.
struct Value {
  uint64_t A = 0;
  uint64_t B = 0;
  friend bool operator==(const Value&, const Value&) = default;
};

inline Value Int(int64_t v) { return Value{uint64_t(v), 0}; }
inline Value Float(float v) { return Value{std::bit_cast<uint32_t>(v), 0}; }
inline Value Vec(float x, float y, float z = 0, float w = 0) {
  return Value{std::bit_cast<uint32_t>(x) | uint64_t(std::bit_cast<uint32_t>(y)) << 32,
               std::bit_cast<uint32_t>(z) | uint64_t(std::bit_cast<uint32_t>(w)) << 32};
}
inline float AsFloat(Value v) { return std::bit_cast<float>(uint32_t(v.A)); }
// Lanes 0 and 1 come from A, 2 and 3 from B, the even one from the low half: lane 3 is B >> 32.
inline float Lane(Value v, int i) {
  const uint64_t w = i < 2 ? v.A : v.B;
  return std::bit_cast<float>(uint32_t(i % 2 == 0 ? w : w >> 32));
}

// Keeps a reference to the module, which must outlive the runner. The slice heap survives from one
// Call to the next, so Elems can still read a slice that an earlier Call returned.
class Runner {
 public:
  explicit Runner(const bytecode::Module& m) : m_(m) {}

  // Runs the named function with its parameter slots; the result slots, or empty with
  // Fault() set.
  std::vector<Value> Call(const std::string& name, const std::vector<Value>& args) {
    fault_.clear();
    const int i = m_.FuncIndex(name);
    if (i < 0) return fail("no function " + name), std::vector<Value>{};
    std::vector<Value> out;
    if (!run(size_t(i), args, out, 0)) return {};
    return out;
  }
  const std::string& Fault() const { return fault_; }
  // The elements of slice value v, Width slots each.
  std::vector<Value> Elems(Value v) const {
    if (v.A == 0 || v.A > heap_.size()) return {};
    const auto& h = heap_[v.A - 1];
    // Cuts at this slice value's own length, since the object may have grown through another slice
    // value: length 3 at width 2 gives the first 6 slots.
    return std::vector<Value>(h.begin(), h.begin() + std::min<size_t>(h.size(), v.B * width_[v.A - 1]));
  }

 private:
  // Keeps the first fault only, and returns false so that run can stop with a single return
  // statement.
  bool fail(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
    return false;
  }
  static float f(Value v) { return AsFloat(v); }
  static Value lanes(float x, float y, float z, float w) { return Vec(x, y, z, w); }

  // Executes one function in a register file of its own and recurses for CALL. False means a fault
  // was recorded; out is filled only by RET.
  bool run(size_t fi, const std::vector<Value>& args, std::vector<Value>& out, int depth) {
    using O = bytecode::Opcode;
    if (depth > 200) return fail("call depth");
    const bytecode::Function& fn = m_.Functions[fi];
    std::vector<Value> r(fn.Registers);
    for (size_t i = 0; i < args.size() && i < r.size(); ++i) r[i] = args[i];
    size_t pc = 0;
    // The budget is counted for each activation, not across calls, and turns an endless loop into
    // a fault.
    for (int budget = 1000000; budget > 0; --budget) {
      if (pc >= fn.Code.size()) return fail("ran off the end");
      // pc already points past the instruction when it executes, so jump offsets count from the
      // next one: an offset of -1 jumps to itself.
      const bytecode::Instr in = fn.Code[pc++];
      const unsigned a = in.A(), b = in.B(), c = in.C();
      auto I = [&](unsigned x) { return int64_t(r[x].A); };
      auto B = [&](bool v) { return Value{v ? 1u : 0u, 0}; };
      switch (in.Op()) {
        case O::MOVE: r[a] = r[b]; break;
        // The ranges may overlap, as when 3 registers move from r2 to r3, so the source is copied
        // out first.
        case O::MOVEN: {
          std::vector<Value> tmp(r.begin() + b, r.begin() + b + c);
          std::copy(tmp.begin(), tmp.end(), r.begin() + a);
          break;
        }
        case O::LOADK: {
          const bytecode::Const& k = fn.Consts[in.Bx()];
          if (k.Kind == bytecode::ConstKind::String) return fail("string constant");
          r[a] = Value{k.A, k.B};
          break;
        }
        case O::LOADI: r[a] = Int(in.SBx()); break;
        case O::LOADNIL: r[a] = Value{}; break;
        case O::LOADBOOL: r[a] = B(b != 0); break;
        // Integer arithmetic goes through unsigned words so that overflow wraps around; on signed
        // operands it would be undefined in C++.
        case O::ADDI: r[a] = Int(int64_t(uint64_t(I(b)) + uint64_t(I(c)))); break;
        case O::SUBI: r[a] = Int(int64_t(uint64_t(I(b)) - uint64_t(I(c)))); break;
        case O::MULI: r[a] = Int(int64_t(uint64_t(I(b)) * uint64_t(I(c)))); break;
        case O::DIVI:
        case O::MODI: {
          const int64_t x = I(b), y = I(c);
          if (y == 0) return fail("integer division by zero");
          // INT64_MIN / -1 overflows in C++, so a divisor of -1 negates in unsigned arithmetic,
          // which wraps back to INT64_MIN, and leaves remainder 0.
          if (y == -1) {
            r[a] = in.Op() == O::DIVI ? Int(int64_t(0 - uint64_t(x))) : Int(0);
          } else {
            r[a] = in.Op() == O::DIVI ? Int(x / y) : Int(x % y);
          }
          break;
        }
        case O::NEGI: r[a] = Int(int64_t(0 - uint64_t(I(b)))); break;
        case O::ADDF: r[a] = Float(f(r[b]) + f(r[c])); break;
        case O::SUBF: r[a] = Float(f(r[b]) - f(r[c])); break;
        case O::MULF: r[a] = Float(f(r[b]) * f(r[c])); break;
        case O::DIVF: r[a] = Float(f(r[b]) / f(r[c])); break;
        case O::NEGF: r[a] = Value{r[b].A ^ 0x80000000u, 0}; break;
        case O::ITOF: r[a] = Float(float(I(b))); break;
        case O::FTOI: {
          const float x = f(r[b]);
          // Casting a NaN or an out-of-range float to an integer is undefined in C++, so NaN
          // becomes 0 and values at or beyond 2^63 in size clamp to the integer limits.
          r[a] = std::isnan(x) ? Int(0) : x >= 9.2233720368547758e18f ? Int(INT64_MAX) : x <= -9.2233720368547758e18f ? Int(INT64_MIN) : Int(int64_t(x));
          break;
        }
        // EQ compares the bits of both words, while EQF and EQV compare as floats: 0 equals -0
        // there, and a NaN differs from itself.
        case O::EQ: r[a] = B(r[b] == r[c]); break;
        case O::EQF: r[a] = B(f(r[b]) == f(r[c])); break;
        case O::EQV: {
          bool eq = true;
          for (int i = 0; i < 4; ++i) eq = eq && Lane(r[b], i) == Lane(r[c], i);
          r[a] = B(eq);
          break;
        }
        case O::LTI: r[a] = B(I(b) < I(c)); break;
        case O::LEI: r[a] = B(I(b) <= I(c)); break;
        case O::LTF: r[a] = B(f(r[b]) < f(r[c])); break;
        case O::LEF: r[a] = B(f(r[b]) <= f(r[c])); break;
        case O::NOT: r[a] = B(r[b].A == 0); break;
        // Both words must be zero, so an empty slice made by NEWSLICE, with a handle and length 0,
        // is not nil.
        case O::ISNIL: r[a] = B(r[b].A == 0 && r[b].B == 0); break;
        case O::JMP: pc = size_t(int64_t(pc) + in.SBx()); break;
        case O::JMPIF:
          if (r[a].A != 0) pc = size_t(int64_t(pc) + in.SBx());
          break;
        case O::JMPNOT:
          if (r[a].A == 0) pc = size_t(int64_t(pc) + in.SBx());
          break;
        // The arguments lie in registers a onwards, g.Params of them, and the results overwrite
        // the same window from a. The callee cannot touch the caller's other registers.
        case O::CALL: {
          const bytecode::Function& g = m_.Functions[in.Bx()];
          std::vector<Value> callArgs(r.begin() + a, r.begin() + a + g.Params);
          std::vector<Value> res;
          if (!run(in.Bx(), callArgs, res, depth + 1)) return false;
          std::copy(res.begin(), res.end(), r.begin() + a);
          break;
        }
        case O::RET: out.assign(r.begin() + a, r.begin() + a + b); return true;
        case O::FAULT: return fail(fn.Consts[in.Bx()].Str);
        case O::NEWSLICE:
        case O::ENSURE:
          // NEWSLICE makes a new object each time, ENSURE only where the register holds no handle
          // yet. The handle is the heap size after the push, so it is never 0.
          if (in.Op() == O::NEWSLICE || r[a].A == 0) {
            heap_.emplace_back();
            width_.push_back(m_.Types[in.Bx()].Width);
            r[a] = Value{heap_.size(), 0};
          }
          break;
        case O::LEN: r[a] = Int(int64_t(r[b].B)); break;
        case O::INDEX:
        case O::SETINDEX: {
          // INDEX reads slice b at c into a onwards; SETINDEX writes c onwards into slice a at b.
          // The slice and index are copied out before the loop, so an element may land on the
          // registers that held them.
          const Value s = in.Op() == O::INDEX ? r[b] : r[a];
          const int64_t i = in.Op() == O::INDEX ? I(c) : I(b);
          if (s.A == 0 || s.A > heap_.size()) return fail("slice handle is not valid");
          // The bound is the length in the slice value, not the object's size, which another slice
          // value may have extended.
          if (i < 0 || uint64_t(i) >= s.B) return fail("index out of range");
          auto& h = heap_[s.A - 1];
          const size_t w = width_[s.A - 1];
          for (size_t k = 0; k < w; ++k) {
            if (in.Op() == O::INDEX)
              r[a + k] = h[size_t(i) * w + k];
            else
              h[size_t(i) * w + k] = r[c + k];
          }
          break;
        }
        case O::APPEND: {
          const Value s = r[b];
          if (s.A == 0 || s.A > heap_.size()) return fail("append to a nil slice");
          const size_t w = width_[s.A - 1];
          std::vector<Value> elem(r.begin() + c, r.begin() + c + w);
          size_t h = s.A - 1;
          // With s of length 2 at width 1, a first append grows the shared object to 3 slots. A
          // second append to the same s finds 3 instead of 2 and copies the first 2, so the first
          // result keeps its element.
          if (heap_[h].size() != s.B * w) {  // another slice value grew the object: copy first
            heap_.emplace_back(heap_[h].begin(), heap_[h].begin() + s.B * w);
            width_.push_back(w);
            h = heap_.size() - 1;
          }
          heap_[h].insert(heap_[h].end(), elem.begin(), elem.end());
          r[a] = Value{h + 1, s.B + 1};
          break;
        }
        // Unused lanes are set to zero, so vectors built from equal components compare equal over
        // all four lanes.
        case O::VEC2: r[a] = lanes(f(r[b]), f(r[b + 1]), 0, 0); break;
        case O::VEC3: r[a] = lanes(f(r[b]), f(r[b + 1]), f(r[b + 2]), 0); break;
        case O::VEC4: r[a] = lanes(f(r[b]), f(r[b + 1]), f(r[b + 2]), f(r[b + 3])); break;
        case O::GETL: r[a] = Float(Lane(r[b], int(c))); break;
        case O::SETL: {
          float l[4];
          for (int i = 0; i < 4; ++i) l[i] = Lane(r[a], i);
          l[c] = f(r[b]);
          r[a] = lanes(l[0], l[1], l[2], l[3]);
          break;
        }
        case O::VADD:
        case O::VSUB:
        case O::VMULS:
        case O::VDIVS: {
          // The result is gathered in l before r[a] is written, so the destination may be one of
          // the operands.
          float l[4];
          for (int i = 0; i < 4; ++i) {
            const float x = Lane(r[b], i);
            switch (in.Op()) {
              case O::VADD: l[i] = x + Lane(r[c], i); break;
              case O::VSUB: l[i] = x - Lane(r[c], i); break;
              case O::VMULS: l[i] = x * f(r[c]); break;
              default: l[i] = x / f(r[c]); break;
            }
          }
          r[a] = lanes(l[0], l[1], l[2], l[3]);
          break;
        }
        // Flips the sign bit of both lanes in each word.
        case O::VNEG: r[a] = Value{r[b].A ^ 0x8000000080000000ull, r[b].B ^ 0x8000000080000000ull}; break;
        default: return fail("cannot run " + bytecode::String(in.Op()));
      }
    }
    return fail("instruction budget exceeded");
  }

  const bytecode::Module& m_;
  std::string fault_;
  // Objects as flat runs of slots; the one with handle h is heap_[h - 1], and none is freed while
  // the runner lives.
  std::vector<std::vector<Value>> heap_;
  // Slots per element of the object at the same index in heap_; the two vectors must grow
  // together.
  std::vector<size_t> width_;
};

}  // namespace vorn::script::compiler::testing
