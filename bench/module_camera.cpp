// 64 camera outputs, each with a virtual camera that follows a moving target inside a zone
// with bounds and shakes by trauma: one update and one adjusted view per output per
// iteration, against the floor of computing the same poses with plain arithmetic (the
// follow step, the clamp and the shake noise on arrays). Both report the heap allocations
// of a warm frame (goal: none) and the time per output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/camera/service.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn_bench_camera {

namespace cam = vorn::modules::camera;
namespace mathx = vorn::core::mathx;
using vorn::scene::NodeHandle;

// Times a camera service that drives many outputs in a real scene, and the same motion worked out
// on plain arrays. In both, a step moves the targets by one shared formula and then derives each
// camera's pose from follow, bounds and shake. The service reads targets from the scene, so a step
// must set positions, update transforms, update the service and only then adjust the views. The
// constants of the plain version repeat the scene's setup (view size, bounds, trauma, zoom), so a
// change to one side must be made on the other.
constexpr int kOutputs = 64;
constexpr float kDt = 1.0f / 60;

cam::RenderView benchView() {
  cam::RenderView v{};
  v.Projection = vorn::render::view::Projection2D;
  v.Camera.Zoom = 32;
  v.Viewport = {0, 0, 640, 360};  // a 20×11.25 view
  return v;
}

// The target of output i at frame f: a walk to the right with a bounce.
mathx::Vec2 benchTarget(int i, uint64_t f) {
  // The walk restarts after 600 frames, or 10 seconds: x runs from i to i + 29.95 and then jumps
  // back to i.
  const float t = float(f % 600) * kDt;
  return {float(i) + 3 * t, std::sin(t * 2 + float(i)) * 2};
}

void BM_CameraOutputs(benchmark::State& state) {
  auto types = vorn::engine::base::NewTypes();
  auto bindings = std::make_shared<vorn::script::bind::Registry>();
  auto manifest = vorn::engine::module::Load(
      *types, bindings,
      {std::make_shared<vorn::engine::base::Core>(), vorn::modules::render2d::New(),
       std::make_shared<vorn::modules::scripting::Module>(vorn::modules::scripting::stdlib::Options{}), cam::New()});
  if (!manifest) {
    state.SkipWithError(manifest.error().Text().c_str());
    return;
  }
  auto s = vorn::scene::New(*types, nullptr);
  std::vector<NodeHandle> targets, screens;
  for (int i = 0; i < kOutputs; ++i) {
    // This name ties the virtual camera, the brain on the screen node and the later Shake call to
    // one output.
    const std::string out = "o" + std::to_string(i);
    const NodeHandle target = s->Create2D(s->Root(), "t");
    const NodeHandle vc = s->Create2D(s->Root(), "vc");
    *vorn::scene::Add<cam::VirtualCamera2D>(*s, vc) = cam::DefaultVirtual();
    vorn::scene::Get<cam::VirtualCamera2D>(*s, vc)->Output = out;
    auto* f = vorn::scene::Add<cam::CameraFollow2D>(*s, vc);
    *f = cam::DefaultFollow();
    auto* sh = vorn::scene::Add<cam::CameraShake2D>(*s, vc);
    *sh = cam::DefaultShake();
    sh->Decay = 0;  // the trauma holds, so every frame shakes
    auto* z = vorn::scene::Add<cam::CameraZone2D>(*s, vc);
    *z = cam::DefaultZone();
    // Large enough to hold all the targets, whose x stays below 93, so none leaves its zone.
    z->Area = {-1000, -1000, 2000, 2000};
    z->UseBounds = true;
    z->Bounds = {-10, -8, 60, 16};
    const NodeHandle screen = s->Create2D(s->Root(), "screen");
    *vorn::scene::Add<cam::CameraBrain2D>(*s, screen) = cam::CameraBrain2D{out};
    targets.push_back(target);
    screens.push_back(screen);
    // The nodes are flushed before the references to the target are set, and the components are
    // fetched again instead of reusing f and z across the flush.
    s->Flush();
    vorn::scene::Get<cam::CameraFollow2D>(*s, vc)->Target.Set(s.get(), target);
    vorn::scene::Get<cam::CameraZone2D>(*s, vc)->Target.Set(s.get(), target);
  }
  s->Flush();
  s->UpdateTransforms();
  cam::Service svc(s.get(), nullptr);
  // The same trauma as the plain version's starting value.
  for (int i = 0; i < kOutputs; ++i) svc.Shake("o" + std::to_string(i), 0.5f);
  const cam::RenderView base = benchView();
  uint64_t frame = 0;
  auto step = [&] {
    ++frame;
    for (int i = 0; i < kOutputs; ++i) s->SetPosition(targets[size_t(i)], benchTarget(i, frame));
    s->UpdateTransforms();
    svc.Update(kDt, kDt);
    float sum = 0;
    for (NodeHandle n : screens) {
      // Adjust changes the view it is given, so each output starts from a fresh copy and
      // adjustments do not pile up.
      cam::RenderView v = base;
      svc.Adjust(n, v);
      sum += v.Camera.Position.X;
    }
    benchmark::DoNotOptimize(sum);
  };
  // Half a second of untimed steps, so first-use allocations and the initial settling stay out of
  // the counts.
  for (int i = 0; i < 30; ++i) step();
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    // Read around the step alone, so allocations by the benchmark loop itself are not counted.
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    step();
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++steps;
  }
  state.counters["allocs/frame"] = double(allocs) / double(steps ? steps : 1);
  // An inverted rate is time per item: 64 outputs stepped in 128 µs show as 2 µs.
  state.counters["per_output"] =
      benchmark::Counter(double(steps) * kOutputs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CameraOutputs)->Unit(benchmark::kMicrosecond);

