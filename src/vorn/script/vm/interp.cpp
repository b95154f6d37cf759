// The instruction loop.
//
// Rules of this file:
//   1. The running frame lives in locals (fr, fn, ip, R, K, left); the machine's copy of
//      ip and left is written back only before anything that leaves the loop or may look
//      at the frames: a call out, a fault, a return from run.
//   2. Everything that calls out of the loop (allocation, strings, hooks, host functions,
//      coroutines, faults) runs in `slow`, out of line, and the loop reads every local
//      back from the machine afterwards. So no local of the loop is live across a call,
//      and the hot ones stay in registers.
//   3. Register operands are not range-checked: the verifier guarantees every register
//      and register run of a loaded module lies inside its frame, and the stack is
//      reserved for the deepest frame (Machine rule 3), so no write leaves it.
//   4. Every fault stores pc + 1 (ip already points past the instruction) so the fault's
//      line is the instruction's line, then raises and leaves the loop at once.
//   5. After a call out the frame is read again from the machine: a host function may
//      have run handlers through Invoke (frames above ours came and went) and spent
//      budget.
//   6. Fused sequences (fuse.hpp) pay for all their instructions at once; when the
//      budget cannot, their first instruction runs alone and the loop goes on word by
//      word, so the budget ends at exactly the same instruction.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/vm/fault.hpp"
#include "vorn/script/vm/fuse.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

namespace interpDetail {

using O = bytecode::Opcode;

// Floats live in the low 32 bits of a register word, and the conversion to uint32_t drops whatever
// stands above them. The word 0x3F8000003F800000 therefore reads as 1.0 here, and as 1.0 again
// through hi32f.
inline float lo32f(uint64_t w) { return std::bit_cast<float>(uint32_t(w)); }
inline float hi32f(uint64_t w) { return std::bit_cast<float>(uint32_t(w >> 32)); }
// Going through uint32_t leaves the upper half of A and the whole of B zero: 1.0f becomes
// {0x3F800000, 0}.
inline Value floatV(float f) { return Value{std::bit_cast<uint32_t>(f), 0}; }
inline Value boolV(bool b) { return Value{b ? 1u : 0u, 0}; }

// The four lanes as one SSE register: lane 0 is the low half of A, so the bytes of a
// value are its lanes in order.
typedef float lanes4 __attribute__((vector_size(16)));
// bit_cast compiles only while Value is trivially copyable and exactly as large as the 16-byte
// vector.
inline lanes4 lanesOf(Value v) { return std::bit_cast<lanes4>(v); }
inline Value valueOf(lanes4 l) { return std::bit_cast<Value>(l); }
// The lanes scaled by s. A zero lane stays what it was where the product or quotient
// would be NaN (0 × ∞, 0 / 0, anything with a NaN scalar): lanes a vector does not use
// are zero, and NaN there would make two equal vectors compare unequal.
inline Value vscale(Value v, float s, bool div) {
  const lanes4 x = lanesOf(v);
  const lanes4 by = {s, s, s, s};
  const lanes4 r = div ? x / by : x * by;
  const lanes4 zero = {};
  // Both comparisons give a mask per lane, and & binds tighter than ?:, so the choice is made lane
  // by lane. (2, 0, 0, 0) times infinity gives (inf, NaN, NaN, NaN), and the last three lanes go
  // back to 0. A NaN that comes from a non-zero lane stays.
  return valueOf((r != r) & (x == zero) ? x : r);
}
// Needs no repair of zero lanes as vscale does: lanes unused in both operands are zero, and 0 + 0
// and 0 - 0 are no NaN.
inline Value vlanes(Value x, Value y, bool sub) {
  return valueOf(sub ? lanesOf(x) - lanesOf(y) : lanesOf(x) + lanesOf(y));
}
// Compares lanes as floats, not as bits: -0 equals 0, and a vector with a NaN lane is unequal even
// to itself.
inline bool veq(Value x, Value y) {
  return lo32f(x.A) == lo32f(y.A) && hi32f(x.A) == hi32f(y.A) && lo32f(x.B) == lo32f(y.B) &&
         hi32f(x.B) == hi32f(y.B);
}
// An instruction word holds the opcode in its lowest byte, then A, B and C; Bx is B and C read as
// one 16-bit number. 0x04030201 is opcode 1 with A 2, B 3, C 4, or Bx 0x0403 = 1027.
inline int opA(uint32_t w) { return int(w >> 8) & 0xFF; }
inline int opB(uint32_t w) { return int(w >> 16) & 0xFF; }
inline int opC(uint32_t w) { return int(w >> 24); }
inline int opBx(uint32_t w) { return int(w >> 16); }

}  // namespace interpDetail

// Gets the text of a string value in one of its three forms: A of 0 is the empty string, bit 63
// marks an index into staticStrs_, anything else is a heap reference that must name a live string.
// It reports false instead of raising a fault, so that the caller can leave the error to the slow
// path. The view points into the string's own storage and allocates nothing.
bool Machine::quickText(Value v, std::string_view& s) const {
  if (v.A == 0) {
    s = {};
    return true;
  }
  if (v.A >> 63) {
    // Clearing bit 63 leaves the index as a full 64-bit number, so a forged one of any size fails
    // the range test instead of being cut down to a valid one.
    const uint64_t i = v.A & ~(uint64_t(1) << 63);
    if (i >= staticStrs_.size()) return false;
    s = staticStrs_[i].text;
    return true;
  }
  const int64_t i = heap_.Find(v);
  if (i < 0 || !heap_.hdrs[size_t(i)].str) return false;
  s = heap_.objs[size_t(i)].text();
  return true;
}

// Decides equality from hashes alone: 1 for equal, 0 for different, -1 when the texts must be
// compared or a handle is not valid. Different hashes prove different texts; equal ones prove
// nothing, so they give -1. This holds only while static and heap strings are hashed the same way.
int Machine::quickEq(Value x, Value y) const {
  // The hash of a string value, 0 for the empty one; false when it is not at hand.
  auto hashOf = [this](Value v, uint32_t& h) {
    // ShortHash gives no 0, so 0 can stand for the empty value and differs from the hash of every
    // hashed text.
    if (v.A == 0) {
      h = 0;
      return true;
    }
    if (v.A >> 63) {
      const uint64_t i = v.A & ~(uint64_t(1) << 63);
      if (i >= staticStrs_.size()) return false;
      h = staticStrs_[i].hash;
      return true;
    }
    const int64_t i = heap_.Find(v);
    if (i < 0) return false;
    const hdr& hd = heap_.hdrs[size_t(i)];
    h = hd.hash;
    // A stored hash of 0 means that this string, one longer than kEagerHash, has not been hashed
    // yet. That is left undecided rather than read as empty.
    return hd.str && h != 0;
  };
  uint32_t hx = 0, hy = 0;
  if (!hashOf(x, hx) || !hashOf(y, hy)) return -1;
  // Comes after hashOf has checked both handles: a stale reference compared with itself must reach
  // the slow path and its fault, not answer "equal".
  if (x.A == y.A) return 1;
  return hx != hy ? 0 : -1;
}

