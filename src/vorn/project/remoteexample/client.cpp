// The remote-example HTTPS client, on the updater's TLS client: no proxy, connections
// only to the addresses a name resolved to and that were checked as public (the name is
// resolved once, and exactly those addresses are dialled), redirects judged here and
// followed only within the request's origin, bodies in identity encoding and bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "vorn/project/remoteexample/internal.hpp"

namespace vorn::project::remoteexample {

namespace internal {

namespace {

using namespace std::chrono_literals;

// An address range: the leading bits of a 16-byte address. IPv4 ranges are stored in mapped form,
// so one comparison serves both families.
struct prefix {
  in6_addr net;
  int bits;
};

// The text has to be a valid literal, because the result of the parse is not looked at.
prefix v6(const char* text, int bits) {
  prefix p{};
  ::inet_pton(AF_INET6, text, &p.net);
  p.bits = bits;
  return p;
}

// An IPv4 range as its mapped IPv6 range.
prefix v4(const char* text, int bits) {
  prefix p{};
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  p.net.s6_addr[10] = p.net.s6_addr[11] = 0xff;
  std::memcpy(&p.net.s6_addr[12], &a, 4);
  p.bits = 96 + bits;
  return p;
}

// Compares byte by byte and masks the byte in which the range ends. For fe80:: with 10 bits, byte
// 0 is compared whole, byte 1 has 2 bits left and gets the mask 0xc0, and at byte 2 nothing is
// left, so the address is inside. A range of 128 bits runs through the whole loop.
bool within(const in6_addr& a, const prefix& p) {
  for (int i = 0; i < 16; ++i) {
    const int left = p.bits - i * 8;
    if (left <= 0) return true;
    const uint8_t mask = left >= 8 ? 0xff : uint8_t(0xff << (8 - left));
    if ((a.s6_addr[i] & mask) != (p.net.s6_addr[i] & mask)) return false;
  }
  return true;
}

// Everything that may not be contacted, in the order of the rules: outside global
// unicast, private, then the special-purpose ranges.
const std::vector<prefix>& refusedRanges() {
  static const std::vector<prefix> r = {
      // not global unicast
      v4("0.0.0.0", 32), v4("255.255.255.255", 32), v4("127.0.0.0", 8), v4("224.0.0.0", 4), v4("169.254.0.0", 16),
      v6("::", 128), v6("::1", 128), v6("ff00::", 8), v6("fe80::", 10),
      // private
      v4("10.0.0.0", 8), v4("172.16.0.0", 12), v4("192.168.0.0", 16), v6("fc00::", 7),
      // special purpose
      v4("0.0.0.0", 8), v4("192.88.99.0", 24), v4("100.64.0.0", 10), v4("192.0.0.0", 24), v4("192.0.2.0", 24),
      v4("198.18.0.0", 15), v4("198.51.100.0", 24), v4("203.0.113.0", 24), v4("240.0.0.0", 4),
      v6("2001:db8::", 32), v6("2001::", 32), v6("2002::", 16), v6("64:ff9b::", 96), v6("64:ff9b:1::", 48),
      v6("100::", 64)};
  return r;
}

std::string addressText(const in6_addr& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    ::inet_ntop(AF_INET, &a.s6_addr[12], buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, &a, buf, sizeof buf);
  }
  return buf;
}

}  // namespace

// Walks the chain of causes and lets the first NetError decide. An empty result tells the caller
// to keep the error's own text; that is the answer for a cancelled request, for an unlisted errno
// without a timeout, and for a chain without a NetError.
std::string unreachable(const errs::Error& err) {
  for (errs::Error e = err; e; e = e.Unwrap()) {
    const auto* n = dynamic_cast<const update::NetError*>(e.node().get());
    if (n == nullptr) continue;
    if (n->Canceled) return {};
    if (n->Lookup) return "the name is not known, or this computer is offline";
    switch (n->Errno) {
      case ECONNREFUSED: return "the server refused the connection";
      case ENETUNREACH:
      case ENETDOWN: return "there is no network connection";
      case EHOSTUNREACH: return "the server cannot be reached from this network";
      default: break;
    }
    // Reached for errno values not listed above. An ETIMEDOUT from errnoText arrives here, because
    // that function also sets Timeout.
    if (n->Timeout || n->Deadline) return "the server did not answer in time";
    return {};
  }
  return {};
}

namespace {

// The error number is passed in rather than read from errno, since a close between the failure and
// this call may overwrite errno.
errs::Error errnoText(const std::string& what, int e) {
  auto n = std::make_shared<update::NetError>(what + ": " + std::strerror(e));
  n->Errno = e;
  n->Timeout = e == ETIMEDOUT;
  return errs::Error(std::move(n));
}

}  // namespace

// Other 3xx answers, such as 304, are not followed and fail in get as a status other than 200.
bool redirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// An IPv6 address must first lie in 2000::/3, so 3000::1 can pass and 4000::1 cannot. Mapped IPv4
// addresses begin with zero bytes and would fail that test, so they are judged by the refused
// ranges alone.
bool publicIP(const in6_addr& a) {
  const bool mapped = IN6_IS_ADDR_V4MAPPED(&a);
  if (!mapped && !within(a, v6("2000::", 3))) return false;
  for (const prefix& p : refusedRanges())
    if (within(a, p)) return false;
  return true;
}

bool publicIP(std::string_view literal) {
  const std::string s(literal);
  in6_addr a{};
  in_addr four{};
  if (::inet_pton(AF_INET, s.c_str(), &four) == 1) {
    a.s6_addr[10] = a.s6_addr[11] = 0xff;
    std::memcpy(&a.s6_addr[12], &four, 4);
  } else if (::inet_pton(AF_INET6, s.c_str(), &a) != 1) {
    return false;
  }
  return publicIP(a);
}

// getaddrinfo blocks and knows nothing of the context, so the context is checked before and after
// it; a cancellation during the lookup shows once the lookup returns.
errs::Result<std::vector<in6_addr>> systemResolve(const Context& ctx, const std::string& host) {
  if (auto e = ctx.Err()) return std::unexpected(e);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list an address several times, once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int e = ::getaddrinfo(host.c_str(), nullptr, &hints, &res); e != 0) {
    auto n = std::make_shared<update::NetError>("lookup " + host + ": " + ::gai_strerror(e));
    n->Lookup = true;
    n->Temporary = e == EAI_AGAIN;
    return std::unexpected(errs::Error(std::move(n)));
  }
  std::vector<in6_addr> out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    in6_addr x{};
    if (a->ai_family == AF_INET) {
      // IPv4 results take the mapped form that publicIP and tcpConnect expect.
      x.s6_addr[10] = x.s6_addr[11] = 0xff;
      std::memcpy(&x.s6_addr[12], &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      x = reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
    } else {
      // Entries of other families are dropped, so the list can end up empty; publicDial turns that
      // into an error.
      continue;
    }
    out.push_back(x);
  }
  ::freeaddrinfo(res);
  if (auto e = ctx.Err()) return std::unexpected(e);
  return out;
}

