// The physics bridge of a 5,000-body scene per fixed step (Sync, world Step, Writeback)
// against the world step alone on the same scene: the difference is what keeping the
// world in line with the scene costs. Both start from a fresh scene and run 300 steps of
// 5,000 boxes falling onto a ground; the bridge's run also reports the heap allocations
// of its warm steps (goal: none).
#include <benchmark/benchmark.h>

#include <memory>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_physics {

namespace phys = vorn::modules::physics;
namespace comp = vorn::modules::physics::components;

constexpr int kBodies = 5000;
constexpr int kSteps = 300;
constexpr float kDt = 1.0f / 60;

// One complete scene with its simulation. Members are destroyed in reverse order, so the sim goes
// before the scene it was built on, and the scene before its types.
struct bridgeScene {
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::engine::module::Manifest> manifest;
  std::unique_ptr<vorn::scene::Scene> scene;
  std::unique_ptr<phys::systems::Sim> sim;

  bridgeScene() {
    types = *vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(phys::New());
    manifest = *r.Build();
    scene = vorn::scene::New(types, nullptr);
    const auto p = phys::settings::Default();
    sim = std::move(*phys::systems::Sim::New(*scene, p.Config(), p.Matrix(), nullptr));
    // The ground gets a collider but no Body2D, unlike the boxes. It sits at y = 40, and the boxes
    // start at y = 0 and smaller, so they fall towards larger y.
    auto ground = scene->Create2D(scene->Root(), "Ground");
    scene->SetPosition(ground, {0, 40});
    auto* g = vorn::scene::Add<comp::BoxCollider2D>(*scene, ground);
    *g = comp::DefaultBox();
    g->Size = {400, 2};
    // A grid of 100 columns and 50 rows, 1.5 apart. Box 0 is at (-75, 0); box 4,999 has column 99
    // and row 49, which gives (73.5, -73.5).
    for (int i = 0; i < kBodies; ++i) {
      auto n = scene->Create2D(scene->Root(), "Box");
      scene->SetPosition(n, {float(i % 100) * 1.5f - 75, float(i / 100) * -1.5f});
      auto* b = vorn::scene::Add<comp::Body2D>(*scene, n);
      *b = comp::DefaultBody2D();
      auto* c = vorn::scene::Add<comp::BoxCollider2D>(*scene, n);
      *c = comp::DefaultBox();
    }
    scene->Flush();
    // The first Sync belongs to the setup. The world-only benchmark never calls Sync itself, so
    // without this one its world would not have been given the scene's bodies.
    sim->Sync();
  }
};

// Each iteration builds its own scene, because the cost of a step depends on how far the boxes
// have fallen and piled up. Building and destroying it happen while the timer is paused.
void BM_PhysicsBridgeStep5000(benchmark::State& state) {
  uint64_t allocs = 0, warm = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<bridgeScene>();
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) {
      // The count is taken before step 150, so warm covers steps 150 to 299 together. It is a
      // total for those 150 steps, not a figure for one step.
      if (i == kSteps / 2) allocs = vorn::core::stats::HeapAllocObjects();
      // The order matters: scene changes go into the world, the world moves, and the results go
      // back to the scene.
      s->sim->Sync();
      s->sim->Step(kDt);
      s->sim->Writeback();
    }
    warm = vorn::core::stats::HeapAllocObjects() - allocs;
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  // The rate flag multiplies 300 by the iterations and divides by the measured time, giving steps
  // per unit of time; kInvert turns that into time per step.
  state.counters["ms_per_step"] = benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
  state.counters["warm_allocs"] = double(warm);
}

// Same scene and step count as the bridge run, but the world is stepped directly, so the scene's
// nodes keep their starting positions.
void BM_PhysicsWorldStep5000(benchmark::State& state) {
  uint64_t allocs = 0, warm = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<bridgeScene>();
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) {
      if (i == kSteps / 2) allocs = vorn::core::stats::HeapAllocObjects();
      s->sim->World().Step(kDt);
    }
    warm = vorn::core::stats::HeapAllocObjects() - allocs;
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.counters["ms_per_step"] = benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
  state.counters["warm_allocs"] = double(warm);
}

// One iteration already holds 300 steps. Process CPU time counts the work of all threads, so a
// step that spreads over worker threads is still charged in full.
BENCHMARK(BM_PhysicsBridgeStep5000)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_PhysicsWorldStep5000)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

}  // namespace vorn_bench_physics
