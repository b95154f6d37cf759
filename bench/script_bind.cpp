// The cost of crossing the script boundary. One host call from a compiled script (no
// arguments; two Vec2 in and one out; a string in) against a script-to-script call of
// the same shape, both driven by the same loop in the same script: BM_BindCallRatio
// reports both per-call times and their ratio (host / script). Then one encode and one
// decode of each codec kind, as a bound function does per argument and result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mathx.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/scene/transform.hpp"
#include "vorn/script/bind/curve.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/structs.hpp"
#include "vorn/script/bind/values.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/vm/machine.hpp"

namespace vorn_bench_bind {

using namespace vorn::script;
namespace mathx = vorn::core::mathx;

// Each Host* loop calls a bound function; each Script* loop the script function of the
// same shape, so the loop's own cost is the same on both sides.
const char* const kSource = R"(package game

import "vorn/bench"

func none() int {
	return 1
}

func add(a Vec2, b Vec2) Vec2 {
	return a + b
}

func size(s string) int {
	return len(s)
}

func HostNone(n int) int {
	s := 0
	for i := 0; i < n; i++ {
		s += bench.None()
	}
	return s
}

func ScriptNone(n int) int {
	s := 0
	for i := 0; i < n; i++ {
		s += none()
	}
	return s
}

func HostVec(n int) float {
	a := Vec2{0, 0}
	b := Vec2{1, 2}
	for i := 0; i < n; i++ {
		a = bench.Add(a, b)
	}
	return a.X
}

func ScriptVec(n int) float {
	a := Vec2{0, 0}
	b := Vec2{1, 2}
	for i := 0; i < n; i++ {
		a = add(a, b)
	}
	return a.X
}

func HostStr(n int) int {
	s := 0
	t := "hello, world"
	for i := 0; i < n; i++ {
		s += bench.Size(t)
	}
	return s
}

func ScriptStr(n int) int {
	s := 0
	t := "hello, world"
	for i := 0; i < n; i++ {
		s += size(t)
	}
	return s
}
)";

// The registry, the compiled script and a machine with it loaded; made once.
struct World {
  // The machine keeps the address of ctx in Env, so a World must not move once it is built and ctx
  // must outlive the machine.
  bind::Registry reg;
  bind::Ctx ctx;
  std::unique_ptr<vm::Machine> m;
  vm::Module* mod = nullptr;

  // Runs the whole path from source to loaded module in order: bind the host functions, freeze,
  // parse, check against the host surface, compile, load. Failures in binding, compiling or
  // loading end the process, since there would be nothing to measure.
  World() {
    // Must match the import path in kSource. The script then calls these functions as bench.None,
    // bench.Add and bench.Size.
    auto& lib = reg.Module("vorn/bench");
    // Each host function computes what its script twin does: None returns 1 like none, so
    // HostNone(n) and ScriptNone(n) both return n.
    bind::Func0<int64_t>(lib, "None", [](bind::Ctx&) -> int64_t { return 1; });
    bind::Func2<mathx::Vec2, mathx::Vec2, mathx::Vec2>(
        lib, "Add", [](bind::Ctx&, mathx::Vec2 a, mathx::Vec2 b) { return a.Add(b); });
    bind::Func1<std::string, int64_t>(lib, "Size",
                                      [](bind::Ctx&, const std::string& s) { return int64_t(s.size()); });
    if (auto st = reg.Freeze(); !st) die("freeze", st.error().Text());

    source::Manager sources;
    auto parsed = parser::ParseSource(sources, "game/main.vns", kSource);
    // The key is the package path, and the same "game" is passed to Check and Compile below.
    resolver::PackageFiles files{{"game", {parsed.File}}};
    // The checker sees the registry's surface, which is how the script's bench calls get their
    // types.
    auto a = checker::Check(sources, files, &reg.Surface(), "game");
    compiler::Options opt;
    opt.Sources = &sources;
    auto out = compiler::Compile(*a, "game", opt);
    if (!out.Module) {
      for (const auto& d : out.Diagnostics) std::fprintf(stderr, "bench script: %s\n", d.Message.c_str());
      std::abort();
    }
    // The largest uint64_t as the budget, so that the long loops are not cut short by it.
    m = std::make_unique<vm::Machine>(vm::Options{.Budget = ~uint64_t(0)});
    m->Env = &ctx;
    // The resolver links the module's host calls to the functions bound above.
    auto l = m->Load(*out.Module, reg.Resolver());
    if (!l) die("load", l.error().Text());
    mod = *l;
  }

