/*
 * Turns cumulative metric readings into differences per frame, and frame times into a rate
 * averaged over a window.
 */
#include "vorn/core/stats/stats.hpp"

namespace vorn::core::stats {

Counter::Counter(double window, const Names& names)
    : Window(window), samples{Metric(names[0]), Metric(names[1]), Metric(names[2])} {}

void Counter::Sample(Frame& f) {
  std::array<uint64_t, 3> cur;
  for (size_t i = 0; i < cur.size(); i++) cur[i] = samples[i].Read().value_or(0);
  if (primed) {
    f.Allocs = cur[0] - prev[0];
    f.AllocBytes = cur[1] - prev[1];
    f.GCPauses = uint32_t(cur[2] - prev[2]);
  }
  prev = cur;
  primed = true;

  fpsTime += f.FrameTime;
  fpsCount++;
  // With a window of 0.5 and frames of 0.1 s, the fifth sample gives 5 / 0.5 = 10. The check for
  // positive time prevents division by zero.
  if (fpsTime >= Window && fpsTime > 0) {
    fps = double(fpsCount) / fpsTime;
    fpsTime = 0;
    fpsCount = 0;
  }
  f.FPS = fps;
}

}  // namespace vorn::core::stats
