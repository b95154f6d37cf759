// The Agent panel's model catalogue and its pickers: a fixed list for Claude Code, a list
// the host fetches on a task of its own for other programs; the searchable model picker
// (with a custom identifier for anything the list lacks) and the reasoning-effort chooser.
// An empty model or effort means the agent program's own configuration decides.
//
// The catalogue task reads nothing of the panel: it gets its inputs when started and
// answers through its own one-slot box; a load whose answer is no longer wanted is
// cancelled through its scope and its box is dropped.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/wait/wait.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;
using ui::core::Context;

// Carries one catalogue load between its thread and the panel, which share it by shared_ptr so
// that either may let go first. The slot is guarded by mu and stays empty until the answer
// arrives; done is set after that, as the thread's last step.
struct modelBox {
  std::mutex mu;
  std::optional<errs::Result<std::vector<agentui::ModelOption>>> slot;
  std::atomic<bool> done{false};
  vorn::core::wait::ScopeRef scope = vorn::core::wait::Scope::New();
};

namespace {

constexpr std::string_view kModelEfforts[] = {"", "none", "minimal", "low", "medium", "high", "xhigh", "max", "ultra"};
// The most model rows the picker shows at once; the custom row comes on top of these.
constexpr int kModelRows = 8;

bool modelSameText(std::string_view a, std::string_view b) { return strs::LowerASCII(a) == strs::LowerASCII(b); }

// A picker row's text: the label, "label · id" when both differ, else the id.
std::string modelRowText(const agentui::ModelOption& m) {
  if (m.Label.empty()) return m.ID;
  // A label that differs from the identifier only in case is shown alone, so "opus" with "Opus"
  // gives "Opus" and not both.
  if (m.ID.empty() || modelSameText(m.ID, m.Label)) return m.Label;
  return m.Label + " \u00b7 " + m.ID;
}

}  // namespace

std::string Panel::EffortLabel(std::string_view v) {
  static constexpr std::tuple<std::string_view, std::string_view, std::string_view> labels[] = {
      {"", "editor.agent.cli_default", "CLI default"},
      {"none", "editor.agent.effort_none", "None"},
      {"minimal", "editor.agent.effort_minimal", "Minimal"},
      {"low", "editor.agent.effort_low", "Low"},
      {"medium", "editor.agent.effort_medium", "Medium"},
      {"high", "editor.agent.effort_high", "High"},
      {"xhigh", "editor.agent.effort_xhigh", "Extra high"},
      {"max", "editor.agent.effort_max", "Maximum"},
      {"ultra", "editor.agent.effort_ultra", "Ultra"},
  };
  for (const auto& [value, key, en] : labels)
    if (value == v) return std::string(i18n::Lookup(key, en));
  // A level outside the table is shown as it is written, which is how a custom effort gets a
  // label.
  return std::string(v);
}

std::string Panel::EffortHelp(std::string_view v) {
  if (v.empty() || v == "none" || v == "minimal" || v == "low")
    return std::string(i18n::Lookup("editor.agent.effort_help_fast",
                                    "Lower effort is faster; CLI default follows your Codex configuration."));
  if (v == "medium")
    return std::string(i18n::Lookup("editor.agent.effort_help_balanced", "Medium balances speed and depth of reasoning."));
  // Whatever is not matched above ends here, including custom levels.
  return std::string(i18n::Lookup("editor.agent.effort_help_deep",
                                  "Higher effort can help with complex tasks, but may take longer and use more quota."));
}

// ---- the catalogue ----------------------------------------------------------------------------

void Panel::dropModels() {
  // Cancelling comes before the pointer is dropped. The entry in modelTasks_ still holds the box,
  // so a load that is running can finish writing to it without the panel reading the answer.
  if (modelResults_) modelResults_->scope->Cancel();
  modelResults_.reset();
  modelError_ = {};
  models_.clear();
  // Loads that have ended are joined here, so reloads do not pile up threads.
  std::erase_if(modelTasks_, [](auto& t) {
    // A load still running stays in the list for a later call, so this does not wait for a slow
    // host.
    if (!t.second->done.load()) return false;
    t.first.join();
    return true;
  });
}

// Cancels and joins the remaining loads, waiting for those still running. The threads use the
// host's pointer, so the host must live until this returns; a std::thread destroyed while joinable
// would end the program.
void Panel::endModels() {
  if (modelResults_) modelResults_->scope->Cancel();
  modelResults_.reset();
  for (auto& t : modelTasks_) {
    t.second->scope->Cancel();
    if (t.first.joinable()) t.first.join();
  }
  modelTasks_.clear();
}

