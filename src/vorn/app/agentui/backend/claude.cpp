// The Claude Code back end: the program runs in its print mode with stream-JSON on both
// standard streams, the editor's endpoint as its only MCP server, no built-in tools, and
// every editor tool allowed (each write still waits for the user in the editor). User
// messages and status requests are JSON lines on its standard input; a reader task turns
// each output line into events and connection facts.
//
// Rules:
//  1. mu_ guards the facts and the closed flag and is held across every write to the
//     program, so a message and a status request never interleave on the pipe.
//  2. The reader is the only sender on the queue; each put waits for room or for the
//     close, so the reader never stays blocked after Close.
//  3. The temporary MCP file lives exactly as long as the conversation: a failed start,
//     the reader's end and Close each remove it (a second removal is harmless).
//  4. Standard error is kept as its last 16 KiB and the endpoint's token is taken out of
//     everything the program's output puts into an event or the record.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/core/proc/proc.hpp"

namespace vorn::app::agentui::backend {

namespace proc = vorn::core::proc;

namespace {

// The middle part is the server's key in ClaudeMCPConfig, so this prefix, that key and the
// "mcp__vorn" entry in ClaudeArgs have to change together. If they differ, ClaudeFacts no longer
// finds the editor's tools in the start-up line.
constexpr std::string_view kVornPrefix = "mcp__vorn__";
constexpr size_t kClaudeQueue = 64;

// Takes the prefix off when it is there and passes other names through: "mcp__vorn__scene_tree"
// and "scene_tree" both give "scene_tree". Events and the check for required tools can then work
// with the bare name.
std::string claudeTool(std::string_view name) {
  if (name.starts_with(kVornPrefix)) name.remove_prefix(kVornPrefix.size());
  return std::string(name);
}

// The text of a tool result's content: a string as it is, else the "text" members of a
// list joined with nothing between them.
std::string claudeResultText(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (!content.is_array()) return out;
  for (const auto& item : content) out += StrOf(item, "text");
  return out;
}

// Expects names already stripped by claudeTool, because a prefixed name matches none of the three.
// Extra tools do no harm, but one missing name gives false.
bool claudeRequired(const std::vector<std::string>& names) {
  for (std::string_view need : {"editor_scene_context", "scene_tree", "script_read"})
    if (std::find(names.begin(), names.end(), need) == names.end()) return false;
  return true;
}

// One object plays all three roles, so the pointers from Diag and Images are the conversation
// itself and must not be used after it is destroyed.
class claudeConv final : public Conversation, public Diagnostics, public ImageSender {
 public:
  claudeConv(Config c, std::string conf) : cfg_(std::move(c)), conf_(std::move(conf)) {}
  // The order matters. Close cancels done_ and kills the program, which lets read() leave a full
  // queue or a blocked read, and only then can the join end. The join is needed because the thread
  // uses this object through a plain this pointer; after a failed start there is no thread to
  // join.
  ~claudeConv() override {
    Close();
    if (reader_.joinable()) reader_.join();
  }

  errs::Status start() {
    proc::Spec s;
    s.Program = cfg_.Command.empty() ? std::string("claude") : cfg_.Command;
    s.Args = ClaudeArgs(cfg_, conf_);
    s.Dir = cfg_.Dir;
    // The value is in milliseconds: 660 seconds, or 11 minutes, which leaves a tool call time to
    // wait for the user's decision in the editor.
    s.Set = {"MCP_TOOL_TIMEOUT=660000"};
    s.Stdin = s.Stdout = proc::Stream::Pipe;
    s.Stderr = proc::Stream::Ring;
    s.RingBytes = 16384;
    s.Group = true;
    auto c = proc::Child::Start(std::move(s));
    if (!c) return std::unexpected(c.error());
    // Set before the reader thread is created and not replaced later, so the reader can use child_
    // without taking mu_.
    child_ = std::move(*c);
    reader_ = std::thread([this] { read(); });
    return {};
  }

  // An interrupt leaves closed_ and done_ alone, so the reader goes on and still delivers what the
  // program prints afterwards.
  void Cancel() override {
    if (child_) child_->Interrupt();
  }

  // A second call returns at once. The flag is set under mu_, so a Send or Check that gets the
  // lock later sees it and does not write to the closed input. Close does not wait for the reader;
  // the destructor does.
  errs::Error Close() override {
    {
      std::lock_guard lk(mu_);
      if (closed_) return {};
      closed_ = true;
      done_->Cancel();
    }
    // There is no child after a failed start, and the destructor still comes through here.
    if (child_) {
      child_->CloseStdin();
      child_->Kill();
    }
    removeConf();
    return {};
  }

