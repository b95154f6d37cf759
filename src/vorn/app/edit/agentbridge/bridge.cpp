// The bridge's life, its endpoint, the hop to the main thread and the dispatch of kit
// commands; proposals and questions.
#include "vorn/app/edit/agentbridge/bridge.hpp"

#include <sys/random.h>

#include <algorithm>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/drawing.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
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

constexpr std::string_view kCancelled = "the agent conversation was cancelled; nothing was applied";
constexpr std::string_view kPlanOnly = "the user turned on Plan only: describe the changes and their order instead of making them";
constexpr std::string_view kRejected = "the user rejected this change; ask before trying it again";
constexpr std::string_view kExpired = "no answer within the time limit, nothing was applied";
constexpr size_t kKeptProposals = 200;

// A card that will not be applied lets go of the art edit it prepared, and its bytes.
void dropArt(Proposal& p) {
  if (p.Preview) p.Preview->Art.reset();
}

std::string bridgeBinding() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  unsigned char raw[26];
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure random source
    got += size_t(n);
  }
  std::string out;
  for (unsigned char b : raw) out += alphabet[b & 31];
  return out;
}

}  // namespace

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

errs::Result<std::shared_ptr<Bridge>> Bridge::Start(Config cfg) {
  if (cfg.Ctx == nullptr || cfg.Ctx->Project == nullptr)
    return std::unexpected(errs::Plain("the agent bridge needs the editor and its project"));
  // The kit's session reads the project's modules from the start; without them it would
  // fault on the first command instead of refusing here.
  if (cfg.Modules == nullptr) return std::unexpected(errs::Plain("the agent bridge needs the project's modules"));
  std::shared_ptr<Bridge> b(new Bridge());
  b->weak_ = b;
  b->binding_ = bridgeBinding();
  b->cfg_ = std::move(cfg);
  b->ctx_ = b->cfg_.Ctx;
  b->sess_ = agent::Attach(*b->ctx_->Project, b->ctx_->Types, b->cfg_.Modules, b->cfg_.Pipeline, b->cfg_.Bindings,
                           b.get());
  mcp::Options o;
  o.Docs = b->cfg_.Docs;
  o.Version = b->cfg_.Version;
  // The endpoint lives inside the bridge and is closed before it goes.
  o.Source = std::shared_ptr<mcp::Source>(std::shared_ptr<void>(), b.get());
  o.Tools = b->tools();
  o.Extra = b->resources();
  Bridge* raw = b.get();
  o.DocResults = [raw] { return raw->docResults_.load(); };
  auto h = mcp::ListenHTTP(std::move(o));
  if (!h) return std::unexpected(h.error());
  b->http_ = std::move(*h);
  return b;
}

Bridge::~Bridge() { Close(); }

errs::Error Bridge::Close() {
  if (!http_ && !proxy_) return {};
  if (cfg_.OnMain) {
    // RejectAll belongs to the main thread; the bridge closes from there.
    RejectAll();
  }
  if (proxy_) proxy_->Close();
  proxy_.reset();
  if (http_) http_->Close();
  http_.reset();
  return {};
}

std::string Bridge::URL() const { return http_ ? http_->URL : std::string(); }
std::string Bridge::Token() const { return http_ ? http_->Token() : std::string(); }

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

std::pair<std::string, std::string> Bridge::ContextBase() const {
  return {cfg_.System.empty() ? std::string(Instructions()) : cfg_.System, http_ ? http_->Definitions() : std::string()};
}

void Bridge::Rebind() {
  if (http_) http_->RotateToken();
  binding_ = bridgeBinding();
  RejectAll();
}

void Bridge::SetBudgets(const Budgets& b) {
  sess_->SetBudget(agent::Budget{b.TreeNodes, b.TreeDepth, b.ScriptLines});
  docResults_.store(b.DocResults);
}

std::chrono::milliseconds Bridge::waitLimit() const { return cfg_.Timeout.count() > 0 ? cfg_.Timeout : 600000ms; }
std::chrono::milliseconds Bridge::mainLimit() const {
  return cfg_.MainTimeout.count() > 0 ? cfg_.MainTimeout : 60000ms;
}

bool Bridge::PlanOnly() const {
  std::lock_guard lk(planMu_);
  return planOnly_;
}

void Bridge::SetPlanOnly(bool on) {
  std::lock_guard lk(planMu_);
  planOnly_ = on;
}

// ---- the hop ------------------------------------------------------------------------

