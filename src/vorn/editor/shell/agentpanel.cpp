// The shell's Agent panel: made only when the editor has an agent host, ticked once a frame
// after play mode and the task queue, reached by the "Ask the Agent" command, and closed at
// shutdown. The agent command it may run is the user's own: one read from the project's
// editor state is run only after the user confirms it.
#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/console/console.hpp"
#include "vorn/editor/panels/problems/problems.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/agentui/place.hpp"
#include "vorn/editor/shell/agent.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {

// Does nothing without an agent host, so agentPanel_ stays null and registerAgentCommands later
// registers nothing. Otherwise it sets the host's budgets, fills the panel's dependencies, builds
// the panel and hooks the diagnostics panels to it. ctx_, console_, problems_ and agent_ have to
// be set up before this runs, because what is null here is left unconnected.
void App::makeAgentPanel() {
  if (opt_.AgentHost == nullptr) return;
  auto* ctx = ctx_.get();
  if (!opt_.PrefsDir.empty()) {
    const auto b = core::prefs::Load(opt_.PrefsDir).Value.AgentBudgets;
    // Limits below 1 are raised to 1, so a stored 0 or negative number cannot reach the host: a
    // TreeDepth of 0 becomes 1. The four values are positional and must stay in the order nodes,
    // depth, results, lines.
    opt_.AgentHost->SetBudgets({std::max<int64_t>(b.TreeNodes, 1), std::max<int64_t>(b.TreeDepth, 1),
                                std::max<int64_t>(b.DocResults, 1), std::max<int64_t>(b.ScriptLines, 1)});
  }
  panels::agent::Deps d;
  d.Host = opt_.AgentHost;
  d.Docs = ctx;
  d.Notices = ctx;
  d.Selection = ctx;
  d.Problems = ctx;
  d.Root = opt_.Project != nullptr ? opt_.Project->Root : std::string();
  // Without asset sources d.Assets stays an empty function. With them the list is gathered again
  // on each call, so the panel gets the paths as they are at that moment.
  if (auto* src = opt_.Sources)
    d.Assets = [src] {
      std::vector<std::string> paths;
      for (auto& a : src->Assets()) paths.push_back(std::move(a.Path));
      return paths;
    };
  d.Show = [this] { ws_->Show("agent"); };
  d.Open = [this](std::string_view link) { openAgentLink(link); };
  d.Seconds = [this] { return now(); };
  // Asked on each call instead of stored, because eng_ may be null; the panel then gets a null
  // device.
  d.Device = [this] { return eng_ != nullptr ? eng_->GPU() : nullptr; };
  // The confirmation hooks and the Follow value come from agent_, which is separate from the host
  // and may be absent. The raw pointer captured here must outlive the panel.
  if (auto* agent = agent_.get()) {
    d.CommandConfirmed = [agent](std::string_view cmd) { return agent->CommandConfirmed(cmd); };
    d.ConfirmCommand = [agent](std::string_view cmd) { agent->ConfirmCommand(cmd); };
    d.Follow = agent->Follow;
  }
  // The panel's settings kept in the user preferences: only their keys of the shared file
  // change.
  d.FollowChanged = [this](bool on) { followChanged(on); };
  d.BudgetsChanged = [this](const core::agentui::Budgets& b) {
    // The budgets are captured by value, since b is a reference that belongs to the caller. The
    // braces fill AgentBudgets by position, in the same order as the SetBudgets call above.
    savePrefs([b](core::prefs::Prefs& p) { p.AgentBudgets = {b.TreeNodes, b.TreeDepth, b.DocResults, b.ScriptLines}; });
  };
  agentPanel_ = std::make_shared<panels::agent::Panel>(std::move(d));
  auto* p = agentPanel_.get();
  // The diagnostics panels' "ask the agent" entries: the Console's prompt replaces the
  // composer text, the Problems' one joins what the user was writing.
  if (console_) console_->Ask = [p](std::string_view prompt) { p->Ask(prompt); };
  if (problems_) {
    // The composer text is read before Ask is called, since Ask would replace it. With "why?"
    // already typed and the prompt "Explain this", the composer gets "why?", a blank line, then
    // "Explain this"; an empty composer gets just the prompt.
    problems_->Ask = [p](std::string_view prompt) {
      const std::string now = p->Input();
      p->Ask(now.empty() ? std::string(prompt) : now + "\n\n" + std::string(prompt));
    };
    problems_->Describe = [](const ctxns::ScriptProblem& pr) {
      nlohmann::json j = {{"path", pr.Path},     {"line", pr.Line},   {"col", pr.Col},
                          {"code", pr.Code},     {"error", pr.Error}, {"blocks_play", pr.Block},
                          {"message", pr.Message}, {"help", pr.Help}};
      // The node and category keys are left out when they have no value, so a reader of the JSON
      // must test for their presence and not expect empty strings.
      if (!pr.Node.IsZero()) j["node"] = pr.Node.String();
      if (!pr.Category.empty()) j["category"] = pr.Category;
      return j.dump();
    };
  }
}

