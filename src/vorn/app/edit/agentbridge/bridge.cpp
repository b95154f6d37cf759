// The bridge's life, its endpoint, the hop to the main thread and the dispatch of kit
// commands; proposals and questions.
#include "vorn/app/edit/agentbridge/bridge.hpp"

#include <sys/random.h>

#include <algorithm>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/app/edit/agentbridge/internal.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/app/edit/agentbridge/variants.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/agentui/trust.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace ctxns = vorn::editor::core::context;
using namespace std::chrono_literals;

namespace {

// Makes a 26-symbol identifier from secure random bytes. Each symbol carries 5 bits, so the whole
// holds 130 random bits. Start sets the first one and Rebind replaces it with every new
// conversation.
std::string bridgeBinding() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  unsigned char raw[26];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `got` until all 26 are there. Any other failure ends the process, so no binding is
  // ever built from bytes that were not filled.
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure random source
    got += size_t(n);
  }
  std::string out;
  // The alphabet has 32 symbols and 256 is a multiple of 32, so the mask keeps every symbol
  // equally likely. The byte 71, for example, gives 71 & 31 = 7, which is 'H'.
  for (unsigned char b : raw) out += alphabet[b & 31];
  return out;
}

}  // namespace

// The text is built once, on the first call, and the returned view points into that static string.
// Backend and ContextBase use it only when the config brings no system text of its own.
std::string_view Bridge::Instructions() {
  static const std::string text =
      "You work inside the Vorn editor. Every write tool waits until the user applies or rejects the change in the "
      "editor; a rejected call means the user said no, so ask before trying it again.\n"
      "Edits to open scenes become Undo steps in the editor; the user saves them.\n"
      "Each write call is one card the user has to apply, so send related edits of one scene as one scene_apply "
      "transaction (a new node with its components and fields is one call, not a chain of add-node, add-comp and "
      "set), with a short label, which names the Undo step. For example:\n"
      "tx version=1 label=\"Add Ledge\" {\n"
      "  op \"add-node\" name=\"Ledge\"\n"
      "  op \"add-comp\" node=\"Ledge\" comp=\"SpriteRenderer\"\n"
      "  op \"set\" node=\"Ledge\" path=\"transform.position\" value=[-13, 1]\n"
      "}\n"
      "The single-step tools serve one small change.\n"
      "For an open document use editor_save_document, editor_undo or editor_redo with its project path; these ask "
      "the user and never act on a different document.\n"
      "The selected Console entry is evidence to read.\n"
      "Read .vnshader and .vnmat buffers with editor_material_source by asset identifier or project path.\n"
      "For an editable .vnart, art_read and art_capture inspect the current unsaved document, and its exact revision "
      "goes to art_apply to propose one undoable batch.\n"
      "Read scripts with script_read, change them with script_edit (a few lines) or script_write (the whole text) "
      "and add them with script_create.\n"
      "A script attaches to a node like a component: add-comp with its type name (\"EnemyAI\" or the full "
      "\"mygame.enemy.EnemyAI\"); its exported fields are read and set like component fields (\"EnemyAI.PointA\"); "
      "node reference fields take a node path such as \"Root/PatrolA1\".\n"
      "Check behaviour with scene_run, which plays the scene as it is in the editor: input presses actions by frame "
      "(\"30 press Jump; 10-60 hold Right; 0-40 axis Move 1\"), assert checks values at a frame or at any frame "
      "(\"@120 Player.transform.position.y < 3; EnemyLeft.Health.hp == 0; exists Ledge\") and fails the run when one "
      "does not hold, watch reports node positions, shot captures up to 3 frames as images.\n"
      "When a check fails, inspect its result and change the test or fix the cause; do not run an unchanged failing "
      "test again and again.\n"
      "A sprite with no texture yet is drawn, not built from coloured rectangles: asset_pixels takes a character "
      "grid and a palette (frames give an atlas and a flipbook), asset_svg smooth shapes for tiles, UI and icons; "
      "both answer with a preview to check.\n"
      "Draw in the style of the art section of project.vorn (project_get art): its palette, and without a palette "
      "argument 0-9 and a-z are its colours.\n"
      "When the user has to choose between ways to do something, call ask_user with the options instead of listing "
      "them in your answer.";
  return text;
}

