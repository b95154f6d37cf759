// The command line on big scenes: check, import (cold and unchanged) and a 60-frame
// headless run of a generated project whose main scene is about 50 MB of sprite nodes
// (136,643 of them), and of one whose main scene holds 200,000 sibling nodes. Each
// command runs as a child process of the built executable, as a user runs it; its wall
// time is the measured time, its processor time (all threads, user and system) the
// "cpu_s" counter, its peak resident memory (the kernel's maximum resident set of the
// child, started from a small spawner process) "peak_mb", and "peak_per_file" that peak
// over the scene file's size. The floors are the text parse of the same scene file in this
// process (its CPU column is the parse's processor time) and in a fresh process
// (BM_ParseFloorFresh; see spawnParse). "over_empty_per_file" is the
// peak less the same command's peak on the untouched template project, over the file's
// size: what the scene itself costs, without the executable's fixed memory (about 19 MiB
// for check, 21 MiB for import and a run, half of it shared libraries), which alone is
// more than 1.5x a 12 MB scene.
//
// Run pinned to one core (the child inherits the pinning), e.g.
//   taskset -c 3 build/default/bench/vorn_cmd_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_child.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vt = vorn::format::vntext;
using cmdbench::childRun;
using cmdbench::spawnVorn;
using cmdbench::waitChild;

namespace {

// The floor as a command meets it: a fresh process (a fork of the small spawner below)
// that reads the scene file and parses it, timed like a command from its fork to its end.
// The parse in this process runs on a heap that earlier benchmarks may have left warm
// (after the 50 MB scene's parse, the 12 MB one takes no page faults and about half the
// time), where every command starts on a heap of its own; the fresh parse pays what they
// pay.
childRun spawnParse(const std::string& path) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct ::stat sb {};
    if (fd < 0 || ::fstat(fd, &sb) != 0) ::_exit(2);
    std::string text(size_t(sb.st_size), '\0');
    for (size_t got = 0; got < text.size();) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) ::_exit(2);
      got += size_t(n);
    }
    auto doc = vt::Parse(text, "main.vnscene");
    ::_exit(doc ? 0 : 1);
  }
  return waitChild(pid, t0);
}

// The word that asks the spawner for the fresh parse of the file named in the folder's place.
constexpr const char* kParseWord = "\x01parse";

// A child's peak resident set counts what it had before its exec, which for a fork of this
// process would be this process's own memory (the parsed floor documents). So commands
// start from a small spawner forked while this process is still small: it reads
// requests (folder and words, separated by NUL, ended by an empty word) and answers with
// the result.
class spawner {
 public:
  spawner() {
    int req[2], resp[2];
    if (::pipe(req) != 0 || ::pipe(resp) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(req[1]);
      ::close(resp[0]);
      serve(req[0], resp[1]);
      ::_exit(0);
    }
    ::close(req[0]);
    ::close(resp[1]);
    out_ = req[1];
    in_ = resp[0];
  }
  childRun run(const std::vector<std::string>& words, const std::string& dir) {
    std::string msg = dir + '\0';
    for (const auto& w : words) msg += w + '\0';
    msg += '\0';
    if (::write(out_, msg.data(), msg.size()) != ssize_t(msg.size())) std::abort();
    childRun r;
    if (::read(in_, &r, sizeof r) != ssize_t(sizeof r)) std::abort();
    return r;
  }

 private:
  static void serve(int in, int out) {
    std::string buf;
    char c;
    std::vector<std::string> fields;
    while (::read(in, &c, 1) == 1) {
      if (c != '\0') {
        buf += c;
        continue;
      }
      if (!buf.empty()) {
        fields.push_back(std::move(buf));
        buf.clear();
        continue;
      }
      std::vector<std::string> words(fields.begin() + 1, fields.end());
      childRun r = words.size() == 1 && words[0] == kParseWord ? spawnParse(fields.front())
                                                               : spawnVorn(words, fields.front());
      if (::write(out, &r, sizeof r) != ssize_t(sizeof r)) ::_exit(1);
      fields.clear();
    }
  }
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

spawner spawnerAtStart;  // constructed before main, while this process is small

childRun runVorn(const std::vector<std::string>& words, const std::string& dir) {
  return spawnerAtStart.run(words, dir);
}

std::string bigSprite(int i) {
  char buf[640];
  std::snprintf(buf, sizeof buf,
                "  node \"e%031x\" name=\"Sprite%d\" enabled=true layers=1 {\n    transform {\n"
                "      position=[%d, %d]\n      rotation=0\n      scale=[1, 1]\n    }\n"
                "    component \"engine.SpriteRenderer\" version=1 {\n"
                "      sprite=asset(\"b1900000000000000000000000000010\")\n      tint=#e07b39ff\n"
                "      origin=[0.5, 0.5]\n      size=[2, 2]\n      filter=nearest\n    }\n  }\n",
                i, i, i % 1000, i / 1000);
  return buf;
}

std::string wideNode(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "  node \"f%031x\" name=\"N%d\" { }\n", i, i);
  return buf;
}

