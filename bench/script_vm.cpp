// The script machine against Lua 5.4 and LuaJIT's interpreter (luajit -joff) on the same
// five programs, written in both languages (bench/script_vm/bench.vns and bench.lua):
// recursive Fibonacci, a sieve of Eratosthenes, string building and hashing, binary
// trees with collection, and a float particle simulation. The peers run as child
// processes and time themselves (os.clock), so their start-up is not counted; the last
// benchmark prints every time, the ratios to each peer and their geometric means. All
// three are measured in process CPU time (the peers' os.clock), which a loaded machine
// disturbs far less than wall time.
//
// Then the machine's keyframes: capture, restore and hash of a machine holding 10,000
// live heap objects and 100 suspended coroutines, with allocations counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/vm/machine.hpp"
#include "vorn/script/vm/state.hpp"

extern char** environ;

namespace vorn_bench_vm {

using namespace vorn::script;
namespace fs = std::filesystem;

fs::path Dir() { return fs::path(__FILE__).parent_path() / "script_vm"; }

// bench.vns compiled once.
const bytecode::Module& Program() {
  static const bytecode::Module* mod = [] {
    std::ifstream in(Dir() / "bench.vns");
    std::stringstream text;
    text << in.rdbuf();
    source::Manager sources;
    auto parsed = parser::ParseSource(sources, "bench/bench.vns", text.str());
    resolver::PackageFiles files{{"game/bench", {parsed.File}}};
    auto host = abi::NewTable();
    (void)host->Freeze();
    auto a = checker::Check(sources, files, host.get(), "game");
    compiler::Options opt;
    opt.Sources = &sources;
    auto out = compiler::Compile(*a, "game/bench", opt);
    if (!out.Module) {
      for (const auto& d : out.Diagnostics) std::fprintf(stderr, "bench.vns: %s\n", d.Message.c_str());
      std::abort();
    }
    return new bytecode::Module(std::move(*out.Module));
  }();
  return *mod;
}

// A machine with the program loaded; no budget and the default heap limit.
struct Loaded {
  vm::Machine m{vm::Options{.Budget = ~uint64_t(0)}};
  vm::Module* mod = nullptr;
  Loaded() {
    auto l = m.Load(Program(), {});
    if (!l) {
      std::fprintf(stderr, "load: %s\n", l.error().Text().c_str());
      std::abort();
    }
    mod = *l;
    (void)m.Link(std::span<vm::Module* const>(&mod, 1));
  }
  int64_t Call(const char* name, std::vector<vm::Value> args) {
    auto r = m.Call(mod->Func(name), args);
    if (!r) {
      std::fprintf(stderr, "%s: %s\n", name, r.error().Text().c_str());
      std::abort();
    }
    return (*r)[0].Int();
  }
};

double CPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Keep : vm::Roots {
  vm::Value v;
  void MarkRoots(vm::Marker& mk) override { mk.Mark(v); }
};

struct Result {
  double vm = 0, lua = 0, jit = 0;  // best seconds; 0: not measured
  int64_t vmOut = 0, luaOut = 0, jitOut = 0;
  double pauseMs = 0;
};
std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> r;
  return r;
}
const char* const kOrder[] = {"fib", "sieve", "strings", "trees", "particles"};

