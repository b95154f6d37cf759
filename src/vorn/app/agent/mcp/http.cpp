// The MCP endpoint over loopback HTTP: one path, "/mcp", POST only, a bearer token
// compared in constant time, an Origin limited to the loopback names, bodies of at most
// 8 MiB; on the engine's HTTP server (core::http), whose rules (the Host, the target's
// decoding, the deadlines and slots of HTTPLimits) it keeps like every other server.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "vorn/app/agent/mcp/server.hpp"

namespace vorn::app::agent::mcp {

namespace errs = vorn::core::errs;
namespace http = vorn::core::http;

namespace {

constexpr size_t kHTTPBodyCap = 8u << 20;

// Equal-length texts compared over their whole length: the time does not depend on
// where they first differ.
bool httpSame(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char acc = 0;
  for (size_t i = 0; i < a.size(); ++i) acc |= (unsigned char)(a[i] ^ b[i]);
  return acc == 0;
}

// An Origin a browser sends must be a loopback page; none at all is fine (agents). An
// origin never carries user-info: one with "@" names another host than it seems to.
bool httpLoopbackOrigin(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.starts_with(scheme)) {
      origin.remove_prefix(scheme.size());
      const std::string_view authority = origin.substr(0, origin.find('/'));
      return authority.find('@') == std::string_view::npos && http::HostAllowed(authority, "127.0.0.1");
    }
  return false;
}

// A session id is visible ASCII (it travels in a header) of a bounded length.
bool httpSessionID(std::string_view id) {
  if (id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

std::string NewToken() {
  unsigned char raw[32];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure random source: no token may be made
    got += size_t(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : raw) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

struct HTTP::state {
  std::mutex mu;
  std::shared_ptr<const std::string> token;
  std::unique_ptr<http::Server> server;

  std::string current() {
    std::lock_guard lk(mu);
    return *token;
  }
};

std::string HTTP::Token() const { return st->current(); }

void HTTP::RotateToken() {
  auto t = std::make_shared<const std::string>(NewToken());
  std::lock_guard lk(st->mu);
  st->token = std::move(t);
}

void HTTP::Close() {
  if (st && st->server) st->server->Close();
}

HTTP::~HTTP() { Close(); }

errs::Result<std::unique_ptr<HTTP>> ListenHTTP(Options opt, HTTPLimits limits) {
  auto h = std::make_unique<HTTP>();
  h->st = std::make_shared<HTTP::state>();
  h->defs = Definitions(opt);
  h->RotateToken();
  limits.MaxBody = kHTTPBodyCap;
  http::Options o;
  o.Limit = limits;
  // The token is read through a weak reference: the server's handler may outlive the
  // endpoint by the requests still being answered.
  o.Handle.Admit = [st = std::weak_ptr<HTTP::state>(h->st)](const http::Request& r) -> std::optional<http::Response> {
    if (r.Path != "/mcp") return http::Text(404, "404 page not found");
    if (const auto origin = r.Header("origin"); !origin.empty() && !httpLoopbackOrigin(origin))
      return http::Text(403, "forbidden");
    auto s = st.lock();
    if (!s || !httpSame(r.Header("authorization"), "Bearer " + s->current())) return http::Text(401, "unauthorized");
    if (r.Method != "POST") {
      http::Response res = http::Text(405, "use POST");
      res.Headers.emplace_back("Allow", "POST");
      return res;
    }
    if (!r.HasLength) return http::Text(411, "a body needs Content-Length");
    if (!httpSessionID(r.Header("mcp-session-id"))) return http::Text(400, "bad Mcp-Session-Id");
    return std::nullopt;
  };
  o.Handle.Answer = [respond = SessionResponder(std::move(opt))](const http::Request& r) {
    http::Response res;
    const std::string_view session = r.Header("mcp-session-id");
    auto reply = respond(session, r.Body);
    // Sessions are not kept: the id only keeps apart the calls of clients that run at
    // the same time, so a client's own id serves as well as a new one.
    if (reply.Initialized) res.Headers.emplace_back("Mcp-Session-Id", session.empty() ? NewToken() : std::string(session));
    if (reply.Text) {
      res.Type = "application/json";
      res.Body = *reply.Text + "\n";
    } else {
      res.Status = 202;
    }
    return res;
  };
  auto server = http::Server::Listen(std::move(o));
  if (!server) return std::unexpected(server.error());
  h->URL = "http://127.0.0.1:" + std::to_string((*server)->Port()) + "/mcp";
  h->st->server = std::move(*server);
  return h;
}

}  // namespace vorn::app::agent::mcp
