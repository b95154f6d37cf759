// The physics editor overlay of an edit scene with 1,000 colliders (boxes, circles,
// capsules and hexagons on dynamic bodies) and 100 distance joints, one frame each,
// against the physics module's own debug drawing of the same world (shapes and joints)
// into the same kind of debug list. The overlay's run also reports the heap allocations
// of its warm frames (goal: none).
#include <benchmark/benchmark.h>

#include <memory>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/physics/components/components.hpp"
#include "vorn/modules/physics/editor/plugin.hpp"
#include "vorn/modules/physics/physics.hpp"
#include "vorn/modules/physics/settings/settings.hpp"
#include "vorn/modules/physics/systems/sim.hpp"
#include "vorn/modules/physics/world/world.hpp"
#include "vorn/render/debug/debug.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_physics_editor {

namespace phys = vorn::modules::physics;
namespace comp = vorn::modules::physics::components;
namespace ped = vorn::modules::physics::editor;
using vorn::core::mathx::Vec2;

constexpr int kColliders = 1000;
constexpr int kJoints = 100;

// The edit scene, its simulated world and the editor overlay in one object. The editor keeps the
// address of the problems member, so the object has to stay where it was built. Later members use
// earlier ones (the plug-in uses the editor, the debug list uses the device), and reverse
// destruction takes the users down first.
struct overlayScene {
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::engine::module::Manifest> manifest;
  std::unique_ptr<vorn::scene::Scene> scene;
  std::unique_ptr<phys::systems::Sim> sim;
  vorn::editor::core::context::Editor ed;
  vorn::engine::problems::Service problems;
  std::unique_ptr<ped::plugin> plugin;
  vorn::gpu::null::Device dev;
  vorn::render::debug::Draw draw;

  overlayScene() {
    types = *vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(phys::New());
    manifest = *r.Build();
    scene = vorn::scene::New(types, nullptr);
    std::vector<vorn::scene::NodeHandle> nodes;
    // A grid of 40 columns and 25 rows, 2.5 apart: body 0 is at (-50, 0) and body 999, with column
    // 39 and row 24, at (47.5, -60).
    for (int i = 0; i < kColliders; ++i) {
      auto n = scene->Create2D(scene->Root(), "Body");
      scene->SetPosition(n, {float(i % 40) * 2.5f - 50, float(i / 40) * -2.5f});
      *vorn::scene::Add<comp::Body2D>(*scene, n) = comp::DefaultBody2D();
      // Of every ten bodies four get a box, three a circle, two a capsule and one a polygon: 400,
      // 300, 200 and 100 in all.
      switch (i % 10) {
        case 0: case 1: case 2: case 3:
          *vorn::scene::Add<comp::BoxCollider2D>(*scene, n) = comp::DefaultBox();
          break;
        case 4: case 5: case 6:
          *vorn::scene::Add<comp::CircleCollider2D>(*scene, n) = comp::DefaultCircle();
          break;
        case 7: case 8:
          *vorn::scene::Add<comp::CapsuleCollider2D>(*scene, n) = comp::DefaultCapsule();
          break;
        default: {
          auto* p = vorn::scene::Add<comp::PolygonCollider2D>(*scene, n);
          *p = comp::DefaultPolygon();
          // Six corners about 0.5 from the centre; for example (0.25, 0.43) lies at the root of
          // 0.0625 + 0.1849, about 0.497.
          p->Points = {{0.5f, 0}, {0.25f, 0.43f}, {-0.25f, 0.43f}, {-0.5f, 0}, {-0.25f, -0.43f}, {0.25f, -0.43f}};
        }
      }
      nodes.push_back(n);
    }
    // Joint i ties body 2i to body 2i + 1: 0 to 1, 2 to 3, up to 198 to 199. No body is in two
    // joints, and since a row holds 40 bodies each pair is neighbours in one row, 2.5 apart. The
    // loop runs after all bodies exist because a joint stores its target's ID.
    for (int i = 0; i < kJoints; ++i) {
      auto* j = vorn::scene::Add<comp::DistanceJoint2D>(*scene, nodes[size_t(i * 2)]);
      *j = comp::DefaultDistance();
      j->Target.SetNodeRefID(scene->ID(nodes[size_t(i * 2 + 1)]));
    }
    scene->Flush();
    // No frame loop runs here, so the transforms are brought up to date by hand before the sim is
    // built and the overlay draws.
    scene->UpdateTransforms();
    const auto ps = phys::settings::Default();
    sim = std::move(*phys::systems::Sim::New(*scene, ps.Config(), ps.Matrix(), nullptr));
    sim->Sync();
    // The one source gives the same number on every call and hands the list back unchanged, so it
    // adds no diagnostics.
    problems.Add({[] { return uint64_t(1); }, [](std::vector<vorn::engine::problems::Diagnostic> d) { return d; }});
    ed.Problems = &problems;
    // Shapes and joints are switched on here to match the DrawShapes and DrawJoints flags of the
    // module's own run.
    for (const char* on : {"physics.debug", "physics.debug.shapes", "physics.debug.joints"}) ed.Overlay.Set(on, true);
    plugin = std::move(*ped::newPlugin(&ed, types->Schema()));
    draw = *vorn::render::debug::Draw::New(dev, 1 << 20);
  }
};

