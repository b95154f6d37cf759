// The character motion solver of 500 platformer characters walking on a tile floor, per
// fixed step, against the physics world's casts alone: the same number of body casts
// and penetration queries per character issued straight to the physics queries. The
// ratio is what the solver adds around the casts it must make. Only the gameplay pass
// (or the bare casts) is timed; the physics step between runs untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/gameplay/gameplay.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_gameplay {

namespace gp = vorn::modules::gameplay;
namespace phys = vorn::modules::physics;
namespace comp = vorn::modules::physics::components;
namespace q2d = vorn::contracts::physics2d;

constexpr int kChars = 500;
constexpr float kDt = 1.0f / 60;

struct tileWorld {
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::engine::module::Manifest> manifest;
  std::unique_ptr<vorn::scene::Scene> scene;
  std::unique_ptr<phys::systems::Sim> sim;
  std::unique_ptr<gp::Service> svc;
  std::vector<vorn::scene::NodeHandle> chars;

  tileWorld() {
    types = *vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(std::make_shared<vorn::modules::scripting::Module>(vorn::modules::scripting::stdlib::Options{}));
    (void)r.Add(phys::New());
    (void)r.Add(gp::New());
    auto built = r.Build();
    if (!built) std::abort();
    manifest = *built;
    scene = vorn::scene::New(types, nullptr);
    const auto p = phys::settings::Default();
    sim = std::move(*phys::systems::Sim::New(*scene, p.Config(), p.Matrix(), nullptr));
    // A floor of unit tiles, its top at y = 0.5, long enough for the walk.
    for (int x = -2; x < 2 * kChars + 200; ++x) {
      auto n = scene->Create2D(scene->Root(), "Tile");
      scene->SetPosition(n, {float(x), 1});
      auto* b = vorn::scene::Add<comp::Body2D>(*scene, n);
      *b = comp::DefaultBody2D();
      b->Type = comp::BodyStatic;
      auto* c = vorn::scene::Add<comp::BoxCollider2D>(*scene, n);
      *c = comp::DefaultBox();
    }
    for (int i = 0; i < kChars; ++i) {
      auto n = scene->Create2D(scene->Root(), "Hero");
      scene->SetPosition(n, {float(2 * i), -0.02f});
      auto* b = vorn::scene::Add<comp::Body2D>(*scene, n);
      *b = comp::DefaultBody2D();
      b->Type = comp::BodyKinematic;
      b->FixedRotation = true;
      auto* c = vorn::scene::Add<comp::BoxCollider2D>(*scene, n);
      *c = comp::DefaultBox();
      c->Size = {0.6f, 1};
      auto* m = vorn::scene::Add<gp::Motion2D>(*scene, n);
      *m = gp::DefaultMotion();
      m->Move(1);
      chars.push_back(n);
    }
    scene->Flush();
    scene->UpdateTransforms();
    sim->Sync();
    svc = std::make_unique<gp::Service>(scene.get(), nullptr, sim.get());
    for (int i = 0; i < 30; ++i) step();  // settled and walking
  }
  // Every 300 steps the walk turns round, so the characters stay on the floor however
  // long the run.
  void physicsStep() {
    sim->Sync();
    sim->Step(kDt);
    sim->Writeback();
    if (++steps % 300 == 0)
      for (auto n : chars) vorn::scene::Get<gp::Motion2D>(*scene, n)->Move((steps / 300) % 2 ? -1.f : 1.f);
  }
  void step() {
    svc->Fixed(kDt);
    physicsStep();
  }
  int64_t steps = 0;
};

using clk = std::chrono::steady_clock;

void BM_GameplaySolver500(benchmark::State& state) {
  tileWorld w;
  const auto s0 = w.svc->Stats();
  const uint64_t a0 = vorn::core::stats::HeapAllocObjects();
  for (auto _ : state) {
    const auto t0 = clk::now();
    w.svc->Fixed(kDt);
    state.SetIterationTime(std::chrono::duration<double>(clk::now() - t0).count());
    w.physicsStep();
  }
  const auto s1 = w.svc->Stats();
  state.counters["casts_per_char"] = double(s1.Casts - s0.Casts) / double(s1.Controllers - s0.Controllers);
  state.counters["ns_per_char"] =
      benchmark::Counter(double(kChars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_step"] =
      double(vorn::core::stats::HeapAllocObjects() - a0) / double(state.iterations());
}
BENCHMARK(BM_GameplaySolver500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same world; per character the solver's penetration query and its mean number of
// casts (measured on the solver's warm steps) along the moves it makes.
void BM_PhysicsCastsAlone500(benchmark::State& state) {
  tileWorld w;
  const auto s0 = w.svc->Stats();
  for (int i = 0; i < 60; ++i) w.step();
  const auto s1 = w.svc->Stats();
  const double perChar = double(s1.Casts - s0.Casts) / double(s1.Controllers - s0.Controllers);
  const int whole = int(perChar);
  const double frac = perChar - whole;
  q2d::Queries& q = *w.sim;
  q2d::CastHit pen[4];
  q2d::CastHit hit{};
  int64_t sink = 0;
  int64_t extra = 0;
  for (auto _ : state) {
    const auto t0 = clk::now();
    for (size_t i = 0; i < w.chars.size(); ++i) {
      const auto h = w.chars[i];
      q2d::QueryFilter f{};
      f.LayerMask = 0xffffffffu;
      f.SkipDynamic = true;
      f.ExcludeBody = h;
      sink += q.Penetration(h, f, std::span<q2d::CastHit>(pen, 4));
      int n = whole;
      // The fraction of a cast is spread over the characters.
      extra += int64_t(frac * 1000);
      if (extra >= 1000) {
        extra -= 1000;
        ++n;
      }
      for (int k = 0; k < n; ++k) sink += q.CastBody(h, {0, 0}, (k & 1) ? vorn::core::mathx::Vec2{0, 0.04f}
                                                                       : vorn::core::mathx::Vec2{0.1f, 0.005f},
                                                    f, hit);
    }
    state.SetIterationTime(std::chrono::duration<double>(clk::now() - t0).count());
  }
  benchmark::DoNotOptimize(sink);
  state.counters["casts_per_char"] = perChar;
  state.counters["ns_per_char"] =
      benchmark::Counter(double(kChars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PhysicsCastsAlone500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_gameplay
