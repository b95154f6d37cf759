// 262,144 live particles (four full pools of 65,536) advanced one 60 Hz step and
// extracted per iteration: ordered for one 2D view (already in order, as the age mode
// usually is), turned into drawn quads and written as sprite draws into a reused list;
// against the floor of a plain struct-of-arrays loop doing the same arithmetic (gravity,
// drag, midpoint position, age, rotation, size and opacity over life, the quad's axes) on
// the same number of particles. Both report particles per second and the heap
// allocations of a warm iteration (goal: none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn_bench_particles {

namespace particles = vorn::modules::particles;
namespace mathx = vorn::core::mathx;
namespace stats = vorn::core::stats;

constexpr int kPools = 4;
constexpr int kPerPool = 65536;
constexpr int64_t kTotal = int64_t(kPools) * kPerPool;
constexpr mathx::Mat3 kPose{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

particles::ParticleSystem2D benchConfig() {
  particles::ParticleSystem2D c = particles::DefaultParticleSystem2D();
  c.MaxParticles = kPerPool;
  c.Lifetime = {1e6f, 1e6f};  // nobody dies during the run: the count stays full
  c.Rate = 0;
  c.Gravity = {0, 2};
  c.Drag = 0.3f;
  c.Shape = particles::Shape::Circle;
  c.Radius = 3;
  c.PlayOnStart = false;
  return c;
}

void reportAllocs(benchmark::State& state, uint64_t before) {
  state.counters["allocs/iter"] =
      benchmark::Counter(double(stats::HeapAllocObjects() - before) / double(state.iterations()));
  state.counters["particles/s"] =
      benchmark::Counter(double(kTotal) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PoolsAdvanceAndExtract(benchmark::State& state) {
  const particles::ParticleSystem2D cfg = benchConfig();
  std::vector<particles::emitter> es(kPools);
  for (particles::emitter& e : es) {
    (void)e.configure(cfg, nullptr);
    e.start(7, false, false, kPose);
    e.pool.Burst(e.cfg, kPerPool, kPose);
  }
  vorn::render::view::View view{};
  std::vector<vorn::render::sprite::Draw> draws;
  draws.reserve(size_t(kTotal));
  vorn::render::sprite::Draw base{};
  base.Size = {1, 1};
  base.Origin = {0.5f, 0.5f};
  base.PixelCoverage = true;
  auto frame = [&] {
    draws.clear();
    for (particles::emitter& e : es) {
      e.pool.Step(e.cfg, 1.0 / 60, kPose);
      e.sortFor(view, kPose);
      const std::vector<particles::Particle>& ps = e.pool.Particles();
      for (const particles::sortParticle& o : e.order) {
        const particles::Quad q = particles::Surface(ps[size_t(o.index)], e.cfg.Space, kPose);
        vorn::render::sprite::Draw& d = draws.emplace_back(base);
        d.Tint = q.Tint;
        d.SetTransform(mathx::Mat3{{q.AxisX.X, q.AxisX.Y, 0, q.AxisY.X, q.AxisY.Y, 0, q.Centre.X, q.Centre.Y, 1}});
      }
    }
  };
  frame();
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(draws.data());
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_PoolsAdvanceAndExtract)->Unit(benchmark::kMillisecond);

// The floor: the same per-particle arithmetic over plain arrays, one array per field.
void BM_PlainArraysSameArithmetic(benchmark::State& state) {
  const size_t n = size_t(kTotal);
  std::vector<float> px(n), py(n), vx(n), vy(n), age(n, 0), life(n, 1e6f), size0(n), size(n), rot(n, 0), alpha(n);
  std::vector<float> ax(n), ay(n), bx(n), by(n), cx(n), cy(n);
  for (size_t i = 0; i < n; ++i) {
    px[i] = float(i % 97) * 0.01f;
    py[i] = float(i % 89) * 0.01f;
    vx[i] = std::cos(float(i)) * 1.5f;
    vy[i] = std::sin(float(i)) * 1.5f;
    size0[i] = 0.1f;
  }
  const float gx = 0, gy = 2, drag = 0.3f, h = 1.0f / 60;
  auto frame = [&] {
    for (size_t i = 0; i < n; ++i) {
      const float v0x = vx[i], v0y = vy[i];
      const float k = 1.0f / (1.0f + drag * h);
      const float v1x = (v0x + gx * h) * k, v1y = (v0y + gy * h) * k;
      vx[i] = v1x;
      vy[i] = v1y;
      const float f = 0.5f * h;
      px[i] += (v0x + v1x) * f;
      py[i] += (v0y + v1y) * f;
      age[i] += h;
      const float t = std::fmin(std::fmax(age[i] / life[i], 0.f), 1.f);
      size[i] = size0[i];
      alpha[i] = 1 - t;
      const float d = size[i];
      ax[i] = d;
      ay[i] = 0;
      bx[i] = 0;
      by[i] = d;
      cx[i] = px[i];
      cy[i] = py[i];
    }
  };
  frame();
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(cx.data());
    benchmark::DoNotOptimize(alpha.data());
  }
  reportAllocs(state, before);
}
BENCHMARK(BM_PlainArraysSameArithmetic)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_particles
