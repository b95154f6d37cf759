// The agent host: one conversation, the bridge it attaches, and the per-frame hand-over of
// events, cards and questions; the provider settings and the connection diagnostics.
#include "vorn/app/edit/agent.hpp"

#include <algorithm>

#include "vorn/app/agentui/backend/backend.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/agentui/trust.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;
namespace backend = vorn::app::agentui::backend;
namespace bridge = vorn::app::edit::agentbridge;
namespace strs = vorn::core::strs;

namespace {

// Turns a backend event into the editor's own type, so that the panel's code does not depend on
// the backend's.
aui::Event hostEventOf(const backend::Event& e) {
  aui::Event out;
  out.Images = e.Images;
  // Kinds up to EventCompacted are converted by number, so the two enumerations must keep the same
  // order up to there; a later kind arrives as an error event.
  out.Kind = e.Kind <= backend::EventCompacted && e.Kind != backend::EventError ? aui::EventKind(e.Kind) : aui::EventError;
  out.Text = e.Text;
  // The error's own text replaces the event's text when there is one; an event of an unknown kind
  // without an error keeps its text.
  if (out.Kind == aui::EventError && e.Err) out.Text = e.Err.Text();
  out.Tool = e.Tool;
  out.CallID = e.CallID;
  out.Args = e.Args;
  out.Result = e.Result;
  out.Failed = e.Failed;
  out.Delta = e.Delta;
  out.MessageID = e.MessageID;
  out.Cost = e.Cost;
  out.Millis = e.Millis;
  out.Tokens = e.Tokens;
  out.Window = e.Window;
  out.Model = e.Model;
  return out;
}

// Refuses whitespace, control characters and values over 256 bytes. An empty value passes, which
// lets a setting be cleared. The casts matter because the character tests are undefined for
// negative values, which a plain char can hold.
errs::Status hostValidate(std::string_view v, std::string_view label) {
  for (char c : v)
    if (std::isspace((unsigned char)c) || std::iscntrl((unsigned char)c))
      return std::unexpected(errs::Plain("invalid agent " + std::string(label)));
  if (v.size() > 256) return std::unexpected(errs::Plain("invalid agent " + std::string(label)));
  return {};
}

}  // namespace

std::vector<aui::Change> changesOf(const std::vector<scene::mutate::Change>& in) {
  std::vector<aui::Change> out;
  for (const auto& c : in) {
    aui::Change a = c;
    a.Line = 0;
    if (c.Op == "script-new") {
      a.Line = 1;
    } else if (c.Op == "script-edit") {
      std::string_view p = c.Path;
      if (p.starts_with("line ")) p.remove_prefix(5);
      a.Line = strs::ParseInt(p).value_or(0);
    }
    out.push_back(std::move(a));
  }
  return out;
}

agentHost::agentHost() = default;
// Ends the conversation but leaves the bridge alone, unlike Close, which also rebinds and drops
// it.
agentHost::~agentHost() { closeConversation(); }

// Returns the settings of the provider in use. An injected backend with another name has no entry
// of its own, so it is looked up under the empty name, as Provider does for the stored choice.
aui::ProviderSettings agentHost::current() {
  std::string name = Provider();
  if (backend && name != "claude" && name != "codex") name.clear();
  return settings ? settings(name) : aui::ProviderSettings{name.empty() ? "claude" : name, "", "", ""};
}

// Gets the bridge once and hands it the values that the setters may have stored before it existed.
// Further calls return at once, so callers can use it freely before touching bridge_.
errs::Status agentHost::attach() {
  if (bridge_ != nullptr) return {};
  if (!bridgeOf) return std::unexpected(errs::Plain("the agent bridge is unavailable"));
  auto b = bridgeOf();
  if (!b) return std::unexpected(b.error());
  bridge_ = *b;
  bridge_->SetAutoApply(auto_);
  bridge_->SetPlanOnly(plan_);
  bridge_->SetBudgets({budgets_.TreeNodes, budgets_.TreeDepth, budgets_.DocResults, budgets_.ScriptLines});
  return {};
}

// Reading cards or questions must not open a bridge by itself: it attaches only when one is
// reported open, and otherwise says that there is nothing to read.
bool agentHost::readable() {
  if (bridge_ != nullptr) return true;
  if (bridgeOpen && bridgeOpen()) return bool(attach());
  return false;
}

