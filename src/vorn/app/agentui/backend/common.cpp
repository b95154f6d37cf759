// The back ends' shared pieces: provider lookup, images of tool results, JSON member
// lookup without regard to case, token redaction, base64, and the endpoint client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agentui::backend {

namespace strs = vorn::core::strs;

errs::Result<std::shared_ptr<Backend>> ForProvider(std::string_view name) {
  if (name.empty() || name == "claude") return NewClaude();
  if (name == "codex") return NewCodex();
  return std::unexpected(errs::Plain("unknown agent provider " + strs::Quote(name)));
}

const Json* Member(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  if (auto it = o.find(key); it != o.end()) return &*it;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    if (strs::EqualFoldASCII(k, key)) return &*it;
  }
  return nullptr;
}

std::string StrOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t IntOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  if (v == nullptr || !v->is_number()) return 0;
  return v->is_number_float() ? strs::SatCast<int64_t>(v->get<double>()) : v->get<int64_t>();
}

bool BoolOf(const Json& o, std::string_view key) {
  const Json* v = Member(o, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string Redact(std::string_view text, std::string_view token) {
  if (token.empty()) return std::string(text);
  std::string out;
  for (;;) {
    const size_t at = text.find(token);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out += "[redacted]";
    text.remove_prefix(at + token.size());
  }
  out.append(text);
  return out;
}

std::string Trimmed(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\v\f");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\v\f") - a + 1));
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::string> Unbase64(std::string_view text) {
  // Standard alphabet, padded to whole groups of four, padding only at the end.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (i + 2 < text.size()) return std::nullopt;
      ++pad;
      continue;
    }
    if (pad > 0) return std::nullopt;
    if (!(std::isalnum((unsigned char)c) || c == '+' || c == '/')) return std::nullopt;
  }
  if (pad > 2) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(size_t(n) - pad);
  return out;
}

namespace {

constexpr size_t kImageEncodedMax = 7340032, kImageMax = 5242880;

// Width and height from a PNG file's signature and header chunk.
bool backendPNGSize(std::string_view png, uint32_t& w, uint32_t& h) {
  static constexpr unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0 || png.substr(12, 4) != "IHDR") return false;
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  w = be(16);
  h = be(20);
  return true;
}

}  // namespace

std::vector<std::string> toolImages(std::string_view content) {
  std::vector<std::string> out;
  Json v = Json::parse(content, nullptr, false);
  if (v.is_discarded()) return out;
  if (!content.empty() && content.front() == '{') {
    const Json* c = Member(v, "content");
    if (c == nullptr) return out;
    v = *c;
  }
  if (!v.is_array()) return out;
  for (const auto& item : v) {
    if (out.size() == 3) break;
    if (StrOf(item, "type") != "image") continue;
    std::string data = StrOf(item, "data"), mime = StrOf(item, "mimeType");
    if (const Json* src = Member(item, "source"); src != nullptr && StrOf(*src, "type") == "base64") {
      data = StrOf(*src, "data");
      mime = StrOf(*src, "media_type");
    }
    if (mime != "image/png" || data.size() > kImageEncodedMax) continue;
    auto png = Unbase64(data);
    uint32_t w = 0, h = 0;
    if (!png || png->size() > kImageMax || !backendPNGSize(*png, w, h)) continue;
    if (w == 0 || h == 0 || w > 16384 || h > 16777216u / w) continue;
    out.push_back(std::move(*png));
  }
  return out;
}

// ---- the endpoint client -------------------------------------------------------------------

namespace {

struct clientURL {
  int port = 0;
  std::string path;
};

std::optional<clientURL> clientParse(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const size_t slash = url.find('/');
  const std::string_view hostport = url.substr(0, slash);
  const size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = hostport.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  auto port = strs::ParseInt(hostport.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return clientURL{int(*port), slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash))};
}

// Waits until fd is ready for ev, in slices, so that a cancelled scope or the deadline
// ends the wait; false with the reason in why.
bool clientReady(int fd, short ev, wait::Scope* ctx, wait::Clock::time_point until, std::string& why) {
  for (;;) {
    if (ctx != nullptr && ctx->Done()) {
      why = ctx->Reason();
      return false;
    }
    const auto now = wait::Clock::now();
    if (now >= until) {
      why = "time limit reached";
      return false;
    }
    pollfd p{fd, ev, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 100)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) {
      why = std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

errs::Result<std::string> Client::CallRawContext(wait::Scope* ctx, std::string_view tool, const Json& args) {
  const int64_t id = ++counter_;
  Json req{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
  const std::string body = req.dump();
  auto u = clientParse(URL);
  if (!u) return std::unexpected(errs::Plain("mcp: the endpoint is not a loopback HTTP address"));
  const auto until = Timeout.count() > 0 ? wait::Clock::now() + Timeout : wait::Clock::time_point::max();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errs::Plain(std::string("mcp: ") + std::strerror(errno)));
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } own{fd};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(u->port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string why;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errs::Plain(std::string("mcp: ") + std::strerror(errno)));
    if (!clientReady(fd, POLLOUT, ctx, until, why)) return std::unexpected(errs::Plain("mcp: " + why));
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) return std::unexpected(errs::Plain(std::string("mcp: ") + std::strerror(soerr)));
  }
  const std::string head = "POST " + u->path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(u->port) +
                           "\r\nAuthorization: Bearer " + Token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string out = head + body;
  for (size_t put = 0; put < out.size();) {
    if (!clientReady(fd, POLLOUT, ctx, until, why)) return std::unexpected(errs::Plain("mcp: " + why));
    const ssize_t n = ::send(fd, out.data() + put, out.size() - put, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::unexpected(errs::Plain(std::string("mcp: ") + std::strerror(errno)));
    put += size_t(n);
  }
  std::string resp;
  char buf[16384];
  for (;;) {
    if (!clientReady(fd, POLLIN, ctx, until, why)) return std::unexpected(errs::Plain("mcp: " + why));
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::unexpected(errs::Plain(std::string("mcp: ") + std::strerror(errno)));
    if (n == 0) break;
    resp.append(buf, size_t(n));
    if (resp.size() > (64u << 20)) return std::unexpected(errs::Plain("mcp: the answer is larger than 64 MiB"));
  }
  const size_t headEnd = resp.find("\r\n\r\n");
  if (!resp.starts_with("HTTP/1.") || headEnd == std::string::npos)
    return std::unexpected(errs::Plain("mcp: the answer is not HTTP"));
  const size_t sp = resp.find(' ');
  const std::string status = resp.substr(sp + 1, resp.find("\r\n") - sp - 1);
  if (!status.starts_with("200")) return std::unexpected(errs::Plain("mcp: " + status));
  Json r = Json::parse(resp.substr(headEnd + 4), nullptr, false);
  if (r.is_discarded() || !r.is_object()) return std::unexpected(errs::Plain("mcp: the answer is not a JSON object"));
  if (const Json* e = Member(r, "error"); e != nullptr && e->is_object()) return std::unexpected(errs::Plain(StrOf(*e, "message")));
  const Json* res = Member(r, "result");
  return res != nullptr ? res->dump() : std::string("null");
}

}  // namespace vorn::app::agentui::backend
