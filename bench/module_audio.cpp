// The world audio service's per-frame pass over 256 playing spatial voices (half of them
// following source nodes, half at fixed positions) and 8 zones, against the floor of a
// plain loop that computes the same distance gain and pan for the same 256 records. Both
// report the heap allocations of a warm frame (goal: none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/audio/audio.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn_bench_audio {

namespace audio = vorn::modules::audio;
namespace ids = vorn::core::ids;
namespace mod = vorn::engine::module;
namespace mathx = vorn::core::mathx;

// Two benchmarks share this voice count. The first builds a headless engine, a scene and the audio
// module, starts looping voices from one silent clip that the fixture itself resolves, and times
// only the service's update. The second keeps the gain and pan arithmetic on a flat vector and
// compares the results with stored values. Setup runs in a fixed order, from manifest and engine
// to scene, attach, nodes, flush, transforms and playback. Teardown detaches first, then shuts the
// manifest down.
constexpr int kVoices = 256;

// One second of silence at 48 kHz as a WAV artifact.
struct benchAudioAssets final : vorn::asset::Resolver, vorn::asset::AudioSource {
  std::shared_ptr<const std::vector<uint8_t>> clip;
  benchAudioAssets() {
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16,  0,   0,   0,   1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                                'd', 'a', 't', 'a', 0, 0, 0, 0};
    // One second of 16-bit mono is 48000 × 2 = 96000 bytes. Behind the 44-byte header this makes a
    // buffer of 96044.
    const uint32_t data = 48000 * 2;
    wav.resize(wav.size() + data, 0);
    // The size at byte 40 counts the samples only, while the one at byte 4 leaves out the first 8
    // bytes: 96044 - 8 = 96036. Both can be filled in only after the resize.
    std::memcpy(&wav[40], &data, 4);
    const uint32_t riff = uint32_t(wav.size() - 8);
    std::memcpy(&wav[4], &riff, 4);
    vorn::asset::AudioArtifact a{};
    a.Format = vorn::asset::AudioWAV, a.Rate = 48000, a.Channels = 1, a.Frames = 48000, a.Bus = "sfx", a.Data = wav;
    clip = std::make_shared<const std::vector<uint8_t>>(vorn::asset::EncodeAudio(a));
  }
  // The generation is constant and Subscribe never calls back, because these assets do not change
  // during a run.
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, vorn::render::mesh::Mesh&) override { return false; }
  vorn::asset::Blob Prefab(const ids::AssetID&) override { return nullptr; }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const ids::AssetID&, vorn::render::texture::Region&) override { return false; }
  // The ID is ignored, so any clip ID, such as the {1, 1} used below, yields the one shared blob.
  vorn::asset::Blob Audio(const ids::AssetID&) override { return clip; }
};

// Members are destroyed in reverse order, so assets, which the scene is given by pointer, must
// stay declared before s. svc is a borrowed pointer.
struct benchAudioWorld {
  benchAudioAssets assets;
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<audio::Module> m = std::make_shared<audio::Module>();
  std::shared_ptr<mod::Manifest> manifest;
  std::unique_ptr<vorn::engine::Engine> eng;
  std::unique_ptr<vorn::scene::Scene> s;
  std::function<void()> detach;
  audio::Service* svc = nullptr;

