// The script machine against Lua 5.4 and LuaJIT's interpreter (luajit -joff) on the same
// programs, written in both languages (bench/script_vm/bench.vns and bench.lua): recursive
// Fibonacci, a sieve of Eratosthenes, string building and hashing, binary trees with
// collection and a float particle simulation, and the two allocating ones again in frame
// shape (strings_frames, trees_frames: the work split over 600 calls with a collection
// between them, as the script runtime runs scripts once a frame), which is the figure
// that matters for games.
//
// Both sides are measured the same way: each run is a fresh process (the machine in a
// forked child, the peers spawned), timed by itself in process CPU time around the
// program alone (start-up and loading excluded), with its peak resident memory above the
// process's own start. Every program runs VORN_VM_ROUNDS rounds (default 5) of
// machine, Lua, LuaJIT, the order rotating between rounds so that a busy moment of a
// shared machine falls on all three; the summary gives each side's mean with its min-max,
// the ratio of the means with the range of the rounds' ratios, and the geometric means.
// The run pins itself to one core (the children inherit it): the one VORN_VM_CPU names,
// else the only one it may run on (taskset -c N), else the last it may run on; the
// summary names the core and the load averages before and after.
//
// Then the machine's keyframes: capture, restore and hash of a machine holding 10,000
// live heap objects and 100 suspended coroutines, with allocations counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/rewind/rewind.hpp"
#include "vorn/core/stats/metrics.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/vm/machine.hpp"
#include "vorn/script/vm/state.hpp"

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
  vm::Value CallV(const char* name, std::vector<vm::Value> args) {
    auto r = m.Call(mod->Func(name), args);
    if (!r) {
      std::fprintf(stderr, "%s: %s\n", name, r.error().Text().c_str());
      std::_Exit(3);
    }
    return (*r)[0];
  }
  int64_t Call(const char* name, std::vector<vm::Value> args) { return CallV(name, std::move(args)).Int(); }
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

constexpr int kFrames = 600;
const char* const kOrder[] = {"fib", "sieve", "strings", "trees", "particles", "strings_frames", "trees_frames"};

const std::map<std::string, std::vector<int64_t>>& Args() {
  static const std::map<std::string, std::vector<int64_t>> a = {
      {"fib", {32}},        {"sieve", {1000000}},   {"strings", {200000}},
      {"trees", {14}},      {"particles", {1000, 1000}}, {"strings_frames", {200000, kFrames}},
      {"trees_frames", {14, kFrames}}};
  return a;
}

// The binary trees work after the stretch and long-lived trees: {depth, count} runs.
std::vector<std::pair<int, int64_t>> TreeWork(int n) {
  std::vector<std::pair<int, int64_t>> w;
  for (int d = 4; d <= n; d += 2) w.push_back({d, int64_t(1) << (n - d + 4)});
  return w;
}

