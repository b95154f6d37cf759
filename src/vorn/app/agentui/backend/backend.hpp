// The editor's link to outside coding-agent programs: what every back end offers
// (Backend), what a running conversation offers (Conversation, with its diagnostics,
// image input and scene explanation where it has them), the settings a conversation
// starts from (Config), the one record through which it reports what happens (Event),
// and the connection facts the agent panel shows. Two back ends implement it: the Claude
// Code command line and the Codex command line in its app-server mode, each a child
// process whose only tool server is the editor's own MCP endpoint.
//
// Threads: a conversation's reader task (for Codex also its set-up, turn, request and
// interrupt tasks) put events on a bounded queue; a sender waits for room or for the
// conversation's close, whichever comes first, so a closed conversation never leaves a
// sender blocked. The queue is closed once, when the last of those tasks has ended. The
// editor's main thread calls every other operation.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/wait/wait.hpp"

namespace vorn::app::agentui::backend {

namespace errs = vorn::core::errs;
namespace wait = vorn::core::wait;
using Json = nlohmann::json;

// The settings of one conversation.
struct Config {
  std::string Binding;  // the bridge's binding identifier
  std::string Dir;      // the child's working folder: the project root
  std::string Command;  // empty: the back end's default command
  std::string MCPURL;   // the editor endpoint's address
  std::string Token;    // the endpoint's current bearer token
  std::string System;   // instructions given beside the program's own
  std::string Model, Effort;
  // Receives a copy of the program's output lines, each with its line feed; may be unset.
  std::function<void(std::string_view)> Record;
};

enum EventKind : uint8_t {
  EventText = 0,
  EventToolStart = 1,
  EventToolResult = 2,
  EventDone = 3,
  EventError = 4,
  EventUsage = 5,
  EventCompacted = 6,
};

struct Event {
  std::vector<std::string> Images;  // PNG files of a tool result, at most three
  EventKind Kind = EventText;
  std::string Text, Tool, CallID;
  std::string Args;  // raw JSON
  std::string Result;
  bool Failed = false;
  errs::Error Err;
  bool Delta = false;
  std::string MessageID;
  double Cost = 0;
  int64_t Millis = 0, Tokens = 0, Window = 0;
  std::string Model;
};

using Events = wait::Queue<Event>;

struct Connection {
  std::string State, Thread, Model, Vision;
  int64_t Tools = 0;
  std::string Last;
};

class Conversation;

// The connection facts of a running conversation.
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // Starts a fresh check of the link to the editor endpoint; returns at once.
  virtual void Check() = 0;
  virtual backend::Connection Connection() = 0;
};

class ImageSender {
 public:
  virtual ~ImageSender() = default;
  virtual errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) = 0;
};

class SceneExplainer {
 public:
  virtual ~SceneExplainer() = default;
  // A turn bound to that revision of the scene document.
  virtual errs::Status Explain(std::string_view text, std::string_view document, uint64_t revision) = 0;
};

class Conversation {
 public:
  virtual ~Conversation() = default;
  // Asks the program to stop its turn; never blocks on it.
  virtual void Cancel() = 0;
  // Stops the program and releases what the conversation holds; a second call does nothing.
  virtual errs::Error Close() = 0;
  virtual backend::Events Events() = 0;
  virtual errs::Status Send(std::string_view text) = 0;
  // The optional capabilities, none by default.
  virtual backend::Diagnostics* Diag() { return nullptr; }
  virtual ImageSender* Images() { return nullptr; }
  virtual SceneExplainer* Explainer() { return nullptr; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether the program (only Command of the config is read) can run; its version text.
  virtual errs::Result<std::string> Available(const Config& c) = 0;
  virtual std::string Name() const = 0;
  // On an error nothing is left running and no temporary file is left behind.
  virtual errs::Result<std::unique_ptr<Conversation>> Start(const Config& c) = 0;
};

std::shared_ptr<Backend> NewClaude();
std::shared_ptr<Backend> NewCodex();
// "" and "claude" give Claude, "codex" Codex; anything else "unknown agent provider %q".
errs::Result<std::shared_ptr<Backend>> ForProvider(std::string_view name);

// The PNG images of an MCP tool result's content (raw JSON), at most three.
std::vector<std::string> toolImages(std::string_view content);

// A minimal JSON-RPC client of the editor's own MCP endpoint. Several tasks may use one.
class Client {
 public:
  std::string URL, Token;
  std::chrono::milliseconds Timeout{0};  // each call's overall limit; 0: none
  // The raw "result" of a tools/call, or the failure: transport errors, "mcp: <status
  // line>" for an answer other than 200, and the exact "message" of a JSON-RPC error.
  errs::Result<std::string> CallRawContext(wait::Scope* ctx, std::string_view tool, const Json& args);

 private:
  std::atomic<int64_t> counter_{0};
};

// ---- shared helpers -----------------------------------------------------------------

// A member of an object whose name matches without regard to letter case (an exact
// match first); null when absent.
const Json* Member(const Json& o, std::string_view key);
std::string StrOf(const Json& o, std::string_view key);
int64_t IntOf(const Json& o, std::string_view key);
bool BoolOf(const Json& o, std::string_view key);
// Every occurrence of token in text replaced by "[redacted]".
std::string Redact(std::string_view text, std::string_view token);
// Standard base64 with padding; a decode of anything else is none.
std::string Base64(std::string_view bytes);
std::optional<std::string> Unbase64(std::string_view text);
// Surrounding white space removed.
std::string Trimmed(std::string_view s);

// ---- the Claude Code back end (exposed for tests) ------------------------------------

// The arguments after the program's name that start a conversation with that MCP file.
std::vector<std::string> ClaudeArgs(const Config& c, std::string_view mcpFile);
// The events of one output line.
std::vector<Event> ClaudeDecode(std::string_view line);
// The MCP configuration file's text.
std::string ClaudeMCPConfig(const Config& c);
// The connection facts after one output line.
void ClaudeFacts(std::string_view line, Connection& conn);

// ---- the Codex back end (exposed for tests) --------------------------------------------

// The app-server command line after the program's name.
std::vector<std::string> CodexArgs();
// The checked version text of a "--version" output, or the refusal.
errs::Result<std::string> CodexVersion(std::string_view output);
struct CodexModel {
  std::string ID, Label, Description;
  std::vector<std::string> Efforts;
};
// The visible models of the program, in its order, from a short-lived app-server.
errs::Result<std::vector<CodexModel>> CodexModels(wait::Scope* ctx, std::string_view command, std::string_view dir);

}  // namespace vorn::app::agentui::backend
