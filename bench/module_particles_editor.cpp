// A preset thumbnail of each of the nine built-in particle presets, as the preview service
// asks for it: the text checked and read as a preset, a fresh preview configured at seed
// 42 and sampled, a 128-pixel offscreen target made, the particles rendered into it and
// read back, the target released; against the floor of stepping a particles Preview of the
// same preset through the same frames (goal: at most 1.3×). Both run on the GL device
// (Mesa's software renderer where there is no GPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/gpu/gl33/egl_testing.hpp"
#include "vorn/gpu/gl33/gl33.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn_bench_particle_thumbs {

namespace particles = vorn::modules::particles;
namespace pe = vorn::modules::particles::editor;
using GLContext = vorn::gpu::gl33::testing::GLContext;

constexpr int kThumbSide = 128;
constexpr vorn::core::mathx::Mat3 kThumbPose{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Device, renderer, loader and editor shared by both benchmarks. When why is not empty the setup
// stopped early: the members after the failed step are null or empty, and a benchmark has to skip
// before it touches them.
struct thumbRig {
  std::unique_ptr<vorn::gpu::Device> dev;
  std::unique_ptr<vorn::vfs::VFS> fs;
  std::unique_ptr<vorn::render::Renderer> rend;
  std::unique_ptr<vorn::asset::loader::Loader> loader;
  vorn::editor::core::context::Editor ed;
  std::shared_ptr<pe::adapter> a = std::make_shared<pe::adapter>();
  std::vector<std::string> texts;
  std::vector<particles::ParticleSystem2D> presets;
  std::string why;

  thumbRig() {
    if (!GLContext::Get()) {
      why = GLContext::Reason();
      return;
    }
    auto d = vorn::gpu::gl33::Device::New(GLContext::Proc, false, nullptr);
    if (!d) {
      why = d.error().Text();
      return;
    }
    dev = std::move(*d);
    // The renderer gets one read-only mount, served from its own resources, so no project folder
    // is needed.
    auto v = vorn::vfs::New(
        {vorn::vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = vorn::render::res::NewSource()}});
    fs = std::move(*v);
    auto made = vorn::render::Renderer::New(*dev, fs.get(), nullptr, dev->Caps(), {});
    if (!made) {
      why = made.error().Text();
      return;
    }
    rend = std::move(*made);
    // The loader takes the renderer's textures, so it can only be made once the renderer exists.
    loader = vorn::asset::loader::New(*dev, rend->Textures(), vorn::core::log::New({}));
    auto t = vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(*t, std::make_shared<vorn::script::bind::Registry>());
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(vorn::modules::render2d::New());
    (void)r.Add(particles::New());
    if (auto built = r.Build(); !built) {
      why = built.error().Text();
      return;
    }
    // The editor context has to be filled before the loop below, because readPresetText is handed
    // this editor.
    ed.Types = *t;
    ed.Renderer = rend.get();
    ed.Runtime = loader.get();
    a->ed = &ed;
    // Both lists are filled in the same pass, so texts[k] and presets[k] are the same preset. The
    // thumbnail run starts from the text and pays for reading it; the stepping run starts from the
    // value already read.
    for (const char* name : particles::kPresetNames) {
      texts.emplace_back(*particles::PresetSource(name));
      presets.push_back(pe::readPresetText(&ed, texts.back()).Value);
    }
  }
  // Teardown runs against the order of construction: the loader uses the renderer's textures and
  // the device, and the renderer uses the device. The null checks cover a constructor that
  // returned early.
  ~thumbRig() {
    loader.reset();
    if (rend) rend->Close();
    if (dev) dev->Close();
  }
};

// Built on the first call and kept until the program exits, so setup happens once and outside the
// timed loops.
thumbRig& thumbs() {
  static thumbRig r;
  return r;
}

void BM_ParticlePresetThumbnails(benchmark::State& state) {
  thumbRig& t = thumbs();
  if (!t.why.empty()) {
    state.SkipWithError(t.why.c_str());
    return;
  }
  // Four bytes a pixel: 128 × 128 × 4 = 65,536 bytes, allocated once and reused for every
  // read-back.
  std::vector<uint8_t> px(size_t(kThumbSide) * kThumbSide * 4);
  for (auto _ : state) {
    for (const std::string& text : t.texts) {
      // The device frame opens first and closes last, with the renderer's frame inside it.
      vorn::gpu::Frame& f = t.dev->BeginFrame(kThumbSide, kThumbSide);
      (void)t.rend->BeginFrame(&f, kThumbSide, kThumbSide, 1);
      auto s = t.a->thumbnailOf(text, "bench.vnpreset", kThumbSide);
      t.rend->EndFrame();
      t.dev->EndFrame();
      // Checked only after both frames have ended, so a failed thumbnail does not leave a frame
      // open on the shared rig.
      if (!s) {
        state.SkipWithError(s.error().Text().c_str());
        return;
      }
      (void)t.dev->ReadPixels({uint32_t(s->Texture), uint32_t(s->Texture >> 32)}, 0, 0, kThumbSide, kThumbSide, px);
      // Closed only after the pixels are read, since closing gives up the texture they come from.
      s->Close();
      benchmark::DoNotOptimize(px.data());
    }
  }
}
BENCHMARK(BM_ParticlePresetThumbnails)->Unit(benchmark::kMillisecond);

void BM_ParticlePresetSteps(benchmark::State& state) {
  thumbRig& t = thumbs();
  if (!t.why.empty()) {
    state.SkipWithError(t.why.c_str());
    return;
  }
  for (auto _ : state) {
    for (const particles::ParticleSystem2D& cfg : t.presets) {
      // A fresh preview for each preset, so the floor also pays for construction and
      // configuration, with the same seed 42.
      particles::Preview p(t.loader.get());
      (void)p.Configure(42, cfg);
      // The frame count comes from the editor's own transport rule for this preset, not from a
      // fixed number.
      const int n = pe::transport::thumbnailFrames(cfg);
      for (int i = 0; i < n; ++i) p.Step(1.0 / 60, kThumbPose);
      benchmark::DoNotOptimize(p.Count());
    }
  }
}
BENCHMARK(BM_ParticlePresetSteps)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_particle_thumbs
