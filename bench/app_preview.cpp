// A 20 MiB file from the web preview server over loopback against reading the same file
// from disk (the floor): the request, the Host check and sendfile over the socket cost
// on top of the read. Both read the whole file each iteration; it stays in the page cache.
//
//   scripts/bench-ratio.sh -t real build/default/bench/vorn_app_bench
//     BM_PreviewServes20MiB BM_PreviewFloorReads20MiB   (one command line)
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorn/app/edit/preview.hpp"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPreviewBenchBytes = size_t(20) << 20;

struct previewBenchDir {
  fs::path dir = fs::temp_directory_path() / ("vorn-preview-bench-" + std::to_string(::getpid()));
  previewBenchDir() {
    fs::create_directories(dir);
    std::string data(kPreviewBenchBytes, 'x');
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = char('a' + i % 26);
    std::ofstream(dir / "game.wasm", std::ios::binary).write(data.data(), std::streamsize(data.size()));
  }
  ~previewBenchDir() { fs::remove_all(dir); }
};

previewBenchDir& previewBenchFiles() {
  static previewBenchDir d;
  return d;
}

void BM_PreviewServes20MiB(benchmark::State& state) {
  vorn::app::edit::WebPreview preview;
  auto url = preview.Serve(previewBenchFiles().dir.string());
  if (!url) {
    state.SkipWithError(url.error().Text().c_str());
    return;
  }
  const int port = std::atoi(url->c_str() + url->rfind(':') + 1);
  const std::string req =
      "GET /game.wasm HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("connect failed");
      ::close(fd);
      return;
    }
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    size_t total = 0;
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) total += size_t(n);
    ::close(fd);
    if (total < kPreviewBenchBytes) state.SkipWithError("short answer");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPreviewBenchBytes));
}
BENCHMARK(BM_PreviewServes20MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PreviewFloorReads20MiB(benchmark::State& state) {
  const std::string path = (previewBenchFiles().dir / "game.wasm").string();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += size_t(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPreviewBenchBytes));
}
BENCHMARK(BM_PreviewFloorReads20MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
