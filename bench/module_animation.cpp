// 10,000 AnimationPlayers sampling a three-track clip (position x, position y, rotation;
// eight keys each) and writing the node transforms, one fixed step per iteration, against
// the floor of evaluating the same three curves directly for 10,000 instances and storing
// the results. Both report the heap allocations of a warm step (goal: none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "vorn/anim/clip.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/curve/curve.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn_bench_animation {

namespace anim = vorn::anim;
namespace animation = vorn::modules::animation;
namespace curve = vorn::core::curve;
namespace ids = vorn::core::ids;

constexpr int kPlayers = 10000;
constexpr int kKeys = 8;
constexpr float kLength = 2;
// benchAssets::Anim returns the same blob whatever id it is given, so this value selects nothing
// there.
const ids::AssetID kClipID{0xa, 1};

// Both benchmarks take their key values from here, so they work on the same numbers. The track
// shifts the phase: key 0 is 0 on track 0 and about 2.52 on track 1.
float keyValue(int track, int k) { return std::sin(float(k) * 0.7f + float(track)) * 3.f; }

anim::Clip benchClip() {
  anim::Clip c;
  c.Length = kLength;
  // Looping keeps the players busy for any number of iterations; at speed 1 the clip's two seconds
  // are over after 120 steps of 1/60.
  c.Loop = anim::LoopLoop;
  const char* props[] = {"transform.position.x", "transform.position.y", "transform.rotation"};
  for (int t = 0; t < 3; ++t) {
    anim::Track tr;
    tr.Property = props[t];
    tr.Kind = anim::KindFloat32;
    tr.Authority = anim::AuthoritySimulation;
    for (int k = 0; k < kKeys; ++k) {
      anim::Key key;
      // Eight keys span seven intervals, so the first lies at 0, the second at about 0.286 and the
      // last at kLength.
      key.T = kLength * float(k) / float(kKeys - 1);
      key.V.L[0] = keyValue(t, k);
      tr.Keys.push_back(key);
    }
    c.Tracks.push_back(tr);
  }
  c.Fix();
  return c;
}

// Serves one clip from memory, marshalled once when the object is built, so no file access enters
// the timing.
struct benchAssets final : vorn::asset::Resolver, vorn::asset::AnimSource, vorn::asset::Decoder {
  vorn::asset::Blob clip = std::make_shared<const std::vector<uint8_t>>(anim::Marshal(benchClip()));
  std::map<std::string, vorn::asset::DecodeResult> cache;
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, vorn::render::mesh::Mesh&) override { return false; }
  vorn::asset::Blob Prefab(const ids::AssetID&) override { return nullptr; }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  // Drops the callback and hands back an empty unsubscribe function; with the constant Generation,
  // subscribers never see a reload.
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const ids::AssetID&, vorn::render::texture::Region&) override { return false; }
  vorn::asset::Blob Anim(const ids::AssetID&) override { return clip; }
  // Runs make once per key and answers later calls from the map. The id is ignored, so two assets
  // decoded under the same key would share a result; with a single clip that cannot matter.
  vorn::asset::DecodeResult Decoded(const ids::AssetID&, std::string_view key,
                                    const std::function<vorn::asset::DecodeResult()>& make) override {
    auto it = cache.find(std::string(key));
    if (it != cache.end()) return it->second;
    // The right side of the assignment is evaluated first, so an exception from make leaves no
    // empty entry for later calls to find.
    return cache[std::string(key)] = make();
  }
};

void BM_PlayersFixedStep(benchmark::State& state) {
  // Declared before the scene, which keeps a pointer to it, so that it is destroyed after the
  // scene.
  benchAssets assets;
  auto types = vorn::engine::base::NewTypes();
  auto mod = animation::New();
  auto bindings = std::make_shared<vorn::script::bind::Registry>();
  auto manifest = vorn::engine::module::Load(
      *types, bindings,
      {std::make_shared<vorn::engine::base::Core>(),
       std::make_shared<vorn::modules::scripting::Module>(vorn::modules::scripting::stdlib::Options{}), mod});
  if (!manifest) {
    state.SkipWithError(manifest.error().Text().c_str());
    return;
  }
  auto s = vorn::scene::New(*types, &assets);
  for (int i = 0; i < kPlayers; ++i) {
    auto n = s->Create2D(s->Root(), "p");
    auto* p = vorn::scene::Add<animation::AnimationPlayer>(*s, n);
    *p = animation::DefaultPlayer();
    p->Clip.ID = kClipID;
    // Speeds run from 1.0 to 1.6 in seven steps and then repeat, so the playheads drift apart.
    // BM_CurvesDirect uses the same formula; change both together.
    p->Speed = 1.f + float(i % 7) * 0.1f;
  }
  s->Flush();
  s->UpdateTransforms();  // current active flags, as a loaded scene has
  animation::Service svc(s.get(), nullptr, mod.get());
  // Ten untimed steps, so that what the first steps allocate stays out of allocs/step.
  for (int i = 0; i < 10; ++i) svc.Fixed(1.f / 60);
  // All players share one clip and setup, so one stands for the rest. Without this check, idle
  // players would pass for a very fast result.
  if (!vorn::scene::Get<animation::AnimationPlayer>(*s, s->Find(s->Root(), "p"))->Playing) {
    state.SkipWithError("the players do not play");
    return;
  }
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    svc.Fixed(1.f / 60);
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++steps;
  }
  // The fallback divisor avoids 0/0 when no step ran.
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
  state.SetItemsProcessed(int64_t(steps) * kPlayers);
}
BENCHMARK(BM_PlayersFixedStep)->Unit(benchmark::kMicrosecond);

// The floor: the same three curves evaluated directly for every instance at its own
// time, the results stored, the times advanced and wrapped.
void BM_CurvesDirect(benchmark::State& state) {
  curve::Curve curves[3];
  for (int t = 0; t < 3; ++t) {
    std::vector<curve::Key> keys;
    for (int k = 0; k < kKeys; ++k)
      keys.push_back(curve::Key{kLength * float(k) / float(kKeys - 1), keyValue(t, k), 0, 0, curve::Interp::Bezier,
                                curve::Tangent::Auto});
    curves[t] = curve::Keyed(std::move(keys));
  }
  // These times only grow; the wrap applies to the local copy. At speed 1.6, 100 steps give about
  // 2.667, which is evaluated at 0.667.
  std::vector<double> times(kPlayers, 0);
  std::vector<float> speeds(kPlayers);
  for (int i = 0; i < kPlayers; ++i) speeds[size_t(i)] = 1.f + float(i % 7) * 0.1f;
  // Three neighbouring floats per instance, one for each curve: instance 5 owns elements 15 to 17.
  std::vector<float> out(size_t(kPlayers) * 3);
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    for (int i = 0; i < kPlayers; ++i) {
      double& t = times[size_t(i)];
      t += double(speeds[size_t(i)]) / 60.0;
      const float local = float(std::fmod(t, double(kLength)));
      for (int c = 0; c < 3; ++c) out[size_t(i) * 3 + size_t(c)] = curves[c].Eval(local);
    }
    benchmark::DoNotOptimize(out.data());
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++steps;
  }
  state.counters["allocs/step"] = double(allocs) / double(steps ? steps : 1);
  state.SetItemsProcessed(int64_t(steps) * kPlayers);
}
BENCHMARK(BM_CurvesDirect)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_animation
