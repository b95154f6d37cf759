// NodeMap: the analysis maps keyed by syntax-node (or record) identity. One check fills
// maps of hundreds of thousands of entries; a node-based hash map spends most of the
// checker's time allocating, rehashing and freeing them. This map keeps its entries in
// insertion order in a deque (stable addresses, one allocation per block of entries)
// and finds them through an open-addressing table of indices.
//
// It offers the subset of std::unordered_map that readers of an analysis use: find,
// contains, at, operator[], size, empty, reserve and iteration (in insertion order).
// References to values stay valid when more entries are added. Nothing is ever erased.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorn::script::checker {

template <class K, class V>
class NodeMap {
 public:
  using key_type = const K*;
  using mapped_type = V;
  using value_type = std::pair<const K* const, V>;
  using iterator = typename std::deque<value_type>::iterator;
  using const_iterator = typename std::deque<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Makes room for n entries without growing the index.
  void reserve(size_t n) {
    size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want > slots_.size()) rebuild(want);
  }

  iterator find(const K* k) {
    size_t i = slot(k);
    return i == kNone ? entries_.end() : entries_.begin() + std::ptrdiff_t(i);
  }
  const_iterator find(const K* k) const {
    size_t i = slot(k);
    return i == kNone ? entries_.end() : entries_.begin() + std::ptrdiff_t(i);
  }
  bool contains(const K* k) const { return slot(k) != kNone; }
  size_t count(const K* k) const { return contains(k) ? 1 : 0; }

  V& at(const K* k) {
    size_t i = slot(k);
    if (i == kNone) throw std::out_of_range("NodeMap::at");
    return entries_[i].second;
  }
  const V& at(const K* k) const {
    size_t i = slot(k);
    if (i == kNone) throw std::out_of_range("NodeMap::at");
    return entries_[i].second;
  }

  // The value of k, made value-initialised when k has none.
  V& operator[](const K* k) {
    if (k == nullptr) throw std::invalid_argument("NodeMap: null key");
    if (2 * (entries_.size() + 1) > slots_.size()) rebuild(slots_.empty() ? 16 : 2 * slots_.size());
    size_t mask = slots_.size() - 1;
    for (size_t h = hash(k) & mask;; h = (h + 1) & mask) {
      Slot& s = slots_[h];
      if (s.key == k) return entries_[s.index].second;
      if (s.key == nullptr) {
        s.key = k;
        s.index = uint32_t(entries_.size());
        entries_.emplace_back(k, V{});
        return entries_.back().second;
      }
    }
  }

 private:
  static constexpr size_t kNone = ~size_t(0);
  struct Slot {
    const K* key = nullptr;
    uint32_t index = 0;
  };

  static size_t hash(const K* k) {
    // Nodes are carved from arenas one after the other, and a check visits them in
    // about that order: keeping neighbouring nodes in neighbouring slots turns the
    // probes into a walk through memory. The high bits are folded in so that blocks
    // far apart do not land on the same slots.
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(k)) >> 3;
    return size_t(x ^ (x >> 20) * 0x9E3779B1u);
  }

  size_t slot(const K* k) const {
    if (slots_.empty() || k == nullptr) return kNone;
    size_t mask = slots_.size() - 1;
    for (size_t h = hash(k) & mask;; h = (h + 1) & mask) {
      const Slot& s = slots_[h];
      if (s.key == k) return s.index;
      if (s.key == nullptr) return kNone;
    }
  }

  void rebuild(size_t n) {
    std::vector<Slot> next(n);
    size_t mask = n - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t h = hash(entries_[i].first) & mask;
      while (next[h].key != nullptr) h = (h + 1) & mask;
      next[h] = Slot{entries_[i].first, uint32_t(i)};
    }
    slots_ = std::move(next);
  }

  std::deque<value_type> entries_;
  std::vector<Slot> slots_;
};

}  // namespace vorn::script::checker
