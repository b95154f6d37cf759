// Rendering cost of typical agent-written sprites: a few filled and stroked shapes with
// curves, at the default sprite size and at a large size.
#include <string>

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

// Documents that are large in one direction: the cost should grow with the text, not
// with its square.
std::string manyAttributes(int64_t n) {
  std::string d = "<svg><g";
  for (int64_t i = 0; i < n; ++i) d += " a" + std::to_string(i) + "='1'";
  d += " style='";
  for (int64_t i = 0; i < n; ++i) d += "p" + std::to_string(i) + ":1;";
  return d + "'/></svg>";
}

std::string manyUnknownElements(int64_t n) {
  std::string d = "<svg>";
  for (int64_t i = 0; i < n; ++i) d += "<x" + std::to_string(i) + "/>";
  return d + "</svg>";
}

// A stroked path of n small cubic curves wandering over the whole picture: every
// flattened segment becomes a quad and a round join.
std::string longStroke(int64_t n) {
  std::string d = "<svg viewBox='0 0 100 100'><path fill='none' stroke='red' d='M0 0";
  for (int64_t i = 0; i < n; ++i) {
    d += (i / 100) % 2 ? "c0 1 0 1 1 1" : "c0 1 0 1 -1 1";
    if (i % 100 == 99) d += "m" + std::to_string(i / 100 % 2 ? 1 : -1) + " -100";
  }
  return d + "'/></svg>";
}

void renderDoc(benchmark::State& state, const std::string& doc, int64_t size = 64) {
  for (auto _ : state) {
    auto r = svg::Render(doc, size, size);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_RenderManyAttributes(benchmark::State& state) { renderDoc(state, manyAttributes(state.range(0))); }
BENCHMARK(BM_RenderManyAttributes)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RenderManyUnknownElements(benchmark::State& state) {
  renderDoc(state, manyUnknownElements(state.range(0)));
}
BENCHMARK(BM_RenderManyUnknownElements)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RenderLongStroke(benchmark::State& state) { renderDoc(state, longStroke(state.range(0)), 512); }
BENCHMARK(BM_RenderLongStroke)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