// Pushes a frame for f whose registers start at R, where the caller has already placed the
// arguments. Results go to ret when the frame returns. False means that the call depth is used up
// and the fault is raised, with no frame pushed. START and CALLR come through here; CALL and CALLX
// do the same steps inline in VORN_VM_E_CALL, so a change to one belongs in both.
bool Machine::enter(size_t caller, const uint32_t* resume, const Func* f, Value* R, Value* ret, Value* self,
                    size_t selfLen, InstanceID owner) {
  // Stored before the depth test, because the fault's line is found from the caller's ip, and the
  // caller goes on from it after the return.
  frames_[caller].ip = resume;
  // With a limit of 24, the 24th frame is still pushed and the 25th is refused.
  if (int64_t(frames_.size()) >= opt_.MaxCallDepth) {
    raise("VNS6003", "call depth exceeds " + std::to_string(opt_.MaxCallDepth));
    return false;
  }
  // The registers above the parameters still hold what earlier calls left there. ENSURE, for one,
  // takes a non-zero register to mean that a slice already exists, so they must start empty.
  for (int i = f->Params; i < f->Regs; i++) R[i] = Value{};
  frames_.push_back(frame{f, f->code, R, ret, self, selfLen, owner, 0});
  stats_.Calls++;
  return true;
}

// The result is true in every case, so that slow can write "return fault(...)" and have run leave
// its loop.
bool Machine::fault(std::string_view code, std::string_view message) {
  raise(code, std::string(message));
  return true;
}

