// A release download through the updater (request, body in 64 KiB chunks into the part
// file, SHA-256 of the whole file, rename) against reading the same bytes from the same
// loopback server with a plain socket loop (the floor). 8 MiB a file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <openssl/sha.h>

#include "vorn/core/loopback/loopback.hpp"
#include "vorn/update/update.hpp"

namespace fs = std::filesystem;

namespace {

// Fetches one 8 MiB body over loopback in two ways, so the gap between the two results is what the
// updater adds to a bare socket read. Both benchmarks share the one object that holds the body,
// its hash and the server that hands it out. The server's handler reads body through this, so body
// is declared before server and is destroyed after it.
struct downloadServer {
  std::string body = std::string(8 << 20, 'x');
  std::string sha;
  // The request is not looked at: any path gets the whole body with status 200.
  vorn::core::loopback::Server server{[this](const vorn::core::loopback::Request&) {
    return vorn::core::loopback::Response{.Status = 200, .Reason = {}, .Headers = {}, .Body = body};
  }};
  std::string dir = (fs::temp_directory_path() / ("vorn-download-bench-" + std::to_string(::getpid()))).string();
  downloadServer() {
    // Since 7 and 26 share no factor, the steps reach all 26 letters: a, h, o, v, c and so on.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i * 7 % 26);
    unsigned char md[32];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), md);
    char h[3];
    for (unsigned char c : md) {
      // Padding to two digits keeps the hash at 64 characters: byte 10 gives 0a, not a.
      std::snprintf(h, sizeof h, "%02x", c);
      sha += h;
    }
  }
  ~downloadServer() { fs::remove_all(dir); }
};

// Built on the first call, before either timed loop starts, and destroyed at exit, which removes
// dir.
downloadServer& server() {
  static downloadServer s;
  return s;
}

void BM_UpdaterDownload(benchmark::State& state) {
  auto& s = server();
  const vorn::update::Asset a{.OS = "linux", .Arch = "amd64", .Kind = "tarball", .URL = s.server.URL() + "/f/game.tar.gz",
                              .Size = int64_t(s.body.size()), .SHA256 = s.sha};
  for (auto _ : state) {
    auto f = vorn::update::Download(vorn::update::Context::Background(), nullptr, a, s.dir, nullptr);
    if (!f) state.SkipWithError(f.error().Text().c_str());
    // Deleting the file stays out of the measured time, and the next round starts without it.
    state.PauseTiming();
    fs::remove(*f);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.body.size()));
}
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocketRead(benchmark::State& state) {
  auto& s = server();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(s.server.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) state.SkipWithError("connect");
    const std::string req = "GET /f/game.tar.gz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, req.data(), req.size(), 0);
    size_t total = 0;
    // The server closing the connection ends the loop, which is why the request asks for
    // Connection: close.
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) total += size_t(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.body.size()));
}
BENCHMARK(BM_PlainSocketRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
