/*
 * Carries interleaved floats from one producer to one consumer through a power-of-two buffer.
 * head_ and tail_ count floats and keep growing; they are masked only for indexing, so their
 * difference is the fill level and a full buffer stays distinct from an empty one. Write copies
 * first and then stores tail_ with release, which Read acquires; head_ hands freed space back the
 * same way.
 */
#include "vorn/audio/mix/ring.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/core/check/check.hpp"

namespace vorn::audio::mix {

Ring::Ring(int64_t frames, int64_t channels) : ch_(channels == 2 ? 2 : 1) {
  uint64_t want = uint64_t(std::max<int64_t>(frames, 0)) * uint64_t(ch_);
  // The power-of-two size lets a mask replace a modulo, so capacity may exceed the request: 1000
  // stereo frames want 2000 floats and get 2048.
  uint64_t n = 2;
  while (n < want) n <<= 1;
  buf_.assign(n, 0.0f);
  mask_ = n - 1;
}

int64_t Ring::Len() const {
  return int64_t(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire)) / ch_;
}

int64_t Ring::Write(std::span<const float> samples) {
  if (samples.empty()) return 0;
  uint64_t t = tail_.load(std::memory_order_relaxed);
  uint64_t h = head_.load(std::memory_order_acquire);
  int64_t room = int64_t(buf_.size() - (t - h));
  int64_t n = std::min<int64_t>(room, int64_t(samples.size()));
  n -= n % ch_;
  if (n <= 0) return 0;
  uint64_t at = t & mask_;
  // At index 2040 of 2048, 20 floats split into 8 at the end and 12 at the start.
  int64_t first = std::min<int64_t>(n, int64_t(buf_.size() - at));
  std::memcpy(buf_.data() + at, samples.data(), size_t(first) * sizeof(float));
  if (n > first) std::memcpy(buf_.data(), samples.data() + first, size_t(n - first) * sizeof(float));
  tail_.store(t + uint64_t(n), std::memory_order_release);
  VORN_ASSERT((t + uint64_t(n)) - h <= buf_.size(), "ring overfilled");
  return n / ch_;
}

int64_t Ring::Read(std::span<float> dst) {
  uint64_t h = head_.load(std::memory_order_relaxed);
  uint64_t t = tail_.load(std::memory_order_acquire);
  int64_t n = std::min<int64_t>(int64_t(t - h), int64_t(dst.size()));
  n -= n % ch_;
  if (n <= 0) return 0;
  uint64_t at = h & mask_;
  int64_t first = std::min<int64_t>(n, int64_t(buf_.size() - at));
  std::memcpy(dst.data(), buf_.data() + at, size_t(first) * sizeof(float));
  if (n > first) std::memcpy(dst.data() + first, buf_.data(), size_t(n - first) * sizeof(float));
  head_.store(h + uint64_t(n), std::memory_order_release);
  return n / ch_;
}

int64_t Ring::Discard(int64_t n) {
  if (n <= 0) return 0;
  int64_t m = std::min(n, Len());
  head_.fetch_add(uint64_t(m * ch_), std::memory_order_release);
  return m;
}

}  // namespace vorn::audio::mix
