/*
 * Serves HTTP/1.1 over IPv4 from one poll thread, and posts single requests to loopback servers.
 * Listen prepares the sockets and the shared state and starts run, which takes a connection
 * through its headers, its body, a wait for the answer and the sending. A complete request is
 * answered on a detached thread, which puts the response in done under doneMu and then writes
 * wake; the poll thread matches it to its connection by serial. Those threads share ownership of
 * the state, so it outlives the Server while they run. Post is a separate blocking client with its
 * own deadlines.
 */
#include "vorn/core/http/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/wait/wait.hpp"

namespace vorn::core::http {

namespace strs = vorn::core::strs;

// ---- responses ------------------------------------------------------------------------------

Response::Response(Response&& o) noexcept
    : Status(o.Status), Headers(std::move(o.Headers)), Type(std::move(o.Type)), Body(std::move(o.Body)),
      HeadOnly(o.HeadOnly), file_(std::exchange(o.file_, -1)), fileSize_(o.fileSize_) {}

Response& Response::operator=(Response&& o) noexcept {
  if (this != &o) {
    if (file_ >= 0) ::close(file_);
    Status = o.Status;
    Headers = std::move(o.Headers);
    Type = std::move(o.Type);
    Body = std::move(o.Body);
    HeadOnly = o.HeadOnly;
    // The source is left with -1, so its destructor does not close the descriptor that now belongs
    // here.
    file_ = std::exchange(o.file_, -1);
    fileSize_ = o.fileSize_;
  }
  return *this;
}

Response::~Response() {
  if (file_ >= 0) ::close(file_);
}

// Takes ownership of fd, closing a file set earlier. The file replaces the body: httpHead takes
// the length from size while a file is set.
void Response::SetFile(int fd, int64_t size) {
  if (file_ >= 0) ::close(file_);
  file_ = fd;
  fileSize_ = size;
  Body.clear();
}

Response Text(int status, std::string_view msg) {
  Response r;
  r.Status = status;
  r.Type = "text/plain; charset=utf-8";
  r.Body = std::string(msg) + "\n";
  return r;
}

// Opens a regular file or a folder below dir and hands the descriptor to the caller; everything
// else, a symbolic link as the last part of the name included, gives the empty Served. The entry
// is examined before it is opened because opening a device or a pipe can itself have effects or
// block.
Served OpenServed(int dir, const std::string& name) {
  struct stat looked{};
  if (::fstatat(dir, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) return {};
  const bool folder = S_ISDIR(looked.st_mode);
  if (!folder && !S_ISREG(looked.st_mode)) return {};
  // O_NONBLOCK keeps the open from hanging if a pipe took the name's place after the look;
  // O_DIRECTORY makes it fail if a folder was replaced by something else.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return {};
  struct stat st{};
  // The name may have been given to another entry between the look and the open, so device, inode
  // and type must agree before the descriptor is handed out.
  if (::fstat(fd, &st) != 0 || st.st_dev != looked.st_dev || st.st_ino != looked.st_ino ||
      (st.st_mode & S_IFMT) != (looked.st_mode & S_IFMT)) {
    ::close(fd);
    return {};
  }
  // Reads of a regular file never wait; the flag goes so that nothing downstream sees it.
  if (!folder) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Served{fd, folder, folder ? 0 : int64_t(st.st_size)};
}

// The first header of that name wins. A missing header and an empty one both give an empty view,
// and the view points into Headers, so it lasts as long as they stay unchanged.
std::string_view Request::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (strs::EqualFoldASCII(k, name)) return v;
  return {};
}

// ---- the shared rules -----------------------------------------------------------------------

std::string_view Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string_view MimeType(std::string_view path) {
  const std::string ext = strs::LowerASCII(strs::Ext(path));
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Decodes %XX escapes in one pass, so "%2541" becomes "%41" and is not decoded again. A '+' stays
// a '+'. A cut-off or non-hex escape gives none.
std::optional<std::string> DecodePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist: "%4" has size 2 and fails at 0 + 2 >= 2, while "%41" has size 3
      // and passes.
      if (i + 2 >= s.size()) return std::nullopt;
      const int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      c = char(a * 16 + b);
      i += 2;
    }
    // Covers a literal NUL as well as "%00": it would end the name early in system calls that take
    // C strings.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// Splits a Host value into name and port part and compares the name with the address the server is
// bound to. "[::1]:8080" gives "[::1]" and ":8080"; the brackets keep the colons of an IPv6
// address from being taken for the port's.
bool HostAllowed(std::string_view host, std::string_view address) {
  host = strs::TrimSpace(host);
  std::string_view name = host, given;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    given = host.substr(close + 1);
    if (!given.empty() && !given.starts_with(':')) return false;
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    given = host.substr(colon);
  }
  // Any port: the name is what a rebinding page cannot forge, and a forwarded port (an
  // SSH tunnel) reaches the server under another number.
  if (!given.empty() && (given.size() < 2 || given.size() > 6 || !strs::ParseUint(given.substr(1)))) return false;
  if (name.empty()) return false;
  // A server on all interfaces can be reached under names unknown here, so a non-empty name is
  // enough.
  if (address == "0.0.0.0") return true;
  if (address.starts_with("127."))
    return strs::EqualFoldASCII(name, "localhost") || name == "127.0.0.1" || name == "[::1]" || name == address;
  return strs::EqualFoldASCII(name, address);
}