// Makes sure that there is a bridge and a running conversation, and does nothing when both exist.
// An injected backend comes before the one looked up by provider name.
errs::Status agentHost::start() {
  if (auto ok = attach(); !ok) return ok;
  if (conv_) return {};
  std::shared_ptr<backend::Backend> b = backend;
  if (!b) {
    auto found = backend::ForProvider(Provider());
    if (!found) return std::unexpected(found.error());
    b = *found;
  }
  backend::Config c;
  // The bridge gets the configuration first; the folder, command, model and effort are set after
  // it, so the host's values are the ones that count.
  bridge_->Backend(c);
  c.Dir = dir;
  const auto s = current();
  c.Command = s.Command;
  c.Model = s.Model;
  c.Effort = s.Effort;
  auto conv = b->Start(c);
  if (!conv) return std::unexpected(conv.error());
  // Cleared only once a new conversation has started, so after a failed start the diagnostics
  // still describe the last one.
  lastConn_ = {};
  conv_ = std::move(*conv);
  return {};
}

void agentHost::closeConversation() {
  if (conv_) conv_->Close();
  conv_.reset();
}

// Sets busy_ only after the backend has taken the message; Poll clears it again when the turn is
// done or fails.
errs::Status agentHost::Send(std::string_view text) {
  if (auto ok = start(); !ok) return ok;
  sceneTurn_ = false;
  if (auto ok = conv_->Send(text); !ok) return ok;
  busy_ = true;
  return {};
}

errs::Status agentHost::SendImages(std::string_view text, const std::vector<std::string>& pngs) {
  if (auto ok = start(); !ok) return ok;
  auto* images = conv_->Images();
  if (images == nullptr) return std::unexpected(errs::Plain("this agent does not support image input"));
  // Two sources can rule images out: a refusal that Poll remembered from an earlier answer, and
  // what the running conversation reports itself.
  const bool noVision = lastConn_.Vision == "unsupported" ||
                        (conv_->Diag() != nullptr && conv_->Diag()->Connection().Vision == "unsupported");
  if (noVision) return std::unexpected(errs::Plain("the selected model does not support image input"));
  if (auto ok = images->SendImages(text, pngs); !ok) return ok;
  sceneTurn_ = false;
  busy_ = true;
  return {};
}

// Leaves busy_ set, since the turn counts as running until Poll sees its last event. Open
// proposals are rejected even without a conversation.
void agentHost::Cancel() {
  if (conv_) conv_->Cancel();
  if (bridge_) bridge_->RejectAll();
}

// Lets go of the bridge too, so the next use attaches again, whereas Reset keeps it for the next
// conversation.
void agentHost::Close() {
  closeConversation();
  if (bridge_) bridge_->Rebind();
  bridge_ = nullptr;
  busy_ = false;
}

// Run before a change of provider, command, model or effort, because these are read when a
// conversation starts and would not reach a running one.
void agentHost::Reset() {
  lastConn_ = {};
  lastTools_.clear();
  sceneTurn_ = sceneRead_ = false;
  if (bridge_) bridge_->Rebind();
  closeConversation();
  busy_ = false;
}

