// The script heap: strings and slices as records of one object table, addressed by
// index and generation, and the mark stack of the collector.
//
// Rules of this file:
//   1. A heap reference is {A: index << 32 | gen, B: ...}; bit 63 is always clear (the
//      table never exceeds 2^31 records). Coroutine values use the opposite order.
//   2. Records move when the table grows; a string's bytes do not (they live in a buffer
//      of their own), so a text view stays valid until the string's record is freed.
//   3. A slice's logical capacity (`cap`) is what is charged and hashed; the buffer
//      behind it may be larger (a freed record keeps a small buffer for reuse), so
//      reuse never changes a charge or a digest.
//   4. Allocation is refused only while `armed` is above 0 and a limit is set.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vorn/script/vm/value.hpp"

namespace vorn::script::vm {

class Machine;
struct State;

// One heap record.
struct object {
  uint32_t gen = 0;
  bool live = false;
  bool mark = false;
  bool str = false;
  int32_t width = 0;  // values per element of a slice
  uint32_t mask = 0;  // bit c: column c of every element holds a traced reference
  int64_t size = 0;   // bytes charged
  // A string's bytes: slen of them in a buffer of scap.
  std::unique_ptr<char[]> sbuf;
  uint32_t slen = 0;
  uint32_t scap = 0;
  // A slice's stored values; cap is the logical capacity in values.
  std::vector<Value> elems;
  uint32_t cap = 0;

  std::string_view text() const { return {sbuf.get(), slen}; }
};

class Heap {
 public:
  // The record a value names, or nullptr when it fails the reference check.
  object* Ref(Value v) {
    const uint64_t i = v.A >> 32;
    if (v.A == 0 || (v.A >> 63) != 0 || i >= objs.size()) return nullptr;
    object& o = objs[i];
    return o.live && o.gen == static_cast<uint32_t>(v.A) ? &o : nullptr;
  }
  const object* Ref(Value v) const { return const_cast<Heap*>(this)->Ref(v); }

  // Whether an allocation of size bytes would be refused now.
  bool Over(int64_t size) const { return armed > 0 && limit > 0 && bytes + size > limit; }

  // A fresh record of size bytes, or UINT32_MAX when the limit refuses it.
  uint32_t alloc(int64_t size);
  // A new string object; {0, 0} when refused.
  Value newString(std::string_view s);
  // A new empty slice object with room for n elements; {0, 0} when refused.
  Value newSlice(int width, uint32_t mask, int64_t n);
  // Charges added bytes of an object that grew in place.
  void charge(object& o, int64_t add) {
    o.size += add;
    bytes += add;
    since += add;
  }

  std::vector<object> objs;
  std::vector<uint32_t> free;
  int64_t live = 0;
  int64_t sliceCount = 0;
  int64_t bytes = 0;
  int64_t since = 0;
  int64_t limit = 0;
  int armed = 0;
};

// The collector's mark state: the heap being marked and the slices still to scan.
class Marker {
 public:
  // Marks the object v names, if any; slices with traced columns are queued for a scan.
  void Mark(Value v) {
    object* o = h_->Ref(v);
    if (!o || o->mark) return;
    o->mark = true;
    if (!o->str && o->mask != 0) work_.push_back(uint32_t(v.A >> 32));
  }
  // Marks vals[p] for each position p in order; positions past the end are skipped.
  void MarkSlots(std::span<const Value> vals, std::span<const uint16_t> positions) {
    for (uint16_t p : positions)
      if (p < vals.size()) Mark(vals[p]);
  }

 private:
  friend class Machine;
  // Scans queued slices until none is left.
  void drain();

  Heap* h_ = nullptr;
  std::vector<uint32_t> work_;
};

}  // namespace vorn::script::vm
