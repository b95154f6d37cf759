// The updater's HTTP client: GET over plain sockets to the loopback address and over TLS
// elsewhere, with deadlines on every wait, redirects, chunked and length-delimited bodies.
#include "vorn/update/http.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "vorn/core/dynlib/dynlib.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::update {

namespace errs = vorn::core::errs;

// ---- context -------------------------------------------------------------------------

Context Context::Background() { return Context(); }

// The earlier of the parent's deadline and the new one wins, so a child can shorten its parent's
// time but not extend it.
Context Context::WithTimeout(Clock::duration d) const {
  Context c = *this;
  const auto now = Clock::now();
  // Adding a huge duration to now would overflow the clock's count. A sum that would reach the
  // maximum is clamped to it, which stands for no deadline.
  const auto at = d >= Clock::time_point::max() - now ? Clock::time_point::max() : now + d;
  c.deadline_ = std::min(deadline_, at);
  return c;
}

Context Context::WithCancel() const {
  Context c = *this;
  // The copy keeps the parent's flags by shared pointer and puts its own at the back. Err reads
  // them all, so cancelling a parent ends its children, while cancelling the child leaves the
  // parent running.
  c.cancels_.push_back(std::make_shared<std::atomic<bool>>(false));
  return c;
}

void Context::Cancel() const {
  // The last flag is the nearest WithCancel in the chain. A context made from it by WithTimeout
  // holds the same flag, so Cancel on either one ends both. With no flag in the chain this does
  // nothing.
  if (!cancels_.empty()) cancels_.back()->store(true);
}

errs::Error Context::Err() const {
  // Flags are looked at before the clock, so a context that is both cancelled and past its
  // deadline reports the cancellation.
  for (const auto& c : cancels_)
    if (c->load()) return Net("context canceled", [](NetError& e) { e.Canceled = true; });
  if (Clock::now() >= deadline_) return Net("context deadline exceeded", [](NetError& e) {
      e.Deadline = true;
      e.Timeout = true;
    });
  return {};
}

// The node is filled in by set before it is wrapped into an Error. As set is a plain function
// pointer, only lambdas without captures fit; errors that need a runtime value, such as errno, are
// built by hand below.
errs::Error Net(std::string text, void (*set)(NetError&)) {
  auto n = std::make_shared<NetError>(std::move(text));
  if (set) set(*n);
  return errs::Error(std::move(n));
}

// The first matching header wins when a name is repeated. An absent header and one with an empty
// value look the same to the caller.
std::string Response::Get(std::string_view name) const {
  for (const auto& h : Headers)
    if (vorn::core::strs::EqualFoldASCII(h.Name, name))
      return h.Value;
  return {};
}

namespace httpdetail {

// The TLS library is opened with the first https connection (see core/dynlib): most
// commands and games never make one, and need not map it.
#define VORN_UPDATE_LIBSSL_FUNCS(X) \
  X(SSL_CTX_ctrl) \
  X(SSL_CTX_free) \
  X(SSL_CTX_load_verify_locations) \
  X(SSL_CTX_new) \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_verify) \
  X(SSL_connect) \
  X(SSL_ctrl) \
  X(SSL_free) \
  X(SSL_get_error) \
  X(SSL_new) \
  X(SSL_pending) \
  X(SSL_read) \
  X(SSL_set1_host) \
  X(SSL_set_fd) \
  X(SSL_shutdown) \
  X(SSL_write) \
  X(TLS_client_method)

// The list above yields both these members and the symbols looked up in loadLibssl, so another
// library call needs just one more entry there.
struct libsslFuncs {
  VORN_UPDATE_LIBSSL_FUNCS(VORN_DYNLIB_MEMBER)
};

// Filled by loadLibssl, which must have succeeded before anything is called through it. The conn
// destructor keeps to this by testing its pointers, which are set only after loading.
libsslFuncs libsslTable;

