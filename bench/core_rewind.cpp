// State-hasher throughput on 8-byte words, the unit every service writes.
#include <benchmark/benchmark.h>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"

// Aliased: `rewind` is also the C stdio function.
namespace vrewind = vorn::core::rewind;
namespace stats = vorn::core::stats;

static void BM_HasherU64Words(benchmark::State& st) {
  const int64_t words = st.range(0);
  vrewind::Hasher h;
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    h.Reset();
    for (int64_t i = 0; i < words; i++) h.U64(uint64_t(i) * 0x9E3779B97F4A7C15ull);
    benchmark::DoNotOptimize(h.Sum());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * words * 8);
  st.counters["allocs"] = benchmark::Counter(double(stats::HeapAllocObjects() - before),
                                             benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HasherU64Words)->Arg(1000)->Arg(100000);
