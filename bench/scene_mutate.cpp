// Document mutation: 1,000 field sets on a 10,000-node scene, each run as a one-operation
// transaction whose undo and redo are kept (as the editor's history keeps them), against
// setting the same fields on the scene directly as the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace benchmutate {

namespace schema = vorn::schema;
namespace scene = vorn::scene;
namespace mutate = vorn::scene::mutate;
namespace mathx = vorn::core::mathx;
namespace vt = vorn::format::vntext;

// Sets one float field on 1,000 nodes, once through document transactions and once through the
// scene's own property call. Both benchmarks work on the one World from Shared, whose constructor
// registers the type, builds the scene and looks up the node references and the type and field
// IDs. The lookups thus stay out of the timed loops, and the difference between the two results is
// what the transaction layer adds.
struct Body {
  mathx::Vec2 velocity;
  float speed;
  int32_t order;
  static void vorn_fields(schema::FieldList<Body>& f) {
    VORN_FIELD(velocity);
    VORN_FIELD(speed);
    VORN_FIELD(order);
  }
};

constexpr int kNodes = 10000;
// Targets are spread kNodes / kSets = 10 nodes apart: 0, 10, 20 and so on up to 9990.
constexpr int kSets = 1000;

struct World {
  // Declared before types, which is built from it; members are initialized in this order.
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<scene::Scene> s;
  std::vector<scene::NodeHandle> nodes;
  std::vector<std::string> refs;
  schema::TypeID type = 0;
  schema::FieldID field = 0;

  World() {
    (void)scene::RegisterComponent<Body>(*types, {schema::Name("bench.Body")});
    (void)reg->Freeze();
    s = scene::New(types);
    for (int i = 0; i < kNodes; ++i) {
      scene::NodeHandle h = s->Create(s->Root(), "N" + std::to_string(i));
      (void)s->AddByType(h, schema::HashName("bench.Body"));
      nodes.push_back(h);
    }
    s->Flush();
    type = schema::HashName("bench.Body");
    // Works only after the type is registered, as the lookup results are used without a check.
    field = reg->ByName("bench.Body")->Field("speed")->ID;
    // refs[i] names the same node as nodes[i * 10], so both benchmarks write to the same targets.
    for (int i = 0; i < kSets; ++i) refs.push_back(mutate::IDRef(*s, nodes[size_t(i) * (kNodes / kSets)]));
  }
};

// Built on the first call and kept, so values set by one benchmark are still there when the other
// runs.
World& Shared() {
  static World w;
  return w;
}

void BM_SetWithUndo(benchmark::State& state) {
  World& w = Shared();
  auto doc = mutate::Document::Wrap(*w.s, "bench", false, mutate::Env{.Types = w.types});
  std::vector<mutate::Result> history;
  history.reserve(kSets);
  float v = 0;
  for (auto _ : state) {
    // Inside the timing on purpose of the loop: destroying the last round's 1,000 results counts
    // as part of keeping a history.
    history.clear();
    // A new value each round, so a set does not write what the field already holds.
    v += 1;
    for (int i = 0; i < kSets; ++i) {
      std::vector<mutate::Op> ops{mutate::SetValue(w.refs[size_t(i)], "bench.Body.speed", vt::Float32(v))};
      auto r = doc->Apply("Set", ops);
      if (!r) state.SkipWithError(r.error().Text().c_str());
      history.push_back(std::move(*r));
    }
    benchmark::DoNotOptimize(history.data());
  }
  state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_SetWithUndo)->Unit(benchmark::kMillisecond);

void BM_SetDirect(benchmark::State& state) {
  World& w = Shared();
  float v = 0;
  for (auto _ : state) {
    v += 1;
    for (int i = 0; i < kSets; ++i) {
      // The value travels as a double in F, and Kind marks it as a Float32 to match the field.
      auto ok = w.s->SetProperty(w.nodes[size_t(i) * (kNodes / kSets)], w.type, w.field,
                                 schema::Value{.Kind = schema::Kind::Float32, .F = double(v)});
      if (!ok) state.SkipWithError(ok.error().Text().c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_SetDirect)->Unit(benchmark::kMillisecond);

}  // namespace benchmutate
