// The documentation site's local server: clean addresses for the pages, no caching, only
// files beneath the site folder (no link is followed out of it), and a watcher that
// rebuilds the site when the documentation's sources change.
#include <httplib.h>

#include <chrono>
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

void srvFile(const fs::path& p, httplib::Response& res) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  res.status = 200;
  res.set_content(ss.str(), srvType(p).c_str());
}

void srvHandle(const fs::path& root, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  std::string clean = strs::Clean("/" + req.path);
  const std::string local = clean == "/" ? root.string() : root.string() + clean;
  std::error_code ec;
  const size_t q = req.target.find('?');
  const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  if (clean != "/" && fs::is_regular_file(local + ".html", ec)) {
    if (req.path.ends_with("/")) {
      res.status = 308;
      res.set_header("Location", query.empty() ? clean : clean + "?" + query);
      return;
    }
    if (auto f = srvInside(root, local + ".html"); !f.empty()) return srvFile(f, res);
  }
  if (fs::is_directory(local, ec)) {
    const fs::path index = fs::path(local) / "index.html";
    if (!fs::is_regular_file(index, ec)) {
      res.status = 404;
      return;
    }
    if (!req.path.ends_with("/")) {
      res.status = 301;
      res.set_header("Location", clean + "/" + (query.empty() ? "" : "?" + query));
      return;
    }
    if (auto f = srvInside(root, index); !f.empty()) return srvFile(f, res);
    res.status = 404;
    return;
  }
  if (auto f = srvInside(root, local); !f.empty() && fs::is_regular_file(f, ec)) return srvFile(f, res);
  res.status = 404;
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
  if (auto ok = opt.Build(opt.Out); !ok) return ok;
  std::error_code ec;
  const fs::path root = fs::canonical(opt.Out, ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot open the site folder", errs::F("path", opt.Out)));
  const size_t colon = opt.Addr.rfind(':');
  auto port = colon == std::string::npos ? std::nullopt : strs::ParseInt(opt.Addr.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535)
    return std::unexpected(errs::Plain("the listen address must be host:port"));
  const std::string host = opt.Addr.substr(0, colon);
  httplib::Server svr;
  svr.Get(".*", [&root](const httplib::Request& req, httplib::Response& res) { srvHandle(root, req, res); });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
  });
  const int bound = *port == 0 ? svr.bind_to_any_port(host) : (svr.bind_to_port(host, int(*port)) ? int(*port) : -1);
  if (bound < 0) return std::unexpected(errs::Plain("cannot listen on " + opt.Addr));
  out << "docs: serving " << opt.Out << " on http://" << host << ":" << bound << "\n";
  out.flush();
  if (opt.Listening) opt.Listening(bound);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    std::string last = opt.Stamp ? opt.Stamp() : std::string();
    while (!done.load()) {
      for (int i = 0; i < 10 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done.load()) break;
      if (opt.Stop && opt.Stop->load()) {
        svr.stop();
        break;
      }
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
  const bool ok = svr.listen_after_bind();
  done = true;
  watcher.join();
  if (!ok && !(opt.Stop && opt.Stop->load())) return std::unexpected(errs::Plain("the docs server stopped"));
  return {};
}

}  // namespace vorn::app::docstool::site
