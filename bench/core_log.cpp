// A log call below the logger's level: one atomic load, no time stamp, no lock, no
// formatting.
#include <benchmark/benchmark.h>

#include "vorn/core/log/log.hpp"

namespace vlog = vorn::core::log;

static void BM_LogBelowLevel(benchmark::State& st) {
  auto l = vlog::Nop();
  l->SetLevel(vlog::Level::WARN);
  auto ch = l->With("engine");
  int64_t i = 0;
  for (auto _ : st) {
    ch.Debug("frame", vlog::F("n", i));
    benchmark::ClobberMemory();
    i++;
  }
}
BENCHMARK(BM_LogBelowLevel);

static void BM_LogBelowLevelNoFields(benchmark::State& st) {
  auto l = vlog::Nop();
  l->SetLevel(vlog::Level::WARN);
  for (auto _ : st) {
    l->Log("engine", vlog::Level::INFO, "frame");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LogBelowLevelNoFields);
