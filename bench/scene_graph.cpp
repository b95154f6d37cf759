// The scene's structural and per-frame work beside plain loops in the same run: creating
// and destroying 100,000 nodes with a flush, reparenting, the world-transform update of a
// 100,000-node tree, and keyframe capture, restore and hash of a 10,000-node scene with
// three component types, with the heap allocations per iteration (0 once warm).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vorn/core/handle/handle.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace benchgraph {
namespace schema = vorn::schema;

// Measures scene operations and, for several of them, a floor that does comparable work on bare
// containers. The component types here exist to give the keyframe benchmarks records of different
// kinds. Scenes share one type registry from graphTypes; buildTree and keyedScene fill them and
// end with a Flush, so timing starts from committed structure. The keyframe benchmarks run their
// operation once before reading the allocation count, and reportAllocs turns the difference into a
// per-iteration figure.
struct Body {
  float vx, vy, mass;
  static void vorn_fields(schema::FieldList<Body>& f) {
    VORN_FIELD(vx);
    VORN_FIELD(vy);
    VORN_FIELD(mass);
  }
};
struct Health {
  int32_t hp, max;
  static void vorn_fields(schema::FieldList<Health>& f) {
    VORN_FIELD(hp);
    VORN_FIELD(max);
  }
};
struct Timer {
  double left;
  static void vorn_fields(schema::FieldList<Timer>& f) { VORN_FIELD(left); }
};

}  // namespace benchgraph

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;
namespace stats = vorn::core::stats;
namespace vrewind = vorn::core::rewind;
using H = scene::NodeHandle;

// The static is filled on the first call and shared by each scene after that, so registration
// stays out of the timed loops. A failed registration aborts, since the benchmarks cannot run
// without these types.
std::shared_ptr<scene::Types> graphTypes() {
  static std::shared_ptr<scene::Types> t = [] {
    auto types = scene::NewTypes(schema::NewRegistry());
    if (!scene::RegisterComponent<benchgraph::Body>(*types) || !scene::RegisterComponent<benchgraph::Health>(*types) ||
        !scene::RegisterComponent<benchgraph::Timer>(*types))
      std::abort();
    return types;
  }();
  return t;
}

// A tree of n nodes: every node has up to 4 children, filled breadth first.
std::vector<H> buildTree(scene::Scene& s, int64_t n) {
  std::vector<H> nodes;
  nodes.reserve(size_t(n));
  for (int64_t i = 0; i < n; i++) {
    // Nodes 1 to 4 go under node 0 and node 5 under node 1. (i - 1) / 4 is less than i, so the
    // parent already exists.
    const H parent = i == 0 ? H{} : nodes[size_t((i - 1) / 4)];
    nodes.push_back(s.Create(parent, "n"));
    // BM_PlainTransforms100k fills its local array with these same values; keep the two equal or
    // the floor no longer matches.
    s.SetLocal(nodes.back(), {{1, 0.5f}, 0.01f, {1, 1}});
  }
  s.Flush();
  return nodes;
}

