// The instruction loop.
//
// Rules of this file:
//   1. The running frame lives in locals (code, ip, R, K, left); the machine's copy of
//      pc and left is written back only before anything that leaves the loop or may look
//      at the frames: a call out (host function, hook), a fault, a return from run.
//   2. Register operands are not range-checked: the verifier guarantees every register
//      and register run of a loaded module lies inside its frame, and the stack is
//      reserved for the deepest frame (Machine rule 3), so no write leaves it.
//   3. Every fault stores pc + 1 (ip already points past the instruction) so the fault's
//      line is the instruction's line, then raises and leaves the loop at once.
//   4. After every call out, the frame is read again from the machine: a host function
//      may have run handlers through Invoke (frames above ours came and went) and spent
//      budget.
//   5. Slow paths (allocation, strings, slices, hooks) sit in the same function but
//      behind rarely taken branches; nothing on the arithmetic paths allocates.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/vm/fuse.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

namespace interpDetail {

inline float lo32f(uint64_t w) { return std::bit_cast<float>(uint32_t(w)); }
inline float hi32f(uint64_t w) { return std::bit_cast<float>(uint32_t(w >> 32)); }
inline uint64_t packf(float lo, float hi) {
  return uint64_t(std::bit_cast<uint32_t>(lo)) | uint64_t(std::bit_cast<uint32_t>(hi)) << 32;
}
inline Value floatV(float f) { return Value{std::bit_cast<uint32_t>(f), 0}; }
inline Value boolV(bool b) { return Value{b ? 1u : 0u, 0}; }

// A lane scaled by s. A zero lane stays what it was where the product or quotient would
// be NaN (0 × ∞, 0 / 0, anything with a NaN scalar): lanes a vector does not use are
// zero, and NaN there would make two equal vectors compare unequal.
inline float scaleLane(float x, float r) { return (r != r && x == 0.0f) ? x : r; }
inline Value vscale(Value v, float s, bool div) {
  float l[4] = {lo32f(v.A), hi32f(v.A), lo32f(v.B), hi32f(v.B)};
  for (float& x : l) x = scaleLane(x, div ? x / s : x * s);
  return Value{packf(l[0], l[1]), packf(l[2], l[3])};
}
inline Value vlanes(Value x, Value y, bool sub) {
  float a[4] = {lo32f(x.A), hi32f(x.A), lo32f(x.B), hi32f(x.B)};
  const float b[4] = {lo32f(y.A), hi32f(y.A), lo32f(y.B), hi32f(y.B)};
  for (int i = 0; i < 4; i++) a[i] = sub ? a[i] - b[i] : a[i] + b[i];
  return Value{packf(a[0], a[1]), packf(a[2], a[3])};
}
inline bool veq(Value x, Value y) {
  return lo32f(x.A) == lo32f(y.A) && hi32f(x.A) == hi32f(y.A) && lo32f(x.B) == lo32f(y.B) &&
         hi32f(x.B) == hi32f(y.B);
}

}  // namespace interpDetail

bool Machine::enter(size_t caller, int64_t resume, const Func* f, int64_t base, int64_t ret, Value* self,
                    size_t selfLen, InstanceID owner) {
  frames_[caller].pc = resume;
  if (int64_t(frames_.size()) >= opt_.MaxCallDepth) {
    raise("VNS6003", "call depth exceeds " + std::to_string(opt_.MaxCallDepth));
    return false;
  }
  Value* r = stack_ + base;
  for (int i = f->Params; i < f->Regs; i++) r[i] = Value{};
  frames_.push_back(frame{f, base, 0, ret, self, selfLen, owner, 0});
  stats_.Calls++;
  return true;
}

// clang-format off
#if defined(__GNUC__) && !defined(VORN_VM_NO_COMPUTED_GOTO)
#define VORN_VM_GOTO 1
#endif

#define VORN_VM_A (int(w >> 8) & 0xFF)
#define VORN_VM_B (int(w >> 16) & 0xFF)
#define VORN_VM_C (int(w >> 24))
#define VORN_VM_BX (int(w >> 16))
#define VORN_VM_SBX (int(int16_t(uint16_t(w >> 16))))
#define VORN_VM_SAVE() (fr->pc = ip - code, left_ = left)
#define VORN_VM_LOAD()                                  \
  do {                                                  \
    fr = &frames_.back();                               \
    fn = fr->f;                                         \
    code = fn->code;                                    \
    ip = code + fr->pc;                                 \
    R = stack_ + fr->base;                              \
    K = fn->consts.data();                              \
  } while (0)
