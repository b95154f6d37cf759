// HTTP/1.1 for the engine's own servers (the MCP endpoint, the web preview of an export,
// the documentation site) and the loopback client of the MCP endpoint. A server answers
// one request a connection and closes it. One thread reads and sends without blocking,
// so a client that trickles or stops reading holds only its connection record; each
// request is answered by the handler on a thread of its own.
//
// Rules every server keeps, before its handler sees a request:
//  1. Host: exactly one Host header, naming the server. A loopback listener answers
//     "127.0.0.1", "localhost" and "[::1]", any other listener its own address, a wildcard
//     listener ("0.0.0.0") any name; a port, when the header gives one, is a number (any:
//     a forwarded port reaches the server under another). Anything else is 403: a page of
//     another site cannot reach a loopback server through a name it rebound to 127.0.0.1.
//  2. The target is a path ("/..."); its percent escapes are decoded, and a bad escape or
//     an encoded NUL is 400.
//  3. Limits: the headers within HeaderTime and MaxHead bytes (431), the body within
//     BodyTime and at most MaxBody bytes (413, refused before it is read), a body only
//     with one Content-Length (400 for a bad one, 411 for a chunked one); the answer
//     taken within SendTime. At most Connections are open: a new one makes room by
//     closing the open one that has waited longest on its client. At most Requests are
//     answered at once; a request beyond them gets 503.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::wait {
class Scope;
}

namespace vorn::core::http {

using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Limits {
  std::chrono::milliseconds HeaderTime{10000};
  std::chrono::milliseconds BodyTime{30000};
  std::chrono::milliseconds SendTime{30000};
  int Connections = 64;
  int Requests = 16;
  size_t MaxHead = size_t(64) << 10;
  size_t MaxBody = 0;  // 0: a request carries no body
};

struct Request {
  std::string Method;
  std::string Target;  // as received, with its query
  std::string Path;    // the target's path, decoded
  std::string Query;   // what follows "?", as received
  Fields Headers;      // in order, names as sent
  bool HasLength = false;  // a Content-Length was given
  std::string Body;
  // The first value of the header (names compared without regard to case); empty when
  // absent.
  std::string_view Header(std::string_view name) const;
};

class Response {
 public:
  Response() = default;
  Response(Response&& o) noexcept;
  Response& operator=(Response&& o) noexcept;
  ~Response();

  int Status = 200;
  Fields Headers;    // sent before Content-Type and Content-Length, in order
  std::string Type;  // the Content-Type; empty: none
  std::string Body;
  bool HeadOnly = false;  // the headers alone (the answer to HEAD), with the body's length
  // The body from an open regular file instead, sent straight from it; the response owns
  // the descriptor.
  void SetFile(int fd, int64_t size);
  int File() const { return file_; }
  int64_t FileSize() const { return fileSize_; }

 private:
  int file_ = -1;
  int64_t fileSize_ = 0;
};

// A plain-text answer: the message and a line feed.
Response Text(int status, std::string_view msg);

// A file or folder of a served folder, open for reading.
struct Served {
  int Fd = -1;  // -1: nothing to serve there; the caller owns it otherwise
  bool Folder = false;
  int64_t Size = 0;  // of a file
};
// Opens name beneath the folder dir (AT_FDCWD with an absolute name) for serving: a regular
// file or a folder, never a link in its last part. The kind is looked at before the open
// and the open does not wait, so a FIFO, a socket or a device there is neither opened nor
// left holding the thread; a name swapped for another between the look and the open is
// refused too.
Served OpenServed(int dir, const std::string& name);

struct Handler {
  // Looks at a request before its body is read (Body is empty): a response refuses it.
  std::function<std::optional<Response>(const Request&)> Admit;
  // Answers the whole request, on a thread of its own.
  std::function<Response(const Request&)> Answer;
};

struct Options {
  std::string Address = "127.0.0.1";  // the IPv4 address listened on; "0.0.0.0": every one
  int Port = 0;                        // 0: one the system picks
  Limits Limit;
  Handler Handle;
};

class Server {
 public:
  static errs::Result<std::unique_ptr<Server>> Listen(Options o);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;
  // "<address>:<port>" as a client names the server ("127.0.0.1:8080").
  std::string HostPort() const;
  // Stops listening and closes every connection; answers still being made are dropped
  // when they come. The handler (and what it holds) lives until the last of them ends.
  void Close();

  struct state;

 private:
  Server() = default;
  std::shared_ptr<state> st_;
};

// ---- the shared rules (for the servers and their tests) ----------------------------------

// Whether a Host header value names a server listening on address (rule 1).
bool HostAllowed(std::string_view host, std::string_view address);
// The percent-decoded path; none for a bad escape or an encoded NUL (rule 2).
std::optional<std::string> DecodePath(std::string_view path);
// The content type of a file by its extension; "application/octet-stream" for others.
std::string_view MimeType(std::string_view path);
// The reason phrase of a status ("Not Found").
std::string_view Reason(int status);

// ---- the loopback client -------------------------------------------------------------------

// "http://127.0.0.1:<port>/path" or "http://localhost:<port>/path": only loopback
// addresses, which a lock file or an editor's own record may name.
struct Loopback {
  int Port = 0;
  std::string Path;
};
std::optional<Loopback> ParseLoopback(std::string_view url);

struct PostOptions {
  Fields Headers;                          // after Host, before Content-Type
  std::string Type = "application/json";   // the body's Content-Type
  Clock::duration ConnectTime = Clock::duration::max();  // to connect
  Clock::time_point Until = Clock::time_point::max();    // for the whole exchange
  wait::Scope* Scope = nullptr;            // its cancellation ends a wait too
  size_t MaxAnswer = size_t(64) << 20;     // bytes of the whole answer
};
struct Answer {
  int Status = 0;
  std::string StatusLine;  // after the version: "200 OK"
  std::string Body;        // a chunked body joined
};
// Where an exchange failed and why: the system's text, the scope's reason or "time limit
// reached"; TooLarge and NotHTTP carry no text.
struct PostFailure {
  enum Stage { Connect, Send, Receive, TooLarge, NotHTTP } At = Connect;
  bool TimedOut = false;
  std::string Why;
};
std::expected<Answer, PostFailure> Post(const Loopback& to, std::string_view body, const PostOptions& o);

}  // namespace vorn::core::http
