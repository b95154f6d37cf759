// What the updater needs of HTTP: a cancellation context with a deadline, and a client
// that sends GET requests with headers and hands back the status, the response headers
// and a streamed body. The default client speaks HTTPS (the peer's certificate checked
// against the system's certificates) and plain HTTP to the loopback address only, follows
// at most ten redirects and never uses a proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::update {

// Cancellation and a deadline, handed down through a check or a download. Copies share
// the cancellation; a derived context ends when its parent ends.
class Context {
 public:
  using Clock = std::chrono::steady_clock;
  // A context that never ends by itself.
  static Context Background();
  // A derived context that also ends after d.
  Context WithTimeout(Clock::duration d) const;
  // A derived context that also ends when its own Cancel is called.
  Context WithCancel() const;
  void Cancel() const;
  // Absent while the context goes on; else the error "context canceled" or "context
  // deadline exceeded" (a NetError with Canceled or Deadline set).
  core::errs::Error Err() const;
  Clock::time_point Deadline() const { return deadline_; }

 private:
  std::vector<std::shared_ptr<std::atomic<bool>>> cancels_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

// A network failure with what the retry rule needs to know about it.
class NetError final : public core::errs::Node {
 public:
  explicit NetError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  int Errno = 0;               // the system error, 0 when none
  bool Timeout = false;        // the failure reports a time-out
  bool Canceled = false;       // the caller cancelled
  bool Deadline = false;       // the context's deadline passed
  bool UnexpectedEOF = false;  // the peer ended the data early
  bool Temporary = false;      // a name-resolution failure marked temporary
  bool Lookup = false;         // the host's name could not be resolved

 private:
  std::string text_;
};
core::errs::Error Net(std::string text, void (*set)(NetError&) = nullptr);

struct Header {
  std::string Name, Value;
};

// A response body, read in pieces; 0 at its end.
class Body {
 public:
  virtual ~Body() = default;
  virtual core::errs::Result<size_t> Read(std::span<char> buf) = 0;
};

struct Response {
  int Status = 0;
  std::string StatusText;  // the code and the reason phrase, "404 Not Found"
  std::vector<Header> Headers;
  std::unique_ptr<update::Body> Body;
  // A header's value (names compared without regard to case), empty when absent.
  std::string Get(std::string_view name) const;
};

class Client {
 public:
  virtual ~Client() = default;
  // A GET of the address with the headers, under the context.
  virtual core::errs::Result<Response> Get(const Context& ctx, const std::string& url,
                                           std::span<const Header> headers) = 0;
};

// The default client; a positive time-out bounds each request with its body.
std::shared_ptr<Client> NewClient(Context::Clock::duration timeout = {});

// Opens the TCP connection of a request: a connected socket to the host and port, which
// the client then owns, or the reason there is none.
using Dialer = std::function<core::errs::Result<int>(const Context& ctx, const std::string& host,
                                                     const std::string& port)>;

// A client for callers that decide more themselves: who opens connections (to pin them to
// addresses the caller checked), whether redirects are followed, which roots are trusted.
struct ClientOptions {
  Context::Clock::duration Timeout{};        // above 0: bounds each request with its body
  Context::Clock::duration HeaderTimeout{};  // above 0: from sending to the end of the response head
  int MaxRedirects = 10;                     // 0: a redirect is the response, for the caller to judge
  Dialer Dial;                               // empty: the name resolved and connected to
  std::string CAFile;                        // PEM roots trusted instead of the system's (tests)
  bool LoopbackHTTP = true;                  // plain HTTP to this machine allowed
};
std::shared_ptr<Client> NewClient(ClientOptions o);

}  // namespace vorn::update