// Builds the bridge in dependency order: the gate first, then the helpers, the kit session, and
// last the endpoint, since requests may arrive as soon as it listens.
errs::Result<std::shared_ptr<Bridge>> Bridge::Start(Config cfg) {
  if (cfg.Ctx == nullptr || cfg.Ctx->Project == nullptr)
    return std::unexpected(errs::Plain("the agent bridge needs the editor and its project"));
  // The kit's session reads the project's modules from the start; without them it would
  // fault on the first command instead of refusing here.
  if (cfg.Modules == nullptr) return std::unexpected(errs::Plain("the agent bridge needs the project's modules"));
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<Bridge> b(new Bridge());
  b->weak_ = b;
  b->binding_ = bridgeBinding();
  // `cfg` is moved from here on, so everything below reads `b->cfg_`.
  b->cfg_ = std::move(cfg);
  b->ctx_ = b->cfg_.Ctx;
  // The gate must exist before the endpoint options are filled, because every wrapper made below
  // keeps its own reference to it.
  b->gate_ = std::make_shared<requestGate>();
  // The helpers get a reference to the bridge, and the kit session below gets the host's raw
  // pointer, so the host must be made before Attach.
  b->cards_ = std::make_unique<CardStore>(*b);
  b->variants_ = std::make_unique<VariantTool>(*b);
  b->host_ = std::make_unique<KitHost>(*b);
  b->sess_ = agent::Attach(*b->ctx_->Project, b->ctx_->Types, b->cfg_.Modules, b->cfg_.Pipeline, b->cfg_.Bindings,
                           b->host_.get());
  mcp::Options o;
  o.Docs = b->cfg_.Docs;
  o.Version = b->cfg_.Version;
  // The endpoint's request threads may outlive the bridge: they reach it only through
  // the gate, which Close shuts and drains before the bridge goes.
  o.Source = gated(std::shared_ptr<mcp::Source>(std::shared_ptr<void>(), b.get()), *b->ctx_->Project, b->gate_);
  o.Tools = gated(b->tools(), b->gate_);
  o.Extra = gated(b->resources(), b->gate_);
  Bridge* raw = b.get();
  // The lambda holds the bridge as a raw pointer and may follow it only while its entry is inside
  // the gate. After Close it answers 0 without touching the bridge.
  o.DocResults = [raw, g = b->gate_]() -> int64_t {
    requestGate::Entry in(*g);
    return in ? raw->docResults_.load() : 0;
  };
  auto h = mcp::ListenHTTP(std::move(o));
  // On failure the last reference to the bridge goes here, so its destructor runs Close with no
  // endpoint set.
  if (!h) return std::unexpected(h.error());
  b->http_ = std::move(*h);
  return b;
}

Bridge::~Bridge() { Close(); }

errs::Error Bridge::Close() {
  // Makes Close repeatable: the destructor calls it again after an explicit Close, and the shut
  // gate turns that second call into a no-op.
  if (!gate_ || gate_->IsShut()) return {};
  // No request enters from here on, and the waits of those inside end.
  gate_->Shut();
  if (cfg_.OnMain && cards_) {
    // RejectAll belongs to the main thread; the bridge closes from there.
    RejectAll();
  }
  // The requests still inside answer kClosed at their next wait; the bridge stays until
  // the last of them has left. The endpoints close after them, so that their answers
  // are handed to the servers first.
  gate_->Drain();
  if (proxy_) proxy_->Close();
  proxy_.reset();
  if (http_) http_->Close();
  http_.reset();
  return {};
}

// Lets code whose wait has ended tell a closing bridge from a plain timeout, as `main` and
// askPermit do.
bool Bridge::Closed() const { return gate_ && gate_->IsShut(); }
wait::Scope* Bridge::Closing() const { return gate_ ? gate_->Closing() : nullptr; }