// ---- the server -----------------------------------------------------------------------------

namespace {

// Reads errno, so it must run before a close or another call that could change it.
errs::Error httpSys(std::string_view what) { return errs::Plain(std::string(what) + ": " + std::strerror(errno)); }

// Uses a larger unit only for exact multiples: 2048 gives "2 KiB", but 1536 stays "1536 bytes".
std::string httpSize(size_t n) {
  if (n >= (size_t(1) << 20) && n % (size_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

// The head of an answer; the body (or the file) follows.
std::string httpHead(const Response& r) {
  std::string h = "HTTP/1.1 " + std::to_string(r.Status) + " " + std::string(Reason(r.Status)) + "\r\n";
  for (const auto& [k, v] : r.Headers) h += k + ": " + v + "\r\n";
  if (!r.Type.empty()) h += "Content-Type: " + r.Type + "\r\n";
  // Counted even when HeadOnly keeps the content from being sent, so such an answer announces the
  // length that the full one would have.
  const int64_t length = r.File() >= 0 ? r.FileSize() : int64_t(r.Body.size());
  h += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return h;
}

// A Content-Length value: digits only, at most 18 of them; -1 otherwise.
int64_t httpLength(std::string_view v) {
  v = strs::TrimSpace(v);
  // Eighteen digits stay below 10^18, which fits int64_t, so the loop needs no overflow check.
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// How long the listener rests when accept finds no descriptor (or memory) to spare.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);

// One connection: its headers, then its body, a wait while its request is answered, then
// the answer; each phase but the wait has a deadline.
struct httpConn {
  // The usual path is in this order. A refusal jumps from Head or Body straight to Send, skipping
  // Busy.
  enum Phase { Head, Body, Busy, Send };
  int fd = -1;
  // Names the connection to answer threads: conns grows and is compacted while they run, so an
  // index or a pointer would go stale.
  uint64_t serial = 0;
  Phase phase = Head;
  Clock::time_point accepted, deadline;
  std::string in;
  size_t bodyAt = 0;
  int64_t length = 0;
  Request req;
  std::string out;
  size_t sent = 0;
  int file = -1;  // the answer's file, sent after out
  off_t fileAt = 0;
  int64_t fileSize = 0;

  // Setting fd to -1 marks the connection as dead; the record stays in conns until the next pass
  // of run removes it. There is no destructor that closes, so a connection must come through here
  // before it is dropped.
  void closeAll() {
    if (fd >= 0) ::close(fd);
    if (file >= 0) ::close(file);
    fd = file = -1;
  }
};

}  // namespace

// Shared by the Server, the poll thread and the answer threads. Only done is guarded by doneMu;
// closing is atomic, answering belongs to the poll thread, and the settings are filled in before
// that thread starts.
struct Server::state : std::enable_shared_from_this<Server::state> {
  int listener = -1;
  // Wakes the poller: Close and finished requests write to it. Open as long as the state
  // lives, since an answer may come after Close.
  int wake = -1;
  std::string address;
  int port = 0;
  std::atomic<bool> closing{false};
  Limits limits;
  Handler handle;
  std::thread poller;
  std::mutex doneMu;
  std::vector<std::pair<uint64_t, Response>> done;  // answers by connection serial
  int answering = 0;  // the poller's count of requests being answered

  ~state() {
    // Closed here and not in Close, because the last owner may be an answer thread that still has
    // to write to it.
    if (wake >= 0) ::close(wake);
  }
  void run();
  // The refusal of a request whose headers (the text before the blank line) have come;
  // none when its body is to be read.
  std::optional<Response> check(httpConn& c, std::string_view head);
};

// Fills c.req from the request line and headers, and decides in a fixed order: request line, host,
// path, Admit, then the lengths. Admit therefore sees neither a request for a foreign host nor an
// undecodable path, and its refusal comes before one for a bad length.
std::optional<Response> Server::state::check(httpConn& c, std::string_view head) {
  Request& r = c.req;
  const size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  // The first and the last space delimit the target, so a target containing spaces stays whole; a
  // line with one space has sp1 == sp2 and is refused.
  const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1 || !line.substr(sp2 + 1).starts_with("HTTP/"))
    return Text(400, "bad request");
  r.Method = std::string(line.substr(0, sp1));
  r.Target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  int hosts = 0;
  std::string_view host;
  bool chunked = false, badLength = false;
  int64_t length = -1;
  // i stands on the line break before a header, hence the + 2. Without a break after the request
  // line the loop does not run, hosts stays 0 and the request is refused below.
  for (size_t i = eol; i != std::string_view::npos && i < head.size();) {
    const size_t e = head.find("\r\n", i + 2);
    const std::string_view h = head.substr(i + 2, (e == std::string_view::npos ? head.size() : e) - i - 2);
    i = e;
    const size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string k(h.substr(0, colon));
    std::string v(strs::TrimSpace(h.substr(colon + 1)));
    if (strs::EqualFoldASCII(k, "host")) {
      ++hosts;
      // A view into head and not into v, which is moved into Headers at the end of the pass.
      host = h.substr(colon + 1);
    } else if (strs::EqualFoldASCII(k, "content-length")) {
      // A second length that differs would leave the body's end to guesswork.
      const int64_t n = httpLength(v);
      // Repeating the same length is accepted: 5 and 5 pass, 5 and 6 do not. HasLength is still
      // false at the first one, so nothing is compared then.
      badLength = badLength || n < 0 || (r.HasLength && n != length);
      r.HasLength = true;
      length = n;
    } else if (strs::EqualFoldASCII(k, "transfer-encoding")) {
      chunked = true;
    }
    r.Headers.emplace_back(std::move(k), std::move(v));
  }
  if (hosts != 1 || !HostAllowed(host, address)) return Text(403, "forbidden");
  const size_t q = r.Target.find('?');
  // An absent '?' or '#' gives npos, the largest value, so min picks whichever mark is there.
  // "/a%20b?x=1#y" yields the path "/a b" and the query "x=1".
  const std::string_view pathPart = std::string_view(r.Target).substr(0, std::min(q, r.Target.find('#')));
  // A target that does not start with '/', such as "*" or a full URL, is a bad request.
  auto path = pathPart.starts_with('/') ? DecodePath(pathPart) : std::nullopt;
  if (!path) return Text(400, "bad request");
  r.Path = std::move(*path);
  if (q != std::string::npos) r.Query = r.Target.substr(q + 1, r.Target.find('#', q) - q - 1);
  // Runs on the poll thread before the body is read, so a slow Admit holds up all connections and
  // r.Body is still empty.
  if (handle.Admit)
    if (auto refused = handle.Admit(r)) return refused;
  if (badLength) return Text(400, "bad Content-Length");
  if (chunked) return Text(411, "a body needs Content-Length");
  // An oversized body is refused before it is read, and the connection closed.
  if (length > 0 && uint64_t(length) > limits.MaxBody)
    return Text(413, limits.MaxBody == 0 ? "a request here carries no body" : "the body is larger than " + httpSize(limits.MaxBody));
  // Without a Content-Length, length is still -1 and becomes 0: the request is complete with its
  // headers.
  c.length = std::max<int64_t>(length, 0);
  return std::nullopt;
}

// The loop of the poll thread, the sole user of conns, which therefore needs no lock. A pass
// removes dead connections, polls, takes finished answers, reads and sends, applies deadlines and
// accepts last, so that new connections do not disturb the pairing of conns with fds.
void Server::state::run() {
  std::vector<httpConn> conns;
  std::vector<pollfd> fds;
  uint64_t serials = 0;
  auto toSend = [&](httpConn& c, Response answer) {
    c.phase = httpConn::Send;
    c.out = httpHead(answer);
    if (!answer.HeadOnly) {
      if (answer.File() >= 0) {
        c.fileSize = answer.FileSize();
        c.fileAt = 0;
        // The answer closes its own descriptor when it goes out of scope here, so the connection
        // keeps a duplicate, which closeAll closes.
        c.file = ::dup(answer.File());
      } else {
        c.out += answer.Body;
      }
    }
    c.sent = 0;
    c.deadline = Clock::now() + limits.SendTime;
  };
  // The headers, then the body, as far as they have come.
  auto advance = [&](httpConn& c) {
    if (c.phase == httpConn::Head) {
      const size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (c.in.size() > limits.MaxHead) toSend(c, Text(431, "headers too large"));
        return;
      }
      // One read can bring the blank line together with headers that run past the cap, so the size
      // is tested again here.
      if (end > limits.MaxHead) return toSend(c, Text(431, "headers too large"));
      if (auto refused = check(c, std::string_view(c.in).substr(0, end))) return toSend(c, std::move(*refused));
      c.phase = httpConn::Body;
      c.bodyAt = end + 4;
      c.deadline = Clock::now() + limits.BodyTime;
    }
    // Reached in the same call after the headers are accepted: a body that came along with them,
    // or an empty one, needs no further read to go on.
    if (c.phase != httpConn::Body || c.in.size() - c.bodyAt < size_t(c.length)) return;
    // Limits the number of detached threads. The count goes up here and down when run takes the
    // answer from done, both on the poll thread.
    if (answering >= limits.Requests) return toSend(c, Text(503, "too many requests at once"));
    answering++;
    c.phase = httpConn::Busy;
    // Bytes after the announced length are dropped, since a connection carries one request.
    c.req.Body = c.in.substr(c.bodyAt, size_t(c.length));
    c.in = std::string();
    // Keeps the state, and with it the handler, doneMu and wake, alive until the thread ends, even
    // if the Server is gone by then.
    auto self = shared_from_this();
    std::thread([self, serial = c.serial, req = std::move(c.req)] {
      Response reply = self->handle.Answer ? self->handle.Answer(req) : Text(404, "404 page not found");
      {
        std::lock_guard lk(self->doneMu);
        // Stored before wake is written, so the poll thread finds the answer once it is woken.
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
      // A busy connection waits on the server and not on its client. If all of them are busy there
      // is no victim, and the newcomer gets a 503.
      if (c.phase == httpConn::Busy || c.fd < 0) continue;
      const bool reading = c.phase != httpConn::Send;
      const bool victimReading = victim && victim->phase != httpConn::Send;
      // Phase goes before age: a reader accepted at second 20 is closed before a sender accepted
      // at second 10. Within the same group the earlier accepted one goes.
      if (!victim || (reading && !victimReading) || (reading == victimReading && c.accepted < victim->accepted))
        victim = &c;
    }
    if (!victim) return false;
    victim->closeAll();
    return true;
  };
  // Sends what the socket takes: the head and body, then the file.
  auto send = [&](httpConn& c) {
    // sent and fileAt keep the progress, so a full socket just returns and the next POLLOUT
    // continues from there.
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return c.closeAll();
      c.sent += size_t(n);
    }
    while (c.file >= 0 && c.fileAt < c.fileSize) {
      const ssize_t n = ::sendfile(c.fd, c.file, &c.fileAt, size_t(c.fileSize - c.fileAt));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return c.closeAll();  // an error, or the file became shorter
    }
    ::shutdown(c.fd, SHUT_WR);
    c.closeAll();
  };
  // While the process has no descriptor to spare, the listener rests until then (or until
  // a connection of ours closes): a listener with connections waiting stays readable, and
  // polling it again at once would spin.
  Clock::time_point acceptAt{};
  for (;;) {
    // Connections are removed only here, before fds is built, so their indexes hold for the rest
    // of the pass. A removal means descriptors were released, so the listener's rest ends early.
    if (std::erase_if(conns, [](const httpConn& c) { return c.fd < 0; }) > 0) acceptAt = {};
    if (closing) break;
    const auto now = Clock::now();
    int timeout = -1;
    fds.clear();
    // Places in fds are fixed: 0 is wake, 1 the listener, and connection i sits at i + 2. An entry
    // that is not to be watched keeps its place with fd -1, which poll ignores.
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({now < acceptAt ? -1 : listener, POLLIN, 0});
    if (now < acceptAt)
      timeout = int(std::chrono::duration_cast<std::chrono::milliseconds>(acceptAt - now).count() + 1);
    for (httpConn& c : conns) {
      // A connection whose request is being answered is not watched (a negative fd): a
      // client that hung up would otherwise wake the poll again and again.
      if (c.phase == httpConn::Busy) {
        fds.push_back({-1, 0, 0});
        continue;
      }
      fds.push_back({c.fd, short(c.phase == httpConn::Send ? POLLOUT : POLLIN), 0});
      // The cast rounds down, so 1 is added: with 0.4 ms left, a timeout of 0 would make the loop
      // spin until the deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
      // Keeps the smallest wait so far: a rest of 100 ms and a deadline in 40 ms give 40, and a
      // later 70 leaves it at 40. A passed deadline gives 0.
      timeout = int(std::clamp<int64_t>(left, 0, timeout < 0 ? INT32_MAX : timeout));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      // One read resets the eventfd's counter, and several answers may have shared the wake-up, so
      // the whole list is taken below.
      uint64_t n;
      (void)!::read(wake, &n, sizeof n);
      std::vector<std::pair<uint64_t, Response>> finished;
      {
        std::lock_guard lk(doneMu);
        finished.swap(done);
      }
      for (auto& [serial, reply] : finished) {
        answering--;
        for (httpConn& c : conns)
          if (c.serial == serial && c.fd >= 0) toSend(c, std::move(reply));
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
            c.closeAll();
            break;
          }
          c.in.append(tmp, size_t(n));
          // Headers beyond the cap or a body beyond its length are not kept.
          if (c.phase == httpConn::Head && c.in.size() > limits.MaxHead + 4) break;
          if (c.phase == httpConn::Body && c.in.size() - c.bodyAt >= size_t(c.length)) break;
        }
        if (c.fd >= 0) advance(c);
      }
      // A connection that advance has just moved to Send was polled for POLLIN, so its first send
      // normally waits for the next pass.
      if (c.fd >= 0 && c.phase == httpConn::Send && (rev & (POLLOUT | POLLERR | POLLHUP))) send(c);
    }
    // Missed deadlines: a body that stopped coming is answered once, as far as the socket
    // takes it; anything else is closed.
    const auto after = Clock::now();
    for (httpConn& c : conns) {
      if (c.fd < 0 || c.phase == httpConn::Busy || c.deadline > after) continue;
      if (c.phase == httpConn::Body) {
        const Response r = Text(400, "the body could not be read in time");
        const std::string all = httpHead(r) + r.Body;
        (void)!::send(c.fd, all.data(), all.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      c.closeAll();
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        // The listener does not block, so the loop empties its queue and ends with EAGAIN. An
        // aborted connection concerns one client and is skipped.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            acceptAt = Clock::now() + kAcceptRest;
          break;
        }
        int live = 0;
        // Connections closed in this pass are still in conns, so its size would count them and
        // push out others needlessly.
        for (const httpConn& c : conns) live += c.fd >= 0;
        if (live >= limits.Connections && !makeRoom()) {
          const Response r = Text(503, "too many connections");
          const std::string all = httpHead(r) + r.Body;
          (void)!::send(fd, all.data(), all.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          ::close(fd);
          continue;
        }
        httpConn c;
        c.fd = fd;
        c.serial = ++serials;
        c.accepted = Clock::now();
        c.deadline = c.accepted + limits.HeaderTime;
        conns.push_back(std::move(c));
      }
    }
  }
  // Answers still being made arrive in done with nobody to take them and are released together
  // with the state.
  for (httpConn& c : conns) c.closeAll();
}

// Checks the address, binds, and starts the poll thread last, when the state is completely filled
// in. On failure the sockets opened so far are closed and the reason is returned.
errs::Result<std::unique_ptr<Server>> Server::Listen(Options o) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(o.Port));
  if (o.Port < 0 || o.Port > 65535 || ::inet_pton(AF_INET, o.Address.c_str(), &a.sin_addr) != 1)
    return std::unexpected(errs::Plain("cannot listen on " + o.Address + ":" + std::to_string(o.Port) + ": not an IPv4 address and port"));
  const std::string where = o.Address + ":" + std::to_string(o.Port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(httpSys("cannot listen on " + where));
  const int on = 1;
  // Lets a fixed port be bound again while old connections on it linger in TIME_WAIT; with port 0
  // the system picks a free one.
  if (o.Port != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t len = sizeof a;
  // getsockname writes the bound address back into a, which is how Port learns the number chosen
  // for port 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Built before the close, which could overwrite errno.
    errs::Error e = httpSys("cannot listen on " + where);
    ::close(fd);
    return std::unexpected(e);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    errs::Error e = httpSys("cannot listen on " + where);
    ::close(fd);
    return std::unexpected(e);
  }
  std::unique_ptr<Server> s(new Server());
  s->st_ = std::make_shared<state>();
  state& st = *s->st_;
  st.listener = fd;
  st.wake = wake;
  st.address = o.Address;
  st.port = ntohs(a.sin_port);
  st.limits = o.Limit;
  // At least one of each: with a limit of 0 every connection or request would be answered with
  // 503.
  st.limits.Connections = std::max(1, o.Limit.Connections);
  st.limits.Requests = std::max(1, o.Limit.Requests);
  st.handle = std::move(o.Handle);
  st.poller = std::thread([p = s->st_] { p->run(); });
  return s;
}

Server::~Server() { Close(); }

int Server::Port() const { return st_->port; }

std::string Server::HostPort() const { return st_->address + ":" + std::to_string(st_->port); }

// Stops the poll thread and drops its connections; later calls return at once, the destructor's
// included. Answer threads are not waited for, so what the handler refers to must outlive them.
// The listener is closed after the join, so the thread cannot poll a descriptor number that was
// reused.
void Server::Close() {
  if (!st_ || st_->closing.exchange(true)) return;
  const uint64_t one = 1;
  (void)!::write(st_->wake, &one, sizeof one);
  if (st_->poller.joinable()) st_->poller.join();
  ::close(st_->listener);
}

// ---- the loopback client ---------------------------------------------------------------------

std::optional<Loopback> ParseLoopback(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const size_t slash = url.find('/');
  const std::string_view hostport = url.substr(0, slash);
  const size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto p = strs::ParseUint(port);
  if (!p || *p < 1 || *p > 65535) return std::nullopt;
  return Loopback{int(*p), slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash))};
}

