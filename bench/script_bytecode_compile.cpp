// Compile throughput in MB of source a second on the checker benchmark's generated 2 MB
// typed package: the compiler alone on a ready analysis, and checking plus compiling.
// Parsing happens once, outside the timing. BM_Check of the checker benchmark in the same
// run is the peer: compiling should cost less than checking.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"

// The generated package and its engine surface (bench/script_checker.cpp).
namespace vorn_bench_checker {
const std::vector<std::string>& CheckedPackage();
std::shared_ptr<vorn::script::abi::Table> Host();
}  // namespace vorn_bench_checker

namespace vorn_bench_compile {

using namespace vorn::script;

struct Parsed {
  source::Manager sources;
  std::vector<std::shared_ptr<ast::File>> files;
  std::shared_ptr<abi::Table> host = vorn_bench_checker::Host();
  size_t bytes = 0;
};

const Parsed& Package() {
  static const Parsed* p = [] {
    auto* out = new Parsed;
    const auto& texts = vorn_bench_checker::CheckedPackage();
    for (size_t i = 0; i < texts.size(); ++i) {
      out->files.push_back(parser::ParseSource(out->sources, "game/f" + std::to_string(i) + ".vns", texts[i]).File);
      out->bytes += texts[i].size();
    }
    return out;
  }();
  return *p;
}

std::unique_ptr<checker::Analysis> CheckIt(const Parsed& p) {
  resolver::PackageFiles pf{{"game", p.files}};
  return checker::Check(p.sources, pf, p.host.get(), "game");
}

void Report(benchmark::State& state, const Parsed& p, const compiler::Output& out, uint64_t allocs) {
  state.SetBytesProcessed(int64_t(state.iterations() * p.bytes));
  size_t instrs = 0;
  if (out.Module)
    for (const auto& f : out.Module->Functions) instrs += f.Code.size();
  state.counters["instructions"] = double(instrs);
  state.counters["diags"] = double(out.Diagnostics.size() + (out.Module ? 0 : 1));
  state.counters["allocs_per_instr"] = instrs > 0 ? double(allocs) / double(instrs) : 0;
}

void BM_Compile(benchmark::State& state) {
  const Parsed& p = Package();
  auto a = CheckIt(p);
  compiler::Options opt;
  opt.Sources = &p.sources;
  compiler::Output out;
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    out = compiler::Compile(*a, "game", opt);
    allocs = vorn::core::stats::HeapAllocObjects() - before;
    benchmark::DoNotOptimize(out.Module);
  }
  Report(state, p, out, allocs);
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

void BM_CheckAndCompile(benchmark::State& state) {
  const Parsed& p = Package();
  compiler::Options opt;
  opt.Sources = &p.sources;
  compiler::Output out;
  for (auto _ : state) {
    auto a = CheckIt(p);
    out = compiler::Compile(*a, "game", opt);
    benchmark::DoNotOptimize(out.Module);
    state.PauseTiming();
    a.reset();
    state.ResumeTiming();
  }
  Report(state, p, out, 0);
}
BENCHMARK(BM_CheckAndCompile)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_compile