// The instructions that call out of the loop, on the top frame whose ip points past the
// instruction w. True: leave run (a fault is pending, or the frame at depth returned or
// yielded). False: go on with the top frame from its ip.
bool Machine::slow(uint32_t w, size_t depth) {
  using namespace interpDetail;
  frame* fr = &frames_.back();
  const Func* fn = fr->f;
  Value* R = fr->R;
  const int a = opA(w), b = opB(w), c = opC(w), bx = opBx(w);
  // Two sorts of instruction arrive here: those with no inline form, and those whose inline form
  // gave up. The latter give up before changing a register or the heap, so a case can do the whole
  // instruction again from its operands.
  switch (O(w & 0xFF)) {
    case O::DIVI:
    // The loop sends these here only for a zero divisor, so there is nothing left to test.
    case O::MODI:
      return fault("VNS6006", "integer division by zero");
    // The inline call gives up for an unlinked extern or for the depth limit; once the first is
    // ruled out, the second is the reason.
    case O::CALL:
    case O::CALLX:
      if (O(w & 0xFF) == O::CALLX && !fn->mod->externs[size_t(bx)])
        return fault("VNS6009", "extern function is not linked");
      return fault("VNS6003", "call depth exceeds " + std::to_string(opt_.MaxCallDepth));
    case O::ITOS: {  // past the small integers, which the loop takes
      // Room enough for any value: the longest, -9223372036854775808, takes 20 characters, so
      // to_chars cannot run out of space.
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, int64_t(R[b].A));
      const Value v = heap_.newString(std::string_view(buf, size_t(res.ptr - buf)));
      // A new string's reference has a non-zero A, so 0 can only mean that the heap limit refused
      // the allocation. The other allocating cases below rely on the same sign.
      if (v.A == 0) return fault("VNS6001", HeapMessage(heap_.limit));
      R[a] = v;
      return false;
    }
    case O::FTOS: {
      scratch_.clear();
      core::strs::AppendFloat32(scratch_, lo32f(R[b].A));
      const Value v = heap_.newString(scratch_);
      if (v.A == 0) return fault("VNS6001", HeapMessage(heap_.limit));
      R[a] = v;
      return false;
    }
    case O::ADDS: {
      const Value x = R[b], y = R[c];
      const auto [sx, okx] = Str(x);
      const auto [sy, oky] = Str(y);
      // Both handles are checked before the empty-string shortcuts; otherwise adding "" to a stale
      // handle would pass the stale handle on instead of raising the fault.
      if (!okx || !oky) return fault("VNS6007", "string handle is not valid");
      if (x.A == 0) {
        R[a] = y;
      } else if (y.A == 0) {
        R[a] = x;
      } else {
        const Value v = heap_.concat(sx, sy);
        if (v.A == 0) return fault("VNS6001", HeapMessage(heap_.limit));
        R[a] = v;
      }
      return false;
    }
    case O::LENS: {
      const auto [s, ok] = Str(R[b]);
      if (!ok) return fault("VNS6007", "string handle is not valid");
      // The length is in bytes, so a character encoded in several bytes counts several times.
      R[a] = Value{uint64_t(s.size()), 0};
      return false;
    }
    case O::EQS: {
      const int eq = eqStr(R[b], R[c]);
      // From eqStr a negative result means an invalid handle, unlike the -1 of quickEq, which may
      // only mean undecided.
      if (eq < 0) return fault("VNS6007", "string handle is not valid");
      R[a] = boolV(eq != 0);
      return false;
    }
    case O::LTS:
    case O::LES: {
      const auto [sx, okx] = Str(R[b]);
      const auto [sy, oky] = Str(R[c]);
      if (!okx || !oky) return fault("VNS6007", "string handle is not valid");
      const int cmp = sx.compare(sy);  // char_traits<char> compares as unsigned bytes
      R[a] = boolV(O(w & 0xFF) == O::LTS ? cmp < 0 : cmp <= 0);
      return false;
    }
    case O::CALLH: {
      const HostFunc h = fn->mod->hosts[size_t(bx)];
      // The frame is kept as an index, not through fr, because the host function may push and pop
      // frames before an error is reported against this one.
      const size_t me = frames_.size() - 1;
      stats_.HostCalls++;
      // The host function works directly on the caller's registers: the window starts at register
      // a, and what it writes there is what the script reads next.
      core::errs::Status st = CallHost(h, std::span<Value>(R + a, size_t(fn->mod->windows[size_t(bx)])));
      if (!st) {
        // A fault that is already pending, for example from a handler run inside the host call, is
        // kept; the returned error becomes a fault only when there is none.
        if (!fault_) {
          trapErr(me, frames_[me].ip, st.error());
          // A throw stopped at the boundary: keep the host stack it recorded.
          const Fault* thrown = st.error().As<Fault>();
          if (Fault* f = fault_.As<Fault>(); f && thrown && f->Detail.empty()) f->Detail = thrown->Detail;
        }
        return true;
      }
      return false;
    }
    case O::RET: {  // a coroutine body ends
      // fr->co is the coroutine's index plus 1, with 0 for an ordinary frame, which is why 1 is
      // taken off here and added in START.
      const uint32_t idx = fr->co - 1;
      // Built before endCo, so that it carries the generation the coroutine had while running,
      // whatever endCo does to its record.
      const CoHandle h{idx, cos_[idx].gen};
      endCo(idx, cos_[idx].canceled ? CoState::Canceled : CoState::Finished);
      fr = &frames_.back();
      // For a body still running from its START, ret is the register of that START, so the starter
      // receives the coroutine's handle rather than results.
      if (fr->ret) *fr->ret = CoValue(h);
      frames_.pop_back();
      // When the count is back at depth, the frame that run was entered for is gone and run must
      // return. Otherwise the starter's frame goes on.
      return frames_.size() == depth;
    }
    // The inline forms come here only when the slot number is not below selfLen.
    case O::GETSF:
    case O::SETSF:
      return fault("VNS6009", "script field is outside the instance");
    case O::GETCF:
    case O::SETCF: {
      const bool get = O(w & 0xFF) == O::GETCF;
      if (!Comps) return fault("VNS6009", "component access is not bound");
      // The operands swap roles: GETCF has the reference in B and its target in A, SETCF has the
      // reference in A and the value in B. The field number is C in both.
      const Value ref = get ? R[b] : R[a];
      if (ref.IsZero()) return fault("VNS6004", "component reference is nil");
      core::errs::Status st = get ? Comps->GetField(ref, c, R[a]) : Comps->SetField(ref, c, R[b]);
      if (!st) {
        // A fault keeps its code and message; any other error is a failed host call.
        if (const Fault* f = st.error().As<Fault>()) return fault(f->Code, f->Message);
        return fault("VNS6010", st.error().Text());
      }
      return false;
    }
    case O::NEWSLICE:
    case O::ENSURE: {
      if (O(w & 0xFF) == O::ENSURE && R[a].A != 0) return false;
      // As many elements as the record's small block holds (at least one): a short
      // slice, such as a tree node's two children, then needs no buffer of its own.
      const auto& t = fn->mod->types[size_t(bx)];
      // The block has room for 32 / 16 = 2 values: width 1 gets room for 2 elements, width 2 for
      // 1, and width 3 computes 0, which the call below raises to 1. VORN_VM_E_NEWSLICE must
      // compute the same number, or the charge would depend on which path ran.
      const int64_t room = int64_t(Heap::kSmallBytes / sizeof(Value)) / std::max(t.width, 1);
      const Value v = heap_.newSlice(t.width, t.mask, std::max<int64_t>(room, 1));
      if (v.A == 0) return fault("VNS6001", HeapMessage(heap_.limit));
      R[a] = v;
      return false;
    }
    case O::INDEX:
    case O::SETINDEX: {
      const bool get = O(w & 0xFF) == O::INDEX;
      const Value s = get ? R[b] : R[a];
      const int64_t i = int64_t(get ? R[c].A : R[b].A);
      // The bound is the length in the slice value, not what the object stores, since values of
      // different lengths can share one object. A nil slice has length 0, so indexing it is
      // reported as out of range and not as an invalid handle.
      if (i < 0 || uint64_t(i) >= s.B)
        return fault("VNS6005", fmt::format("index {} out of range for length {}", i, s.B));
      const object* o = heap_.Slice(s);
      if (!o) return fault("VNS6007", "slice handle is not valid");
      const int reg = get ? a : c;
      const uint64_t wd = uint64_t(o->width);
      // The width comes from the object found at run time, so the register run has to be checked
      // here. A value may also claim more elements than are stored: with width 2 and 6 stored
      // values, index 2 ends at 6 and fits, index 3 would end at 8. Testing i against n first
      // keeps the product from wrapping.
      if (reg + o->width > fn->Regs || uint64_t(i) >= o->n || (uint64_t(i) + 1) * wd > o->n)
        return fault("VNS6009", "slice element does not fit the registers");
      Value* e = o->vals() + uint64_t(i) * wd;
      for (uint64_t k = 0; k < wd; k++) {
        if (get)
          R[reg + int(k)] = e[k];
        else
          e[k] = R[reg + int(k)];
      }
      return false;
    }
    // Appends one element and returns a slice value that is one longer; the value in B keeps its
    // own length. Whether storage is shared afterwards depends on who appended first. Take two
    // values of length 3 over 3 stored elements: the first append grows the object to 4 in place,
    // and the second finds 4 instead of 3 and copies.
    case O::APPEND: {
      const Value s = R[b];
      object* o = heap_.Slice(s);
      if (!o) return fault("VNS6004", "append to a nil slice");
      const size_t wd = size_t(o->width);
      const uint64_t n = s.B;
      // n > o->n is tested before n * wd, which keeps that product small enough not to wrap.
      if (size_t(c) + wd > size_t(fn->Regs) || n > o->n || n * wd > o->n)
        return fault("VNS6009", "slice element does not fit the registers");
      if (o->n == n * wd) {
        // This value sees the whole storage: grow it in place.
        const size_t need = size_t(o->n) + wd;
        if (need > o->cap) {
          // Capacity doubles, so that repeated appends seldom need to grow: a full slice of
          // capacity 2 and width 1 needs 3, gets 4, and is charged (4 - 2) * 16 = 32 bytes more.
          // The cap at UINT32_MAX is there because object::cap has 32 bits.
          const size_t grown = std::min<size_t>(std::max(need, size_t(o->cap) * 2), UINT32_MAX);
          if (need > grown) return fault("VNS6001", HeapMessage(heap_.limit));
          const int64_t add = int64_t(grown - o->cap) * 16;
          // Tested before the charge, the capacity and the buffer change, so a refused append
          // leaves the slice as it was.
          if (heap_.Over(add)) return fault("VNS6001", HeapMessage(heap_.limit));
          heap_.charge(*o, add);
          o->cap = uint32_t(grown);
          heap_.reserve(uint32_t(s.A >> 32), grown * sizeof(Value));
        }
        // The address is taken after reserve, which may have moved the buffer; the record o itself
        // stays where it is.
        Value* d = o->vals() + o->n;
        for (size_t k = 0; k < wd; k++) d[k] = R[c + int(k)];
        o->n += uint32_t(wd);
        R[a] = Value{s.A, n + 1};
      } else {
        // Another slice value shares the storage past n: copy into a new object.
        const Value v = heap_.newSlice(int(wd), o->mask, int64_t(n) + 1);
        if (v.A == 0) return fault("VNS6001", HeapMessage(heap_.limit));
        const object& src = heap_.objs[s.A >> 32];
        object& dst = heap_.objs[v.A >> 32];
        // Only the n elements this value sees are copied, not those another value appended behind
        // them. The new object has room for exactly n + 1, so the next append to it has to grow
        // it.
        std::copy(src.vals(), src.vals() + n * wd, dst.vals());
        for (size_t k = 0; k < wd; k++) dst.vals()[n * wd + k] = R[c + int(k)];
        dst.n = uint32_t((n + 1) * wd);
        R[a] = Value{v.A, n + 1};
      }
      return false;
    }
    case O::FAULT:
      return fault("VNS6008", Str(fn->kvals[bx]).first);
    case O::START: {
      const Func* g = &fn->mod->Funcs[size_t(bx)];
      // The body starts at once, as a frame on top of its starter, with its arguments in place
      // from register a. ret is the same register, which receives the handle when the body first
      // yields or ends.
      if (!enter(frames_.size() - 1, fr->ip, g, R + a, R + a, fr->self, fr->selfLen, fr->owner)) return true;
      // The record is made only after enter has succeeded, so a call refused for its depth leaves
      // no coroutine behind.
      frames_.back().co = newCo(g, fr->owner).Index + 1;
      return false;
    }
    case O::YIELD: {
      // Functions that a coroutine body calls run in frames whose co is 0, so only the body itself
      // can yield.
      if (fr->co == 0) return fault("VNS6009", "yield outside a coroutine frame");
      const uint32_t idx = fr->co - 1;
      const CoHandle h{idx, cos_[idx].gen};
      const Value wait = c == 0 ? Value{} : R[a];
      // A coroutine canceled while it was running ends at this yield: its registers are not saved
      // and the Yielded hook is not called.
      if (cos_[idx].canceled) {
        endCo(idx, CoState::Canceled);
      } else {
        coroutine& co = cos_[idx];
        // Position, registers and state are all stored before Yielded runs, so the hook meets a
        // coroutine that is completely suspended.
        co.pc = fr->pc();
        std::copy(R, R + fn->Regs, co.regs.begin());
        co.state = CoState::Suspended;
        if (Co) Co->Yielded(h, WaitKind(c), wait);
      }
      // Taken again because the hook above is a call out of the machine.
      fr = &frames_.back();
      if (fr->ret) *fr->ret = CoValue(h);
      frames_.pop_back();
      return frames_.size() == depth;
    }
    case O::COSTOP:
      if (!R[a].IsZero()) Cancel(CoOf(R[a]));
      return false;
    case O::CORUN:
      R[a] = boolV(CoRunning(R[b]));
      return false;
    case O::EMIT: {
      if (!Signals) return fault("VNS6009", "signals are not bound");
      // The number of registers the signal's arguments fill, looked up by the function's script
      // and the signal's number.
      const int n = fn->mod->sigSlots[size_t(fn->Script)][size_t(bx)];
      const size_t me = frames_.size() - 1;
      core::errs::Status st = Signals->Emit(fr->owner, bx, std::span<const Value>(R + a, size_t(n)));
      if (!st) {
        if (!fault_) trapErr(me, frames_[me].ip, st.error());
        return true;
      }
      // Emit can report success while a fault is pending; the run has to stop in that case too.
      return bool(fault_);
    }
    case O::CONNECT: {
      if (!Signals) return fault("VNS6009", "signals are not bound");
      const vm::Connect& rec = fn->mod->connects[size_t(bx)];
      if (!rec.Handler) return fault("VNS6009", "script references are not bound");
      core::errs::Result<Value> r = Signals->Connect(R[a + 1], R[a + 2], rec);
      if (!r) return fault("VNS6004", r.error().Text());
      R[a] = *r;
      return false;
    }
    case O::DISCONNECT:
      // A nil connection or unbound signals make this a no-op, where EMIT and CONNECT raise a
      // fault. CONNECTED likewise just answers false.
      if (!R[a].IsZero() && Signals) Signals->Disconnect(R[a]);
      return false;
    case O::CONNECTED:
      R[a] = boolV(!R[b].IsZero() && Signals && Signals->Connected(R[b]));
      return false;
    case O::GETSCRIPT: {
      if (!Scripts) return fault("VNS6009", "script references are not bound");
      if (R[a].IsZero()) return fault("VNS6004", "node reference is nil");
      core::errs::Result<Value> r = Scripts->Find(R[a], fn->mod->src->ScriptRefs[size_t(bx)]);
      if (!r) return fault("VNS6004", r.error().Text());
      R[a] = *r;
      return false;
    }
    case O::GETXF:
    case O::SETXF: {
      const bool get = O(w & 0xFF) == O::GETXF;
      if (!Scripts) return fault("VNS6009", "script references are not bound");
      const auto& x = fn->mod->xfields[size_t(c)];
      if (x.script.empty()) return fault("VNS6009", "script references are not bound");
      const InstanceView iv = Scripts->Instance(get ? R[b] : R[a], x.script);
      // The instance is looked up at each access and must cover the whole field: slot 3 with width
      // 2 needs at least 5 slots.
      if (!iv.Found || iv.Slots.size() < size_t(x.slot + x.width))
        return fault("VNS6004", "script reference is nil or its instance is gone");
      Value* slots = iv.Slots.data() + x.slot;
      for (int k = 0; k < x.width; k++) {
        if (get)
          R[a + k] = slots[k];
        else
          slots[k] = R[b + k];
      }
      return false;
    }
    case O::CALLR: {
      if (!Scripts) return fault("VNS6009", "script references are not bound");
      const auto& x = fn->mod->xmethods[size_t(bx)];
      if (!x.fn) return fault("VNS6009", "script references are not bound");
      const size_t me = frames_.size() - 1;
      const InstanceView iv = Scripts->Instance(R[a], x.script);
      if (!iv.Found) return fault("VNS6004", "script reference is nil or its instance is gone");
      // The reference is in register a and the arguments follow from a + 1, while the results go
      // to a itself, one below the callee's first register. The target's slots and ID become the
      // frame's self and owner, so the method's field accesses reach that instance. The result is
      // negated because enter returns true on success, and true from slow means leaving the loop.
      return !enter(me, frames_[me].ip, x.fn, R + a + 1, R + a, iv.Slots.data(), iv.Slots.size(), iv.ID);
    }
    case O::SELFREF:
      // Only a frame without slots gets here; the loop handles the others.
      return fault("VNS6009", "self reference outside a script instance");
    default:
      return fault("VNS6009", "invalid opcode");
  }
}