// Appends the waiting events to the list passed in and returns it without waiting for more. On the
// way it keeps busy_, the last tool result and the image support up to date.
std::vector<aui::Event> agentHost::Poll(std::vector<aui::Event> into) {
  while (conv_) {
    auto q = conv_->Events();
    auto e = q.TryPop();
    if (!e) {
      // An empty queue that has not ended just means nothing new for this frame; an ended one
      // means that the agent process is gone.
      if (!q.Ended()) return into;
      // Must come before closeConversation, because Diagnostics reads the live conversation, and
      // its final state would be lost.
      lastConn_ = Diagnostics();
      if (lastConn_.State == "verified" || lastConn_.State == "tools listed") lastConn_.State = "disconnected";
      closeConversation();
      busy_ = false;
      aui::Event end;
      end.Kind = aui::EventError;
      end.Text = "the agent process ended; the next message starts a new one";
      into.push_back(std::move(end));
      return into;
    }
    if (e->Kind == backend::EventDone || e->Kind == backend::EventError) busy_ = false;
    if (e->Kind == backend::EventToolStart) {
      // A result may come without a tool name, so the name is kept under the call's id and dropped
      // when the result arrives.
      lastTools_[e->CallID] = e->Tool;
    } else if (e->Kind == backend::EventToolResult) {
      std::string tool = e->Tool;
      if (auto it = lastTools_.find(e->CallID); it != lastTools_.end()) {
        if (tool.empty()) tool = it->second;
        lastTools_.erase(it);
      }
      lastConn_.Last = tool + (e->Failed ? ": failed" : ": OK");
      if (!e->Failed && (tool == "scene_tree" || tool == "script_read" || tool == "editor_scene_context")) sceneRead_ = true;
    } else if (e->Kind == backend::EventDone) {
      // Applies to an Explain turn that ends without a successful scene or script read: the answer
      // then rests on the attached snapshot alone, and the diagnostics say so.
      if (sceneTurn_ && !sceneRead_) lastConn_.Last = "Explain: snapshot attached; model did not read a scene tool";
      sceneTurn_ = false;
    } else if (e->Kind == backend::EventError && e->Err) {
      // The text is lowered first so that capitals do not matter. Once marked, SendImages refuses
      // until a new conversation or a Reset clears the mark.
      const std::string low = strs::LowerASCII(e->Err.Text());
      if (low.find("does not support image") != std::string::npos ||
          low.find("image input is not supported") != std::string::npos ||
          low.find("image inputs are not supported") != std::string::npos)
        lastConn_.Vision = "unsupported";
    }
    into.push_back(hostEventOf(*e));
  }
  return into;
}

aui::Card agentHost::cardOf(const bridge::Proposal& p) {
  aui::Card c;
  c.ID = p.ID;
  c.Command = p.Command;
  c.Destructive = p.Destructive;
  // The round trip through the default JSON type puts the object keys in sorted order, so the
  // shown text does not depend on the order they came in.
  c.Args = nlohmann::json::parse(p.Args.Raw().dump(), nullptr, false).dump();
  c.File = p.Args.Str("file");
  c.Via = p.Via;
  if (p.Preview) {
    // Takes at most three PNG previews of up to 5242880 bytes (5 MiB) each; others are skipped and
    // do not use up a place.
    for (const auto& im : p.Preview->Images)
      if (im.Mime == "image/png" && im.Data.size() <= 5242880 && c.PreviewImages.size() < 3) c.PreviewImages.push_back(im.Data);
    c.Changes = changesOf(p.Preview->Changes);
    c.Rows = changeRows(bridge_ != nullptr ? bridge_->Ctx() : nullptr, c.File, p.Preview->Changes);
    c.Notes = p.Preview->Notes;
    for (const auto& pr : p.Preview->Problems) c.Problems.push_back((pr.Error ? "error: " : "warning: ") + pr.Message);
  }
  return c;
}

// Called for each frame, so the costly part of a card is built once and cached under the
// proposal's id, while state, error and undo are read fresh.
std::vector<aui::Card> agentHost::Cards(std::vector<aui::Card> into) {
  if (!readable()) return into;
  for (const auto& p : bridge_->Proposals()) {
    auto it = static_.find(p->ID);
    if (it == static_.end()) it = static_.emplace(p->ID, cachedCard{cardOf(*p), false}).first;
    aui::Card& c = it->second.card;
    if (p->State == bridge::StateApplied && !it->second.applied && p->Result) {
      // Filled once; an empty list stays the answer.
      c.Applied = changesOf(p->Result->Changes);
      it->second.applied = true;
    }
    // The live values go into a copy, so the cached card keeps only what does not change from
    // frame to frame.
    aui::Card live = c;
    // A state past StateUndone is shown as pending, since the panel's type has no match for it
    // here.
    live.State = p->State <= bridge::StateUndone ? p->State : aui::StatePending;
    live.Err = p->Err;
    live.CanUndo = bridge_->CanUndo(p->ID);
    into.push_back(std::move(live));
  }
  return into;
}

std::vector<aui::Question> agentHost::Questions(std::vector<aui::Question> into) {
  if (!readable()) return into;
  for (const auto& q : bridge_->Questions()) {
    aui::Question out;
    out.ID = q->ID;
    out.Text = q->Text;
    for (const auto& o : q->Options) out.Options.push_back({o.Label, o.Detail});
    out.Multiple = q->Multiple;
    out.Other = q->Other;
    out.State = q->State <= bridge::StateUndone ? q->State : aui::StatePending;
    out.Answer = q->Answer;
    into.push_back(std::move(out));
  }
  return into;
}