// Each program as the host drives it; collections between calls are timed into *pauseMs
// (the longest, in CPU time).
int64_t RunVM(const std::string& name, Loaded& l, double* pauseMs) {
  using vm::Int;
  Keep keep;
  auto collect = [&] {
    const double t0 = CPUSeconds();
    if (l.m.MaybeCollect(&keep)) *pauseMs = std::max(*pauseMs, (CPUSeconds() - t0) * 1000);
  };
  if (name == "fib") return l.Call("Fib", {Int(32)});
  if (name == "sieve") return l.Call("Sieve", {Int(1000000)});
  if (name == "strings") return l.Call("Strings", {Int(200000)});
  if (name == "particles") return l.Call("Particles", {Int(1000), Int(1000)});
  if (name == "strings_frames") {
    const int64_t n = 200000;
    keep.v = l.CallV("StringsBuckets", {Int(4096)});
    int64_t total = 0;
    for (int64_t f = 0; f < kFrames; f++) {
      const int64_t from = f * n / kFrames, to = (f + 1) * n / kFrames;
      total += l.Call("StringsRange", {keep.v, Int(from), Int(to)});
      total += l.Call("StringsFind", {keep.v, Int(from), Int(to)});
      collect();
    }
    return total;
  }
  const int n = 14;
  int64_t total = l.Call("TreeCheck", {Int(n + 1)});
  keep.v = l.CallV("BottomUp", {Int(n)});
  const auto work = TreeWork(n);
  if (name == "trees") {
    // One call per tree, as the host has always driven it: the machine collects only
    // between calls, and one call making every tree would hold them all.
    for (const auto& [d, iters] : work)
      for (int64_t i = 0; i < iters; i++) {
        total += l.Call("TreeCheck", {Int(d)});
        collect();
      }
  } else {
    // The frames split the work by nodes made (as bench.lua does): frame f runs the trees
    // whose first node falls in its share, in runs of one depth.
    collect();
    int64_t nodes = 0;
    for (const auto& [d, iters] : work) nodes += iters * ((int64_t(2) << d) - 1);
    size_t w = 0;
    int64_t left = work[0].second, start = 0;
    for (int64_t f = 0; f < kFrames; f++) {
      while (w < work.size() && start * kFrames < (f + 1) * nodes) {
        const int d = work[w].first;
        const int64_t size = (int64_t(2) << d) - 1;
        // The trees of this depth that start within the frame.
        const int64_t room = ((f + 1) * nodes - start * kFrames + size * kFrames - 1) / (size * kFrames);
        const int64_t take = std::min(left, room);
        total += l.Call("TreeRun", {Int(d), Int(take)});
        start += take * size;
        left -= take;
        if (left == 0 && ++w < work.size()) left = work[w].second;
      }
      collect();
    }
  }
  total += l.Call("Check", {keep.v});
  return total;
}

// One run of a side: its result, CPU seconds, peak memory above its start (MiB) and, for
// the machine, the longest collection pause.
struct Run {
  bool ok = false;
  int64_t out = 0;
  double secs = 0, peakMiB = 0, pauseMs = 0;
};

// A /proc/self/status figure in KiB.
int64_t StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n + 1);
  return 0;
}

// The machine in a forked child, so each run starts with a fresh process heap as a peer's.
Run RunVMChild(const std::string& name) {
  (void)Program();  // compiled in the parent, shared by every child
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto l = std::make_unique<Loaded>();
    // Reset the peak so that it measures this run (Linux: "5" clears VmHWM).
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", f), std::fclose(f);
    const int64_t base = StatusKiB("VmRSS:");
    double pause = 0;
    const double t0 = CPUSeconds();
    const int64_t out = RunVM(name, *l, &pause);
    const double secs = CPUSeconds() - t0;
    const int64_t peak = StatusKiB("VmHWM:");
    char buf[160];
    const int len = std::snprintf(buf, sizeof buf, "%lld %.6f %.3f %.3f\n", (long long)out, secs,
                                  double(peak - base) / 1024, pause);
    (void)!write(fds[1], buf, size_t(len));
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  Run r;
  std::istringstream is(text);
  r.ok = bool(is >> r.out >> r.secs >> r.peakMiB >> r.pauseMs);
  return r;
}

// Spawns cmd with args, returning its standard output. (Its peak memory it reports
// itself: the rusage of a spawned child also counts the parent's pages.)
bool Spawn(std::vector<std::string> argv, std::string* text) {
  namespace proc = vorn::core::proc;
  proc::Spec spec;
  spec.Program = argv[0];
  spec.Args.assign(argv.begin() + 1, argv.end());
  spec.Stdout = proc::Stream::Pipe;
  spec.Stderr = proc::Stream::Null;
  auto c = proc::Child::Start(std::move(spec));
  if (!c) return false;
  char buf[256];
  for (;;) {
    auto n = (*c)->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    text->append(buf, *n);
  }
  return (*c)->Wait().OK();
}

Run RunPeer(const std::vector<std::string>& cmd, const std::string& name) {
  std::vector<std::string> argv = cmd;
  argv.push_back((Dir() / "bench.lua").string());
  argv.push_back(name);
  for (int64_t a : Args().at(name)) argv.push_back(std::to_string(a));
  std::string text;
  Run r;
  if (!Spawn(argv, &text)) return r;
  std::istringstream is(text);
  double v = 0, peakKiB = 0;
  if (!(is >> v >> r.secs >> peakKiB)) return r;
  r.out = int64_t(v);
  r.peakMiB = peakKiB / 1024;
  r.ok = true;
  return r;
}