// clang-format off
#if defined(__GNUC__) && !defined(VORN_VM_NO_COMPUTED_GOTO)
#define VORN_VM_GOTO 1
#endif

// The same fields as opA to opBx, but of whatever word the loop's w holds at that moment. Fused
// sequences depend on this: they load the next word into w and run the next effect on its
// operands.
#define VORN_VM_A (int(w >> 8) & 0xFF)
#define VORN_VM_B (int(w >> 16) & 0xFF)
#define VORN_VM_C (int(w >> 24))
#define VORN_VM_BX (int(w >> 16))
// Sign-extends the 16 bits: 0xFFFF is -1, and the range is -32768 to 32767.
#define VORN_VM_SBX (int(int16_t(uint16_t(w >> 16))))
#define VORN_VM_SAVE() (fr->ip = ip, left_ = left)
// Reads everything again and not only ip and left, because slow may have pushed a frame (START,
// CALLR) or popped one (RET, YIELD), and the top frame is then another function's.
#define VORN_VM_LOAD()                                  \
  do {                                                  \
    fr = &frames_.back();                               \
    fn = fr->f;                                         \
    ip = fr->ip;                                        \
    R = fr->R;                                          \
    K = fn->kvals;                                      \
    left = left_;                                       \
  } while (0)
// The instruction in w runs out of line; the loop then goes on from the machine's state.
#define VORN_VM_SLOW()                                  \
  do {                                                  \
    VORN_VM_SAVE();                                     \
    if (slow(w, depth)) return;                         \
    VORN_VM_LOAD();                                     \
    VORN_VM_NEXT();                                     \
  } while (0)

// Simple instructions as effects, so that fused sequences run the same code.
#define VORN_VM_E_MOVE(rf) R[VORN_VM_A] = R[VORN_VM_B];
#define VORN_VM_E_LOADK(rf) R[VORN_VM_A] = K[VORN_VM_BX];
#define VORN_VM_E_LOADI(rf) R[VORN_VM_A] = Value{uint64_t(int64_t(VORN_VM_SBX)), 0};
// Integer arithmetic runs on the unsigned words, so overflow wraps: the largest integer plus 1 is
// the smallest. Signed addition in C++ would be undefined there.
#define VORN_VM_E_ADDI(rf) R[VORN_VM_A] = Value{R[VORN_VM_B].A + R[VORN_VM_C].A, 0};
#define VORN_VM_E_SUBI(rf) R[VORN_VM_A] = Value{R[VORN_VM_B].A - R[VORN_VM_C].A, 0};
#define VORN_VM_E_MULI(rf) R[VORN_VM_A] = Value{R[VORN_VM_B].A * R[VORN_VM_C].A, 0};
#define VORN_VM_E_ADDF(rf) R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) + lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_SUBF(rf) R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) - lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_MULF(rf) R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) * lo32f(R[VORN_VM_C].A));
// Has no test for zero, unlike DIVI: under IEEE rules the quotient is an infinity or NaN, and no
// fault is raised.
#define VORN_VM_E_DIVF(rf) R[VORN_VM_A] = floatV(lo32f(R[VORN_VM_B].A) / lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_EQ(rf) R[VORN_VM_A] = boolV(R[VORN_VM_B] == R[VORN_VM_C]);
#define VORN_VM_E_EQF(rf) R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) == lo32f(R[VORN_VM_C].A));
// The casts matter, as registers hold unsigned words: without them -1 would compare as the largest
// number.
#define VORN_VM_E_LTI(rf) R[VORN_VM_A] = boolV(int64_t(R[VORN_VM_B].A) < int64_t(R[VORN_VM_C].A));
#define VORN_VM_E_LEI(rf) R[VORN_VM_A] = boolV(int64_t(R[VORN_VM_B].A) <= int64_t(R[VORN_VM_C].A));
#define VORN_VM_E_LTF(rf) R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) < lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_LEF(rf) R[VORN_VM_A] = boolV(lo32f(R[VORN_VM_B].A) <= lo32f(R[VORN_VM_C].A));
#define VORN_VM_E_NOT(rf) R[VORN_VM_A] = boolV(R[VORN_VM_B].A == 0);
// The length is part of the slice value, so this neither looks at the object nor checks the
// handle; a nil slice gives 0.
#define VORN_VM_E_LEN(rf) R[VORN_VM_A] = Value{R[VORN_VM_B].B, 0};
// The offset counts from the word after the jump, since ip has already moved on: 0 goes to the
// next instruction and -1 back to the jump itself. In a fused sequence a jump belongs last,
// because the effect that follows is fixed and would run on the word at the target.
#define VORN_VM_E_JMP(rf) ip += VORN_VM_SBX;
#define VORN_VM_E_JMPIF(rf) if (R[VORN_VM_A].A != 0) ip += VORN_VM_SBX;
#define VORN_VM_E_JMPNOT(rf) if (R[VORN_VM_A].A == 0) ip += VORN_VM_SBX;
// Effects that hand the instruction to `slow` when they cannot finish inline; rf is the
// budget already paid for the instructions of a fused sequence after this one, given
// back because the loop then runs those one by one. Those that change the frame (CALL,
// RET) only ever end a sequence.
#define VORN_VM_SLOW_RF(rf, op)                                     \
  do {                                                              \
    left += (rf);                                                   \
    w = (w & ~0xFFu) | uint32_t(bytecode::Opcode::op); /* unfused */ \
    VORN_VM_SLOW();                                                 \
  } while (0)