// On success the caller owns the returned descriptor, which is still in non-blocking mode. Each
// failure after the socket is opened closes it first.
errs::Result<int> tcpConnect(const Context& ctx, const in6_addr& a, const std::string& port) {
  const bool four = IN6_IS_ADDR_V4MAPPED(&a);
  const std::string target = four ? addressText(a) + ":" + port : "[" + addressText(a) + "]:" + port;
  sockaddr_storage ss{};
  socklen_t len;
  const int portNumber = std::atoi(port.c_str());
  if (four) {
    auto* s = reinterpret_cast<sockaddr_in*>(&ss);
    s->sin_family = AF_INET;
    s->sin_port = htons(uint16_t(portNumber));
    std::memcpy(&s->sin_addr, &a.s6_addr[12], 4);
    len = sizeof *s;
  } else {
    auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(uint16_t(portNumber));
    s->sin6_addr = a;
    len = sizeof *s;
  }
  const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errnoText("dial tcp " + target, errno));
  // Keepalive probes start after 30 seconds of silence and repeat every 30 seconds.
  const int on = 1, idle = 30;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0) return fd;
  if (errno != EINPROGRESS) {
    // Saved before close, which may change errno.
    const int e = errno;
    ::close(fd);
    return std::unexpected(errnoText("dial tcp " + target, e));
  }
  // The attempt ends after 15 seconds or at the context's deadline, whichever comes first.
  const auto until = std::min(Context::Clock::now() + 15s, ctx.Deadline());
  for (;;) {
    if (auto e = ctx.Err()) {
      ::close(fd);
      return std::unexpected(e);
    }
    const auto now = Context::Clock::now();
    if (now >= until) {
      ::close(fd);
      return std::unexpected(errnoText("dial tcp " + target, ETIMEDOUT));
    }
    pollfd p{fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // Waits at most 100 ms at a time so that a cancelled context is noticed soon. The added
    // millisecond makes up for the rounding down: with 0.4 ms left the wait is 1 ms and not 0,
    // which would spin.
    const int r = ::poll(&p, 1, int(std::min<int64_t>(left + 1, 100)));
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      // A socket becomes ready when the connect has failed as well as when it has succeeded;
      // SO_ERROR tells the two apart.
      int err = 0;
      socklen_t l = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
      if (err == 0) return fd;
      ::close(fd);
      return std::unexpected(errnoText("dial tcp " + target, err));
    }
  }
  const int e = errno;
  ::close(fd);
  return std::unexpected(errnoText("dial tcp " + target, e));
}

