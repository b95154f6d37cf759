/*
 * Finds the editor that has a project open and passes commands to it over loopback HTTP.
 * EditorProxy turns the lock file into an address and a token, ProxyRun wraps a command as a
 * JSON-RPC request, and ProxyPost carries it and brings back the body. ProxyPost reports ProxyDown
 * only when no request was sent, and ProxyRun passes that error on unchanged, so a caller can tell
 * when running the command itself cannot apply it twice. Nothing is kept between calls.
 */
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
#include "vorn/core/http/http.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/confined/confined.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;

namespace {

// A connected socket, or the error; waits at most ms for the connection.
errs::Result<project::confined::Fd> proxyConnect(const core::http::Loopback& u, int ms) {
  // Non-blocking, so that connect returns at once and the poll below sets the time limit; a
  // blocking connect would not heed ms.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errs::Plain(std::strerror(errno)));
  // Takes the descriptor over before anything else can fail, which is why the returns below close
  // nothing themselves.
  project::confined::Fd own(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(u.Port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errs::Plain(std::strerror(errno)));
    pollfd p{fd, POLLOUT, 0};
    // One ready descriptor gives 1 and a timeout gives 0; every result but 1 counts as no
    // connection.
    if (::poll(&p, 1, ms) != 1) return std::unexpected(errs::Plain("connection timed out"));
    // A socket also turns writable when the connection failed. SO_ERROR tells the two apart: it is
    // 0 when connected and, for a port nobody listens on, ECONNREFUSED.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) return std::unexpected(errs::Plain(std::strerror(soerr)));
  }
  return own;
}

// Finds a member without regard to ASCII case and gives null for anything that is not an object,
// so lookups can be chained on unchecked replies. The pointer leads into o and is good only while
// o lives unchanged.
const Json* proxyMember(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  for (auto it = o.begin(); it != o.end(); ++it)
    if (vorn::core::strs::EqualFoldASCII(it.key(), key)) return &*it;
  return nullptr;
}

}  // namespace

// Goes by the type of the error and not by its text, so messages can be reworded freely.
bool IsProxyDown(const errs::Error& e) { return e.As<ProxyDown>() != nullptr; }

// Every check that fails gives the same empty Endpoint, without a reason. The file is checked
// first and the network is touched last, so a stale or foreign lock costs no connection attempt.
Endpoint EditorProxy(const std::string& root) {
  Endpoint none;
  // The lock file must be the user's own and private: its token opens the editor.
  auto rootFd = project::confined::OpenRoot(root);
  if (!rootFd) return none;
  // The path is opened relative to the root's descriptor. O_NONBLOCK keeps the open from hanging
  // on a FIFO, which the regular file test below then refuses.
  auto fd = project::confined::Open(rootFd->Get(), ".vorn/editor.lock", O_RDONLY | O_NONBLOCK);
  if (!fd) return none;
  struct stat st{};
  // Asks the open descriptor and not the path, so the file checked is the file read. The mode must
  // be exactly 0600: 0400 is refused just like 0644. A size of 65536 bytes still passes.
  if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0600 ||
      st.st_size > (64 << 10))
    return none;
  std::string text(size_t(st.st_size), '\0');
  // A short read gives no endpoint, so a file that shrank after the size was taken is not parsed
  // in part.
  if (::read(fd->Get(), text.data(), text.size()) != ssize_t(text.size())) return none;
  std::string address, token, pid, host, lockRoot;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first equals sign, so token=a=b gives the value a=b. A line without one
    // becomes a key with an empty value. Unknown keys are skipped, and of a repeated key the last
    // line counts.
    auto eq = line.find('=');
    std::string key = line.substr(0, eq), val = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "proxy") address = val;
    if (key == "token") token = val;
    if (key == "pid") pid = val;
    if (key == "host") host = val;
    if (key == "root") lockRoot = val;
    // For a last line without a newline, end is the text's size, so start moves past it and the
    // loop ends.
    start = end + 1;
  }
  if (address.empty() || token.empty()) return none;
  // The editor must hold this very folder: a lock copied along with the project names the
  // original's editor, and the command belongs to the copy's files.
  if (lockRoot.empty() || lockRoot != project::confined::Identity(rootFd->Get())) return none;
  // The editor that wrote it must still run, here.
  char self[256] = {};
  ::gethostname(self, sizeof self - 1);
  // A pid means something only on its own machine, so a lock naming another host is refused; a
  // lock with no host line goes on to the pid check.
  if (!host.empty() && host != self) return none;
  // Digits only and at most nine of them: stol then cannot throw, and the largest value,
  // 999999999, fits a 32-bit pid_t.
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) return none;
  // Signal 0 delivers nothing; it only tests that the process exists and that this user may signal
  // it.
  if (::kill(pid_t(std::stol(pid)), 0) != 0) return none;
  // Only loopback HTTP: a lock file is no place to learn a remote address from.
  auto u = core::http::ParseLoopback(address);
  if (!u) return none;
  // A live pid does not prove that the endpoint listens, as the number may belong to another
  // process by now. The probe's socket is dropped at once; ProxyPost makes its own connection.
  if (!proxyConnect(*u, 300)) return none;
  return Endpoint{address, token, true};
}