// The number of slots belongs to the instance the frame runs for and not to the function, so it is
// tested at each access.
#define VORN_VM_E_GETSF(rf)                                                                 \
  if (__builtin_expect(size_t(VORN_VM_BX) >= fr->selfLen, 0)) VORN_VM_SLOW_RF(rf, GETSF);          \
  R[VORN_VM_A] = fr->self[VORN_VM_BX];
#define VORN_VM_E_SETSF(rf)                                                                 \
  if (__builtin_expect(size_t(VORN_VM_BX) >= fr->selfLen, 0)) VORN_VM_SLOW_RF(rf, SETSF);          \
  fr->self[VORN_VM_BX] = R[VORN_VM_A];
// Elements inline when they fit; every failure out of line, which reports it.
#define VORN_VM_E_INDEX(rf)                                                                 \
  {                                                                                         \
    const Value s_ = R[VORN_VM_B];                                                          \
    const uint64_t i_ = R[VORN_VM_C].A;                                                     \
    const int64_t h_ = i_ < s_.B ? heap_.Find(s_) : -1;                                     \
    if (__builtin_expect(h_ < 0 || heap_.hdrs[size_t(h_)].str, 0)) VORN_VM_SLOW_RF(rf, INDEX); \
    const object& o_ = heap_.objs[size_t(h_)];                                              \
    const uint64_t w_ = uint64_t(o_.width);                                                 \
    if (__builtin_expect(w_ == 1, 1)) {                                                     \
      if (__builtin_expect(i_ >= o_.n, 0)) VORN_VM_SLOW_RF(rf, INDEX);                      \
      R[VORN_VM_A] = o_.vals()[i_];                                                         \
    } else {                                                                                \
      /* i < length: small enough for the product not to wrap */                           \
      if (i_ >= o_.n || (i_ + 1) * w_ > o_.n || VORN_VM_A + int(w_) > fn->Regs)             \
        VORN_VM_SLOW_RF(rf, INDEX);                                                         \
      const Value* e_ = o_.vals() + i_ * w_;                                                \
      for (uint64_t k_ = 0; k_ < w_; k_++) R[VORN_VM_A + int(k_)] = e_[k_];                 \
    }                                                                                       \
  }
// The index is read unsigned, so a negative one is huge and fails the length test. The element is
// written into the object itself, and every slice value over that object sees the change.
#define VORN_VM_E_SETINDEX(rf)                                                              \
  {                                                                                         \
    const Value s_ = R[VORN_VM_A];                                                          \
    const uint64_t i_ = R[VORN_VM_B].A;                                                     \
    const int64_t h_ = i_ < s_.B ? heap_.Find(s_) : -1;                                     \
    if (__builtin_expect(h_ < 0 || heap_.hdrs[size_t(h_)].str, 0)) VORN_VM_SLOW_RF(rf, SETINDEX); \
    const object& o_ = heap_.objs[size_t(h_)];                                              \
    const uint64_t w_ = uint64_t(o_.width);                                                 \
    if (__builtin_expect(w_ == 1, 1)) {                                                     \
      if (__builtin_expect(i_ >= o_.n, 0)) VORN_VM_SLOW_RF(rf, SETINDEX);                   \
      o_.vals()[i_] = R[VORN_VM_C];                                                         \
    } else {                                                                                \
      if (i_ >= o_.n || (i_ + 1) * w_ > o_.n || VORN_VM_C + int(w_) > fn->Regs)             \
        VORN_VM_SLOW_RF(rf, SETINDEX);                                                      \
      Value* e_ = o_.vals() + i_ * w_;                                                      \
      for (uint64_t k_ = 0; k_ < w_; k_++) e_[k_] = R[VORN_VM_C + int(k_)];                 \
    }                                                                                       \
  }
// Vector arithmetic as effects.
#define VORN_VM_E_VADD(rf) R[VORN_VM_A] = vlanes(R[VORN_VM_B], R[VORN_VM_C], false);
#define VORN_VM_E_VSUB(rf) R[VORN_VM_A] = vlanes(R[VORN_VM_B], R[VORN_VM_C], true);
#define VORN_VM_E_VMULS(rf) R[VORN_VM_A] = vscale(R[VORN_VM_B], lo32f(R[VORN_VM_C].A), false);
// Lanes 0 and 1 are the halves of A, 2 and 3 those of B. Lane 3 therefore picks B and, being odd,
// its upper half, which moves down to where lo32f reads a float.
#define VORN_VM_E_GETL(rf)                                                                  \
  {                                                                                         \
    const Value v_ = R[VORN_VM_B];                                                          \
    const unsigned l_ = unsigned(VORN_VM_C) & 3u;                                           \
    const uint64_t word_ = l_ < 2 ? v_.A : v_.B;                                            \
    R[VORN_VM_A] = Value{(l_ & 1u) ? word_ >> 32 : word_ & 0xFFFFFFFFu, 0};                 \
  }
// Appending one value to a slice that sees its whole storage and has room.
#define VORN_VM_E_APPEND(rf)                                                                \
  {                                                                                         \
    const Value s_ = R[VORN_VM_B];                                                          \
    const int64_t h_ = heap_.Find(s_);                                                      \
    if (__builtin_expect(h_ < 0 || heap_.hdrs[size_t(h_)].str, 0)) VORN_VM_SLOW_RF(rf, APPEND);     \
    object& o_ = heap_.objs[size_t(h_)];                                                    \
    if (__builtin_expect(o_.width != 1 || o_.n != s_.B || o_.n >= o_.cap, 0))               \
      VORN_VM_SLOW_RF(rf, APPEND);                                                                  \
    o_.vals()[o_.n++] = R[VORN_VM_C];                                                       \
    R[VORN_VM_A] = Value{s_.A, s_.B + 1};                                                   \
  }