errs::Result<int> publicDial(const Context& ctx, const std::string& host, const std::string& port,
                             const Resolver& resolve, const Connector& connect) {
  if (host.empty() || port.empty()) return std::unexpected(errs::Plain("address " + host + ":" + port + ": missing port in address"));
  auto addrs = resolve(ctx, host);
  if (!addrs) return std::unexpected(addrs.error());
  if (addrs->empty()) return std::unexpected(errs::Plain("host has no addresses"));
  for (const in6_addr& a : *addrs)
    if (!publicIP(a)) return std::unexpected(errs::Plain("remote examples cannot access a non-public address"));
  // Addresses are tried in the resolver's order until one connects. If none does, the last failure
  // is returned; it is set because the list is not empty here.
  errs::Error last;
  for (const in6_addr& a : *addrs) {
    auto fd = connect(ctx, a, port);
    if (fd) return fd;
    last = fd.error();
  }
  return std::unexpected(last);
}

}  // namespace internal

namespace {

using namespace std::chrono_literals;

// Holds one of a host's at most four connections for the time of a request.
class hostSlots {
 public:
  // Gives the slot back when destroyed. It cannot be copied, because a second destructor would
  // lower the count twice, and it must not outlive the hostSlots it points to.
  class held {
   public:
    held(hostSlots* s, std::string host) : s_(s), host_(std::move(host)) {}
    held(const held&) = delete;
    ~held() {
      std::lock_guard l(s_->mu_);
      --s_->busy_[host_];
      // One condition variable serves all hosts, so waking a single waiter could pick one that
      // waits for a different host.
      s_->cv_.notify_all();
    }

   private:
    hostSlots* s_;
    std::string host_;
  };

  // Waits in steps of 50 ms, because a cancelled context does not signal the condition variable.
  // The context is looked at only while the host is full; a free slot is handed out without asking
  // it.
  errs::Result<std::unique_ptr<held>> take(const Context& ctx, const std::string& host) {
    std::unique_lock l(mu_);
    while (busy_[host] >= 4) {
      if (auto e = ctx.Err()) return std::unexpected(e);
      cv_.wait_for(l, 50ms);
    }
    ++busy_[host];
    return std::make_unique<held>(this, host);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> busy_;
};

// FetchManifest runs approve, get, ParseManifest and CheckEngine in that order, and CheckUpdate
// builds on it. get checks the form of an address but not its approval, so a caller has to settle
// that first. Requests share the slots, while the policy stays as it was at construction.
class client final : public Client {
 public:
  client(Policy p, internal::ClientHooks hooks) : policy_(std::move(p)) {
    update::ClientOptions o;
    o.HeaderTimeout = 15s;
    // The HTTP client hands redirects back unfollowed, so that get can judge each target itself.
    o.MaxRedirects = 0;
    o.LoopbackHTTP = false;
    o.CAFile = std::move(hooks.CAFile);
    // A supplied Dial takes the place of publicDial and its address check, which is how the tests
    // reach a loopback server.
    o.Dial = hooks.Dial ? std::move(hooks.Dial) : [](const Context& ctx, const std::string& host, const std::string& port) {
      return internal::publicDial(ctx, host, port, internal::systemResolve, internal::tcpConnect);
    };
    http_ = update::NewClient(std::move(o));
  }

