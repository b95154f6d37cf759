// The scene's open-addressing hash map for its identity and name indexes: keys and values
// inline in one array (no allocation per entry, so clearing and refilling it, as a
// keyframe restore does, allocates nothing once it has grown), linear probing and
// deletion by shifting back, so no tombstones pile up. A key type names one value as
// "empty" that is never stored (the zero identity, a parent handle of generation 0).
// Internal to the scene.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/bits/tagged.hpp"

namespace vorn::scene {

// Traits: static size_t hash(const K&), static bool empty(const K&), static K none().
template <class K, class V, class Traits>
class flatMap {
 public:
  struct slot {
    K key;
    V value;
  };

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The table's bytes, for the keyframes' size accounts.
  size_t bytes() const { return slots_.size() * sizeof(slot); }

  // Room for n entries without growing.
  void reserve(size_t n) {
    size_t cap = 16;
    while (cap * 3 < n * 4) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }

  V* find(const K& k) {
    if (count_ == 0) return nullptr;
    for (size_t i = Traits::hash(k) & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (Traits::empty(s.key)) return nullptr;
      if (s.key == k) return &s.value;
    }
  }
  const V* find(const K& k) const { return const_cast<flatMap*>(this)->find(k); }
  bool contains(const K& k) const { return find(k) != nullptr; }

