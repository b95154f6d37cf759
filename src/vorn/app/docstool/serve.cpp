// The documentation site's local server: clean addresses for the pages, no caching, only
// files beneath the site folder (no link is followed out of it), and a watcher that
// rebuilds the site when the documentation's sources change.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "vorn/app/docstool/site.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::docstool::site {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace {

// One request as the handler reads it.
struct srvRequest {
  std::string path;    // decoded, without the query
  std::string target;  // as received, with the query
  bool gzip = false;   // the client accepts a gzip body
};
// One answer.
struct srvResponse {
  int status = 404;
  std::map<std::string, std::string> headers;
  std::string body;
  std::string type = "text/plain; charset=utf-8";
};

std::string srvType(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

// The file at the path when it is a regular file inside the site folder once every link
// is resolved; empty otherwise.
fs::path srvInside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  const fs::path real = fs::canonical(p, ec);
  if (ec) return {};
  const std::string r = root.string() + "/";
  if (!real.string().starts_with(r) && real != root) return {};
  return real;
}

// The file, or the ".gz" copy the site build wrote beside it when the client takes gzip
// (the copy must lie inside the site too); the type is the file's own either way.
void srvFile(const fs::path& root, const fs::path& p, const srvRequest& req, srvResponse& res) {
  fs::path from = p;
  std::error_code ec;
  if (p.extension() != ".gz") {
    const fs::path gz = srvInside(root, fs::path(p.string() + ".gz"));
    if (!gz.empty() && fs::is_regular_file(gz, ec)) {
      res.headers["Vary"] = "Accept-Encoding";
      if (req.gzip) {
        from = gz;
        res.headers["Content-Encoding"] = "gzip";
      }
    }
  }
  std::ifstream f(from, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  res.status = 200;
  res.body = ss.str();
  res.type = srvType(p);
}

void srvHandle(const fs::path& root, const srvRequest& req, srvResponse& res) {
  res.headers["Cache-Control"] = "no-store";
  std::string clean = strs::Clean("/" + req.path);
  const std::string local = clean == "/" ? root.string() : root.string() + clean;
  std::error_code ec;
  const size_t q = req.target.find('?');
  const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  if (clean != "/" && fs::is_regular_file(local + ".html", ec)) {
    if (req.path.ends_with("/")) {
      res.status = 308;
      res.headers["Location"] = query.empty() ? clean : clean + "?" + query;
      return;
    }
    if (auto f = srvInside(root, local + ".html"); !f.empty()) return srvFile(root, f, req, res);
  }
  if (fs::is_directory(local, ec)) {
    const fs::path index = fs::path(local) / "index.html";
    if (!fs::is_regular_file(index, ec)) {
      res.status = 404;
      return;
    }
    if (!req.path.ends_with("/")) {
      res.status = 301;
      res.headers["Location"] = clean + "/" + (query.empty() ? "" : "?" + query);
      return;
    }
    if (auto f = srvInside(root, index); !f.empty()) return srvFile(root, f, req, res);
    res.status = 404;
    return;
  }
  if (auto f = srvInside(root, local); !f.empty() && fs::is_regular_file(f, ec)) return srvFile(root, f, req, res);
  // Browsers ask for /favicon.ico on their own; the site's icon is a PNG.
  if (clean == "/favicon.ico")
    if (auto f = srvInside(root, root / "favicon.png"); !f.empty() && fs::is_regular_file(f, ec))
      return srvFile(root, f, req, res);
  res.status = 404;
}

// Whether the request's head accepts a gzip body ("Accept-Encoding: gzip, br").
bool srvAcceptsGzip(std::string_view head) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, end == std::string_view::npos ? std::string_view::npos : end - at - 2);
    at = end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(strs::TrimSpace(line.substr(0, colon)));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name != "accept-encoding") continue;
    for (const std::string& part : strs::Split(line.substr(colon + 1), ",")) {
      const std::string_view pv = part;
      const size_t semi = pv.find(';');
      const std::string_view coding = strs::TrimSpace(pv.substr(0, semi));
      if (coding != "gzip" && coding != "*") continue;
      // "gzip;q=0" refuses it.
      const size_t q = semi == std::string_view::npos ? std::string_view::npos : pv.find("q=", semi);
      if (q != std::string_view::npos && std::strtod(std::string(pv.substr(q + 2)).c_str(), nullptr) <= 0) continue;
      return true;
    }
  }
  return false;
}

// %XX sequences decoded; none is refused by leaving the text as it is.
std::string srvDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* srvReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    default: return "Not Found";
  }
}