// Returns the reason the library could not be opened, empty on success. The static initializer
// runs once even with several threads, and its outcome, failure included, stands for the rest of
// the process.
const std::string& loadLibssl() {
  static const std::string why = [] {
    constexpr const char* kFiles[] = {"libssl.so.3", "libssl.so"};
    libsslFuncs& t = libsslTable;
    const core::dynlib::Symbol symbols[] = {VORN_UPDATE_LIBSSL_FUNCS(VORN_DYNLIB_SYMBOL)};
    std::string err = core::dynlib::Open(kFiles, symbols);
    // A failed opening may have set some entries, so the table is reset as a whole and holds no
    // partial set of functions.
    if (!err.empty()) t = libsslFuncs{};
    return err;
  }();
  return why;
}

const libsslFuncs& libssl() { return libsslTable; }

// An address split for dialing and for the request line; path also carries the query, and host has
// no IPv6 brackets.
struct target {
  bool tls = false;
  std::string host, port, path;
};

std::optional<target> splitURL(std::string_view url) {
  target t;
  if (url.starts_with("https://")) {
    t.tls = true;
    url.remove_prefix(8);
    t.port = "443";
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
    t.port = "80";
  } else {
    return std::nullopt;
  }
  const size_t slash = url.find_first_of("/?#");
  std::string_view hostport = url.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (path.front() != '/') path = "/" + path;
  path = path.substr(0, path.find('#'));
  t.path = path;
  if (hostport.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in addresses
  // An IPv6 host has colons of its own, so the brackets mark its end: "[::1]:8080" gives host
  // "::1" and port "8080". Only a colon may follow the closing bracket.
  if (hostport.starts_with('[')) {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(hostport.substr(1, close - 1));
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return std::nullopt;
      t.port = std::string(hostport.substr(close + 2));
    }
  } else if (const size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    t.host = std::string(hostport.substr(0, colon));
    t.port = std::string(hostport.substr(colon + 1));
  } else {
    t.host = std::string(hostport);
  }
  // The host and path are pasted into the request text, where a space or line break would change
  // its structure, so such addresses are refused.
  if (t.host.empty() || t.port.empty() || t.path.find_first_of("\r\n \t") != std::string::npos ||
      t.host.find_first_of("\r\n \t/") != std::string::npos)
    return std::nullopt;
  return t;
}

bool loopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

errs::Error errnoError(const std::string& what, int e) {
  auto n = std::make_shared<NetError>(what + ": " + std::strerror(e));
  n->Errno = e;
  n->Timeout = e == ETIMEDOUT;
  return errs::Error(std::move(n));
}

// Sets Timeout but not Deadline, which tells the connection's own limits apart from the context's
// deadline as reported by Err.
errs::Error timeoutError(const std::string& what) {
  auto n = std::make_shared<NetError>(what + ": i/o timeout");
  n->Timeout = true;
  return errs::Error(std::move(n));
}