  // The value of k, made value-initialised when missing.
  V& operator[](const K& k) {
    if ((count_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = Traits::hash(k) & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (Traits::empty(s.key)) {
        s.key = k;
        s.value = V{};
        count_++;
        return s.value;
      }
      if (s.key == k) return s.value;
    }
  }
  void set(const K& k, V v) { (*this)[k] = std::move(v); }

  bool erase(const K& k) {
    if (count_ == 0) return false;
    size_t i = Traits::hash(k) & mask_;
    for (;; i = (i + 1) & mask_) {
      if (Traits::empty(slots_[i].key)) return false;
      if (slots_[i].key == k) break;
    }
    // Shift later entries of the probe run back into the hole.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (Traits::empty(slots_[j].key)) break;
      const size_t home = Traits::hash(slots_[j].key) & mask_;
      // j's entry may move to i when its home does not lie in (i, j] cyclically.
      const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (between) continue;
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
    slots_[i].key = Traits::none();
    slots_[i].value = V{};
    count_--;
    return true;
  }

  // Empties the map keeping its room.
  void clear() {
    if (count_ == 0) return;
    for (slot& s : slots_) s = slot{Traits::none(), V{}};
    count_ = 0;
  }

  template <class Fn>
  void each(Fn&& fn) const {
    for (const slot& s : slots_)
      if (!Traits::empty(s.key)) fn(s.key, s.value);
  }

 private:
  void rehash(size_t cap) {
    std::vector<slot> old(cap, slot{Traits::none(), V{}});
    old.swap(slots_);
    mask_ = cap - 1;
    count_ = 0;
    for (slot& s : old)
      if (!Traits::empty(s.key)) (*this)[s.key] = std::move(s.value);
  }

  std::vector<slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// An open-addressing index of node slots whose keys live in the nodes' own records, so an
// entry is 4 bytes (the slot + 1; 0 is empty) where a map of keys and handles took 24: a
// scene of a few hundred thousand nodes keeps its identity and name indexes in a few
// megabytes. Keys is passed to every call that reads keys: `Key of(uint32_t slot) const`
// reads the key of a slot's record and `static size_t hash(const Key&)`. The key a record
// gives must not change while its slot is in the index: the owner takes the entry out
// before it changes the record and puts it back after.
//
// The table's length is not a power of two: a key's home is its 64-bit hash scaled to the
// length (the high bits of the product), so a reserved index is sized to its entries at
// the load limit of 3/4 instead of up to twice that, which for big scenes is most of the
// table.
//
// An entry's bits above those its slot needs carry the same bits of its key's hash, so a
// probe reads a record (a cache miss of its own, in a table of records much larger than
// the index) only when they agree: a miss, as every new node's identity and name are,
// reads the table alone. The slot field widens as higher slots come in (an index of a few
// hundred thousand nodes keeps 14 bits of hash); from 2^31 slots on no bits are left and
// every probe compares keys.
template <class Keys>
class slotIndex {
 public:
  using Key = typename Keys::Key;
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The table's bytes, for the keyframes' size accounts.
  size_t bytes() const { return slots_.size() * sizeof(uint32_t); }

  // Room for n entries without growing.
  void reserve(size_t n, const Keys& keys) {
    const size_t cap = std::max<size_t>(16, n + n / 3 + 1);
    if (cap > slots_.size()) rehash(cap, &keys);
  }

  // The slot whose record has key k, or kNone.
  uint32_t find(const Key& k, const Keys& keys) const {
    if (count_ == 0) return kNone;
    const uint64_t x = mix(Keys::hash(k));
    const uint32_t tag = uint32_t(x) & ~low_;
    for (size_t i = home(x);; i = next(i)) {
      const uint32_t e = slots_[i];
      if (e == 0) return kNone;
      if ((e & ~low_) == tag && keys.of(slotOf(e)) == k) return slotOf(e);
    }
  }

  // Asks the processor for the table's line where a probe for k starts; changes nothing.
  // An empty table's home is 0.
  void prefetch(const Key& k) const { core::bits::Prefetch(slots_.data() + home(mix(Keys::hash(k)))); }

  // Enters the slot under its record's key; a slot that held that key before leaves.
  void set(uint32_t slot, const Keys& keys) {
    if ((count_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : slots_.size() * 2, &keys);
    if (slot + 1 > low_) core::bits::WidenTagged(slots_, low_, slot + 1);
    const Key k = keys.of(slot);
    const uint64_t x = mix(Keys::hash(k));
    const uint32_t tag = uint32_t(x) & ~low_;
    const uint32_t entry = tag | (slot + 1);
    for (size_t i = home(x);; i = next(i)) {
      uint32_t& e = slots_[i];
      if (e == 0) {
        e = entry;
        count_++;
        return;
      }
      if (e == entry || ((e & ~low_) == tag && keys.of(slotOf(e)) == k)) {
        e = entry;
        return;
      }
    }
  }

  // Takes out the entry of key k; false when none.
  bool erase(const Key& k, const Keys& keys) {
    if (count_ == 0) return false;
    const uint64_t x = mix(Keys::hash(k));
    const uint32_t tag = uint32_t(x) & ~low_;
    size_t i = home(x);
    for (;; i = next(i)) {
      const uint32_t e = slots_[i];
      if (e == 0) return false;
      if ((e & ~low_) == tag && keys.of(slotOf(e)) == k) break;
    }
    // Shift later entries of the probe run back into the hole.
    for (size_t j = next(i);; j = next(j)) {
      if (slots_[j] == 0) break;
      const size_t h = home(mix(Keys::hash(keys.of(slotOf(slots_[j])))));
      // j's entry may move to i when its home does not lie in (i, j] cyclically.
      const bool between = i <= j ? (h > i && h <= j) : (h > i || h <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = 0;
    count_--;
    return true;
  }

  // Empties the index keeping its room.
  void clear() {
    if (count_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), 0u);
    count_ = 0;
  }

  // Calls fn with each slot in the index.
  template <class Fn>
  void each(Fn&& fn) const {
    for (uint32_t e : slots_)
      if (e != 0) fn(slotOf(e));
  }

  // The table as it is, and a table taken from another index of the same records: a
  // keyframe keeps the table and puts it back with the records it was built over.
  struct image {
    std::vector<uint32_t> slots;
    size_t count = 0;
    uint32_t low = 0;
  };
  void saveTo(image& out) const {
    out.slots.assign(slots_.begin(), slots_.end());
    out.count = count_;
    out.low = low_;
  }
  void restoreFrom(const image& in) {
    slots_.assign(in.slots.begin(), in.slots.end());
    count_ = in.count;
    low_ = in.low;
  }

  // What is wrong with the table, "" when nothing: every entry is found from its own
  // record's key and carries that key's hash bits, and the count matches.
  std::string check(const Keys& keys, uint32_t slots) const {
    size_t n = 0;
    for (uint32_t e : slots_) {
      if (e == 0) continue;
      n++;
      if ((e & low_) == 0) return "an index entry without a slot";
      if (slotOf(e) >= slots) return "an index entry names a slot past the arena";
      if ((e & ~low_) != (uint32_t(mix(Keys::hash(keys.of(slotOf(e))))) & ~low_))
        return "an index entry's hash bits differ from its key's";
      if (find(keys.of(slotOf(e)), keys) != slotOf(e)) return "an index entry is not found by its own key";
    }
    return n == count_ ? std::string() : std::string("the index count differs from its entries");
  }

 private:
  static constexpr uint32_t kFirstLow = (1u << 16) - 1;  // slots below 2^16 - 1 to begin with

  // A multiplication that carries every bit of the hash into the high bits, which give
  // the home, and into the low ones, whose top bits an entry keeps.
  static uint64_t mix(size_t h) { return uint64_t(h) * 0x9E3779B97F4A7C15ull; }
  // The mixed hash scaled to the table's length.
  size_t home(uint64_t x) const { return size_t((unsigned __int128)x * slots_.size() >> 64); }
  size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  uint32_t slotOf(uint32_t e) const { return (e & low_) - 1; }

  void rehash(size_t cap, const Keys* keys) {
    std::vector<uint32_t> old(cap, 0u);
    old.swap(slots_);
    for (uint32_t e : old) {
      if (e == 0) continue;
      for (size_t i = home(mix(Keys::hash(keys->of(slotOf(e)))));; i = next(i)) {
        if (slots_[i] == 0) {
          slots_[i] = e;
          break;
        }
      }
    }
  }

  std::vector<uint32_t> slots_;
  size_t count_ = 0;
  uint32_t low_ = kFirstLow;  // the bits of an entry that hold its slot + 1
};

}  // namespace vorn::scene
