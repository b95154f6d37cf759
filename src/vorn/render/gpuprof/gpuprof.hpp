// GPU time of one pass from the device's timer queries: a ring of three queries, so a
// measurement is read a frame or more after it was taken and the CPU never waits. On a
// device without timer queries the profiler is disabled and every operation does nothing.
//
// Per frame: Collect, then at most one Begin/End pair on one pass; LastNS at any time.
#pragma once

#include <array>
#include <cstdint>

#include "vorn/gpu/device.hpp"

namespace vorn::render::gpuprof {

class Profiler {
 public:
  Profiler() = default;
  // Never fails: without timer queries, or when a query cannot be made, it is disabled.
  static Profiler New(gpu::Device& dev, const gpu::Capabilities& caps);

  bool Enabled() const { return enabled_; }
  bool Active() const { return active_; }
  void Begin(gpu::Pass& p);
  void End(gpu::Pass& p);
  void Collect(gpu::Frame& f);
  struct Result {
    uint64_t NS;
    bool Valid;
  };
  Result LastNS() const { return {last_, valid_}; }
  void Close();

 private:
  gpu::Device* dev_ = nullptr;
  gpu::ContextState* context_ = nullptr;
  std::array<gpu::Query, 3> queries_{};
  std::array<bool, 3> pending_{};
  int head_ = 0;
  uint64_t last_ = 0;
  bool valid_ = false;
  bool enabled_ = false;
  bool active_ = false;
  uint64_t generation_ = 0;
};

}  // namespace vorn::render::gpuprof
