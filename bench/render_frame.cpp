// The CPU cost of one renderer frame: 10,000 sprites in three views (two lit with the
// same 64 lights, the main one post-processed by a bloom and a vignette, one unlit), on
// the null device (headless) and through the OpenGL device on Mesa, with the heap
// allocations each frame makes once warm (goal: none).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "vorn/core/stats/stats.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace render = vorn::render;
namespace gpu = vorn::gpu;
namespace mathx = vorn::core::mathx;

namespace {

// Times complete frames of a three-view sprite scene and, for comparison, the same draws sent
// straight through a sprite batcher. frameScene::build makes the files, renderer, material, draw
// lists, lights, effect plan and target once, and frameScene::frame replays them unchanged, so an
// iteration holds frame work and no setup. runFrames does the warming, timing and counting for
// whichever device its caller passes in. The device has to outlive the scene, and the renderer is
// closed while the device is still open.
constexpr int64_t kW = 640, kH = 360;

// Everything one frame draws, built once.
struct frameScene {
  // Declared before r, which is given a raw pointer to it: members are destroyed in reverse order,
  // so the renderer goes first.
  std::unique_ptr<vorn::vfs::VFS> files;
  std::unique_ptr<render::Renderer> r;
  // Holds the material for the draws, which are given only lit.get().
  render::material::MaterialRef lit;
  std::unique_ptr<render::postfx::Registry> fx = render::postfx::NewRegistry();
  render::postfx::Plan plan;
  render::lighting::Input lights;
  std::vector<render::sprite::Draw> main, second, overlay;
  gpu::Texture target{};
  std::string why;

  // Returns false and puts the reason in why if the renderer or the effect plan fails; the scene
  // must not be drawn then.
  bool build(gpu::Device& dev) {
    auto v = vorn::vfs::New({vorn::vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true,
                                               .Source = render::res::NewSource()}});
    files = std::move(*v);
    auto made = render::Renderer::New(dev, files.get(), nullptr, dev.Caps(), {});
    if (!made) {
      why = made.error().Text();
      return false;
    }
    r = std::move(*made);
    const std::string path = "engine://shaders/materials/lit.vnshader";
    auto p = render::shaderx::ParseWithIncludes(*render::res::FindText("shaders/materials/lit.vnshader"), path,
                                                render::shaderx::RootResolver(*files, "engine://shaders/include",
                                                                              "res://nothing"));
    lit = render::material::Material::New(path, render::material::FromSource(p.unit, {}, path), 0,
                                          render::shader::Blend::Premultiplied);
    // Three atlases of 256 × 256, sixteen frames each.
    std::vector<gpu::Texture> atlases;
    // Red tells the atlases apart while green and blue follow x and y: pixel (128, 64) of atlas 2
    // is about (0.67, 0.5, 0.25).
    for (int a = 0; a < 3; ++a) {
      render::texture::Data d = render::texture::New(256, 256, gpu::FormatRGBA8);
      for (int64_t y = 0; y < 256; ++y)
        for (int64_t x = 0; x < 256; ++x) d.SetPixel(x, y, {float(a) / 3, float(x) / 256, float(y) / 256, 1});
      atlases.push_back(*r->Textures().Upload(d, {}));
    }
    // The fixed seed gives the same scene on each run, as long as the order of the draws from gen
    // stays as it is.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> px(0, float(kW)), py(0, float(kH));
    auto sprites = [&](size_t n, bool lighting, std::vector<render::sprite::Draw>& out) {
      for (size_t i = 0; i < n; ++i) {
        // Each layer draws from its own atlas, as tile and character layers do.
        render::sprite::Draw d;
        const int layer = int(gen() % 3);
        // Grid cuts the 256-pixel atlas into 4 by 4 frames of 64 pixels, and the random index runs
        // from 0 to 15.
        d.Region = render::texture::Whole(atlases[size_t(layer)], 256, 256).Grid(4, 4, int64_t(gen() % 16));
        // Braces evaluate left to right, so x is drawn from gen before y whatever the compiler.
        d.Position = {px(gen), py(gen)};
        d.Size = {16, 16};
        d.Origin = {0.5f, 0.5f};
        d.Layer = int16_t(layer);
        d.Rotation = i % 5 == 0 ? 0.4f : 0.0f;
        d.VisibilityLayers = ~uint64_t(0);
        // Three in four sprites of a lit list use the lit material, 4,500 of the 6,000 in main;
        // the rest keep the default, so both kinds mix in one view.
        if (lighting && i % 4 != 0) d.Material = lit.get();
        out.push_back(d);
      }
    };
    // The three counts add up to the 10,000 that SetItemsProcessed uses below; change them
    // together.
    sprites(6000, true, main);
    sprites(3000, true, second);
    sprites(1000, false, overlay);
    for (uint64_t i = 0; i < 64; ++i) {
      render::lighting::Light l;
      l.ID = {0, i + 1};
      l.Position = {px(gen), py(gen)};
      l.Color = {1, 0.9f, 0.8f, 1};
      l.Intensity = 1;
      l.Range = 60;
      l.Height = 10;
      l.Falloff = 1;
      l.Layers = ~uint64_t(0);
      lights.Lights.push_back(l);
    }
    std::vector<render::postfx::Instance> stack = {*fx->NewInstance("postfx.bloom", "b"),
                                                   *fx->NewInstance("postfx.vignette", "v")};
    // The result tests true on an error; on success plan is filled once and reused by each frame.
    if (auto e = fx->Build(plan, true, stack, {})) {
      why = e.Text();
      return false;
    }
    target = *dev.CreateTexture({.Width = kW, .Height = kH, .Format = gpu::FormatRGBA8, .Data = std::nullopt, .Label = "bench.target"});
    return true;
  }