  // Static, so that CodecFor can use it without building a World.
  [[noreturn]] static void die(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    std::abort();
  }

  // Enters the machine once and lets the script's own loop make the n calls. The lookup of fn and
  // the entry are thus paid once per run and spread over n.
  void run(const char* fn, int64_t n) {
    std::array<vm::Value, 1> args{vm::Int(n)};
    auto r = m->Call(mod->Func(fn), args);
    if (!r) die(fn, r.error().Text());
    benchmark::DoNotOptimize((*r)[0]);
  }
};

// Allocated once and never deleted, so its address stays fixed and no destructor runs at exit.
World& TheWorld() {
  static World* w = new World();
  return *w;
}

// Large enough that entering the machine hardly weighs on the time per call.
constexpr int64_t kCalls = 10000;

void BM_BindCall(benchmark::State& state, const char* fn) {
  World& w = TheWorld();
  for (auto _ : state) w.run(fn, kCalls);
  state.SetItemsProcessed(state.iterations() * kCalls);
  // The rate is calls per second and the inversion makes it seconds per call: 100 iterations are
  // 1,000,000 calls, and if they take 0.05 s the counter is 5e-8, which the console prints as 50n.
  state.counters["ns_per_call"] =
      benchmark::Counter(double(state.iterations() * kCalls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Nanoseconds per call of the best of several runs of one loop.
double BestPerCall(World& w, const char* fn) {
  // Starts above any real time, so the first run always replaces it.
  double best = 1e300;
  // The minimum of seven runs drops those slowed by other work on the machine.
  for (int rep = 0; rep < 7; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    w.run(fn, kCalls * 10);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    // A run makes 100,000 calls, so 5 ms, or 5,000,000 ns, comes to 50 ns per call.
    best = std::min(best, ns / double(kCalls * 10));
  }
  return best;
}

// Measures both sides back to back in the same iteration with its own clock, so the ratio compares
// times taken under like conditions. The time the benchmark library prints for it covers all
// fourteen runs and is not a per-call figure.
void BM_BindCallRatio(benchmark::State& state, const char* host, const char* script) {
  World& w = TheWorld();
  double h = 0, s = 0;
  for (auto _ : state) {
    h = BestPerCall(w, host);
    s = BestPerCall(w, script);
  }
  state.counters["host_ns"] = h;
  state.counters["script_ns"] = s;
  // Above 1 the host call is the dearer one: 60 ns against 40 ns gives 1.5.
  state.counters["host_over_script"] = h / s;
}

BENCHMARK_CAPTURE(BM_BindCall, host_none, "HostNone");
BENCHMARK_CAPTURE(BM_BindCall, script_none, "ScriptNone");
BENCHMARK_CAPTURE(BM_BindCall, host_vec2, "HostVec");
BENCHMARK_CAPTURE(BM_BindCall, script_vec2, "ScriptVec");
BENCHMARK_CAPTURE(BM_BindCall, host_string, "HostStr");
BENCHMARK_CAPTURE(BM_BindCall, script_string, "ScriptStr");
// One iteration is enough, as it already makes 1.4 million calls: seven runs of 100,000 for each
// side.
BENCHMARK_CAPTURE(BM_BindCallRatio, none, "HostNone", "ScriptNone")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BindCallRatio, vec2, "HostVec", "ScriptVec")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BindCallRatio, string, "HostStr", "ScriptStr")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- codecs ----

struct Hit {
  // The member order matters to the value registered at the end of the file, which is written as a
  // plain brace list: Point {1, 2}, Distance 3.5, Layer 4.
  mathx::Vec2 Point;
  float Distance;
  int64_t Layer;
  static void vorn_fields(vorn::schema::FieldList<Hit>& f) {
    VORN_FIELD(Point);
    VORN_FIELD(Distance);
    VORN_FIELD(Layer);
  }
};

// The numbers 0 and 1 are repeated by hand in CodecRegistry; a new or reordered member has to be
// changed in both places.
enum class Mode : int32_t { A, B };

struct TexRef {
  vorn::core::ids::AssetID ID;
  std::string_view AssetKind() const { return "texture"; }
  vorn::core::ids::AssetID AssetRefID() const { return ID; }
  void SetAssetRefID(vorn::core::ids::AssetID id) { ID = id; }
};

// The registry that knows the struct and the enum of the codec benchmarks.
bind::Registry& CodecRegistry() {
  // Made on first use and never deleted, so the codecs taken from it can be used until the process
  // ends.
  static bind::Registry* r = [] {
    auto* reg = new bind::Registry();
    auto& lib = reg->Module("vorn/bench");
    bind::Struct<Hit>(lib, "Hit");
    bind::Enum<Mode>(lib, "Mode", {bind::Member("A", 0), bind::Member("B", 1)});
    return reg;
  }();
  return *r;
}

// Finds the codec for T or ends the process with the error text. It runs before the timed loop, so
// the lookup is not measured.
template <class T>
bind::codec<T> CodecFor() {
  auto c = bind::codecOf<T>(CodecRegistry());
  if (!c) World::die("codec", c.error().Text());
  return std::move(*c);
}

// Times put alone: the codec, the machine and the slots are made once, and every iteration
// overwrites the same slots.
template <class T>
void BM_BindEncode(benchmark::State& state, T v) {
  bind::codec<T> c = CodecFor<T>();
  vm::Machine m;
  // Room for the encoded value, which may span several slots. A kind that needs more than eight
  // would need a larger array.
  std::array<vm::Value, 8> w{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    c.put(&m, w, v);
    benchmark::DoNotOptimize(w.data());
    // Forces the slots to be written to memory in each iteration; otherwise all stores but the
    // last could be dropped.
    benchmark::ClobberMemory();
    // Strings are new heap strings at every encode: let the machine reclaim them.
    if constexpr (std::is_same_v<T, std::string>)
      if ((state.iterations() & 4095) == 0) m.Collect(nullptr);
  }
}

// Encodes v once, then decodes the same slots in every iteration. The result is a new T each time,
// so building and destroying it is part of the time.
template <class T>
void BM_BindDecode(benchmark::State& state, T v) {
  bind::codec<T> c = CodecFor<T>();
  vm::Machine m;
  std::array<vm::Value, 8> w{};
  c.put(&m, w, v);
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.data());
    T out = c.get(&m, w);
    benchmark::DoNotOptimize(out);
  }
}

