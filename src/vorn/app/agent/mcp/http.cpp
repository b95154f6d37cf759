// The MCP endpoint over loopback HTTP: one path, "/mcp", POST only, a bearer token
// compared in constant time, Host and Origin limited to the loopback names. Bodies over
// 8 MiB are refused and the connection closed. Every connection has deadlines for its
// headers, its body and taking its answer (HTTPLimits), and slow clients cannot keep
// others out: a new connection makes room by closing the one that has waited longest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agent::mcp {

namespace errs = vorn::core::errs;

namespace {

constexpr size_t kHTTPBodyCap = 8u << 20;
constexpr size_t kHTTPHeadCap = 64u << 10;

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

// The whole answer, headers and body; every answer closes its connection.
std::string httpAnswer(int status, std::string_view reason, std::string_view ctype, std::string_view body,
                       std::string_view extra = {}) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (!ctype.empty()) r += "Content-Type: " + std::string(ctype) + "\r\n";
  r += extra;
  r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  r += body;
  return r;
}

std::string httpPlain(int status, std::string_view reason, std::string_view msg, std::string_view extra = {}) {
  return httpAnswer(status, reason, "text/plain; charset=utf-8", std::string(msg) + "\n", extra);
}

// A Content-Length value: digits only, at most 18 of them; -1 otherwise.
int64_t httpLength(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

using httpClock = std::chrono::steady_clock;

// One connection: it reads its headers, then its body, waits while its request is
// answered, then sends the answer; each phase but the answer's has a deadline.
struct httpConn {
  enum Phase { Head, Body, Busy, Send };
  int fd = -1;
  uint64_t serial = 0;
  Phase phase = Head;
  httpClock::time_point accepted, deadline;
  std::string in;
  size_t bodyAt = 0;
  int64_t length = -1;
  std::string out;
  size_t sent = 0;
};

// The answer to a request whose headers (the text before the blank line) have arrived;
// empty when the request is fine and its body is to be read.
std::string httpCheck(HTTP::state& st, std::string_view head, int64_t& length);

}  // namespace

struct HTTP::state : std::enable_shared_from_this<HTTP::state> {
  int listener = -1;
  // Wakes the poller: Close and finished requests write to it. Open as long as the state
  // lives, since a request may finish after Close.
  int wake = -1;
  std::atomic<bool> closing{false};
  std::mutex mu;
  std::shared_ptr<const std::string> token;
  std::function<std::optional<std::string>(std::string_view)> respond;
  HTTPLimits limits;
  std::thread poller;
  // Answers of finished requests by connection serial, for the poller to send.
  std::mutex doneMu;
  std::vector<std::pair<uint64_t, std::optional<std::string>>> done;
  int answering = 0;  // the poller's count of requests being answered

  std::string current() {
    std::lock_guard lk(mu);
    return *token;
  }
  ~state() {
    if (wake >= 0) ::close(wake);
  }
  void run();
};

namespace {

std::string httpCheck(HTTP::state& st, std::string_view head, int64_t& length) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) return httpPlain(400, "Bad Request", "bad request");
  const std::string method(line.substr(0, sp1)), target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string host, auth, origin;
  bool chunked = false, badLength = false, sawLength = false;
  length = -1;
  for (size_t i = head.find("\r\n"); i != std::string_view::npos && i < head.size();) {
    size_t e = head.find("\r\n", i + 2);
    std::string h(head.substr(i + 2, (e == std::string_view::npos ? head.size() : e) - i - 2));
    auto colon = h.find(':');
    if (colon != std::string::npos) {
      std::string k = vorn::core::strs::LowerASCII(h.substr(0, colon)), v = h.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
      if (k == "host" && host.empty()) host = v;
      if (k == "authorization" && auth.empty()) auth = v;
      if (k == "origin" && origin.empty()) origin = v;
      if (k == "content-length") {
        // A second length that differs would leave the body's end to guesswork.
        const int64_t n = httpLength(v);
        badLength = badLength || n < 0 || (sawLength && n != length);
        sawLength = true;
        length = n;
      }
      if (k == "transfer-encoding") chunked = true;
    }
    i = e;
  }
  if (target != "/mcp") return httpPlain(404, "Not Found", "404 page not found");
  if (!httpLoopbackHost(host) || (!origin.empty() && !httpLoopbackOrigin(origin)))
    return httpPlain(403, "Forbidden", "forbidden");
  if (!httpSame(auth, "Bearer " + st.current())) return httpPlain(401, "Unauthorized", "unauthorized");
  if (method != "POST") return httpPlain(405, "Method Not Allowed", "use POST", "Allow: POST\r\n");
  if (badLength) return httpPlain(400, "Bad Request", "bad Content-Length");
  if (chunked || length < 0) return httpPlain(411, "Length Required", "a body needs Content-Length");
  // An oversized body is refused before it is read, and the connection closed.
  if (uint64_t(length) > kHTTPBodyCap) return httpPlain(413, "Payload Too Large", "the body is larger than 8 MiB");
  return {};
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
  const uint64_t one = 1;
  (void)!::write(st->wake, &one, sizeof one);
  if (st->poller.joinable()) st->poller.join();
  ::close(st->listener);
}

