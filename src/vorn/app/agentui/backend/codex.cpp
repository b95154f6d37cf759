// The Codex back end: the program in its app-server mode, JSON messages one a line on its
// standard streams (requests with numbered ids and their replies, notifications, and the
// program's own requests). A set-up dialogue starts an ephemeral read-only thread whose
// only tool server is the editor's endpoint and proves the program reached this editor;
// turns stream into events; approvals are declined and the program's questions go to the
// user through the editor's ask_user tool.
//
// Rules:
//  1. The conversation's state is shared with its tasks (reader, set-up, turns, requests of
//     the program, interrupt, watchdog), which may outlive the handle the host drops.
//     Counted tasks hold the event queue open; it closes when the last one ends.
//  2. mu_ guards the bookkeeping and is never held while writing, waiting for a reply or
//     delivering an event; write_ guards standard input alone; the two are never nested.
//  3. finish is the one place a turn ends; it compares the turn generation, so of the turn
//     task, the reader and the watchdog exactly one ends each turn.
//  4. The endpoint's token never goes on the command line (the child reads it from
//     VORN_CODEX_MCP_TOKEN) and is redacted from every text taken from the program or a
//     failed call before it is shown, answered or recorded.
#include <sys/random.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agentui::backend {

namespace proc = vorn::core::proc;
namespace strs = vorn::core::strs;
using namespace std::chrono_literals;

namespace {

constexpr size_t kCodexQueue = 128;

// CodexArgs passes each entry after its own "-c". The values are TOML, so a string needs its inner
// quotes, as in web_search="disabled". The list is built on the first call and shared from then
// on.
const std::vector<std::string>& codexOverrides() {
  static const std::vector<std::string> all = {
      "features.shell_tool=false",
      "features.apps=false",
      "features.plugins=false",
      "features.hooks=false",
      "features.multi_agent=false",
      "features.multi_agent_v2=false",
      "agents.enabled=false",
      "features.browser_use=false",
      "features.computer_use=false",
      "features.view_image=false",
      "features.code_mode={enabled=false,excluded_tool_namespaces=[\"functions\"],direct_only_tool_namespaces=[]}",
      "features.image_generation=false",
      "features.code_mode_host=true",
      "features.skill_mcp_dependency_install=false",
      "features.remote_control=false",
      "web_search=\"disabled\"",
      "notify=[]",
  };
  return all;
}

// One line of the program, parsed; raw members keep their JSON text.
struct codexEnvelope {
  // Kept apart from id because a null id is present too: it gives hasID true and id "null", which
  // the reader treats as no id for a message that has a method.
  bool hasID = false;
  // Raw text keeps the type: the number 7 stays 7 and the string "7" keeps its quotes. An answer
  // can then repeat the program's id exactly, and the keys in pending_, which are plain digits,
  // match numeric ids alone.
  std::string id;  // raw text
  std::string method;
  Json params, result;
  bool hasError = false;
  std::string errMessage;
};

// Gives nothing for a line that is not a JSON object, a method that is not a string, or an error
// that is not an object; both callers give up on the program then. A null method or error counts
// as absent.
std::optional<codexEnvelope> codexParse(const std::string& line) {
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  codexEnvelope e;
  if (const Json* id = Member(j, "id")) {
    e.hasID = true;
    e.id = id->dump();
  }
  if (const Json* m = Member(j, "method")) {
    if (!m->is_string() && !m->is_null()) return std::nullopt;
    if (m->is_string()) e.method = m->get<std::string>();
  }
  if (const Json* p = Member(j, "params")) e.params = *p;
  if (const Json* r = Member(j, "result")) e.result = *r;
  if (const Json* er = Member(j, "error"); er != nullptr && !er->is_null()) {
    if (!er->is_object()) return std::nullopt;
    e.hasError = true;
    e.errMessage = StrOf(*er, "message");
  }
  return e;
}

// The text of an MCP tool result and its error flag.
std::pair<std::string, bool> codexToolText(const Json& raw) {
  if (!raw.is_object()) return {{}, false};
  std::string text;
  if (const Json* c = Member(raw, "content")) {
    if (c->is_string())
      text = c->get<std::string>();
    else if (c->is_array())
      for (const auto& item : *c) text += StrOf(item, "text");
  }
  // The structured content stands in when there is no text at all, as JSON:
  // {"structuredContent":{"a":1}} gives {"a":1}.
  if (text.empty())
    if (const Json* sc = Member(raw, "structuredContent"); sc != nullptr && !sc->is_null()) text = sc->dump();
  return {text, BoolOf(raw, "isError")};
}

// The result has two digits for each byte, so 6 bytes give 12 characters.
std::string codexRandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from got until the buffer is full.
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure random source
    got += size_t(n);
  }
  return strs::HexEncode(raw.data(), raw.size());
}

// Shared by the conversation and the model catalog. It sets no token: start() adds that for a
// conversation, and the catalog runs without one.
proc::Spec codexSpec(std::string_view command, std::string_view dir) {
  proc::Spec s;
  s.Program = command.empty() ? std::string("codex") : std::string(command);
  s.Args = CodexArgs();
  s.Dir = std::string(dir);
  s.Stdin = s.Stdout = proc::Stream::Pipe;
  s.Stderr = proc::Stream::Ring;
  s.RingBytes = 16384;
  s.Group = true;
  return s;
}

struct codexReply {
  Json result;
  errs::Error err;
};

// Must be owned by a shared_ptr, since the tasks take their hold through shared_from_this. spawn
// takes workMu_ and is called with mu_ held in send, cancel and interruptLocked, so code that
// holds workMu_ must not take mu_.
class codexState : public std::enable_shared_from_this<codexState> {
 public:
  explicit codexState(Config c) : cfg_(std::move(c)) {}

  // ---- start and tasks --------------------------------------------------------------

  errs::Status start() {
    proc::Spec s = codexSpec(cfg_.Command, cfg_.Dir);
    s.Unset = {"VORN_CODEX_MCP_TOKEN"};
    // The name must be the one given as bearer_token_env_var in initialize(), where the program is
    // told to look for the token.
    s.Set = {"VORN_CODEX_MCP_TOKEN=" + cfg_.Token};
    auto c = proc::Child::Start(std::move(s));
    if (!c) {
      scope_->Cancel();
      return std::unexpected(c.error());
    }
    child_ = std::move(*c);
    auto self = shared_from_this();
    // Both tasks are counted before the closing thread below starts to wait. In the other order it
    // could find a count of zero and close the queue before the first event.
    spawn([self] { self->read(); });
    spawn([self] { self->setup(); });
    // This thread is not counted itself, as it would then wait for its own end.
    std::thread([self] {
      std::unique_lock lk(self->workMu_);
      self->workCv_.wait(lk, [&] { return self->work_ == 0; });
      lk.unlock();
      self->events_.Close();
    }).detach();
    return {};
  }

  // Starts a counted task.
  void spawn(std::function<void()> fn) {
    {
      // Counted in the caller's thread before the new one exists, so a task that starts another
      // cannot let the count touch zero in between.
      std::lock_guard lk(workMu_);
      ++work_;
    }
    std::thread([self = shared_from_this(), fn = std::move(fn)] {
      fn();
      {
        std::lock_guard lk(self->workMu_);
        --self->work_;
      }
      self->workCv_.notify_all();
    }).detach();
  }