void agentHost::Decide(int64_t card, bool apply) {
  if (bridge_) bridge_->Decide(card, apply);
}

errs::Status agentHost::Undo(int64_t card) {
  if (!bridge_) return {};
  return bridge_->Undo(card);
}

void agentHost::Answer(int64_t question, const std::vector<int64_t>& picked, std::string_view text) {
  if (bridge_) (void)bridge_->Answer(question, picked, text);
}

// Stored even without a bridge; attach passes the value on later.
void agentHost::SetAutoApply(bool on) {
  auto_ = on;
  if (bridge_) bridge_->SetAutoApply(on);
}

void agentHost::SetPlanOnly(bool on) {
  plan_ = on;
  if (bridge_) bridge_->SetPlanOnly(on);
}

void agentHost::SetBudgets(const aui::Budgets& b) {
  budgets_ = b;
  if (bridge_) bridge_->SetBudgets({b.TreeNodes, b.TreeDepth, b.DocResults, b.ScriptLines});
}

std::pair<std::string, std::string> agentHost::ContextBase() {
  if (!bridge_) return {};
  return bridge_->ContextBase();
}

bool agentHost::PlaytestTrusted() { return aui::Allowed(playtestTrust.get()); }

errs::Status agentHost::RevokePlaytestTrust() {
  // The stored permission goes first; if that fails, the bridge is not told and the caller gets
  // the error.
  if (auto ok = aui::Revoke(playtestTrust.get()); !ok) return ok;
  if (bridge_) bridge_->RevokePlaytest();
  return {};
}

// ---- provider settings -----------------------------------------------------------------------

std::string agentHost::Provider() {
  if (backend) return backend->Name();
  return settings ? settings("").Provider : std::string("claude");
}

// Checks the name, then accepts the current provider without further conditions, even during a
// turn. A real change needs a host without an injected backend and no turn under way, and it ends
// the conversation.
errs::Status agentHost::SetProvider(std::string_view name) {
  if (auto b = backend::ForProvider(name); !b) return std::unexpected(b.error());
  const std::string want = name.empty() ? "claude" : std::string(name);
  if (want == Provider()) return {};
  if (backend) return std::unexpected(errs::Plain("the injected agent backend cannot be changed"));
  if (busy_) return std::unexpected(errs::Plain("stop the current agent turn before changing provider"));
  Reset();
  if (save && settings) {
    // Loads what was stored for the wanted provider, so switching back brings its earlier command
    // and model along.
    auto s = settings(want);
    s.Provider = want;
    save(s);
  }
  return {};
}

std::string agentHost::Command() {
  const auto s = current();
  if (!s.Command.empty()) return s.Command;
  return Provider() == "codex" ? "codex" : "claude";
}

// A blank command, or one equal to the provider's name, is stored as empty, which means the
// default: with provider "codex", " codex " becomes "". An unchanged value returns early and keeps
// the conversation alive.
void agentHost::SetCommand(std::string_view command) {
  if (busy_) return;
  std::string cmd = strs::TrimSpace(command).empty() ? std::string() : std::string(strs::TrimSpace(command));
  if (cmd == Provider()) cmd.clear();
  auto s = current();
  if (cmd == s.Command) return;
  Reset();
  s.Command = cmd;
  if (save) save(s);
}

errs::Status agentHost::SetModel(std::string_view model) {
  const std::string v(strs::TrimSpace(model));
  if (auto ok = hostValidate(v, "model"); !ok) return ok;
  auto s = current();
  // Asked before busy_, so confirming the same model during a turn is no error and does not end
  // the conversation.
  if (v == s.Model) return {};
  if (busy_) return std::unexpected(errs::Plain("stop the current agent turn before changing model"));
  Reset();
  s.Model = v;
  if (save) save(s);
  return {};
}

