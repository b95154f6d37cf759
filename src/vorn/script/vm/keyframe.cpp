// Machine keyframes: capture, restore and hash of the state that lives between calls.
#include <algorithm>
#include <cstring>

#include "vorn/core/check/check.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/script/vm/state.hpp"

namespace vorn::script::vm {

// The count goes in before the values, so two lists hashed one after the other cannot trade values
// and give the same digest: {a}, {b} feeds different input than {a, b}, {}.
void HashValues(core::rewind::Hasher& h, std::span<const Value> vals) {
  h.Int(int64_t(vals.size()));
  for (const Value& v : vals) {
    h.U64(v.A);
    h.U64(v.B);
  }
}

int64_t State::Size() const {
  // lens is charged at 8 per entry to cover caps too, because Capture always gives the two the
  // same length.
  return int64_t(elems.size() + regs.size()) * 16 + int64_t(objs.size() * sizeof(obj)) +
         int64_t(cos.size() * sizeof(co)) + int64_t(lens.size()) * 8 +
         int64_t(free.size() + rlens.size() + cofree.size()) * 4 + int64_t(texts.size()) + 257;
}

// Flattens the machine into st: the texts, slice values and registers of all records run together
// in shared arrays, with their lengths kept beside them. Each array is cleared, resized or
// assigned, so a State can be used again for a later capture.
void Machine::Capture(State& st) const {
  std::copy(std::begin(hostStrings_), std::end(hostStrings_), std::begin(st.hostStrings));
  st.hostNext = hostNext_;

  st.objs.resize(heap_.objs.size());
  st.texts.clear();
  st.elems.clear();
  st.lens.clear();
  st.caps.clear();
  for (size_t i = 0; i < heap_.objs.size(); i++) {
    const object& o = heap_.objs[i];
    const hdr& h = heap_.hdrs[i];
    const uint32_t tlen = h.live && h.str ? o.n : 0;
    st.objs[i] = State::obj{h.gen, h.live != 0, h.str != 0, o.width, o.mask, o.size, o.cap, tlen};
    if (tlen) st.texts.append(o.text());
  }
  // With no live slice the arrays stay empty, and Restore tests the same sliceCount before it
  // reads lens. Otherwise every record gets an entry, 0 for strings and dead records, so that
  // lens[i] can be found by record index.
  if (heap_.sliceCount != 0) {
    for (size_t i = 0; i < heap_.objs.size(); i++) {
      const object& o = heap_.objs[i];
      const bool slice = heap_.hdrs[i].live && !heap_.hdrs[i].str;
      st.lens.push_back(slice ? int32_t(o.n) : 0);
      st.caps.push_back(slice ? int32_t(o.cap) : 0);
      if (slice) st.elems.insert(st.elems.end(), o.vals(), o.vals() + o.n);
    }
  }
  // The order is kept as well as the contents: alloc takes the last entry, so a restored machine
  // hands out the same records next.
  st.free.assign(heap_.free.begin(), heap_.free.end());
  st.live = heap_.live;
  st.bytes = heap_.bytes;
  st.since = heap_.since;
  st.sliceCount = heap_.sliceCount;

  st.cos.resize(cos_.size());
  st.regs.clear();
  st.rlens.clear();
  for (size_t i = 0; i < cos_.size(); i++) {
    const coroutine& c = cos_[i];
    st.cos[i] = State::co{c.gen, c.live, c.canceled, c.state, c.owner, c.pc, c.fn};
    st.rlens.push_back(int32_t(c.regs.size()));
    st.regs.insert(st.regs.end(), c.regs.begin(), c.regs.end());
  }
  st.cofree.assign(cofree_.begin(), cofree_.end());
  st.colive = colive_;
}

// Reads the flat arrays back in the order Capture wrote them, with running offsets in place of
// stored positions. Both loops must therefore visit records and coroutines in index order.
void Machine::Restore(const State& st) {
  std::copy(std::begin(st.hostStrings), std::end(st.hostStrings), std::begin(hostStrings_));
  hostNext_ = st.hostNext;

  // Records beyond the captured count go; references to them fail the check afterwards.
  for (size_t i = st.objs.size(); i < heap_.objs.size(); i++) heap_.freeBuf(i);
  heap_.objs.resize(st.objs.size());
  heap_.hdrs.resize(st.objs.size());
  heap_.small.resize(st.objs.size());
  size_t text = 0, at = 0;
  for (size_t i = 0; i < st.objs.size(); i++) {
    const State::obj& s = st.objs[i];
    object& o = heap_.objs[i];
    // The mark is cleared and the hash set to 0, meaning not made yet; eqStr makes it again when
    // needed. The traced flag follows from the mask of a live slice.
    heap_.hdrs[i] = hdr{s.gen, s.live, false, s.str, s.live && !s.str && s.mask != 0, 0};
    o.width = s.width;
    o.mask = s.mask;
    o.size = s.size;
    o.cap = s.cap;
    o.n = 0;
    if (s.live && s.str) {
      heap_.reserve(uint32_t(i), std::max<uint64_t>(s.tlen, 16));
      std::memcpy(o.buf, st.texts.data() + text, s.tlen);
      o.n = s.tlen;
      text += s.tlen;
    } else if (s.live && st.sliceCount != 0) {
      const size_t n = size_t(st.lens[i]);
      // Capacity may exceed the stored count, and the buffer has to hold all of it, or
      // Heap::Validate would reject the record.
      heap_.reserve(uint32_t(i), uint64_t(std::max<uint32_t>(s.cap, uint32_t(n))) * sizeof(Value));
      std::copy(st.elems.begin() + ptrdiff_t(at), st.elems.begin() + ptrdiff_t(at + n), o.vals());
      o.n = uint32_t(n);
      at += n;
    }
  }
  heap_.sliceCount = st.sliceCount;
  heap_.free.assign(st.free.begin(), st.free.end());
  heap_.live = st.live;
  heap_.bytes = st.bytes;
  heap_.since = st.since;
  VORN_VALIDATE(heap_.Validate());

  cos_.resize(st.cos.size());
  // The offset starts over, now counting through regs.
  at = 0;
  for (size_t i = 0; i < st.cos.size(); i++) {
    const State::co& s = st.cos[i];
    coroutine& c = cos_[i];
    c.gen = s.gen;
    c.live = s.live;
    c.canceled = s.canceled;
    c.state = s.state;
    c.owner = s.owner;
    c.pc = s.pc;
    c.fn = s.fn;
    const size_t n = size_t(st.rlens[i]);
    c.regs.assign(st.regs.begin() + ptrdiff_t(at), st.regs.begin() + ptrdiff_t(at + n));
    at += n;
  }
  cofree_.assign(st.cofree.begin(), st.cofree.end());
  colive_ = st.colive;
}

void Machine::Hash(core::rewind::Hasher& h) const {
  h.String("vm");
  HashValues(h, hostStrings_);
  h.U64(hostNext_);
  h.Int(int64_t(heap_.objs.size()));
  for (size_t i = 0; i < heap_.objs.size(); i++) {
    const object& o = heap_.objs[i];
    const hdr& hd = heap_.hdrs[i];
    h.U32(hd.gen);
    h.Bool(hd.live);
    // A dead record adds just its generation and state, so what its last object left in the mask
    // or buffer cannot change the digest.
    if (!hd.live) continue;
    h.Bool(hd.str);
    h.String(hd.str ? o.text() : std::string_view());
    h.Int(o.width);
    h.U32(o.mask);
    h.Int(o.size);
    h.Int(o.cap);
    HashValues(h, hd.str ? std::span<const Value>() : std::span<const Value>(o.elems()));
  }
  h.Int(int64_t(heap_.free.size()));
  for (uint32_t i : heap_.free) h.U32(i);
  h.Int(heap_.live);
  h.Int(heap_.bytes);
  h.Int(heap_.since);
  h.Int(int64_t(cos_.size()));
  for (const coroutine& c : cos_) {
    h.U32(c.gen);
    h.Bool(c.live);
    if (!c.live) continue;
    h.Bool(c.canceled);
    // The name stands in for the pointer, whose value would differ between processes.
    h.String(c.fn ? std::string_view(c.fn->Name) : std::string_view());
    h.Int(c.pc);
    h.U32(c.owner);
    h.U32(uint32_t(c.state));
    HashValues(h, c.regs);
  }
  h.Int(int64_t(cofree_.size()));
  for (uint32_t i : cofree_) h.U32(i);
  h.Int(colive_);
  // Limits count as state: equal heaps under budgets of 100 and 200 give different digests.
  h.Int(opt_.MaxCallDepth);
  h.U64(opt_.Budget);
  h.Int(opt_.GCThreshold);
}

}  // namespace vorn::script::vm
