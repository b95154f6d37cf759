// Change sets: marking one edit's changes and dispatching them to the change hooks,
// with the heap allocations of a warm set reported per iteration.
#include <benchmark/benchmark.h>

#include <memory>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/module/changes.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/register.hpp"

namespace bench {
namespace schema = vorn::schema;
#define BENCH_TYPE(T) \
  struct T { \
    int32_t v; \
    static void vorn_fields(schema::FieldList<T>& f) { VORN_FIELD(v); } \
  };
BENCH_TYPE(A)
BENCH_TYPE(B)
BENCH_TYPE(C)
BENCH_TYPE(D)
#undef BENCH_TYPE
}  // namespace bench

namespace ids = vorn::core::ids;
namespace mod = vorn::engine::module;
namespace scene = vorn::scene;
namespace schema = vorn::schema;

namespace {

template <class T>
schema::TypeID hooked(scene::Types& types, mod::Hooks& hooks, int64_t& runs) {
  if (!scene::RegisterComponent<T>(types)) std::abort();
  schema::TypeDescriptor* d = types.Schema()->ByNativeType(schema::NativeOf<T>());
  hooks.Edit(types.IndexOf(d->ID)).OnChanged = mod::changedHook{[&runs](mod::ChangeSet&) { ++runs; }};
  return d->ID;
}

// One edit touching two fields of four component types on eight nodes, marked and run.
void BM_ChangeSetEditFourTypes(benchmark::State& st) {
  auto types = scene::NewTypes(schema::NewRegistry());
  int64_t runs = 0;
  mod::Hooks hooks;
  schema::TypeID kinds[] = {hooked<bench::A>(*types, hooks, runs), hooked<bench::B>(*types, hooks, runs),
                            hooked<bench::C>(*types, hooks, runs), hooked<bench::D>(*types, hooks, runs)};
  auto s = scene::New(types);
  mod::ChangeSet cs;
  auto edit = [&] {
    cs.Reset(s.get());
    for (uint64_t n = 1; n <= 8; ++n)
      for (schema::TypeID t : kinds) {
        cs.MarkField(ids::NodeID{0, n}, t, 1);
        cs.MarkField(ids::NodeID{0, n}, t, 2);
      }
    mod::RunChanged(hooks, &cs);
  };
  edit();  // warm: the set keeps its storage from now on
  uint64_t before = vorn::core::stats::HeapAllocObjects();
  for (auto _ : st) edit();
  st.counters["allocs/iter"] = benchmark::Counter(double(vorn::core::stats::HeapAllocObjects() - before),
                                                  benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_ChangeSetEditFourTypes);

}  // namespace