void Panel::loadModels() {
  dropModels();
  const std::string provider = Provider();
  if (provider == "claude") {
    models_ = {{"sonnet", "Sonnet", "", {}}, {"opus", "Opus", "", {}}, {"haiku", "Haiku", "", {}}};
    return;
  }
  auto* cat = dynamic_cast<agentui::ModelCatalogHost*>(d_.Host);
  // Without a catalogue host the list stays empty, and the picker still offers the CLI default and
  // a typed identifier.
  if (cat == nullptr) return;
  auto box = std::make_shared<modelBox>();
  modelResults_ = box;
  // The command is read here, on the calling thread, and copied into the task together with the
  // provider and the box.
  modelTasks_.emplace_back(std::thread([cat, box, provider, command = d_.Host->Command()] {
                             // The listing runs outside the lock, so pollModels can look at the
                             // slot meanwhile without waiting for the host.
                             auto r = cat->ListModels(box->scope.get(), provider, command);
                             {
                               std::lock_guard lock(box->mu);
                               box->slot = std::move(r);
                             }
                             box->done.store(true);
                           }),
                           box);
}

// Takes the answer if there is one and otherwise returns at once, so it can be called repeatedly.
// Once an answer is taken modelResults_ is empty, and further calls do nothing until the next
// load. The ended thread is joined later, by dropModels or endModels.
void Panel::pollModels() {
  if (!modelResults_) return;
  std::optional<errs::Result<std::vector<agentui::ModelOption>>> got;
  {
    std::lock_guard lock(modelResults_->mu);
    got.swap(modelResults_->slot);
  }
  if (!got) return;
  modelResults_->scope->Cancel();
  modelResults_.reset();
  if (*got) {
    models_ = std::move(**got);
    modelError_ = {};
  } else {
    // A failed load leaves no models, and its error is kept in their place.
    models_.clear();
    modelError_ = got->error();
  }
}

const agentui::ModelOption* Panel::modelEntry() const {
  // An entry that lists no efforts counts as not found, which makes effortPicker fall back to the
  // general levels.
  for (const auto& m : models_)
    if (m.ID == model_ && !m.Efforts.empty()) return &m;
  return nullptr;
}

std::string Panel::ModelLabel() const {
  if (model_.empty()) return std::string(i18n::Lookup("editor.agent.cli_default", "CLI default"));
  for (const auto& m : models_)
    if (m.ID == model_ && !m.Label.empty()) return m.Label;
  // A model that is not in the list, such as a custom one, is shown by its identifier.
  return model_;
}

std::vector<agentui::ModelOption> Panel::FilteredModels() const {
  const std::string query = strs::LowerASCII(strs::TrimSpace(modelQuery_));
  std::vector<agentui::ModelOption> out;
  // The default row has an empty identifier and appears while nothing is typed.
  if (query.empty()) out.push_back({"", std::string(i18n::Lookup("editor.agent.cli_default", "CLI default")), "", {}});
  for (const auto& m : models_)
    if (query.empty() || strs::LowerASCII(m.ID + " " + m.Label + " " + m.Description).find(query) != std::string::npos)
      out.push_back(m);
  return out;
}

void Panel::selectModel(bool effort, std::string_view value) {
  // A change is refused while messages are queued; the user gets a notice and the settings stay as
  // they were.
  if (!queue_.Empty()) {
    notice(i18n::Tr("editor.agent.queue_clear_first", "Send or clear queued messages before starting a new session."));
    return;
  }
  if (auto ok = setModelHost(effort, value); !ok) settingError(ok.error());
  if (auto* mh = dynamic_cast<agentui::ModelHost*>(d_.Host)) {
    // Both values are read back from the host even after an error, so the panel shows what the
    // host holds and not what was asked for.
    model_ = mh->Model();
    effort_ = mh->Effort();
  }
}

// ---- the pickers -----------------------------------------------------------------------------