void BM_CreateDestroy100k(benchmark::State& st) {
  constexpr int64_t n = 100000;
  // One more than n, to leave room for the root beside the created nodes.
  auto s = scene::New(graphTypes(), nullptr, n + 1);
  std::vector<H> nodes(static_cast<size_t>(n));
  for (auto _ : st) {
    for (int64_t i = 0; i < n; i++) nodes[size_t(i)] = s->Create({}, "n");
    for (H h : nodes) s->Destroy(h);
    // Part of the timed work: the destroyed nodes are flushed before the next round creates as
    // many again.
    s->Flush();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_CreateDestroy100k)->Unit(benchmark::kMillisecond);

// The floor of BM_CreateDestroy100k: the node arena's slots alone.
void BM_ArenaAllocFree100k(benchmark::State& st) {
  constexpr int64_t n = 100000;
  vorn::core::handle::Arena<scene::nodeData> a(static_cast<size_t>(n));
  std::vector<vorn::core::handle::Handle<scene::nodeData>> hs(static_cast<size_t>(n));
  for (auto _ : st) {
    // All the slots are taken before any is freed, the same pattern as the scene benchmark.
    for (int64_t i = 0; i < n; i++) hs[size_t(i)] = a.Alloc().first;
    for (auto h : hs) a.Free(h);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_ArenaAllocFree100k)->Unit(benchmark::kMillisecond);

// Moves n leaves between two parents, one flush per round.
void BM_Reparent(benchmark::State& st) {
  const int64_t n = st.range(0);
  // Room for the leaves, the two parents and the root.
  auto s = scene::New(graphTypes(), nullptr, n + 3);
  const H a = s->Create({}, "a"), b = s->Create({}, "b");
  std::vector<H> leaves;
  for (int64_t i = 0; i < n; i++) leaves.push_back(s->Create(a, "leaf"));
  s->Flush();
  // Leaves start under a, so the first round moves them to b and the next one back. Without the
  // flip, later rounds would ask for the parent a leaf already has.
  bool toB = true;
  for (auto _ : st) {
    for (H h : leaves)
      if (!s->Reparent(h, toB ? b : a, -1)) std::abort();
    s->Flush();
    toB = !toB;
  }
  st.SetComplexityN(n);
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_Reparent)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// Moving the root marks every node dirty; the pass recomputes 100,000 world matrices.
void BM_UpdateTransforms100k(benchmark::State& st) {
  constexpr int64_t n = 100000;
  auto s = scene::New(graphTypes(), nullptr, n + 1);
  const std::vector<H> nodes = buildTree(*s, n);
  float x = 0;
  for (auto _ : st) {
    // x grows each round, so the root gets a new position and there is work for the update to do.
    s->SetPosition(nodes[0], {x += 1, 0});
    s->UpdateTransforms();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_UpdateTransforms100k)->Unit(benchmark::kMicrosecond);

// The floor of BM_UpdateTransforms100k: the same products over plain arrays in parent
// order.
void BM_PlainTransforms100k(benchmark::State& st) {
  constexpr int64_t n = 100000;
  std::vector<scene::Transform2D> local(size_t(n), scene::Transform2D{{1, 0.5f}, 0.01f, {1, 1}});
  std::vector<mathx::Mat3> world(static_cast<size_t>(n));
  std::vector<uint32_t> parent(static_cast<size_t>(n));
  // The same tree shape as buildTree. Entry 0 keeps its zero and is not read, as the loop below
  // starts at 1.
  for (int64_t i = 1; i < n; i++) parent[size_t(i)] = uint32_t((i - 1) / 4);
  float x = 0;
  for (auto _ : st) {
    local[0].Position.X = (x += 1);
    world[0] = local[0].Matrix();
    // A parent's index is below its child's, so world[parent[i]] was already computed in this
    // pass; walking in another order would read stale matrices.
    for (size_t i = 1; i < size_t(n); i++) world[i] = world[parent[i]].Mul(local[i].Matrix());
    benchmark::DoNotOptimize(world.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_PlainTransforms100k)->Unit(benchmark::kMicrosecond);

// 10,000 nodes in a tree of up to 8 children each, plus the root, hence 10001. All of them carry a
// Body, the even ones a Health (5,000) and each third one from 0 a Timer (3,334). BM_PlainCopy10k
// repeats these counts by hand, so change both together.
struct keyedScene {
  std::unique_ptr<scene::Scene> s = scene::New(graphTypes(), nullptr, 10001);
  std::vector<H> nodes;
  keyedScene() {
    for (int i = 0; i < 10000; i++) {
      const H h = s->Create(i == 0 ? H{} : nodes[size_t(i - 1) / 8], "n");
      nodes.push_back(h);
      *scene::Add<benchgraph::Body>(*s, h) = {1, 2, 3};
      if (i % 2 == 0) *scene::Add<benchgraph::Health>(*s, h) = {10, 10};
      if (i % 3 == 0) scene::Add<benchgraph::Timer>(*s, h)->left = 1.5;
    }
    s->Flush();
  }
};

// The caller reads before after its warm-up. The right side of the assignment is evaluated first,
// so an allocation made by adding the counter is not included. kAvgIterations divides by the
// iterations: 200 allocations over 100 give 2.
void reportAllocs(benchmark::State& st, uint64_t before) {
  st.counters["allocs"] =
      benchmark::Counter(double(stats::HeapAllocObjects() - before), benchmark::Counter::kAvgIterations);
}

void BM_KeyframeCapture10k(benchmark::State& st) {
  keyedScene k;
  std::shared_ptr<vrewind::Key> key = k.s->Capture(nullptr);  // warm
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    // Hands the previous key back, so Capture can reuse its storage instead of starting from
    // nothing.
    key = k.s->Capture(std::move(key));
    benchmark::ClobberMemory();
  }
  reportAllocs(st, before);
  st.counters["key_bytes"] = double(key->Size());
}
BENCHMARK(BM_KeyframeCapture10k)->Unit(benchmark::kMicrosecond);

void BM_KeyframeRestore10k(benchmark::State& st) {
  keyedScene k;
  std::shared_ptr<vrewind::Key> key = k.s->Capture(nullptr);
  k.s->Restore(*key);  // warm
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    // Every node has a Body, so the pointer is valid. Only a value changes here, not the
    // structure, unlike in BM_KeyframeRestoreStructure10k.
    scene::Get<benchgraph::Body>(*k.s, k.nodes[7])->vx += 1;  // a change to undo
    k.s->Restore(*key);
  }
  reportAllocs(st, before);
}
BENCHMARK(BM_KeyframeRestore10k)->Unit(benchmark::kMicrosecond);

// A restore across a structural change rebuilds the identity and name indexes.
void BM_KeyframeRestoreStructure10k(benchmark::State& st) {
  keyedScene k;
  std::shared_ptr<vrewind::Key> key = k.s->Capture(nullptr);
  k.s->Restore(*key);
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    // The restore goes back to the captured structure, so the extra nodes do not pile up over the
    // iterations.
    k.s->Create({}, "extra");
    k.s->Restore(*key);
  }
  reportAllocs(st, before);
}
BENCHMARK(BM_KeyframeRestoreStructure10k)->Unit(benchmark::kMicrosecond);

void BM_KeyframeHash10k(benchmark::State& st) {
  keyedScene k;
  vrewind::Hasher h;
  k.s->Hash(h);  // warm
  const uint64_t before = stats::HeapAllocObjects();
  for (auto _ : st) {
    // Starts over, so that Sum covers one pass over the scene rather than all passes so far.
    h.Reset();
    k.s->Hash(h);
    benchmark::DoNotOptimize(h.Sum());
  }
  reportAllocs(st, before);
}
BENCHMARK(BM_KeyframeHash10k)->Unit(benchmark::kMicrosecond);

// The floor of capture and restore: copying the same bytes with plain vector copies.
void BM_PlainCopy10k(benchmark::State& st) {
  keyedScene k;
  // With the usual type sizes the component part is 10000 × 20 + 5000 × 16 + 3334 × 16 = 333,344
  // bytes; the node part covers the root too.
  const size_t bytes = size_t(10001) * (sizeof(scene::nodeData) + sizeof(scene::nodeXform) + 9) +
                       10000 * (sizeof(benchgraph::Body) + 8) + 5000 * (sizeof(benchgraph::Health) + 8) +
                       3334 * (sizeof(benchgraph::Timer) + 8);
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : st) {
    // dst already has this size, so assign copies into the existing storage and does not allocate.
    dst.assign(src.begin(), src.end());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCopy10k)->Unit(benchmark::kMicrosecond);

}  // namespace