  backend::Events Events() override { return events_; }
  errs::Status Send(std::string_view text) override { return SendImages(text, {}); }

  errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) override {
    Json content = Json::array();
    content.push_back(Json{{"type", "text"}, {"text", text}});
    for (const auto& p : pngs)
      content.push_back(
          Json{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", Base64(p)}}}});
    const Json msg{{"type", "user"}, {"message", {{"role", "user"}, {"content", std::move(content)}}}};
    // The JSON with its encoded images is built before the lock is taken, so a large message does
    // not hold up the reader, which needs mu_ for the facts of each line.
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(errs::Plain("the conversation is closed"));
    // Without the replace handler, dump throws on text that is not valid UTF-8. Line breaks inside
    // the text are escaped by dump, so the message stays one line and the added newline ends it.
    return child_->Write(msg.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  }

  // Sends the request and returns; the answer comes on standard output and ClaudeFacts stores it.
  // A call to Connection straight afterwards can therefore still give the earlier state.
  void Check() override {
    std::lock_guard lk(mu_);
    if (closed_) return;
    const Json req{{"type", "control_request"}, {"request_id", "vorn-status"}, {"request", {{"subtype", "mcp_status"}}}};
    if (!child_->Write(req.dump() + "\n")) conn_.State = "disconnected";
  }

  backend::Connection Connection() override {
    std::lock_guard lk(mu_);
    return conn_;
  }

  backend::Diagnostics* Diag() override { return this; }
  ImageSender* Images() override { return this; }

 private:
  // The error_code form of remove does not throw, which matters on the reader's thread and in the
  // destructor, where an exception would end the process.
  void removeConf() {
    std::error_code ec;
    std::filesystem::remove(conf_, ec);
  }

  // Puts an event on the queue, with every text the program gave redacted.
  bool put(Event e) {
    e.Text = Redact(e.Text, cfg_.Token);
    e.Result = Redact(e.Result, cfg_.Token);
    e.Args = Redact(e.Args, cfg_.Token);
    if (e.Err) e.Err = errs::Plain(Redact(e.Err.Text(), cfg_.Token));
    return events_.Push(std::move(e), done_.get());
  }

  // Runs in three stages: lines until the output ends, fails or the conversation closes; then the
  // wait for the program, whose failure becomes an error event; last the removal of the file and
  // the closing of the queue. The queue closes last so that the error events come before its end.
  void read() {
    proc::LineReader lines(child_->StdoutFd(), 1u << 20, 16u << 20);
    std::string line;
    errs::Error readErr;
    bool stopped = false;
    while (!stopped && !done_->Cancelled()) {
      auto more = lines.Next(line);
      // No value means the read failed, while a value of false is the ordinary end of the output
      // and leaves readErr empty.
      if (!more) {
        readErr = more.error();
        break;
      }
      if (!*more) break;
      if (cfg_.Record) cfg_.Record(Redact(line, cfg_.Token) + "\n");
      {
        // The facts are stored before the line's events go out, so a host that reacts to an event
        // finds Connection up to date with that line. The lock must be released before put, which
        // can wait on a full queue: Close needs mu_ to cancel that wait.
        std::lock_guard lk(mu_);
        ClaudeFacts(line, conn_);
      }
      for (auto& e : ClaudeDecode(line))
        if (!put(std::move(e))) {
          stopped = true;
          break;
        }
    }
    if (readErr) {
      // After a read error the program may still be running with nobody reading its output, and
      // the Wait below could then last forever.
      child_->Kill();
      Event e;
      e.Kind = EventError;
      e.Err = readErr;
      put(std::move(e));
    }
    const proc::Exit ex = child_->Wait();
    if (!ex.OK()) {
      Event e;
      e.Kind = EventError;
      // The program's own words are preferred; the text of the exit status is used when standard
      // error was empty.
      const std::string err = Trimmed(child_->Stderr());
      e.Err = errs::Plain(err.empty() ? ex.Text() : err);
      put(std::move(e));
    }
    removeConf();
    events_.Close();
  }

  Config cfg_;
  std::string conf_;
  std::unique_ptr<proc::Child> child_;
  backend::Events events_{kClaudeQueue};
  wait::ScopeRef done_ = wait::Scope::New();
  std::mutex mu_;
  backend::Connection conn_;
  bool closed_ = false;
  std::thread reader_;
};

class claudeBackend final : public Backend {
 public:
  std::string Name() const override { return "claude"; }

  // The program gets five seconds to answer, and its trimmed output is returned as it stands,
  // without a check of the version number.
  errs::Result<std::string> Available(const Config& c) override {
    proc::Spec s;
    s.Program = c.Command.empty() ? std::string("claude") : c.Command;
    s.Args = {"--version"};
    auto out = proc::Run(std::move(s), {}, std::chrono::seconds(5), 1u << 20);
    if (out.Failure) return std::unexpected(out.Failure);
    return Trimmed(out.Out);
  }

  errs::Result<std::unique_ptr<Conversation>> Start(const Config& c) override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-mcp-XXXXXX.json").string();
    // mkstemps replaces the six X characters in place and keeps the last five characters, ".json",
    // so tmpl holds the real path afterwards. It creates the file readable and writable by its
    // owner alone, which matters because the token is written into it.
    const int fd = ::mkstemps(tmpl.data(), 5);
    if (fd < 0) return std::unexpected(errs::Plain(std::string("cannot write the MCP configuration: ") + std::strerror(errno)));
    const std::string text = ClaudeMCPConfig(c);
    // A short write counts as a failure too, since the program could not parse half a
    // configuration.
    const bool wrote = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!wrote) {
      ::unlink(tmpl.c_str());
      return std::unexpected(errs::Plain("cannot write the MCP configuration"));
    }
    auto conv = std::make_unique<claudeConv>(c, tmpl);
    if (auto ok = conv->start(); !ok) {
      ::unlink(tmpl.c_str());
      return std::unexpected(ok.error());
    }
    return conv;
  }
};

}  // namespace

std::shared_ptr<Backend> NewClaude() { return std::make_shared<claudeBackend>(); }

std::string ClaudeMCPConfig(const Config& c) {
  // nlohmann::json keeps object keys sorted, as the file is written.
  Json j{{"mcpServers",
          {{"vorn", {{"type", "http"}, {"url", c.MCPURL}, {"headers", {{"Authorization", "Bearer " + c.Token}}}}}}}};
  return j.dump() + "\n";
}

// In print mode the stream-JSON output needs --verbose. The empty string after --tools is an
// argument of its own and stands for no built-in tools, so it must not be dropped.
// --strict-mcp-config makes the program ignore servers set up elsewhere, and "mcp__vorn" without a
// tool name allows the whole server.
std::vector<std::string> ClaudeArgs(const Config& c, std::string_view mcpFile) {
  std::vector<std::string> a = {"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                "--verbose", "--strict-mcp-config", "--mcp-config", std::string(mcpFile),
                                "--tools", "", "--allowedTools", "mcp__vorn"};
  if (!c.System.empty()) a.insert(a.end(), {"--append-system-prompt", c.System});
  if (!c.Model.empty()) a.insert(a.end(), {"--model", c.Model});
  return a;
}

// Two kinds of line change conn: the init line and the reply to Check. The rest, text that is not
// JSON included, leaves it as it was. The function takes no lock, so the caller must hold the one
// that guards conn.
void ClaudeFacts(std::string_view line, Connection& conn) {
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  const std::string type = StrOf(j, "type");
  if (type == "system" && StrOf(j, "subtype") == "init") {
    conn.Thread = StrOf(j, "session_id");
    conn.Model = StrOf(j, "model");
    // The state climbs from here: "missing tools" once the server is connected, "tools listed"
    // once the three required tools are there too. A connected server with just scene_tree and
    // script_read stays at "missing tools".
    conn.State = "disconnected";
    if (const Json* servers = Member(j, "mcp_servers"); servers != nullptr && servers->is_array())
      for (const auto& s : *servers)
        if (StrOf(s, "name") == "vorn" && StrOf(s, "status") == "connected") conn.State = "missing tools";
    std::vector<std::string> ours;
    if (const Json* tools = Member(j, "tools"); tools != nullptr && tools->is_array())
      for (const auto& t : *tools)
        if (t.is_string() && t.get<std::string>().starts_with(kVornPrefix)) ours.push_back(claudeTool(t.get<std::string>()));
    conn.Tools = int64_t(ours.size());
    if (conn.State == "missing tools" && claudeRequired(ours)) conn.State = "tools listed";
    return;
  }
  if (type != "control_response") return;
  const Json* resp = Member(j, "response");
  if (resp == nullptr || StrOf(*resp, "request_id") != "vorn-status") return;
  if (StrOf(*resp, "subtype") != "success") {
    conn.State = "status unavailable";
    return;
  }
  // Assumed until the reply proves otherwise, so a successful reply with no server list or no
  // connected "vorn" entry ends as "disconnected".
  conn.State = "disconnected";
  const Json* inner = Member(*resp, "response");
  const Json* servers = inner != nullptr ? Member(*inner, "mcpServers") : nullptr;
  if (servers == nullptr || !servers->is_array()) return;
  for (const auto& s : *servers) {
    if (StrOf(s, "name") != "vorn" || StrOf(s, "status") != "connected") continue;
    conn.State = "missing tools";
    const Json* tools = Member(s, "tools");
    // An absent list means the program did not say which tools there are. An empty array is an
    // answer: it sets the count to 0 and leaves "missing tools".
    if (tools == nullptr || tools->is_null()) {
      conn.State = "connected; inventory unverified";
      return;
    }
    std::vector<std::string> names;
    if (tools->is_array())
      for (const auto& t : *tools) names.push_back(claudeTool(StrOf(t, "name")));
    conn.Tools = int64_t(names.size());
    if (claudeRequired(names)) conn.State = "tools listed";
  }
}

// One line gives no, one or several events, in the order the host should see them. An assistant
// message with a text and a tool call gives usage, text and tool start. The function keeps no
// state between lines and does not redact; put does that.
std::vector<Event> ClaudeDecode(std::string_view line) {
  std::vector<Event> out;
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  const std::string type = StrOf(j, "type");
  if (type == "result") {
    // The error comes first and the done event still follows, so a failed turn also reports its
    // cost and time.
    if (BoolOf(j, "is_error")) {
      Event e;
      e.Kind = EventError;
      e.Err = errs::Plain(StrOf(j, "result"));
      out.push_back(std::move(e));
    }
    Event d;
    d.Kind = EventDone;
    if (const Json* c = Member(j, "total_cost_usd"); c != nullptr && c->is_number()) d.Cost = c->get<double>();
    d.Millis = IntOf(j, "duration_ms");
    // There can be an entry for each model used in the turn, and the largest window wins: 200000
    // and 1000000 give 1000000.
    if (const Json* mu = Member(j, "modelUsage"); mu != nullptr && mu->is_object())
      for (const auto& [name, v] : mu->items()) d.Window = std::max(d.Window, IntOf(v, "contextWindow"));
    out.push_back(std::move(d));
    return out;
  }
  if (type == "system") {
    const std::string sub = StrOf(j, "subtype");
    Event e;
    if (sub == "init") {
      e.Kind = EventUsage;
      e.Model = StrOf(j, "model");
      out.push_back(std::move(e));
    } else if (sub == "compact_boundary") {
      e.Kind = EventCompacted;
      if (const Json* m = Member(j, "compact_metadata")) e.Tokens = IntOf(*m, "pre_tokens");
      out.push_back(std::move(e));
    }
    return out;
  }
  const Json* msg = Member(j, "message");
  const Json* blocks = msg != nullptr ? Member(*msg, "content") : nullptr;
  if (type == "assistant") {
    // A message with a parent_tool_use_id belongs to a nested call. Its usage is left out so that
    // it does not replace the main conversation's figure, but its blocks still become events
    // below.
    if (const Json* usage = msg != nullptr ? Member(*msg, "usage") : nullptr;
        usage != nullptr && usage->is_object() && StrOf(j, "parent_tool_use_id").empty()) {
      Event u;
      u.Kind = EventUsage;
      // With prompt caching the input is reported in three separate parts, and their sum is the
      // full size of the prompt: 10 new, 2000 written to the cache and 30000 read from it give
      // 32010.
      u.Tokens = IntOf(*usage, "input_tokens") + IntOf(*usage, "cache_creation_input_tokens") +
                 IntOf(*usage, "cache_read_input_tokens");
      u.Model = StrOf(*msg, "model");
      out.push_back(std::move(u));
    }
    if (blocks == nullptr || !blocks->is_array()) return out;
    for (const auto& b : *blocks) {
      const std::string bt = StrOf(b, "type");
      Event e;
      if (bt == "text") {
        e.Kind = EventText;
        e.Text = StrOf(b, "text");
      } else if (bt == "tool_use") {
        e.Kind = EventToolStart;
        e.Tool = claudeTool(StrOf(b, "name"));
        e.CallID = StrOf(b, "id");
        const Json* in = Member(b, "input");
        e.Args = in != nullptr ? in->dump() : std::string();
      } else {
        continue;
      }
      out.push_back(std::move(e));
    }
    return out;
  }
  // Tool results come back inside "user" messages. The tool_use_id equals the id of the earlier
  // tool_use block, so the host can pair this event with its tool start by CallID.
  if (type == "user" && blocks != nullptr && blocks->is_array()) {
    for (const auto& b : *blocks) {
      if (StrOf(b, "type") != "tool_result") continue;
      Event e;
      e.Kind = EventToolResult;
      e.CallID = StrOf(b, "tool_use_id");
      if (const Json* c = Member(b, "content")) {
        e.Result = claudeResultText(*c);
        e.Images = toolImages(c->dump());
      }
      e.Failed = BoolOf(b, "is_error");
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace vorn::app::agentui::backend