// Pins the process to one core, once; the core, or -1 when pinning failed.
int PinnedCPU() {
  static const int cpu = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    int chosen = -1;
    for (int c = 0; c < CPU_SETSIZE; c++)
      if (CPU_ISSET(c, &set)) chosen = c;
    if (const char* e = std::getenv("VORN_VM_CPU")) chosen = std::atoi(e);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    return chosen >= 0 && sched_setaffinity(0, sizeof one, &one) == 0 ? chosen : -1;
  }();
  return cpu;
}

// The 1, 5 and 15 minute load averages as text.
std::string Load() {
  double l[3] = {};
  if (getloadavg(l, 3) != 3) return "unknown";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}
std::string& LoadBefore() {
  static std::string s;
  return s;
}

// Every round of one program, per side: 0 the machine, 1 Lua 5.4, 2 LuaJIT -joff.
struct Rounds {
  std::vector<Run> side[3];
};
std::map<std::string, Rounds>& Results() {
  static std::map<std::string, Rounds> r;
  return r;
}
const char* const kSide[3] = {"vm", "lua5.4", "luajit"};

int RoundCount() {
  const char* e = std::getenv("VORN_VM_ROUNDS");
  return e && std::atoi(e) >= 1 ? std::atoi(e) : 5;
}

Run RunSide(int side, const std::string& name) {
  if (side == 0) return RunVMChild(name);
  return RunPeer(side == 1 ? std::vector<std::string>{"lua5.4"} : std::vector<std::string>{"luajit", "-joff"}, name);
}

void BM_VMvsPeers(benchmark::State& state, std::string name) {
  Rounds& res = Results()[name];
  if (LoadBefore().empty()) LoadBefore() = Load();
  if (PinnedCPU() < 0) {
    state.SkipWithError("could not pin the run to one core");
    return;
  }
  for (auto _ : state) {
    for (int r = 0; r < RoundCount(); r++)
      for (int k = 0; k < 3; k++) {
        const int side = (r + k) % 3;
        Run run = RunSide(side, name);
        if (!run.ok) {
          state.SkipWithError((std::string(kSide[side]) + " did not run " + name +
                               "; scripts/install-deps.sh installs the peers")
                                  .c_str());
          return;
        }
        res.side[side].push_back(run);
      }
    double vm = 0;
    for (const Run& r : res.side[0]) vm += r.secs;
    state.SetIterationTime(vm / double(res.side[0].size()));
  }
  for (int s = 0; s < 3; s++) {
    double m = 0, peak = 0;
    for (const Run& r : res.side[s]) m += r.secs, peak = std::max(peak, r.peakMiB);
    state.counters[std::string(kSide[s]) + "_mean_s"] = m / double(res.side[s].size());
    state.counters[std::string(kSide[s]) + "_peak_MiB"] = peak;
  }
  state.counters["result"] = double(res.side[0].back().out);
}

struct Stat {
  double mean = 0, lo = 0, hi = 0;
};
Stat Of(const std::vector<double>& v) {
  Stat s{0, v.empty() ? 0 : v[0], v.empty() ? 0 : v[0]};
  for (double x : v) s.mean += x, s.lo = std::min(s.lo, x), s.hi = std::max(s.hi, x);
  if (!v.empty()) s.mean /= double(v.size());
  return s;
}