// The floor: the same follow, clamp and shake arithmetic on plain arrays, with the targets
// moved as above but no scene, no choice and no views.
void BM_CameraPlainArithmetic(benchmark::State& state) {
  // pos is the followed position before bounds and shake, last the target's previous position, and
  // look the smoothed lookahead offset.
  struct rec {
    mathx::Vec2 pos, last, vel, look;
    float trauma = 0.5f, noiseT = 0;
    uint32_t seed = 0;
  };
  std::vector<rec> recs(kOutputs);
  std::vector<cam::Pose> poses(kOutputs);
  for (int i = 0; i < kOutputs; ++i) {
    recs[size_t(i)].seed = cam::outputSeed("o" + std::to_string(i));
    // Starting at the target makes the first velocity that of one frame's walk, not of a jump from
    // the origin.
    recs[size_t(i)].pos = recs[size_t(i)].last = benchTarget(i, 0);
  }
  const cam::CameraFollow2D f = cam::DefaultFollow();
  const cam::CameraShake2D sh = cam::DefaultShake();
  const mathx::Rect bounds{-10, -8, 60, 16};
  // The view in world units, from benchView: 640 / 32 = 20 and 360 / 32 = 11.25.
  const float w = 20, h = 11.25f;
  uint64_t frame = 0;
  auto step = [&] {
    ++frame;
    for (int i = 0; i < kOutputs; ++i) {
      rec& r = recs[size_t(i)];
      const mathx::Vec2 p = benchTarget(i, frame);
      r.vel = {(p.X - r.last.X) / kDt, (p.Y - r.last.Y) / kDt};
      // Must follow the velocity line, which needs the previous position; swapped, the velocity
      // would always be zero.
      r.last = p;
      // The share of the gap closed in one step, independent of how time is sliced. If smoothing ×
      // dt were 0.1, k would be about 0.095.
      const float k = float(1.0 - std::exp(-double(f.LookaheadSmoothing * kDt)));
      // The limit also tames the frame where the walk restarts: a jump of -29.95 in 1/60 s reads
      // as about -1797 units per second.
      const float gx = std::clamp(f.Lookahead.X * r.vel.X, -f.MaxLookahead.X, f.MaxLookahead.X);
      const float gy = std::clamp(f.Lookahead.Y * r.vel.Y, -f.MaxLookahead.Y, f.MaxLookahead.Y);
      r.look = {r.look.X + (gx - r.look.X) * k, r.look.Y + (gy - r.look.Y) * k};
      r.pos = cam::followStep(r.pos, {p.X + r.look.X, p.Y + r.look.Y}, w, h, f.Deadzone, f.Damping, kDt);
      // Bounds and shake act on a copy, so they do not feed back into the next follow step.
      mathx::Vec2 at = r.pos;
      // A view wider than the bounds is centred, since std::clamp needs its low limit not above
      // its high one. Here x is held to -10 + 10 = 0 up to 50 - 10 = 40.
      at.X = w >= bounds.W ? bounds.X + bounds.W / 2 : std::clamp(at.X, bounds.X + w / 2, bounds.X + bounds.W - w / 2);
      at.Y = h >= bounds.H ? bounds.Y + bounds.H / 2 : std::clamp(at.Y, bounds.Y + h / 2, bounds.Y + bounds.H - h / 2);
      r.noiseT += kDt * sh.Frequency;
      // Wrapping keeps the float small enough to resolve a frame's advance; one subtraction is
      // enough while a step adds less than 4096.
      if (r.noiseT > 4096) r.noiseT -= 4096;
      const float amp = float(std::pow(double(r.trauma), double(sh.Exponent)));
      // The three XOR values turn one seed into separate noise inputs for x, y and angle at the
      // same noise time.
      poses[size_t(i)] = cam::Pose{{at.X + cam::noise1(r.seed ^ 1u, r.noiseT) * sh.MaxOffset.X * amp,
                                    at.Y + cam::noise1(r.seed ^ 2u, r.noiseT) * sh.MaxOffset.Y * amp},
                                   amp * cam::noise1(r.seed ^ 3u, r.noiseT) * sh.MaxAngle, 32};
    }
    benchmark::DoNotOptimize(poses.data());
  };
  // No warm-up is needed: both vectors are sized before counting starts and the step does not grow
  // them.
  uint64_t allocs = 0, steps = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    step();
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++steps;
  }
  state.counters["allocs/frame"] = double(allocs) / double(steps ? steps : 1);
  state.counters["per_output"] =
      benchmark::Counter(double(steps) * kOutputs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CameraPlainArithmetic)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_camera
