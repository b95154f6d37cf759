// Making a coded error, as every failure path does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace errs = vorn::core::errs;

static void BM_ErrsNewThreeFields(benchmark::State& st) {
  std::string path = "res://sprites/hero.png";
  int64_t line = 12;
  // Read once path is built, so the count covers what the loop allocates and leaves out the setup
  // string.
  uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    errs::Error e = errs::New("schema.unknown_type", "nested struct type is not registered", errs::F("path", path), errs::F("line", line),
                              errs::F("ok", false));
    benchmark::DoNotOptimize(e);
  }
  // Average heap allocations per error made; the max keeps the divisor at 1 or more if the loop
  // ran no iterations.
  st.counters["allocs"] =
      double(vorn::core::stats::HeapAllocObjects() - before) / double(std::max<int64_t>(st.iterations(), 1));
}
BENCHMARK(BM_ErrsNewThreeFields);