#define VORN_VM_FAULT(code_, msg_)                      \
  do {                                                  \
    VORN_VM_SAVE();                                     \
    raise(code_, msg_);                                 \
    return;                                             \
  } while (0)
#define VORN_VM_HEAPFAULT() VORN_VM_FAULT("VNS6001", HeapMessage(heap_.limit))

// Simple instructions as effects, so that fused sequences run the same code.
#define VORN_VM_E_MOVE R[VORN_VM_A] = R[VORN_VM_B];
#define VORN_VM_E_LOADK R[VORN_VM_A] = K[VORN_VM_BX];
#define VORN_VM_E_LOADI R[VORN_VM_A] = Value{uint64_t(int64_t(VORN_VM_SBX)), 0};
#define VORN_VM_E_ADDI R[VORN_VM_A] = Value{R[VORN_VM_B].A + R[VORN_VM_C].A, 0};
#define VORN_VM_E_SUBI R[VORN_VM_A] = Value{R[VORN_VM_B].A - R[VORN_VM_C].A, 0};
#define VORN_VM_E_MULI R[VORN_VM_A] = Value{R[VORN_VM_B].A * R[VORN_VM_C].A, 0};
#define VORN_VM_E_ADDF R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) + lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_SUBF R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) - lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_MULF R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) * lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_DIVF R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) / lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_EQ R[VORN_VM_A] = boolV(R[VORN_VM_B] == R[VORN_VM_C]);
#define VORN_VM_E_EQF R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) == lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_LTI R[VORN_VM_A] = boolV(int64_t(R[VORN_VM_B].A) < int64_t(R[VORN_VM_C].A));
#define VORN_VM_E_LEI R[VORN_VM_A] = boolV(int64_t(R[VORN_VM_B].A) <= int64_t(R[VORN_VM_C].A));
#define VORN_VM_E_LTF R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) < lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_LEF R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) <= lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_NOT R[VORN_VM_A] = boolV(R[VORN_VM_B].A == 0);
#define VORN_VM_E_LEN R[VORN_VM_A] = Value{R[VORN_VM_B].B, 0};
#define VORN_VM_E_JMP ip += VORN_VM_SBX;
#define VORN_VM_E_JMPIF if (R[VORN_VM_A].A != 0) ip += VORN_VM_SBX;
#define VORN_VM_E_JMPNOT if (R[VORN_VM_A].A == 0) ip += VORN_VM_SBX;
#define VORN_VM_E_EQS                                                  \
  {                                                                    \
    const int eq_ = eqStr(R[VORN_VM_B], R[VORN_VM_C]);                 \
    if (eq_ < 0) VORN_VM_FAULT("VNS6007", "string handle is not valid"); \
    R[VORN_VM_A] = boolV(eq_ != 0);                                    \
  }
#define VORN_VM_SIMPLE(op) \
  VORN_VM_CASE(op) {       \
    VORN_VM_E_##op         \
    VORN_VM_NEXT();        \
  }
// A fused sequence: when the budget cannot pay for all of it, its first instruction runs
// alone and the loop goes on word by word, so the budget still ends at the same
// instruction.
#define VORN_VM_PAIR(a, b)               \
  VORN_VM_FCASE(k_##a##_##b) {           \
    if (left == 0) goto op_##a;          \
    --left;                              \
    VORN_VM_E_##a w = *ip++;             \
    VORN_VM_E_##b VORN_VM_NEXT();        \
  }
#define VORN_VM_TRIPLE(a, b, c)          \
  VORN_VM_FCASE(k_##a##_##b##_##c) {     \
    if (left < 2) goto op_##a;           \
    left -= 2;                           \
    VORN_VM_E_##a w = *ip++;             \
    VORN_VM_E_##b w = *ip++;             \
    VORN_VM_E_##c VORN_VM_NEXT();        \
  }

#ifdef VORN_VM_GOTO
#define VORN_VM_CASE(op) op_##op:
#define VORN_VM_FCASE(k) f_##k:
#define VORN_VM_NEXT()                                  \
  do {                                                  \
    if (__builtin_expect(left == 0, 0)) goto budgetOut; \
    --left;                                             \
    w = *ip++;                                          \
    goto *kLabels[w & 0xFF];                            \
  } while (0)
#else
#define VORN_VM_CASE(op) \
  case uint32_t(bytecode::Opcode::op): \
  op_##op:
#define VORN_VM_FCASE(k) case fuseDetail::k:
#define VORN_VM_NEXT() goto top
#endif
// clang-format on