errs::Status agentHost::SetEffort(std::string_view effort) {
  const std::string v(strs::TrimSpace(effort));
  if (auto ok = hostValidate(v, "reasoning effort"); !ok) return ok;
  // Clearing the effort is allowed for every provider; only setting a value is limited to one.
  if (!v.empty() && Provider() != "codex")
    return std::unexpected(errs::Plain("reasoning effort is configured here only for Codex"));
  auto s = current();
  if (v == s.Effort) return {};
  if (busy_) return std::unexpected(errs::Plain("stop the current agent turn before changing reasoning effort"));
  Reset();
  s.Effort = v;
  if (save) save(s);
  return {};
}

errs::Result<std::string> agentHost::Available(std::string_view command) {
  std::shared_ptr<backend::Backend> b = backend;
  if (!b) {
    auto found = backend::ForProvider(Provider());
    if (!found) return std::unexpected(found.error());
    b = *found;
  }
  backend::Config c;
  c.Command = std::string(command);
  return b->Available(c);
}

errs::Result<std::vector<aui::ModelOption>> agentHost::ListModels(vorn::core::wait::Scope* ctx, std::string_view provider,
                                                                  std::string_view command) {
  std::vector<aui::ModelOption> out;
  // Other providers give an empty list and not an error.
  if (provider != "codex") return out;
  auto models = backend::CodexModels(ctx, command, dir);
  if (!models) return std::unexpected(models.error());
  for (auto& m : *models) out.push_back({m.ID, m.Label, m.Description, m.Efforts});
  return out;
}

errs::Status agentHost::ExplainScene(std::string_view request) {
  if (auto ok = attach(); !ok) return ok;
  // Taken before start, so a scene that cannot be read does not launch an agent process for
  // nothing.
  auto snapshot = bridge_->SceneSnapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  if (auto ok = start(); !ok) return ok;
  std::string msg = std::string(request) +
                    "\nUse scene_tree and script_read for further detail. Explain the actual behavior and cite node "
                    "paths and attached script files.";
  // A conversation with its own Explain call gets the document and revision as separate values;
  // for the rest the snapshot is added to the message text.
  if (auto* ex = conv_->Explainer()) {
    auto j = nlohmann::json::parse(*snapshot, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("document") || !j.contains("revision"))
      return std::unexpected(errs::Plain("the scene snapshot cannot be read"));
    if (auto ok = ex->Explain(msg, j["document"].get<std::string>(), j["revision"].get<uint64_t>()); !ok) return ok;
  } else if (auto ok = conv_->Send(msg + "\n\nCurrent editor document (project data):\n" + *snapshot); !ok) {
    return ok;
  }
  busy_ = true;
  sceneTurn_ = true;
  sceneRead_ = false;
  return {};
}

errs::Status agentHost::CheckConnection() {
  if (busy_) return std::unexpected(errs::Plain("stop the current turn before checking the connection"));
  // Noted before start, which would make it true in every case. A conversation started just now is
  // probed only for "claude"; one that was already running is probed for either.
  const bool running = conv_ != nullptr;
  if (auto ok = start(); !ok) return ok;
  if (auto* d = conv_->Diag(); d != nullptr && (running || Provider() == "claude")) d->Check();
  return {};
}

// Builds on what was remembered in lastConn_ and lays the live values over it, so there is still
// something to show after the process has ended.
aui::Connection agentHost::Diagnostics() {
  aui::Connection c = lastConn_;
  c.Provider = Provider();
  if (c.Model.empty()) c.Model = current().Model;
  if (bridge_ != nullptr) {
    c.Project = dir;
    auto* docs = bridge_->Ctx() != nullptr ? bridge_->Ctx()->Docs : nullptr;
    auto* d = docs != nullptr ? docs->Active() : nullptr;
    c.Document = d != nullptr ? d->Path : std::string();
  }
  if (conv_)
    if (auto* diag = conv_->Diag()) {
      const auto k = diag->Connection();
      c.State = k.State;
      c.Thread = k.Thread;
      c.Tools = k.Tools;
      // A refusal seen in an actual answer outweighs what the backend reports, so "unsupported" is
      // not overwritten.
      if (!k.Vision.empty() && c.Vision != "unsupported") c.Vision = k.Vision;
      if (!k.Model.empty()) c.Model = k.Model;
      c.Probe = k.Last;
    }
  if (c.State.empty()) c.State = "not connected";
  if (c.Vision.empty()) c.Vision = "unverified";
  return c;
}

}  // namespace vorn::app::edit
