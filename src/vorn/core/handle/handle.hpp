// Generational handles and the slot arenas that hand them out. A handle is a slot number
// and the slot's generation when the handle was issued, so a stale handle (its record
// freed, even if the slot was reused since) is refused instead of reaching the wrong
// record. Arenas copy and restore whole for rewind and feed their slot bookkeeping to
// the state hasher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/check/check.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/pages/pages.hpp"
#include "vorn/core/rewind/rewind.hpp"

namespace vorn::core::handle {

namespace detail {
// Generations run 1, 2, …, 2^32-1, then 1 again: never 0, which names no record.
constexpr uint32_t NextGen(uint32_t g) { return g == UINT32_MAX ? 1 : g + 1; }
}  // namespace detail

// Called with its context and the old and new capacity of a growing slot list: a plain
// function, so that this widely included header needs no std::function.
struct GrowHook {
  void (*Fn)(void* ctx, int64_t from, int64_t to) = nullptr;
  void* Ctx = nullptr;
};

// A handle to a record of kind Marker: the arena's record type or an empty tag type.
// Generation 0 never names a live record, so the zero handle means "no record".
template <class Marker>
struct Handle {
  uint32_t Index;
  uint32_t Gen;

  bool IsZero() const { return Gen == 0; }
  friend bool operator==(const Handle&, const Handle&) = default;
};

// Records of type T in slots that are reused, each named by a generational handle.
// A record lives in place; its address is stable until the slot list grows.
template <class T>
class Arena {
 public:
  using Handle = handle::Handle<T>;

  // An empty arena with room for reserve slots in every list.
  explicit Arena(size_t reserve = 0) {
    items.reserve(reserve);
    // The records are written slot after slot: a big arena's are faulted in whole huge pages.
    pages::AdviseHuge(items.data(), items.capacity() * sizeof(T));
    gens.reserve(reserve);
    alive.reserve(reserve);
    free.reserve(reserve);
  }

  // Told the old and the new capacity when the slot list is about to grow.
  GrowHook OnGrow;

  // A new record (the zero T) and its handle. Freed slots are reused before the list
  // grows, the last freed first.
  std::pair<Handle, T*> Alloc() {
    uint32_t slot;
    if (!free.empty()) {
      slot = free.back();
      free.pop_back();
    } else {
      slot = grow();
    }
    VORN_ASSERT(!alive[slot], "handle arena: a free slot is live");
    const uint32_t g = detail::NextGen(gens[slot]);
    gens[slot] = g;
    alive[slot] = 1;
    count++;
    VORN_ASSERT(size_t(count) + free.size() == items.size(), "handle arena: live and free slots do not add up");
    return {Handle{slot, g}, &items[slot]};
  }

  // Frees the record of a live handle; false for a zero, stale or out-of-range handle.
  bool Free(Handle h) {
    if (!Valid(h)) return false;
    items[h.Index] = T{};
    alive[h.Index] = 0;
    free.push_back(h.Index);
    count--;
    VORN_ASSERT(size_t(count) + free.size() == items.size(), "handle arena: live and free slots do not add up");
    return true;
  }

  // The record of a live handle, or nullptr.
  T* Get(Handle h) { return Valid(h) ? &items[h.Index] : nullptr; }
  const T* Get(Handle h) const { return Valid(h) ? &items[h.Index] : nullptr; }

  bool Valid(Handle h) const {
    return h.Gen != 0 && h.Index < items.size() && alive[h.Index] && gens[h.Index] == h.Gen;
  }

  // The handle of a live slot; the zero handle for a free or out-of-range slot. Indexes
  // that keep 4-byte slots instead of handles turn them back into handles through it.
  Handle At(uint32_t slot) const { return slot < items.size() && alive[slot] ? Handle{slot, gens[slot]} : Handle{}; }
  // The record in a slot below Slots(), live or free (a free slot's record is the zero T).
  const T& Record(uint32_t slot) const { return items[slot]; }