void Machine::run(size_t depth) {
  using namespace interpDetail;
  frame* fr = &frames_.back();
  const Func* fn = fr->f;
  const uint32_t* code = fn->code;
  const uint32_t* ip = code + fr->pc;
  Value* R = stack_ + fr->base;
  const Value* K = fn->consts.data();
  uint64_t left = left_;
  uint32_t w = 0;

#ifdef VORN_VM_GOTO
#define VORN_VM_BAD2 &&op_BAD, &&op_BAD
#define VORN_VM_BAD16 VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2
#define VORN_VM_BAD32 VORN_VM_BAD16, VORN_VM_BAD16
  static const void* const kLabels[256] = {
      &&op_NOP, &&op_MOVE, &&op_MOVEN, &&op_LOADK, &&op_LOADI, &&op_LOADNIL, &&op_LOADBOOL,
      &&op_ADDI, &&op_SUBI, &&op_MULI, &&op_DIVI, &&op_MODI, &&op_NEGI,
      &&op_ADDF, &&op_SUBF, &&op_MULF, &&op_DIVF, &&op_NEGF, &&op_ITOF, &&op_FTOI,
      &&op_ITOS, &&op_FTOS, &&op_BTOS, &&op_ADDS, &&op_LENS,
      &&op_EQ, &&op_EQF, &&op_EQS, &&op_EQV, &&op_LTI, &&op_LEI, &&op_LTF, &&op_LEF, &&op_LTS, &&op_LES, &&op_NOT,
      &&op_JMP, &&op_JMPIF, &&op_JMPNOT, &&op_CALL, &&op_CALLX, &&op_CALLH, &&op_RET,
      &&op_GETSF, &&op_SETSF, &&op_GETCF, &&op_SETCF,
      &&op_NEWSLICE, &&op_ENSURE, &&op_LEN, &&op_INDEX, &&op_SETINDEX, &&op_APPEND,
      &&op_VEC2, &&op_VEC3, &&op_VEC4, &&op_GETL, &&op_SETL, &&op_VADD, &&op_VSUB, &&op_VMULS, &&op_VDIVS, &&op_VNEG,
      &&op_ISNIL, &&op_FAULT, &&op_START, &&op_YIELD, &&op_COSTOP, &&op_CORUN,
      &&op_EMIT, &&op_CONNECT, &&op_DISCONNECT, &&op_CONNECTED, &&op_GETSCRIPT, &&op_GETXF, &&op_SETXF, &&op_CALLR,
      &&op_SELFREF,
      // 78 defined above; 79 to 127 undefined
      VORN_VM_BAD32, VORN_VM_BAD16, VORN_VM_BAD2,
      // 128 on: the fused sequences, then undefined up to 255
#define VORN_VM_LABEL_PAIR(a, b) &&f_k_##a##_##b,
#define VORN_VM_LABEL_TRIPLE(a, b, c) &&f_k_##a##_##b##_##c,
      VORN_VM_FUSED_PAIRS(VORN_VM_LABEL_PAIR) VORN_VM_FUSED_TRIPLES(VORN_VM_LABEL_TRIPLE)
#undef VORN_VM_LABEL_PAIR
#undef VORN_VM_LABEL_TRIPLE
      VORN_VM_BAD32, VORN_VM_BAD32, VORN_VM_BAD16};
  static_assert(fuseDetail::kFusedEnd == 176, "pad the label table to 256 entries");
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == 256);
#undef VORN_VM_BAD2
#undef VORN_VM_BAD16
#undef VORN_VM_BAD32
  VORN_VM_NEXT();