  render::view::View view(int64_t n) const {
    render::view::View v;
    v.ID = {1, {0, uint64_t(n)}};
    v.OutputID = {1, {0, uint64_t(n)}};
    v.Target = target;
    v.TargetW = kW;
    v.TargetH = kH;
    v.Viewport = {0, 0, float(kW), float(kH)};
    // The camera sits at (320, 180), the middle of the area that sprite positions are drawn from.
    v.Camera = {{float(kW) / 2, float(kH) / 2}, 0, 1};
    // The three views share one target. View 3 does not clear it, so the overlay is drawn over
    // what is already there.
    v.DoClear = n != 3;
    v.Clear = {0, 0, 0, 1};
    v.Label = "bench";
    return v;
  }

  // The calls nest: the device frame opens first and closes last, the renderer's frame runs inside
  // it, and each view ends before the next begins.
  render::Stats frame(gpu::Device& dev) {
    gpu::Frame& f = dev.BeginFrame(kW, kH);
    (void)r->BeginFrame(&f, kW, kH, 1);
    render::ViewFrame& a = r->View(view(1));
    (void)a.Lighting(&lights);
    a.PostProcess(&plan);
    a.Sprites(main);
    a.End();
    render::ViewFrame& b = r->View(view(2));
    (void)b.Lighting(&lights);
    b.Sprites(second);
    b.End();
    render::ViewFrame& c = r->View(view(3));
    c.Sprites(overlay);
    c.End();
    const render::Stats s = r->EndFrame();
    dev.EndFrame();
    return s;
  }
};

void runFrames(benchmark::State& st, gpu::Device& dev) {
  frameScene scene;
  if (!scene.build(dev)) {
    st.SkipWithError(("no renderer: " + scene.why).c_str());
    return;
  }
  for (int i = 0; i < 5; ++i) scene.frame(dev);  // warm: programs, targets, buffers
  render::Stats s{};
  uint64_t allocs = 0, frames = 0;
  for (auto _ : st) {
    // Read right around the frame, so allocations made by the benchmark loop itself are not
    // counted.
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    s = scene.frame(dev);
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++frames;
  }
  st.counters["allocs_per_frame"] = double(allocs) / double(frames);
  st.counters["sprites"] = double(s.Visible);
  st.counters["batches"] = double(s.Batches);
  st.counters["light_sets"] = double(s.LightSets);
  st.counters["postfx_passes"] = double(s.PostFXPasses);
  // Anything but 0 means some lighting or effect work failed, so the time does not stand for the
  // full frame.
  st.counters["failures"] = double(s.LightingFailures + s.PostFXFailures);
  st.SetItemsProcessed(int64_t(st.iterations()) * 10000);
  scene.r->Close();
}

void BM_RendererFrameHeadless(benchmark::State& st) {
  gpu::null::Device dev;
  runFrames(st, dev);
}
BENCHMARK(BM_RendererFrameHeadless)->Unit(benchmark::kMillisecond);

// The floor: the same 10,000 draws through a bare sprite batcher (push, sort, batches,
// upload), without views, culling, lighting, passes or resolves.
void BM_RendererFrameFloor(benchmark::State& st) {
  gpu::null::Device dev;
  frameScene scene;
  if (!scene.build(dev)) {
    st.SkipWithError(("no renderer: " + scene.why).c_str());
    return;
  }
  // 8192 is above the longest list, which has 6,000 sprites.
  auto b = std::move(*render::sprite::Batcher::New(dev, 8192));
  for (auto _ : st) {
    // One cycle from Reset to Upload per list, matching the renderer's one view per list. Batches
    // are built from the sorted order, so Sort comes before Build.
    for (const auto* list : {&scene.main, &scene.second, &scene.overlay}) {
      b->Reset();
      for (const auto& d : *list) b->Push(d, {}, {}, false);
      b->Sort();
      benchmark::DoNotOptimize(b->Build().size());
      b->Upload();
    }
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 10000);
  scene.r->Close();
}
BENCHMARK(BM_RendererFrameFloor)->Unit(benchmark::kMillisecond);

void BM_RendererFrameGL(benchmark::State& st) {
  if (!gpu::gl33::testing::GLContext::Get()) {
    st.SkipWithError("no EGL context");
    return;
  }
  auto dev = gpu::gl33::Device::New(gpu::gl33::testing::GLContext::Proc, false, nullptr);
  if (!dev) {
    st.SkipWithError("no GL device");
    return;
  }
  // The scene is local to runFrames, so the renderer is gone before the device is closed.
  runFrames(st, **dev);
  (*dev)->Close();
}
BENCHMARK(BM_RendererFrameGL)->Unit(benchmark::kMillisecond);

}  // namespace