  // Calls fn(handle, T*) for every live record in ascending slot order. Slots added
  // during the walk are not visited.
  template <class F>
  void Each(F&& fn) {
    const size_t n = items.size();
    for (size_t i = 0; i < n; i++) {
      if (alive[i]) fn(Handle{uint32_t(i), gens[i]}, &items[i]);
    }
  }

  int64_t Len() const { return count; }
  int64_t Slots() const { return int64_t(items.size()); }
  int64_t Cap() const { return int64_t(items.capacity()); }

  // Frees every slot at once. Generations stay, so handles issued before stay invalid;
  // the next Alloc reuses slot 0 first.
  void Clear() {
    free.clear();
    const size_t n = items.size();
    for (size_t i = 0; i < n; i++) {
      items[i] = T{};
      alive[i] = 0;
      free.push_back(uint32_t(n - 1 - i));
    }
    count = 0;
    VORN_VALIDATE(Validate());
  }

  // Makes dst an exact copy of this arena, reusing dst's storage when it is large
  // enough. OnGrow is neither copied nor called.
  void CopyTo(Arena& dst) const {
    if (&dst == this) return;
    copyList(dst.items, items);
    copyList(dst.gens, gens);
    copyList(dst.alive, alive);
    copyList(dst.free, free);
    dst.count = count;
    VORN_VALIDATE(dst.Validate());
  }
  // Makes this arena an exact copy of src.
  void RestoreFrom(const Arena& src) { src.CopyTo(*this); }

  // What is broken in the slot bookkeeping, empty when nothing: the lists have one entry
  // per slot, every slot is live or on the free list exactly once, and count is the
  // number of live slots.
  std::string Validate() const {
    const size_t n = items.size();
    if (gens.size() != n || alive.size() != n) return "handle arena: slot lists differ in length";
    std::vector<uint8_t> seen(n, 0);
    for (uint32_t s : free) {
      if (s >= n) return "handle arena: a free slot is out of range";
      if (alive[s]) return "handle arena: a free slot is live";
      if (seen[s]++) return "handle arena: a slot is free twice";
    }
    int64_t live = 0;
    for (size_t i = 0; i < n; i++) {
      if (alive[i]) {
        live++;
        if (gens[i] == 0) return "handle arena: a live slot has generation 0";
      } else if (!seen[i]) {
        return "handle arena: a dead slot is not on the free list";
      }
    }
    if (live != count) return "handle arena: count is not the number of live slots";
    return {};
  }

  // Writes the slot bookkeeping (not the records: their owners hash what matters).
  void HashTo(rewind::Hasher& h) const {
    h.Int(int64_t(items.size()));
    for (size_t i = 0; i < items.size(); i++) {
      h.U32(gens[i]);
      h.Bool(alive[i] != 0);
    }
    h.Int(int64_t(free.size()));
    for (uint32_t s : free) h.U32(s);
    h.Int(count);
  }

 private:
  // Appends a zero slot and returns its number; the lists grow together, doubling.
  uint32_t grow() {
    const size_t n = items.size();
    if (n > std::numeric_limits<uint32_t>::max()) throw errs::Panic("handle: arena holds 2^32 slots");
    if (n == items.capacity()) {
      const size_t from = items.capacity();
      const size_t to = from == 0 ? 1 : 2 * from;
      if (OnGrow.Fn) OnGrow.Fn(OnGrow.Ctx, int64_t(from), int64_t(to));
      items.reserve(to);
      pages::AdviseHuge(items.data(), items.capacity() * sizeof(T));
      gens.reserve(to);
      alive.reserve(to);
      free.reserve(to);
    }
    items.emplace_back();
    gens.push_back(0);
    alive.push_back(0);
    return uint32_t(n);
  }

  template <class V>
  static void copyList(std::vector<V>& dst, const std::vector<V>& src) {
    if (dst.capacity() < src.capacity()) dst.reserve(src.capacity());
    dst.assign(src.begin(), src.end());
  }

  std::vector<T> items;
  std::vector<uint32_t> gens;
  std::vector<uint8_t> alive;
  std::vector<uint32_t> free;
  int64_t count = 0;
};

}  // namespace vorn::core::handle
