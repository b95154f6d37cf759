// The agent's play test of a project made from the 2D template, 120 frames headless: as
// the editor runs it, through the "agent-run" child process (BM_AgentRunChild), against
// the same request played in this process (BM_AgentRunInProcess, the floor). The goal is
// at most 1.5 times the floor plus one process start, which BM_AgentRunProcessStart prices
// (the executable answering "version"). BM_AgentRunChildStart is the same child playing one
// frame: all it pays besides the frames (start, wiring, project and scene setup, the
// answer), so an upper bound of the start that also holds setup the floor pays too.
// scripts/bench-agentrun-budget.py prices the goal round by round over all four;
//   scripts/bench-ratio.sh -c 3 -t real build/default/bench/vorn_cmd_bench \
//     BM_AgentRunChild/iterations:5/manual_time BM_AgentRunInProcess/iterations:5/manual_time
// prices the child against the floor alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmd_child.hpp"
#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/run/tools/agentrun.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/project/project.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh template project, made once per process; its root.
const std::string& agentRunProject() {
  static const std::string root = [] {
    std::string tmpl = (fs::temp_directory_path() / "vorn-agentrun-XXXXXX").string();
    const char* dir = ::mkdtemp(tmpl.data());
    if (!dir) return std::string();
    static const std::string made = dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(made, ec);
    });
    auto r = cmdbench::spawnVorn({"new", "game"}, dir);
    return r.code == 0 ? std::string(dir) + "/game" : std::string();
  }();
  return root;
}

constexpr const char* kAgentRunRequest = R"({"frames": 120, "watch": ["Sprite"], "asserts": ["exists Sprite"]})";
constexpr const char* kAgentRunOneFrame = R"({"frames": 1, "watch": ["Sprite"], "asserts": ["exists Sprite"]})";

void agentRunChildOf(benchmark::State& state, const char* request) {
  const std::string& root = agentRunProject();
  if (root.empty()) return state.SkipWithError("no template project");
  ::setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  for (auto _ : state) {
    auto r = cmdbench::spawnVorn({"--tool", "agent-run", "--request", request}, root);
    if (r.code != 0) return state.SkipWithError("agent-run failed");
    state.SetIterationTime(r.seconds);
  }
}

void BM_AgentRunChild(benchmark::State& state) { agentRunChildOf(state, kAgentRunRequest); }
BENCHMARK(BM_AgentRunChild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AgentRunChildStart(benchmark::State& state) { agentRunChildOf(state, kAgentRunOneFrame); }
BENCHMARK(BM_AgentRunChildStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AgentRunInProcess(benchmark::State& state) {
  const std::string& root = agentRunProject();
  if (root.empty()) return state.SkipWithError("no template project");
  ::setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  static const vorn::app::Subsystems sys = vorn::cmd::wire();
  auto p = vorn::cmd::openProject(root);
  if (!p) return state.SkipWithError("the project does not open");
  auto run = vorn::app::run::tools::AgentRunner({}, &sys);
  vorn::app::agent::RunRequest req;
  if (auto ok = vorn::app::agent::DecodeRunRequest(kAgentRunRequest, req); !ok) return state.SkipWithError("request");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto [rep, err] = run(*p, req);
    if (err || rep.Frames != 120) return state.SkipWithError("the run failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_AgentRunInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AgentRunProcessStart(benchmark::State& state) {
  const std::string& root = agentRunProject();
  if (root.empty()) return state.SkipWithError("no template project");
  for (auto _ : state) {
    auto r = cmdbench::spawnVorn({"version"}, root);
    if (r.code != 0) return state.SkipWithError("version failed");
    state.SetIterationTime(r.seconds);
  }
}
BENCHMARK(BM_AgentRunProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