// A project made by the executable with its main scene replaced by the generated one,
// imported once; made on first use and removed at exit.
struct project {
  std::string root, scene;
  uintmax_t bytes = 0;

  project(const char* name, int nodes, std::string (*node)(int)) {
    make(name);
    scene = root + "/scenes/main.vnscene";
    if (nodes > 0) {
      std::ofstream f(scene, std::ios::binary);
      f << "scene version=1 {\n";
      for (int i = 0; i < nodes; ++i) f << node(i);
      f << "}\n";
    }
    bytes = std::filesystem::file_size(scene);
    if (runVorn({"import"}, root).code != 0) std::abort();
  }
  ~project() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(root).parent_path(), ec);
  }

 private:
  void make(const char* name) {
    static const std::string base = [] {
      std::string t = (std::filesystem::temp_directory_path() / "vorn-bigscene-XXXXXX").string();
      return std::string(::mkdtemp(t.data()));
    }();
    root = base + "/" + name;
    if (runVorn({"new", root}, base).code != 0) std::abort();
  }
};

project& big() {
  static project p("big", 136643, bigSprite);
  return p;
}
project& wide() {
  static project p("wide", 200000, wideNode);
  return p;
}

project& of(int which) { return which == 0 ? big() : wide(); }

// The template project as made: the executable's own memory for a command.
double emptyPeakMB(const std::vector<std::string>& words, bool force) {
  static project p("empty", 0, nullptr);
  if (force) {
    std::error_code ec;
    std::filesystem::remove_all(p.root + "/.vorn/cache", ec);
  }
  return runVorn(words, p.root).peakMB;
}

void BM_ParseFloor(benchmark::State& st) {
  project& p = of(int(st.range(0)));
  std::ifstream f(p.scene, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  for (auto _ : st) {
    auto doc = vt::Parse(text, "main.vnscene");
    if (!doc) st.SkipWithError("the scene does not parse");
    benchmark::DoNotOptimize(doc);
  }
  st.counters["file_mb"] = double(p.bytes) / (1024.0 * 1024.0);
}

void BM_ParseFloorFresh(benchmark::State& st) {
  project& p = of(int(st.range(0)));
  childRun last;
  for (auto _ : st) {
    last = spawnerAtStart.run({kParseWord}, p.scene);
    if (last.code != 0) st.SkipWithError("the scene does not parse");
    st.SetIterationTime(last.seconds);
  }
  st.counters["peak_mb"] = last.peakMB;
  st.counters["cpu_s"] = last.cpuSeconds;
}

void command(benchmark::State& st, std::vector<std::string> words, bool force = false) {
  project& p = of(int(st.range(0)));
  childRun last;
  for (auto _ : st) {
    if (force) {
      st.PauseTiming();
      std::error_code ec;
      std::filesystem::remove_all(p.root + "/.vorn/cache", ec);
      st.ResumeTiming();
    }
    last = runVorn(words, p.root);
    if (last.code != 0) st.SkipWithError("the command failed");
    st.SetIterationTime(last.seconds);
  }
  st.counters["peak_mb"] = last.peakMB;
  st.counters["cpu_s"] = last.cpuSeconds;
  st.counters["peak_per_file"] = last.peakMB * 1024.0 * 1024.0 / double(p.bytes);
  st.counters["over_empty_per_file"] = (last.peakMB - emptyPeakMB(words, force)) * 1024.0 * 1024.0 / double(p.bytes);
}

void BM_Check(benchmark::State& st) { command(st, {"check"}); }
void BM_ImportUnchanged(benchmark::State& st) { command(st, {"import"}); }
void BM_ImportCold(benchmark::State& st) { command(st, {"import"}, true); }
void BM_Run60Frames(benchmark::State& st) { command(st, {"run", "--headless", "--frames", "60"}); }

// Argument 0: the 50 MB sprite scene; 1: the 200,000 siblings.
#define VORN_BIG_SCENES(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)
VORN_BIG_SCENES(BM_ParseFloor)->UseRealTime();
VORN_BIG_SCENES(BM_ParseFloorFresh)->UseManualTime();
VORN_BIG_SCENES(BM_Check)->UseManualTime();
VORN_BIG_SCENES(BM_ImportUnchanged)->UseManualTime();
VORN_BIG_SCENES(BM_ImportCold)->UseManualTime();
VORN_BIG_SCENES(BM_Run60Frames)->UseManualTime();

}  // namespace