void BM_ScriptVM_Summary(benchmark::State& state) {
  for (auto _ : state) {
  }
  std::printf("\nPinned to core %d; load averages (1 5 15 min) %s before, %s after.\n", PinnedCPU(),
              LoadBefore().c_str(), Load().c_str());
  std::printf("CPU seconds: mean [min-max] of %d fresh processes per side, the min being the best; ratio: of the "
              "means [range of the rounds' ratios] (of the bests); peak: MiB above the process's start, largest "
              "of the rounds\n",
              RoundCount());
  std::printf("%-15s %-24s %-24s %-24s %-27s %-27s %8s %8s %8s  %s\n", "program", "vm s", "lua5.4 s", "luajit s",
              "vm/lua", "vm/jit", "vm MiB", "lua MiB", "jit MiB", "results (vm lua jit)");
  double g[2][2] = {};  // [one-call five, frame-shaped five][lua, jit] log sums
  int ng[2][2] = {};
  for (const char* name : kOrder) {
    const Rounds& r = Results()[name];
    if (r.side[0].empty()) continue;
    Stat t[3];
    double peak[3] = {};
    for (int s = 0; s < 3; s++) {
      std::vector<double> v;
      for (const Run& x : r.side[s]) v.push_back(x.secs), peak[s] = std::max(peak[s], x.peakMiB);
      t[s] = Of(v);
    }
    Stat q[2];
    for (int p = 0; p < 2; p++) {
      std::vector<double> v;
      for (size_t i = 0; i < r.side[0].size() && i < r.side[p + 1].size(); i++)
        v.push_back(r.side[0][i].secs / r.side[p + 1][i].secs);
      q[p] = Of(v);
      q[p].mean = t[p + 1].mean > 0 ? t[0].mean / t[p + 1].mean : 0;
    }
    char cell[5][64];
    for (int s = 0; s < 3; s++) std::snprintf(cell[s], 64, "%.3f [%.3f-%.3f]", t[s].mean, t[s].lo, t[s].hi);
    for (int p = 0; p < 2; p++)
      std::snprintf(cell[3 + p], 64, "%.2f [%.2f-%.2f] (%.2f)", q[p].mean, q[p].lo, q[p].hi,
                    t[p + 1].lo > 0 ? t[0].lo / t[p + 1].lo : 0.0);
    std::printf("%-15s %-24s %-24s %-24s %-27s %-27s %8.1f %8.1f %8.1f  %lld %lld %lld\n", name, cell[0], cell[1],
                cell[2], cell[3], cell[4], peak[0], peak[1], peak[2], (long long)r.side[0].back().out,
                (long long)(r.side[1].empty() ? 0 : r.side[1].back().out),
                (long long)(r.side[2].empty() ? 0 : r.side[2].back().out));
    const std::string n = name;
    const bool frames = n.ends_with("_frames");
    const bool allocating = n == "strings" || n == "trees";
    for (int p = 0; p < 2; p++) {
      if (q[p].mean <= 0) continue;
      if (!frames) g[0][p] += std::log(q[p].mean), ng[0][p]++;
      if (!allocating) g[1][p] += std::log(q[p].mean), ng[1][p]++;
    }
  }
  auto mean = [&](int f, int p) { return ng[f][p] ? std::exp(g[f][p] / ng[f][p]) : 0.0; };
  std::printf("geometric mean, one-call forms:     vm/lua5.4 %.2f, vm/luajit -joff %.2f (goal at most 0.6 and 1.0)\n",
              mean(0, 0), mean(0, 1));
  std::printf("geometric mean, frame-shaped forms: vm/lua5.4 %.2f, vm/luajit -joff %.2f\n", mean(1, 0),
              mean(1, 1));
  for (const char* name : {"trees", "strings_frames", "trees_frames"}) {
    double worst = 0;
    for (const Run& x : Results()[name].side[0]) worst = std::max(worst, x.pauseMs);
    std::printf("longest collection pause in %s: %.2f ms\n", name, worst);
  }
  std::printf("\n");
  state.counters["geomean_vs_lua54"] = mean(0, 0);
  state.counters["geomean_vs_luajit"] = mean(0, 1);
  state.counters["geomean_frames_vs_lua54"] = mean(1, 0);
  state.counters["geomean_frames_vs_luajit"] = mean(1, 1);
}

const bool kRegistered = [] {
  for (const char* name : kOrder)
    benchmark::RegisterBenchmark(("BM_ScriptVMvsPeers/" + std::string(name)).c_str(), BM_VMvsPeers, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  benchmark::RegisterBenchmark("BM_ScriptVM_Summary", BM_ScriptVM_Summary)->Iterations(1);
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
