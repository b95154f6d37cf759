// The allocation counter: replacements of the global operator new and delete that count
// every allocation with relaxed atomics and pass the memory to malloc. They live in the
// same translation unit as the metric readers, so a program that reads the counts
// always links the counting allocator.
#include "vorn/core/stats/metrics.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace vorn::core::stats {

namespace {

// Objects and bytes are bumped together, so they share one cache line.
struct alignas(64) Counts {
  std::atomic<uint64_t> objects{0};
  std::atomic<uint64_t> bytes{0};
};
// Constant initialisation makes the counters ready before any dynamic initialiser runs, since
// those may already allocate.
constinit Counts counts;

// Relaxed order keeps each total exact but orders nothing else. The two additions are separate, so
// a reader on another thread may see the object counted before its bytes.
inline void count(size_t n) {
  counts.objects.fetch_add(1, std::memory_order_relaxed);
  counts.bytes.fetch_add(n, std::memory_order_relaxed);
}

// Follows the contract of operator new: when malloc fails, the installed new handler runs and the
// request is tried again, until it succeeds, the handler throws or no handler is left. Only a
// success is counted.
void* allocate(size_t n) {
  // malloc(0) may return null, which would look like a failure. An empty request therefore counts
  // as one object of one byte.
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) {
      count(n);
      return p;
    }
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* allocateAligned(size_t n, std::align_val_t al) {
  // posix_memalign needs a power of two that is a multiple of the pointer size. With 8-byte
  // pointers, an alignment of 4 is raised to 8, while 64 stays 64.
  const size_t a = std::max(size_t(al), sizeof(void*));
  if (n == 0) n = 1;
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, a, n) == 0) {
      count(n);
      return p;
    }
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

// The nothrow forms report failure by a null pointer. Everything is caught, including what a new
// handler throws, because an exception leaving a noexcept function would end the program.
template <class F>
void* noThrow(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

uint64_t HeapAllocObjects() { return counts.objects.load(std::memory_order_relaxed); }
uint64_t HeapAllocBytes() { return counts.bytes.load(std::memory_order_relaxed); }

// The name is kept as a view, so its characters must outlive the Metric. A name that matches none
// of the three leaves the kind Unknown.
Metric::Metric(std::string_view name) : name_(name), kind_(Kind::Unknown) {
  if (name == kHeapAllocsObjects) kind_ = Kind::Objects;
  else if (name == kHeapAllocsBytes) kind_ = Kind::Bytes;
  else if (name == kGCCycles) kind_ = Kind::Cycles;
}

std::optional<uint64_t> Metric::Read() const {
  switch (kind_) {
    case Kind::Objects: return HeapAllocObjects();
    case Kind::Bytes: return HeapAllocBytes();
    // Zero is a real reading here, unlike the nullopt of an unknown name.
    case Kind::Cycles: return 0;
    case Kind::Unknown: break;
  }
  return std::nullopt;
}

}  // namespace vorn::core::stats

namespace st = vorn::core::stats;

// Each form calls the allocator directly instead of another operator new, so one request is
// counted once.
void* operator new(size_t n) { return st::allocate(n); }
void* operator new[](size_t n) { return st::allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return st::noThrow([n] { return st::allocate(n); }); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return st::noThrow([n] { return st::allocate(n); }); }
void* operator new(size_t n, std::align_val_t a) { return st::allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return st::allocateAligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return st::noThrow([n, a] { return st::allocateAligned(n, a); });
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return st::noThrow([n, a] { return st::allocateAligned(n, a); });
}

// Every delete form can end in free, which takes memory from malloc and posix_memalign alike and
// ignores null. The counts are left alone, so they only grow.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
