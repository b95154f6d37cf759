// The registry's per-frame paths: field reads, record hashing and type lookups by
// identity, with the heap allocations each makes counted per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/core/stats/metrics.hpp"
#include "vorn/schema/hash.hpp"
#include "vorn/schema/plan.hpp"
#include "vorn/schema/registry.hpp"

namespace schema = vorn::schema;
namespace ids = vorn::core::ids;
namespace mathx = vorn::core::mathx;
namespace vrewind = vorn::core::rewind;

namespace hot {

// The small nested record: Sprite holds one as scale and Shape holds one as size. fill registers
// it with RegisterStruct, where the two records that contain it go through Register.
struct Pair {
  float x;
  float y;
  // The order here is the index order: BM_PlanReadStruct2f reads x as Field(0) and y as Field(1)
  // of the nested view.
  static void vorn_fields(schema::FieldList<Pair>& f) {
    VORN_FIELD(x);
    VORN_FIELD(y);
  }
};

// An asset reference as a field: it wraps one id and exposes it through the three methods below,
// with no field list of its own.
struct Tex {
  ids::AssetID id;
  std::string_view AssetKind() const { return "texture"; }
  ids::AssetID AssetRefID() const { return id; }
  void SetAssetRefID(ids::AssetID v) { id = v; }
};

// Two floats, an asset reference, a nested struct and a list.
struct Sprite {
  float x;
  float y;
  Tex tex;
  Pair scale;
  std::vector<float> frames;
  static void vorn_fields(schema::FieldList<Sprite>& f) {
    VORN_FIELD(x);
    VORN_FIELD(y);
    VORN_FIELD(tex);
    VORN_FIELD(scale);
    VORN_FIELD(frames);
  }
};

// The plan benchmarks read this record by position, so mass must stay field 0, size field 1 and
// samples field 2. The value benchmarks look the same fields up by name and would not notice a
// reorder.
struct Shape {
  float mass;
  Pair size;
  std::vector<float> samples;
  static void vorn_fields(schema::FieldList<Shape>& f) {
    VORN_FIELD(mass);
    VORN_FIELD(size);
    VORN_FIELD(samples);
  }
};

// A frozen registry, and a second one left unfrozen: its types have no field plan, so
// they go the way every type went before plans existed (accessors into values).
struct Regs {
  std::shared_ptr<schema::Registry> frozen, open;
  // Entry i is the type named script.Type followed by i. Both script lookup benchmarks take entry
  // 17, so they search for the same identity.
  std::vector<schema::TypeRef> scripts;
};

// Registers the same three types in whichever registry it is given, so the frozen and the open one
// differ only in what happens after. A failure aborts, since the benchmarks dereference the
// lookups unchecked.
void fill(schema::Registry& r) {
  if (!schema::RegisterStruct<Pair>(r) || !schema::Register<Sprite>(r) || !schema::Register<Shape>(r)) std::abort();
}

// Built on the first call and shared by every benchmark here. The initialisation of a function
// static is thread-safe, so the four-thread runs may also be the first to get here.
Regs& regs() {
  static Regs g = [] {
    Regs out{schema::NewRegistry(), schema::NewRegistry(), {}};
    fill(*out.frozen);
    fill(*out.open);
    if (!out.frozen->Freeze()) std::abort();
    for (int i = 0; i < 50; ++i) {
      // Each script type has a single int64 field; only the type's name changes from one to the
      // next.
      schema::FieldDescriptor hp;
      hp.Name = "hp";
      hp.Kind = schema::Kind::Int64;
      auto t = schema::NewScriptType("script.Type" + std::to_string(i), {}, {hp});
      if (!t) std::abort();
      out.scripts.push_back(*t);
    }
    // The script types go into the frozen registry only, after Freeze. The open registry serves
    // just the hashing benchmarks, which need Sprite alone.
    if (!out.frozen->SetDynamic(out.scripts)) std::abort();
    return out;
  }();
  return g;
}

// Eight samples, 1 to 8, so the list benchmark adds up to 36 in every iteration.
Shape shape() { return Shape{2, {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Makes records that differ by i. For i = 7: x is 7, y is -7, the texture id is {7, 21} and frames
// is {0.5, 1.5, 7, 3}.
Sprite sprite(size_t i) {
  return Sprite{float(i), -float(i), {{i, i * 3}}, {1, 2}, {0.5f, 1.5f, float(i), 3}};
}

// Heap allocations per iteration, counted across the timed loop.
struct Allocs {
  // The count is taken when the object is constructed, so an Allocs must be declared after all
  // setup and directly before the loop; anything allocated between the two is charged to the
  // iterations.
  uint64_t before = vorn::core::stats::HeapAllocObjects();
  void report(benchmark::State& st) const {
    // The difference is divided by the iterations: 3,000 new allocations over 1,000 iterations
    // report 3. The lower bound of 1 keeps the division defined when no iteration ran.
    st.counters["allocs"] =
        double(vorn::core::stats::HeapAllocObjects() - before) / double(std::max<int64_t>(st.iterations(), 1));
  }
};

// ---- field reads through a value ---------------------------------------------------

void valueRead(benchmark::State& st, const char* field) {
  // The type and field lookups happen once, outside the timed loop, which leaves only Get to be
  // measured.
  const schema::FieldDescriptor& f = *regs().frozen->ByNativeType<Shape>()->Field(field);
  Shape s = shape();
  // One Value serves all iterations, so the loop does not pay for constructing and destroying it
  // each time.
  schema::Value v;
  Allocs a;
  for (auto _ : st) {
    // Letting the address escape makes the compiler assume the record may have changed, so the
    // read cannot be hoisted out of the loop.
    benchmark::DoNotOptimize(&s);
    f.Get(&s, v);
    benchmark::DoNotOptimize(&v);
  }
  a.report(st);
}
void BM_ValueReadFloat(benchmark::State& st) { valueRead(st, "mass"); }
void BM_ValueReadStruct2f(benchmark::State& st) { valueRead(st, "size"); }
void BM_ValueReadList8f(benchmark::State& st) { valueRead(st, "samples"); }
BENCHMARK(BM_ValueReadFloat);
BENCHMARK(BM_ValueReadStruct2f);
BENCHMARK(BM_ValueReadList8f);

// ---- field reads through the plan ------------------------------------------------

const schema::Plan& shapePlan() { return *regs().frozen->ByNativeType<Shape>()->plan; }

void BM_PlanReadFloat(benchmark::State& st) {
  Shape s = shape();
  const schema::Plan& p = shapePlan();
  Allocs a;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&s);
    // Field 0 is mass, by the order in Shape's field list. The view is built inside the loop, so
    // its construction is part of the time.
    float v = schema::RecordView(p, &s).Field(0).Float32();
    benchmark::DoNotOptimize(v);
  }
  a.report(st);
}
BENCHMARK(BM_PlanReadFloat);

void BM_PlanReadStruct2f(benchmark::State& st) {
  Shape s = shape();
  const schema::Plan& p = shapePlan();
  Allocs a;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&s);
    // Field 1 is size; the nested view is then indexed by Pair's own field order.
    schema::RecordView size = schema::RecordView(p, &s).Field(1).Struct();
    float x = size.Field(0).Float32(), y = size.Field(1).Float32();
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  a.report(st);
}
BENCHMARK(BM_PlanReadStruct2f);

void BM_PlanReadList8f(benchmark::State& st) {
  Shape s = shape();
  const schema::Plan& p = shapePlan();
  Allocs a;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&s);
    // Field 2 is samples. The loop reads all eight elements, so the time covers the walk as well
    // as getting the view.
    schema::ListView l = schema::RecordView(p, &s).Field(2).List();
    float sum = 0;
    for (size_t i = 0; i < l.Len(); ++i) sum += l.At(i).Float32();
    benchmark::DoNotOptimize(sum);
  }
  a.report(st);
}
BENCHMARK(BM_PlanReadList8f);

