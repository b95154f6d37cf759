// The MCP server: every catalogue command as a tool of the Model Context Protocol
// (JSON-RPC 2.0), the project's documents as resources with subscriptions and a polling
// watch, served over a byte stream (standard input and output).
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::agent::mcp {

// Where commands run and project paths come from.
class Source {
 public:
  virtual ~Source() = default;
  virtual core::errs::Result<std::vector<std::string>> Paths() = 0;
  virtual const project::Project& Project() = 0;
  virtual core::errs::Result<std::string> Rel(std::string_view path) = 0;
  virtual core::errs::Result<std::shared_ptr<Output>> Run(std::string_view name, const Args& a) = 0;
};

// The source over a command kit: a fresh session per operation.
std::shared_ptr<Source> KitSource(std::shared_ptr<Kit> kit);

struct Options {
  std::shared_ptr<agent::Kit> Kit;
  bool Watch = false;
  std::chrono::milliseconds Interval{0};
  std::ostream* Log = nullptr;
  std::string Version;
  std::shared_ptr<mcp::Source> Source;
};

// Serves one client until the end of the input; no error at a clean end.
core::errs::Status Serve(std::istream& in, std::ostream& out, Options opt);

// The answer to one message of a server made from the options without a stream (ready at
// once, no notifications): the reply's JSON text, or none for a notification.
std::function<std::optional<std::string>(std::string_view)> Responder(Options opt);

// The instructions text, a line feed and the compact JSON of the tool list: what the tool
// definitions cost an agent's context.
std::string Definitions();

// An MCP endpoint over HTTP on the loopback interface with a bearer token.
class HTTP {
 public:
  ~HTTP();
  std::string URL;
  std::string Token() const;
  void RotateToken();
  void Close();
  std::string Definitions() const { return mcp::Definitions(); }

  struct state;
  std::shared_ptr<state> st;
};
core::errs::Result<std::unique_ptr<HTTP>> ListenHTTP(Options opt);

// Passes MCP messages, one JSON object a line, to the editor's endpoint and writes its
// answers; each tools/call carries "_via" with the client's name.
core::errs::Status Relay(std::istream& in, std::ostream& out, const std::string& url, const std::string& token);

// The body of `vorn mcp`.
int Main(const project::Project& p, std::span<const std::string> args, std::istream& in, std::ostream& out,
         std::ostream& err, agent::Options opt);

// The largest single message the stream reader accepts.
inline constexpr size_t kMaxMessage = 64u << 20;

}  // namespace vorn::app::agent::mcp
