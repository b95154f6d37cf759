// Translation of every built-in material shader: parsing with includes and generating
// both stages for both GLSL dialects in every variant.
#include <benchmark/benchmark.h>

#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/vfs/vfs.hpp"

namespace render = vorn::render;

namespace {

// Collects the built-in material shaders once, then in each iteration parses them all and
// generates their stage texts. Parsing is repeated inside the loop, so resolving includes is part
// of the time, while listing the files is not.
void BM_TranslateBuiltinShaders(benchmark::State& st) {
  auto fs = vorn::vfs::New({vorn::vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true,
                                             .Source = render::res::NewSource()}});
  // The text is a view into the bytes that Files() exposes, not a copy; only the path is a new
  // string, with the scheme put in front.
  std::vector<std::pair<std::string, std::string_view>> sources;
  for (const auto& f : render::res::Files())
    if (f.Path.starts_with("shaders/materials/") && f.Path.ends_with(".vnshader"))
      sources.emplace_back("engine://" + std::string(f.Path),
                           std::string_view(reinterpret_cast<const char*>(f.Bytes.data()), f.Bytes.size()));
  auto resolver = render::shaderx::RootResolver(**fs, "engine://shaders/include", "res://assets/shaders/include");
  size_t bytes = 0;
  for (auto _ : st) {
    // Restarted here so that the counter reports the size of one pass, not a sum over iterations.
    bytes = 0;
    for (const auto& [path, text] : sources) {
      auto p = render::shaderx::ParseWithIncludes(text, path, resolver);
      // Each variant mask costs four Stage calls, two stages in two dialects: a shader with 3
      // masks makes 12.
      for (uint32_t mask : p.unit.Combos)
        for (bool es : {false, true})
          for (bool frag : {false, true}) bytes += p.unit.Stage(frag, es, mask).Text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["shaders"] = double(sources.size());
  st.counters["glsl_bytes"] = double(bytes);
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(sources.size()));
}
BENCHMARK(BM_TranslateBuiltinShaders)->Unit(benchmark::kMicrosecond);

}  // namespace
