// Evaluation cost of curves: keyed curves of a few and of many keys, and presets.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vorn/core/curve/curve.hpp"

namespace curve = vorn::core::curve;

namespace {

curve::Curve RandomCurve(int keys, curve::Interp interp) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> val(-1, 1);
  std::vector<curve::Key> ks;
  for (int i = 0; i < keys; ++i) ks.push_back({float(i), val(rng), 0, 0, interp, curve::Tangent::Auto});
  curve::Curve c = curve::Keyed(ks);
  c.Pre = curve::Wrap::PingPong;
  c.Post = curve::Wrap::Loop;
  return c;
}

std::vector<float> Inputs(float lo, float hi) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> xs(4096);
  for (float& x : xs) x = d(rng);
  return xs;
}

// Keys per curve as the argument; inputs span twice the key range so wrapping runs too.
void BM_CurveEvalBezier(benchmark::State& state) {
  int n = int(state.range(0));
  curve::Curve c = RandomCurve(n, curve::Interp::Bezier);
  auto xs = Inputs(-float(n) / 2, float(n) * 1.5f);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Eval(xs[i++ & 4095]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CurveEvalBezier)->Arg(4)->Arg(16)->Arg(256);

void BM_CurveEvalLinearInside(benchmark::State& state) {
  curve::Curve c = RandomCurve(16, curve::Interp::Linear);
  auto xs = Inputs(0, 15);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Eval(xs[i++ & 4095]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CurveEvalLinearInside);

// Preset index as the argument: outQuad (arithmetic only), inOutElastic (exp2 and sine),
// outBounce (branches).
void BM_CurveEvalEasing(benchmark::State& state) {
  curve::Curve c = curve::FromEasing(curve::Easing(state.range(0)));
  auto xs = Inputs(0, 1);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Eval(xs[i++ & 4095]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel(std::string(curve::String(curve::Easing(state.range(0)))));
}
BENCHMARK(BM_CurveEvalEasing)->Arg(int(curve::Easing::OutQuad))->Arg(int(curve::Easing::InOutElastic))->Arg(int(curve::Easing::OutBounce));

}  // namespace
