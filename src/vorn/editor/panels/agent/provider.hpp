// The Agent panel's provider strip and settings: which program runs the agent (Claude Code
// or Codex), its command, model and reasoning effort, the model catalogue (a fixed list for
// Claude Code, one the host fetches on a task of its own for other programs), the pickers
// and the connection diagnostics. Every change ends the conversation and starts a new
// session; none is taken while messages wait in the queue or a turn runs. Owns the
// settings as edited, the catalogue with its loads and the picker's search. Drawn by its
// Panel, on the editor's main thread.
//
// provider.cpp draws the strip and the settings, models.cpp holds the catalogue and the
// pickers, diagnostics.cpp the connection section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

class Panel;
// The one-slot box a model catalogue load leaves its result in.
struct modelBox;

class ProviderStrip {
 public:
  using Rect = vorn::core::mathx::Rect;
  using ModelOption = vorn::editor::core::agentui::ModelOption;
  // The panel whose host, services and other parts the strip uses.
  explicit ProviderStrip(Panel& host);
  ~ProviderStrip();
  ProviderStrip(const ProviderStrip&) = delete;
  ProviderStrip& operator=(const ProviderStrip&) = delete;

  // Each change ends the conversation and starts a new session; all are refused while
  // messages wait (and while a turn runs).
  vorn::core::errs::Status SelectProvider(std::string_view name);
  void SetCommand(std::string_view command);
  vorn::core::errs::Status SetModel(std::string_view model);
  vorn::core::errs::Status SetEffort(std::string_view effort);
  std::string Provider() const;
  // The command field's text, shared with the "not available" view.
  std::string& Path() { return path_; }

  // The model catalogue as last loaded, and whether a load is under way.
  const std::vector<ModelOption>& Models() const { return models_; }
  bool LoadingModels() const { return modelResults_ != nullptr; }
  const vorn::core::errs::Error& ModelError() const { return modelError_; }
  // The display label of the current model: "CLI default", its catalogue label or its id.
  std::string ModelLabel() const;
  // The catalogue entries matching the picker's search (the "CLI default" row first while
  // the search is empty).
  std::vector<ModelOption> FilteredModels() const;
  // Cancels every catalogue load and waits for its task.
  void End();

  // The strip above the chat (with its settings popup); gives its height, 0 without a
  // provider host.
  float Row(ui::core::Context& c, float x, float y, float w);

  static std::string EffortLabel(std::string_view v);
  static std::string EffortHelp(std::string_view v);
  // The connection diagnostics as the settings popup shows them (and copies them): one
  // translated line per fact.
  static std::string ConnectionText(const vorn::editor::core::agentui::Connection& conn);

 private:
  void popup(ui::core::Context& c);
  void diagnostics(ui::core::Context& c, bool busy);
  void readSettings();
  void resetSession();
  void settingError(const vorn::core::errs::Error& err);
  vorn::core::errs::Status settingAllowed();
  vorn::core::errs::Status setModelHost(bool effort, std::string_view value);
  // The picker's choice: only a notice while messages wait; a refusal shows as an error.
  void selectModel(bool effort, std::string_view value);
  void loadModels();
  void pollModels();
  void dropModels();
  void modelPicker(ui::core::Context& c, Rect r);
  void effortPicker(ui::core::Context& c, Rect r);
  const ModelOption* modelEntry() const;

  Panel& p_;
  std::string path_, model_, effort_;
  uint64_t providerSettings_ = 0;
  // the model catalogue
  std::vector<ModelOption> models_;
  std::shared_ptr<modelBox> modelResults_;
  std::vector<std::pair<std::thread, std::shared_ptr<modelBox>>> modelTasks_;
  vorn::core::errs::Error modelError_;
  std::string modelQuery_;
  int modelPick_ = 0;
  bool customEffort_ = false;
};

}  // namespace vorn::editor::panels::agent