// Passes the world's circles and lines straight into the debug list the overlay also draws to, so
// both benchmarks fill the same kind of list. It holds only a reference: the list must outlive the
// sink.
class debugSink final : public phys::world::Drawer {
 public:
  explicit debugSink(vorn::render::debug::Draw& d) : d_(d) {}
  void Circle(Vec2 c, float r, int segments, vorn::core::mathx::Color col) override { d_.Circle(c, r, segments, col); }
  void Line(Vec2 a, Vec2 b, vorn::core::mathx::Color col) override { d_.Line(a, b, col); }

 private:
  vorn::render::debug::Draw& d_;
};

void BM_PhysicsEditorOverlay1000(benchmark::State& state) {
  overlayScene s;
  vorn::editor::core::shape::OverlayCtx c;
  c.Scene = s.scene.get();
  c.Debug = &s.draw;
  c.Px = 1.0f / 32;
  // Warm frames: the outline and handle buffers reach their size.
  for (int i = 0; i < 3; ++i) {
    s.draw.Reset();
    s.plugin->overlay(c);
  }
  uint64_t allocs = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Counted around the reset and the overlay alone, so allocations elsewhere in the loop stay
    // out of the sum.
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    // Without the reset the list would keep growing from frame to frame, and the line count below
    // would cover more than the last frame.
    s.draw.Reset();
    s.plugin->overlay(c);
    allocs += vorn::core::stats::HeapAllocObjects() - before;
    ++frames;
    benchmark::DoNotOptimize(s.draw.Counts());
  }
  // Two entries in the list make one line, so 2,000 entries are reported as 1,000 lines.
  state.counters["lines"] = double(s.draw.Counts().World / 2);
  // The check avoids a division by zero when no frame was run.
  state.counters["warm_allocs_per_frame"] = frames > 0 ? double(allocs) / double(frames) : 0;
}

void BM_PhysicsModuleDebugDraw1000(benchmark::State& state) {
  overlayScene s;
  debugSink sink(s.draw);
  for (auto _ : state) {
    s.draw.Reset();
    // The world is drawn as the setup's Sync left it. It is never stepped, so every iteration
    // draws the same state.
    s.sim->World().DebugDraw(sink, phys::world::DrawShapes | phys::world::DrawJoints);
    benchmark::DoNotOptimize(s.draw.Counts());
  }
  state.counters["lines"] = double(s.draw.Counts().World / 2);
}

BENCHMARK(BM_PhysicsEditorOverlay1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsModuleDebugDraw1000)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_physics_editor