  // ---- writing, requests and events -----------------------------------------------------

  errs::Status writeLine(const std::string& line) {
    // The lock covers the whole line with its newline, so lines from different tasks do not mix on
    // the pipe.
    std::lock_guard lk(write_);
    return child_->Write(line + "\n");
  }

  errs::Status writeJSON(const Json& v) { return writeLine(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }

  // Blocks until the reader hands over the reply, the caller's scope ends or 30 seconds pass, so
  // the reader itself must not call it: it would wait for a reply that it alone can read. It takes
  // mu_, so the caller must not hold that. A null caller puts the request under the conversation's
  // scope.
  errs::Result<Json> request(wait::Scope* caller, std::string_view method, const Json& params) {
    auto scope = wait::Scope::Under(caller != nullptr ? caller->shared_from_this() : scope_, 30s);
    wait::Slot<codexReply> slot;
    std::string key;
    {
      std::lock_guard lk(mu_);
      // The counter's digits are both the id sent and the key, which is the same text that
      // codexParse makes of the id in the reply.
      key = std::to_string(++next_);
      // Registered before the line is written, because the reply may arrive before writeLine
      // returns and would otherwise find no entry.
      pending_.emplace(key, slot);
    }
    // Takes the entry out on each way out, such as a failed write or a timeout. After a normal
    // reply the reader has already erased it, and erasing a missing key does nothing.
    struct unpend {
      codexState* s;
      std::string key;
      ~unpend() {
        std::lock_guard lk(s->mu_);
        s->pending_.erase(key);
      }
    } guard{this, key};
    const std::string m(method);
    if (auto ok = writeLine("{\"id\":" + key + ",\"method\":" + Json(m).dump() + ",\"params\":" + params.dump() + "}"); !ok)
      return std::unexpected(errs::Plain("Codex " + m + ": " + ok.error().Text()));
    auto reply = slot.Take(scope.get());
    if (!reply) return std::unexpected(errs::Plain("Codex " + m + ": " + wait::Why(scope.get())));
    if (reply->err) return std::unexpected(errs::Plain("Codex " + m + ": " + reply->err.Text()));
    return std::move(reply->result);
  }

  // Can wait for room in the queue. The scope goes along so that close(), which cancels it, also
  // ends that wait.
  void event(Event e) { events_.Push(std::move(e), scope_.get()); }

  void errorEvent(std::string text) {
    Event e;
    e.Kind = EventError;
    e.Err = errs::Plain(Redact(text, cfg_.Token));
    event(std::move(e));
  }

  // ---- the reader ----------------------------------------------------------------------

  void read() {
    proc::LineReader lines(child_->StdoutFd(), 64 << 10, 32u << 20);
    std::string line;
    errs::Error readErr;
    // The loop does not look at closed_ or scope_. close() ends the program, by its closed input
    // or by the kill, and that ends the output and so the loop.
    for (;;) {
      auto more = lines.Next(line);
      if (!more) {
        readErr = more.error();
        break;
      }
      if (!*more) break;
      auto env = codexParse(line);
      if (!env) {
        errorEvent("Codex returned malformed app-server JSON");
        // Closing here also makes isClosed() true below, so the malformed line is not followed by
        // a second error about the program's end.
        close();
        break;
      }
      // The method and the id tell the three kinds apart: both mean a request of the program, a
      // method without an id or with a null one is a notification, and no method means a reply to
      // one of ours.
      if (!env->method.empty() && env->hasID && env->id != "null") {
        serverRequest(env->id, env->method, env->params);
      } else if (!env->method.empty()) {
        // The record gets those notifications that notification() accepted; replies and the
        // program's requests are not recorded.
        if (notification(env->method, env->params) && cfg_.Record) cfg_.Record(Redact(line, cfg_.Token) + "\n");
      } else {
        std::optional<wait::Slot<codexReply>> slot;
        {
          std::lock_guard lk(mu_);
          // The slot is taken out under the lock and filled after it. A reply that comes after its
          // request gave up finds no entry and is dropped.
          if (auto it = pending_.find(env->id); env->hasID && it != pending_.end()) {
            slot = it->second;
            pending_.erase(it);
          }
        }
        if (slot) {
          codexReply r{env->result, {}};
          if (env->hasError) r.err = errs::Plain(Redact(env->errMessage, cfg_.Token));
          slot->Put(std::move(r));
        }
      }
    }
    // When the host closed the conversation, close() has its own delayed kill and the program may
    // end by itself. In the other case nothing else would stop a program that closed its output
    // but still runs, and Wait would hang.
    const bool wasClosed = isClosed();
    if (!wasClosed) child_->Kill();
    const proc::Exit ex = child_->Wait();
    // Releases the thread in close() that waits for the exit, so it does not go on to kill.
    exited_.Close();
    // Asked again because the conversation may have been closed during the wait, and an end that
    // was wanted is not reported as an error.
    if (!isClosed()) {
      std::string msg = "Codex app-server ended";
      if (readErr)
        msg += ": " + readErr.Text();
      else if (!ex.OK())
        msg += ": " + ex.Text();
      if (const std::string tail = Trimmed(child_->Stderr()); !tail.empty()) msg += "\n" + tail;
      errorEvent(msg);
    }
    // After an unexpected end this cancels scope_, which wakes the tasks that still wait for
    // replies. Without it they would hold the queue open until their own time limits.
    close();
  }

  bool isClosed() {
    std::lock_guard lk(mu_);
    return closed_;
  }

  // ---- close and cancel ---------------------------------------------------------------

  void close() {
    {
      std::lock_guard lk(mu_);
      // Several tasks, the reader among them, may get here; the first does the work and the others
      // return. Nothing below waits for the program's exit on the caller's thread, since the
      // reader is the one that reports it.
      if (closed_) return;
      closed_ = true;
    }
    scope_->Cancel();
    {
      // Taken so that the input is not closed in the middle of another task's line.
      std::lock_guard lk(write_);
      child_->CloseStdin();
    }
    // The program has 500 ms to leave by itself after its input ends, and is killed if the reader
    // has not reported its exit by then. The wait has no scope because scope_ is already
    // cancelled, and the thread is not counted, so it does not delay the end of the queue.
    std::thread([self = shared_from_this()] {
      self->exited_.Take(nullptr, 500ms);
      if (!self->exited_.Closed()) self->child_->Kill();
    }).detach();
  }

  // Does nothing when no turn runs or a stop was already asked for. Otherwise it ends the turn's
  // local waits, sends the interrupt if the turn's id is known, and starts a watchdog. If the id
  // is not known yet, setTurn sends the interrupt when it arrives.
  void cancel() {
    std::lock_guard lk(mu_);
    if (!busy_ || wanted_ || closed_) return;
    wanted_ = true;
    if (turnScope_) turnScope_->Cancel();
    interruptLocked();
    const uint64_t gen = gen_;
    spawn([self = shared_from_this(), gen] {
      // True means the conversation ended during the sleep, so there is nothing left to watch.
      if (self->scope_->Sleep(3s)) return;
      // The program did not end the stopped turn in time.
      if (self->finish(gen, "interrupted", "", 0)) self->close();
    });
  }

  // The caller must hold mu_. Both cancel() and setTurn() call it, and whichever comes second
  // finds both the wish and the turn's id; sentStop_ keeps it to one request a turn. The request
  // runs in a task of its own because request() takes mu_ and waits.
  void interruptLocked() {
    if (!wanted_ || sentStop_ || turn_.empty() || closed_) return;
    sentStop_ = true;
    const uint64_t gen = gen_;
    const Json params{{"threadId", thread_}, {"turnId", turn_}};
    spawn([self = shared_from_this(), gen, params] {
      auto scope = wait::Scope::Under(self->scope_, 3s);
      auto r = self->request(scope.get(), "turn/interrupt", params);
      // No answer within the 3 seconds is the watchdog's to end: the turn ends as
      // "interrupted" and the conversation closes; only a refusal is this task's error.
      if (r || scope->Done()) return;
      bool current = false;
      {
        std::lock_guard lk(self->mu_);
        // A refusal can simply mean that the turn completed while the interrupt was on its way.
        // The error counts if that same turn is still running.
        current = self->busy_ && self->gen_ == gen && !self->closed_;
      }
      if (!current) return;
      self->errorEvent(r.error().Text());
      self->close();
    });
  }

  // ---- set-up --------------------------------------------------------------------------

  void setState(std::string state, int64_t tools) {
    // Takes mu_ itself, so it must not be called with the lock held.
    std::lock_guard lk(mu_);
    conn_.State = std::move(state);
    conn_.Tools = tools;
  }

  // Success and failure both end by closing ready_, so a turn that waits there is released.
  // readyErr_ is stored before that, because turn() reads it right after the wait.
  void setup() {
    errs::Error err;
    if (auto ok = initialize(); !ok) err = ok.error();
    {
      std::lock_guard lk(mu_);
      readyErr_ = err;
    }
    if (err && !isClosed()) {
      {
        std::lock_guard lk(mu_);
        // checkServers may have set a more exact state, such as "missing tools", and that one is
        // kept.
        if (conn_.State.empty()) conn_.State = "disconnected";
      }
      errorEvent(err.Text());
      close();
    }
    ready_.Close();
  }

  // The order is fixed by what each step needs: the handshake, then the configured servers, then a
  // thread that turns them off and adds the editor's, then the proof that the thread reaches this
  // editor. The first failure ends the set-up, except for the image check, which reports none.
  errs::Status initialize() {
    const Json init{{"clientInfo", {{"name", "vorn_editor"}, {"title", "Vorn Editor"}, {"version", "1"}}},
                    {"capabilities", {{"experimentalApi", true}}}};
    if (auto r = request(nullptr, "initialize", init); !r) return std::unexpected(r.error());
    if (auto ok = writeJSON(Json{{"method", "initialized"}, {"params", Json::object()}}); !ok)
      return std::unexpected(ok.error());
    // The servers in the user's own configuration are read so that each can be switched off by
    // name for this thread.
    auto conf = request(nullptr, "config/read", Json{{"includeLayers", false}, {"cwd", cfg_.Dir}});
    if (!conf) return std::unexpected(conf.error());
    const Json* c = conf->is_object() ? Member(*conf, "config") : nullptr;
    const Json* servers = c != nullptr && c->is_object() ? Member(*c, "mcp_servers") : nullptr;
    if (!conf->is_object() || (c != nullptr && !c->is_object() && !c->is_null()) ||
        (servers != nullptr && !servers->is_object() && !servers->is_null()))
      return std::unexpected(errs::Plain("Codex returned an invalid configuration response"));
    Json mcp = Json::object();
    std::set<std::string> names;
    if (servers != nullptr && servers->is_object())
      for (const auto& [name, v] : servers->items()) {
        names.insert(name);
        mcp[name] = Json{{"enabled", false}};
      }
    std::string server;
    do {
      // A name such as vorn_editor_ with 12 random hex digits, drawn again if the configuration
      // already has it. A clash would overwrite the entry that disables the user's server.
      server = "vorn_editor_" + codexRandomHex(6);
    } while (names.count(server) != 0);
    {
      // Stored before thread_, so when notification() sees a thread id the server's name is there
      // to compare with.
      std::lock_guard lk(mu_);
      server_ = server;
    }
    // The entry holds the name of the environment variable and not the token. The tool time of 660
    // seconds leaves room for the user's decision on a write, and 15 seconds is also how long
    // checkServers waits for the server to start.
    mcp[server] = Json{{"url", cfg_.MCPURL},
                       {"bearer_token_env_var", "VORN_CODEX_MCP_TOKEN"},
                       {"enabled", true},
                       {"required", true},
                       {"startup_timeout_sec", 15},
                       {"tool_timeout_sec", 660},
                       {"default_tools_approval_mode", "approve"}};
    Json params{{"cwd", cfg_.Dir},
                {"sandbox", "read-only"},
                {"approvalPolicy", "never"},
                {"environments", Json::array()},
                {"ephemeral", true},
                {"allowProviderModelFallback", false},
                {"developerInstructions",
                 cfg_.System + "\nThe editor MCP namespace for THIS thread is mcp__" + server +
                     ". For project tasks use its scene_tree, script_read and project_validate tools. Discover the "
                     "editor tools if they are deferred. Do not claim the editor is offline without an actual tool "
                     "error; if a call fails report the tool and error without secrets. Never bypass editor approvals "
                     "with disk or shell."},
                {"config", {{"mcp_servers", std::move(mcp)}}}};
    if (!cfg_.Model.empty()) params["model"] = cfg_.Model;
    auto started = request(nullptr, "thread/start", params);
    if (!started) return std::unexpected(started.error());
    const Json* th = started->is_object() ? Member(*started, "thread") : nullptr;
    const std::string id = th != nullptr ? StrOf(*th, "id") : std::string();
    if (id.empty()) return std::unexpected(errs::Plain("Codex did not create a thread"));
    const Json* envs = Member(*th, "environments");
    const Json* sb = Member(*started, "sandbox");
    // The program has to repeat both limits in its reply. A missing member counts as a refusal, so
    // a program that ignores a setting it does not know is turned away here.
    if (envs == nullptr || !envs->is_array() || !envs->empty() || sb == nullptr || StrOf(*sb, "type") != "readOnly")
      return std::unexpected(
          errs::Plain("Codex did not acknowledge editor-only access; update Codex CLI to 0.166.0 or newer"));
    std::string model = StrOf(*started, "model");
    {
      std::lock_guard lk(mu_);
      thread_ = id;
      model_ = model;
    }
    if (auto ok = checkServers(); !ok) return ok;
    if (!cfg_.Binding.empty()) checkVision();
    // Carries the model's name but no token count. It is sent before ready_ closes, so it comes
    // ahead of the events of the first turn.
    Event u;
    u.Kind = EventUsage;
    u.Model = model;
    event(std::move(u));
    return {};
  }

  // With a binding the set-up calls editor_scene_context to prove the connection, so that tool
  // must be in the catalog as well.
  std::vector<std::string> required() const {
    std::vector<std::string> r = {"scene_tree", "script_read", "project_validate"};
    if (!cfg_.Binding.empty()) r.push_back("editor_scene_context");
    return r;
  }

  // Walks through the pages of the server list and fails at the first thing that breaks the rules:
  // another enabled server, or the editor's server unconnected, without a tool list or without a
  // required tool. While that server is still starting, the walk begins again after 150 ms.
  // setup() and check() both use it, so it must stay repeatable on a running thread.
  errs::Status checkServers() {
    const auto deadline = wait::Clock::now() + 15s;
    std::string cursor, server, thread;
    {
      std::lock_guard lk(mu_);
      server = server_;
      thread = thread_;
    }
    bool found = false;
    int pages = 0;
    for (;;) {
      Json params{{"threadId", thread}, {"detail", "toolsAndAuthOnly"}, {"limit", 100}};
      if (!cursor.empty()) params["cursor"] = cursor;
      auto page = request(nullptr, "mcpServerStatus/list", params);
      if (!page) return std::unexpected(page.error());
      const Json* data = page->is_object() ? Member(*page, "data") : nullptr;
      if (!page->is_object() || (data != nullptr && !data->is_array() && !data->is_null()))
        return std::unexpected(errs::Plain("Codex returned invalid MCP server status"));
      bool starting = false;
      if (data != nullptr && data->is_array())
        for (const auto& entry : *data) {
          const std::string name = StrOf(entry, "name"), status = StrOf(entry, "runtimeStatus");
          // For another server any status but "disabled" is an error, starting included, because
          // its tools could change the project without the editor.
          if (name != server) {
            if (status == "disabled") continue;
            return std::unexpected(
                errs::Plain("Codex left another MCP server enabled (" + name + "); refusing to bypass editor history"));
          }
          const Json* tools = Member(entry, "tools");
          const int64_t count = tools != nullptr && tools->is_object() ? int64_t(tools->size()) : 0;
          // After the deadline a server that is still starting falls through to the next test and
          // is reported as not connected.
          if ((status == "starting" || status == "notStarted") && wait::Clock::now() < deadline) {
            starting = true;
            continue;
          }
          if (status != "connected") {
            setState("disconnected", 0);
            return std::unexpected(errs::Plain("Codex could not connect to the editor's MCP bridge"));
          }
          if (const Json* te = Member(entry, "toolsError"); te != nullptr && !te->is_null()) {
            setState("missing tools", count);
            return std::unexpected(errs::Plain("Codex could not list the editor's MCP tools for this thread"));
          }
          // A missing tool list is checked as an empty one, so the error names the first required
          // tool.
          if (auto ok = verifyEditorCatalog(tools != nullptr ? *tools : Json::object(), required()); !ok) {
            setState("missing tools", count);
            return ok;
          }
          setState("tools listed", count);
          found = true;
        }
      if (starting) {
        setState("starting", 0);
        if (scope_->Sleep(150ms)) return std::unexpected(errs::Plain("Codex mcpServerStatus/list: " + scope_->Reason()));
        // The new walk starts at the first page with found cleared, so the result rests on one
        // complete pass and not on parts of two.
        cursor.clear();
        found = false;
        continue;
      }
      const std::string nextCursor = StrOf(*page, "nextCursor");
      if (nextCursor.empty()) {
        if (!found) {
          setState("disconnected", 0);
          return std::unexpected(errs::Plain("Codex did not load the editor's MCP bridge"));
        }
        // Without a binding there is no editor identity to compare, and the state stays at "tools
        // listed".
        if (cfg_.Binding.empty()) return {};
        // A listed tool may still be refused, so one real call decides between "verified" and
        // "call rejected". It must come before the lock, as editorRead takes mu_ too.
        auto read = editorRead(scope_.get(), false);
        std::lock_guard lk(mu_);
        conn_.State = read ? "verified" : "call rejected";
        conn_.Last = read ? "editor_scene_context: OK" : "editor_scene_context: rejected";
        if (!read) return std::unexpected(read.error());
        return {};
      }
      // The same cursor twice in a row or 128 further pages end the walk, so a faulty list cannot
      // keep it going forever. The count carries on when a walk starts again.
      if (nextCursor == cursor || ++pages >= 128)
        return std::unexpected(errs::Plain("Codex MCP server pagination did not terminate"));
      cursor = nextCursor;
    }
  }

  static errs::Status verifyEditorCatalog(const Json& tools, const std::vector<std::string>& need) {
    for (const auto& name : need) {
      bool ok = false;
      if (tools.is_object())
        for (const auto& [key, v] : tools.items()) {
          // The tool's own name decides, and the key counts when the name is empty: key
          // "scene_tree" with no name matches, but with the name "other" it does not.
          if (!v.is_object()) continue;
          const std::string n = StrOf(v, "name");
          if (n == name || (n.empty() && key == name)) ok = true;
        }
      if (!ok)
        return std::unexpected(errs::Plain("the Vorn MCP is connected but " + name + " is missing from this thread's catalog (" +
                                           std::to_string(tools.is_object() ? tools.size() : 0) +
                                           " tools). Reconnect or start a new Agent session; Auto-apply does not grant "
                                           "tool access"));
    }
    return {};
  }

  // Makes the call through the program instead of straight to the endpoint, so success shows that
  // the thread itself gets there. The binding in the answer must be this editor's: with two
  // editors open, an answer from the other one is refused. With details an open scene is required
  // as well. The result is the tool's JSON text as received.
  errs::Result<std::string> editorRead(wait::Scope* scope, bool details) {
    std::string thread, server;
    {
      std::lock_guard lk(mu_);
      thread = thread_;
      server = server_;
    }
    auto r = request(scope, "mcpServer/tool/call",
                     Json{{"threadId", thread},
                          {"server", server},
                          {"tool", "editor_scene_context"},
                          {"arguments", {{"details", details}}}});
    if (!r || !r->is_object() || BoolOf(*r, "isError")) return std::unexpected(errs::Plain("editor context call rejected"));
    const Json* content = Member(*r, "content");
    const Json* item = nullptr;
    if (content != nullptr && content->is_array())
      for (const auto& c : *content)
        if (StrOf(c, "type") == "text") {
          item = &c;
          break;
        }
    if (item == nullptr) return std::unexpected(errs::Plain("editor context call returned no document response"));
    const std::string text = StrOf(*item, "text");
    Json ctx = Json::parse(text, nullptr, false);
    if (ctx.is_discarded() || !ctx.is_object() || StrOf(ctx, "binding") != cfg_.Binding)
      return std::unexpected(errs::Plain("the thread reached a different editor session"));
    if (details && StrOf(ctx, "document").empty()) return std::unexpected(errs::Plain("no scene is open"));
    return text;
  }

  // Looks up whether the thread's model takes images. A failed request, an unknown model or an
  // entry without a modality list leaves Vision as it was, and the conversation goes on.
  void checkVision() {
    auto scope = wait::Scope::Under(scope_, 3s);
    auto r = request(scope.get(), "model/list", Json{{"limit", 100}, {"includeHidden", true}});
    if (!r || !r->is_object()) return;
    const Json* data = Member(*r, "data");
    if (data == nullptr || !data->is_array()) return;
    // Taken after the request, which locks mu_ itself; it guards model_ and conn_ during the
    // search.
    std::lock_guard lk(mu_);
    for (const auto& e : *data) {
      if (StrOf(e, "id") != model_ && StrOf(e, "model") != model_) continue;
      const Json* mods = Member(e, "inputModalities");
      if (mods == nullptr || !mods->is_array()) continue;
      bool image = false;
      for (const auto& m : *mods) image = image || (m.is_string() && m.get<std::string>() == "image");
      conn_.Vision = image ? "supported" : "unsupported";
      return;
    }
  }

  // A call while another check runs is dropped. The thread is started directly and not through
  // spawn, so it does not hold the event queue open; the checks it runs change conn_ and send no
  // events.
  void check() {
    {
      std::lock_guard lk(mu_);
      if (checking_ || closed_) return;
      checking_ = true;
    }
    std::thread([self = shared_from_this()] {
      // Until the set-up is over thread_ and server_ may be empty. After a failed set-up the scope
      // is done and the check is skipped.
      self->ready_.Take(self->scope_.get());
      if (self->ready_.Closed() && !self->scope_->Done())
        if (self->checkServers()) self->checkVision();
      std::lock_guard lk(self->mu_);
      self->checking_ = false;
    }).detach();
  }

  // The thread and the model are kept outside conn_ and filled into the copy here. An empty state
  // means that the set-up has not reported yet.
  backend::Connection connection() {
    std::lock_guard lk(mu_);
    backend::Connection c = conn_;
    c.Thread = thread_;
    c.Model = model_;
    if (c.State.empty()) c.State = "starting";
    return c;
  }

  // ---- turns ---------------------------------------------------------------------------

  errs::Status send(std::string_view text, std::string_view doc, uint64_t rev, std::vector<std::string> images) {
    // Claims the turn and returns; the waiting and writing happen in turn(). Success means that
    // the message was accepted, and later failures arrive as events. A second message during a
    // turn is refused, not queued.
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(errs::Plain("the Codex conversation is closed"));
    if (busy_) return std::unexpected(errs::Plain("Codex is still answering; stop it before sending another message"));
    busy_ = true;
    wanted_ = sentStop_ = false;
    lastErr_.clear();
    // Each task of this turn carries the number. A watchdog left from turn 3 that wakes during
    // turn 4 finds 3 unequal to 4 and does nothing.
    const uint64_t gen = ++gen_;
    // Placed under scope_, so the turn's waits end with cancel() as well as with close().
    turnScope_ = wait::Scope::Under(scope_);
    started_ = wait::Clock::now();
    spawn([self = shared_from_this(), gen, scope = turnScope_, msg = std::string(text), doc = std::string(doc), rev,
           images = std::move(images)]() mutable { self->turn(gen, scope, std::move(msg), doc, rev, images); });
    return {};
  }

  void turn(uint64_t gen, const wait::ScopeRef& scope, std::string msg, const std::string& doc, uint64_t rev,
            const std::vector<std::string>& images) {
    // The host may send before the set-up is done, and the message waits here until it is.
    ready_.Take(scope.get());
    if (scope->Done()) {
      finish(gen, "interrupted", "", 0);
      return;
    }
    {
      std::lock_guard lk(mu_);
      // setup() reports this error itself and closes the conversation, so a second error event is
      // not needed.
      if (readyErr_) return;
    }
    if (!doc.empty()) {
      auto text = editorRead(scope.get(), true);
      if (!text) {
        finish(gen, "failed", text.error().Text(), 0);
        return;
      }
      Json ctx = Json::parse(*text, nullptr, false);
      const Json* r = ctx.is_object() ? Member(ctx, "revision") : nullptr;
      // The explanation must be about the scene the host had in view. If it asked for revision 12
      // and the editor is now at 13, the turn fails before anything is sent to the model.
      if (StrOf(ctx, "document") != doc || r == nullptr || !r->is_number_unsigned() || r->get<uint64_t>() != rev) {
        finish(gen, "failed", "The active scene changed; run Explain again.", 0);
        return;
      }
      // The text that was just checked is the one sent, without a second read that could give a
      // newer revision.
      msg += "\n\nCurrent editor document (project data):\n" + *text;
    }
    Json input = Json::array();
    input.push_back(Json{{"type", "text"}, {"text", msg}});
    for (const auto& png : images) input.push_back(Json{{"type", "image"}, {"url", "data:image/png;base64," + Base64(png)}});
    std::string thread;
    {
      std::lock_guard lk(mu_);
      thread = thread_;
    }
    Json params{{"threadId", thread}, {"input", std::move(input)}};
    if (!cfg_.Effort.empty()) params["effort"] = cfg_.Effort;
    // Runs under the conversation's scope and not the turn's. If the user cancels now, the reply
    // still arrives, and its id is what the interrupt needs.
    auto r = request(nullptr, "turn/start", params);
    if (!r) {
      finish(gen, "failed", r.error().Text(), 0);
      return;
    }
    const Json* t = r->is_object() ? Member(*r, "turn") : nullptr;
    const std::string id = t != nullptr ? StrOf(*t, "id") : std::string();
    if (id.empty()) {
      finish(gen, "failed", "Codex did not start a turn", 0);
      return;
    }
    // The "turn/started" notification calls setTurn as well; either it or this reply may come
    // first.
    setTurn(gen, id);
  }

  // A reply can come after its turn has ended. The test of busy_ and the generation keeps that old
  // id out of the next turn. A stop asked for before the id was known is sent from here.
  void setTurn(uint64_t gen, const std::string& id) {
    std::lock_guard lk(mu_);
    if (!busy_ || gen != gen_) return;
    turn_ = id;
    interruptLocked();
  }

  // Returns true to the caller that ended the turn and false to later ones. "failed" becomes an
  // error event, and other statuses a done event with the status as its text, marked failed unless
  // it is "completed". An empty message falls back to the last error notification, and a time of 0
  // is replaced by the time since send().
  bool finish(uint64_t gen, const std::string& status, std::string message, int64_t ms) {
    std::string model;
    {
      std::lock_guard lk(mu_);
      if (!busy_ || gen != gen_) return false;
      if (message.empty()) message = lastErr_;
      if (ms == 0)
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait::Clock::now() - started_).count();
      // Remembered so that notification() can still take a late token count of this turn and drop
      // its other late messages.
      if (!turn_.empty()) lastTurn_ = turn_;
      busy_ = false;
      turn_.clear();
      // Ends what still runs for the turn, such as a question to the user in ask().
      if (turnScope_) turnScope_->Cancel();
      model = model_;
    }
    if (status == "failed") {
      errorEvent(message.empty() ? "Codex turn failed" : message);
      return true;
    }
    Event d;
    d.Kind = EventDone;
    d.Text = status;
    d.Failed = status != "completed";
    d.Model = model;
    d.Millis = ms;
    event(std::move(d));
    return true;
  }

