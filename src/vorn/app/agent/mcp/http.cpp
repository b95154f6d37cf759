// The MCP endpoint over loopback HTTP: one path, "/mcp", POST only, a bearer token
// compared in constant time, Host and Origin limited to the loopback names. Bodies over
// 8 MiB are refused and the connection closed; a connection idle for 10 seconds is
// closed; at most 16 connections are served at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "vorn/app/agent/mcp/server.hpp"

namespace vorn::app::agent::mcp {

namespace errs = vorn::core::errs;

struct HTTP::state {
  int listener = -1;
  std::atomic<bool> closing{false};
  std::atomic<int> active{0};
  std::mutex mu;
  std::shared_ptr<const std::string> token;
  std::function<std::optional<std::string>(std::string_view)> respond;
  std::thread acceptor;

  std::string current() {
    std::lock_guard lk(mu);
    return *token;
  }
};

namespace {

constexpr size_t kHTTPBodyCap = 8u << 20;
constexpr int kHTTPIdleMs = 10000;
constexpr int kHTTPMaxConns = 16;

std::string httpLower(std::string s) {
  for (auto& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// Equal-length texts compared over their whole length: the time does not depend on
// where they first differ.
bool httpSame(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char acc = 0;
  for (size_t i = 0; i < a.size(); ++i) acc |= (unsigned char)(a[i] ^ b[i]);
  return acc == 0;
}

bool httpLoopbackHost(std::string_view host) {
  if (!host.starts_with('[')) {
    auto colon = host.rfind(':');
    if (colon != std::string_view::npos) host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost";
}

// An Origin a browser sends must be a loopback page; none at all is fine (agents).
bool httpLoopbackOrigin(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.starts_with(scheme)) {
      origin.remove_prefix(scheme.size());
      return httpLoopbackHost(origin.substr(0, origin.find('/')));
    }
  return false;
}

void httpSend(int fd, int status, std::string_view reason, std::string_view ctype, std::string_view body,
              std::string_view extra = {}) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (!ctype.empty()) r += "Content-Type: " + std::string(ctype) + "\r\n";
  r += extra;
  r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  r += body;
  for (size_t put = 0; put < r.size();) {
    ssize_t n = ::send(fd, r.data() + put, r.size() - put, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    put += size_t(n);
  }
}

void httpPlain(int fd, int status, std::string_view reason, std::string_view msg, std::string_view extra = {}) {
  httpSend(fd, status, reason, "text/plain; charset=utf-8", std::string(msg) + "\n", extra);
}

// Reads until the predicate holds, the peer closes, the cap is passed or the idle time
// runs out; false on the last three.
template <class Done>
bool httpRead(int fd, std::string& buf, size_t cap, Done done) {
  char tmp[16384];
  while (!done()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kHTTPIdleMs) != 1) return false;
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(tmp, size_t(n));
    if (buf.size() > cap) return false;
  }
  return true;
}

void httpServe(HTTP::state& st, int fd) {
  std::string buf;
  size_t headEnd = std::string::npos;
  if (!httpRead(fd, buf, 64 << 10, [&] { return (headEnd = buf.find("\r\n\r\n")) != std::string::npos; })) {
    if (buf.size() > (64u << 10)) httpPlain(fd, 431, "Request Header Fields Too Large", "headers too large");
    return;
  }
  const std::string head = buf.substr(0, headEnd);
  const std::string line = head.substr(0, head.find("\r\n"));
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return httpPlain(fd, 400, "Bad Request", "bad request");
  const std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string host, auth, origin;
  int64_t length = -1;
  bool chunked = false;
  for (size_t i = head.find("\r\n"); i != std::string::npos && i < head.size();) {
    size_t e = head.find("\r\n", i + 2);
    std::string h = head.substr(i + 2, (e == std::string::npos ? head.size() : e) - i - 2);
    auto colon = h.find(':');
    if (colon != std::string::npos) {
      std::string k = httpLower(h.substr(0, colon)), v = h.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      if (k == "host" && host.empty()) host = v;
      if (k == "authorization" && auth.empty()) auth = v;
      if (k == "origin" && origin.empty()) origin = v;
      if (k == "content-length") length = std::strtoll(v.c_str(), nullptr, 10);
      if (k == "transfer-encoding") chunked = true;
    }
    i = e;
  }
  if (target != "/mcp") return httpPlain(fd, 404, "Not Found", "404 page not found");
  if (!httpLoopbackHost(host) || (!origin.empty() && !httpLoopbackOrigin(origin)))
    return httpPlain(fd, 403, "Forbidden", "forbidden");
  if (!httpSame(auth, "Bearer " + st.current())) return httpPlain(fd, 401, "Unauthorized", "unauthorized");
  if (method != "POST") return httpPlain(fd, 405, "Method Not Allowed", "use POST", "Allow: POST\r\n");
  if (chunked || length < 0) return httpPlain(fd, 411, "Length Required", "a body needs Content-Length");
  // An oversized body is refused before it is read, and the connection closed.
  if (uint64_t(length) > kHTTPBodyCap) return httpPlain(fd, 413, "Payload Too Large", "the body is larger than 8 MiB");
  std::string body = buf.substr(headEnd + 4);
  if (!httpRead(fd, body, kHTTPBodyCap, [&] { return body.size() >= size_t(length); }))
    return httpPlain(fd, 400, "Bad Request", "the body could not be read");
  body.resize(size_t(length));
  auto reply = st.respond(body);
  if (!reply) return httpSend(fd, 202, "Accepted", "", "");
  httpSend(fd, 200, "OK", "application/json", *reply + "\n");
}

std::string httpNewToken() {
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

}  // namespace

std::string HTTP::Token() const { return st->current(); }

void HTTP::RotateToken() {
  auto t = std::make_shared<const std::string>(httpNewToken());
  std::lock_guard lk(st->mu);
  st->token = std::move(t);
}

void HTTP::Close() {
  if (!st || st->closing.exchange(true)) return;
  ::shutdown(st->listener, SHUT_RDWR);
  if (st->acceptor.joinable()) st->acceptor.join();
  ::close(st->listener);
}

HTTP::~HTTP() { Close(); }

errs::Result<std::unique_ptr<HTTP>> ListenHTTP(Options opt) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errs::Plain(std::string("cannot listen: ") + std::strerror(errno)));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected(errs::Plain("cannot listen: " + why));
  }
  auto h = std::make_unique<HTTP>();
  h->st = std::make_shared<HTTP::state>();
  h->st->listener = fd;
  h->st->respond = Responder(std::move(opt));
  h->URL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/mcp";
  h->RotateToken();
  auto st = h->st;
  st->acceptor = std::thread([st] {
    while (!st->closing) {
      int c = ::accept4(st->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (st->active.fetch_add(1) >= kHTTPMaxConns) {
        st->active.fetch_sub(1);
        httpPlain(c, 503, "Service Unavailable", "too many connections");
        ::close(c);
        continue;
      }
      std::thread([st, c] {
        httpServe(*st, c);
        ::close(c);
        st->active.fetch_sub(1);
      }).detach();
    }
  });
  return h;
}

}  // namespace vorn::app::agent::mcp