// One connection; every wait is bounded by the context and the request's own limit.
class conn {
 public:
  // Folding the context's deadline into limit_ leaves wait with one time to compute from; phase_
  // can only tighten it.
  conn(const Context& ctx, Context::Clock::time_point limit, const ClientOptions& o)
      : ctx_(ctx), limit_(std::min(limit, ctx.Deadline())), o_(o) {}
  // The TLS session goes first because its shutdown still writes to the socket. SSL_set_fd does
  // not pass on ownership of the descriptor, so it is closed here. Each member is tested, since
  // open can fail at any stage.
  ~conn() {
    if (ssl_) {
      libssl().SSL_shutdown(ssl_);
      libssl().SSL_free(ssl_);
    }
    if (sslctx_) libssl().SSL_CTX_free(sslctx_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Waits until the socket is ready for the events; the context's or the limit's error.
  // Bounds the waits until it is called again with time_point::max() (the response head).
  void phaseLimit(Context::Clock::time_point at) { phase_ = at; }

  // Polls in slices of at most 100 ms, because cancelling sets a flag and does not wake poll. With
  // 250 ms left it sleeps 100 ms, then looks at the flags and the clock again.
  errs::Status wait(short events, const char* what) {
    for (;;) {
      if (auto e = ctx_.Err()) return std::unexpected(e);
      const auto now = Context::Clock::now();
      const auto until = std::min(limit_, phase_);
      if (now >= until) return std::unexpected(timeoutError(what));
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
      pollfd p{fd_, events, 0};
      // The cast to milliseconds rounds down, so with 0.4 ms left it gives 0 and poll would return
      // at once, spinning until the limit. Adding one makes it sleep 1 ms instead.
      const int r = ::poll(&p, 1, int(std::min<int64_t>(left + 1, 100)));
      // An error or hang-up on the socket also counts as ready; the socket call that follows then
      // reports what happened.
      if (r > 0) return {};
      if (r < 0 && errno != EINTR) return std::unexpected(errnoError(what, errno));
    }
  }

  errs::Status open(const target& t) {
    if (o_.Dial) {
      auto fd = o_.Dial(ctx_, t.host, t.port);
      if (!fd) return std::unexpected(fd.error());
      // Stored before anything else can fail, so the destructor closes the dialed socket too. The
      // flags set next matter because read and write rely on EAGAIN to reach wait; a blocking
      // socket would hold them past their limits.
      fd_ = *fd;
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
      return t.tls ? startTLS(t) : errs::Status{};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (int e = ::getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &res); e != 0) {
      auto n = std::make_shared<NetError>("lookup " + t.host + ": " + ::gai_strerror(e));
      n->Lookup = true;
      n->Temporary = e == EAI_AGAIN;
      return std::unexpected(errs::Error(std::move(n)));
    }
    // Starts as a refusal so that there is an error to return even when no address gets as far as
    // a connection attempt.
    errs::Error last = errnoError("dial tcp " + t.host + ":" + t.port, ECONNREFUSED);
    // Addresses are tried in the resolver's order. A connected socket leaves fd_ non-negative,
    // which ends the loop; a refused one is closed and sets it back to -1 for the next.
    for (addrinfo* a = res; a && fd_ < 0; a = a->ai_next) {
      fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd_ < 0) continue;
      int rc = ::connect(fd_, a->ai_addr, a->ai_addrlen);
      // A non-blocking connect is still under way here. The socket turns writable when it
      // finishes, whether it worked or not, and SO_ERROR then holds the outcome. A time-out or
      // cancellation during the wait ends the whole dial, not just this address.
      if (rc != 0 && errno == EINPROGRESS) {
        if (auto ok = wait(POLLOUT, "dial tcp"); !ok) {
          ::freeaddrinfo(res);
          return ok;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        // Puts the late result where an immediate failure leaves its own, so the branch below
        // reads errno for both.
        errno = err;
      }
      if (rc != 0) {
        // The error is built before the close, which may overwrite errno.
        last = errnoError("dial tcp " + t.host + ":" + t.port, errno);
        ::close(fd_);
        fd_ = -1;
      }
    }
    ::freeaddrinfo(res);
    if (fd_ < 0) return std::unexpected(last);
    if (!t.tls) return {};
    return startTLS(t);
  }

  // Needs fd_ connected and non-blocking. A failure leaves what was created in the members for the
  // destructor to free.
  errs::Status startTLS(const target& t) {
    // The peer must prove it is the host: its chain is checked against the system's
    // certificates and its name against the host.
    if (const std::string& why = loadLibssl(); !why.empty())
      return std::unexpected(errs::Plain("cannot start TLS: " + why));
    const libsslFuncs& tls = libssl();
    sslctx_ = tls.SSL_CTX_new(tls.TLS_client_method());
    if (!sslctx_) return std::unexpected(errs::Plain("cannot start TLS"));
    if (o_.CAFile.empty())
      tls.SSL_CTX_set_default_verify_paths(sslctx_);
    else if (tls.SSL_CTX_load_verify_locations(sslctx_, o_.CAFile.c_str(), nullptr) != 1)
      return std::unexpected(errs::Plain("cannot read the trusted roots " + o_.CAFile));
    tls.SSL_CTX_set_verify(sslctx_, SSL_VERIFY_PEER, nullptr);
    // SSL_CTX_set_min_proto_version is a macro over SSL_CTX_ctrl, so the call is spelled out to go
    // through the table. The same holds for the host name set with SSL_ctrl below.
    tls.SSL_CTX_ctrl(sslctx_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    ssl_ = tls.SSL_new(sslctx_);
    tls.SSL_set_fd(ssl_, fd_);
    // Sends the host name in the handshake, so a server with several names can choose the matching
    // certificate.
    tls.SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(t.host.c_str()));
    // Chain checking alone would accept a valid certificate issued for some other host; this ties
    // the check to the name being dialed.
    tls.SSL_set1_host(ssl_, t.host.c_str());
    for (;;) {
      const int r = tls.SSL_connect(ssl_);
      if (r == 1) break;
      const int e = tls.SSL_get_error(ssl_, r);
      // The handshake goes both ways, so the library says which direction it is stuck on, and
      // SSL_connect is called again once the socket is ready for it.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (auto ok = wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "tls handshake"); !ok) return ok;
        continue;
      }
      // The preset text stays when the library has queued no error of its own.
      char buf[256] = "handshake failed";
      if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, buf, sizeof buf);
      // The error queue belongs to the thread and SSL_get_error consults it, so leftovers could
      // distort the result of a later TLS call.
      ERR_clear_error();
      return std::unexpected(errs::Plain("tls: " + t.host + ": " + buf));
    }
    return {};
  }

