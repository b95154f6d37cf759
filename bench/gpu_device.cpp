// Draw submission through the OpenGL device, with the state cache filtering redundant
// binds against a run where the cache is invalidated before every draw (so every bind
// reaches the driver), on Mesa's software renderer through EGL; and the null device's
// cost per call. Each iteration submits one frame of kDraws draws that alternate between
// two pipelines and two textures, each draw re-stating its pipeline, texture and
// buffers as a batcher does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/gpu/null/null.hpp"

namespace gpu = vorn::gpu;

namespace {

constexpr int kDraws = 1000;

constexpr const char* kVS = R"(#version 330 core
layout(location = 0) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";
constexpr const char* kFS = R"(#version 330 core
uniform sampler2D tex0;
out vec4 o;
void main() { o = texture(tex0, vec2(0.5)); }
)";

struct scene {
  std::vector<gpu::Pipeline> pipes;
  std::vector<gpu::Texture> texs;
  gpu::Sampler smp{};
  gpu::Buffer vb{};
  gpu::Texture target{};
};

scene build(gpu::Device& d) {
  scene s;
  const std::vector<float> tri = {0, 0, 0.01f, 0, 0, 0.01f};  // a few pixels
  s.vb = *d.CreateBuffer({gpu::BufferVertex, 0, false, gpu::IndexUint16,
                          gpu::Bytes(reinterpret_cast<const uint8_t*>(tri.data()), tri.size() * 4), "tri"});
  for (int i = 0; i < 2; i++) {
    auto sh = d.CreateShader({{{gpu::StageVertex, kVS}, {gpu::StageFragment, kFS}}, "bench"});
    gpu::PipelineDesc pd;
    pd.Shader = *sh;
    pd.Layout.Attrs = {{0, 0, gpu::VertexFloat32x2, 0}};
    pd.Layout.Strides = {8, 0, 0, 0};
    pd.Blend = {i == 1, gpu::BlendSrcAlpha, gpu::BlendOneMinusSrcAlpha, gpu::BlendOne, gpu::BlendOneMinusSrcAlpha};
    s.pipes.push_back(*d.CreatePipeline(pd));
    gpu::TextureDesc td;
    td.Width = td.Height = 4;
    s.texs.push_back(*d.CreateTexture(td));
  }
  s.smp = d.CreateSampler({}).value_or(gpu::Sampler{});
  gpu::TextureDesc rt;
  rt.Width = rt.Height = 64;
  s.target = *d.CreateTexture(rt);
  return s;
}

// One frame; before each draw's binds, invalidate (when given) forgets the cache. With
// draw false only the binds are submitted, which shows what the cache saves apart from
// the driver's cost of drawing.
template <class Invalidate>
void frame(gpu::Device& d, const scene& s, Invalidate&& invalidate, bool draw = true) {
  gpu::PassDesc pd;
  pd.Target = s.target;
  gpu::Pass& p = d.BeginFrame(64, 64).BeginPass(pd);
  for (int i = 0; i < kDraws; i++) {
    invalidate();
    const size_t k = size_t((i / 8) & 1);  // runs of eight draws share their state
    p.SetPipeline(s.pipes[k]);
    p.SetTexture(0, s.texs[k], s.smp);
    p.SetVertexBuffer(0, s.vb);
    if (draw) p.Draw(0, 3);
  }
  p.End();
  d.EndFrame();
}

void glDraws(benchmark::State& st, bool bypass, bool draw) {
  if (!gpu::gl33::testing::GLContext::Get()) {
    st.SkipWithError(gpu::gl33::testing::GLContext::Reason().c_str());
    return;
  }
  auto dev = gpu::gl33::Device::New(gpu::gl33::testing::GLContext::Proc, false, nullptr);
  if (!dev) {
    st.SkipWithError(dev.error().Text().c_str());
    return;
  }
  gpu::gl33::Device& d = **dev;
  const scene s = build(d);
  auto invalidate = [&] {
    if (bypass) d.InvalidateStateCache();
  };
  for (auto _ : st) frame(d, s, invalidate, draw);
  std::vector<uint8_t> px(4);
  (void)d.ReadPixels(s.target, 0, 0, 1, 1, px);  // waits for the driver's queued work
  st.SetItemsProcessed(st.iterations() * kDraws);
  d.Close();
}

void BM_GLDrawsCacheFiltered(benchmark::State& st) { glDraws(st, false, true); }
void BM_GLDrawsCacheBypassed(benchmark::State& st) { glDraws(st, true, true); }
void BM_GLBindsCacheFiltered(benchmark::State& st) { glDraws(st, false, false); }
void BM_GLBindsCacheBypassed(benchmark::State& st) { glDraws(st, true, false); }
BENCHMARK(BM_GLDrawsCacheFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLDrawsCacheBypassed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLBindsCacheFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLBindsCacheBypassed)->Unit(benchmark::kMicrosecond);

void BM_NullDraws(benchmark::State& st) {
  gpu::null::Device d;
  const scene s = build(d);
  for (auto _ : st) frame(d, s, [] {});
  st.SetItemsProcessed(st.iterations() * kDraws);
}
BENCHMARK(BM_NullDraws)->Unit(benchmark::kMicrosecond);

void BM_NullCreateDestroyBuffer(benchmark::State& st) {
  gpu::null::Device d;
  for (auto _ : st) {
    auto b = d.CreateBuffer({gpu::BufferVertex, 64, false, gpu::IndexUint16, {}, ""});
    benchmark::DoNotOptimize(b);
    d.DestroyBuffer(*b);
  }
}
BENCHMARK(BM_NullCreateDestroyBuffer);

}  // namespace