namespace {

// Waits until fd is ready for ev, in slices, so that a cancelled scope or the deadline ends
// the wait; false with the reason in f.
bool httpReady(int fd, short ev, const PostOptions& o, Clock::time_point until, PostFailure& f) {
  for (;;) {
    // Cancellation is tested before the time limit, so its reason is the one reported when both
    // apply.
    if (o.Scope != nullptr && o.Scope->Done()) {
      f.Why = o.Scope->Reason();
      return false;
    }
    const auto now = Clock::now();
    if (now >= until) {
      f.TimedOut = true;
      f.Why = "time limit reached";
      return false;
    }
    pollfd p{fd, ev, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    const int r = ::poll(&p, 1, int(std::clamp<int64_t>(left, 0, 100)));
    // An error or a hang-up also counts as ready; the caller's next socket call then reports it.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) {
      f.Why = std::strerror(errno);
      return false;
    }
  }
}

// A chunked body joined; none when it is cut short.
std::optional<std::string> httpUnchunk(std::string_view payload) {
  // A chunk is a hex size, a line break, the data and another break. In "4\r\nabcd\r\n0\r\n\r\n"
  // eol is 1, the data starts at 3 and the next size is at 1 + 2 + 4 + 2 = 9.
  std::string out;
  size_t i = 0;
  for (;;) {
    const size_t eol = payload.find("\r\n", i);
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view size = payload.substr(i, eol - i);
    size = size.substr(0, size.find(';'));
    size_t n = 0;
    // Fifteen hex digits are 60 bits, so neither n nor the sums with it overflow a 64-bit size_t.
    if (size.empty() || size.size() > 15) return std::nullopt;
    for (char c : size) {
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      n = n * 16 + size_t(d);
    }
    // The chunk of size 0 ends the body; trailer lines after it are ignored.
    if (n == 0) return out;
    if (eol + 2 + n > payload.size()) return std::nullopt;
    out.append(payload.substr(eol + 2, n));
    i = eol + 2 + n + 2;
  }
}

}  // namespace

