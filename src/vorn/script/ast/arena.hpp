// The memory of one file's syntax tree. Nodes, lists and decoded strings are carved out
// of large blocks and released together when the arena goes; a node never moves, so
// later stages may key their tables by node address.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/script/source/source.hpp"

namespace vorn::script::ast {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A new value-initialised T. Everything in an arena is released without running
  // destructors, so T must be trivially destructible.
  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return ::new (alloc(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A list of n null pointers, to be filled by the caller.
  template <class T>
  std::span<T*> NewList(size_t n) {
    if (n == 0) return {};
    auto* p = static_cast<T**>(alloc(n * sizeof(T*), alignof(T*)));
    for (size_t i = 0; i < n; ++i) p[i] = nullptr;
    return {p, n};
  }

  // A list with a copy of items.
  template <class T>
  std::span<T*> List(std::span<T* const> items) {
    if (items.empty()) return {};
    auto* p = static_cast<T**>(alloc(items.size() * sizeof(T*), alignof(T*)));
    std::memcpy(p, items.data(), items.size() * sizeof(T*));
    return {p, items.size()};
  }
  template <class T>
  std::span<T*> List(std::initializer_list<T*> items) {
    return List<T>(std::span<T* const>(items.begin(), items.size()));
  }

  // A copy of s that lives as long as the arena.
  std::string_view Str(std::string_view s) {
    if (s.empty()) return {};
    auto* p = static_cast<char*>(alloc(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Keeps something the tree's views point into (the source text, the interner) alive
  // as long as the arena.
  void Keep(std::shared_ptr<const void> p) { keep_.push_back(std::move(p)); }

  size_t Blocks() const { return blocks_.size(); }
  size_t BytesUsed() const { return used_; }

 private:
  void* alloc(size_t size, size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 16 << 10;
  size_t used_ = 0;
  std::vector<std::shared_ptr<const void>> keep_;
};

}  // namespace vorn::script::ast