void Panel::modelPicker(Context& c, Rect r) {
  const auto& th = c.Theme;
  const auto id = c.ID("model-picker");
  if (tracking_) spot("settings.model", r);
  const bool clicked = c.Clicked(id, r);
  c.Box(r, th.Radius.Field, c.WidgetColor(id), th.Border);
  c.Text(widgets::fitLabel(c, ModelLabel(), std::max(r.W - r.H - 8, 0.0f)), r.X + 4, c.TextY(r), th.Text);
  widgets::IconIn(c, "ui.chevron_down", Rect{r.X + r.W - r.H + (r.H - 12) / 2, r.Y + (r.H - 12) / 2, 12, 12}, th.TextDim);
  // The search field's id is worked out here under the same pushed id as inside the popup. It is
  // needed before the popup begins, to focus the field on a click, and also when the popup is
  // closed, to release that focus.
  c.PushID("model-picker");
  const auto search = c.ID("search");
  c.PopID();
  if (clicked) {
    modelQuery_.clear();
    modelPick_ = 0;
    // A popup that is open already is closed first, so the click opens it afresh with an empty
    // query.
    if (c.PopupOpen(id)) c.ClosePopup(id);
    c.OpenPopup(id, {r.X, r.Y + r.H});
    c.SetFocus(search);
  }
  if (!c.BeginPopup(id, std::max(r.W, 260.0f))) {
    // The popup can close without a choice; the hidden search field must not keep the keyboard.
    if (c.Focus() == search) {
      c.CancelFocus();
      c.DiscardTextEdit();
    }
    return;
  }
  c.PushID("model-picker");
  auto& k = c.Cursor();
  const Rect sr = k.Next(k.RowH);
  if (tracking_) spot("models.search", sr);
  if (widgets::SearchField(c, search, &modelQuery_, sr)) modelPick_ = 0;
  const std::vector<agentui::ModelOption> rows = FilteredModels();
  const std::string typed(strs::TrimSpace(modelQuery_));
  bool custom = !typed.empty();
  // Typing "OPUS" while "opus" is listed offers no custom row, as case is ignored. The test covers
  // the rows beyond the visible ones too.
  for (const auto& m : rows)
    if (custom && modelSameText(m.ID, typed)) custom = false;
  const int shown = std::min<int>(int(rows.size()), kModelRows);
  // The custom row takes the index after the last shown row: 12 matches and a custom identifier
  // give 8 shown, 9 selectable and index 8 for the custom one.
  const int selectable = shown + (custom ? 1 : 0);
  if (selectable > 0) {
    if (c.KeyPressed(81)) modelPick_ = (modelPick_ + 1) % selectable;                   // Down
    // Adding selectable before the modulo keeps the value from going negative: with 9 entries, up
    // from 0 gives 8.
    if (c.KeyPressed(82)) modelPick_ = (modelPick_ + selectable - 1) % selectable;      // Up
    // The rows may have become fewer since the last frame, so the highlight is brought back into
    // range.
    modelPick_ = std::clamp(modelPick_, 0, selectable - 1);
  }
  // An optional, because an empty string is a real choice: the CLI default.
  std::optional<std::string> chosen;
  for (int i = 0; i < shown; ++i) {
    const auto rid = c.IDInt(i);
    if (tracking_) spot("models.row." + std::to_string(i), Rect{k.X, k.Y, k.W, k.RowH});
    if (widgets::Selectable(c, rid, modelRowText(rows[size_t(i)]), i == modelPick_)) chosen = rows[size_t(i)].ID;
    if (c.Hot() == rid && !rows[size_t(i)].Description.empty())
      widgets::TooltipAfter(c, rid, rows[size_t(i)].Description, 0.5);
  }
  if (int(rows.size()) > kModelRows) widgets::LabelDim(c, i18n::Lookup("editor.agent.models_narrow", "Type to narrow the list\u2026"));
  if (custom) {
    if (tracking_) spot("models.custom", Rect{k.X, k.Y, k.W, k.RowH});
    if (widgets::Selectable(c, c.ID("custom"),
                            std::string(i18n::Lookup("editor.agent.model_use_custom", "Use custom ID")) + ": " + typed,
                            modelPick_ == shown))
      chosen = typed;
  }
  // A clicked row wins over a key pressed in the same frame.
  if (selectable > 0 && !chosen && (c.KeyPressed(40) || c.KeyPressed(88)))
    chosen = modelPick_ < shown ? rows[size_t(modelPick_)].ID : typed;
  c.PopID();
  c.EndPopup();
  // The choice is applied after the ids and the popup are closed again, and the popup goes away
  // even if selectModel refuses the change.
  if (chosen) {
    selectModel(false, *chosen);
    if (c.Focus() == search) {
      c.CancelFocus();
      c.DiscardTextEdit();
    }
    c.ClosePopup(id);
  }
}

void Panel::effortPicker(Context& c, Rect r) {
  std::vector<std::string> values;
  if (const agentui::ModelOption* m = modelEntry()) {
    // The empty value in front stands for the CLI default, which a model's own list is not relied
    // on to contain.
    values.emplace_back();
    values.insert(values.end(), m->Efforts.begin(), m->Efforts.end());
  } else {
    values.assign(std::begin(kModelEfforts), std::end(kModelEfforts));
  }
  int current = -1;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == effort_) current = int(i);
  if (current < 0) {
    // An effort the model does not list stays visible under its own label.
    values.push_back(effort_);
    // With "", "low" and "high" listed and "ultra" set, "ultra" is added at index 3 and becomes
    // the current one.
    current = int(values.size()) - 1;
  }
  std::vector<std::string> labels;
  for (const auto& v : values) labels.push_back(EffortLabel(v));
  labels.emplace_back(i18n::Lookup("editor.agent.effort_custom", "Custom level\u2026"));
  // The views point into labels, so they are made after its last element has been added.
  std::vector<std::string_view> views(labels.begin(), labels.end());
  if (tracking_) spot("settings.effort", r);
  int pick = current;
  if (widgets::Combo(c, c.ID("effort"), &pick, views, false, r) && pick != current) {
    // The custom entry has a label but no value, so its index equals values.size() and must be
    // caught before values is indexed.
    if (pick == int(values.size())) {
      customEffort_ = true;
    } else {
      customEffort_ = false;
      selectModel(true, values[size_t(pick)]);
    }
  }
}

}  // namespace vorn::editor::panels::agent