  // Sends may take only part of the text, so the loop drops what was accepted and goes on until
  // nothing is left.
  errs::Status write(std::string_view s) {
    while (!s.empty()) {
      long n;
      if (ssl_) {
        // After a want-read or want-write the loop comes back with s unchanged, as the library
        // expects a retried write to repeat the same data.
        n = libssl().SSL_write(ssl_, s.data(), int(s.size()));
        if (n <= 0) {
          const int e = libssl().SSL_get_error(ssl_, int(n));
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (auto ok = wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "write"); !ok) return ok;
            continue;
          }
          return std::unexpected(errnoError("write", ECONNRESET));
        }
      } else {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the process; with it the call fails with EPIPE.
        n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) {
            if (auto ok = wait(POLLOUT, "write"); !ok) return ok;
            continue;
          }
          return std::unexpected(errnoError("write", errno));
        }
      }
      s.remove_prefix(size_t(n));
    }
    return {};
  }

  // Bytes read, 0 at the end of the stream.
  errs::Result<size_t> read(char* buf, size_t n) {
    for (;;) {
      // Checked on each call, since a peer that keeps data ready would let reads succeed without
      // ever passing through wait.
      if (auto e = ctx_.Err()) return std::unexpected(e);
      if (ssl_) {
        // Reads first and polls only when told to: bytes already decrypted inside the library do
        // not make the socket readable, so polling first could stall with data at hand.
        const int r = libssl().SSL_read(ssl_, buf, int(n));
        if (r > 0) return size_t(r);
        const int e = libssl().SSL_get_error(ssl_, r);
        // The peer closed TLS properly, which is the only end of stream reported as 0 on a TLS
        // connection.
        if (e == SSL_ERROR_ZERO_RETURN) return size_t(0);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          if (auto ok = wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, "read"); !ok) return std::unexpected(ok.error());
          continue;
        }
        // A peer that closes without a TLS close notification ends the data early.
        ERR_clear_error();
        return std::unexpected(Net("unexpected EOF", [](NetError& x) { x.UnexpectedEOF = true; }));
      }
      const ssize_t r = ::recv(fd_, buf, n, 0);
      // 0 means the peer closed its side. Whether that is a normal end or comes too early is
      // decided by the caller, which knows the expected length.
      if (r >= 0) return size_t(r);
      if (errno == EAGAIN || errno == EINTR) {
        if (auto ok = wait(POLLIN, "read"); !ok) return std::unexpected(ok.error());
        continue;
      }
      return std::unexpected(errnoError("read", errno));
    }
  }

 private:
  // The copy shares the cancel flags with the caller's context, so cancelling still stops a body
  // that is being read after Get has returned.
  Context ctx_;
  Context::Clock::time_point limit_;
  Context::Clock::time_point phase_ = Context::Clock::time_point::max();
  ClientOptions o_;  // a copy: a body may outlive its client
  int fd_ = -1;
  SSL_CTX* sslctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// The body of one response: what followed the head, then the connection.
