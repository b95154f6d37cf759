// The Export panel: the editor's front end to the game exporter. The user picks a target
// and a build profile, sees (and may change) the output folder, runs a check or a full
// export as a background task with progress and Cancel, and reads the report: the
// exporter's summary lines and every diagnostic with its code. After a finished, not
// blocked export it offers to open the folder and, where the exporter can, to run the game.
// Everything goes through services::Exporter; the work runs on the editor's task queue.
// Main thread only, but for the exporter's Check and Export calls on a worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::core::tasks {
class Queue;
class Task;
}  // namespace vorn::editor::core::tasks

namespace vorn::editor::panels::exportpanel {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

// An exporter that can also start what it exported.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual vorn::core::errs::Status Run(std::string_view out, std::string_view target) = 0;
};

struct Deps {
  services::Exporter* Exporter = nullptr;
  std::function<core::tasks::Queue*()> Tasks{};  // the editor's task queue, once it exists
  // Opens a folder chooser at a start folder; calls back only when one was chosen. Absent:
  // no folder buttons.
  std::function<void(std::string start, std::function<void(std::string)> chosen)> PickFolder{};
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "export"; }
  std::string Title() const override;
  std::string Icon() const override { return "file.package"; }
  void Draw(services::Frame& frame, Rect r) override;

  // Shows a report made elsewhere.
  void ShowReport(std::string target, std::string profile, std::string msg, const services::ExportReport& rep);

  std::string Target;
  std::string Profile;
  std::string Out;  // the user's folder; empty: the exporter's default

  // For the shell and tests.
  bool Running() const { return running_ != nullptr; }
  const std::string& Message() const { return msg_; }
  const std::optional<services::ExportReport>& Report() const { return rep_; }
  const std::vector<engine::problems::Diagnostic>& Issues() const { return issues_; }
  // The output folder: Out joined with the default folder's last element, or the default.
  std::string Output();
  // The path as shown in a box of that width ("…" and the tail when it does not fit).
  std::string Shown(std::string_view path, float width, ui::core::Context& c);
  void StartCheck();
  void StartExport();
  core::tasks::Task* Job() const { return running_.get(); }

 private:
  struct line {
    std::string icon;
    vorn::core::mathx::Color col{};
    std::string text, right;
  };
  struct stageCell;

  float segments(ui::core::Context& c, std::string_view label, const std::vector<std::string>& values,
                 const std::function<std::string(const std::string&)>& names, std::string& bound, Rect r);
  bool action(ui::core::Context& c, std::string_view id, std::string_view icon, std::string_view label, bool primary,
              bool enabled);
  void settings(ui::core::Context& c, float x, float w);
  void progress(ui::core::Context& c, float x, float w);
  void results(ui::core::Context& c, Rect area);
  std::vector<line> lines(ui::core::Context& c) const;
  int64_t count(engine::problems::Severity s) const;

  Deps d_;
  std::shared_ptr<core::tasks::Task> running_;
  std::shared_ptr<stageCell> stage_;
  std::optional<services::ExportReport> rep_;
  std::vector<engine::problems::Diagnostic> issues_;
  std::string msg_;
  float scroll_ = 0;
  std::string shown_, shownOf_;
  float shownW_ = -1;
  bool failed_ = false;  // the last export failed without being blocked
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // continuations outliving the panel do nothing
};

}  // namespace vorn::editor::panels::exportpanel
