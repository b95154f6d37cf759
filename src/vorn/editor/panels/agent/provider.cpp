// The Agent panel's provider strip and settings: which program (Claude Code or Codex), its
// command, model and reasoning effort. Every change ends the conversation and starts a new
// session; none is taken while messages wait in the queue or a turn runs.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/agentui/meter.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;

namespace {

// The position of an entry here is the index used by providerIndex and by the combo in
// providerRow. That combo has its own labels array in the same order, and providerIndex loops to a
// literal 2, so a new entry means changing all three together.
constexpr std::pair<std::string_view, std::string_view> kAgentProviders[] = {{"claude", "Claude Code"},
                                                                             {"codex", "Codex"}};

// Gives 0 for "claude", 1 for "codex" and -1 for any other name, the empty one included. The match
// is exact, with no trimming or case folding.
int providerIndex(std::string_view name) {
  for (int i = 0; i < 2; ++i)
    if (kAgentProviders[i].first == name) return i;
  return -1;
}

}  // namespace

// Empty when the host does not implement ProviderHost. providerIndex turns that into -1, which
// makes providerRow draw nothing, and SetCommand falls back to "claude".
std::string Panel::Provider() const {
  auto* ph = dynamic_cast<agentui::ProviderHost*>(d_.Host);
  return ph != nullptr ? ph->Provider() : std::string();
}

// The common gate for changes that replace the session. A running turn is tested before the queue,
// so when both block the change the user is told to stop the turn first.
errs::Status Panel::settingAllowed() {
  if (d_.Host->Busy())
    return std::unexpected(errs::Plain(i18n::Tr("editor.agent.provider_busy", "Stop the current turn before changing the agent")));
  if (!queue_.Empty())
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.agent.queue_clear_first", "Send or clear queued messages before starting a new session.")));
  return {};
}

// Shows a refused setting in the transcript and also passes it to record. An error that tests
// false is ignored, so no empty block is appended.
void Panel::settingError(const errs::Error& err) {
  if (!err) return;
  blocks_.Append(Block{.Kind = blockError, .Text = err.Text()});
  record({.Kind = "error", .Text = err.Text()});
}

// Reloads the edited copies from the host, dropping text that was typed but not committed. Model
// and effort are cleared first because a host without ModelHost would otherwise leave the previous
// values showing.
void Panel::readProviderSettings() {
  path_ = d_.Host->Command();
  model_.clear();
  effort_.clear();
  customEffort_ = false;
  if (auto* mh = dynamic_cast<agentui::ModelHost*>(d_.Host)) {
    model_ = mh->Model();
    effort_ = mh->Effort();
  }
}

// The meter goes with the session: providerRow prefers the meter's model name over the host's, so
// a meter left behind would keep showing the old session's model.
void Panel::resetProviderSession() {
  NewSession();
  meter_.reset();
}

// Takes effect in a fixed order: the host switches first, then the conversation is reset, then the
// settings are read back from the new provider. A refusal at any earlier step returns with the
// conversation untouched.
errs::Status Panel::SelectProvider(std::string_view name) {
  auto* ph = dynamic_cast<agentui::ProviderHost*>(d_.Host);
  if (ph == nullptr || providerIndex(name) < 0)
    return std::unexpected(errs::Plain(i18n::Tr("editor.agent.provider_unavailable", "This agent provider is not available")));
  // Tested before settingAllowed, so choosing the current provider again succeeds without a new
  // session, even during a turn.
  if (ph->Provider() == name) return {};
  if (auto ok = settingAllowed(); !ok) return ok;
  if (auto ok = ph->SetProvider(name); !ok) return ok;
  resetProviderSession();
  readProviderSettings();
  Recheck();
  dropModels();
  return {};
}

