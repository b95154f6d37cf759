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
#include "vorn/core/http/http.hpp"
#include "vorn/core/wait/wait.hpp"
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

// One page or reference entry of the engine's documentation.
struct DocEntry {
  std::string ID, Parent;
  int Kind = 0;  // 0 page, 1 module, 2 function, 3 type, 4 field, 5 method, 6 signal, 7 code, 8 const, 9 enum
  std::string Title, Summary, Body;
};
struct DocGroup {
  std::string ID, Title;
};

// What the documentation tools and the "vorn://docs/" resources read of the documentation
// system.
class DocRegistry {
 public:
  virtual ~DocRegistry() = default;
  // Hits best first; a blank query gives none; a limit of zero or less gives all.
  virtual std::vector<DocEntry> Search(std::string_view query, int64_t limit) const = 0;
  // A page id, "ref:" and a page id, or "key:" and a key.
  virtual std::optional<DocEntry> Resolve(std::string_view ref) const = 0;
  // The composed page of an id, or empty text when there is none.
  virtual std::string Compose(std::string_view id) const = 0;
  virtual std::vector<DocGroup> Groups() const = 0;
  virtual std::vector<DocEntry> GroupRoots(std::string_view group) const = 0;
};

// The name of an entry kind as hits show it.
std::string DocKindName(int kind);

// A tool an endpoint offers beside the kit's commands and the documentation tools; one
// handler is set: Run answers a text and whether it is an error, Output a command output.
struct Tool {
  std::string Name, Description;
  Json Schema;
  bool ReadOnly = false;
  std::function<std::pair<std::string, bool>(const Args&)> Run;
  std::function<core::errs::Result<std::shared_ptr<agent::Output>>(const Args&)> Output;
};

// A resource an endpoint lists after its own and before the project's files.
struct Extra {
  std::string URI, Name, Description, MimeType;
  std::function<core::errs::Result<std::string>()> Read;
};

// The scope of the tools/call that this thread serves: cancelled when the client sends
// "notifications/cancelled" for it. Null outside a call.
core::wait::Scope* CallScope();

struct Options {
  std::shared_ptr<agent::Kit> Kit;
  bool Watch = false;
  std::chrono::milliseconds Interval{0};
  std::ostream* Log = nullptr;
  std::string Version;
  std::shared_ptr<mcp::Source> Source;
  // Builds the documentation registry; called at most once per server. Absent, the
  // documentation tools answer that documentation is not available.
  std::function<core::errs::Result<std::shared_ptr<const DocRegistry>>()> Docs;
  // The most search hits an answer holds when the caller asks for more (0: no bound).
  std::function<int64_t()> DocResults;
  // Extra tools, found before the documentation tools and the kit's commands, and extra
  // resources.
  std::vector<mcp::Tool> Tools;
  std::vector<mcp::Extra> Extra;
};

// Serves one client until the end of the input; no error at a clean end.
core::errs::Status Serve(std::istream& in, std::ostream& out, Options opt);

// The answer to one message of a server made from the options without a stream (ready at
// once, no notifications): the reply's JSON text, or none for a notification.
std::function<std::optional<std::string>(std::string_view)> Responder(Options opt);

// The same for a server that many clients share: each message comes with its client's
// session (empty: the clients without one, who share it), under which its tool calls run
// and a "notifications/cancelled" looks for the call it names. Initialized tells that the
// message was an initialize that succeeded.
struct Reply {
  std::optional<std::string> Text;
  bool Initialized = false;
};
std::function<Reply(std::string_view session, std::string_view msg)> SessionResponder(Options opt);

// A new secret of 32 bytes from the system's secure random source, as 64 hex digits.
std::string NewToken();

// The instructions text, a line feed and the compact JSON of the tool list: what the tool
// definitions cost an agent's context; with options, of a server that also offers their
// extra tools.
std::string Definitions();
std::string Definitions(const Options& opt);

// An MCP endpoint over HTTP on the loopback interface with a bearer token. Its answer to an
// initialize carries an Mcp-Session-Id header (the client's own when it sent one), which
// the client sends with its later requests so that its calls are told apart from other
// clients' calls under the same ids.
class HTTP {
 public:
  ~HTTP();
  std::string URL;
  std::string Token() const;
  void RotateToken();
  void Close();
  std::string Definitions() const { return defs; }

  struct state;
  std::string defs;
  std::shared_ptr<state> st;
};

// What a client of the HTTP endpoint may hold: the deadlines and slots of the engine's
// HTTP servers (core::http::Limits); the endpoint takes bodies of at most 8 MiB.
using HTTPLimits = core::http::Limits;
core::errs::Result<std::unique_ptr<HTTP>> ListenHTTP(Options opt, HTTPLimits limits = {});

// Passes MCP messages, one JSON object a line, to the editor's endpoint and writes its
// answers; each tools/call carries "_via" with the client's name.
core::errs::Status Relay(std::istream& in, std::ostream& out, const std::string& url, const std::string& token);

// The option list of "vorn mcp".
void Usage(std::ostream& out);

// The body of `vorn mcp`; docs builds the documentation registry of the documentation
// tools (absent: they are not offered).
int Main(const project::Project& p, std::span<const std::string> args, std::istream& in, std::ostream& out,
         std::ostream& err, agent::Options opt,
         std::function<core::errs::Result<std::shared_ptr<const DocRegistry>>()> docs = {});

// The largest single message the stream reader accepts.
inline constexpr size_t kMaxMessage = 64u << 20;

}  // namespace vorn::app::agent::mcp