// Each program as the host drives it. Binary trees collect between calls, as the engine
// does between script calls; the pause is the longest collection, in CPU time.
int64_t RunVM(const std::string& name, Loaded& l, double* pauseMs) {
  using vm::Int;
  if (name == "fib") return l.Call("Fib", {Int(32)});
  if (name == "sieve") return l.Call("Sieve", {Int(1000000)});
  if (name == "strings") return l.Call("Strings", {Int(200000)});
  if (name == "particles") return l.Call("Particles", {Int(1000), Int(1000)});
  const int n = 14;
  Keep keep;
  int64_t total = l.Call("TreeCheck", {Int(n + 1)});
  keep.v = (*l.m.Call(l.mod->Func("BottomUp"), std::vector<vm::Value>{Int(n)}))[0];
  double worst = 0;
  for (int d = 4; d <= n; d += 2) {
    const int64_t iters = int64_t(1) << (n - d + 4);
    for (int64_t i = 0; i < iters; i++) {
      total += l.Call("TreeCheck", {Int(d)});
      const double t0 = CPUSeconds();
      if (l.m.MaybeCollect(&keep)) worst = std::max(worst, (CPUSeconds() - t0) * 1000);
    }
  }
  total += l.Call("Check", {keep.v});
  *pauseMs = std::max(*pauseMs, worst);
  l.m.Collect(nullptr);
  return total;
}

const std::map<std::string, std::vector<std::string>>& PeerArgs() {
  static const std::map<std::string, std::vector<std::string>> a = {
      {"fib", {"32"}}, {"sieve", {"1000000"}}, {"strings", {"200000"}}, {"trees", {"14"}}, {"particles", {"1000", "1000"}}};
  return a;
}

// Runs a peer on one program; its printed result and the seconds it measured, or false.
bool RunPeer(const std::vector<std::string>& cmd, const std::string& name, int64_t* out, double* secs) {
  std::vector<std::string> argv = cmd;
  argv.push_back((Dir() / "bench.lua").string());
  argv.push_back(name);
  for (const auto& a : PeerArgs().at(name)) argv.push_back(a);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::istringstream is(text);
  double r = 0;
  if (!(is >> r >> *secs)) return false;
  *out = int64_t(r);
  return true;
}

void BM_VM(benchmark::State& state, std::string name) {
  Result& res = Results()[name];
  for (auto _ : state) {
    // A fresh machine each run, as each peer run is a fresh process.
    state.PauseTiming();
    auto l = std::make_unique<Loaded>();
    state.ResumeTiming();
    const double t0 = CPUSeconds();
    res.vmOut = RunVM(name, *l, &res.pauseMs);
    const double s = CPUSeconds() - t0;
    state.SetIterationTime(s);
    res.vm = res.vm == 0 ? s : std::min(res.vm, s);
    state.PauseTiming();
    l.reset();
    state.ResumeTiming();
  }
  state.counters["result"] = double(res.vmOut);
  if (name == "trees") state.counters["max_gc_pause_ms"] = res.pauseMs;
}

void BM_Peer(benchmark::State& state, std::string name, std::vector<std::string> cmd, bool jit) {
  Result& res = Results()[name];
  for (auto _ : state) {
    int64_t out = 0;
    double secs = 0;
    if (!RunPeer(cmd, name, &out, &secs)) {
      state.SkipWithError((cmd[0] + " did not run; scripts/install-deps.sh installs it").c_str());
      return;
    }
    state.SetIterationTime(secs);
    double& best = jit ? res.jit : res.lua;
    best = best == 0 ? secs : std::min(best, secs);
    (jit ? res.jitOut : res.luaOut) = out;
  }
  state.counters["result"] = double(jit ? res.jitOut : res.luaOut);
}

void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
  }
  double gl = 0, gj = 0;
  int nl = 0, nj = 0;
  std::printf("\n%-10s %10s %10s %10s %9s %9s  %s\n", "program", "vm s", "lua5.4 s", "luajit s", "vm/lua", "vm/jit",
              "results (vm lua jit)");
  for (const char* name : kOrder) {
    const Result& r = Results()[name];
    const double rl = r.lua > 0 ? r.vm / r.lua : 0, rj = r.jit > 0 ? r.vm / r.jit : 0;
    if (rl > 0) gl += std::log(rl), nl++;
    if (rj > 0) gj += std::log(rj), nj++;
    std::printf("%-10s %10.4f %10.4f %10.4f %9.2f %9.2f  %lld %lld %lld\n", name, r.vm, r.lua, r.jit, rl, rj,
                (long long)r.vmOut, (long long)r.luaOut, (long long)r.jitOut);
  }
  const double ml = nl ? std::exp(gl / nl) : 0, mj = nj ? std::exp(gj / nj) : 0;
  std::printf("geometric mean of vm/lua5.4: %.2f (goal at most 0.70), of vm/luajit -joff: %.2f\n", ml, mj);
  std::printf("longest collection pause in binary trees: %.2f ms\n\n", Results()["trees"].pauseMs);
  state.counters["geomean_vs_lua54"] = ml;
  state.counters["geomean_vs_luajit"] = mj;
  state.counters["max_gc_pause_ms"] = Results()["trees"].pauseMs;
}