errs::Result<std::string> ProxyPost(const std::string& address, const std::string& token, std::string_view body,
                                    std::string_view session) {
  namespace http = vorn::core::http;
  auto u = http::ParseLoopback(address);
  // Nothing has been sent yet, so a bad address counts as an editor that is down.
  if (!u) return std::unexpected(errs::Error(std::make_shared<ProxyDown>(errs::Plain("not a loopback address"))));
  http::Fields headers{{"Authorization", "Bearer " + token}};
  if (!session.empty()) headers.emplace_back("Mcp-Session-Id", std::string(session));
  // Connecting has its own short limit, while Until is one deadline for the whole exchange. 256 <<
  // 20 is 268435456 bytes; this size and the 900 seconds are repeated in the messages below and
  // must change with them.
  auto a = http::Post(*u, body,
                      http::PostOptions{.Headers = std::move(headers),
                                        .ConnectTime = std::chrono::milliseconds(300),
                                        .Until = std::chrono::steady_clock::now() + std::chrono::seconds(900),
                                        .MaxAnswer = size_t(256) << 20});
  if (!a) {
    const http::PostFailure& f = a.error();
    // The phase decides the kind of error. From Send on, the editor may already have acted on the
    // request, so these are plain errors and do not invite a second run.
    switch (f.At) {
      case http::PostFailure::Connect:
        return std::unexpected(
            errs::Error(std::make_shared<ProxyDown>(errs::Plain(f.TimedOut ? "connection timed out" : f.Why))));
      case http::PostFailure::Send:
        return std::unexpected(errs::Plain(f.TimedOut ? std::string("the editor did not take the request in time")
                                                      : "cannot send to the editor: " + f.Why));
      case http::PostFailure::Receive:
        if (f.TimedOut) return std::unexpected(errs::Plain("the editor did not answer in 900 seconds"));
        return std::unexpected(errs::Plain("cannot read the editor's answer: " + f.Why));
      case http::PostFailure::TooLarge:
        return std::unexpected(errs::Plain("the editor's answer is larger than 256 MiB"));
      case http::PostFailure::NotHTTP:
        return std::unexpected(errs::Plain("the editor's answer is not HTTP"));
    }
  }
  // 202 means accepted with nothing to answer, as for a notification.
  if (a->Status == 202) return std::string();
  if (a->Status != 200) return std::unexpected(errs::Plain("the editor answered " + a->StatusLine));
  const std::string& payload = a->Body;
  // For two spaces, {} and a newline, from is 2 and to is 3, which leaves the two characters of
  // {}. A body of blanks only gives an empty string.
  size_t from = payload.find_first_not_of(" \t\r\n"), to = payload.find_last_not_of(" \t\r\n");
  return from == std::string::npos ? std::string() : payload.substr(from, to - from + 1);
}

errs::Result<std::shared_ptr<Output>> ProxyRun(const std::string& address, const std::string& token, const Command& c,
                                               const Args& a) {
  Json args = a.Raw();
  // Added to the local copy, so the caller's arguments stay as they were.
  args["_via"] = "via CLI";
  Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", c.Tool()}, {"arguments", args}}}};
  auto reply = ProxyPost(address, token, req.dump());
  if (!reply) return std::unexpected(reply.error());
  Json r = Json::parse(*reply, nullptr, false);
  // Parsing runs without exceptions and marks bad text as discarded. The empty string of a 202
  // ends here too, since a tool call needs a reply.
  if (r.is_discarded() || !r.is_object()) return std::unexpected(errs::Plain("the editor's reply is not JSON"));
  // An error member that is null counts as no error. If the error is no object or has no text
  // message, the fixed wording is used.
  if (const Json* e = proxyMember(r, "error"); e && !e->is_null()) {
    const Json* m = proxyMember(*e, "message");
    return std::unexpected(errs::Plain(m && m->is_string() ? m->get<std::string>() : std::string("the editor failed")));
  }
  // Text items are joined with nothing between them, since together they form the one text decoded
  // below. Image items are gathered separately, and one whose data does not decode is left out.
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
  // For a failed tool the joined text is the error message, so it must not be decoded as an
  // output.
  if (isError) return std::unexpected(errs::Plain(text));
  auto decoded = DecodeOutput(text);
  // Text that is not an encoded Output is still a success, as isError was ruled out above, and is
  // passed on as it came.
  if (!decoded) {
    auto o = std::make_shared<Output>();
    o->OK = true;
    o->Text = text;
    o->Images = std::move(images);
    return o;
  }
  auto o = std::make_shared<Output>(std::move(*decoded));
  // Images travel beside the text and not in it, so they are attached after decoding.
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
  // A value that is a plain string also becomes the output's text.
  if (o->Value && o->Value->is_string()) o->Text = o->Value->get<std::string>();
  return o;
}

}  // namespace vorn::app::agent
