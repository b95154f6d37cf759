// The sprite batcher building instance data for one million sprites with mixed textures
// and layers (push, sort, build, upload to a device that keeps nothing), against the
// floor of a plain copy of the same instance bytes. Goal: 40 million sprites a second on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "vorn/gpu/null/null.hpp"
#include "vorn/render/sprite/sprite.hpp"

namespace sprite = vorn::render::sprite;
namespace gpu = vorn::gpu;

namespace {

constexpr int64_t kSprites = 1000000;
constexpr size_t kPrototypes = 4096;

// Sprites of sixteen layers, each layer drawing from its own atlas and one in eight from
// a shared one; some rotated, some flipped, depths spread.
std::vector<sprite::Draw> prototypes() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> pos(-500, 500);
  std::vector<sprite::Draw> out(kPrototypes);
  for (size_t i = 0; i < kPrototypes; ++i) {
    sprite::Draw& d = out[i];
    const int layer = int(gen() % 16) - 8;
    const uint32_t tex = i % 8 == 0 ? 100 : uint32_t(layer + 20);
    d.Region = vorn::render::texture::Whole(gpu::Texture{tex, 1}, 256, 256).Sub(int64_t(gen() % 8) * 32, 0, 32, 32);
    d.Position = {pos(gen), pos(gen)};
    d.Layer = int16_t(layer);
    d.Order = int16_t(gen() % 4);
    d.Z = float(gen() % 100) / 100.0f;
    d.Rotation = i % 8 == 3 ? 0.3f : 0.0f;
    d.FlipX = i % 5 == 0;
    d.Tint = {1, 1, 1, i % 3 == 0 ? 0.5f : 1.0f};
  }
  return out;
}

void BM_SpriteBatcherMillion(benchmark::State& st) {
  gpu::null::Device dev;
  auto b = sprite::Batcher::New(dev, kSprites);
  if (!b) {
    st.SkipWithError("no batcher");
    return;
  }
  const auto protos = prototypes();
  // A steady frame is what is measured: the first one sizes the batch and side lists,
  // whose fresh pages cost more than the frame itself on some machines.
  auto frame = [&] {
    (*b)->Reset();
    for (int64_t i = 0; i < kSprites; ++i) (*b)->Push(protos[size_t(i) & (kPrototypes - 1)], {}, {}, false);
    (*b)->Sort();
    return (*b)->Build().size();
  };
  size_t batches = frame();
  double tp = 0, ts = 0, tb = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    (*b)->Reset();
    for (int64_t i = 0; i < kSprites; ++i) (*b)->Push(protos[size_t(i) & (kPrototypes - 1)], {}, {}, false);
    auto t1 = std::chrono::steady_clock::now();
    (*b)->Sort();
    auto t2 = std::chrono::steady_clock::now();
    batches = (*b)->Build().size();
    benchmark::DoNotOptimize((*b)->Upload());
    auto t3 = std::chrono::steady_clock::now();
    tp += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ts += std::chrono::duration<double, std::milli>(t2 - t1).count();
    tb += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  st.counters["push"] = tp / double(st.iterations());
  st.counters["sort"] = ts / double(st.iterations());
  st.counters["build"] = tb / double(st.iterations());
  st.counters["batches"] = double(batches);
  st.SetItemsProcessed(int64_t(st.iterations()) * kSprites);
}
BENCHMARK(BM_SpriteBatcherMillion)->Unit(benchmark::kMillisecond);

// The floor: copying the million instances' bytes once.
void BM_SpriteCopyFloor(benchmark::State& st) {
  std::vector<sprite::Instance> src(kSprites), dst(kSprites);
  for (size_t i = 0; i < src.size(); ++i) src[i].Pos = {float(i), 0};
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(sprite::Instance));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * kSprites);
}
BENCHMARK(BM_SpriteCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
