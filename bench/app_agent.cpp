// Per-call latency of agent commands: a read (scene.get) and a scene write (scene.set,
// alternating two values so every call writes) through the MCP server's stream loop,
// against the same command run in process on an open session and on a session opened
// per call (what the MCP kit source does for each call).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/project/project.hpp"

namespace agent = vorn::app::agent;
namespace fs = std::filesystem;

namespace {

// Times the same two agent commands over three routes that share one Kit, built on a throwaway
// copy of a test project. The in-process routes pass Args straight to agent::Run, with the session
// opened either before the timed loop or inside it. The MCP route wraps the same Args in a
// JSON-RPC request and hands it to Serve as a stream. fixture() builds the project on first use
// and deletes its folder at exit.
struct benchProject {
  std::string root;
  std::shared_ptr<agent::Kit> kit;
  benchProject() {
    root = (fs::temp_directory_path() / ("vorn-agent-bench-" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    // fs::copy fails on files that already exist, so the folder is cleared first. Two
    // parent_path() steps lead from bench/app_agent.cpp to the folder above bench, so the source
    // tree must be present at run time.
    fs::copy(fs::path(__FILE__).parent_path().parent_path() / "testdata/project/small", root,
             fs::copy_options::recursive);
    auto p = vorn::project::Load(root);
    kit = *agent::NewKit(*p, {});
  }
  ~benchProject() { fs::remove_all(root); }
};

benchProject& fixture() {
  static benchProject p;
  return p;
}

agent::Args readArgs() {
  agent::Args a;
  a.Set("file", "scenes/main.vnscene");
  a.Set("node", "Player");
  a.Set("path", "SpriteRenderer.tint");
  return a;
}

agent::Args writeArgs(int64_t i) {
  agent::Args a;
  a.Set("file", "scenes/main.vnscene");
  a.Set("node", "Player");
  a.Set("path", "SpriteRenderer.tint");
  // Call 0 writes green, call 1 red, call 2 green again: no call repeats the value before it.
  a.Set("value", i % 2 ? "#ff0000ff" : "#00ff00ff");
  return a;
}

std::string call(int64_t id, const std::string& tool, const agent::Args& a) {
  agent::Json j{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", a.Raw()}}}};
  return j.dump() + "\n";
}

// The input stream holds one request and then ends, so each call pays for a whole Serve loop.
void serveOne(const std::string& req) {
  std::istringstream in(req);
  std::ostringstream out;
  vorn::app::agent::mcp::Options o;
  o.Kit = fixture().kit;
  auto ok = vorn::app::agent::mcp::Serve(in, out, o);
  benchmark::DoNotOptimize(out.str().size());
  // A refused call could be quick and pass for a good figure, so it ends the program. The search
  // needs the flag spelled exactly so, with no space after the colon.
  if (!ok || out.str().find("\"isError\":false") == std::string::npos) std::abort();
}

void BM_ReadInProcessOpenSession(benchmark::State& st) {
  auto s = *fixture().kit->Open();
  for (auto _ : st) {
    auto [o, e] = agent::Run(*s, "scene.get", readArgs());
    benchmark::DoNotOptimize(o.get());
  }
}

void BM_ReadInProcessSessionPerCall(benchmark::State& st) {
  for (auto _ : st) {
    auto s = *fixture().kit->Open();
    auto [o, e] = agent::Run(*s, "scene.get", readArgs());
    benchmark::DoNotOptimize(o.get());
  }
}

void BM_ReadMCP(benchmark::State& st) {
  const std::string req = call(1, "scene_get", readArgs());
  for (auto _ : st) serveOne(req);
}

void BM_WriteInProcessOpenSession(benchmark::State& st) {
  auto s = *fixture().kit->Open();
  int64_t i = 0;
  for (auto _ : st) {
    auto [o, e] = agent::Run(*s, "scene.set", writeArgs(i++));
    benchmark::DoNotOptimize(o.get());
  }
}

void BM_WriteInProcessSessionPerCall(benchmark::State& st) {
  int64_t i = 0;
  for (auto _ : st) {
    auto s = *fixture().kit->Open();
    auto [o, e] = agent::Run(*s, "scene.set", writeArgs(i++));
    benchmark::DoNotOptimize(o.get());
  }
}

void BM_WriteMCP(benchmark::State& st) {
  int64_t i = 0;
  for (auto _ : st) {
    // n is both the request id and the colour choice; since the value changes, this request is
    // built inside the loop, where the read's is built once.
    const int64_t n = i++;
    serveOne(call(n, "scene_set", writeArgs(n)));
  }
}

}  // namespace

BENCHMARK(BM_ReadInProcessOpenSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInProcessSessionPerCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMCP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInProcessOpenSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInProcessSessionPerCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMCP)->Unit(benchmark::kMillisecond);