// One connection: one request read up to the end of its head (at most 16 KiB), one answer,
// then the connection closes.
void srvServe(const fs::path& root, int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, size_t(n));
  }
  srvResponse res;
  res.headers["Cache-Control"] = "no-store";
  const size_t eol = head.find("\r\n");
  const std::string line = head.substr(0, eol);
  const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  bool headOnly = false;
  if (eol == std::string::npos || sp1 == std::string::npos || sp2 == sp1) {
    res.status = 400;
  } else {
    const std::string method = line.substr(0, sp1);
    srvRequest req;
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = srvDecode(req.target.substr(0, req.target.find('?')));
    req.gzip = srvAcceptsGzip(head);
    headOnly = method == "HEAD";
    if (method != "GET" && method != "HEAD")
      res.status = 405;
    else
      srvHandle(root, req, res);
  }
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + srvReason(res.status) + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  out += "Content-Type: " + res.type + "\r\nContent-Length: " + std::to_string(res.body.size()) +
         "\r\nConnection: close\r\n\r\n";
  if (!headOnly) out += res.body;
  for (size_t at = 0; at < out.size();) {
    const ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += size_t(n);
  }
  ::close(fd);
}

}  // namespace

std::string Stamp(const std::vector<std::string>& roots) {
  int64_t count = 0, total = 0;
  fs::file_time_type latest{};
  for (const auto& root : roots) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& e = *it;
      const std::string name = e.path().filename().string();
      std::error_code ek;
      if (e.is_directory(ek) && !e.is_symlink(ek)) {
        // A build tree (it holds a CMake cache) is no source and would make every poll slow.
        if (name.starts_with(".") || name == "site" || name == "node_modules" || name == "third_party" ||
            fs::exists(e.path() / "CMakeCache.txt", ek))
          it.disable_recursion_pending();
        continue;
      }
      const std::string path = e.path().generic_string();
      if (!((path.ends_with(".md") && path.find("/res/docs/") != std::string::npos) || e.path().extension() == ".vns"))
        continue;
      const auto size = e.file_size(ek);
      if (ek) continue;
      const auto mod = e.last_write_time(ek);
      if (ek) continue;
      ++count;
      total += int64_t(size);
      latest = std::max(latest, mod);
    }
  }
  return std::to_string(count) + ":" + std::to_string(total) + ":" +
         std::to_string(latest.time_since_epoch().count());
}

errs::Status Serve(const ServeOptions& opt, std::ostream& out, std::ostream& err) {
  // The sources as the first build reads them: a change from here on, even one made while
  // that build runs or before the watcher starts, makes a rebuild.
  std::string last = opt.Stamp ? opt.Stamp() : std::string();
  // A malformed address is refused before the first build, which with the web programs
  // takes minutes.
  const size_t colon = opt.Addr.rfind(':');
  auto port = colon == std::string::npos ? std::nullopt : strs::ParseInt(opt.Addr.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535)
    return std::unexpected(errs::Plain("the listen address must be host:port"));
  if (auto ok = opt.Build(opt.Out); !ok) return ok;
  std::error_code ec;
  const fs::path root = fs::canonical(opt.Out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot open the site folder", errs::F("path", opt.Out)));
  const std::string host = opt.Addr.substr(0, colon);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(*port));
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &sa.sin_addr) != 1)
    return std::unexpected(errs::Plain("the listen address must be an IPv4 host and a port: " + opt.Addr));
  const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(lfd, 64) != 0) {
    if (lfd >= 0) ::close(lfd);
    return std::unexpected(errs::Plain("cannot listen on " + opt.Addr));
  }
  socklen_t len = sizeof sa;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
  const int bound = ntohs(sa.sin_port);
  out << "docs: serving " << opt.Out << " on http://" << host << ":" << bound << "\n";
  out.flush();
  if (opt.Listening) opt.Listening(bound);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      for (int i = 0; i < 10 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done.load()) break;
      if (opt.Stop && opt.Stop->load()) break;
      if (!opt.Stamp) continue;
      std::string now = opt.Stamp();
      if (now == last) continue;
      last = std::move(now);
      const auto t0 = std::chrono::steady_clock::now();
      if (auto ok = opt.Build(opt.Out); !ok) {
        err << "docs: " << ok.error().Text() << "\n";
        err.flush();
        continue;
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
      out << "docs: rebuilt in " << ms.count() << "ms\n";
      out.flush();
    }
  });
  // One thread a request; the loop wakes every 100 ms to see whether it must stop.
  while (!(opt.Stop && opt.Stop->load())) {
    pollfd p{lfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread([root, fd] { srvServe(root, fd); }).detach();
  }
  ::close(lfd);
  done = true;
  watcher.join();
  if (!(opt.Stop && opt.Stop->load())) return std::unexpected(errs::Plain("the docs server stopped"));
  return {};
}

}  // namespace vorn::app::docstool::site
