// Arena operations, and copy and restore of a 100k-slot arena into warm storage, which
// must not allocate (the allocs counter reports heap allocations per iteration).
#include <benchmark/benchmark.h>

#include <vector>

#include "vorn/core/handle/handle.hpp"
#include "vorn/core/stats/metrics.hpp"

namespace handle = vorn::core::handle;
namespace stats = vorn::core::stats;

namespace {

struct Node {
  float x, y, rot;
  uint32_t parent, name;
};
using Arena = handle::Arena<Node>;

constexpr int kSlots = 100000;

Arena filled() {
  Arena a(kSlots);
  std::vector<Arena::Handle> hs;
  hs.reserve(kSlots);
  for (int i = 0; i < kSlots; i++) hs.push_back(a.Alloc().first);
  for (int i = 0; i < kSlots; i += 3) a.Free(hs[i]);  // a realistic free list
  return a;
}

void BM_ArenaAllocFree(benchmark::State& st) {
  Arena a(1024);
  for (int i = 0; i < 512; i++) a.Alloc();
  for (auto _ : st) {
    auto [h, r] = a.Alloc();
    benchmark::DoNotOptimize(r);
    a.Free(h);
  }
}
BENCHMARK(BM_ArenaAllocFree);

void BM_ArenaGet(benchmark::State& st) {
  Arena a(kSlots);
  std::vector<Arena::Handle> hs;
  for (int i = 0; i < kSlots; i++) hs.push_back(a.Alloc().first);
  size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(a.Get(hs[i]));
    i = (i + 7919) % hs.size();
  }
}
BENCHMARK(BM_ArenaGet);

void BM_ArenaCopyRestore100k(benchmark::State& st) {
  Arena a = filled();
  Arena key;
  a.CopyTo(key);  // warm the keyframe's storage
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    a.CopyTo(key);
    a.RestoreFrom(key);
    benchmark::ClobberMemory();
  }
  st.counters["allocs"] = benchmark::Counter(double(stats::HeapAllocObjects() - before),
                                             benchmark::Counter::kAvgIterations);
  st.SetItemsProcessed(int64_t(st.iterations()) * kSlots * 2);
}
BENCHMARK(BM_ArenaCopyRestore100k)->Unit(benchmark::kMicrosecond);

}  // namespace