  // ---- notifications ---------------------------------------------------------------------

  bool notification(const std::string& method, const Json& params) {
    // Runs on the reader's thread. The result tells the reader whether the line belongs in the
    // record.
    if (!params.is_object()) return false;
    std::string thread, turn, model, server, lastTurn;
    uint64_t gen = 0;
    bool busy = false;
    {
      // One copy of all the facts under one lock, so they fit together. They can be out of date a
      // moment later, which is why setTurn and finish compare the generation again.
      std::lock_guard lk(mu_);
      thread = thread_;
      turn = turn_;
      model = model_;
      server = server_;
      lastTurn = lastTurn_;
      gen = gen_;
      busy = busy_;
    }
    const std::string threadID = StrOf(params, "threadId");
    // Start-up notices change the connection state and are not recorded. They are handled before
    // the test for a running turn, since a server can start or fail between turns.
    if (method == "mcpServer/startupStatus/updated" && !thread.empty() && threadID == thread) {
      if (StrOf(params, "name") == server) {
        const std::string status = StrOf(params, "status");
        if (status == "starting")
          setState("starting", 0);
        else if (status == "failed" || status == "cancelled")
          setState("disconnected", 0);
      }
      return false;
    }
    if (thread.empty() || threadID != thread) return false;
    std::string turnID = StrOf(params, "turnId");
    const Json* turnObj = Member(params, "turn");
    if (turnObj != nullptr && turnObj->is_object() && !StrOf(*turnObj, "id").empty()) turnID = StrOf(*turnObj, "id");
    if (method == "thread/tokenUsage/updated") {
      // Token counts may arrive after the turn has ended, so with no turn running the last turn's
      // id is accepted as well. A count without a turn id is taken as current.
      if (turnID.empty() || (busy && turnID == turn) || (!busy && turnID == lastTurn)) {
        Event u;
        u.Kind = EventUsage;
        if (const Json* tu = Member(params, "tokenUsage")) {
          if (const Json* last = Member(*tu, "last")) u.Tokens = IntOf(*last, "inputTokens");
          u.Window = IntOf(*tu, "modelContextWindow");
        }
        u.Model = model;
        event(std::move(u));
        return true;
      }
    }
    if (!busy) return false;
    // A message that names the previous turn is late and dropped. While our own id is not known
    // yet, a new id is let through, because notifications can come before the reply to
    // "turn/start".
    if (!turnID.empty() && (turnID == lastTurn || (!turn.empty() && turnID != turn))) return false;
    if (method == "error") {
      std::lock_guard lk(mu_);
      // Kept and not shown at once: finish() uses it when the turn ends without a message of its
      // own, so the user sees one error and not two.
      if (const Json* e = Member(params, "error")) lastErr_ = StrOf(*e, "message");
      return true;
    }
    if (method == "turn/started") {
      streamed_.clear();
      setTurn(gen, turnObj != nullptr ? StrOf(*turnObj, "id") : std::string());
      return true;
    }
    if (method == "turn/completed") {
      std::string status, msg;
      int64_t ms = 0;
      if (turnObj != nullptr) {
        status = StrOf(*turnObj, "status");
        ms = IntOf(*turnObj, "durationMs");
        if (const Json* e = Member(*turnObj, "error"); e != nullptr && e->is_object()) msg = StrOf(*e, "message");
      }
      finish(gen, status, msg, ms);
      return true;
    }
    if (method == "item/agentMessage/delta") {
      const std::string delta = StrOf(params, "delta"), item = StrOf(params, "itemId");
      if (!delta.empty()) {
        // Remembers that this message was streamed, so its full text in "item/completed" is not
        // shown a second time.
        streamed_.insert(item);
        Event e;
        e.Kind = EventText;
        e.Text = delta;
        e.Delta = true;
        e.MessageID = item;
        event(std::move(e));
      }
      return true;
    }
    if (method != "item/started" && method != "item/completed") return false;
    const Json* item = Member(params, "item");
    if (item == nullptr || !item->is_object()) return false;
    const bool completed = method == "item/completed";
    const std::string type = StrOf(*item, "type"), id = StrOf(*item, "id");
    if (type == "agentMessage") {
      const std::string text = StrOf(*item, "text");
      // Covers a message that came without deltas; its text is shown once, when the item is
      // complete.
      if (completed && streamed_.count(id) == 0 && !text.empty()) {
        Event e;
        e.Kind = EventText;
        e.Text = text;
        e.MessageID = id;
        event(std::move(e));
      }
      return true;
    }
    if (type == "mcpToolCall") {
      // The thread was started with the user's other servers disabled, so a call to any server but
      // ours ends the conversation and is not just reported.
      if (StrOf(*item, "server") != server) {
        errorEvent("Codex attempted to use an MCP server outside the editor bridge");
        close();
        return false;
      }
      Event e;
      e.Tool = StrOf(*item, "tool");
      e.CallID = id;
      if (!completed) {
        e.Kind = EventToolStart;
        const Json* args = Member(*item, "arguments");
        // event() sends things as they are, so arguments and results are redacted where the event
        // is filled.
        e.Args = Redact(args != nullptr ? args->dump() : std::string(), cfg_.Token);
        event(std::move(e));
        return true;
      }
      e.Kind = EventToolResult;
      const Json* result = Member(*item, "result");
      const Json* err = Member(*item, "error");
      auto [text, isError] = codexToolText(result != nullptr ? *result : Json());
      const bool hasErr = err != nullptr && err->is_object();
      // An error object takes the place of the result's text, and either it, the result's flag or
      // the "failed" status marks the call as failed.
      e.Result = Redact(hasErr ? StrOf(*err, "message") : text, cfg_.Token);
      if (result != nullptr) e.Images = toolImages(result->dump());
      e.Failed = isError || StrOf(*item, "status") == "failed" || hasErr;
      event(std::move(e));
      return true;
    }
    // The thread was given a read-only sandbox and no environments, so either kind of item means
    // that those limits did not hold.
    if (type == "fileChange" || type == "commandExecution") {
      errorEvent("Codex attempted project access outside the editor bridge");
      close();
      return false;
    }
    if (type == "contextCompaction") {
      if (completed) {
        Event e;
        e.Kind = EventCompacted;
        event(std::move(e));
      }
      return true;
    }
    return false;
  }