// A new slice as the slow path makes it: as many elements as the record's small block
// holds, at least one.
#define VORN_VM_E_NEWSLICE(rf)                                                              \
  {                                                                                         \
    const auto& t_ = fn->mod->types[size_t(VORN_VM_BX)];                                    \
    const int64_t n_ = std::max<int64_t>(int64_t(Heap::kSmallBytes / sizeof(Value)) / std::max(t_.width, 1), 1); \
    const Value v_ = heap_.quickSlice(t_.width, t_.mask, n_);                               \
    if (__builtin_expect(v_.A == 0, 0)) VORN_VM_SLOW_RF(rf, NEWSLICE);                      \
    R[VORN_VM_A] = v_;                                                                      \
  }
// Falling back as NEWSLICE instead of ENSURE is correct because the register is already known to
// be empty at that point.
#define VORN_VM_E_ENSURE(rf) \
  if (R[VORN_VM_A].A == 0) VORN_VM_E_NEWSLICE(rf)
#define VORN_VM_E_EQS(rf)                                                                   \
  {                                                                                         \
    const int e_ = quickEq(R[VORN_VM_B], R[VORN_VM_C]);                                     \
    if (__builtin_expect(e_ < 0, 0)) VORN_VM_SLOW_RF(rf, EQS);                              \
    R[VORN_VM_A] = boolV(e_ != 0);                                                          \
  }
#define VORN_VM_E_LOADBOOL(rf) R[VORN_VM_A] = boolV(VORN_VM_B != 0);
#define VORN_VM_E_LOADNIL(rf) R[VORN_VM_A] = Value{};
// The inline form of enter. The callee's registers lie over the caller's from A on, so arguments
// are passed without a copy and results come back to the same place. The frame above fr keeps old
// contents, so each of its fields has to be set, and a new field in frame needs a line here. self
// and owner are inherited: the callee works on the same instance. When giving up, w is left as it
// is, because slow must still tell CALLX from CALL.
#define VORN_VM_E_CALL(rf)                                                                  \
  {                                                                                         \
    const Func* g_ = (w & 0xFF) == uint32_t(bytecode::Opcode::CALLX)                        \
                         ? fn->mod->externs[size_t(VORN_VM_BX)]                             \
                         : &fn->mod->Funcs[size_t(VORN_VM_BX)];                             \
    if (__builtin_expect(!g_ || int64_t(frames_.n) >= opt_.MaxCallDepth, 0)) { left += (rf); VORN_VM_SLOW(); }; \
    fr->ip = ip;                                                                            \
    Value* nr_ = R + VORN_VM_A;                                                             \
    for (int i_ = g_->Params, n_ = g_->Regs; i_ < n_; i_++) nr_[i_] = Value{};              \
    frame* nf_ = fr + 1;                                                                    \
    frames_.n++;                                                                            \
    nf_->f = g_;                                                                            \
    nf_->ip = g_->code;                                                                     \
    nf_->R = nr_;                                                                           \
    nf_->ret = nr_;                                                                         \
    nf_->self = fr->self;                                                                   \
    nf_->selfLen = fr->selfLen;                                                             \
    nf_->owner = fr->owner;                                                                 \
    nf_->co = 0;                                                                            \
    stats_.Calls++;                                                                         \
    fr = nf_;                                                                               \
    fn = g_;                                                                                \
    ip = g_->code;                                                                          \
    R = nr_;                                                                                \
    K = g_->kvals;                                                                          \
  }
// A null ret discards the results. Only left is written back when run returns, since the frame
// whose ip would be saved is gone. Otherwise the caller is the frame just below, and its ip was
// stored when it made the call.
#define VORN_VM_E_RET(rf)                                                                   \
  {                                                                                         \
    if (__builtin_expect(fr->co != 0, 0)) VORN_VM_SLOW_RF(rf, RET);                              \
    if (Value* dst_ = fr->ret) {                                                            \
      /* The results go down (ret is at or below the callee's register 0), so a forward  \
         copy never reads what it already wrote. */                                         \
      const int a_ = VORN_VM_A, n_ = VORN_VM_B;                                             \
      for (int i_ = 0; i_ < n_; i_++) dst_[i_] = R[a_ + i_];                                \
    }                                                                                       \
    if (--frames_.n == depth) {                                                             \
      left_ = left;                                                                         \
      return;                                                                               \
    }                                                                                       \
    fr--;                                                                                   \
    fn = fr->f;                                                                             \
    ip = fr->ip;                                                                            \
    R = fr->R;                                                                              \
    K = fn->kvals;                                                                          \
  }
#define VORN_VM_SIMPLE(op) \
  VORN_VM_CASE(op) {       \
    VORN_VM_E_##op(0)      \
    VORN_VM_NEXT();        \
  }
// The dispatch has paid for the first word, so one more instruction must be affordable. If not,
// op_a runs the word alone: fusing replaced only the opcode byte, and the operands are still
// there. For the same reason an effect used here must fall back through VORN_VM_SLOW_RF, which
// puts the plain opcode back before slow switches on it.
#define VORN_VM_PAIR(a, b)               \
  VORN_VM_FCASE(k_##a##_##b) {           \
    if (left == 0) goto op_##a;          \
    --left;                              \
    VORN_VM_E_##a(1) w = *ip++;          \
    VORN_VM_E_##b(0) VORN_VM_NEXT();     \
  }
// The arguments 2, 1, 0 are what each effect gives back when it leaves the sequence. If the second
// one does, both first instructions stay paid and 1 is returned for the third, which is then
// dispatched and paid for by itself.
#define VORN_VM_TRIPLE(a, b, c)          \
  VORN_VM_FCASE(k_##a##_##b##_##c) {     \
    if (left < 2) goto op_##a;           \
    left -= 2;                           \
    VORN_VM_E_##a(2) w = *ip++;          \
    VORN_VM_E_##b(1) w = *ip++;          \
    VORN_VM_E_##c(0) VORN_VM_NEXT();     \
  }

#ifdef VORN_VM_GOTO
#define VORN_VM_CASE(op) op_##op:
#define VORN_VM_FCASE(k) f_##k:
// Each instruction is paid for before its word is read. With a budget of 3000 the 3000th
// instruction still runs, and the next one finds left at 0 and goes to budgetOut, with ip still on
// the unpaid word.
#define VORN_VM_NEXT()                                          \
  do {                                                          \
    if (__builtin_sub_overflow(left, 1, &left)) goto budgetOut; \
    w = *ip++;                                                  \
    goto *kLabels[w & 0xFF];                                    \
  } while (0)
#else
// The plain label beside the case is needed because fused sequences and chainAlone jump to op_
// names in this form of the loop as well.
#define VORN_VM_CASE(op)               \
  case uint32_t(bytecode::Opcode::op): \
  op_##op:
#define VORN_VM_FCASE(k) case fuseDetail::k:
#define VORN_VM_NEXT() goto top
#endif
// clang-format on

