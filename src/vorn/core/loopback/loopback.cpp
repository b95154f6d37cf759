/*
 * Listens on a loopback port and answers each connection with what the handler returns for its one
 * request. The constructor opens the socket and starts an acceptor thread, which gives each
 * connection a thread that reads and parses the head, calls the handler and sends the answer.
 * These threads work on one state object, and the destructor joins them before the state can go.
 * The handler can run on several threads at once and must not throw, since nothing on those
 * threads catches.
 */
#include "vorn/core/loopback/loopback.hpp"
#include "vorn/core/strs/strs.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace vorn::core::loopback {

namespace {

std::string_view loopReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Requested Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// send may take only part of the data, so the rest is tried again; a failure ends the sending
// silently. MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE could end the
// process.
void loopSendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    s.remove_prefix(size_t(n));
  }
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (vorn::core::strs::EqualFoldASCII(k, name)) return v;
  return {};
}

// fd, port and handler are set before the acceptor starts and only read afterwards; stop and
// served are atomic, and conns is guarded by mu.
struct Server::state {
  int fd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<size_t> served{0};
  std::function<Response(const Request&)> handler;
  std::thread acceptor;
  std::mutex mu;
  std::vector<std::thread> conns;

  void serve(int c) {
    // One request: the head up to the empty line (bodies are not read), bounded.
    std::string head;
    char buf[4096];
    // The whole head is searched each time, so an empty line split between two reads is still
    // found. The 5 seconds limit each wait, not the request as a whole.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    Request r;
    const size_t end = head.find("\r\n\r\n");
    // Without a complete head the connection is closed unanswered and not counted.
    if (end != std::string::npos) {
      std::string_view h(head.data(), end);
      const size_t eol = h.find("\r\n");
      std::string_view line = h.substr(0, eol);
      // In "GET /a HTTP/1.1" the spaces are at 3 and 6, giving Method "GET" and Path "/a". With
      // fewer than two spaces both stay empty and the handler still runs.
      const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      if (sp1 != std::string_view::npos && sp2 > sp1) {
        r.Method = std::string(line.substr(0, sp1));
        r.Path = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      }
      // The test is needed because npos + 2 would wrap round to 1.
      h = eol == std::string_view::npos ? std::string_view() : h.substr(eol + 2);
      while (!h.empty()) {
        const size_t e = h.find("\r\n");
        std::string_view l = h.substr(0, e);
        h = e == std::string_view::npos ? std::string_view() : h.substr(e + 2);
        const size_t colon = l.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view v = l.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        r.Headers.emplace_back(std::string(l.substr(0, colon)), std::string(v));
      }
      Response out = handler(r);
      // Counted before sending, so a client that has its answer finds it included in Requests().
      ++served;
      std::string s = "HTTP/1.1 " + std::to_string(out.Status) + " " +
                      std::string(out.Reason.empty() ? loopReason(out.Status) : std::string_view(out.Reason)) + "\r\n";
      bool length = false;
      for (const auto& [k, v] : out.Headers) {
        s += k + ": " + v + "\r\n";
        length = length || vorn::core::strs::EqualFoldASCII(k, "Content-Length");
      }
      if (!length && out.Status != 304) s += "Content-Length: " + std::to_string(out.Body.size()) + "\r\n";
      s += "Connection: close\r\n\r\n";
      loopSendAll(c, s);
      // A 10-byte body with CutAfter 4 is announced as 10 but ends after 4. HEAD gets the headers
      // alone.
      if (r.Method != "HEAD") loopSendAll(c, std::string_view(out.Body).substr(0, std::min(out.CutAfter, out.Body.size())));
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }
};

Server::Server(std::function<Response(const Request&)> handler) : s_(std::make_shared<state>()) {
  s_->handler = std::move(handler);
  s_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the system choose; getsockname reads the choice back into a.
  if (s_->fd < 0 || ::bind(s_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s_->fd, 64) != 0 ||
      ::getsockname(s_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error(std::string("loopback server: ") + std::strerror(errno));
  s_->port = ntohs(a.sin_port);
  s_->acceptor = std::thread([s = s_.get()] {
    while (!s->stop) {
      pollfd p{s->fd, POLLIN, 0};
      // Waking every 50 ms lets the loop notice stop when no connection arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(s->fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lk(s->mu);
      s->conns.emplace_back([s, c] { s->serve(c); });
    }
  });
}

// The acceptor is joined first, so no thread can be added to conns after the swap. A silent client
// can hold this up for about 5 seconds. The socket is closed last, when nothing polls it any more.
Server::~Server() {
  s_->stop = true;
  s_->acceptor.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard lk(s_->mu);
    conns.swap(s_->conns);
  }
  for (auto& t : conns) t.join();
  ::close(s_->fd);
}

std::string Server::URL() const { return "http://127.0.0.1:" + std::to_string(s_->port); }
int Server::Port() const { return s_->port; }
size_t Server::Requests() const { return s_->served; }

}  // namespace vorn::core::loopback
