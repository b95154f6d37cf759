#include "vorn/app/edit/preview.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "vorn/core/strs/strs.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;

namespace {

constexpr int kPreviewHeaderMillis = 5000;  // to read a request's header
constexpr size_t kPreviewHeaderMax = 16384;

std::string_view previewType(std::string_view path) {
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot);
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

bool previewIsHost(std::string_view name) {
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (char(std::tolower(static_cast<unsigned char>(name[i]))) != "host"[i]) return false;
  return true;
}

bool previewSendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(size_t(n));
  }
  return true;
}

void previewAnswer(int fd, int status, std::string_view reason, std::string_view body, bool isolate) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (isolate)
    head += "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
            "Cache-Control: no-store\r\n";
  head += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n";
  if (previewSendAll(fd, head)) previewSendAll(fd, body);
}

// "%xx" decoded; false for a bad escape or a NUL.
bool previewDecode(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return false;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      const int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return false;
      c = char(a * 16 + b);
      i += 2;
    }
    if (c == '\0') return false;
    out.push_back(c);
  }
  return true;
}

// The file at the slash path beneath the root folder, opened one part at a time without
// following any link; a folder gives its index.html. -1 when there is no such file.
int previewOpen(int root, std::string_view path) {
  int dir = ::dup(root);
  if (dir < 0) return -1;
  for (;;) {
    while (path.starts_with("/")) path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string part(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    if (part.empty()) {
      // The folder itself: its index page.
      const int fd = ::openat(dir, "index.html", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ::close(dir);
      return fd;
    }
    if (part == "." || part == "..") break;
    const int next = ::openat(dir, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    struct stat st{};
    if (::fstat(next, &st) != 0) {
      ::close(next);
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(dir);
      dir = next;
      continue;
    }
    ::close(dir);
    if (!S_ISREG(st.st_mode) || !path.empty()) {
      ::close(next);
      return -1;
    }
    return next;
  }
  ::close(dir);
  return -1;
}

// One request on a connection: the header read within its time limit, the Host checked,
// then the file streamed with sendfile.
void previewConnection(int fd, int root, const std::string& host) {
  std::string head;
  char buf[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPreviewHeaderMillis);
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || head.size() > kPreviewHeaderMax) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, size_t(n));
  }
  const std::string_view all(head);
  const std::string_view line = all.substr(0, all.find("\r\n"));
  const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) return previewAnswer(fd, 400, "Bad Request", "bad request", false);
  const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view got;
  bool seen = false;
  for (std::string_view rest = all.substr(line.size() + 2); !rest.empty();) {
    const size_t end = rest.find("\r\n");
    const std::string_view h = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    if (previewIsHost(h.substr(0, colon))) {
      if (seen) return previewAnswer(fd, 403, "Forbidden", "invalid preview host", false);
      seen = true;
      got = vorn::core::strs::TrimSpace(h.substr(colon + 1));
    }
  }
  if (got != host) return previewAnswer(fd, 403, "Forbidden", "invalid preview host", false);
  if (method != "GET" && method != "HEAD") return previewAnswer(fd, 405, "Method Not Allowed", "method not allowed", true);
  std::string path;
  if (!target.starts_with("/") || !previewDecode(target.substr(0, target.find_first_of("?#")), path))
    return previewAnswer(fd, 404, "Not Found", "404 page not found", true);
  const int file = previewOpen(root, path);
  if (file < 0) return previewAnswer(fd, 404, "Not Found", "404 page not found", true);
  struct stat st{};
  ::fstat(file, &st);
  const std::string_view served = path.ends_with("/") || path.empty() ? std::string_view("index.html") : path;
  std::string out = "HTTP/1.1 200 OK\r\nCross-Origin-Opener-Policy: same-origin\r\n"
                    "Cross-Origin-Embedder-Policy: require-corp\r\nCache-Control: no-store\r\nContent-Type: ";
  out += previewType(served);
  out += "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
  if (previewSendAll(fd, out) && method == "GET") {
    off_t at = 0;
    while (at < st.st_size) {
      const ssize_t n = ::sendfile(fd, file, &at, size_t(st.st_size - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
  }
  ::close(file);
}

}  // namespace

struct WebPreview::server {
  int listener = -1, root = -1;
  std::string host;
  std::atomic<bool> stopping{false};
  std::thread th;

  ~server() {
    stopping = true;
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
    if (th.joinable()) th.join();
    if (listener >= 0) ::close(listener);
    if (root >= 0) ::close(root);
  }
  void run() {
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      previewConnection(fd, root, host);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }
};

WebPreview::WebPreview() = default;
WebPreview::~WebPreview() { Close(); }

std::string WebPreview::URL() {
  std::lock_guard lk(mu_);
  return url_;
}

errs::Result<std::string> WebPreview::Serve(const std::string& dir, std::function<void()> cleanup,
                                            const std::function<bool()>& valid) {
  std::lock_guard lk(mu_);
  if (valid && !valid()) return std::unexpected(errs::Plain("file already closed"));
  if (srv_ && dir_ == dir) return url_;
  auto s = std::make_unique<server>();
  s->root = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s->root < 0) return std::unexpected(errs::Plain("open " + dir + ": " + std::strerror(errno)));
  s->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listener < 0) return std::unexpected(errs::Plain(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno)));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(s->listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s->listener, 64) != 0 ||
      ::getsockname(s->listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return std::unexpected(errs::Plain(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno)));
  s->host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  // The old server stops only now that the new one is ready.
  stop();
  url_ = "http://" + s->host + "/";
  dir_ = dir;
  cleanup_ = std::move(cleanup);
  s->th = std::thread([raw = s.get()] { raw->run(); });
  srv_ = std::move(s);
  return url_;
}

void WebPreview::stop() {
  srv_.reset();
  if (auto c = std::move(cleanup_)) {
    cleanup_ = nullptr;
    c();
  }
  dir_.clear();
  url_.clear();
}

void WebPreview::Close() {
  std::lock_guard lk(mu_);
  stop();
}

}  // namespace vorn::app::edit
