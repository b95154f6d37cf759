// The script runtime's frame loop against its floor: one Update pass over 10,000 script
// instances, measured beside the same 10,000 calls made straight into the machine (no
// instance lists, states or binding context), in the same run. The runtime's overhead per
// instance is the difference; both must allocate nothing once warm. Then a runtime
// keyframe (capture into a reused key, hash) of the same world, with allocations counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/engine/context.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn_bench_runtime {

using namespace vorn;
using namespace vorn::script;

constexpr int kInstances = 10'000;

// The body is one increment and one multiply-add, so the cost of reaching the method stands out
// against the work inside it. The package and script names give game.Tick, the name attached to
// the nodes below.
const char* const kTick = R"(package game

script Tick {
	var n int
	var speed float = 1.5
	var x float

	func Update(dt float) {
		n++
		x = x + speed * dt
	}
}
)";

// The runtime is given raw pointers to bindings and reg, and members are destroyed in reverse
// order of declaration, so both must stay declared above r.
struct World {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  bind::Registry bindings;
  std::unique_ptr<scene::Scene> s;
  std::unique_ptr<runtime::Runtime> r;
  std::shared_ptr<const bytecode::Module> mod;

  World() {
    (void)scene::RegisterComponent<scene::scriptcomp::ScriptComponent>(
        *types, {schema::Name("engine.Script"),
                 schema::FullClone<scene::scriptcomp::ScriptComponent>(scene::scriptcomp::cloneScripts)});
    (void)reg->Freeze();
    // Works from the registered types, so it comes after the component registration and before the
    // bindings are frozen; the checker then reads their Surface.
    runtime::BindComponents(bindings, *reg);
    (void)bindings.Freeze();
    source::Manager sources;
    auto parsed = parser::ParseSource(sources, "game/main.vns", kTick);
    resolver::PackageFiles files{{"game", {parsed.File}}};
    auto a = checker::Check(sources, files, &bindings.Surface(), "game");
    compiler::Options opt;
    opt.Sources = &sources;
    auto out = compiler::Compile(*a, "game", opt);
    // The module is moved out of the compiler's result and outlives the sources and analysis,
    // which end with the constructor. Runtime and floor share this one copy.
    mod = std::make_shared<const bytecode::Module>(std::move(*out.Module));
    runtime::Options o;
    o.Bindings = &bindings;
    o.Schema = reg.get();
    r = std::make_unique<runtime::Runtime>(std::move(o));
    std::vector<std::shared_ptr<const bytecode::Module>> mods{mod};
    if (auto st = r->Link(mods); !st) std::fprintf(stderr, "link: %s\n", st.error().Text().c_str());
    s = scene::New(types);
    for (int i = 0; i < kInstances; ++i) {
      auto n = s->Create({}, "n");
      auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(*s, n);
      // Attachments needs a value before the arrow can reach the list inside it.
      c->Attachments.emplace();
      c->Attachments->push_back({"game.Tick", true, {}, std::nullopt});
    }
    s->Flush();
    (void)r->Instantiate(*s);
  }
};

void BM_RuntimeUpdateVsMachineFloor(benchmark::State& state) {
  World w;
  engine::Context ctx;
  ctx.Dt = 1.0 / 60;
  ctx.Frame = 1;
  w.r->Update(ctx);  // warm: flush, first roll

  // The floor: the same method called straight into a machine over blocks of its own.
  vm::Machine m;
  // Tick calls no host function, so the resolver can answer every request with an empty optional.
  auto loaded = m.Load(w.mod, [](std::string_view, std::string_view, const abi::Signature&) {
    return std::optional<vm::HostEntry>();
  });
  // Index 0 is Tick, the module's single script.
  const vm::Func* f = (*loaded)->ScriptMethod(0, "Update");
  const int slots = (*loaded)->Source().Scripts[0].Slots;
  // One flat array with slots values for each instance: instance i starts at i * slots. With 3
  // slots, instance 2 would use elements 6 to 8.
  std::vector<vm::Value> blocks(size_t(kInstances) * size_t(slots));
  const vm::Value arg[] = {vm::Float(1.0f / 60)};

  using clock = std::chrono::steady_clock;
  // Two separate sums are kept because both halves run inside one iteration, and the benchmark's
  // own time covers them together.
  clock::duration rt{}, floor{};
  uint64_t allocs = 0;
  for (auto _ : state) {
    ctx.Frame++;
    const uint64_t before = core::stats::HeapAllocObjects();
    auto t0 = clock::now();
    w.r->Update(ctx);
    auto t1 = clock::now();
    allocs += core::stats::HeapAllocObjects() - before;
    for (int i = 0; i < kInstances; ++i)
      benchmark::DoNotOptimize(
          m.CallAs(f, std::span<vm::Value>(blocks.data() + size_t(i) * size_t(slots), size_t(slots)), arg, vm::InstanceID(i + 1)));
    // The floor interval also holds the allocation read after t1, a single call spread over 10,000
    // instances.
    auto t2 = clock::now();
    rt += t1 - t0;
    floor += t2 - t1;
  }
  const double n = double(state.iterations());
  // Nanoseconds per iteration, then per instance: 1 ms for a frame comes to 100 ns.
  const double rtNs = std::chrono::duration<double, std::nano>(rt).count() / n / kInstances;
  const double floorNs = std::chrono::duration<double, std::nano>(floor).count() / n / kInstances;
  state.counters["runtime_ns_per_instance"] = rtNs;
  state.counters["floor_ns_per_instance"] = floorNs;
  state.counters["ratio"] = rtNs / floorNs;
  state.counters["allocs_per_frame"] = double(allocs) / n;
}
BENCHMARK(BM_RuntimeUpdateVsMachineFloor)->Unit(benchmark::kMillisecond);

void BM_RuntimeKeyframe(benchmark::State& state) {
  World w;
  engine::Context ctx;
  ctx.Dt = 1.0 / 60;
  ctx.Frame = 1;
  w.r->Update(ctx);
  auto key = w.r->Capture(nullptr);
  // The second capture is handed the key of the first, so reuse has been through one round before
  // counting begins.
  key = w.r->Capture(key);
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = core::stats::HeapAllocObjects();
    key = w.r->Capture(key);
    // Closed before the hash: its allocations are not counted, though its time is part of the
    // iteration.
    allocs += core::stats::HeapAllocObjects() - before;
    core::rewind::Hasher h;
    w.r->Hash(h);
    benchmark::DoNotOptimize(h.Sum());
  }
  state.counters["capture_allocs"] = double(allocs) / double(state.iterations());
  state.counters["key_bytes"] = double(key->Size());
}
BENCHMARK(BM_RuntimeKeyframe)->Unit(benchmark::kMillisecond);

}  // namespace vorn_bench_runtime
