// The web preview server over a fixture export folder: the loopback address, the Host
// check, the isolation headers, nothing outside the folder, replacing and closing; and a
// headless Chromium that finds the page cross-origin isolated.
#include "vorn/app/edit/preview.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorn::app::edit {
namespace {

namespace fs = std::filesystem;

struct previewReply {
  int status = 0;
  std::string head, body;
};

// One raw request to the port, with the Host line as given (empty: none).
previewReply previewGet(int port, const std::string& path, const std::string& host) {
  previewReply r;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return r;
  }
  // A request the server never answers fails the test rather than hanging it.
  const timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string req = "GET " + path + " HTTP/1.1\r\n";
  if (!host.empty()) req += "Host: " + host + "\r\n";
  req += "Connection: close\r\n\r\n";
  (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, size_t(n));
  ::close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  r.status = std::atoi(r.head.c_str() + 9);
  return r;
}

class WebPreviewServer : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("vorn-preview-" + std::to_string(::getpid()));
    fs::remove_all(base);
    web = base / "web";
    fs::create_directories(web / "assets");
    std::ofstream(web / "index.html") << kPage;
    std::ofstream(web / "assets" / "game.wasm") << "wasm!";
    std::ofstream(base / "secret.txt") << "secret";
    fs::create_symlink(base / "secret.txt", web / "link.txt");
    fs::create_directory_symlink(base, web / "up");
  }
  void TearDown() override { fs::remove_all(base); }
  int port(const std::string& url) { return std::atoi(url.c_str() + url.rfind(':') + 1); }

  static constexpr const char* kPage =
      "<!doctype html><html><head><title>t</title></head><body><script>"
      "document.body.textContent = 'isolated=' + self.crossOriginIsolated;</script></body></html>";
  fs::path base, web;
  WebPreview preview;
};

TEST_F(WebPreviewServer, ServesTheFolderOnLoopbackToItsOwnHostOnly) {
  auto url = preview.Serve(web.string());
  ASSERT_TRUE(url) << url.error().Text();
  ASSERT_TRUE(url->starts_with("http://127.0.0.1:")) << *url;
  ASSERT_TRUE(url->ends_with("/"));
  const int p = port(*url);
  const std::string self = "127.0.0.1:" + std::to_string(p);
  struct row {
    const char* path;
    std::string host;
    int status;
    const char* body;
  };
  const row rows[] = {
      {"/", self, 200, nullptr},
      {"/assets/game.wasm", self, 200, "wasm!"},
      {"/assets/game.wasm?v=2", self, 200, "wasm!"},
      // The Host rule is the servers' one (core::http's table): another site's name is refused.
      {"/", "evil.example:" + std::to_string(p), 403, nullptr},
      {"/../secret.txt", self, 404, nullptr},
      {"/%2e%2e/secret.txt", self, 404, nullptr},
      {"/link.txt", self, 404, nullptr},
      {"/up/secret.txt", self, 404, nullptr},
      {"/missing.js", self, 404, nullptr},
  };
  for (const auto& r : rows) {
    const previewReply got = previewGet(p, r.path, r.host);
    EXPECT_EQ(got.status, r.status) << r.path << " Host " << r.host;
    if (r.body != nullptr) EXPECT_EQ(got.body, r.body) << r.path;
    EXPECT_EQ(got.body.find("secret"), std::string::npos) << r.path;
    if (r.status == 200) {
      EXPECT_NE(got.head.find("Cross-Origin-Opener-Policy: same-origin"), std::string::npos);
      EXPECT_NE(got.head.find("Cross-Origin-Embedder-Policy: require-corp"), std::string::npos);
      EXPECT_NE(got.head.find("Cache-Control: no-store"), std::string::npos);
    }
  }
  EXPECT_NE(previewGet(p, "/assets/game.wasm", self).head.find("Content-Type: application/wasm"), std::string::npos);
}

TEST_F(WebPreviewServer, TheSameFolderKeepsItsServerAnotherReplacesItAndCloseCleansUp) {
  int cleaned = 0;
  auto first = preview.Serve(web.string(), [&] { ++cleaned; });
  ASSERT_TRUE(first);
  auto again = preview.Serve(web.string(), [&] { cleaned += 100; });
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first) << "the running preview is reused";
  fs::create_directories(base / "other");
  std::ofstream(base / "other" / "index.html") << "other";
  auto other = preview.Serve((base / "other").string());
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  EXPECT_EQ(cleaned, 1) << "the replaced server's cleanup ran once";
  EXPECT_EQ(previewGet(port(*first), "/", "127.0.0.1:" + std::to_string(port(*first))).status, 0)
      << "the old server stopped";
  EXPECT_EQ(previewGet(port(*other), "/", "127.0.0.1:" + std::to_string(port(*other))).body, "other");
  // An expired request changes nothing.
  auto expired = preview.Serve(web.string(), {}, [] { return false; });
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Text(), "file already closed");
  EXPECT_EQ(preview.URL(), *other);
  int closed = 0;
  ASSERT_TRUE(preview.Serve(web.string(), [&] { ++closed; }));
  preview.Close();
  preview.Close();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(preview.URL(), "");
}