class body final : public Body {
 public:
  // rest holds body bytes that arrived together with the head; raw hands them out before it
  // touches the connection.
  body(std::unique_ptr<conn> c, std::string rest, int64_t length, bool chunked)
      : c_(std::move(c)), buf_(std::move(rest)), left_(length), chunked_(chunked) {}

  // Returns at most what the current chunk or the remaining length allows, and often less than
  // asked for. After the end it keeps returning 0.
  errs::Result<size_t> Read(std::span<char> out) override {
    if (done_ || out.empty()) return size_t(0);
    if (chunked_) {
      if (chunkLeft_ == 0) {
        // Each chunk's data is followed by a line break that is not counted in its size. It is
        // consumed before the next size line, and first_ skips that step where no chunk has come
        // before.
        if (!first_) {
          auto crlf = line();
          if (!crlf) return std::unexpected(crlf.error());
        }
        first_ = false;
        auto l = line();
        if (!l) return std::unexpected(l.error());
        std::string_view sz = *l;
        // Drops chunk extensions: "6;x=1" becomes "6". The rest must be hexadecimal to its last
        // character, so an empty size or "1G" is malformed.
        sz = sz.substr(0, sz.find(';'));
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(sz.data(), sz.data() + sz.size(), n, 16);
        // The cap of 2^62 keeps the size within int64_t for the cast to chunkLeft_.
        if (ec != std::errc() || p != sz.data() + sz.size() || n > (uint64_t(1) << 62))
          return std::unexpected(errs::Plain("malformed chunked encoding"));
        // Trailers after the last chunk are left unread, which does no harm as the connection
        // serves a single request.
        if (n == 0) {
          done_ = true;
          return size_t(0);
        }
        chunkLeft_ = int64_t(n);
      }
      auto got = raw(out.first(size_t(std::min<int64_t>(chunkLeft_, int64_t(out.size())))));
      if (!got) return got;
      if (*got == 0) return std::unexpected(Net("unexpected EOF", [](NetError& x) { x.UnexpectedEOF = true; }));
      chunkLeft_ -= int64_t(*got);
      return got;
    }
    if (left_ == 0) {
      done_ = true;
      return size_t(0);
    }
    const size_t want = left_ > 0 ? size_t(std::min<int64_t>(left_, int64_t(out.size()))) : out.size();
    auto got = raw(out.first(want));
    if (!got) return got;
    // The connection ended. With a promised length still outstanding the data was cut short; with
    // left_ at -1 this is how the body is meant to end.
    if (*got == 0) {
      if (left_ > 0) return std::unexpected(Net("unexpected EOF", [](NetError& x) { x.UnexpectedEOF = true; }));
      done_ = true;
      return size_t(0);
    }
    if (left_ > 0) left_ -= int64_t(*got);
    return got;
  }

 private:
  errs::Result<size_t> raw(std::span<char> out) {
    if (!buf_.empty()) {
      const size_t n = std::min(out.size(), buf_.size());
      std::memcpy(out.data(), buf_.data(), n);
      buf_.erase(0, n);
      return n;
    }
    return c_->read(out.data(), out.size());
  }
  // Takes one byte at a time so that nothing beyond the line break is consumed, as chunk data may
  // follow directly. The length cap stops a peer that sends no line break from growing the string
  // without end.
  errs::Result<std::string> line() {
    std::string l;
    for (;;) {
      char c;
      auto n = raw(std::span(&c, 1));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(Net("unexpected EOF", [](NetError& x) { x.UnexpectedEOF = true; }));
      if (c == '\n') break;
      if (c != '\r') l += c;
      if (l.size() > 4096) return std::unexpected(errs::Plain("malformed chunked encoding"));
    }
    return l;
  }