// Must run after makeAgentPanel: with no panel it returns success and registers nothing. The first
// failed registration ends the method with that error, and the commands registered before it stay
// in place.
errs::Status App::registerAgentCommands() {
  if (!agentPanel_) return {};
  auto* p = agentPanel_.get();
  if (auto st = cmds_->Register({.ID = "agent.ask",
                                 .Name = "Ask the Agent",
                                 .Category = "Window",
                                 .Icon = "agent.avatar",
                                 .Tip = "Open the Agent panel and write to the agent",
                                 .Order = 40,
                                 .Run = [p]() -> errs::Status {
                                   p->Ask("");
                                   return {};
                                 }});
      !st)
    return st;
  if (auto st = cmds_->Register(
          {.ID = "editor.proxy.confirm",
           .Name = "Confirm Changes from Outside Agents",
           .Category = "Window",
           .Tip = "Changes from the CLI and outside agents wait in the Agent panel like its own; off, they apply at once "
                  "as their own Undo steps",
           .Checked = [a = agent_.get()] { return a != nullptr && a->ProxyConfirm(); },
           .Run = [this]() -> errs::Status {
             const bool on = !agent_->ProxyConfirm();
             agent_->SetProxyConfirm(on);
             // The new value is applied to agent_ first and saved second, so a failed save gives a
             // warning but leaves the choice in effect for this session.
             savePrefs([on](core::prefs::Prefs& pr) { pr.ProxyConfirm = on; });
             return {};
           }});
      !st)
    return st;
  constexpr uint16_t kF = 9;  // scancode
  return cmds_->Register({.ID = "agent.follow",
                          .Name = "Follow the Agent",
                          .Category = "Window",
                          .Shortcut = {kF, uint8_t(core::command::ModPrimary | core::command::ModAlt)},
                          .Tip = "The editor shows where the agent works: the document, the node, the field it changes",
                          .Checked = [this] { return follow_ && follow_->Service().On(); },
                          .Run = [this]() -> errs::Status {
                            // Toggles the service itself and then calls followChanged, which does
                            // no more than save the choice. Leaving out either call would make the
                            // running state and the saved preference differ.
                            auto& f = follow_->Service();
                            f.SetOn(!f.On());
                            followChanged(f.On());
                            return {};
                          }});
}

// Turns a link of the form scheme:rest into a place to open, without touching editor state. The
// result is empty for an unknown scheme, a doc or ref link with nothing after the colon, a node
// link without a valid ID, or a path that ProjectPlace refuses.
std::optional<ctxns::Location> agentLinkPlace(std::string_view link, std::string_view root) {
  // The first colon alone splits the link, so "file:src/a.ts:12" gives the scheme "file" and the
  // rest "src/a.ts:12". A link without a colon is treated as a bare scheme with an empty rest.
  const size_t colon = link.find(':');
  const std::string_view scheme = link.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : link.substr(colon + 1);
  ctxns::Location loc;
  loc.Offset = -1;
  if (scheme == "doc" || scheme == "ref") {
    if (rest.empty()) return std::nullopt;
    loc.Target = ctxns::TargetDocs;
    loc.Ref = std::string(rest);
    return loc;
  }
  std::string_view path = rest;
  if (scheme == "file") {
    // A trailing ":N" is the line unless the colon is the first character.
    const size_t last = rest.rfind(':');
    if (last != std::string_view::npos && last != 0 && last + 1 < rest.size() &&
        std::all_of(rest.begin() + int64_t(last) + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      path = rest.substr(0, last);
      loc.Line = std::stoll(std::string(rest.substr(last + 1)));
    }
  } else if (scheme == "node") {
    // The path ends at the first '#' and the text after it has to parse as a node ID. A node link
    // without an ID is refused instead of opening the bare file.
    const size_t hash = rest.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    auto id = vorn::core::ids::ParseNodeID(rest.substr(hash + 1));
    if (!id) return std::nullopt;
    path = rest.substr(0, hash);
    loc.Node = *id;
  } else if (scheme == "asset") {
    loc.Target = ctxns::TargetReveal;
  } else {
    return std::nullopt;
  }
  // File, node and asset links meet here, so their paths pass one check against the project root.
  // The location gets the path that ProjectPlace returns, not the text of the link.
  auto clean = core::agentui::ProjectPlace(root, path);
  if (!clean) return std::nullopt;
  loc.Path = std::move(*clean);
  return loc;
}

// Without a project the root is passed as empty text. A link that gives no place is dropped
// without a notice.
void App::openAgentLink(std::string_view link) {
  auto loc = agentLinkPlace(link, opt_.Project != nullptr ? std::string_view(opt_.Project->Root) : std::string_view());
  if (loc && ctx_) ctx_->Open(*loc);
}

// Does not return the failure to the caller: it becomes a warning notice, or is dropped when there
// is no context to show it.
void App::savePrefs(const std::function<void(core::prefs::Prefs&)>& change) {
  // Only the changed keys of the shared preferences file are written.
  auto st = core::prefs::Update(opt_.PrefsDir, change);
  if (!st && ctx_)
    ctx_->Notify(ctxns::LevelWarning, i18n::Tr("editor.prefs.save_failed", "Cannot save the editor preferences: {err}",
                                               {i18n::Str("err", st.error().Text())}));
}

void App::followChanged(bool on) {
  savePrefs([on](core::prefs::Prefs& pr) { pr.AgentFollow = on; });
}

}  // namespace vorn::editor::shell
