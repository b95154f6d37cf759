#include "vorn/app/edit/preview.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "vorn/core/http/http.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;

namespace {

namespace http = vorn::core::http;

// Every answer of the preview carries the isolation headers a threaded web build needs.
http::Response previewIsolated(http::Response r) {
  r.Headers.insert(r.Headers.begin(), {{"Cross-Origin-Opener-Policy", "same-origin"},
                                       {"Cross-Origin-Embedder-Policy", "require-corp"},
                                       {"Cache-Control", "no-store"}});
  return r;
}

// The export folder, open for as long as a request may still read it.
struct previewRoot {
  int fd = -1;
  ~previewRoot() {
    if (fd >= 0) ::close(fd);
  }
};

// The file at the slash path beneath the root folder, opened one part at a time without
// following any link, and only when it is a regular file (core::http's opener: a FIFO
// there would hold the request forever); a folder gives its index.html. Fd -1 when there
// is no such file.
http::Served previewOpen(int root, std::string_view path) {
  int dir = ::dup(root);
  if (dir < 0) return {};
  for (;;) {
    while (path.starts_with("/")) path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string part(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    if (part == "." || part == "..") break;
    // An empty part is the folder itself: its index page.
    http::Served next = http::OpenServed(dir, part.empty() ? std::string("index.html") : part);
    ::close(dir);
    if (next.Fd < 0) return {};
    if (next.Folder && !part.empty()) {
      dir = next.Fd;
      continue;
    }
    if (next.Folder || !path.empty()) {
      ::close(next.Fd);
      return {};
    }
    return next;
  }
  ::close(dir);
  return {};
}

http::Response previewAnswer(const previewRoot& root, const http::Request& r) {
  const http::Served file = previewOpen(root.fd, r.Path);
  if (file.Fd < 0) return previewIsolated(http::Text(404, "404 page not found"));
  const std::string_view served = r.Path.ends_with("/") || r.Path.empty() ? std::string_view("index.html") : r.Path;
  http::Response res;
  res.Type = std::string(http::MimeType(served));
  res.SetFile(file.Fd, file.Size);
  res.HeadOnly = r.Method == "HEAD";
  return previewIsolated(std::move(res));
}

}  // namespace

struct WebPreview::server {
  std::unique_ptr<http::Server> srv;
  std::string host;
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
  auto root = std::make_shared<previewRoot>();
  root->fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root->fd < 0) return std::unexpected(errs::Plain("open " + dir + ": " + std::strerror(errno)));
  http::Options o;
  o.Handle.Admit = [](const http::Request& r) -> std::optional<http::Response> {
    if (r.Method != "GET" && r.Method != "HEAD") return previewIsolated(http::Text(405, "method not allowed"));
    return std::nullopt;
  };
  o.Handle.Answer = [root](const http::Request& r) { return previewAnswer(*root, r); };
  auto listening = http::Server::Listen(std::move(o));
  if (!listening) return std::unexpected(listening.error());
  auto s = std::make_unique<server>();
  s->srv = std::move(*listening);
  s->host = s->srv->HostPort();
  // The old server stops only now that the new one is ready.
  stop();
  url_ = "http://" + s->host + "/";
  dir_ = dir;
  cleanup_ = std::move(cleanup);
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