// Applies a committed command. Waiting messages give a notice, a running turn returns silently,
// and in both cases path_ keeps what was typed.
void Panel::SetCommand(std::string_view command) {
  if (!queue_.Empty()) {
    notice(i18n::Tr("editor.agent.queue_clear_first", "Send or clear queued messages before starting a new session."));
    return;
  }
  if (d_.Host->Busy()) return;
  // An owned copy is needed: the settings popup passes path_ itself, which is overwritten below
  // while command still views it.
  const std::string trimmed(strs::TrimSpace(command));
  std::string effective = trimmed;
  // An empty field stands for the provider's own name, and this is used just for the comparison.
  // With codex selected, an empty field compares as "codex", so a host already on "codex" keeps
  // its session. The host is still handed the trimmed text, not this substitute.
  if (effective.empty()) effective = Provider().empty() ? "claude" : Provider();
  if (effective != d_.Host->Command()) {
    // Typed here by the user: theirs to run.
    if (d_.ConfirmCommand && !trimmed.empty()) d_.ConfirmCommand(trimmed);
    d_.Host->SetCommand(trimmed);
    resetProviderSession();
  }
  // Reads the host's answer back even when nothing changed, so typing " claude " over "claude"
  // leaves the field as "claude". Recheck and loadModels also run then, which lets the user retry
  // by committing the same command.
  path_ = d_.Host->Command();
  Recheck();
  loadModels();
}

errs::Status Panel::SetModel(std::string_view model) { return setModelHost(false, model); }

errs::Status Panel::SetEffort(std::string_view effort) { return setModelHost(true, effort); }

// Shared path of SetModel and SetEffort; the flag picks which host value is compared and set. A
// host without models counts as success with nothing done.
errs::Status Panel::setModelHost(bool effort, std::string_view value) {
  auto* mh = dynamic_cast<agentui::ModelHost*>(d_.Host);
  if (mh == nullptr) return {};
  // Trimmed into its own string, so it stays valid if value views model_ or effort_, which
  // readProviderSettings clears.
  const std::string v(strs::TrimSpace(value));
  // An unchanged value returns before the gate, so it neither starts a session nor reports a
  // refusal during a turn.
  if (v == (effort ? mh->Effort() : mh->Model())) return {};
  if (auto ok = settingAllowed(); !ok) return ok;
  if (auto ok = effort ? mh->SetEffort(v) : mh->SetModel(v); !ok) return ok;
  resetProviderSession();
  readProviderSettings();
  return {};
}

// Lays out the chooser on the left, the settings button on the right and the model name between
// them. Returns the height used, or 0 for an unknown provider, in which case the popup is not run
// either.
float Panel::providerRow(ui::core::Context& c, float x, float y, float w) {
  const std::string provider = Provider();
  const int index = providerIndex(provider);
  if (index < 0) return 0;
  const auto& th = c.Theme;
  const float R = th.RowHeight, P = th.Padding;
  c.Rect(Rect{x, y, w, R + P}, th.Header);
  const float inner = std::max(w - 2 * P, 0.0f), b = std::min(inner, R);
  // The chooser gives way first on a narrow strip. With padding 8 and row height 24, a width of
  // 300 leaves 284 inside, a 24 button and a chooser capped at 140; a width of 100 leaves 84
  // inside and a chooser of 84 - 24 - 6 = 54.
  const float cw = std::min(std::max(inner - b - 6, 0.0f), 140.0f);
  const Rect chooser{x + P, y + P / 2, cw, R};
  if (tracking_) spot("provider", chooser);
  // During a turn a plain box replaces the combo, so no choice can be made. MouseOver still
  // registers the area, which is what lets the tooltip explain why.
  if (d_.Host->Busy()) {
    c.Box(chooser, th.Radius.Field, th.Widget, th.Border);
    c.Text(widgets::fitLabel(c, kAgentProviders[index].second, cw - 8), chooser.X + 4, c.TextY(chooser), th.TextDisabled);
    const auto id = c.ID("provider");
    c.MouseOver(id, chooser);
    if (c.Hot() == id)
      widgets::TooltipAfter(c, id, i18n::Lookup("editor.agent.provider_busy", "Stop the current turn before changing the agent"),
                            0.5);
  } else {
    static constexpr std::string_view labels[] = {"Claude Code", "Codex"};
    // A local copy: after a refusal the next frame takes the index from the host again, so the
    // combo falls back to the provider in use.
    int pick = index;
    if (widgets::Combo(c, c.ID("provider"), &pick, labels, false, chooser) && pick != index)
      if (auto ok = SelectProvider(kAgentProviders[pick].first); !ok) settingError(ok.error());
  }
  const Rect button{x + P + inner - b, y + P / 2, b, b};
  if (tracking_) spot("provider.settings", button);
  {
    // Drawn pressed while its popup is open.
    const auto sid = c.ID("provider-settings");
    const bool clicked = c.Clicked(sid, button);
    c.Box(button, th.Radius.Button, c.PopupOpen(providerSettings_) ? th.WidgetDown : c.WidgetColor(sid), th.Border);
    widgets::IconIn(c, "panel.settings", button, th.Text);
    if (c.Hot() == sid)
      widgets::TooltipAfter(c, sid, i18n::Lookup("editor.agent.provider_settings", "Agent settings"), 0.5);
    if (clicked) {
      // Starts the popup from the host's current values instead of leftovers from an earlier edit.
      readProviderSettings();
      loadModels();
      if (c.PopupOpen(providerSettings_)) c.ClosePopup(providerSettings_);
      // Lines up the right edge of the 360 wide popup with the button's, but not past the left
      // edge of the window: a 24 wide button at 500 puts it at 164, one at 260 would give -76 and
      // is held at 0.
      c.OpenPopup(providerSettings_, {std::max(button.X + b - 360, 0.0f), y + P / 2 + R + 4});
    }
  }
  if (dynamic_cast<agentui::ModelHost*>(d_.Host) != nullptr) {
    auto* mh = dynamic_cast<agentui::ModelHost*>(d_.Host);
    // Takes what is left between chooser and button, with 8 of space on both sides. In the 300
    // wide example that is 260 - 140 - 16 = 104; at 100 it would be negative and becomes 0.
    const float mx = x + P + cw + 8, mw = std::max(button.X - (x + P) - cw - 16, 0.0f);
    // The model the meter reports comes before the one set on the host; with neither, the label
    // says the CLI decides.
    std::string label = meter_ && !meter_->Model.empty() ? meter_->Model : mh->Model();
    if (label.empty()) label = i18n::Lookup("editor.agent.cli_default", "CLI default");
    const Rect mr{mx, chooser.Y, mw, R};
    if (tracking_) spot("provider.model", mr);
    const auto mid = c.ID("model-status");
    c.MouseOver(mid, mr);
    c.Text(widgets::fitLabel(c, label, mw), mx, c.TextY(chooser), th.TextDim);
    if (c.Hot() == mid) widgets::TooltipAfter(c, mid, label, 0.5);
  }
  // Called with the popup closed too, because its closed path cancels a load and releases the
  // search focus.
  providerPopup(c);
  return R + P;
}