  const Policy& policy() const override { return policy_; }
  void Close() override {}  // every connection ends with its request

  // The origin derived from the address is compared as text with the trusted ones and then with
  // the confirmed one, so a confirmation with another spelling does not count. An empty
  // confirmation matches nothing, as an origin is not empty.
  errs::Result<internal::URL> approve(std::string_view url, std::string_view confirmed) const {
    auto u = internal::httpsURL(url);
    if (!u) return u;
    const std::string origin = internal::originOf(*u);
    for (const std::string& t : policy_.TrustedOrigins)
      if (t == origin) return u;
    if (origin == confirmed) return u;
    return std::unexpected(errs::Plain("explicit confirmation required for origin " + origin));
  }

  // Passes the body to write piece by piece and returns its length. Pieces may already have been
  // written when an error is returned, so the caller has to discard them on failure.
  errs::Result<int64_t> get(const Context& outer, std::string_view url, int64_t limit,
                            const std::function<errs::Status(std::string_view)>& write) override {
    auto start = internal::httpsURL(url);
    if (!start) return std::unexpected(start.error());
    const std::string origin = internal::originOf(*start);
    // The 90 seconds cover the whole call: waiting for slots, the redirects and the body.
    const Context ctx = outer.WithTimeout(90s);
    // Errors name the address first asked for, while at moves along with the redirects.
    const std::string first(url);
    internal::URL at = *start;
    // A network failure is said in the user's words (offline, a name that is not known,
    // a server that does not answer); the system's text stays attached as the cause.
    const auto failed = [&](const errs::Error& e) {
      if (std::string why = internal::unreachable(e); !why.empty())
        return errs::Plain("cannot reach " + at.Host + ": " + why, e);
      return errs::Plain("Get \"" + first + "\": " + e.Text(), e);
    };
    update::Response r;
    std::unique_ptr<hostSlots::held> held;  // released when get returns
    for (int redirects = 0;;) {
      // The slot is given back before the next is taken. Redirects stay on one host, so four
      // requests that each held a slot while waiting for another would block one another until
      // their time ran out.
      held.reset();
      auto slot = slots_.take(ctx, at.Host);
      if (!slot) return std::unexpected(failed(slot.error()));
      held = std::move(*slot);
      auto got = http_->Get(ctx, internal::format(at), {});
      if (!got) return std::unexpected(failed(got.error()));
      const std::string loc = got->Get("Location");
      // A redirect status without a Location is taken as the final answer and then fails the check
      // for 200.
      if (!internal::redirectStatus(got->Status) || loc.empty()) {
        r = std::move(*got);
        break;
      }
      // Three redirects are followed and the fourth is refused.
      if (++redirects > 3) return std::unexpected(failed(errs::Plain("too many redirects")));
      auto ref = internal::parseURL(loc);
      if (!ref) return std::unexpected(failed(errs::Plain("cross-origin or unsafe redirect rejected")));
      // A relative target is resolved against the current address, not the first one: "r3"
      // received from /r2 leads to /r3. The result then passes through httpsURL, so it meets the
      // same rules as a starting address.
      const internal::URL next = internal::resolveReference(at, *ref);
      auto checked = internal::httpsURL(internal::format(next));
      if (!checked || internal::originOf(*checked) != origin)
        return std::unexpected(failed(errs::Plain("cross-origin or unsafe redirect rejected")));
      at = *checked;
    }
    if (r.Status != 200)
      return std::unexpected(errs::Plain("HTTPS request failed with status " + std::to_string(r.Status)));
    // Refuses an oversized body before reading it. A missing or unreadable length is no error
    // here, because the loop below counts the bytes anyway.
    if (const std::string cl = r.Get("Content-Length"); !cl.empty()) {
      char* end = nullptr;
      const long long n = std::strtoll(cl.c_str(), &end, 10);
      if (end && *end == 0 && n > limit) return std::unexpected(errs::Plain("response exceeds limit"));
    }
    // The comparison is case-sensitive, so "Identity" is refused as well. The limit counts bytes
    // as received, and an encoded body could grow past it when decoded.
    if (const std::string enc = r.Get("Content-Encoding"); !enc.empty() && enc != "identity")
      return std::unexpected(errs::Plain("encoded HTTP response rejected"));
    int64_t total = 0;
    std::vector<char> buf(64 << 10);
    // Reads up to one byte more than the limit, to tell a full body from one that is too long.
    // With a limit of 100, a body of 100 bytes ends with an empty read and passes, while one of
    // 101 brings total to 101 and is refused. The writer may thus be given limit + 1 bytes.
    while (total <= limit) {
      const size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), limit + 1 - total));
      auto n = r.Body->Read(std::span(buf.data(), want));
      if (!n) return std::unexpected(errs::Plain(n.error().Text(), n.error()));
      if (*n == 0) break;
      const int64_t keep = std::min<int64_t>(int64_t(*n), limit + 1 - total);
      if (auto ok = write(std::string_view(buf.data(), size_t(keep))); !ok) return std::unexpected(ok.error());
      total += keep;
    }
    if (total > limit) return std::unexpected(errs::Plain("response exceeds limit"));
    return total;
  }

  errs::Result<Manifest> FetchManifest(const Context& ctx, std::string_view url, std::string_view confirmed) override {
    if (auto ok = approve(url, confirmed); !ok) return std::unexpected(ok.error());
    std::string doc;
    const int64_t cap = policy_.Limits.ManifestBytes;
    auto got = get(ctx, url, cap, [&](std::string_view b) -> errs::Status {
      // Keeps the extra byte that get may deliver out of doc, which therefore stays within the
      // cap.
      if (int64_t(doc.size() + b.size()) > cap) return std::unexpected(errs::Plain("response exceeds limit"));
      doc.append(b);
      return {};
    });
    if (!got) return std::unexpected(got.error());
    auto m = ParseManifest(doc, url, policy_.Limits);
    if (!m) return m;
    // A manifest that this engine or its installed modules cannot satisfy is reported as an error
    // instead of being returned.
    if (auto ok = m->CheckEngine(policy_.EngineVersion, policy_.InstalledModules); !ok)
      return std::unexpected(ok.error());
    return m;
  }

  // Fetches the manifest again from the address stored in the copy and compares the two; the copy
  // itself is not changed.
  errs::Result<Update> CheckUpdate(const Context& ctx, std::string_view approvedOrigin, const Copy& copy) override {
    auto m = FetchManifest(ctx, copy.ManifestURL, approvedOrigin);
    if (!m) return std::unexpected(m.error());
    if (m->ExampleID != copy.Manifest.ExampleID || m->Origin != copy.Manifest.Origin)
      return std::unexpected(errs::Plain("remote example identity changed"));
    auto cur = internal::version(copy.Manifest.Version);
    if (!cur) return std::unexpected(cur.error());
    auto remote = internal::version(m->Version);
    if (!remote) return std::unexpected(remote.error());
    // A version number stands for fixed content, so the same version with a different archive hash
    // is an error and not an update.
    if (*cur == *remote && m->Archive.SHA256 != copy.Manifest.Archive.SHA256)
      return std::unexpected(errs::Plain("published version changed its content hash"));
    Update u;
    // An older remote version is no error: a copy at 1.4.0 with 1.2.0 published gives Available
    // false.
    u.Available = *remote > *cur;
    u.Current = copy.Manifest.Version;
    u.Remote = m->Version;
    // Moved last, because u.Remote is taken from m just above.
    u.Manifest = std::move(*m);
    return u;
  }

 private:
  Policy policy_;
  std::shared_ptr<update::Client> http_;
  hostSlots slots_;
};

}  // namespace

// A trusted origin has to equal its own normalized form. approve relies on this when it compares
// origins as plain text; an entry with a trailing slash would otherwise be accepted here and then
// match nothing.
errs::Result<std::shared_ptr<Client>> internal::newClient(Policy p, ClientHooks hooks) {
  p.Limits = normalizeLimits(p.Limits);
  if (auto ok = engineVersion(p.EngineVersion); !ok) return std::unexpected(ok.error());
  for (const std::string& o : p.TrustedOrigins)
    if (auto c = remoteexample::Origin(o); !c || *c != o)
      return std::unexpected(errs::Plain("trust requires an exact HTTPS origin, not a path or wildcard"));
  return std::shared_ptr<Client>(std::make_shared<client>(std::move(p), std::move(hooks)));
}

errs::Result<std::shared_ptr<Client>> NewClient(Policy p) { return internal::newClient(std::move(p), {}); }

}  // namespace vorn::project::remoteexample
