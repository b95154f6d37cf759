// The lock-free sample ring through which a background decoding task feeds a streamed
// voice: one producer writes interleaved frames, one consumer reads or discards them.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::audio::mix {

class Ring {
 public:
  // Room for at least frames frames of channels (2, else 1) channels.
  Ring(int64_t frames, int64_t channels);

  int64_t Channels() const { return ch_; }
  int64_t Cap() const { return int64_t(buf_.size()) / ch_; }
  int64_t Len() const;
  int64_t Free() const { return Cap() - Len(); }

  // Producer: copies whole frames from samples; returns frames written.
  int64_t Write(std::span<const float> samples);
  // Consumer: copies whole frames into dst; returns frames read.
  int64_t Read(std::span<float> dst);
  // Consumer: drops up to n frames; returns frames dropped.
  int64_t Discard(int64_t n);

 private:
  std::vector<float> buf_;
  uint64_t mask_;
  int64_t ch_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

}  // namespace vorn::audio::mix