HTTP::~HTTP() { Close(); }

// One thread does all the reading and sending, without blocking, so a client that
// trickles or stops reading holds only its connection record; requests are answered on
// tasks of their own.
void HTTP::state::run() {
  std::vector<httpConn> conns;
  std::vector<pollfd> fds;
  uint64_t serials = 0;
  auto toSend = [&](httpConn& c, std::string answer) {
    c.phase = httpConn::Send;
    c.out = std::move(answer);
    c.sent = 0;
    c.deadline = httpClock::now() + limits.SendTime;
  };
  // The headers, then the body, as far as they have come.
  auto advance = [&](httpConn& c) {
    if (c.phase == httpConn::Head) {
      const size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (c.in.size() > kHTTPHeadCap) toSend(c, httpPlain(431, "Request Header Fields Too Large", "headers too large"));
        return;
      }
      if (end > kHTTPHeadCap) return toSend(c, httpPlain(431, "Request Header Fields Too Large", "headers too large"));
      if (std::string refused = httpCheck(*this, std::string_view(c.in).substr(0, end), c.length); !refused.empty())
        return toSend(c, std::move(refused));
      c.phase = httpConn::Body;
      c.bodyAt = end + 4;
      c.deadline = httpClock::now() + limits.BodyTime;
    }
    if (c.phase != httpConn::Body || c.in.size() - c.bodyAt < size_t(c.length)) return;
    if (answering >= limits.Requests) return toSend(c, httpPlain(503, "Service Unavailable", "too many requests at once"));
    answering++;
    c.phase = httpConn::Busy;
    std::string body = c.in.substr(c.bodyAt, size_t(c.length));
    c.in = std::string();
    auto self = shared_from_this();
    std::thread([self, serial = c.serial, body = std::move(body)] {
      auto reply = self->respond(body);
      {
        std::lock_guard lk(self->doneMu);
        self->done.emplace_back(serial, std::move(reply));
      }
      const uint64_t one = 1;
      (void)!::write(self->wake, &one, sizeof one);
    }).detach();
  };
  // Room for one more: the connection that has waited longest on its client goes, a
  // reader before a taker of an answer.
  auto makeRoom = [&] {
    httpConn* victim = nullptr;
    for (httpConn& c : conns) {
      if (c.phase == httpConn::Busy) continue;
      const bool reading = c.phase != httpConn::Send;
      const bool victimReading = victim && victim->phase != httpConn::Send;
      if (!victim || (reading && !victimReading) || (reading == victimReading && c.accepted < victim->accepted))
        victim = &c;
    }
    if (!victim) return false;
    ::close(victim->fd);
    victim->fd = -1;
    return true;
  };
  for (;;) {
    std::erase_if(conns, [](const httpConn& c) { return c.fd < 0; });
    if (closing) break;
    const auto now = httpClock::now();
    int timeout = -1;
    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    for (httpConn& c : conns) {
      // A connection whose request is being answered is not watched (a negative fd):
      // a client that hung up would otherwise wake the poll again and again.
      if (c.phase == httpConn::Busy) {
        fds.push_back({-1, 0, 0});
        continue;
      }
      fds.push_back({c.fd, short(c.phase == httpConn::Send ? POLLOUT : POLLIN), 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
      timeout = int(std::clamp<int64_t>(left, 0, timeout < 0 ? INT32_MAX : timeout));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t n;
      (void)!::read(wake, &n, sizeof n);
      std::vector<std::pair<uint64_t, std::optional<std::string>>> finished;
      {
        std::lock_guard lk(doneMu);
        finished.swap(done);
      }
      for (auto& [serial, reply] : finished) {
        answering--;
        for (httpConn& c : conns)
          if (c.serial == serial && c.fd >= 0)
            toSend(c, reply ? httpAnswer(200, "OK", "application/json", *reply + "\n") : httpAnswer(202, "Accepted", "", ""));
      }
    }
    const size_t polled = conns.size();
    for (size_t i = 0; i < polled; ++i) {
      httpConn& c = conns[i];
      const short rev = fds[i + 2].revents;
      if (c.fd < 0 || rev == 0) continue;
      if (c.phase == httpConn::Head || c.phase == httpConn::Body) {
        char tmp[16384];
        for (;;) {
          const ssize_t n = ::recv(c.fd, tmp, sizeof tmp, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n <= 0) {
            ::close(c.fd);
            c.fd = -1;
            break;
          }
          c.in.append(tmp, size_t(n));
          // Headers beyond the cap or a body beyond its length are not kept.
          if (c.phase == httpConn::Head && c.in.size() > kHTTPHeadCap + 4) break;
          if (c.phase == httpConn::Body && c.in.size() - c.bodyAt >= size_t(c.length)) break;
        }
        if (c.fd >= 0) advance(c);
      }
      if (c.fd >= 0 && c.phase == httpConn::Send && (rev & (POLLOUT | POLLERR | POLLHUP))) {
        while (c.sent < c.out.size()) {
          const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n <= 0) {
            c.sent = c.out.size();
            break;
          }
          c.sent += size_t(n);
        }
        if (c.sent == c.out.size()) {
          ::close(c.fd);
          c.fd = -1;
        }
      }
    }
    // Missed deadlines: a body that stopped coming is answered once, as far as the socket
    // takes it; anything else is closed.
    const auto after = httpClock::now();
    for (httpConn& c : conns) {
      if (c.fd < 0 || c.phase == httpConn::Busy || c.deadline > after) continue;
      if (c.phase == httpConn::Body) {
        const std::string a = httpPlain(400, "Bad Request", "the body could not be read in time");
        (void)!::send(c.fd, a.data(), a.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::close(c.fd);
      c.fd = -1;
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;
        }
        int live = 0;
        for (const httpConn& c : conns) live += c.fd >= 0;
        if (live >= limits.Connections && !makeRoom()) {
          const std::string a = httpPlain(503, "Service Unavailable", "too many connections");
          (void)!::send(fd, a.data(), a.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          ::close(fd);
          continue;
        }
        httpConn c;
        c.fd = fd;
        c.serial = ++serials;
        c.accepted = httpClock::now();
        c.deadline = c.accepted + limits.HeaderTime;
        conns.push_back(std::move(c));
      }
    }
  }
  for (httpConn& c : conns)
    if (c.fd >= 0) ::close(c.fd);
}

errs::Result<std::unique_ptr<HTTP>> ListenHTTP(Options opt, HTTPLimits limits) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected(errs::Plain("cannot listen: " + why));
  }
  auto h = std::make_unique<HTTP>();
  h->st = std::make_shared<HTTP::state>();
  h->st->listener = fd;
  h->st->wake = wake;
  h->st->limits = limits;
  h->st->limits.Connections = std::max(1, limits.Connections);
  h->st->limits.Requests = std::max(1, limits.Requests);
  h->defs = Definitions(opt);
  h->st->respond = Responder(std::move(opt));
  h->URL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/mcp";
  h->RotateToken();
  h->st->poller = std::thread([st = h->st] { st->run(); });
  return h;
}

}  // namespace vorn::app::agent::mcp