// ---- hashing -----------------------------------------------------------------------

void hashOne(benchmark::State& st, const schema::Registry& r) {
  // The registry passed in decides the path: the descriptor from the frozen one has a plan, the
  // one from the open registry does not. The record and the loop are the same for both.
  const schema::TypeDescriptor& t = *r.ByNativeType<Sprite>();
  Sprite s = sprite(7);
  // The hasher lives across all iterations and keeps accumulating, so its construction and Sum
  // stay out of the time. The final sum therefore depends on the iteration count and is not
  // comparable between runs.
  vrewind::Hasher h;
  Allocs a;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&s);
    schema::HashFields(h, t, &s);
  }
  a.report(st);
  benchmark::DoNotOptimize(h.Sum());
}
void BM_HashSpriteValues(benchmark::State& st) { hashOne(st, *regs().open); }
void BM_HashSprite(benchmark::State& st) { hashOne(st, *regs().frozen); }
BENCHMARK(BM_HashSpriteValues);
BENCHMARK(BM_HashSprite);

void hashMany(benchmark::State& st, const schema::Registry& r) {
  const schema::TypeDescriptor& t = *r.ByNativeType<Sprite>();
  // Each sprite owns a heap list of frames, so the vector is filled before Allocs takes its first
  // count.
  std::vector<Sprite> all;
  for (size_t i = 0; i < 10000; ++i) all.push_back(sprite(i));
  Allocs a;
  for (auto _ : st) {
    // A fresh hasher per pass, unlike hashOne: every iteration hashes the same 10,000 records from
    // the same start, and Sum is part of the time.
    vrewind::Hasher h;
    for (const Sprite& s : all) schema::HashFields(h, t, &s);
    benchmark::DoNotOptimize(h.Sum());
  }
  a.report(st);
  st.SetItemsProcessed(st.iterations() * int64_t(all.size()));
}
void BM_HashSprites10kValues(benchmark::State& st) { hashMany(st, *regs().open); }
void BM_HashSprites10k(benchmark::State& st) { hashMany(st, *regs().frozen); }
BENCHMARK(BM_HashSprites10kValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashSprites10k)->Unit(benchmark::kMillisecond);

