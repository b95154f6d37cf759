// Bounded single-producer single-consumer queues: a power-of-two slot count, counters
// that only grow, each on its own cache line, and the slot written before its counter is
// published.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

namespace vorn::audio::mix {

template <class T>
class Spsc {
 public:
  explicit Spsc(uint64_t wish) : buf_(std::bit_ceil(wish < 1 ? uint64_t(1) : wish)), mask_(buf_.size() - 1) {}

  uint64_t Slots() const { return buf_.size(); }
  uint64_t Len() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }

  // Producer side.
  bool Push(const T& v) {
    uint64_t t = tail_.load(std::memory_order_relaxed);
    uint64_t h = head_.load(std::memory_order_acquire);
    if (t - h == buf_.size()) return false;
    buf_[t & mask_] = v;
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }

  // Consumer side.
  bool Pop(T& out) {
    uint64_t h = head_.load(std::memory_order_relaxed);
    uint64_t t = tail_.load(std::memory_order_acquire);
    if (h == t) return false;
    T& slot = buf_[h & mask_];
    out = slot;
    slot = T{};
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

 private:
  std::vector<T> buf_;
  uint64_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

}  // namespace vorn::audio::mix
