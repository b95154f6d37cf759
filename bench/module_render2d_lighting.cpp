// The 2D lighting state collecting 1,024 lights and 4,096 polygon occluders and choosing
// them for one view, and the 2D extract packing the material override lanes of 10,000
// sprites; each against a plain loop over the same records (the floor). All report the
// heap allocations of a warm frame (goal: none).
#include <benchmark/benchmark.h>

#include <memory>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/modules/render2d/lighting_components.hpp"
#include "vorn/modules/render2d/lighting_state.hpp"
#include "vorn/modules/render2d/material.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/material/schema.hpp"
#include "vorn/render/shaderx/shaderx.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_render2d_lighting {

namespace r2d = vorn::modules::render2d;
namespace frame = vorn::scene::frame;
namespace ids = vorn::core::ids;
namespace render = vorn::render;
namespace mathx = vorn::core::mathx;

// Each benchmark here builds its own world, fills it, runs one untimed pass to warm the storage,
// and then reads the heap counter before and after the timed loop. Lights and occluders go from
// fillLights into the lighting state, and sprites go from overrideScene into the 2D extract. Both
// paths end in bucket 0 of the runner, which is read only after prepare has run. A benchmark and
// its floor use the same fill, so their times compare directly.
constexpr int kLights = 1024;
constexpr int kOccluders = 4096;
constexpr int kSprites = 10000;

// Answers from memory, so no asset loading enters the timings. The generation stays at 1 and
// Subscribe hands back an empty cancel function, so nothing here ever reports a reload.
struct lightBenchResolver final : vorn::asset::Resolver, vorn::asset::MaterialSource {
  std::shared_ptr<render::material::Material> mat;
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, render::mesh::Mesh&) override { return false; }
  vorn::asset::Blob Prefab(const ids::AssetID&) override { return nullptr; }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }
  // Succeeds for any id and takes the texture handle from the id's low half, so two ids with
  // different low halves count as different textures.
  bool Texture(const ids::AssetID& id, render::texture::Region& out) override {
    out = render::texture::Whole(vorn::gpu::Texture{uint32_t(id.Lo), 1}, 32, 32);
    return true;
  }
  // Ignores the id. The result is null until overrideScene sets mat, and the lighting benchmarks
  // leave it null.
  std::shared_ptr<render::material::Material> Material(const ids::AssetID&) override { return mat; }
};

// The scene and the runner keep the address of res, so a world must stay where it was built.
// Members are destroyed in reverse order, which is why res comes first and the scene precedes the
// runner bound to it.
struct lightBenchWorld {
  lightBenchResolver res;
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::engine::module::Manifest> manifest;
  std::unique_ptr<vorn::scene::Scene> scene;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  std::unique_ptr<vorn::engine::World> world = vorn::engine::NewWorld("bench");
  vorn::engine::Context ctx{};

  explicit lightBenchWorld(int capacity) {
    types = *vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(r2d::New());
    manifest = *r.Build();
    // The 16 extra slots leave room for nodes outside the benchmark's own count, such as the
    // camera.
    scene = vorn::scene::New(types, &res, capacity + 16);
    runner->Bind(scene.get(), nullptr, &res);
    // A system's Run receives only ctx, and ctx carries only the world, so the runner is published
    // as a service there.
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
    auto cam = scene->Create2D(scene->Root(), "camera");
    r2d::Camera2D* c = vorn::scene::Add<r2d::Camera2D>(*scene, cam);
    *c = r2d::DefaultCamera2D();
    c->Zoom = 8;  // a wide view: most lights reach it
  }
  // Call this after the last node is placed. Transforms come first because the later steps work
  // from world positions, and the camera system runs last, on the frame the runner has just
  // prepared at 1280 × 720.
  void prepare() {
    scene->UpdateTransforms();
    runner->Prepare(1280, 720, 1);
    r2d::cameras{}.Run(ctx);
  }
};

// Lights form a 32 × 32 grid with a step of 3, from -48 to 45 on both axes: light 33 is in column
// 1, row 1, at (-45, -45).
void fillLights(lightBenchWorld& w) {
  for (int i = 0; i < kLights; i++) {
    auto n = w.scene->Create2D(w.scene->Root(), "light");
    w.scene->SetPosition(n, {float(i % 32) * 3 - 48, float(i / 32) * 3 - 48});
    *vorn::scene::Add<r2d::Light2D>(*w.scene, n) = r2d::DefaultLight2D();
  }
  // A 64 × 64 grid with a step of 1.5 covers about the same square as the lights: occluder 65 sits
  // at (-46.5, -46.5).
  for (int i = 0; i < kOccluders; i++) {
    auto n = w.scene->Create2D(w.scene->Root(), "occ");
    w.scene->SetPosition(n, {float(i % 64) * 1.5f - 48, float(i / 64) * 1.5f - 48});
    *vorn::scene::Add<r2d::LightOccluder2D>(*w.scene, n) = r2d::DefaultLightOccluder2D();
  }
  w.prepare();
}

void BM_Render2DLightsCollectAndChoose(benchmark::State& st) {
  lightBenchWorld w(kLights + kOccluders);
  fillLights(w);
  r2d::lightingState* ls = r2d::attachLighting(nullptr, w.world.get(), w.scene.get());
  frame::Bucket& b = w.runner->Bucket(0);
  const frame::View view = w.runner->Views()[0];
  // One frame of lighting work: the lights and occluders are collected once for the world, then
  // those for this view are written to the bucket's Lighting, then the frame is closed.
  auto once = [&] {
    ls->prepare(*w.runner, w.world.get());
    ls->prepareView(*w.runner, b.Lighting, view);
    ls->finish();
  };
  once();  // warm: the contour cache and the lists' storage
  // Read after the warm pass, so first-time allocations stay out of the count.
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    once();
    benchmark::DoNotOptimize(b.Lighting.Points.data());
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
  // Taken from the last frame's output for the view, so these show how many records were chosen,
  // not how many exist in the scene.
  st.counters["lights"] = double(b.Lighting.Lights.size());
  st.counters["occluders"] = double(b.Lighting.Occluders.size());
}
BENCHMARK(BM_Render2DLightsCollectAndChoose)->Unit(benchmark::kMicrosecond);

// The floor: the same store walks building the same records (light records from the
// components and transforms, four world points an occluder), then the view's copy.
void BM_Render2DLightsPlainLoopFloor(benchmark::State& st) {
  lightBenchWorld w(kLights + kOccluders);
  fillLights(w);
  vorn::scene::Scene& s = *w.scene;
  render::lighting::Input world, view;
  auto once = [&] {
    world.Reset();
    view.Reset();
    vorn::scene::storeOf<r2d::Light2D>(s)->Each([&](vorn::scene::NodeHandle n, r2d::Light2D* l) {
      render::lighting::Light rec = r2d::lightRecord(*l);
      // Elements 6 and 7 of the matrix hold the translation, which is all a light's position
      // needs.
      const mathx::Mat3 m = s.RenderWorld(n);
      rec.Position = {m.M[6], m.M[7]};
      world.Lights.push_back(rec);
    });
    vorn::scene::storeOf<r2d::LightOccluder2D>(s)->Each([&](vorn::scene::NodeHandle n, r2d::LightOccluder2D* o) {
      const mathx::Mat3 m = s.RenderWorld(n);
      render::lighting::Occluder rec{};
      // First is the size of Points before this polygon is added, so it has to be read ahead of
      // the pushes. With four points each, the third occluder gets First 8 and Count 4.
      rec.First = int64_t(world.Points.size());
      rec.Count = int64_t(o->Polygon.size());
      // Takes each corner from node space to world space. For an unrotated, unscaled node at
      // (-46.5, -48), the corner (0.5, 0.5) becomes (-46, -47.5).
      for (const mathx::Vec2& p : o->Polygon)
        world.Points.push_back({m.M[0] * p.X + m.M[3] * p.Y + m.M[6], m.M[1] * p.X + m.M[4] * p.Y + m.M[7]});
      world.Occluders.push_back(rec);
    });
    // The lists are copied whole, with no choosing by view, so the cost of the choice shows up
    // only in the measured benchmark.
    view.Lights = world.Lights;
    view.Occluders = world.Occluders;
    view.Points = world.Points;
  };
  once();
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    once();
    benchmark::DoNotOptimize(view.Points.data());
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
}
BENCHMARK(BM_Render2DLightsPlainLoopFloor)->Unit(benchmark::kMicrosecond);

// ---- material overrides ------------------------------------------------------------------------

std::shared_ptr<render::material::Material> flashMaterial() {
  // The parameter names must match the strings used in overrideScene and in the floor. Opacity is
  // declared but not overridden, so it keeps its default of 1.
  auto p = render::shaderx::Parse(
      "#pragma vorn abi 1\n#pragma material\n"
      "uniform float Flash; // @instance @default(0)\n"
      "uniform vec4 FlashColor; // @instance @color @default(1, 1, 1, 1)\n"
      "uniform float Opacity; // @instance @default(1)\n"
      "#pragma end\nvoid fragment() { vorn_out = vec4(1.0); }\n",
      "bench.vnshader");
  auto sh = render::material::FromSource(p.unit, ids::AssetID{1, 2}, "Flash");
  return render::material::Material::New("Flash", sh, 0, render::shader::Blend::Premultiplied);
}

struct overrideScene : lightBenchWorld {
  overrideScene() : lightBenchWorld(kSprites) {
    // Must come before the loop, because each Set call below is given this material.
    res.mat = flashMaterial();
    // A 100 × 100 grid with a step of 0.1: sprite 250 is in column 50, row 2, at (0, -4.8).
    for (int i = 0; i < kSprites; i++) {
      auto n = scene->Create2D(scene->Root(), "s");
      scene->SetPosition(n, {float(i % 100) * 0.1f - 5, float(i / 100) * 0.1f - 5});
      r2d::SpriteRenderer* s = vorn::scene::Add<r2d::SpriteRenderer>(*scene, n);
      *s = r2d::DefaultSpriteRenderer();
      // Cycles the low half through 1 to 16, so neighbouring sprites use different textures:
      // sprite 15 gets 16 and sprite 16 gets 1 again.
      s->Sprite.ID = {7, uint64_t(1 + i % 16)};
      s->Material.ID = {9, 9};
      s->Size = {1, 1};
      r2d::MaterialOverride* mo = vorn::scene::Add<r2d::MaterialOverride>(*scene, n);
      (void)mo->Set(res.mat.get(), "Flash", vorn::schema::Value{.Kind = vorn::schema::Kind::Float32, .F = 0.5});
      (void)mo->Set(res.mat.get(), "FlashColor",
                    vorn::schema::Value{.Kind = vorn::schema::Kind::Color, .C = {1, 0, 0, 1}});
    }
    prepare();
  }
};

void BM_Render2DExtractOverrides10k(benchmark::State& st) {
  overrideScene b;
  r2d::extract ex(nullptr);
  frame::Bucket& bucket = b.runner->Bucket(0);
  ex.Run(b.ctx);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    // Drops the previous frame's sprites, so the bucket holds one frame's draws when the counter
    // below reads its size.
    bucket.Sprites.clear();
    ex.Run(b.ctx);
    benchmark::DoNotOptimize(bucket.Sprites.data());
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
  st.counters["draws"] = double(bucket.Sprites.size());
}
BENCHMARK(BM_Render2DExtractOverrides10k)->Unit(benchmark::kMicrosecond);

// The floor: the same extract without overrides on any node, plus a plain loop writing
// the same two values over the material's lanes for every sprite.
void BM_Render2DOverridesPlainLoopFloor(benchmark::State& st) {
  overrideScene b;
  // Empties the values but leaves the components on their nodes, so the scene keeps the same shape
  // as in the measured benchmark.
  for (auto& mo : vorn::scene::storeOf<r2d::MaterialOverride>(*b.scene)->Data()) mo.Values.clear();
  const render::material::Schema& sc = *b.res.mat->Shader()->Schema;
  // Looked up once, outside the loop, so that finding a parameter by name is not timed.
  const render::shader::Param* flash = sc.Param("Flash");
  const render::shader::Param* color = sc.Param("FlashColor");
  r2d::extract ex(nullptr);
  frame::Bucket& bucket = b.runner->Bucket(0);
  std::vector<std::array<float, 16>> lanes(kSprites);
  ex.Run(b.ctx);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    bucket.Sprites.clear();
    ex.Run(b.ctx);
    for (auto& l : lanes) {
      // Starting from the defaults keeps Opacity right; the two writes then replace only Flash and
      // FlashColor, with the values overrideScene sets. The scalar Flash uses just the first of
      // the four floats.
      l = b.res.mat->DefaultLanes();
      render::material::Material::PutLane(&l, flash, {0.5f, 0, 0, 0});
      render::material::Material::PutLane(&l, color, {1, 0, 0, 1});
    }
    benchmark::DoNotOptimize(lanes.data());
    benchmark::DoNotOptimize(bucket.Sprites.data());
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
}
BENCHMARK(BM_Render2DOverridesPlainLoopFloor)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_render2d_lighting
