// Statistics of one frame and the counter that samples the run time's allocation and
// collection figures and the frame rate for them. The engine fills one Frame per frame;
// the profiler shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vorn/core/stats/metrics.hpp"

namespace vorn::core::stats {

struct Frame {
  double FrameTime;   // seconds
  double UpdateTime;  // seconds
  double RenderTime;  // seconds
  double FPS;         // frames per second over the counter's window
  uint32_t DrawCalls;
  uint32_t Vertices;
  uint32_t Triangles;
  uint32_t TexSwitches;
  uint64_t Allocs;      // heap allocations since the previous sample
  uint64_t AllocBytes;  // bytes allocated since the previous sample
  uint32_t GCPauses;    // collection cycles completed since the previous sample

  // Clears the renderer's counts.
  void ResetGPU() { DrawCalls = Vertices = Triangles = TexSwitches = 0; }
};

// Samples allocations, collection cycles and the frame rate once per frame. Not locked:
// it belongs to one owner on one thread.
class Counter {
 public:
  // The metrics in order: heap allocations, heap bytes allocated, collection cycles.
  using Names = std::array<std::string_view, 3>;
  static constexpr Names kDefaultNames{kHeapAllocsObjects, kHeapAllocsBytes, kGCCycles};

  explicit Counter(double window, const Names& names = kDefaultNames);

  // Fills Allocs, AllocBytes and GCPauses (from the second sample on) and FPS of a
  // frame whose FrameTime is set.
  void Sample(Frame& f);

  // The rate window in seconds.
  double Window;

 private:
  std::array<Metric, 3> samples;
  std::array<uint64_t, 3> prev{};
  bool primed = false;
  double fpsTime = 0;
  int64_t fpsCount = 0;
  double fps = 0;
};

// The engine's counter: the standard metrics with the given rate window.
inline Counter NewCounter(double window) { return Counter(window); }

}  // namespace vorn::core::stats