  std::unique_ptr<conn> c_;
  std::string buf_;
  int64_t left_;  // -1: until the connection ends
  bool chunked_;
  bool first_ = true, done_ = false;
  int64_t chunkLeft_ = 0;
};

std::string_view reasonOf(std::string_view line) {
  // "HTTP/1.1 404 Not Found": the code and the phrase.
  const size_t sp = line.find(' ');
  return sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
}

// The address a redirect's Location names, relative to the request's address.
std::string resolve(const std::string& base, const std::string& loc) {
  if (loc.starts_with("http://") || loc.starts_with("https://")) return loc;
  const size_t scheme = base.find("://");
  const size_t hostEnd = base.find('/', scheme + 3);
  const std::string origin = base.substr(0, hostEnd);
  // Such a location names a host but no scheme, so the base's "https:" or "http:" is put before
  // it.
  if (loc.starts_with("//")) return base.substr(0, scheme + 1) + loc;
  if (loc.starts_with('/')) return origin + loc;
  std::string path = hostEnd == std::string::npos ? "/" : base.substr(hostEnd);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + loc;
}

class client final : public Client {
 public:
  explicit client(ClientOptions o) : o_(std::move(o)) {}

  errs::Result<Response> Get(const Context& ctx, const std::string& url, std::span<const Header> headers) override {
    // Computed once, so the time-out covers all redirects and the final body together instead of
    // starting again at each hop.
    const auto limit = o_.Timeout > Context::Clock::duration::zero() ? Context::Clock::now() + o_.Timeout
                                                                      : Context::Clock::time_point::max();
    std::string at = url;
    for (int hop = 0;; ++hop) {
      // Each hop passes through once, so a redirect target must meet the same scheme and loopback
      // rules as the first address.
      auto r = once(ctx, limit, at, headers);
      if (!r) return r;
      const int s = r->Status;
      const std::string loc = r->Get("Location");
      if ((s != 301 && s != 302 && s != 303 && s != 307 && s != 308) || loc.empty() || o_.MaxRedirects <= 0) return r;
      // With a maximum of 10, hops 0 to 9 are sent, and a tenth answer that still redirects is the
      // error.
      if (hop == o_.MaxRedirects - 1)
        return std::unexpected(errs::Plain("Get \"" + url + "\": stopped after " + std::to_string(o_.MaxRedirects) + " redirects"));
      // Resolved against the address just requested, not the original one, because an earlier
      // redirect may have changed the host.
      at = resolve(at, loc);
    }
  }