void Machine::run(size_t depth) {
  using namespace interpDetail;
  // Expects the frame to run on top of the stack and the budget in left_. The loop ends when the
  // number of frames falls back to depth or when a fault is raised.
  frame* fr = &frames_.back();
  const Func* fn = fr->f;
  const uint32_t* ip = fr->ip;
  Value* R = fr->R;
  const Value* K = fn->kvals;
  uint64_t left = left_;
  uint32_t w = 0;

#ifdef VORN_VM_GOTO
#define VORN_VM_BAD2 &&op_SLOW, &&op_SLOW
#define VORN_VM_BAD16 VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2, VORN_VM_BAD2
#define VORN_VM_BAD32 VORN_VM_BAD16, VORN_VM_BAD16
  // Instructions without a label of their own here run out of line (op_SLOW).
  static const void* const kLabels[256] = {
      &&op_NOP, &&op_MOVE, &&op_MOVEN, &&op_LOADK, &&op_LOADI, &&op_LOADNIL, &&op_LOADBOOL,
      &&op_ADDI, &&op_SUBI, &&op_MULI, &&op_DIVI, &&op_MODI, &&op_NEGI,
      &&op_ADDF, &&op_SUBF, &&op_MULF, &&op_DIVF, &&op_NEGF, &&op_ITOF, &&op_FTOI,
      &&op_ITOS, &&op_SLOW, &&op_BTOS, &&op_ADDS, &&op_SLOW,
      &&op_EQ, &&op_EQF, &&op_EQS, &&op_EQV, &&op_LTI, &&op_LEI, &&op_LTF, &&op_LEF, &&op_SLOW, &&op_SLOW, &&op_NOT,
      &&op_JMP, &&op_JMPIF, &&op_JMPNOT, &&op_CALL, &&op_CALLX, &&op_SLOW, &&op_RET,
      &&op_GETSF, &&op_SETSF, &&op_SLOW, &&op_SLOW,
      &&op_NEWSLICE, &&op_ENSURE, &&op_LEN, &&op_INDEX, &&op_SETINDEX, &&op_APPEND,
      &&op_VEC2, &&op_VEC3, &&op_VEC4, &&op_GETL, &&op_SETL, &&op_VADD, &&op_VSUB, &&op_VMULS, &&op_VDIVS, &&op_VNEG,
      &&op_ISNIL, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW,
      &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW, &&op_SLOW,
      &&op_SELFREF,
      // 78 defined above; 79 to 127 undefined
      VORN_VM_BAD32, VORN_VM_BAD16, VORN_VM_BAD2,
      // 128 on: the fused sequences, then undefined up to 255
#define VORN_VM_LABEL_PAIR(a, b) &&f_k_##a##_##b,
#define VORN_VM_LABEL_TRIPLE(a, b, c) &&f_k_##a##_##b##_##c,
      VORN_VM_FUSED_PAIRS(VORN_VM_LABEL_PAIR) VORN_VM_FUSED_TRIPLES(VORN_VM_LABEL_TRIPLE)
#undef VORN_VM_LABEL_PAIR
#undef VORN_VM_LABEL_TRIPLE
      &&f_chain, VORN_VM_BAD32, VORN_VM_BAD32, VORN_VM_BAD2};
  // Entries stand at the position of their opcode. The last 66 are padding, so the fused sequences
  // and f_chain fill 128 to 189. Adding or removing a sequence moves that end, and the padding
  // must change by as much, since the low byte of a word can reach all 256 entries.
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == 256);
  static_assert(fuseDetail::kFusedEnd == 189, "pad the label table to 256 entries");
#undef VORN_VM_BAD2
#undef VORN_VM_BAD16
#undef VORN_VM_BAD32
  VORN_VM_NEXT();