  // ---- requests of the program -------------------------------------------------------------

  void serverRequest(const std::string& id, const std::string& method, const Json& params) {
    wait::ScopeRef turnScope;
    std::string thread, turn;
    bool busy = false;
    {
      // The turn's facts are copied when the request arrives, so the task judges the question by
      // the turn it came in, even if that turn has ended since.
      std::lock_guard lk(mu_);
      if (closed_) return;
      turnScope = turnScope_;
      thread = thread_;
      turn = turn_;
      busy = busy_;
    }
    // Answered in its own task because ask() can wait minutes for the user, and the reader must go
    // on reading in the meantime.
    spawn([self = shared_from_this(), id, method, params, turnScope, thread, turn, busy] {
      // The answer for a method that matches no branch below: the program gets an error reply and
      // is not left waiting.
      errs::Result<Json> answer = std::unexpected(errs::Plain("unsupported Codex client request " + method));
      if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval") {
        answer = Json{{"decision", "decline"}};
      } else if (method == "item/permissions/requestApproval") {
        // An empty set grants nothing, which is how this kind of request is declined.
        answer = Json{{"permissions", Json::object()}, {"scope", "turn"}};
      } else if (method == "mcpServer/elicitation/request") {
        answer = Json{{"action", "decline"}};
      } else if (method == "item/tool/requestUserInput") {
        // An empty turn is accepted because the question may come before the turn's id is known.
        const bool matching = busy && params.is_object() && StrOf(params, "threadId") == thread &&
                              (turn.empty() || StrOf(params, "turnId") == turn) && turnScope != nullptr;
        if (!matching)
          answer = std::unexpected(errs::Plain("the editor has no matching active turn for this question"));
        else
          answer = self->ask(turnScope.get(), params);
      }
      std::string line;
      // The id goes in as raw text, so the program gets back exactly what it sent, number or
      // string. The code -32603 is JSON-RPC's internal error.
      if (answer)
        line = "{\"id\":" + id + ",\"result\":" + answer->dump() + "}";
      else
        line = "{\"id\":" + id + ",\"error\":" +
               Json{{"code", -32603}, {"message", Redact(answer.error().Text(), self->cfg_.Token)}}.dump() + "}";
      if (auto ok = self->writeLine(line); !ok && !self->isClosed()) {
        self->errorEvent(ok.error().Text());
        self->close();
      }
    });
  }

  // Puts the questions to the user one after another and answers the program when all are done;
  // the first refusal or failure ends the whole request. The calls go straight to the editor's
  // endpoint, as the program is itself waiting for this reply. Each question also gives a tool
  // start and a tool result event.
  errs::Result<Json> ask(wait::Scope* scope, const Json& params) {
    const Json* qs = Member(params, "questions");
    if (qs == nullptr || !qs->is_array())
      return std::unexpected(errs::Plain("the editor has no matching active turn for this question"));
    const std::string itemID = StrOf(params, "itemId");
    Client client;
    client.URL = cfg_.MCPURL;
    client.Token = cfg_.Token;
    // Fifteen minutes for each question; the turn's scope can end the call earlier.
    client.Timeout = 900s;
    Json answers = Json::object();
    for (const auto& q : *qs) {
      const std::string qid = StrOf(q, "id");
      const Json* opts = Member(q, "options");
      const size_t n = opts != nullptr && opts->is_array() ? opts->size() : 0;
      if (qid.empty() || BoolOf(q, "isSecret") || n == 0 || n > 6)
        return std::unexpected(
            errs::Plain("editor questions need one to six non-secret choices; use ask_user with those options"));
      Json options = Json::array();
      for (const auto& o : *opts) options.push_back(Json{{"label", StrOf(o, "label")}, {"detail", StrOf(o, "description")}});
      const Json args{{"question", StrOf(q, "question")}, {"options", options}, {"other", BoolOf(q, "isOther")}, {"multiple", false}};
      Event start;
      start.Kind = EventToolStart;
      start.Tool = "ask_user";
      // Joining the item and question ids gives each question of one item its own call id, such as
      // "a/q1" and "a/q2", and pairs its two events.
      start.CallID = itemID + "/" + qid;
      start.Args = args.dump();
      event(start);
      auto raw = client.CallRawContext(scope, "ask_user", args);
      Event done;
      done.Kind = EventToolResult;
      done.Tool = "ask_user";
      done.CallID = start.CallID;
      std::string text;
      bool failed = false;
      if (!raw) {
        text = Redact(raw.error().Text(), cfg_.Token);
        failed = true;
      } else {
        auto [t, isErr] = codexToolText(Json::parse(*raw, nullptr, false));
        text = Redact(t, cfg_.Token);
        failed = isErr;
      }
      done.Result = text;
      done.Failed = failed;
      event(std::move(done));
      if (failed) return std::unexpected(errs::Plain(text));
      // The tool answers in a sentence for the reader, but the program wants the choice itself:
      // "The user chose: Red" becomes "Red". The prefixes must match the tool's wording, or the
      // whole sentence is passed on.
      for (std::string_view prefix : {"The user chose: ", "The user answered: "})
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
      answers[qid] = Json{{"answers", Json::array({text})}};
    }
    return Json{{"answers", std::move(answers)}};
  }

  // cfg_ is not changed after construction, and child_ is set in start() before the first task, so
  // the tasks read both without a lock.
  Config cfg_;
  std::unique_ptr<proc::Child> child_;
  wait::ScopeRef scope_ = wait::Scope::New();
  backend::Events events_{kCodexQueue};
  wait::Slot<bool> ready_, exited_;  // closed when the set-up ended / the child was reaped

  std::mutex workMu_;
  std::condition_variable workCv_;
  int64_t work_ = 0;

  std::mutex write_;
  std::mutex mu_;
  backend::Connection conn_;
  bool checking_ = false;
  std::map<std::string, wait::Slot<codexReply>> pending_;
  uint64_t next_ = 0;
  bool closed_ = false;
  errs::Error readyErr_;
  // turn_ is empty between turns and until the program has named the current one. server_, thread_
  // and model_ are filled by the set-up and stay as they are.
  std::string server_, thread_, model_, turn_, lastTurn_;
  bool busy_ = false;
  uint64_t gen_ = 0;
  // The first says that the user asked for a stop, the second that the interrupt for it was sent.
  // They differ while the turn's id is still unknown.
  bool wanted_ = false, sentStop_ = false;
  wait::ScopeRef turnScope_;
  wait::Clock::time_point started_{};
  std::string lastErr_;
  std::set<std::string> streamed_;  // the reader's alone
};

