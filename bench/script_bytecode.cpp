// Throughput of the module file codec and the verifier on a large module: the sample
// module's functions repeated to about 200k instructions. Peers in the same run: copying
// the module in memory (what decoding must at least do) and one plain pass over every
// instruction word (what verification must at least do).
#include <benchmark/benchmark.h>

#include "vorn/script/bytecode/file.hpp"
#include "vorn/script/bytecode/sample_test.hpp"
#include "vorn/script/verify/verify.hpp"

namespace {

using namespace vorn::script;

const bytecode::Module& Big() {
  static const bytecode::Module m = [] {
    bytecode::Module s = bytecode::testing::Sample();
    const std::vector<bytecode::Function> base = s.Functions;
    // Copies keep their script and calls pointing at the first five; only names differ.
    for (int copy = 1; copy < 1000; ++copy)
      for (const auto& f : base) {
        bytecode::Function g = f;
        g.Name += "_" + std::to_string(copy);
        s.Functions.push_back(std::move(g));
      }
    return s;
  }();
  return m;
}

size_t Instructions(const bytecode::Module& m) {
  size_t n = 0;
  for (const auto& f : m.Functions) n += f.Code.size();
  return n;
}

void BM_Encode(benchmark::State& state) {
  const auto& m = Big();
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = bytecode::Encode(m);
    bytes = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const auto b = bytecode::Encode(Big());
  for (auto _ : state) {
    auto m = bytecode::Decode(b);
    benchmark::DoNotOptimize(m->Functions.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// Peer of decoding: a deep copy of the decoded module allocates the same strings and lists.
void BM_CopyModule(benchmark::State& state) {
  const auto& m = Big();
  const size_t bytes = bytecode::Encode(m).size();
  for (auto _ : state) {
    bytecode::Module c = m;
    benchmark::DoNotOptimize(c.Functions.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_CopyModule)->Unit(benchmark::kMillisecond);

void BM_Verify(benchmark::State& state) {
  const auto& m = Big();
  for (auto _ : state) {
    auto problems = verify::Module(m);
    if (!problems.empty()) state.SkipWithError(problems.front().Message.c_str());
    benchmark::DoNotOptimize(problems.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * Instructions(m)));
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

// Peer of verifying: one pass reading every field of every instruction.
void BM_ScanInstructions(benchmark::State& state) {
  const auto& m = Big();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& f : m.Functions)
      for (bytecode::Instr in : f.Code) sum += uint64_t(in.Op()) + in.A() + in.B() + in.C() + in.Bx();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * Instructions(m)));
}
BENCHMARK(BM_ScanInstructions)->Unit(benchmark::kMillisecond);

}  // namespace