#else
top:
  if (__builtin_sub_overflow(left, 1, &left)) goto budgetOut;
  w = *ip++;
  switch (w & 0xFF) {
#endif

  // Does nothing, but still costs one instruction of the budget.
  VORN_VM_CASE(NOP) { VORN_VM_NEXT(); }
  VORN_VM_SIMPLE(MOVE)
  VORN_VM_CASE(MOVEN) {
    // A block move: the ranges may overlap either way.
    Value* d = R + VORN_VM_A;
    const Value* s = R + VORN_VM_B;
    const int n = VORN_VM_C;
    // Copying goes away from the overlap. With A 1, B 2 and C 3, registers 2 to 4 move to 1 to 3,
    // and going upwards reads each one before it is overwritten; with A and B swapped only the
    // downward order does.
    if (d < s)
      for (int i = 0; i < n; i++) d[i] = s[i];
    else
      for (int i = n; i-- > 0;) d[i] = s[i];
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(LOADK)
  VORN_VM_SIMPLE(LOADI)
  VORN_VM_SIMPLE(LOADNIL)
  VORN_VM_SIMPLE(LOADBOOL)
  VORN_VM_SIMPLE(ADDI)
  VORN_VM_SIMPLE(SUBI)
  VORN_VM_SIMPLE(MULI)
  VORN_VM_CASE(DIVI) {
    // Signed division rounds toward zero, and the remainder takes the sign of x: -7 and 2 give -3
    // and, in MODI, -1.
    const int64_t x = int64_t(R[VORN_VM_B].A), y = int64_t(R[VORN_VM_C].A);
    if (__builtin_expect(y == 0, 0)) VORN_VM_SLOW();
    // -1 wraps: the smallest integer divided by -1 is itself.
    R[VORN_VM_A] = Value{y == -1 ? 0 - uint64_t(x) : uint64_t(x / y), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(MODI) {
    const int64_t x = int64_t(R[VORN_VM_B].A), y = int64_t(R[VORN_VM_C].A);
    if (__builtin_expect(y == 0, 0)) VORN_VM_SLOW();
    // A divisor of -1 is kept away from %, because the smallest integer % -1 is undefined in C++;
    // the remainder is 0 for every x.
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
    // Flips only the sign bit, so 0 becomes -0, and the mask clears the upper half of the word.
    R[VORN_VM_A] = Value{(R[VORN_VM_B].A ^ 0x80000000u) & 0xFFFFFFFFu, 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ITOF) {
    // A float holds 24 significant bits, so larger integers are rounded: 16777217 becomes
    // 16777216.
    R[VORN_VM_A] = floatV(float(int64_t(R[VORN_VM_B].A)));
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(FTOI) {
    // A plain cast of a float outside the range of int64_t would be undefined in C++, hence
    // SatCast.
    R[VORN_VM_A] = Value{uint64_t(core::strs::SatCast<int64_t>(lo32f(R[VORN_VM_B].A))), 0};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ITOS) {
    const uint64_t x = R[VORN_VM_B].A;
    // x is unsigned, so negative numbers look huge and skip the table of ready-made strings.
    if (x < kSmallInts) {
      R[VORN_VM_A] = smallInts_[x];
    } else {
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, int64_t(x));
      const std::string_view part[1] = {std::string_view(buf, size_t(res.ptr - buf))};
      // At most 20 characters always fit the small block, so a refusal means that no record is at
      // hand or that the heap limit is reached. slow then converts the number again and decides
      // which.
      const Value v = heap_.quickConcat(part);
      if (__builtin_expect(v.A == 0, 0)) VORN_VM_SLOW();
      R[VORN_VM_A] = v;
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ADDS) {
    const Value x = R[VORN_VM_B], y = R[VORN_VM_C];
    std::string_view part[2];
    if (__builtin_expect(!quickText(x, part[0]) || !quickText(y, part[1]), 0)) VORN_VM_SLOW();
    if (x.A == 0) {
      R[VORN_VM_A] = y;
    } else if (y.A == 0) {
      R[VORN_VM_A] = x;
    } else {
      const Value v = heap_.quickConcat(part);
      if (__builtin_expect(v.A == 0, 0)) VORN_VM_SLOW();
      R[VORN_VM_A] = v;
    }
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(BTOS) {
    R[VORN_VM_A] = R[VORN_VM_B].A != 0 ? true_ : false_;
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(EQ)
  VORN_VM_SIMPLE(EQF)
  VORN_VM_CASE(EQV) {
    R[VORN_VM_A] = boolV(veq(R[VORN_VM_B], R[VORN_VM_C]));
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(LTI)
  VORN_VM_SIMPLE(LEI)
  VORN_VM_SIMPLE(LTF)
  VORN_VM_SIMPLE(LEF)
  VORN_VM_SIMPLE(NOT)
  VORN_VM_SIMPLE(JMP)
  VORN_VM_SIMPLE(JMPIF)
  VORN_VM_SIMPLE(JMPNOT)
  VORN_VM_SIMPLE(CALL)
  VORN_VM_CASE(CALLX) {
    // Written out because CALLX has no effect macro of its own: the one for CALL reads the opcode
    // in w to choose between externs and Funcs.
    VORN_VM_E_CALL(0)
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(RET)
  VORN_VM_SIMPLE(GETSF)
  VORN_VM_SIMPLE(SETSF)
  VORN_VM_SIMPLE(LEN)
  VORN_VM_SIMPLE(INDEX)
  VORN_VM_SIMPLE(SETINDEX)
  VORN_VM_SIMPLE(APPEND)
  VORN_VM_SIMPLE(ENSURE)
  VORN_VM_SIMPLE(NEWSLICE)
  VORN_VM_SIMPLE(EQS)
  VORN_VM_CASE(VEC2) {
    const Value* b = R + VORN_VM_B;
    // Only the first lane needs a mask, as the shift drops the second one's upper half. Lanes 1.0
    // and 2.0 give A = 0x400000003F800000. B is set to 0 because vscale and veq count on unused
    // lanes being zero. The whole value is built before it is stored, so A may be one of the
    // source registers.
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
  VORN_VM_SIMPLE(GETL)
  VORN_VM_CASE(SETL) {
    const unsigned l = unsigned(VORN_VM_C) & 3u;
    const uint64_t bits = R[VORN_VM_B].A & 0xFFFFFFFFu;
    const unsigned shift = (l & 1u) ? 32 : 0;
    uint64_t& word = l < 2 ? R[VORN_VM_A].A : R[VORN_VM_A].B;
    // Replaces one lane of the vector already in A and keeps the others. Lane 1 has shift 32, so
    // the upper half of the first word is cleared and filled.
    word = (word & ~(uint64_t(0xFFFFFFFFu) << shift)) | bits << shift;
    VORN_VM_NEXT();
  }
  VORN_VM_SIMPLE(VADD)
  VORN_VM_SIMPLE(VSUB)
  VORN_VM_SIMPLE(VMULS)
  VORN_VM_CASE(VDIVS) {
    R[VORN_VM_A] = vscale(R[VORN_VM_B], lo32f(R[VORN_VM_C].A), true);
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(VNEG) {
    const Value v = R[VORN_VM_B];
    // The sign flips in all four lanes, which turns unused zero lanes into -0. EQV still finds
    // such a vector equal to one with plain zeros, because veq compares floats.
    R[VORN_VM_A] = Value{v.A ^ 0x8000000080000000u, v.B ^ 0x8000000080000000u};
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(ISNIL) {
    R[VORN_VM_A] = boolV(R[VORN_VM_B].IsZero());
    VORN_VM_NEXT();
  }
  VORN_VM_CASE(SELFREF) {
    // Slot 0 is read below, so a frame without slots has to leave first.
    if (__builtin_expect(fr->selfLen == 0, 0)) VORN_VM_SLOW();
    R[VORN_VM_A] = Value{fr->self[0].A, fr->owner};
    VORN_VM_NEXT();
  }
#ifdef VORN_VM_GOTO
  // Runs several ADDS that build up one string in register a as a single concatenation. With two
  // words after this one, four parts are joined into one new string instead of three, and the heap
  // is charged for that one only.
  f_chain:
#else
  case fuseDetail::kAddsChain:
#endif
  {
    // The words after this one that continue the chain; they are paid for with it, and
    // when the budget cannot pay, or anything is out of the ordinary (an invalid text,
    // a string too long for a quick record), the words run one by one.
    const int a = VORN_VM_A;
    // Two parts come from the first word and one from each later word, so the count stops at
    // kChainMax - 2 to fit the arrays below.
    int more = 0;
    while (more < fuseDetail::kChainMax - 2 && fuseDetail::ChainNext(ip[more], uint32_t(a))) more++;
    if (uint64_t(more) > left) goto chainAlone;
    Value v[fuseDetail::kChainMax];
    std::string_view part[fuseDetail::kChainMax];
    v[0] = R[VORN_VM_B];
    v[1] = R[VORN_VM_C];
    // Every operand is read before R[a] is written, which is right only while no later word takes
    // register a as its C operand.
    for (int k = 0; k < more; k++) v[k + 2] = R[ip[k] >> 24];
    const int n = more + 2;
    int texts = 0, last = 0;
    for (int k = 0; k < n; k++) {
      if (__builtin_expect(!quickText(v[k], part[k]), 0)) goto chainAlone;
      // last is used only when it is the single non-empty part.
      if (v[k].A != 0) texts++, last = k;
    }
    // Adding the empty string gives the other side unchanged, so with at most one
    // non-empty text the result is that text's value itself.
    Value out{};
    if (texts == 1) {
      out = v[last];
    } else if (texts > 1) {
      out = heap_.quickConcat(std::span<const std::string_view>(part, size_t(n)));
      if (__builtin_expect(out.A == 0, 0)) goto chainAlone;
    }
    // Up to here no register, budget or position has changed, which is what allows every jump to
    // chainAlone. The first word was paid for at dispatch, so only the later ones are charged and
    // skipped.
    R[a] = out;
    left -= uint64_t(more);
    ip += more;
    VORN_VM_NEXT();
  }
chainAlone:
  // The plain opcode must be put back, because op_ADDS may hand w to slow, which switches on it.
  w = (w & ~0xFFu) | uint32_t(bytecode::Opcode::ADDS);
  goto op_ADDS;
  {
    using namespace fuseDetail;
    VORN_VM_FUSED_PAIRS(VORN_VM_PAIR)
    VORN_VM_FUSED_TRIPLES(VORN_VM_TRIPLE)
  }

#ifndef VORN_VM_GOTO
  default:
    // An opcode without a case drops out of the switch into op_SLOW.
    break;
  }
#endif
op_SLOW:
  VORN_VM_SLOW();

budgetOut:
  stats_.BudgetAborts++;
  // The unpaid word was not read, so ip still points at it; adding 1 gives the position past the
  // instruction that faults are located by.
  fr->ip = ip + 1;
  // left has wrapped around in the failed subtraction, so 0 is stored instead of it.
  left_ = 0;
  // The heap limit raises the same code, so only the message tells the two apart.
  raise("VNS6001", "instruction budget exceeded");
}

#undef VORN_VM_A
#undef VORN_VM_B
#undef VORN_VM_C
#undef VORN_VM_BX
#undef VORN_VM_SBX
#undef VORN_VM_SAVE
#undef VORN_VM_LOAD
#undef VORN_VM_SLOW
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
#undef VORN_VM_SLOW_RF
#undef VORN_VM_E_GETSF
#undef VORN_VM_E_SETSF
#undef VORN_VM_E_INDEX
#undef VORN_VM_E_SETINDEX
#undef VORN_VM_E_APPEND
#undef VORN_VM_E_ENSURE
#undef VORN_VM_E_NEWSLICE
#undef VORN_VM_E_EQS
#undef VORN_VM_E_LOADBOOL
#undef VORN_VM_E_LOADNIL
#undef VORN_VM_E_CALL
#undef VORN_VM_E_RET
#undef VORN_VM_E_VADD
#undef VORN_VM_E_VSUB
#undef VORN_VM_E_VMULS
#undef VORN_VM_E_GETL
#undef VORN_VM_GOTO

}  // namespace vorn::script::vm
