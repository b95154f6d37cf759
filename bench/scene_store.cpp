// Component stores: adds, destroy-and-flush, Get and iteration at 1k, 4k and 16k nodes
// (the complexity fit shows any cost that grows faster than the input), and store
// iteration beside a plain std::vector of the same records in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/schema/registry.hpp"

namespace benchscene {
namespace schema = vorn::schema;

struct Mover {
  float x, y, vx, vy;
  static void vorn_fields(schema::FieldList<Mover>& f) {
    VORN_FIELD(x);
    VORN_FIELD(y);
    VORN_FIELD(vx);
    VORN_FIELD(vy);
  }
};

struct Tag {
  int32_t v;
  static void vorn_fields(schema::FieldList<Tag>& f) { VORN_FIELD(v); }
};

}  // namespace benchscene

namespace {

namespace scene = vorn::scene;
namespace schema = vorn::schema;
using benchscene::Mover;
using benchscene::Tag;
using H = scene::NodeHandle;

std::shared_ptr<scene::Types> storeTypes() {
  static std::shared_ptr<scene::Types> t = [] {
    auto types = scene::NewTypes(schema::NewRegistry());
    if (!scene::RegisterComponent<Mover>(*types) || !scene::RegisterComponent<Tag>(*types)) std::abort();
    return types;
  }();
  return t;
}

struct world {
  std::unique_ptr<scene::Scene> s;
  std::vector<H> nodes;
};

// n nodes under the root; with components, each carries a committed Mover and Tag.
world makeWorld(int64_t n, bool components) {
  world w{scene::New(storeTypes(), nullptr, n + 1), {}};
  w.nodes.reserve(size_t(n));
  for (int64_t i = 0; i < n; i++) w.nodes.push_back(w.s->Create({}, "n"));
  if (components) {
    for (H h : w.nodes) {
      *scene::Add<Mover>(*w.s, h) = {float(h.Index), 0, 1, 2};
      scene::Add<Tag>(*w.s, h)->v = 1;
    }
  }
  w.s->Flush();
  w.s->UpdateTransforms();
  return w;
}

void BM_StoreAddAndFlush(benchmark::State& st) {
  const int64_t n = st.range(0);
  for (auto _ : st) {
    st.PauseTiming();
    world w = makeWorld(n, false);
    st.ResumeTiming();
    for (H h : w.nodes) scene::Add<Mover>(*w.s, h)->vx = 1;
    w.s->Flush();
    st.PauseTiming();
    w = {};
    st.ResumeTiming();
  }
  st.SetComplexityN(n);
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_StoreAddAndFlush)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// Destroys every second node (each with two components) and flushes.
void BM_DestroyHalfAndFlush(benchmark::State& st) {
  const int64_t n = st.range(0);
  for (auto _ : st) {
    st.PauseTiming();
    world w = makeWorld(n, true);
    st.ResumeTiming();
    for (size_t i = 0; i < w.nodes.size(); i += 2) w.s->Destroy(w.nodes[i]);
    w.s->Flush();
    st.PauseTiming();
    w = {};
    st.ResumeTiming();
  }
  st.SetComplexityN(n);
  st.SetItemsProcessed(int64_t(st.iterations()) * n / 2);
}
BENCHMARK(BM_DestroyHalfAndFlush)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// Typed Get of every node's component, in a shuffled order.
void BM_StoreGet(benchmark::State& st) {
  const int64_t n = st.range(0);
  world w = makeWorld(n, true);
  std::vector<H> order = w.nodes;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (auto _ : st) {
    float sum = 0;
    for (H h : order) sum += scene::Get<Mover>(*w.s, h)->x;
    benchmark::DoNotOptimize(sum);
  }
  st.SetComplexityN(n);
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_StoreGet)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// The per-frame update of one record, shared by the store's loop and its floor.
inline void moveRecord(Mover* m) {
  m->x += m->vx * 0.016f;
  m->y += m->vy * 0.016f;
}

// The per-frame loop: every active node's record updated in place. The counter
// data_align is the records' address modulo 64 (the floor's is 0).
void BM_StoreEach(benchmark::State& st) {
  const int64_t n = st.range(0);
  world w = makeWorld(n, true);
  scene::ComponentStore<Mover>& store = *scene::storeOf<Mover>(*w.s);
  for (auto _ : st) {
    store.Each([](H, Mover* m) { moveRecord(m); });
    benchmark::ClobberMemory();
  }
  st.counters["data_align"] = double(reinterpret_cast<uintptr_t>(store.Data().data()) % 64);
  st.SetComplexityN(n);
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_StoreEach)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// The floor of BM_StoreEach: the same records in a plain array aligned to a cache line,
// the same update, walked by index as the store walks its dense list.
void BM_VectorEach(benchmark::State& st) {
  const size_t n = size_t(st.range(0));
  struct alignas(64) line {
    Mover m[4];
  };
  std::vector<line> lines((n + 3) / 4);
  Mover* const data = lines.data()->m;
  for (size_t i = 0; i < n; i++) data[i] = Mover{0, 0, 1, 2};
  for (auto _ : st) {
    size_t i = 0;
    do moveRecord(data + i);
    while (++i < n);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}
BENCHMARK(BM_VectorEach)->Arg(1000)->Arg(4000)->Arg(16000);

}  // namespace
