// Storage of parsed documents. The reader places every list of a document (attributes,
// fields, children, list items, struct fields) in one arena, so reading allocates a few
// large blocks instead of one block per list, and freeing a document frees those blocks.
//
// Lists are vectors whose allocator refers to the arena that made them. The allocator
// counts as a reference, so an arena lives as long as any list of its document, wherever
// the list was moved; copies of lists are made on the heap and share nothing with the
// arena. Once a document is read its arena is sealed: lists that grow later take their
// new storage from the heap, so editing a document never makes its arena grow.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorn::format::vntext {

class Arena {
 public:
  // A new arena holding one reference; the first block is sized after hint bytes.
  static Arena* New(size_t hint);

  // While the reader fills an arena no other thread can see it, so the count is kept
  // with plain loads and stores; once sealed it is atomic.
  void Ref() noexcept {
    if (sealed_) {
      refs_.fetch_add(1, std::memory_order_relaxed);
    } else {
      refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  void Unref() noexcept {
    int64_t left;
    if (sealed_) {
      left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    } else {
      left = refs_.load(std::memory_order_relaxed) - 1;
      refs_.store(left, std::memory_order_relaxed);
    }
    if (left == 0) delete this;
  }

  // Memory for n bytes aligned to 8: from the arena's blocks until it is sealed, from the
  // heap after. Every piece carries a word in front that says which.
  void* Allocate(size_t n) {
    if (sealed_) return fromHeap(n);
    size_t need = kHeader + ((n + 7) & ~size_t(7));
    if (size_t(end_ - cur_) < need) return allocateSlow(n);
    auto* head = reinterpret_cast<uint64_t*>(cur_);
    *head = kInArena;
    cur_ += need;
    return head + 1;
  }
  // Arena memory is released with the arena; heap memory is freed at once.
  static void Deallocate(void* p) noexcept {
    auto* head = static_cast<uint64_t*>(p) - 1;
    if (*head == kOnHeap) ::operator delete(head);
  }
  // Ends the reader's use: from now on Allocate takes memory from the heap and the count
  // is atomic, as the document may travel to other threads. Called by the thread that
  // made the arena, before the document leaves it.
  void Seal() noexcept { sealed_ = true; }
  // When no one but the caller, who holds `held` references, refers to the arena any
  // more: forgets everything allocated, keeps the first block, unseals it and answers
  // true; otherwise changes nothing. A reader of many small documents in a row reuses one
  // arena so, instead of allocating and freeing one for each.
  bool Rewind(int64_t held) noexcept;

 private:
  static constexpr size_t kHeader = 8;
  static constexpr uint64_t kInArena = 0x61726e61;  // "arna"
  static constexpr uint64_t kOnHeap = 0x68656170;   // "heap"

  explicit Arena(size_t first) : next_(first), first_(first) {}
  ~Arena();
  void* allocateSlow(size_t n);
  static void* fromHeap(size_t n) {
    auto* head = static_cast<uint64_t*>(::operator new(kHeader + n));
    *head = kOnHeap;
    return head + 1;
  }

  std::atomic<int64_t> refs_{1};
  bool sealed_ = false;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t next_;
  const size_t first_;        // the size asked of the first block
  char* kept_ = nullptr;      // the first block that is not a large list's own
  size_t keptSize_ = 0;
  std::vector<char*> blocks_;
};

// The allocator of the model's lists: an arena's memory when made with an arena (by the
// reader), the heap otherwise. A copied list always lands on the heap.
template <class T>
class DocAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;
  using is_always_equal = std::false_type;

  DocAllocator() noexcept = default;
  explicit DocAllocator(Arena* a) noexcept : a_(a) {
    if (a_) a_->Ref();
  }
  DocAllocator(const DocAllocator& o) noexcept : DocAllocator(o.a_) {}
  template <class U>
  DocAllocator(const DocAllocator<U>& o) noexcept : DocAllocator(o.arena()) {}
  // Moves hand the reference over, so moving lists and values costs no count updates.
  // A moved-from allocator allocates from the heap; the vectors of this model only move
  // an allocator together with the storage it made, so nothing is freed by the wrong one.
  DocAllocator(DocAllocator&& o) noexcept : a_(std::exchange(o.a_, nullptr)) {}
  DocAllocator& operator=(const DocAllocator& o) noexcept {
    DocAllocator tmp(o);
    std::swap(a_, tmp.a_);
    return *this;
  }
  DocAllocator& operator=(DocAllocator&& o) noexcept {
    std::swap(a_, o.a_);
    return *this;
  }
  ~DocAllocator() {
    if (a_) a_->Unref();
  }

  T* allocate(size_t n) {
    static_assert(alignof(T) <= 8, "arena memory is aligned to 8");
    if (!a_) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(a_->Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    if (!a_) {
      ::operator delete(p);
    } else {
      Arena::Deallocate(p);
    }
  }
  DocAllocator select_on_container_copy_construction() const { return DocAllocator(); }

  Arena* arena() const { return a_; }
  template <class U>
  friend bool operator==(const DocAllocator& a, const DocAllocator<U>& b) {
    return a.a_ == b.arena();
  }

 private:
  Arena* a_ = nullptr;
};

}  // namespace vorn::format::vntext
