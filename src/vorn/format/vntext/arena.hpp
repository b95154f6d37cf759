// Storage of parsed documents. The reader places every list of a document (attributes,
// fields, children, list items, struct fields) in one arena, so reading allocates a few
// large blocks instead of one block per list, and freeing a document frees those blocks.
//
// Lists are vectors with a stateless allocator: every piece of storage carries a word in
// front naming the arena it came from, or none for the heap. A piece of an arena counts as
// a reference to it, so an arena lives as long as any list holding its storage, wherever
// the list was moved; copies of lists are made on the heap and share nothing with the
// arena. The reader lends its arena to the allocator only while it sizes a list; at any
// other time lists take heap storage, so a document edited later never makes its arena
// grow. Once a document is read its arena is sealed and its count becomes atomic.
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
  // A new arena holding one reference (its maker's); the first block is sized after hint
  // bytes.
  static Arena* New(size_t hint);

  // While the reader fills an arena no other thread can see it, so the count is kept
  // with plain loads and stores; once sealed it is atomic.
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

  // Memory for n bytes aligned to 8 from the arena's blocks, holding a reference until
  // it is given back. Only the thread filling an unsealed arena calls this.
  void* Allocate(size_t n) {
    size_t need = kHeader + ((n + 7) & ~size_t(7));
    if (size_t(end_ - cur_) < need) return allocateSlow(n);
    auto* head = reinterpret_cast<Arena**>(cur_);
    *head = this;
    cur_ += need;
    refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return head + 1;
  }
  // Memory for n bytes from the heap, marked as such.
  static void* AllocateHeap(size_t n) {
    auto* head = static_cast<Arena**>(::operator new(kHeader + n));
    *head = nullptr;
    return head + 1;
  }
  // Gives back a piece from either: heap memory is freed at once, arena memory drops its
  // reference and goes with the arena.
  static void Deallocate(void* p) noexcept {
    auto* head = static_cast<Arena**>(p) - 1;
    if (Arena* a = *head) {
      a->Unref();
    } else {
      ::operator delete(head);
    }
  }
  // Ends the reader's use: the count turns atomic, as the document may travel to other
  // threads. Called by the thread that made the arena, before the document leaves it.
  void Seal() noexcept { sealed_ = true; }
  // When no one but the caller, who holds `held` references, refers to the arena any
  // more: forgets everything allocated, keeps the first block, unseals it and answers
  // true; otherwise changes nothing. A reader of many small documents in a row reuses one
  // arena so, instead of allocating and freeing one for each.
  bool Rewind(int64_t held) noexcept;

  // The arena list storage comes from on this thread while the scope lasts (the reader
  // sizing a list); without one it comes from the heap.
  class Lend {
   public:
    explicit Lend(Arena* a) noexcept : prev_(std::exchange(lent_, a)) {}
    ~Lend() { lent_ = prev_; }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

   private:
    Arena* prev_;
  };
  static Arena* Lent() noexcept { return lent_; }

 private:
  static constexpr size_t kHeader = 8;

  explicit Arena(size_t first) : next_(first), first_(first) {}
  ~Arena();
  void* allocateSlow(size_t n);

  static constinit thread_local inline Arena* lent_ = nullptr;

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

// The allocator of the model's lists: the lent arena's memory while the reader sizes a
// list, the heap otherwise. Any piece may be given back through any allocator.
template <class T>
class DocAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::true_type;

  DocAllocator() noexcept = default;
  template <class U>
  DocAllocator(const DocAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= 8, "arena memory is aligned to 8");
    if (Arena* a = Arena::Lent()) return static_cast<T*>(a->Allocate(n * sizeof(T)));
    return static_cast<T*>(Arena::AllocateHeap(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { Arena::Deallocate(p); }

  template <class U>
  friend bool operator==(const DocAllocator&, const DocAllocator<U>&) {
    return true;
  }
};

}  // namespace vorn::format::vntext
