// The scene's open-addressing hash map for its identity and name indexes: keys and values
// inline in one array (no allocation per entry, so clearing and refilling it, as a
// keyframe restore does, allocates nothing once it has grown), linear probing and
// deletion by shifting back, so no tombstones pile up. A key type names one value as
// "empty" that is never stored (the zero identity, a parent handle of generation 0).
// Internal to the scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

}  // namespace vorn::scene
