// Component methods called by scripts: one bound typed method (one float in, one out)
// called through the machine's host-call path on the components of many nodes, against
// the floor of the same work done by typed C++ access. Then the receiver step alone: the
// store of the component's index (what typed methods use) against the lookup by type
// identity (a hash find and a virtual call; what methods bound by inspection use).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/abi/abi.hpp"
#include "vorn/script/bind/method.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn_bench_method {

namespace bind = vorn::script::bind;
namespace abi = vorn::script::abi;
namespace vm = vorn::script::vm;
namespace scene = vorn::scene;
namespace schema = vorn::schema;

struct Mover {
  float speed;
  static void vorn_fields(schema::FieldList<Mover>& f) { VORN_FIELD(speed); }
};
// Other component types, so that the lookup by identity searches a table of a realistic
// size.
template <int N>
struct Filler {
  int32_t v;
  static void vorn_fields(schema::FieldList<Filler>& f) { VORN_FIELD(v); }
};

constexpr int kNodes = 1024;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "script_method bench: %s\n", what);
  std::abort();
}

struct World {
  std::shared_ptr<scene::Types> types = scene::NewTypes(schema::NewRegistry());
  std::unique_ptr<scene::Scene> s;
  std::vector<scene::NodeHandle> nodes;
  schema::TypeID typ = 0;
  bind::Registry table;
  vm::Machine machine;
  bind::Ctx ctx;
  vm::HostFunc boost{};
  std::string missing = bind::missing<Mover>("Boost");

  World() {
    [&]<int... I>(std::integer_sequence<int, I...>) {
      (void)(scene::RegisterComponent<Filler<I>>(*types), ...);
    }(std::make_integer_sequence<int, 24>{});
    if (!scene::RegisterComponent<Mover>(*types)) die("register");
    typ = types->Schema()->ByNativeType(schema::NativeOf<Mover>())->ID;
    s = scene::New(types);
    for (int i = 0; i < kNodes; ++i) {
      scene::NodeHandle n = s->Create(s->Root(), "n" + std::to_string(i));
      scene::Add<Mover>(*s, n)->speed = 1;
      nodes.push_back(n);
    }
    s->Flush();
    bind::Method1<Mover, float, float>(table.ComponentMethods("bench.Mover"), "Boost", typ,
                                       [](bind::Ctx&, Mover* m, float by) { return m->speed += by; });
    if (!table.Errors().empty()) die("bind");
    const abi::TypeRef comp{abi::Kind::ComponentRef, "Mover", nullptr};
    auto e = table.Resolve("#bench.Mover", "Boost",
                           abi::Sig(abi::T(abi::Kind::Float), {comp, abi::T(abi::Kind::Float)}));
    if (!e) die("resolve");
    boost = e->Fn;
    ctx.Scene = s.get();
    machine.Env = &ctx;
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

void BM_MethodCall(benchmark::State& state) {
  World& w = world();
  std::array<vm::Value, 2> win{};
  for (auto _ : state) {
    for (scene::NodeHandle n : w.nodes) {
      win = {bind::NodeValue(n), vm::Float(0.5f)};
      if (!w.machine.CallHost(w.boost, win)) die("call");
      benchmark::DoNotOptimize(win[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MethodCall);

// The floor: the same component found and changed by typed C++ access.
void BM_MethodFloor(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (scene::NodeHandle n : w.nodes) {
      Mover* m = scene::Get<Mover>(*w.s, n);
      benchmark::DoNotOptimize(m->speed += 0.5f);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MethodFloor);

void BM_ReceiverByIndex(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (scene::NodeHandle n : w.nodes) {
      auto r = bind::receiverOf<Mover>(w.ctx, bind::NodeValue(n), w.missing);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ReceiverByIndex);

void BM_ReceiverByType(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (scene::NodeHandle n : w.nodes) {
      auto r = bind::receiver(w.ctx, bind::NodeValue(n), w.typ, w.missing);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ReceiverByType);

}  // namespace vorn_bench_method
