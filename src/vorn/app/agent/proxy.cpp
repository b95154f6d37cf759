#include "vorn/app/agent/proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "vorn/app/agent/present.hpp"
#include "vorn/app/agent/run.hpp"
#include "vorn/core/base64/base64.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/confined/confined.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;

namespace {

struct proxyURL {
  std::string Host;  // always 127.0.0.1
  int Port = 0;
  std::string Path;
};

// Only loopback HTTP: a lock file is no place to learn a remote address from.
std::optional<proxyURL> proxyParse(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  std::string_view hostport = url.substr(0, slash);
  proxyURL u;
  u.Path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = hostport.substr(0, colon), port = hostport.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  if (port.empty() || port.size() > 5) return std::nullopt;
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  u.Port = std::stoi(std::string(port));
  if (u.Port < 1 || u.Port > 65535) return std::nullopt;
  u.Host = "127.0.0.1";
  return u;
}

// A connected socket, or the error; waits at most ms for the connection.
errs::Result<project::confined::Fd> proxyConnect(const proxyURL& u, int ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errs::Plain(std::strerror(errno)));
  project::confined::Fd own(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(u.Port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errs::Plain(std::strerror(errno)));
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, ms) != 1) return std::unexpected(errs::Plain("connection timed out"));
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) return std::unexpected(errs::Plain(std::strerror(soerr)));
  }
  return own;
}

const Json* proxyMember(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  for (auto it = o.begin(); it != o.end(); ++it)
    if (vorn::core::strs::EqualFoldASCII(it.key(), key)) return &*it;
  return nullptr;
}

}  // namespace

bool IsProxyDown(const errs::Error& e) { return e.As<ProxyDown>() != nullptr; }

Endpoint EditorProxy(const std::string& root) {
  Endpoint none;
  // The lock file must be the user's own and private: its token opens the editor.
  auto rootFd = project::confined::OpenRoot(root);
  if (!rootFd) return none;
  auto fd = project::confined::Open(rootFd->Get(), ".vorn/editor.lock", O_RDONLY | O_NONBLOCK);
  if (!fd) return none;
  struct stat st{};
  if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0600 ||
      st.st_size > (64 << 10))
    return none;
  std::string text(size_t(st.st_size), '\0');
  if (::read(fd->Get(), text.data(), text.size()) != ssize_t(text.size())) return none;
  std::string address, token, pid, host;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    std::string key = line.substr(0, eq), val = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "proxy") address = val;
    if (key == "token") token = val;
    if (key == "pid") pid = val;
    if (key == "host") host = val;
    start = end + 1;
  }
  if (address.empty() || token.empty()) return none;
  // The editor that wrote it must still run, here.
  char self[256] = {};
  ::gethostname(self, sizeof self - 1);
  if (!host.empty() && host != self) return none;
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return none;
  if (::kill(pid_t(std::stol(pid)), 0) != 0) return none;
  auto u = proxyParse(address);
  if (!u) return none;
  if (!proxyConnect(*u, 300)) return none;
  return Endpoint{address, token, true};
}

