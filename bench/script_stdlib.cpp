// The base script library's call cost: one maths-heavy script loop written twice, once
// calling vorn/math (Lerp, Clamp, Abs, Dot: four host calls an iteration) and once with
// the same arithmetic inline, plus the loop in C++ as the floor. The ratio of the first
// two is the price of a library call against the language's own operators.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/stdlib/stdlib.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn_bench_stdlib {

using namespace vorn::script;
namespace mx = vorn::core::mathx;

constexpr int64_t kIterations = 100000;

const char* const kLoops = R"(package game

import "vorn/math"

func WithLib(n int) float {
	s := float(0)
	a := Vec2{1, 2}
	for i := 0; i < n; i++ {
		x := float(i) * 0.001
		y := math.Clamp(math.Lerp(0, 10, x), 0, 5)
		s += y + math.Abs(x - 0.5) + math.Dot(a, Vec2{x, 1})
	}
	return s
}

func Inline(n int) float {
	s := float(0)
	a := Vec2{1, 2}
	for i := 0; i < n; i++ {
		x := float(i) * 0.001
		y := 0 + (10 - 0) * x
		if y < 0 {
			y = 0
		}
		if y > 5 {
			y = 5
		}
		d := x - 0.5
		if d < 0 {
			d = -d
		}
		b := Vec2{x, 1}
		s += y + d + (a.X*b.X + a.Y*b.Y)
	}
	return s
}
)";

// The library installed, the loops compiled and loaded once for every benchmark.
struct loops {
  bind::Registry reg;
  bind::Ctx ctx;
  vm::Machine m;
  vm::Module* mod = nullptr;

  static vm::Options opts() {
    vm::Options o;
    o.Budget = uint64_t(1) << 40;
    return o;
  }

  loops() : m(opts()) {
    vorn::script::stdlib::InstallBase(reg, 1, false);
    (void)reg.Freeze();
    source::Manager sources;
    auto parsed = parser::ParseSource(sources, "game/loops.vns", kLoops);
    resolver::PackageFiles files{{"game", {parsed.File}}};
    auto a = checker::Check(sources, files, &reg.Surface(), "game");
    if (!a->Diagnostics.empty()) return;
    compiler::Options co;
    auto out = compiler::Compile(*a, "game", co);
    if (!out.Module) return;
    m.Env = &ctx;
    auto loaded = m.Load(*out.Module, reg.Resolver());
    if (loaded) mod = *loaded;
  }
};

loops& Loops() {
  static loops l;
  return l;
}

void runScript(benchmark::State& state, const char* fn) {
  loops& l = Loops();
  if (!l.mod) {
    state.SkipWithError("the benchmark script did not compile");
    return;
  }
  const vm::Func* f = l.mod->Func(fn);
  const vm::Value n = vm::Int(kIterations);
  float sum = 0;
  for (auto _ : state) {
    auto r = l.m.Call(f, std::span<const vm::Value>(&n, 1));
    if (!r) {
      state.SkipWithError(r.error().Text().c_str());
      return;
    }
    sum = (*r)[0].Float();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["sum"] = sum;
  state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_StdlibLoopCallingMath(benchmark::State& state) { runScript(state, "WithLib"); }
void BM_StdlibLoopInline(benchmark::State& state) { runScript(state, "Inline"); }

// The same loop in C++ with the engine's maths: what neither script can beat.
void BM_StdlibLoopCxxFloor(benchmark::State& state) {
  float sum = 0;
  for (auto _ : state) {
    float s = 0;
    const mx::Vec2 a{1, 2};
    int64_t n = kIterations;
    benchmark::DoNotOptimize(n);
    for (int64_t i = 0; i < n; ++i) {
      const float x = float(i) * 0.001f;
      const float y = mx::Clamp(mx::Lerp(0, 10, x), 0.0f, 5.0f);
      s += y + mx::Abs(x - 0.5f) + a.Dot({x, 1});
    }
    sum = s;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["sum"] = sum;
  state.SetItemsProcessed(state.iterations() * kIterations);
}

BENCHMARK(BM_StdlibLoopCallingMath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdlibLoopInline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdlibLoopCxxFloor)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_stdlib