// Connects, sends the request and reads until the server closes, each wait going through
// httpReady. An HTTP error status is still an Answer; PostFailure is for exchanges that failed,
// with the stage reached.
std::expected<Answer, PostFailure> Post(const Loopback& to, std::string_view body, const PostOptions& o) {
  PostFailure f;
  auto fail = [&](PostFailure::Stage at, std::string why = {}) {
    f.At = at;
    // An empty why leaves the reason that httpReady has already put in f.
    if (!why.empty()) f.Why = std::move(why);
    return std::unexpected(f);
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(PostFailure::Connect, std::strerror(errno));
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } own{fd};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(to.Port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A non-blocking connect goes on in the background. The socket becomes writable on success and
    // on failure alike, so SO_ERROR has to tell them apart.
    if (errno != EINPROGRESS) return fail(PostFailure::Connect, std::strerror(errno));
    const auto now = Clock::now();
    // Whichever limit comes first: with 3 s left, a ConnectTime of 5 s gives Until and one of 2 s
    // gives now + 2 s. Comparing before adding keeps a huge ConnectTime from overflowing the time
    // point.
    const auto connectBy = o.ConnectTime >= o.Until - now ? o.Until : now + o.ConnectTime;
    if (!httpReady(fd, POLLOUT, o, connectBy, f)) return fail(PostFailure::Connect);
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) return fail(PostFailure::Connect, std::strerror(soerr));
  }
  std::string req = "POST " + to.Path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to.Port) + "\r\n";
  for (const auto& [k, v] : o.Headers) req += k + ": " + v + "\r\n";
  req += "Content-Type: " + o.Type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  req.append(body);
  for (size_t put = 0; put < req.size();) {
    if (!httpReady(fd, POLLOUT, o, o.Until, f)) return fail(PostFailure::Send);
    const ssize_t n = ::send(fd, req.data() + put, req.size() - put, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return fail(PostFailure::Send, std::strerror(errno));
    put += size_t(n);
  }
  std::string resp;
  char buf[16384];
  for (;;) {
    if (!httpReady(fd, POLLIN, o, o.Until, f)) return fail(PostFailure::Receive);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return fail(PostFailure::Receive, std::strerror(errno));
    // The request asked for Connection: close, so the server's close marks the end of the answer.
    if (n == 0) break;
    resp.append(buf, size_t(n));
    // Counts the headers too, and stops the reading as soon as the limit is passed.
    if (resp.size() > o.MaxAnswer) return fail(PostFailure::TooLarge);
  }
  const size_t headEnd = resp.find("\r\n\r\n");
  const size_t sp = resp.find(' ');
  if (!resp.starts_with("HTTP/1.") || headEnd == std::string::npos || sp > headEnd) return fail(PostFailure::NotHTTP);
  Answer a;
  // "HTTP/1.1 200 OK" gives "200 OK" and then 200; a status that is not a number becomes 0.
  a.StatusLine = resp.substr(sp + 1, resp.find("\r\n") - sp - 1);
  a.Status = int(strs::ParseInt(a.StatusLine.substr(0, 3)).value_or(0));
  // Header names ignore case, so the search below runs on a lower-case copy while Body keeps its
  // original bytes. The leading line break in the search text ties the match to the start of a
  // header line.
  const std::string head = strs::LowerASCII(std::string_view(resp).substr(0, headEnd));
  a.Body = resp.substr(headEnd + 4);
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    auto joined = httpUnchunk(a.Body);
    if (!joined) return fail(PostFailure::Receive, "the answer is cut off");
    a.Body = std::move(*joined);
  }
  return a;
}

}  // namespace vorn::core::http
