// Rendering cost of typical agent-written sprites: a few filled and stroked shapes with
// curves, at the default sprite size and at a large size.
#include <benchmark/benchmark.h>

#include "vorn/format/svg/svg.hpp"

namespace svg = vorn::format::svg;

namespace {

constexpr const char* kSprite = R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
  <g transform="translate(32 32)">
    <circle r="26" fill="#3a7bd5" stroke="#1b2a49" stroke-width="3"/>
    <ellipse cx="-9" cy="-6" rx="5" ry="7" fill="white"/>
    <ellipse cx="9" cy="-6" rx="5" ry="7" fill="white"/>
    <path d="M-14 10 Q0 22 14 10" fill="none" stroke="#1b2a49" stroke-width="3" stroke-linecap="round"/>
    <rect x="-20" y="-30" width="40" height="8" rx="3" fill="gold" opacity="0.8"/>
    <polygon points="-4,-40 0,-50 4,-40" fill="red"/>
  </g>
</svg>)x";

void BM_RenderSprite(benchmark::State& state) {
  const int64_t size = state.range(0);
  for (auto _ : state) {
    auto r = svg::Render(kSprite, size, size);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_RenderSprite)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace
