// The 2D extract system turning 10,000 sprite renderers of a scene into one 2D view's
// draws, against the floor of pushing the same 10,000 draws into a bare sprite batcher.
// Both report the heap allocations of a warm frame (goal: none).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "vorn/asset/resolver.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/scene/frame/frame.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"

namespace vorn_bench_render2d {

namespace r2d = vorn::modules::render2d;
namespace frame = vorn::scene::frame;
namespace ids = vorn::core::ids;
namespace gpu = vorn::gpu;
namespace render = vorn::render;

constexpr int kSprites = 10000;

// Sixteen textures, every one resolving.
struct benchResolver final : vorn::asset::Resolver {
  uint32_t Generation() const override { return 1; }
  bool Mesh(const ids::AssetID&, render::mesh::Mesh&) override { return false; }
  vorn::asset::Blob Prefab(const ids::AssetID&) override { return nullptr; }
  vorn::asset::Blob Scene(const ids::AssetID&) override { return nullptr; }
  std::function<void()> Subscribe(std::function<void(const vorn::asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const ids::AssetID& id, render::texture::Region& out) override {
    out = render::texture::Whole(gpu::Texture{uint32_t(id.Lo), 1}, 32, 32);
    return true;
  }
};

// A scene of kSprites sprites spread over layers and orders, some rotated or mirrored,
// seen by one camera, with the runner prepared for the frame.
struct benchScene {
  benchResolver res;
  std::shared_ptr<vorn::scene::Types> types;
  std::shared_ptr<vorn::engine::module::Manifest> manifest;
  std::unique_ptr<vorn::scene::Scene> scene;
  std::shared_ptr<frame::Runner> runner = frame::NewRunner();
  std::unique_ptr<vorn::engine::World> world = vorn::engine::NewWorld("bench");
  vorn::engine::Context ctx{};

  benchScene() {
    types = *vorn::engine::base::NewTypes();
    vorn::engine::module::Registry r(types, nullptr);
    (void)r.Add(std::make_shared<vorn::engine::base::Core>());
    (void)r.Add(r2d::New());
    manifest = *r.Build();
    scene = vorn::scene::New(types, &res, kSprites + 16);
    runner->Bind(scene.get(), nullptr, &res);
    world->SetService("scene.runner", runner);
    ctx.World = world.get();
    auto cam = scene->Create2D(scene->Root(), "camera");
    *vorn::scene::Add<r2d::Camera2D>(*scene, cam) = r2d::DefaultCamera2D();
    for (int i = 0; i < kSprites; i++) {
      auto n = scene->Create2D(scene->Root(), "s");
      scene->SetPosition(n, {float(i % 100) - 50, float(i / 100) - 50});
      if (i % 7 == 0) scene->SetRotation(n, 0.3f);
      if (i % 11 == 0) scene->SetScale(n, {-1, 1});
      r2d::SpriteRenderer* s = vorn::scene::Add<r2d::SpriteRenderer>(*scene, n);
      *s = r2d::DefaultSpriteRenderer();
      s->Sprite.ID = {7, uint64_t(1 + i % 16)};
      s->Layer = i % 8;
      s->Order = i % 5;
      s->Size = {1, 1};
    }
    runner->Prepare(1280, 720, 1);
    r2d::cameras{}.Run(ctx);
  }
};

void BM_Render2DExtract10k(benchmark::State& st) {
  benchScene b;
  r2d::extract ex(nullptr);
  frame::Bucket& bucket = b.runner->Bucket(0);
  ex.Run(b.ctx);  // warm: reference caches and bucket storage
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    bucket.Sprites.clear();
    ex.Run(b.ctx);
    benchmark::DoNotOptimize(bucket.Sprites.data());
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
  st.counters["draws"] = double(bucket.Sprites.size());
  st.SetItemsProcessed(int64_t(st.iterations()) * kSprites);
}
BENCHMARK(BM_Render2DExtract10k)->Unit(benchmark::kMicrosecond);

// The floor: the draws the extract made, pushed into a bare sprite batcher.
void BM_Render2DBatcherPushFloor10k(benchmark::State& st) {
  benchScene b;
  r2d::extract(nullptr).Run(b.ctx);
  const std::vector<render::sprite::Draw> draws = b.runner->Bucket(0).Sprites;
  gpu::null::Device dev;
  auto batcher = render::sprite::Batcher::New(dev, kSprites);
  if (!batcher) {
    st.SkipWithError("no batcher");
    return;
  }
  (*batcher)->Reset();
  for (const auto& d : draws) (*batcher)->Push(d, {}, {}, false);
  const uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) {
    (*batcher)->Reset();
    for (const auto& d : draws) (*batcher)->Push(d, {}, {}, false);
    benchmark::ClobberMemory();
  }
  st.counters["allocs/frame"] = double(vorn::core::stats::HeapAllocObjects() - before) / double(st.iterations());
  st.SetItemsProcessed(int64_t(st.iterations()) * kSprites);
}
BENCHMARK(BM_Render2DBatcherPushFloor10k)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_render2d