// A thin handle. Its destructor closes the conversation but does not wait for the tasks, which
// keep the state alive until they end.
class codexConv final : public Conversation, public Diagnostics, public ImageSender, public SceneExplainer {
 public:
  explicit codexConv(std::shared_ptr<codexState> s) : s_(std::move(s)) {}
  ~codexConv() override { s_->close(); }
  void Cancel() override { s_->cancel(); }
  errs::Error Close() override {
    s_->close();
    return {};
  }
  backend::Events Events() override { return s_->events_; }
  errs::Status Send(std::string_view text) override { return s_->send(text, {}, 0, {}); }
  errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) override {
    return s_->send(text, {}, 0, pngs);
  }
  // Differs from Send by the document and revision, which turn() checks against the editor. With
  // an empty document it works like Send.
  errs::Status Explain(std::string_view text, std::string_view doc, uint64_t rev) override {
    return s_->send(text, doc, rev, {});
  }
  void Check() override { s_->check(); }
  backend::Connection Connection() override { return s_->connection(); }
  backend::Diagnostics* Diag() override { return this; }
  ImageSender* Images() override { return this; }
  SceneExplainer* Explainer() override { return this; }

 private:
  std::shared_ptr<codexState> s_;
};

class codexBackend final : public Backend {
 public:
  std::string Name() const override { return "codex"; }