errs::Status Bridge::main(const std::function<void()>& fn) {
  wait::Hop hop;
  cfg_.OnMain([hop, &fn] {
    // A waiter that gave up before this ran was told nothing happened: nothing does.
    if (!hop.Begin()) return;
    struct finisher {
      const wait::Hop& h;
      ~finisher() { h.Finish(); }
    } done{hop};
    fn();
  });
  if (!hop.Wait(mainLimit())) return std::unexpected(errs::Plain("the editor did not answer in time"));
  return {};
}

// ---- the MCP source ------------------------------------------------------------------------

errs::Result<std::vector<std::string>> Bridge::Paths() {
  std::vector<std::string> out;
  errs::Error failed;
  auto ok = main([&] {
    if (!sess_->Pipeline) return;
    for (const auto& a : sess_->Pipeline->Assets()) out.push_back(a.Path);
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

const project::Project& Bridge::Project() { return *ctx_->Project; }

errs::Result<std::string> Bridge::Rel(std::string_view path) { return agent::RelIn(ctx_->Project->Root, path); }

errs::Result<std::shared_ptr<Output>> Bridge::Run(std::string_view name, const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  if (name == "scene.run" && cfg_.Run) return sceneRun(a);
  const agent::Command* c = agent::Find(name);
  if (c != nullptr && c->Write && !a.Bool("dry-run")) {
    if (PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
    return proposeVia(*c, a, "", false, gen);
  }
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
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

errs::Result<std::shared_ptr<Output>> Bridge::run(std::string_view name, const Args& a) {
  auto [out, err] = agent::Run(*sess_, name, a);
  copies_.clear();
  if (err) return std::unexpected(err);
  if (!out) return std::unexpected(errs::Plain("the command gave no output"));
  if (!out->Files.empty() && !out->DryRun) Wrote(out->Files);
  const agent::Command* c = agent::Find(name);
  if (c != nullptr && c->Write && ctx_->Docs != nullptr && ctx_->Docs->InPlay())
    out->Notes.push_back("Play is running: the change went to the edited scene, not to the running game");
  return out;
}

// ---- proposals -------------------------------------------------------------------------------

errs::Error problemsErr(const Output& o) {
  std::string msg;
  for (const auto& p : o.Problems) {
    if (!p.Error) continue;
    if (!msg.empty()) msg += "; ";
    msg += p.Message;
  }
  return errs::Plain("the change has errors, nothing was applied: " + msg);
}

bool destroysData(const std::vector<scene::mutate::Change>& changes) {
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    if (c.Op.starts_with("remove")) return true;
    if (!c.Op.ends_with("-remove")) continue;
    // A removal that the same change puts back (a table import rewriting its rows) loses
    // nothing; one that stays removed does.
    const std::string family = c.Op.substr(0, c.Op.size() - 7);
    const bool back = std::any_of(changes.begin() + int64_t(i) + 1, changes.end(), [&](const scene::mutate::Change& n) {
      return n.Node == c.Node && (n.Op == family + "-restore" || n.Op == family + "-add");
    });
    if (!back) return true;
  }
  return false;
}

errs::Result<std::shared_ptr<Output>> Bridge::proposeVia(const agent::Command& c, const Args& a, std::string via,
                                                         bool now, uint64_t generation) {
  std::shared_ptr<Proposal> p;
  errs::Error failed;
  State state = StatePending;
  std::shared_ptr<Output> result;
  std::string errText;
  auto ok = main([&] {
    if (cancelled(generation)) {
      failed = errs::Plain(std::string(kCancelled));
      return;
    }
    auto made = preview(c, a, via, now);
    if (!made) {
      failed = made.error();
      return;
    }
    p = *made;
    p->generation = generation;
    state = p->State;
    result = p->Result;
    errText = p->Err;
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) return std::unexpected(failed);
  if (state == StateApplied) return result;
  if (state == StateFailed) return std::unexpected(errs::Plain(errText));
  auto decision = await(p);
  if (!decision) return std::unexpected(decision.error());
  if (!*decision) return std::unexpected(errs::Plain(std::string(kRejected)));
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  if (auto hop = main([&] {
        if (cancelled(generation)) {
          p->State = StateRejected;
          p->Err = std::string(kCancelled);
          out = std::unexpected(errs::Plain(std::string(kCancelled)));
          return;
        }
        out = apply(*p);
      });
      !hop) {
    // The application never ran and never will (a late hop does not): the card must not
    // read "applying…" for ever, so it fails with the answer the agent got.
    cfg_.OnMain([p, why = hop.error().Text()] {
      if (p->State != StateApproved) return;
      p->State = StateFailed;
      p->Err = why + "; nothing was applied";
      dropArt(*p);
    });
    return std::unexpected(hop.error());
  }
  return out;
}

errs::Result<std::shared_ptr<Output>> Bridge::dryRun(std::string_view name, const Args& a, const std::string& via) {
  Args dry = a;
  dry.Set("dry-run", true);
  const std::string saved = std::exchange(via_, via);
  dry_ = true;
  auto [out, err] = agent::Run(*sess_, name, dry);
  dry_ = false;
  copies_.clear();
  via_ = saved;
  if (err) return std::unexpected(err);
  if (!out) return std::unexpected(errs::Plain("the command gave no preview"));
  if (out->Errors()) return std::unexpected(problemsErr(*out));
  return out;
}

namespace {

// The same changes, node identities aside (a node the change adds takes a fresh one in
// every run).
bool sameChanges(const std::vector<scene::mutate::Change>& a, const std::vector<scene::mutate::Change>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.Op == y.Op && x.Node == y.Node && x.Path == y.Path && x.Before == y.Before && x.After == y.After &&
           x.Type == y.Type && x.Field == y.Field;
  });
}

}  // namespace

errs::Result<std::shared_ptr<Proposal>> Bridge::preview(const agent::Command& c, const Args& a, const std::string& via,
                                                        bool now) {
  auto out = dryRun(c.Name, a, via);
  if (!out) return std::unexpected(out.error());
  auto p = std::make_shared<Proposal>();
  p->ID = ++next_;
  p->Command = c.Name;
  p->Args = a;
  p->Preview = *out;
  p->Destructive = c.Destroys || destroysData((*out)->Changes);
  p->Via = via;
  if (const std::string file = a.Str("file"); !file.empty())
    if (auto rel = Rel(file)) p->stamp = stampOf(*rel);
  proposals_.push_back(p);
  trim();
  if (now || (auto_ && !p->Destructive)) {
    (void)apply(*p);
  } else if (cfg_.OnProposal) {
    cfg_.OnProposal(*p);
  }
  return p;
}

void Bridge::trim() {
  for (auto it = proposals_.begin(); proposals_.size() > kKeptProposals && it != proposals_.end();) {
    if ((*it)->State == StatePending) {
      ++it;
      continue;
    }
    it = proposals_.erase(it);
  }
}

errs::Result<std::shared_ptr<Output>> Bridge::apply(Proposal& p) {
  last_.reset();
  const std::string saved = std::exchange(via_, p.Via);
  struct restore {
    Bridge* b;
    std::string v;
    ~restore() { b->via_ = std::move(v); }
  } back{this, saved};
  errs::Result<std::shared_ptr<Output>> out = std::unexpected(errs::Error());
  if (p.Preview && p.Preview->Art) {
    // A prepared art edit is committed once; its document revision stands for the stamp.
    auto art = std::move(p.Preview->Art);
    out = art->Commit();
  } else if (p.Preview && p.Preview->Drawing) {
    out = applyDrawing(p);
  } else {
    // The change must still be the one the user saw. When the document moved since the
    // preview (another card applied, an edit undone), the command is dry-run again: the
    // same changes apply; different ones (a value another change set meanwhile, a node
    // gone or renamed) would do what nobody approved and are refused.
    if (const std::string file = p.Args.Str("file"); !p.stamp.empty() && !file.empty()) {
      if (auto rel = Rel(file); rel && stampOf(*rel) != p.stamp) {
        auto again = dryRun(p.Command, p.Args, p.Via);
        if (!again || !p.Preview || !sameChanges((*again)->Changes, p.Preview->Changes))
          out = std::unexpected(errs::Plain("document changed while awaiting approval; inspect it and ask again"));
      }
    }
    if (out || !out.error()) out = run(p.Command, p.Args);
  }
  p.undo = last_;
  if (!out) {
    p.State = StateFailed;
    p.Err = out.error().Text();
  } else {
    p.State = StateApplied;
    p.Result = *out;
  }
  return out;
}

errs::Result<bool> Bridge::await(const std::shared_ptr<Proposal>& p) {
  wait::Scope* call = mcp::CallScope();
  auto decision = p->decide.Take(call, waitLimit());
  if (decision) return *decision;
  const bool byClient = call != nullptr && call->Cancelled();
  bool expired = false;
  std::optional<bool> late;
  auto ok = main([&] {
    if (p->State == StatePending) {
      if (byClient) {
        // The agent gave up on the call: the card goes, nothing is applied.
        p->State = StateRejected;
        p->Err = "the agent cancelled the request; nothing was applied";
      } else {
        p->State = StateExpired;
        expired = true;
      }
      dropArt(*p);
      return;
    }
    late = p->decide.TryTake();
  });
  if (!ok) return std::unexpected(ok.error());
  if (expired) return std::unexpected(errs::Plain(std::string(kExpired)));
  if (late) return *late;
  return std::unexpected(errs::Plain(byClient ? "the agent cancelled the request; nothing was applied" : std::string(kExpired)));
}

std::vector<std::shared_ptr<Proposal>> Bridge::Pending() const {
  std::vector<std::shared_ptr<Proposal>> out;
  for (const auto& p : proposals_)
    if (p->State == StatePending) out.push_back(p);
  return out;
}

bool Bridge::Decide(int64_t id, bool applyIt) {
  for (auto& p : proposals_) {
    if (p->ID != id) continue;
    if (p->State != StatePending) return false;
    p->State = applyIt ? StateApproved : StateRejected;
    if (!applyIt) dropArt(*p);
    p->decide.Put(applyIt);
    return true;
  }
  return false;
}

void Bridge::RejectAll() {
  panelGeneration_.fetch_add(1);
  for (auto& p : proposals_) {
    if (p->State == StatePending) {
      p->State = StateRejected;
      dropArt(*p);
      p->decide.Put(false);
    } else if (p->State == StateApproved && p->generation != 0) {
      p->State = StateRejected;
      p->Err = std::string(kCancelled);
      dropArt(*p);
    }
  }
  for (auto& q : questions_)
    if (q->State == StatePending) {
      q->State = StateRejected;
      q->answer.Put(std::string());
    }
}

// ---- questions -----------------------------------------------------------------------------------

std::pair<std::string, bool> Bridge::ask(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  auto q = std::make_shared<Question>();
  const Json& raw = a.Raw();
  if (auto it = raw.find("question"); it != raw.end() && it->is_string()) q->Text = it->get<std::string>();
  if (auto it = raw.find("multiple"); it != raw.end() && it->is_boolean()) q->Multiple = it->get<bool>();
  if (auto it = raw.find("other"); it != raw.end() && it->is_boolean()) q->Other = it->get<bool>();
  if (auto it = raw.find("options"); it != raw.end() && it->is_array())
    for (const auto& o : *it) {
      if (!o.is_object()) continue;
      Option opt;
      if (auto l = o.find("label"); l != o.end() && l->is_string()) opt.Label = l->get<std::string>();
      if (auto d = o.find("detail"); d != o.end() && d->is_string()) opt.Detail = d->get<std::string>();
      if (!opt.Label.empty()) q->Options.push_back(std::move(opt));
    }
  const bool blank = q->Text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank || q->Options.empty()) return {"ask_user needs a question and at least one option", true};
  bool filed = false;
  if (auto ok = main([&] {
        if (cancelled(gen)) return;
        q->ID = ++next_;
        questions_.push_back(q);
        filed = true;
      });
      !ok)
    return {ok.error().Text(), true};
  if (!filed) return {std::string(kCancelled), true};
  wait::Scope* call = mcp::CallScope();
  if (auto answer = q->answer.Take(call, waitLimit())) {
    if (!answer->empty()) return {*answer, false};
    return {"the user dismissed the question; ask in your answer instead", true};
  }
  const bool byClient = call != nullptr && call->Cancelled();
  (void)main([&] {
    if (q->State == StatePending) q->State = byClient ? StateRejected : StateExpired;
  });
  if (byClient) return {"the agent cancelled the question", true};
  return {std::string(kExpired), true};
}

errs::Status Bridge::Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text) {
  for (auto& q : questions_) {
    if (q->ID != id) continue;
    if (q->State != StatePending) return std::unexpected(errs::Plain("the question is no longer waiting"));
    std::string labels;
    for (int64_t i : picked) {
      if (i < 0 || i >= int64_t(q->Options.size())) continue;
      if (!labels.empty()) labels += "; ";
      labels += q->Options[size_t(i)].Label;
    }
    std::string answer;
    if (!labels.empty()) {
      answer = "The user chose: " + labels;
      if (!text.empty()) answer += ". They added: " + std::string(text);
    } else if (!text.empty()) {
      answer = "The user answered: " + std::string(text);
    }
    q->State = answer.empty() ? StateRejected : StateApplied;
    q->Answer = answer;
    q->answer.Put(answer);
    return {};
  }
  return std::unexpected(errs::Plain("no question " + std::to_string(id)));
}

errs::Status Bridge::askPermit(std::string_view prompt, uint64_t generation, std::string_view scope, bool playtest) {
  if (cancelled(generation)) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
  if (!scope.empty()) {
    std::lock_guard lk(grantsMu_);
    if (auto it = grants_.find(scope); it != grants_.end() && it->second == generation) return {};
  }
  wait::Slot<int> answer;
  int buttons = 0;
  auto ok = main([&] {
    if (cancelled(generation) || PlanOnly()) {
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
    buttons = int(q.Buttons.size());
    q.Then = [answer](int pressed) { answer.Put(pressed); };
    ctx_->Ask(std::move(q));
  });
  if (!ok) return std::unexpected(ok.error());
  const auto until = wait::Clock::now() + waitLimit();
  std::optional<int> pressed;
  for (;;) {
    pressed = answer.Take(nullptr, 100ms);
    if (pressed) break;
    if (cancelled(generation) || PlanOnly()) return std::unexpected(errs::Plain(std::string(kCancelled)));
    if (wait::Clock::now() >= until) return std::unexpected(errs::Plain(std::string(kExpired)));
  }
  const bool remember = *pressed == 1 && buttons == 3;
  if (*pressed != 0 && !remember) return std::unexpected(errs::Plain("user declined project operation"));
  if (cancelled(generation) || PlanOnly()) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (remember && !scope.empty()) {
    std::lock_guard lk(grantsMu_);
    grants_[std::string(scope)] = generation;
  } else if (remember && playtest) {
    if (auto saved = editor::core::agentui::Allow(cfg_.PlaytestTrust.get()); !saved)
      return std::unexpected(errs::Plain("cannot save playtest permission: " + saved.error().Text()));
  }
  return {};
}

errs::Status Bridge::permitPlaytest(std::string_view prompt, uint64_t generation) {
  if (cancelled(generation)) return std::unexpected(errs::Plain(std::string(kCancelled)));
  if (PlanOnly()) return std::unexpected(errs::Plain(std::string(kPlanOnly)));
  if (editor::core::agentui::Allowed(cfg_.PlaytestTrust.get())) return {};
  return askPermit(prompt, generation, {}, true);
}

// ---- undo from a card --------------------------------------------------------------------------

bool Bridge::CanUndo(int64_t id) {
  for (const auto& p : proposals_) {
    if (p->ID != id) continue;
    if (p->State != StateApplied || !p->undo) return false;
    const undoRef& u = *p->undo;
    if (u.art) return canUndoArt(*u.art);
    if (u.src) return canUndoScript(*u.src);
    if (auto* drawn = dynamic_cast<drawingCommand*>(u.drawing.get()); drawn != nullptr && !drawn->check(true)) return false;
    auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Get(u.doc) : nullptr;
    if (u.doc == 0) return u.drawing != nullptr;
    if (d == nullptr || d->History.Cursor() != u.depth) return false;
    auto [labels, redo] = d->History.Labels(1);
    return !labels.empty() && labels[0] == u.label;
  }
  return false;
}

errs::Status Bridge::Undo(int64_t id) {
  if (!CanUndo(id)) return std::unexpected(errs::Plain("this change is no longer the last step; undo it with Edit \u2192 Undo"));
  for (auto& p : proposals_) {
    if (p->ID != id) continue;
    const undoRef& u = *p->undo;
    if (u.art) {
      if (auto ok = undoArt(*u.art); !ok) return ok;
    } else if (u.src) {
      if (auto ok = undoScript(*u.src); !ok) return ok;
    } else if (u.doc == 0) {
      if (auto ok = u.drawing->Undo(nullptr); !ok) return ok;
    } else {
      auto* d = ctx_->Docs->Get(u.doc);
      if (auto ok = d->History.Undo(); !ok) return ok;
      ctx_->PruneSelectionOf(u.doc);
    }
    p->State = StateUndone;
    return {};
  }
  return {};
}

}  // namespace vorn::app::edit::agentbridge