// ---- type lookups by identity ------------------------------------------------------

void BM_ByIDNative(benchmark::State& st) {
  const schema::Registry& r = *regs().frozen;
  // The identity is copied out first, so the loop times ByID and not the lookup by native type.
  schema::TypeID id = r.ByNativeType<Sprite>()->ID;
  for (auto _ : st) benchmark::DoNotOptimize(r.ByID(id));
}
BENCHMARK(BM_ByIDNative)->Threads(1)->Threads(4);

// The way script types were published before: a locked atomic shared pointer to the
// layer, and a shared descriptor handed out per lookup. Kept as the peer of ByIDScript.
struct OldLayer {
  std::unordered_map<schema::TypeID, schema::TypeRef> byID;
};
// Built once from the same 50 script types that the frozen registry holds, so both script lookups
// search the same set. The map is const once published; readers share it without a lock of their
// own.
std::atomic<std::shared_ptr<const OldLayer>>& oldLayer() {
  static std::atomic<std::shared_ptr<const OldLayer>> l = [] {
    auto made = std::make_shared<OldLayer>();
    for (const auto& t : regs().scripts) made->byID.emplace(t->ID, t);
    return std::shared_ptr<const OldLayer>(std::move(made));
  }();
  return l;
}
void BM_ByIDScriptOldPeer(benchmark::State& st) {
  schema::TypeID id = regs().scripts[17]->ID;
  auto& layer = oldLayer();
  for (auto _ : st) {
    // Declared outside the if, so the descriptor found stays held after the reference to the layer
    // is dropped. Taking and releasing both is part of what each iteration pays.
    schema::TypeRef found;
    if (auto l = layer.load(std::memory_order_acquire))
      if (auto it = l->byID.find(id); it != l->byID.end()) found = it->second;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ByIDScriptOldPeer)->Threads(1)->Threads(4);

// The same ByID call as BM_ByIDNative, but with an identity that came in through SetDynamic.
void BM_ByIDScript(benchmark::State& st) {
  const schema::Registry& r = *regs().frozen;
  schema::TypeID id = regs().scripts[17]->ID;
  for (auto _ : st) benchmark::DoNotOptimize(r.ByID(id));
}
BENCHMARK(BM_ByIDScript)->Threads(1)->Threads(4);

}  // namespace hot