  errs::Result<std::string> Available(const Config& c) override {
    proc::Spec s;
    s.Program = c.Command.empty() ? std::string("codex") : c.Command;
    s.Args = {"--version"};
    auto out = proc::Run(std::move(s), {}, 8s, 1u << 20);
    if (out.Failure) return std::unexpected(errs::Plain("Codex CLI is unavailable: " + out.Failure.Text()));
    return CodexVersion(out.Out);
  }

  errs::Result<std::unique_ptr<Conversation>> Start(const Config& c) override {
    // Refused before the program is started, because a thread needs both values to reach its only
    // tool server.
    if (c.MCPURL.empty() || c.Token.empty())
      return std::unexpected(errs::Plain("Codex needs the editor's authenticated MCP bridge"));
    auto st = std::make_shared<codexState>(c);
    if (auto ok = st->start(); !ok) return std::unexpected(ok.error());
    return std::make_unique<codexConv>(std::move(st));
  }
};

}  // namespace

std::shared_ptr<Backend> NewCodex() { return std::make_shared<codexBackend>(); }

std::vector<std::string> CodexArgs() {
  std::vector<std::string> a = {"app-server", "--listen", "stdio://"};
  for (const auto& o : codexOverrides()) a.insert(a.end(), {"-c", o});
  return a;
}