// Interleaved per program, so that a slow moment of a shared machine hits all three.
const bool kRegistered = [] {
  for (const char* name : kOrder) {
    benchmark::RegisterBenchmark(("BM_ScriptVM/" + std::string(name)).c_str(), BM_VM, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("BM_Lua54/" + std::string(name)).c_str(), BM_Peer, std::string(name),
                                 std::vector<std::string>{"lua5.4"}, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("BM_LuaJITInterp/" + std::string(name)).c_str(), BM_Peer, std::string(name),
                                 std::vector<std::string>{"luajit", "-joff"}, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
  }
  benchmark::RegisterBenchmark("BM_ScriptVM_Summary", BM_Summary)->Iterations(1);
  return true;
}();

// ---- keyframes ----

// 10,000 live heap objects (strings and slices of strings) and 100 suspended coroutines.
struct Populated {
  vm::Machine m;
  vm::Module* mod = nullptr;
  std::vector<vm::Value> roots;
  Populated() {
    bytecode::Module src = bytecode::NewModule("game/k");
    bytecode::ScriptDef s;
    s.FullName = "game/k.S";
    s.Slots = 1;
    src.Scripts = {s};
    bytecode::Function co;
    co.Name = "S.wait";
    co.Params = 1;
    co.Registers = 4;
    co.Script = 0;
    co.Coroutine = true;
    co.Code = {bytecode::MakeABC(bytecode::Opcode::ITOS, 1, 0, 0), bytecode::MakeABC(bytecode::Opcode::YIELD, 1, 0, 1),
               bytecode::MakeABC(bytecode::Opcode::RET, 0, 0, 0)};
    src.Functions.push_back(co);
    mod = *m.Load(src, {});
    (void)m.Link(std::span<vm::Module* const>(&mod, 1));
    for (int i = 0; i < 100; i++) (void)m.Start(&mod->Funcs[0], {}, std::vector<vm::Value>{vm::Int(i)}, 1);
    for (int i = 0; i < 900; i++) {
      std::vector<vm::Value> vals;
      for (int k = 0; k < 10; k++) vals.push_back(m.NewString("item " + std::to_string(i * 10 + k)));
      roots.push_back(m.MakeSlice(1, 1, vals));
    }
  }
};

void BM_VMKeyframe(benchmark::State& state) {
  Populated p;
  vm::State st;
  p.m.Capture(st);
  p.m.Restore(st);
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = vorn::core::stats::HeapAllocObjects();
    switch (state.range(0)) {
      case 0: p.m.Capture(st); break;
      case 1: p.m.Restore(st); break;
      default: {
        vorn::core::rewind::Hasher h;
        p.m.Hash(h);
        benchmark::DoNotOptimize(h.Sum());
      }
    }
    allocs = vorn::core::stats::HeapAllocObjects() - before;
  }
  state.counters["heap_objects"] = double(p.m.Stats().HeapObjects);
  state.counters["coroutines"] = double(p.m.Stats().Coroutines);
  state.counters["allocs"] = double(allocs);
  state.counters["state_bytes"] = double(st.Size());
}
BENCHMARK(BM_VMKeyframe)->ArgName("capture0_restore1_hash2")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace vorn_bench_vm