void Panel::providerPopup(ui::core::Context& c) {
  if (!c.BeginPopup(providerSettings_, 360)) {
    // Closed: a load under way is no longer wanted, and the search gives up the focus.
    if (modelResults_) {
      // Cancelled before the pointer is dropped, since the scope is reached through it. An empty
      // modelResults_ also means "not loading" to the texts below.
      modelResults_->scope->Cancel();
      modelResults_.reset();
    }
    // IDs depend on the pushed scopes, so both are pushed again here to name the search field from
    // outside the popup.
    c.PushID("provider-settings");
    c.PushID("model-picker");
    const auto search = c.ID("search");
    c.PopID();
    c.PopID();
    // Focus held by another widget is left alone; the unfinished search text is thrown away, not
    // committed.
    if (c.Focus() == search) {
      c.CancelFocus();
      c.DiscardTextEdit();
    }
    return;
  }
  c.PushID("provider-settings");
  pollModels();
  // Read once, so the rows below agree on whether they can be edited in this frame.
  const bool busy = d_.Host->Busy();
  const std::string provider = Provider();
  const int index = providerIndex(provider);
  widgets::Label(c, index >= 0 ? kAgentProviders[index].second : std::string_view());
  widgets::LabelWrapped(c,
                        i18n::Lookup("editor.agent.settings_session",
                                     "Changing a setting starts a new session. Previous sessions stay in History."),
                        true);
  if (busy)
    widgets::LabelWrapped(c, i18n::Lookup("editor.agent.provider_busy", "Stop the current turn before changing the agent"),
                          true);
  // Draws one labelled setting, as dimmed text during a turn and as a text field otherwise. The
  // field edits value in place, and commit runs when the edit is committed, not on each keystroke.
  // Returns the widget's ID so that the caller can attach a tooltip.
  const auto field = [&](std::string_view label, std::string_view id, std::string& value, const auto& commit) {
    const auto [lr, fr] = widgets::FieldRects(c, label);
    c.Text(label, lr.X, c.TextY(lr), c.Theme.TextDim);
    if (tracking_) spot(std::string("settings.") + std::string(id), fr);
    const auto fid = c.ID(id);
    if (busy) {
      c.MouseOver(fid, fr);
      c.Text(widgets::fitLabel(c, value, fr.W - 8), fr.X + 4, c.TextY(fr), c.Theme.TextDisabled);
    } else if (widgets::TextFieldRect(c, fid, value, false, fr.X, fr.Y, fr.W, fr.H).Committed) {
      commit(value);
    }
    return fid;
  };
  const auto pathID =
      field(i18n::Lookup("editor.agent.path", "Path"), "command", path_, [&](const std::string& v) { SetCommand(v); });
  if (c.Hot() == pathID)
    widgets::TooltipAfter(c, pathID,
                          i18n::Lookup("editor.agent.path_help",
                                       "Executable name or full path. Press Enter to apply; leave empty to use the CLI "
                                       "on PATH."),
                          0.5);
  if (dynamic_cast<agentui::ModelHost*>(d_.Host) != nullptr) {
    // Draws the label and hands back the value's area. The value is drawn here just during a turn;
    // otherwise the picker fills that area.
    const auto shownIn = [&](std::string_view label, const std::string& value) {
      const auto [lr, fr] = widgets::FieldRects(c, label);
      c.Text(label, lr.X, c.TextY(lr), c.Theme.TextDim);
      if (busy) c.Text(widgets::fitLabel(c, value, fr.W - 8), fr.X + 4, c.TextY(fr), c.Theme.TextDisabled);
      return fr;
    };
    const std::string_view modelName = i18n::Lookup("editor.agent.model_override", "Model");
    const Rect mr = shownIn(modelName, ModelLabel());
    if (!busy) modelPicker(c, mr);
    // A model typed by ID that is not in the catalogue matches nothing and shows no description.
    for (const auto& m : models_)
      if (m.ID == model_ && !m.Description.empty()) {
        widgets::LabelWrapped(c, m.Description, true);
        break;
      }
    if (provider == "codex") {
      const Rect er = shownIn(i18n::Lookup("editor.agent.reasoning_effort", "Reasoning effort"), EffortLabel(effort_));
      if (!busy) effortPicker(c, er);
      if (customEffort_ && !busy)
        field(i18n::Lookup("editor.agent.effort_custom", "Custom level\u2026"), "custom-effort", effort_,
              [&](const std::string& v) {
                // Cleared before the choice is passed on, so the custom field is already closed
                // when selectModel runs.
                customEffort_ = false;
                selectModel(true, v);
              });
      widgets::LabelWrapped(c, EffortHelp(effort_), true);
      // A warning that blocks nothing. It needs a catalogue entry and a chosen level, so an
      // unlisted model or an effort left to the CLI stays quiet.
      if (const agentui::ModelOption* m = modelEntry();
          m != nullptr && !effort_.empty() && std::find(m->Efforts.begin(), m->Efforts.end(), effort_) == m->Efforts.end())
        widgets::LabelWrapped(c,
                              i18n::Lookup("editor.agent.effort_unsupported",
                                           "This model does not list the selected effort. Choose a supported level or "
                                           "CLI default."),
                              true);
    }
    widgets::LabelWrapped(c,
                          i18n::Lookup("editor.agent.model_picker_help",
                                       "Choose a model or search by name. CLI default uses your existing CLI settings."),
                          true);
    // A load under way takes precedence, so an earlier error is hidden while a retry runs.
    if (modelResults_)
      widgets::LabelWrapped(c, i18n::Lookup("editor.agent.models_loading", "Loading models from Codex\u2026"), true);
    else if (modelError_)
      widgets::LabelWrapped(c,
                            i18n::Lookup("editor.agent.models_unavailable",
                                         "Could not load models. Check the CLI path and login, or enter a model ID in "
                                         "search."),
                            true);
  }
  if (!busy && widgets::Button(c, i18n::Lookup("editor.agent.check_again", "Check Again"))) {
    Recheck();
    loadModels();
  }
  // Not tied to busy: the grant can be withdrawn during a turn. The button is shown while the host
  // reports such a grant.
  if (auto* pt = dynamic_cast<agentui::PlaytestTrustHost*>(d_.Host); pt != nullptr && pt->PlaytestTrusted())
    if (widgets::Button(c, i18n::Lookup("editor.agent.revoke_playtest", "Revoke always-allowed playtests")))
      if (auto ok = pt->RevokePlaytestTrust(); !ok) settingError(ok.error());
  diagnostics(c, busy);
  // Matches the push made after BeginPopup succeeded; the closed path returns before that push.
  c.PopID();
  c.EndPopup();
}

}  // namespace vorn::editor::panels::agent