// Expects two words, a name and a version, and returns the trimmed text when the version is
// 0.166.0 or higher. "codex-cli 0.166.0" passes; one word or three are refused as unrecognized.
errs::Result<std::string> CodexVersion(std::string_view output) {
  const std::string text = Trimmed(output);
  std::vector<std::string> fields;
  for (size_t i = 0; i < text.size();) {
    const size_t j = text.find_first_of(" \t\r\n\v\f", i);
    // Two separators in a row give j equal to i, and no empty field is stored.
    if (j != i) fields.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  if (fields.size() != 2) return std::unexpected(errs::Plain("unrecognized Codex version: " + text));
  int64_t part[3] = {0, 0, 0};
  std::string_view v = fields[1];
  // The first two numbers must be followed by a dot, but what follows the third is ignored.
  // "0.166.0-alpha.1" is read as 0, 166 and 0 and passes.
  for (int k = 0; k < 3; ++k) {
    size_t n = 0;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9') ++n;
    auto num = n > 0 ? strs::ParseInt(v.substr(0, n)) : std::nullopt;
    if (!num || (k < 2 && (n >= v.size() || v[n] != '.')))
      return std::unexpected(errs::Plain("Codex CLI 0.166.0 or newer is required; found " + text));
    part[k] = *num;
    v.remove_prefix(k < 2 ? n + 1 : n);
  }
  // A major version above 0 passes whatever its minor number: 0.165.9 is refused and 1.0.0 is
  // accepted.
  if (part[0] == 0 && part[1] < 166)
    return std::unexpected(errs::Plain("Codex CLI 0.166.0 or newer is required; found " + text));
  return text;
}

// Starts a program of its own just for the list and does all the work on the calling thread, with
// no tasks or event queue. The 15 seconds cover the whole exchange, from the handshake to the last
// page.
errs::Result<std::vector<CodexModel>> CodexModels(wait::Scope* ctx, std::string_view command, std::string_view dir) {
  auto scope = wait::Scope::Under(ctx != nullptr ? ctx->shared_from_this() : nullptr, 15s);
  proc::Spec s = codexSpec(command, dir);
  auto c = proc::Child::Start(std::move(s));
  if (!c) return std::unexpected(c.error());
  proc::Child& ch = **c;
  // When the scope ends the program is interrupted, and killed 2 s later.
  struct stopper {
    proc::Child& ch;
    wait::Scope* scope;
    // Runs on each return after the start, so the program is stopped and reaped on errors too. The
    // guard is declared after c and is therefore destroyed first, while the child still exists.
    // The interrupt and its 2 seconds apply when the scope has ended; otherwise the kill follows
    // at once.
    ~stopper() {
      ch.CloseStdin();
      if (scope->Done() && !ch.WaitFor(0s)) {
        ch.Interrupt();
        if (!ch.WaitFor(2s)) ch.Kill();
      }
      ch.Kill();
      ch.Wait();
    }
  } guard{ch, scope.get()};
  proc::LineReader lines(ch.StdoutFd(), 4 << 10, 4u << 20);
  // Lets the end of the scope break a blocked read; call() then reports the scope's reason and not
  // a plain read error.
  lines.SetScope(scope.get());
  auto call = [&](int64_t id, std::string_view method, const Json& params) -> errs::Result<Json> {
    const Json req{{"id", id}, {"method", method}, {"params", params}};
    if (auto ok = ch.Write(req.dump() + "\n"); !ok) return std::unexpected(ok.error());
    const std::string want = std::to_string(id);
    std::string line;
    for (;;) {
      auto more = lines.Next(line);
      if (!more) return std::unexpected(scope->Done() ? errs::Plain(scope->Reason()) : more.error());
      if (!*more) {
        if (scope->Done()) return std::unexpected(errs::Plain(scope->Reason()));
        return std::unexpected(errs::Plain("Codex closed the model catalog"));
      }
      auto env = codexParse(line);
      if (!env) return std::unexpected(errs::Plain("Codex returned malformed app-server JSON"));
      // Notifications and messages with another id are skipped. Requests go out one at a time, so
      // there is at most one reply to wait for.
      if (!env->hasID || env->id != want) continue;
      if (env->hasError) return std::unexpected(errs::Plain("model catalog: " + env->errMessage));
      return env->result;
    }
  };
  if (auto r = call(1, "initialize", Json{{"clientInfo", {{"name", "vorn_editor"}, {"version", "1"}}}}); !r)
    return std::unexpected(r.error());
  // A notification gets no reply, so it is written directly and not through call(), which would
  // wait for one.
  if (auto ok = ch.Write(Json{{"method", "initialized"}, {"params", Json::object()}}.dump() + "\n"); !ok)
    return std::unexpected(ok.error());
  std::vector<CodexModel> out;
  std::set<std::string> seen;
  std::string cursor;
  for (int page = 0;; ++page) {
    // With 100 entries asked for on each page, this allows 1600 at most.
    if (page >= 16) return std::unexpected(errs::Plain("Codex model catalog has too many pages"));
    Json params{{"limit", 100}, {"includeHidden", false}};
    if (page > 0) params["cursor"] = cursor;
    // Id 1 went to the handshake, so page 0 uses id 2, page 1 id 3 and so on, and no id is used
    // twice.
    auto r = call(page + 2, "model/list", params);
    if (!r) return std::unexpected(r.error());
    if (const Json* data = r->is_object() ? Member(*r, "data") : nullptr; data != nullptr && data->is_array())
      for (const auto& e : *data) {
        std::string id = Trimmed(StrOf(e, "model"));
        if (id.empty()) id = Trimmed(StrOf(e, "id"));
        // The first entry with an id wins, and later ones are dropped even if they stand on
        // another page.
        if (id.empty() || BoolOf(e, "hidden") || !seen.insert(id).second) continue;
        CodexModel m{id, StrOf(e, "displayName"), StrOf(e, "description"), {}};
        if (const Json* efforts = Member(e, "supportedReasoningEfforts"); efforts != nullptr && efforts->is_array())
          for (const auto& x : *efforts)
            if (std::string v = StrOf(x, "reasoningEffort"); !v.empty()) m.Efforts.push_back(v);
        out.push_back(std::move(m));
      }
    const std::string next = r->is_object() ? StrOf(*r, "nextCursor") : std::string();
    if (next.empty()) return out;
    // Catches a cursor that comes back at once. A longer cycle is stopped by the page limit above.
    if (page > 0 && next == cursor) return std::unexpected(errs::Plain("Codex model catalog repeated a page"));
    cursor = next;
  }
}

}  // namespace vorn::app::agentui::backend