// Registers an encode and a decode benchmark under one kind name, such as BM_BindEncode/bool and
// BM_BindDecode/bool. The lambdas capture v by value because they run long after this function has
// returned.
template <class T>
void RegisterCodec(const char* name, T v) {
  benchmark::RegisterBenchmark((std::string("BM_BindEncode/") + name).c_str(),
                               [v](benchmark::State& st) { BM_BindEncode<T>(st, v); });
  benchmark::RegisterBenchmark((std::string("BM_BindDecode/") + name).c_str(),
                               [v](benchmark::State& st) { BM_BindDecode<T>(st, v); });
}

// The constant exists for its initialiser, which registers the codec benchmarks during static
// initialisation, before main runs them. Only registration happens here; CodecRegistry is first
// built when a codec benchmark runs.
const int kCodecsRegistered = [] {
  RegisterCodec<bool>("bool", true);
  RegisterCodec<int64_t>("int64", -12345);
  RegisterCodec<int32_t>("int32", 77);
  RegisterCodec<Mode>("enum", Mode::B);
  RegisterCodec<float>("float32", 1.5f);
  RegisterCodec<double>("float64", 0.1);
  RegisterCodec<std::string>("string", "hello, world");
  RegisterCodec<mathx::Vec2>("vec2", {1, 2});
  RegisterCodec<mathx::Vec3>("vec3", {1, 2, 3});
  RegisterCodec<mathx::Color>("color", {0.1f, 0.2f, 0.3f, 1});
  RegisterCodec<mathx::Quat>("quat", {0, 0, 0, 1});
  RegisterCodec<mathx::Rect>("rect", {1, 2, 3, 4});
  RegisterCodec<vorn::scene::NodeHandle>("node", {7, 3});
  RegisterCodec<vorn::scene::Transform2D>("transform2d", {{1, 2}, 0.5f, {1, 1}});
  RegisterCodec<vorn::scene::Transform3D>("transform3d", {{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}});
  // The outer braces are the TexRef, the inner ones its id.
  RegisterCodec<TexRef>("asset_ref", {{0x1234, 0x5678}});
  RegisterCodec<bind::Curve>("curve", {vm::Value{5, 9}, nullptr});
  RegisterCodec<Hit>("struct", {{1, 2}, 3.5f, 4});
  return 0;
}();

}  // namespace vorn_bench_bind
