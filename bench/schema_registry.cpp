// Field accessors against direct member access, component lookup by short name, and
// field hashing of many records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/schema/hash.hpp"
#include "vorn/schema/registry.hpp"

namespace schema = vorn::schema;
namespace mathx = vorn::core::mathx;

namespace bench {

struct Body {
  float mass;
  int32_t layer;
  mathx::Vec2 velocity;
  bool awake;
  std::string name;
  static void vorn_fields(schema::FieldList<Body>& f) {
    // The tag spells out the name that BM_AccessorGetFloat looks up and adds a minimum of 0; the
    // other fields go by their member names.
    VORN_FIELD(mass, "mass,min=0");
    VORN_FIELD(layer);
    VORN_FIELD(velocity);
    VORN_FIELD(awake);
    VORN_FIELD(name);
  }
};

// The static pointer keeps the registry alive, so the returned reference and the field descriptors
// taken from it stay valid for the whole run.
const schema::TypeDescriptor& bodyType() {
  static std::shared_ptr<schema::Registry> r = [] {
    auto reg = schema::NewRegistry();
    if (!schema::Register<Body>(*reg)) std::abort();
    if (!reg->Freeze()) std::abort();
    return reg;
  }();
  return *r->ByNativeType<Body>();
}

void BM_DirectGetFloat(benchmark::State& st) {
  Body b{};
  b.mass = 2;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&b);
    // Widened to double because the accessor delivers a float field in the double v.F; both sides
    // then do the same conversion.
    double v = b.mass;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DirectGetFloat);

void BM_AccessorGetFloat(benchmark::State& st) {
  const schema::FieldDescriptor& f = *bodyType().Field("mass");
  Body b{};
  b.mass = 2;
  schema::Value v;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&b);
    f.Get(&b, v);
    benchmark::DoNotOptimize(v.F);
  }
}
BENCHMARK(BM_AccessorGetFloat);

void BM_DirectSetInt(benchmark::State& st) {
  Body b{};
  int64_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(i);
    // The mask cycles the value through 0 to 255, so every iteration stores something new that
    // fits the field: 255 is followed by 0.
    b.layer = static_cast<int32_t>(i++ & 0xff);
    benchmark::DoNotOptimize(&b);
  }
}
BENCHMARK(BM_DirectSetInt);

void BM_AccessorSetInt(benchmark::State& st) {
  const schema::FieldDescriptor& f = *bodyType().Field("layer");
  Body b{};
  // The int32 field is set from an Int64 value, so Set has to narrow it.
  schema::Value v{.Kind = schema::Kind::Int64};
  for (auto _ : st) {
    v.I = (v.I + 1) & 0xff;
    // Using the result of Set keeps its success check from being optimised away.
    benchmark::DoNotOptimize(f.Set(&b, v));
    benchmark::DoNotOptimize(&b);
  }
}
BENCHMARK(BM_AccessorSetInt);

void BM_AccessorGetVec2(benchmark::State& st) {
  const schema::FieldDescriptor& f = *bodyType().Field("velocity");
  Body b{};
  b.velocity = {1, 2};
  schema::Value v;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&b);
    f.Get(&b, v);
    benchmark::DoNotOptimize(v.V);
  }
}
BENCHMARK(BM_AccessorGetVec2);

// A frozen registry with many components, looked up by the short name of the last one.
template <int N>
struct Comp {
  float x;
  static void vorn_fields(schema::FieldList<Comp>& f) { VORN_FIELD(x); }
};

// The fold registers one component per number in the sequence: 7 gives Comp<7> under the name
// mod7.Comp7. The results are dropped here, so the caller has to check the count.
template <int... N>
void registerAll(schema::Registry& r, std::integer_sequence<int, N...>) {
  (void)(schema::Register<Comp<N>>(r, {schema::Name("mod" + std::to_string(N) + ".Comp" + std::to_string(N))}), ...);
}

void BM_ComponentNamed(benchmark::State& st) {
  auto r = schema::NewRegistry();
  registerAll(*r, std::make_integer_sequence<int, 100>{});
  // Catches any registration that failed in registerAll, as the registry would then hold fewer
  // than 100 types.
  if (r->Len() != 100 || !r->Freeze()) std::abort();
  // Looked up without the mod99 prefix it was registered under.
  for (auto _ : st) benchmark::DoNotOptimize(r->ComponentNamed("Comp99"));
}
BENCHMARK(BM_ComponentNamed);

void BM_HashFields10k(benchmark::State& st) {
  const schema::TypeDescriptor& t = bodyType();
  std::vector<Body> bodies(10000);
  // Mass and name differ in every record and layer repeats every 32: record 33 has mass 33, layer
  // 1 and the name body33.
  for (size_t i = 0; i < bodies.size(); ++i) {
    bodies[i].mass = float(i);
    bodies[i].layer = int32_t(i % 32);
    bodies[i].name = "body" + std::to_string(i);
  }
  for (auto _ : st) {
    // A new hasher for each pass, so all iterations do the same work.
    vorn::core::rewind::Hasher h;
    for (const Body& b : bodies) schema::HashFields(h, t, &b);
    benchmark::DoNotOptimize(h.Sum());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(bodies.size()));
}
BENCHMARK(BM_HashFields10k)->Unit(benchmark::kMillisecond);

}  // namespace bench
