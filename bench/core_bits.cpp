// Radix sort of 100k 64-bit keys with a reused scratch list, against std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vorn/core/bits/radix.hpp"

namespace bits = vorn::core::bits;

namespace {

constexpr size_t kKeys = 100000;

std::vector<uint64_t> randomKeys(bool packed) {
  std::mt19937_64 gen(1);
  std::vector<uint64_t> k(kKeys);
  // Packed draw keys: a layer and material in the high bits, depth below, the rest 0.
  for (auto& v : k) v = packed ? (gen() & 0xFF0000FFFFFF0000ull) : gen();
  return k;
}

void BM_RadixSort64(benchmark::State& st) {
  const auto src = randomKeys(st.range(0) != 0);
  std::vector<uint64_t> keys(kKeys), scratch(kKeys);
  for (auto _ : st) {
    st.PauseTiming();
    keys = src;
    st.ResumeTiming();
    benchmark::DoNotOptimize(bits::RadixSort64(keys, scratch).data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kKeys));
}
BENCHMARK(BM_RadixSort64)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StdSort(benchmark::State& st) {
  const auto src = randomKeys(st.range(0) != 0);
  std::vector<uint64_t> keys(kKeys);
  for (auto _ : st) {
    st.PauseTiming();
    keys = src;
    st.ResumeTiming();
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kKeys));
}
BENCHMARK(BM_StdSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
