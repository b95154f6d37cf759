// The documentation site's local server, a handler of the engine's HTTP server (core::http,
// with its Host rule, decoding and limits): clean addresses for the pages, no caching, only
// files beneath the site folder (no link is followed out of it), and a watcher that
// rebuilds the site when the documentation's sources change.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <ostream>
#include <thread>

#include "vorn/app/docstool/site.hpp"
#include "vorn/core/http/http.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::docstool::site {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace {

namespace http = vorn::core::http;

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

// Whether the client takes a gzip body ("Accept-Encoding: gzip, br"; "gzip;q=0" refuses
// it).
bool srvAcceptsGzip(const http::Request& req) {
  for (const auto& [k, v] : req.Headers) {
    if (!strs::EqualFoldASCII(k, "accept-encoding")) continue;
    for (const std::string& part : strs::Split(v, ",")) {
      const std::string_view pv = part;
      const size_t semi = pv.find(';');
      const std::string_view coding = strs::TrimSpace(pv.substr(0, semi));
      if (coding != "gzip" && coding != "*") continue;
      const size_t q = semi == std::string_view::npos ? std::string_view::npos : pv.find("q=", semi);
      if (q != std::string_view::npos && std::strtod(std::string(pv.substr(q + 2)).c_str(), nullptr) <= 0) continue;
      return true;
    }
  }
  return false;
}

// The file, or the ".gz" copy the site build wrote beside it when the client takes gzip
// (the copy must lie inside the site too); the type is the file's own either way.
void srvFile(const fs::path& root, const fs::path& p, const http::Request& req, http::Response& res) {
  fs::path from = p;
  std::error_code ec;
  if (p.extension() != ".gz") {
    const fs::path gz = srvInside(root, fs::path(p.string() + ".gz"));
    if (!gz.empty() && fs::is_regular_file(gz, ec)) {
      res.Headers.emplace_back("Vary", "Accept-Encoding");
      if (srvAcceptsGzip(req)) {
        from = gz;
        res.Headers.emplace_back("Content-Encoding", "gzip");
      }
    }
  }
  // Sent from the file (core::http's opener: a regular file only, opened without waiting),
  // so that a client which reads slowly holds no copy of it.
  const http::Served file = http::OpenServed(AT_FDCWD, from.string());
  if (file.Fd < 0 || file.Folder) {
    if (file.Fd >= 0) ::close(file.Fd);
    res.Headers.clear();
    res.Status = 404;
    return;
  }
  res.Status = 200;
  res.SetFile(file.Fd, file.Size);
  res.Type = std::string(http::MimeType(p.string()));
}

void srvHandle(const fs::path& root, const http::Request& req, http::Response& res) {
  std::string clean = strs::Clean("/" + req.Path);
  const std::string local = clean == "/" ? root.string() : root.string() + clean;
  std::error_code ec;
  const std::string& query = req.Query;
  if (clean != "/" && fs::is_regular_file(local + ".html", ec)) {
    if (req.Path.ends_with("/")) {
      res.Status = 308;
      res.Headers.emplace_back("Location", query.empty() ? clean : clean + "?" + query);
      return;
    }
    if (auto f = srvInside(root, local + ".html"); !f.empty()) return srvFile(root, f, req, res);
  }
  if (fs::is_directory(local, ec)) {
    const fs::path index = fs::path(local) / "index.html";
    if (!fs::is_regular_file(index, ec)) {
      res.Status = 404;
      return;
    }
    if (!req.Path.ends_with("/")) {
      res.Status = 301;
      res.Headers.emplace_back("Location", clean + "/" + (query.empty() ? "" : "?" + query));
      return;
    }
    if (auto f = srvInside(root, index); !f.empty()) return srvFile(root, f, req, res);
    res.Status = 404;
    return;
  }
  if (auto f = srvInside(root, local); !f.empty() && fs::is_regular_file(f, ec)) return srvFile(root, f, req, res);
  // Browsers ask for /favicon.ico on their own; the site's icon is a PNG.
  if (clean == "/favicon.ico")
    if (auto f = srvInside(root, root / "favicon.png"); !f.empty() && fs::is_regular_file(f, ec))
      return srvFile(root, f, req, res);
  res.Status = 404;
}

// Every answer of the site, refusals too, is not to be cached.
http::Response srvNoStore(http::Response r) {
  r.Headers.insert(r.Headers.begin(), {"Cache-Control", "no-store"});
  return r;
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
  in_addr probe{};
  const std::string address = host == "localhost" ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, address.c_str(), &probe) != 1)
    return std::unexpected(errs::Plain("the listen address must be an IPv4 host and a port: " + opt.Addr));
  http::Options ho;
  ho.Address = address;
  ho.Port = int(*port);
  ho.Handle.Admit = [](const http::Request& r) -> std::optional<http::Response> {
    if (r.Method == "GET" || r.Method == "HEAD") return std::nullopt;
    http::Response refused;
    refused.Status = 405;
    refused.Type = "text/plain; charset=utf-8";
    return srvNoStore(std::move(refused));
  };
  ho.Handle.Answer = [root](const http::Request& r) {
    http::Response res;
    res.Type = "text/plain; charset=utf-8";
    srvHandle(root, r, res);
    res.HeadOnly = r.Method == "HEAD";
    return srvNoStore(std::move(res));
  };
  auto server = http::Server::Listen(std::move(ho));
  if (!server) return std::unexpected(errs::Plain("cannot listen on " + opt.Addr, server.error()));
  const int bound = (*server)->Port();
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
  // The server answers on threads of its own; this one wakes every 100 ms to see whether
  // it must stop.
  while (!(opt.Stop && opt.Stop->load())) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (*server)->Close();
  done = true;
  watcher.join();
  return {};
}

}  // namespace vorn::app::docstool::site