errs::Result<std::string> ProxyPost(const std::string& address, const std::string& token, std::string_view body) {
  auto u = proxyParse(address);
  if (!u) return std::unexpected(errs::Error(std::make_shared<ProxyDown>(errs::Plain("not a loopback address"))));
  auto sock = proxyConnect(*u, 300);
  if (!sock) return std::unexpected(errs::Error(std::make_shared<ProxyDown>(sock.error())));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return int(std::max<int64_t>(0, std::min<int64_t>(ms, 1 << 30)));
  };
  std::string req = "POST " + u->Path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(u->Port) +
                    "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  req.append(body);
  const int fd = sock->Get();
  for (size_t put = 0; put < req.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, left()) != 1) return std::unexpected(errs::Plain("the editor did not take the request in time"));
    ssize_t n = ::send(fd, req.data() + put, req.size() - put, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::unexpected(errs::Plain(std::string("cannot send to the editor: ") + std::strerror(errno)));
    put += size_t(n);
  }
  std::string resp;
  char buf[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left()) != 1) return std::unexpected(errs::Plain("the editor did not answer in 900 seconds"));
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return std::unexpected(errs::Plain(std::string("cannot read the editor's answer: ") + std::strerror(errno)));
    if (n == 0) break;
    resp.append(buf, size_t(n));
    if (resp.size() > (256u << 20)) return std::unexpected(errs::Plain("the editor's answer is larger than 256 MiB"));
  }
  auto headEnd = resp.find("\r\n\r\n");
  if (!resp.starts_with("HTTP/1.") || headEnd == std::string::npos)
    return std::unexpected(errs::Plain("the editor's answer is not HTTP"));
  const std::string status = resp.substr(9, resp.find("\r\n") - 9);
  std::string head = resp.substr(0, headEnd), payload = resp.substr(headEnd + 4);
  std::string lowerHead = head;
  lowerHead = vorn::core::strs::LowerASCII(lowerHead);
  if (lowerHead.find("transfer-encoding: chunked") != std::string::npos) {
    std::string out;
    size_t i = 0;
    for (;;) {
      auto eol = payload.find("\r\n", i);
      if (eol == std::string::npos) return std::unexpected(errs::Plain("the editor's answer is cut off"));
      size_t n = std::stoul(payload.substr(i, eol - i), nullptr, 16);
      if (n == 0) break;
      if (eol + 2 + n > payload.size()) return std::unexpected(errs::Plain("the editor's answer is cut off"));
      out.append(payload, eol + 2, n);
      i = eol + 2 + n + 2;
    }
    payload = std::move(out);
  }
  if (status.starts_with("202")) return std::string();
  if (!status.starts_with("200")) return std::unexpected(errs::Plain("the editor answered " + status));
  size_t a = payload.find_first_not_of(" \t\r\n"), b = payload.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : payload.substr(a, b - a + 1);
}

errs::Result<std::shared_ptr<Output>> ProxyRun(const std::string& address, const std::string& token, const Command& c,
                                               const Args& a) {
  Json args = a.Raw();
  args["_via"] = "via CLI";
  Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", c.Tool()}, {"arguments", args}}}};
  auto reply = ProxyPost(address, token, req.dump());
  if (!reply) return std::unexpected(reply.error());
  Json r = Json::parse(*reply, nullptr, false);
  if (r.is_discarded() || !r.is_object()) return std::unexpected(errs::Plain("the editor's reply is not JSON"));
  if (const Json* e = proxyMember(r, "error"); e && !e->is_null()) {
    const Json* m = proxyMember(*e, "message");
    return std::unexpected(errs::Plain(m && m->is_string() ? m->get<std::string>() : std::string("the editor failed")));
  }
  std::string text;
  bool isError = false;
  std::vector<Image> images;  // an art capture's PNG comes as an image item
  if (const Json* res = proxyMember(r, "result")) {
    if (const Json* content = proxyMember(*res, "content"); content && content->is_array())
      for (const auto& item : *content) {
        const Json* t = proxyMember(item, "type");
        const Json* tx = proxyMember(item, "text");
        if (t && *t == "text" && tx && tx->is_string()) text += tx->get<std::string>();
        const Json* data = proxyMember(item, "data");
        const Json* mime = proxyMember(item, "mimeType");
        if (t && *t == "image" && data && data->is_string() && mime && mime->is_string())
          if (auto bytes = core::base64::Decode(data->get<std::string>()))
            images.push_back(Image{mime->get<std::string>(), std::string(bytes->begin(), bytes->end())});
      }
    if (const Json* ie = proxyMember(*res, "isError"); ie && ie->is_boolean()) isError = ie->get<bool>();
  }
  if (isError) return std::unexpected(errs::Plain(text));
  auto decoded = DecodeOutput(text);
  if (!decoded) {
    auto o = std::make_shared<Output>();
    o->OK = true;
    o->Text = text;
    o->Images = std::move(images);
    return o;
  }
  auto o = std::make_shared<Output>(std::move(*decoded));
  o->Images = std::move(images);
  if (c.Name == "scene.run" && o->Value) {
    // The editor's play-test report becomes the output the command would give here,
    // with the editor's notes after its own.
    if (auto rep = RunReportOf(*o->Value)) {
      auto out = RunOutput(*rep);
      out->Notes.insert(out->Notes.end(), o->Notes.begin(), o->Notes.end());
      return out;
    }
    return o;
  }
  if (o->Value && o->Value->is_string()) o->Text = o->Value->get<std::string>();
  return o;
}

}  // namespace vorn::app::agent