// curl, the way a user would try it, gets the same answers.
TEST_F(WebPreviewServer, CurlGets403ForAnotherHost) {
  if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  auto url = preview.Serve(web.string());
  ASSERT_TRUE(url);
  auto code = [&](const std::string& extra, const std::string& path) {
    const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' " + extra + " '" + *url + path + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    char out[16] = {};
    if (f != nullptr) {
      (void)std::fread(out, 1, sizeof out - 1, f);
      ::pclose(f);
    }
    return std::string(out);
  };
  EXPECT_EQ(code("", ""), "200");
  EXPECT_EQ(code("-H 'Host: evil.example'", ""), "403");
  EXPECT_EQ(code("--path-as-is", "../secret.txt"), "404");
}

// A FIFO in the export folder, as a file or as a folder on the way to one, is no file: it
// is refused without opening it, however many ask (each held a request slot for good, and
// with all of them taken every later request was refused).
TEST_F(WebPreviewServer, AFifoInTheFolderIsRefusedAndHoldsNothing) {
  ASSERT_EQ(::mkfifo((web / "pipe.js").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((web / "assets" / "pipe").c_str(), 0644), 0);
  auto url = preview.Serve(web.string());
  ASSERT_TRUE(url);
  const int p = port(*url);
  const std::string self = "127.0.0.1:" + std::to_string(p);
  for (int i = 0; i < 20; ++i)
    for (const char* path : {"/pipe.js", "/assets/pipe", "/assets/pipe/", "/pipe.js/x"})
      ASSERT_EQ(previewGet(p, path, self).status, 404) << path << " (request " << i + 1 << ")";
  EXPECT_EQ(previewGet(p, "/assets/game.wasm", self).body, "wasm!");
  // Should a request still wait in the FIFO's open, a writer lets it go.
  for (const fs::path& f : {web / "pipe.js", web / "assets" / "pipe"})
    if (const int w = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); w >= 0) ::close(w);
}

// A client that asks for a large file and reads nothing holds only its own connection:
// another is answered meanwhile, and Close neither waits for it nor leaves it open.
TEST_F(WebPreviewServer, AStalledReaderHoldsNeitherOtherClientsNorClose) {
  std::ofstream(web / "big.bin").close();
  fs::resize_file(web / "big.bin", uintmax_t(20) << 20);
  int cleaned = 0;
  auto url = preview.Serve(web.string(), [&] { ++cleaned; });
  ASSERT_TRUE(url);
  const int p = port(*url);
  const std::string self = "127.0.0.1:" + std::to_string(p);
  const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(p));
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = "GET /big.bin HTTP/1.1\r\nHost: " + self + "\r\n\r\n";
  ASSERT_EQ(::send(stalled, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  char first[64];
  ASSERT_GT(::recv(stalled, first, sizeof first, 0), 0) << "the large answer has begun";
  EXPECT_EQ(previewGet(p, "/assets/game.wasm", self).body, "wasm!");
  // The answer is sent for 30 s at most; a Close that waited for the reader would take them.
  const auto t0 = std::chrono::steady_clock::now();
  preview.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(cleaned, 1);
  // Its connection was closed: what the socket holds drains, then the end.
  const timeval limit{10, 0};
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  size_t got = 0;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(stalled, buf, sizeof buf, 0)) > 0) got += size_t(n);
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "the stalled connection is still open (" << std::strerror(errno) << ")";
  EXPECT_LT(got, size_t(20) << 20);
  ::close(stalled);
}

// Headless Chromium loads the page and finds it cross-origin isolated.
TEST_F(WebPreviewServer, ChromiumSeesTheGameCrossOriginIsolated) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
  auto url = preview.Serve(web.string());
  ASSERT_TRUE(url);
  const fs::path profile = base / "chromium";
  const std::string cmd = "chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir='" +
                          profile.string() + "' --virtual-time-budget=2000 --dump-dom '" + *url + "' 2>/dev/null";
  FILE* f = ::popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string dom;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) dom.append(buf, n);
  ::pclose(f);
  EXPECT_NE(dom.find("isolated=true"), std::string::npos) << dom;
}

}  // namespace
}  // namespace vorn::app::edit