// ---- the gate of the request threads -------------------------------------------------------------

bool requestGate::enter() {
  // The check and the count share one lock. Once Shut has set the flag, the count can only fall,
  // so Drain cannot see zero and then have another request slip in.
  std::lock_guard lk(mu_);
  if (shut_) return false;
  ++inside_;
  return true;
}

void requestGate::leave() {
  std::lock_guard lk(mu_);
  VORN_ASSERT(inside_ > 0, "a request left the gate it never entered");
  // Only the last request out wakes Drain. With three inside, the first two departures change the
  // count and signal nothing.
  if (--inside_ == 0) cv_.notify_all();
}

// Refuses new entries first and then cancels the waits of those inside. The lock is released
// before Cancel, so that woken requests can take it in `leave`.
void requestGate::Shut() {
  {
    std::lock_guard lk(mu_);
    shut_ = true;
  }
  closing_->Cancel();
}

// Call Shut first, or new requests could keep the count above zero. A request must not call this
// from inside the gate, as it would wait for itself to leave.
void requestGate::Drain() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return inside_ == 0; });
}

bool requestGate::IsShut() const {
  std::lock_guard lk(mu_);
  return shut_;
}

// Wraps each handler that is set and leaves empty ones empty. The original handler moves into the
// wrapper, which shares ownership of the gate, so a late call can still ask the gate after the
// bridge has gone.
std::vector<mcp::Tool> gated(std::vector<mcp::Tool> tools, const std::shared_ptr<requestGate>& g) {
  for (auto& t : tools) {
    if (t.Run)
      t.Run = [g, run = std::move(t.Run)](const Args& a) -> std::pair<std::string, bool> {
        // The entry stays in scope until the handler has returned, so Drain waits for the whole
        // call and not just its start.
        requestGate::Entry in(*g);
        if (!in) return {std::string(kClosed), true};
        return run(a);
      };
    if (t.Output)
      t.Output = [g, out = std::move(t.Output)](const Args& a) -> errs::Result<std::shared_ptr<Output>> {
        requestGate::Entry in(*g);
        if (!in) return std::unexpected(errs::Plain(std::string(kClosed)));
        return out(a);
      };
  }
  return tools;
}

// The same wrapping for resources: a read after closing gives kClosed as an error instead of
// running the handler.
std::vector<mcp::Extra> gated(std::vector<mcp::Extra> extras, const std::shared_ptr<requestGate>& g) {
  for (auto& e : extras)
    if (e.Read)
      e.Read = [g, read = std::move(e.Read)]() -> errs::Result<std::string> {
        requestGate::Entry in(*g);
        if (!in) return std::unexpected(errs::Plain(std::string(kClosed)));
        return read();
      };
  return extras;
}

namespace {

// Puts the gate in front of a source, call by call. Project is the exception: it returns a
// reference kept here, so it needs neither the gate nor the wrapped source.
class gatedSource final : public mcp::Source {
 public:
  gatedSource(std::shared_ptr<mcp::Source> s, const project::Project& p, std::shared_ptr<requestGate> g)
      : s_(std::move(s)), p_(p), g_(std::move(g)) {}
  errs::Result<std::vector<std::string>> Paths() override {
    requestGate::Entry in(*g_);
    if (!in) return std::unexpected(errs::Plain(std::string(kClosed)));
    return s_->Paths();
  }
  // The editor's project outlives the bridge.
  const project::Project& Project() override { return p_; }
  errs::Result<std::string> Rel(std::string_view path) override {
    requestGate::Entry in(*g_);
    if (!in) return std::unexpected(errs::Plain(std::string(kClosed)));
    return s_->Rel(path);
  }
  errs::Result<std::shared_ptr<Output>> Run(std::string_view name, const Args& a) override {
    requestGate::Entry in(*g_);
    if (!in) return std::unexpected(errs::Plain(std::string(kClosed)));
    return s_->Run(name, a);
  }

