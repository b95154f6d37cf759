// A read tool through the editor's agent endpoint against the same command in process:
// scene_tree of an open 1,000-node scene. The endpoint side is one JSON-RPC tools/call over
// loopback HTTP, whose request task hands the command to the editor's main thread and
// waits; the editor's loop rests between frames in the job pool's WaitMain, which a queued
// hop ends at once. The floor runs the command on the bridge's attached session on the
// main thread itself (the loop stopped, so nothing else touches the editor).
//
//   scripts/bench-ratio.sh -t real build/default/bench/vorn_app_bench
//     BM_SceneTreeThroughTheEndpoint BM_SceneTreeInProcess   (one command line)
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/editor/core/agentui/meter.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace fs = std::filesystem;
namespace agent = vorn::app::agent;

namespace {

struct bridgeBench {
  std::string root;
  vorn::app::Subsystems systems;
  std::unique_ptr<vorn::app::edit::Session> sess;
  vorn::app::edit::agentbridge::Bridge* bridge = nullptr;
  std::atomic<bool> looping{false};
  std::thread loop;

  bridgeBench() {
    const std::string tmp = (fs::temp_directory_path() / ("vorn-bridge-bench-" + std::to_string(::getpid()))).string();
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    root = tmp + "/game";
    vorn::app::assetpipe::Fill(systems);
    auto p = vorn::app::projects::Create({.Dir = root});
    if (!p) std::abort();
    vorn::app::edit::Config cfg;
    cfg.Headless = true;
    cfg.Systems = &systems;
    cfg.Logger = vorn::core::log::New({});
    cfg.OpenPath = "scenes/main.vnscene";
    auto opened = vorn::app::edit::Open(*p, cfg);
    if (!opened) {
      std::fprintf(stderr, "cannot open the editor: %s\n", opened.error().Text().c_str());
      std::abort();
    }
    sess = std::move(*opened);
    sess->Step();
    auto* doc = sess->App->Documents()->Active();
    if (doc == nullptr) std::abort();
    auto* sc = doc->Scene();
    // 1,000 nodes: ten groups of 99 under the root, plus the scene's own.
    for (int g = 0; sc->PreOrder().size() < 1000; ++g) {
      auto parent = sc->Create(sc->Root(), "Group" + std::to_string(g));
      for (int i = 0; i < 99 && sc->PreOrder().size() < 1000; ++i) sc->Create(parent, "N" + std::to_string(i));
    }
    auto b = sess->agentBridge();
    if (!b) {
      std::fprintf(stderr, "cannot start the bridge: %s\n", b.error().Text().c_str());
      std::abort();
    }
    bridge = *b;
  }
  ~bridgeBench() {
    stop();
    sess->Close();
    fs::remove_all(fs::path(root).parent_path());
  }
  // The editor's main loop on a thread of its own, resting as the idle editor does.
  void start() {
    looping = true;
    loop = std::thread([this] {
      while (looping) {
        sess->Step();
        sess->Engine()->Jobs()->WaitMain(std::chrono::milliseconds(66));
      }
    });
  }
  void stop() {
    if (!looping) return;
    looping = false;
    sess->Engine()->Jobs()->OnMain([] {});
    loop.join();
  }
};

bridgeBench& bridgeFixture() {
  static bridgeBench b;
  return b;
}

agent::Args bridgeTreeArgs() {
  agent::Args a;
  a.Set("file", "scenes/main.vnscene");
  return a;
}

// One HTTP exchange with the endpoint: the whole answer, read as bytes (a client's own
// parse of the answer is not the endpoint's cost).
std::string bridgeExchange(int port, const std::string& token, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  const std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
  for (size_t put = 0; put < req.size();) {
    const ssize_t n = ::send(fd, req.data() + put, req.size() - put, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    put += size_t(n);
  }
  std::string resp;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) resp.append(buf, size_t(n));
  ::close(fd);
  return resp;
}

void BM_SceneTreeThroughTheEndpoint(benchmark::State& st) {
  auto& f = bridgeFixture();
  f.start();
  const std::string url = f.bridge->URL();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const std::string body = agent::Json{{"jsonrpc", "2.0"},
                                       {"id", 1},
                                       {"method", "tools/call"},
                                       {"params", {{"name", "scene_tree"}, {"arguments", bridgeTreeArgs().Raw()}}}}
                               .dump();
  for (auto _ : st) {
    const std::string r = bridgeExchange(port, f.bridge->Token(), body);
    if (!r.starts_with("HTTP/1.1 200") || r.find("\"isError\":false") == std::string::npos) std::abort();
    benchmark::DoNotOptimize(r.size());
  }
  f.stop();
  // What the tool definitions cost an agent's context, beside the figure.
  const auto [instructions, definitions] = f.bridge->ContextBase();
  st.counters["definitions_bytes"] = double(definitions.size());
  st.counters["definitions_tokens"] = double(vorn::editor::core::agentui::Estimate(definitions));
}

void BM_SceneTreeInProcess(benchmark::State& st) {
  auto& f = bridgeFixture();
  for (auto _ : st) {
    auto [o, e] = agent::Run(*f.bridge->Kit(), "scene.tree", bridgeTreeArgs());
    if (e || !o) std::abort();
    // The endpoint's answer holds the output as JSON text: the floor makes it too.
    benchmark::DoNotOptimize(o->ToJSON().dump().size());
  }
}

}  // namespace

BENCHMARK(BM_SceneTreeThroughTheEndpoint)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneTreeInProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);
