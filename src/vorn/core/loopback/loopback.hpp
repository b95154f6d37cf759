// A small HTTP/1.1 server on the loopback address for tests: every request is answered by
// a handler on its own thread and the connection is closed after the answer. A response
// may be cut short after a number of body bytes, to stand for a dropped transfer. The
// server listens only on 127.0.0.1, on a port the system picks.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::core::loopback {

struct Request {
  std::string Method, Path;
  std::vector<std::pair<std::string, std::string>> Headers;
  // The value of a header (names compared without regard to case), empty when absent.
  std::string Header(std::string_view name) const;
};

struct Response {
  int Status = 200;
  std::string Reason;  // empty: the usual phrase of the status
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // Closes the connection after this many bytes of the body (the length header still
  // announces the whole body).
  size_t CutAfter = std::string::npos;
};

class Server {
 public:
  explicit Server(std::function<Response(const Request&)> handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://127.0.0.1:<port>".
  std::string URL() const;
  int Port() const;
  // Requests answered so far.
  size_t Requests() const;

 private:
  struct state;
  std::shared_ptr<state> s_;
};

}  // namespace vorn::core::loopback