#else
top:
  if (left == 0) goto budgetOut;
  --left;
  w = *ip++;
  switch (w & 0xFF) {
#endif

  VORN_VM_CASE(NOP) { VORN_VM_NEXT(); }
  VORN_VM_SIMPLE(MOVE)
  VORN_VM_CASE(MOVEN) {
    std::memmove(static_cast<void*>(R + VORN_VM_A), R + VORN_VM_B, size_t(VORN_VM_C) * sizeof(Value));
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(LOADK)
  VORN_VM_SIMPLE(LOADI)
  VORN_VM_CASE(LOADNIL) {
    R[VORN_VM_A] = Value{};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(LOADBOOL) {
    R[VORN_VM_A] = boolV(VORN_VM_B != 0);
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(ADDI)
  VORN_VM_SIMPLE(SUBI)
  VORN_VM_SIMPLE(MULI)
  VORN_VM_CASE(DIVI) {
    const int64_t x = int64_t(R[VORN_VM_B].A), y = int64_t(R[VORN_VM_C].A);
    if (__builtin_expect(y == 0, 0)) VORN_VM_FAULT("VNS6006", "integer division by zero");
    // -1 wraps: the smallest integer divided by -1 is itself.
    R[VORN_VM_A] = Value{y == -1 ? 0 - uint64_t(x) : uint64_t(x / y), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(MODI) {
    const int64_t x = int64_t(R[VORN_VM_B].A), y = int64_t(R[VORN_VM_C].A);
    if (__builtin_expect(y == 0, 0)) VORN_VM_FAULT("VNS6006", "integer division by zero");
    R[VORN_VM_A] = Value{y == -1 ? 0 : uint64_t(x % y), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(NEGI) {
    R[VORN_VM_A] = Value{0 - R[VORN_VM_B].A, 0};
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(ADDF)
  VORN_VM_SIMPLE(SUBF)
  VORN_VM_SIMPLE(MULF)
  VORN_VM_SIMPLE(DIVF)
  VORN_VM_CASE(NEGF) {
    R[VORN_VM_A] = Value{(R[VORN_VM_B].A ^ 0x80000000u) & 0xFFFFFFFFu, 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ITOF) {
    R[VORN_VM_A] = floatV(float(int64_t(R[VORN_VM_B].A)));
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(FTOI) {
    R[VORN_VM_A] = Value{uint64_t(core::strs::SatCast<int64_t>(lo32f(R[VORN_VM_B].A))), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ITOS) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, int64_t(R[VORN_VM_B].A));
    const Value v = heap_.newString(std::string_view(buf, size_t(res.ptr - buf)));
    if (v.A == 0) VORN_VM_HEAPFAULT();
    R[VORN_VM_A] = v;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(FTOS) {
    scratch_.clear();
    core::strs::AppendFloat32(scratch_, lo32f(R[VORN_VM_B].A));
    const Value v = heap_.newString(scratch_);
    if (v.A == 0) VORN_VM_HEAPFAULT();
    R[VORN_VM_A] = v;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(BTOS) {
    R[VORN_VM_A] = R[VORN_VM_B].A != 0 ? true_ : false_;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ADDS) {
    const Value x = R[VORN_VM_B], y = R[VORN_VM_C];
    const auto [sx, okx] = Str(x);
    const auto [sy, oky] = Str(y);
    if (!okx || !oky) VORN_VM_FAULT("VNS6007", "string handle is not valid");
    if (x.A == 0) {
      R[VORN_VM_A] = y;
    } else if (y.A == 0) {
      R[VORN_VM_A] = x;
    } else {
      const Value v = heap_.concat(sx, sy);
      if (v.A == 0) VORN_VM_HEAPFAULT();
      R[VORN_VM_A] = v;
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(LENS) {
    const auto [s, ok] = Str(R[VORN_VM_B]);
    if (!ok) VORN_VM_FAULT("VNS6007", "string handle is not valid");
    R[VORN_VM_A] = Value{uint64_t(s.size()), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(EQ)
  VORN_VM_SIMPLE(EQF)
  VORN_VM_SIMPLE(EQS)
  VORN_VM_CASE(EQV) {
    R[VORN_VM_A] = boolV(veq(R[VORN_VM_B], R[VORN_VM_C]));
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(LTI)
  VORN_VM_SIMPLE(LEI)
  VORN_VM_SIMPLE(LTF)
  VORN_VM_SIMPLE(LEF)
  VORN_VM_CASE(LTS)
  VORN_VM_CASE(LES) {
    const auto [sx, okx] = Str(R[VORN_VM_B]);
    const auto [sy, oky] = Str(R[VORN_VM_C]);
    if (!okx || !oky) VORN_VM_FAULT("VNS6007", "string handle is not valid");
    const int cmp = sx.compare(sy);  // char_traits<char> compares as unsigned bytes
    R[VORN_VM_A] = boolV((w & 0xFF) == uint32_t(bytecode::Opcode::LTS) ? cmp < 0 : cmp <= 0);
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(NOT)
  VORN_VM_SIMPLE(JMP)
  VORN_VM_SIMPLE(JMPIF)
  VORN_VM_SIMPLE(JMPNOT)
  VORN_VM_CASE(CALL) {
    const Func* g = &fn->mod->Funcs[size_t(VORN_VM_BX)];
    const int64_t nb = fr->base + VORN_VM_A;
    if (__builtin_expect(int64_t(frames_.size()) >= opt_.MaxCallDepth, 0)) {
      VORN_VM_SAVE();
      raise("VNS6003", "call depth exceeds " + std::to_string(opt_.MaxCallDepth));
      return;
    }
    fr->pc = ip - code;
    Value* nr = stack_ + nb;
    for (int i = g->Params; i < g->Regs; i++) nr[i] = Value{};
    frame* nf = &frames_.data[frames_.n++];
    nf->f = g;
    nf->base = nb;
    nf->pc = 0;
    nf->ret = nb;
    nf->self = fr->self;
    nf->selfLen = fr->selfLen;
    nf->owner = fr->owner;
    nf->co = 0;
    stats_.Calls++;
    fr = nf;
    fn = g;
    code = g->code;
    ip = code;
    R = nr;
    K = g->consts.data();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CALLX) {
    const Func* g = fn->mod->externs[size_t(VORN_VM_BX)];
    if (!g) VORN_VM_FAULT("VNS6009", "extern function is not linked");
    const int64_t nb = fr->base + VORN_VM_A;
    left_ = left;
    if (!enter(frames_.size() - 1, ip - code, g, nb, nb, fr->self, fr->selfLen, fr->owner)) return;
    VORN_VM_LOAD();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CALLH) {
    const HostFunc h = fn->mod->hosts[size_t(VORN_VM_BX)];
    const int n = fn->mod->windows[size_t(VORN_VM_BX)];
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    stats_.HostCalls++;
    core::errs::Status st = h.Call(h.Ctx, *this, std::span<Value>(R + VORN_VM_A, size_t(n)));
    left = left_;
    fr = &frames_[me];
    if (!st) {
      if (!fault_) trapErr(me, fr->pc, st.error());
      return;
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(RET) {
    const int a = VORN_VM_A, n = VORN_VM_B;
    if (fr->co != 0) {
      VORN_VM_SAVE();
      const uint32_t idx = fr->co - 1;
      const CoHandle h{idx, cos_[idx].gen};
      endCo(idx, cos_[idx].canceled ? CoState::Canceled : CoState::Finished);
      fr = &frames_.back();
      if (fr->ret >= 0) stack_[fr->ret] = CoValue(h);
    } else if (fr->ret >= 0) {
      // The results go down (ret is at or below the callee's base), so a forward copy
      // never reads what it already wrote.
      Value* dst = stack_ + fr->ret;
      for (int i = 0; i < n; i++) dst[i] = R[a + i];
    }
    frames_.pop_back();
    if (frames_.size() == depth) {
      left_ = left;
      return;
    }
    VORN_VM_LOAD();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(GETSF) {
    if (size_t(VORN_VM_BX) >= fr->selfLen) VORN_VM_FAULT("VNS6009", "script field is outside the instance");
    R[VORN_VM_A] = fr->self[VORN_VM_BX];
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(SETSF) {
    if (size_t(VORN_VM_BX) >= fr->selfLen) VORN_VM_FAULT("VNS6009", "script field is outside the instance");
    fr->self[VORN_VM_BX] = R[VORN_VM_A];
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(GETCF)
  VORN_VM_CASE(SETCF) {
    const bool get = (w & 0xFF) == uint32_t(bytecode::Opcode::GETCF);
    if (!Comps) VORN_VM_FAULT("VNS6009", "component access is not bound");
    const Value ref = get ? R[VORN_VM_B] : R[VORN_VM_A];
    if (ref.IsZero()) VORN_VM_FAULT("VNS6004", "component reference is nil");
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    core::errs::Status st = get ? Comps->GetField(ref, VORN_VM_C, R[VORN_VM_A]) : Comps->SetField(ref, VORN_VM_C, R[VORN_VM_B]);
    left = left_;
    fr = &frames_[me];
    if (!st) {
      raise("VNS6004", st.error().Text());
      return;
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(NEWSLICE)
  VORN_VM_CASE(ENSURE) {
    if ((w & 0xFF) == uint32_t(bytecode::Opcode::ENSURE) && R[VORN_VM_A].A != 0) VORN_VM_NEXT();
    const auto& t = fn->mod->types[size_t(VORN_VM_BX)];
    const Value v = heap_.newSlice(t.width, t.mask, 4);
    if (v.A == 0) VORN_VM_HEAPFAULT();
    R[VORN_VM_A] = v;
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(LEN)
  VORN_VM_CASE(INDEX)
  VORN_VM_CASE(SETINDEX) {
    const bool get = (w & 0xFF) == uint32_t(bytecode::Opcode::INDEX);
    // INDEX A B C: R[A] = s[i] with s = R[B], i = R[C]. SETINDEX A B C: R[A][R[B]] = R[C].
    const Value s = get ? R[VORN_VM_B] : R[VORN_VM_A];
    const int64_t i = int64_t(get ? R[VORN_VM_C].A : R[VORN_VM_B].A);
    const int reg = get ? VORN_VM_A : VORN_VM_C;
    if (i < 0 || uint64_t(i) >= s.B)
      VORN_VM_FAULT("VNS6005", fmt::format("index {} out of range for length {}", i, s.B));
    object* o = heap_.Slice(s);
    if (!o) VORN_VM_FAULT("VNS6007", "slice handle is not valid");
    const size_t wd = size_t(o->width);
    Value* e = o->vals();
    if (wd == 1) {
      if (uint64_t(i) >= o->n) VORN_VM_FAULT("VNS6009", "slice element does not fit the registers");
      if (get)
        R[reg] = e[i];
      else
        e[i] = R[reg];
      VORN_VM_NEXT();
    }
    // i < length, and a sound slice stores at least length × width values: i is small
    // enough here for the product not to wrap.
    if (size_t(reg) + wd > size_t(fn->Regs) || uint64_t(i) >= o->n || (uint64_t(i) + 1) * wd > o->n)
      VORN_VM_FAULT("VNS6009", "slice element does not fit the registers");
    e += size_t(i) * wd;
    if (get)
      for (size_t k = 0; k < wd; k++) R[reg + int(k)] = e[k];
    else
      for (size_t k = 0; k < wd; k++) e[k] = R[reg + int(k)];
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(APPEND) {
    const Value s = R[VORN_VM_B];
    object* o = heap_.Slice(s);
    if (!o) VORN_VM_FAULT("VNS6004", "append to a nil slice");
    const size_t wd = size_t(o->width);
    const uint64_t n = s.B;
    const int c = VORN_VM_C;
    if (size_t(c) + wd > size_t(fn->Regs) || n > o->n || n * wd > o->n)
      VORN_VM_FAULT("VNS6009", "slice element does not fit the registers");
    if (o->n == n * wd) {
      // This value sees the whole storage: grow it in place.
      const size_t need = size_t(o->n) + wd;
      if (need > o->cap) {
        const size_t grown = std::max(need, size_t(o->cap) * 2);
        const int64_t add = int64_t(grown - o->cap) * 16;
        if (heap_.Over(add)) VORN_VM_HEAPFAULT();
        heap_.charge(*o, add);
        o->cap = uint32_t(grown);
        Heap::reserve(*o, grown * sizeof(Value));
      }
      Value* d = o->vals() + o->n;
      for (size_t k = 0; k < wd; k++) d[k] = R[c + int(k)];
      o->n += uint32_t(wd);
      R[VORN_VM_A] = Value{s.A, n + 1};
    } else {
      // Another slice value shares the storage past n: copy into a new object.
      const Value v = heap_.newSlice(int(wd), o->mask, int64_t(n) + 1);
      if (v.A == 0) VORN_VM_HEAPFAULT();
      const object& src = heap_.objs[s.A >> 32];  // the table may have grown
      object& dst = heap_.objs[v.A >> 32];
      std::copy(src.vals(), src.vals() + n * wd, dst.vals());
      for (size_t k = 0; k < wd; k++) dst.vals()[n * wd + k] = R[c + int(k)];
      dst.n = uint32_t((n + 1) * wd);
      R[VORN_VM_A] = Value{v.A, n + 1};
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VEC2) {
    const Value* b = R + VORN_VM_B;
    R[VORN_VM_A] = Value{(b[0].A & 0xFFFFFFFFu) | b[1].A << 32, 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VEC3) {
    const Value* b = R + VORN_VM_B;
    R[VORN_VM_A] = Value{(b[0].A & 0xFFFFFFFFu) | b[1].A << 32, b[2].A & 0xFFFFFFFFu};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VEC4) {
    const Value* b = R + VORN_VM_B;
    R[VORN_VM_A] = Value{(b[0].A & 0xFFFFFFFFu) | b[1].A << 32, (b[2].A & 0xFFFFFFFFu) | b[3].A << 32};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(GETL) {
    const Value v = R[VORN_VM_B];
    const unsigned l = unsigned(VORN_VM_C) & 3u;
    const uint64_t word = l < 2 ? v.A : v.B;
    R[VORN_VM_A] = Value{(l & 1u) ? word >> 32 : word & 0xFFFFFFFFu, 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(SETL) {
    const unsigned l = unsigned(VORN_VM_C) & 3u;
    const uint64_t bits = R[VORN_VM_B].A & 0xFFFFFFFFu;
    const unsigned shift = (l & 1u) ? 32 : 0;
    uint64_t& word = l < 2 ? R[VORN_VM_A].A : R[VORN_VM_A].B;
    word = (word & ~(uint64_t(0xFFFFFFFFu) << shift)) | bits << shift;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VADD) {
    R[VORN_VM_A] = vlanes(R[VORN_VM_B], R[VORN_VM_C], false);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VSUB) {
    R[VORN_VM_A] = vlanes(R[VORN_VM_B], R[VORN_VM_C], true);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VMULS) {
    R[VORN_VM_A] = vscale(R[VORN_VM_B], lo32f(R[VORN_VM_C].A), false);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VDIVS) {
    R[VORN_VM_A] = vscale(R[VORN_VM_B], lo32f(R[VORN_VM_C].A), true);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VNEG) {
    const Value v = R[VORN_VM_B];
    R[VORN_VM_A] = Value{v.A ^ 0x8000000080000000u, v.B ^ 0x8000000080000000u};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ISNIL) {
    R[VORN_VM_A] = boolV(R[VORN_VM_B].IsZero());
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(FAULT) { VORN_VM_FAULT("VNS6008", std::string(Str(K[VORN_VM_BX]).first)); }
  VORN_VM_CASE(START) {
    const Func* g = &fn->mod->Funcs[size_t(VORN_VM_BX)];
    const int64_t nb = fr->base + VORN_VM_A;
    const InstanceID owner = fr->owner;
    left_ = left;
    if (!enter(frames_.size() - 1, ip - code, g, nb, nb, fr->self, fr->selfLen, owner)) return;
    const CoHandle h = newCo(g, owner);
    frames_.back().co = h.Index + 1;
    VORN_VM_LOAD();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(YIELD) {
    if (fr->co == 0) VORN_VM_FAULT("VNS6009", "yield outside a coroutine frame");
    VORN_VM_SAVE();
    const uint32_t idx = fr->co - 1;
    const CoHandle h{idx, cos_[idx].gen};
    const int kind = VORN_VM_C;
    const Value wait = kind == 0 ? Value{} : R[VORN_VM_A];
    if (cos_[idx].canceled) {
      endCo(idx, CoState::Canceled);
    } else {
      coroutine& c = cos_[idx];
      c.pc = fr->pc;
      std::copy(R, R + fn->Regs, c.regs.begin());
      c.state = CoState::Suspended;
      if (Co) Co->Yielded(h, WaitKind(kind), wait);
    }
    fr = &frames_.back();
    if (fr->ret >= 0) stack_[fr->ret] = CoValue(h);
    frames_.pop_back();
    if (frames_.size() == depth) return;
    VORN_VM_LOAD();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(COSTOP) {
    if (!R[VORN_VM_A].IsZero()) {
      const size_t me = frames_.size() - 1;
      VORN_VM_SAVE();
      Cancel(CoOf(R[VORN_VM_A]));
      fr = &frames_[me];
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CORUN) {
    R[VORN_VM_A] = boolV(CoRunning(R[VORN_VM_B]));
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(EMIT) {
    if (!Signals) VORN_VM_FAULT("VNS6009", "signals are not bound");
    const int n = fn->mod->sigSlots[size_t(fn->Script)][size_t(VORN_VM_BX)];
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    core::errs::Status st = Signals->Emit(fr->owner, VORN_VM_BX, std::span<const Value>(R + VORN_VM_A, size_t(n)));
    left = left_;
    fr = &frames_[me];
    if (!st) {
      if (!fault_) trapErr(me, fr->pc, st.error());
      return;
    }
    if (fault_) return;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CONNECT) {
    if (!Signals) VORN_VM_FAULT("VNS6009", "signals are not bound");
    const vm::Connect& rec = fn->mod->connects[size_t(VORN_VM_BX)];
    if (!rec.Handler) VORN_VM_FAULT("VNS6009", "script references are not bound");
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    core::errs::Result<Value> r = Signals->Connect(R[VORN_VM_A + 1], R[VORN_VM_A + 2], rec);
    left = left_;
    fr = &frames_[me];
    if (!r) {
      raise("VNS6004", r.error().Text());
      return;
    }
    R[VORN_VM_A] = *r;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(DISCONNECT) {
    if (!R[VORN_VM_A].IsZero() && Signals) {
      const size_t me = frames_.size() - 1;
      VORN_VM_SAVE();
      Signals->Disconnect(R[VORN_VM_A]);
      left = left_;
      fr = &frames_[me];
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CONNECTED) {
    bool on = false;
    if (!R[VORN_VM_B].IsZero() && Signals) {
      const size_t me = frames_.size() - 1;
      VORN_VM_SAVE();
      on = Signals->Connected(R[VORN_VM_B]);
      left = left_;
      fr = &frames_[me];
    }
    R[VORN_VM_A] = boolV(on);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(GETSCRIPT) {
    if (!Scripts) VORN_VM_FAULT("VNS6009", "script references are not bound");
    if (R[VORN_VM_A].IsZero()) VORN_VM_FAULT("VNS6004", "node reference is nil");
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    core::errs::Result<Value> r = Scripts->Find(R[VORN_VM_A], fn->mod->src->ScriptRefs[size_t(VORN_VM_BX)]);
    left = left_;
    fr = &frames_[me];
    if (!r) {
      raise("VNS6004", r.error().Text());
      return;
    }
    R[VORN_VM_A] = *r;
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(GETXF)
  VORN_VM_CASE(SETXF) {
    const bool get = (w & 0xFF) == uint32_t(bytecode::Opcode::GETXF);
    if (!Scripts) VORN_VM_FAULT("VNS6009", "script references are not bound");
    const auto& x = fn->mod->xfields[size_t(VORN_VM_C)];
    if (x.script.empty()) VORN_VM_FAULT("VNS6009", "script references are not bound");
    const size_t me = frames_.size() - 1;
    VORN_VM_SAVE();
    const InstanceView iv = Scripts->Instance(get ? R[VORN_VM_B] : R[VORN_VM_A], x.script);
    left = left_;
    fr = &frames_[me];
    if (!iv.Found || iv.Slots.size() < size_t(x.slot + x.width)) {
      raise("VNS6004", "script reference is nil or its instance is gone");
      return;
    }
    if (get)
      std::memmove(static_cast<void*>(R + VORN_VM_A), iv.Slots.data() + x.slot, size_t(x.width) * sizeof(Value));
    else
      std::memmove(static_cast<void*>(iv.Slots.data() + x.slot), R + VORN_VM_B, size_t(x.width) * sizeof(Value));
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(CALLR) {
    if (!Scripts) VORN_VM_FAULT("VNS6009", "script references are not bound");
    const auto& x = fn->mod->xmethods[size_t(VORN_VM_BX)];
    if (!x.fn) VORN_VM_FAULT("VNS6009", "script references are not bound");
    const size_t me = frames_.size() - 1;
    const int a = VORN_VM_A;
    VORN_VM_SAVE();
    const InstanceView iv = Scripts->Instance(R[a], x.script);
    left = left_;
    fr = &frames_[me];
    if (!iv.Found) {
      raise("VNS6004", "script reference is nil or its instance is gone");
      return;
    }
    if (!enter(me, fr->pc, x.fn, fr->base + a + 1, fr->base + a, iv.Slots.data(), iv.Slots.size(), iv.ID)) return;
    VORN_VM_LOAD();
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(SELFREF) {
    if (fr->selfLen == 0) VORN_VM_FAULT("VNS6009", "self reference outside a script instance");
    R[VORN_VM_A] = Value{fr->self[0].A, fr->owner};
    VORN_VM_NEXT();
  }

  {
    using namespace fuseDetail;
    VORN_VM_FUSED_PAIRS(VORN_VM_PAIR)
    VORN_VM_FUSED_TRIPLES(VORN_VM_TRIPLE)
  }

#ifdef VORN_VM_GOTO
op_BAD:
#else
  default:
    break;
  }
#endif
  VORN_VM_FAULT("VNS6009", "invalid opcode");

budgetOut:
  stats_.BudgetAborts++;
  fr->pc = ip - code + 1;
  left_ = 0;
  raise("VNS6001", "instruction budget exceeded");
}

#undef VORN_VM_A
#undef VORN_VM_B
#undef VORN_VM_C
#undef VORN_VM_BX
#undef VORN_VM_SBX
#undef VORN_VM_SAVE
#undef VORN_VM_LOAD
#undef VORN_VM_FAULT
#undef VORN_VM_HEAPFAULT
#undef VORN_VM_CASE
#undef VORN_VM_FCASE
#undef VORN_VM_NEXT
#undef VORN_VM_SIMPLE
#undef VORN_VM_PAIR
#undef VORN_VM_TRIPLE
#undef VORN_VM_E_MOVE
#undef VORN_VM_E_LOADK
#undef VORN_VM_E_LOADI
#undef VORN_VM_E_ADDI
#undef VORN_VM_E_SUBI
#undef VORN_VM_E_MULI
#undef VORN_VM_E_ADDF
#undef VORN_VM_E_SUBF
#undef VORN_VM_E_MULF
#undef VORN_VM_E_DIVF
#undef VORN_VM_E_EQ
#undef VORN_VM_E_EQF
#undef VORN_VM_E_LTI
#undef VORN_VM_E_LEI
#undef VORN_VM_E_LTF
#undef VORN_VM_E_LEF
#undef VORN_VM_E_NOT
#undef VORN_VM_E_LEN
#undef VORN_VM_E_JMP
#undef VORN_VM_E_JMPIF
#undef VORN_VM_E_JMPNOT
#undef VORN_VM_E_EQS
#undef VORN_VM_GOTO

}  // namespace vorn::script::vm