  benchAudioWorld() {
    types = *vorn::engine::base::NewTypes();
    manifest = *mod::Load(types, nullptr, {std::make_shared<vorn::engine::base::Core>(), m});
    (void)types->Schema()->Freeze();
    vorn::engine::Builder b({.Headless = true, .HeadlessFrameTime = 1.0 / 60, .Workers = 1});
    b.Use(manifest->Engine());
    eng = std::move(*b.Build());
    mod::InitContext ctx;
    ctx.Engine = eng.get();
    (void)manifest->Init(ctx);
    s = vorn::scene::New(types, &assets);
    detach = *manifest->Attach({.World = eng->MainWorld(), .Scene = s.get(), .Log = nullptr, .Play = true});
    svc = audio::Service::Of(eng->MainWorld());
    for (int i = 0; i < 8; ++i) {
      auto n = s->Create2D(s->Root(), "Zone");
      auto* z = vorn::scene::Add<audio::AudioZone2D>(*s, n);
      *z = audio::DefaultZone();
      // Eight zones over six bus values: zones 6 and 7 wrap round to buses 0 and 1.
      z->Bus = audio::Bus(i % 6);
    }
    std::vector<vorn::scene::NodeHandle> sources;
    for (int i = 0; i < kVoices / 2; ++i) {
      auto n = s->Create2D(s->Root(), "Source");
      auto t = s->Local(n);
      // Integer division makes a grid of 16 columns by 8 rows: source 127 lands at x = 15 - 8 = 7,
      // y = 7 - 4 = 3.
      t.Position = {float(i % 16) - 8, float(i / 16) - 4};
      s->SetLocal(n, t);
      auto* c = vorn::scene::Add<audio::AudioSource2D>(*s, n);
      *c = audio::DefaultSource();
      c->Clip.ID = {1, 1};
      c->Spatial = true;
      // The clip lasts only a second; looping is there to keep the voice count up over a long run.
      c->Loop = true;
      sources.push_back(n);
    }
    // Playback waits until all nodes are flushed and their transforms computed, so sources start
    // from their final positions.
    s->Flush();
    s->UpdateTransforms();
    for (auto n : sources) svc->PlaySource(n);
    for (int i = 0; i < kVoices / 2; ++i)
      svc->PlayAt({1, 1}, {float(i % 16) * 0.7f, float(i / 16) * 0.9f}, audio::Options{.Loop = true}, {});
  }
  ~benchAudioWorld() {
    // Runs while the scene and engine members still exist, as they are destroyed only after this
    // body.
    detach();
    manifest->Shutdown();
  }
};

void BM_AudioServiceFrame(benchmark::State& st) {
  benchAudioWorld w;
  // With fewer voices the time per frame would look better than it is, so the run is refused.
  if (w.svc->Voices() != kVoices) {
    st.SkipWithError("not every voice started");
    return;
  }
  vorn::engine::Context ctx;
  ctx.World = w.eng->MainWorld();
  w.svc->update(ctx);  // warm
  // Read after the untimed update, so allocations made by that first pass are not charged to the
  // frames.
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    w.svc->update(ctx);
    benchmark::ClobberMemory();
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
  st.counters["voices"] = double(w.svc->Voices());
}
BENCHMARK(BM_AudioServiceFrame);

// The floor: the same gain and pan of 256 records, compared with what was sent.
void BM_AudioPlainSpatialLoop(benchmark::State& st) {
  struct rec {
    audio::Spatial sp;
    mathx::Vec2 at;
    float volume, sentG, sentP;
  };
  std::vector<rec> recs;
  for (int i = 0; i < kVoices; ++i)
    recs.push_back(rec{audio::Spatial{.Min = 1, .Max = 10, .Width = 0.8f, .Rolloff = audio::DefaultRolloff()},
                       {float(i % 16) - 8, float(i / 16) - 4}, 1, 0, 0});
  // The stored values come from the same listener and positions as the timed loop, and volume is
  // 1, so the loop measures computing and comparing rather than storing.
  for (auto& r : recs) std::tie(r.sentG, r.sentP) = r.sp.At({0, 0}, r.at);
  const mathx::Vec2 listen{0, 0};
  int64_t sends = 0;
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    for (rec& r : recs) {
      auto [g, pan] = r.sp.At(listen, r.at);
      const float gain = g * r.volume;
      // The comparison is with the last stored value, not the last computed one, so slow drift
      // still gets through once it adds up to more than 0.001.
      if (std::fabs(gain - r.sentG) > 0.001f) r.sentG = gain, ++sends;
      if (std::fabs(pan - r.sentP) > 0.001f) r.sentP = pan, ++sends;
    }
    benchmark::ClobberMemory();
  }
  // Using the count keeps the compiler from dropping the comparisons.
  benchmark::DoNotOptimize(sends);
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
}
BENCHMARK(BM_AudioPlainSpatialLoop);

}  // namespace vorn_bench_audio
