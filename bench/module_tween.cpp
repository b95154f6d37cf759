// 10,000 running tweens (endless ping-pong legs of OutQuad on transform.position.x of
// 10,000 nodes) and 10,000 endless timers, one service step per iteration, each against
// the floor of a plain loop doing the same easing (or countdown) arithmetic on 10,000
// floats. All report the heap allocations of a warm step (goal: none).
#include <benchmark/benchmark.h>

#include <vector>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/modules/tween/tween.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_tween {

namespace tw = vorn::modules::tween;
namespace curve = vorn::core::curve;

// Steps 10,000 tweens or timers by a fixed sixtieth of a second, through the service or through a
// plain loop over arrays. The loops repeat the service benchmarks' durations, so each pair does
// comparable work. Setup stays outside the timed loop, and the heap counter is read right around
// each step.
constexpr int kCount = 10000;
constexpr float kDt = 1.0f / 60;

void BM_Tweens(benchmark::State& state) {
  auto types = vorn::engine::base::NewTypes();
  auto s = vorn::scene::New(*types);
  tw::Service svc(s.get(), nullptr);
  // Seven leg lengths, from 0.5 to 1.1 seconds, spread the turnarounds over different steps: tween
  // 8 gets 0.6.
  for (int i = 0; i < kCount; i++) {
    auto n = s->Create2D(s->Root(), "n");
    (void)svc.ToFloat(n, "transform.position.x", 10, 0.5f + float(i % 7) * 0.1f,
                      tw::Options{.Ease = curve::Easing::OutQuad, .Legs = -1, .PingPong = true});
  }
  // Four steps cover about 0.07 seconds, less than the shortest leg, so the first turnarounds fall
  // inside the measured steps.
  for (int i = 0; i < 4; i++) svc.Step(false, kDt);
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    svc.Step(false, kDt);
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    steps++;
  }
  // The fallback to 1 avoids dividing by zero if the loop ran no steps.
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
  state.counters["live"] = double(svc.Tweens());
}
BENCHMARK(BM_Tweens)->Unit(benchmark::kMicrosecond);

// The same arithmetic without the service: leg time, ping-pong, easing, lerp, store.
void BM_TweensPlainLoop(benchmark::State& state) {
  std::vector<float> t(kCount, 0), dur(kCount), from(kCount, 0), to(kCount, 10), out(kCount);
  std::vector<char> rev(kCount, 0);
  for (int i = 0; i < kCount; i++) dur[size_t(i)] = 0.5f + float(i % 7) * 0.1f;
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    for (size_t i = 0; i < size_t(kCount); i++) {
      t[i] += kDt;
      // Subtracting the length, instead of resetting to zero, carries the overshoot into the next
      // leg: 0.51 in a 0.5 leg leaves 0.01. It needs positive lengths to end.
      while (t[i] >= dur[i]) {
        t[i] -= dur[i];
        rev[i] = !rev[i];
      }
      const float e = curve::Ease(curve::Easing::OutQuad, t[i] / dur[i]);
      // A reversed leg swaps its ends, so the easing restarts from the far end. Halfway through,
      // OutQuad gives 0.75, so out is 7.5 going forward and 2.5 coming back.
      const float a = rev[i] ? to[i] : from[i], b = rev[i] ? from[i] : to[i];
      out[i] = a + (b - a) * e;
    }
    benchmark::DoNotOptimize(out.data());
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    steps++;
  }
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
}
BENCHMARK(BM_TweensPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_Timers(benchmark::State& state) {
  auto types = vorn::engine::base::NewTypes();
  auto s = vorn::scene::New(*types);
  tw::Service svc(s.get(), nullptr);
  // Five intervals, from 0.25 to 0.45 seconds, keep the timers from all firing on the same step.
  for (int i = 0; i < kCount; i++)
    (void)svc.StartTimer(0.25f + float(i % 5) * 0.05f, tw::TimerOptions{.Repeat = -1});
  for (int i = 0; i < 4; i++) svc.Step(false, kDt);
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    svc.Step(false, kDt);
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    steps++;
  }
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
  state.counters["live"] = double(svc.Timers());
}
BENCHMARK(BM_Timers)->Unit(benchmark::kMicrosecond);

// The same countdown without the service: subtract, fire and re-arm, count.
void BM_TimersPlainLoop(benchmark::State& state) {
  std::vector<float> left(kCount), dur(kCount);
  std::vector<uint32_t> count(kCount, 0);
  for (int i = 0; i < kCount; i++) left[size_t(i)] = dur[size_t(i)] = 0.25f + float(i % 5) * 0.05f;
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    for (size_t i = 0; i < size_t(kCount); i++) {
      left[i] -= kDt;
      // Reaching exactly zero counts as firing. Adding the interval keeps the rhythm: -0.01 with
      // an interval of 0.25 re-arms at 0.24. The loop would fire several times if a step outlasted
      // the interval.
      while (left[i] <= 0) {
        count[i]++;
        left[i] += dur[i];
      }
    }
    // The counts are the loop's visible result; this keeps the compiler from removing the work.
    benchmark::DoNotOptimize(count.data());
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    steps++;
  }
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
}
BENCHMARK(BM_TimersPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_tween