 private:
  const std::shared_ptr<mcp::Source> s_;  // the bridge itself, unowned, or the proxy's source
  const project::Project& p_;
  const std::shared_ptr<requestGate> g_;
};

}  // namespace

std::shared_ptr<mcp::Source> gated(std::shared_ptr<mcp::Source> s, const project::Project& p,
                                   const std::shared_ptr<requestGate>& g) {
  // The project is kept by reference and must outlive the returned source. Start passes a source
  // pointer that owns nothing, so there the gate, not a reference count, keeps calls off a bridge
  // that has gone.
  return std::make_shared<gatedSource>(std::move(s), p, g);
}

// Empty once Close has dropped the endpoint; Token behaves the same way.
std::string Bridge::URL() const { return http_ ? http_->URL : std::string(); }
std::string Bridge::Token() const { return http_ ? http_->Token() : std::string(); }

// The binding and token are those of the current conversation. Rebind changes both, so a config
// filled before it is stale and has to be filled again.
void Bridge::Backend(agentui::backend::Config& c) const {
  c.Binding = binding_;
  c.Dir = ctx_->Project->Root;
  c.Command = cfg_.Command;
  c.MCPURL = URL();
  c.Token = Token();
  c.System = cfg_.System.empty() ? std::string(Instructions()) : cfg_.System;
  c.Model.clear();
  c.Effort.clear();
  c.Record = nullptr;
}

// Pairs the system text, chosen by the same rule as in Backend, with the endpoint's definitions,
// which are empty without an endpoint.
std::pair<std::string, std::string> Bridge::ContextBase() const {
  return {cfg_.System.empty() ? std::string(Instructions()) : cfg_.System, http_ ? http_->Definitions() : std::string()};
}

// Starts a new conversation. The token changes before RejectAll raises the generation; the other
// way round, a request still using the old token could enter in between and count as part of the
// new conversation.
void Bridge::Rebind() {
  if (http_) http_->RotateToken();
  binding_ = bridgeBinding();
  RejectAll();
}

void Bridge::SetBudgets(const Budgets& b) {
  sess_->SetBudget(agent::Budget{b.TreeNodes, b.TreeDepth, b.ScriptLines});
  // Stored atomically because the endpoint's request threads read it through the DocResults
  // callback.
  docResults_.store(b.DocResults);
}

// The generation rises before the cards are rejected, so a request woken by its rejected card
// already sees itself as cancelled. A request that started under generation 5 fails the
// `cancelled` check once this makes it 6, and grants stored under 5 stop matching too.
void Bridge::RejectAll() {
  panelGeneration_.fetch_add(1);
  cards_->RejectAll();
}

// The card store holds the proposals and questions; this group of methods only forwards to it.
const std::vector<std::shared_ptr<Proposal>>& Bridge::Proposals() const { return cards_->List(); }
std::vector<std::shared_ptr<Proposal>> Bridge::Pending() const { return cards_->Pending(); }
const std::vector<std::shared_ptr<Question>>& Bridge::Questions() const { return cards_->Questions(); }
bool Bridge::Decide(int64_t id, bool apply) { return cards_->Decide(id, apply); }
errs::Status Bridge::Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text) {
  return cards_->Answer(id, picked, text);
}
bool Bridge::CanUndo(int64_t id) { return cards_->CanUndo(id); }
errs::Status Bridge::Undo(int64_t id) { return cards_->Undo(id); }
void Bridge::SetPlanOnly(bool on) { cards_->SetPlanOnly(on); }
void Bridge::SetAutoApply(bool on) { cards_->SetAutoApply(on); }

// Zero or a negative setting means the default of 600000 ms, ten minutes for the user to decide.
// The main thread gets 60 seconds by the same rule.
std::chrono::milliseconds Bridge::WaitLimit() const { return cfg_.Timeout.count() > 0 ? cfg_.Timeout : 600000ms; }
std::chrono::milliseconds Bridge::mainLimit() const {
  return cfg_.MainTimeout.count() > 0 ? cfg_.MainTimeout : 60000ms;
}

// ---- the hop ------------------------------------------------------------------------