 private:
  errs::Result<Response> once(const Context& ctx, Context::Clock::time_point limit, const std::string& url,
                              std::span<const Header> headers) {
    auto t = splitURL(url);
    if (!t) return std::unexpected(errs::Plain("not an http or https address: " + url));
    // Plain HTTP only to this machine: elsewhere nothing proves who answers.
    if (!t->tls && (!o_.LoopbackHTTP || !loopbackHost(t->host)))
      return std::unexpected(errs::Plain("the address must be https: " + url));
    // Held by pointer so it can move into the body at the end; an early return on the way destroys
    // it and closes the socket.
    auto c = std::make_unique<conn>(ctx, limit, o_);
    if (auto ok = c->open(*t); !ok) return std::unexpected(ok.error());
    // Puts back the brackets that splitURL removed, without which an IPv6 host and its port could
    // not be told apart.
    const std::string host = t->host.find(':') != std::string::npos ? "[" + t->host + "]" : t->host;
    const bool defaultPort = t->port == (t->tls ? "443" : "80");
    // Closing after the answer spares any connection reuse, and asking for identity encoding
    // matters because nothing here decompresses a body.
    std::string req = "GET " + t->path + " HTTP/1.1\r\nHost: " + host + (defaultPort ? "" : ":" + t->port) +
                      "\r\nUser-Agent: vorn-update\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    for (const Header& h : headers) {
      // A line break would start a new header line, and a colon inside a name would move the point
      // where the value begins.
      if (h.Name.find_first_of("\r\n:") != std::string::npos || h.Value.find_first_of("\r\n") != std::string::npos)
        return std::unexpected(errs::Plain("invalid header " + h.Name));
      req += h.Name + ": " + h.Value + "\r\n";
    }
    req += "\r\n";
    if (auto ok = c->write(req); !ok) return std::unexpected(ok.error());
    if (o_.HeaderTimeout > Context::Clock::duration::zero()) c->phaseLimit(Context::Clock::now() + o_.HeaderTimeout);
    std::string head;
    char buf[16384];
    size_t end;
    // Searches the collected text, not just the latest piece, so an end marker split between two
    // reads is still found.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      if (head.size() > 65536) return std::unexpected(errs::Plain("the answer of " + t->host + " is not HTTP"));
      auto n = c->read(buf, sizeof buf);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::unexpected(Net("unexpected EOF", [](NetError& x) { x.UnexpectedEOF = true; }));
      head.append(buf, *n);
    }
    // The head is complete, so its time limit is lifted; the body is then bounded by the request
    // limit and the context.
    c->phaseLimit(Context::Clock::time_point::max());
    // A read may run past the blank line. Those bytes belong to the body and are saved before head
    // is cut.
    std::string rest = head.substr(end + 4);
    head.resize(end);
    Response r;
    std::string_view h = head;
    const size_t eol = h.find("\r\n");
    const std::string_view status = h.substr(0, eol);
    if (!status.starts_with("HTTP/1.")) return std::unexpected(errs::Plain("the answer of " + t->host + " is not HTTP"));
    r.StatusText = std::string(reasonOf(status));
    {
      const std::string_view code = std::string_view(r.StatusText).substr(0, 3);
      auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), r.Status);
      if (ec != std::errc() || code.size() != 3) return std::unexpected(errs::Plain("the answer of " + t->host + " is not HTTP"));
    }
    h = eol == std::string_view::npos ? std::string_view() : h.substr(eol + 2);
    while (!h.empty()) {
      const size_t e = h.find("\r\n");
      const std::string_view l = h.substr(0, e);
      h = e == std::string_view::npos ? std::string_view() : h.substr(e + 2);
      const size_t colon = l.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view v = l.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      r.Headers.push_back(Header{std::string(l.substr(0, colon)), std::string(v)});
    }
    // -1 means no length was given, so the body runs until the connection ends.
    int64_t length = -1;
    if (const std::string cl = r.Get("Content-Length"); !cl.empty()) {
      auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), length);
      if (ec != std::errc() || p != cl.data() + cl.size() || length < 0)
        return std::unexpected(errs::Plain("the answer of " + t->host + " has a bad length"));
    }
    const std::string te = vorn::core::strs::LowerASCII(r.Get("Transfer-Encoding"));
    const bool chunked = te.find("chunked") != std::string::npos;
    // These statuses carry no body, though a 304 may state the length the full answer would have
    // had; waiting for it would fail.
    if (r.Status == 304 || r.Status == 204 || (r.Status >= 100 && r.Status < 200)) length = 0;
    // Chunked framing overrides any Content-Length. The body takes over the connection, which
    // closes when the body is destroyed.
    r.Body = std::make_unique<body>(std::move(c), std::move(rest), chunked ? -1 : length, chunked);
    return r;
  }

  ClientOptions o_;
};

}  // namespace httpdetail

std::shared_ptr<Client> NewClient(Context::Clock::duration timeout) {
  ClientOptions o;
  o.Timeout = timeout;
  return NewClient(std::move(o));
}

std::shared_ptr<Client> NewClient(ClientOptions o) { return std::make_shared<httpdetail::client>(std::move(o)); }

}  // namespace vorn::update