errs::Status Bridge::main(const std::function<void()>& fn) {
  // The lambda copies the hop but takes `fn` by reference, so `fn` may be touched only after Begin
  // has succeeded.
  wait::Hop hop;
  cfg_.OnMain([hop, &fn] {
    // A waiter that gave up before this ran was told nothing happened: nothing does.
    if (!hop.Begin()) return;
    // Finishing in a destructor releases the waiting request even when `fn` leaves by an
    // exception.
    struct finisher {
      const wait::Hop& h;
      ~finisher() { h.Finish(); }
    } done{hop};
    fn();
  });
  // The wait ends early when the bridge closes, so a failure is sorted into closed or timed out
  // before it is reported.
  if (!hop.Wait(mainLimit(), Closing())) {
    if (Closed()) return std::unexpected(errs::Plain(std::string(kClosed)));
    return std::unexpected(errs::Plain("the editor did not answer in time"));
  }
  return {};
}

// ---- the MCP source ------------------------------------------------------------------------

errs::Result<std::vector<std::string>> Bridge::Paths() {
  std::vector<std::string> out;
  errs::Error failed;
  auto ok = main([&] {
    // A project without a pipeline gives an empty list, not an error.
    if (!sess_->Pipeline) return;
    for (const auto& a : sess_->Pipeline->Assets()) out.push_back(a.Path);
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

const project::Project& Bridge::Project() { return *ctx_->Project; }

// Needs no hop to the main thread: only the project's root path is read.
errs::Result<std::string> Bridge::Rel(std::string_view path) { return agent::RelIn(ctx_->Project->Root, path); }

errs::Result<std::shared_ptr<Output>> Bridge::Run(std::string_view name, const Args& a) {
  // Taken before anything else, so that a RejectAll at any later point is noticed by the checks
  // further on.
  const uint64_t gen = panelGeneration_.load();
  // Without a configured runner, scene.run falls through and is handled like any other kit
  // command.
  if (name == "scene.run" && cfg_.Run) return sceneRun(a);
  const agent::Command* c = agent::Find(name);
  // A real write becomes a card and waits for the user. Reads and dry runs go straight to the main
  // thread, as does a name that Find does not know.
  if (c != nullptr && c->Write && !a.Bool("dry-run")) {
    if (cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
    return cards_->Propose(*c, a, "", false, gen);
  }
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  // The generation is checked again on the main thread, because the conversation may have ended
  // while the hop was queued.
  if (auto ok = main([&] {
        if (cancelled(gen))
          out = std::unexpected(errs::Plain(std::string(kCancelled)));
        else
          out = run(name, a);
      });
      !ok)
    return std::unexpected(ok.error());
  return out;
}

// Runs the command itself and belongs on the main thread; Run reaches it through `main`.
errs::Result<std::shared_ptr<Output>> Bridge::run(std::string_view name, const Args& a) {
  auto [out, err] = agent::Run(*sess_, name, a);
  // Comes before the error check, so the scene copies of a dry run are dropped after a failed
  // command as well.
  host_->DropCopies();
  if (err) return std::unexpected(err);
  if (!out) return std::unexpected(errs::Plain("the command gave no output"));
  // A dry run may list files too, but it has written none, so nothing is handed on for it.
  if (!out->Files.empty() && !out->DryRun) host_->Wrote(out->Files);
  const agent::Command* c = agent::Find(name);
  if (c != nullptr && c->Write && ctx_->Docs != nullptr && ctx_->Docs->InPlay())
    out->Notes.push_back("Play is running: the change went to the edited scene, not to the running game");
  return out;
}

// Asks on the main thread, then waits on the request's thread. A non-empty `scope` lets the answer
// be remembered for the conversation; `playtest` offers a lasting permission when a trust store is
// configured.
errs::Status Bridge::askPermit(std::string_view prompt, uint64_t generation, std::string_view scope, bool playtest) {
  if (cancelled(generation)) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
  if (!scope.empty()) {
    std::lock_guard lk(grantsMu_);
    // A grant counts only under the generation that stored it. One given under generation 4 is
    // ignored under 5, so old entries need no removal.
    if (auto it = grants_.find(scope); it != grants_.end() && it->second == generation) return {};
  }
  wait::Slot<int> answer;
  int buttons = 0;
  auto ok = main([&] {
    if (cancelled(generation) || cards_->PlanOnly()) {
      // -1 matches no button, so the waiting side treats it as a refusal instead of waiting for a
      // dialog that was never shown.
      answer.Put(-1);
      return;
    }
    ctxns::Question q;
    q.Title = i18n::Tr("editor.agent.project_operation", "Agent project operation");
    q.Message = std::string(prompt) + "\n" + ctx_->Project->Root;
    if (!scope.empty()) {
      q.Buttons = {i18n::Tr("editor.agent.allow_once", "Allow once"),
                   i18n::Tr("editor.agent.allow_session_scope", "Allow session"), i18n::Tr("editor.agent.deny", "Deny")};
    } else if (playtest) {
      q.Buttons = {i18n::Tr("editor.agent.allow_conversation", "Allow session")};
      if (cfg_.PlaytestTrust) q.Buttons.push_back(i18n::Tr("editor.agent.allow_always", "Allow always"));
      q.Buttons.push_back(i18n::Tr("editor.agent.deny", "Deny"));
    } else {
      q.Buttons = {i18n::Tr("editor.agent.allow_once", "Allow once"), i18n::Tr("editor.agent.deny", "Deny")};
    }
    // Written inside the hop and read only after `main` has succeeded.
    buttons = int(q.Buttons.size());
    // The callback holds its own copy of the slot, so an answer given after the request has
    // expired still has somewhere to go.
    q.Then = [answer](int pressed) { answer.Put(pressed); };
    ctx_->Ask(std::move(q));
  });
  if (!ok) return std::unexpected(ok.error());
  // The user's time starts once the question has been handed over, so the wait for the main thread
  // does not use it up.
  const auto until = wait::Clock::now() + WaitLimit();
  std::optional<int> pressed;
  for (;;) {
    // Waits in slices of 100 ms because a new conversation or a switch to plan only does not fill
    // the slot; both are noticed between slices. Closing ends the wait directly.
    pressed = answer.Take(Closing(), 100ms);
    if (Closed()) return std::unexpected(errs::Plain(std::string(kClosed)));
    if (pressed) break;
    if (cancelled(generation) || cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kCancelled)));
    if (wait::Clock::now() >= until) return std::unexpected(errs::Plain(std::string(kExpired)));
  }
  // The meaning of button 1 depends on the count. With three buttons it is the remembering choice
  // and 2 is Deny; with two, 1 is Deny. Button 0 allows in every layout.
  const bool remember = *pressed == 1 && buttons == 3;
  if (*pressed != 0 && !remember) return std::unexpected(errs::Plain("user declined project operation"));
  // The conversation may have ended between the press and this point, and a late approval must not
  // carry over or be stored.
  if (cancelled(generation) || cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (remember && !scope.empty()) {
    std::lock_guard lk(grantsMu_);
    grants_[std::string(scope)] = generation;
  } else if (remember && playtest) {
    // This permission is saved for later conversations, unlike the grants above. If saving fails,
    // the request fails as well, even though the user agreed.
    if (auto saved = editor::core::agentui::Allow(cfg_.PlaytestTrust.get()); !saved)
      return std::unexpected(errs::Plain("cannot save playtest permission: " + saved.error().Text()));
  }
  return {};
}

// A saved permission skips the question but not the first two checks, so it overrides neither a
// cancelled request nor plan only. The empty scope keeps playtests out of the conversation's
// grants.
errs::Status Bridge::permitPlaytest(std::string_view prompt, uint64_t generation) {
  if (cancelled(generation)) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (cards_->PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
  if (editor::core::agentui::Allowed(cfg_.PlaytestTrust.get())) return {};
  return askPermit(prompt, generation, {}, true);
}

}  // namespace vorn::app::edit::agentbridge
