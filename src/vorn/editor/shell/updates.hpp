// The editor's side of its own updates: the per-frame tick with the download's task, the
// status bar's update item and its question, the restart that installs or restores a
// version, and the Help menu's update commands. It reads and drives the update manager
// only through the launcher's and the shell's update contract; without a manager none of
// it runs and no update command exists. Main thread only.
//
// updates.cpp implements all of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/updates.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::tasks {
class Queue;
class Task;
}  // namespace vorn::editor::core::tasks
namespace vorn::editor::core::updateui {
class Host;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class UpdateFlow final : public editor::core::services::Updates {
 public:
  struct Deps {
    editor::core::updateui::Host* Host = nullptr;  // null: nothing runs
    editor::core::command::Registry* Commands = nullptr;
    editor::core::context::Editor* Hub = nullptr;  // notices and questions
    std::function<editor::core::tasks::Queue*()> Tasks{};
    std::function<bool()> Dirty{};            // unsaved documents
    std::function<errs::Status()> SaveAll{};
    // Starts the editor again on the project once this one has shut down.
    std::function<void()> Relaunch{};
    // Ends the editor now (an installer starts as the process exits).
    std::function<void()> Quit{};
    std::function<errs::Status(std::string_view url)> Open{};  // the system's opener
  };
  explicit UpdateFlow(Deps d) : d_(std::move(d)) {}

  // Once a frame, early in the frame's update.
  void Tick();
  // The status bar's text, empty for none.
  std::string Status() override;
  // Queues the update question.
  void Ask() override;
  // true installs the downloaded update, false restores the previous version.
  void Restart(bool install);
  // The six Help commands; none without a manager.
  std::vector<editor::core::command::Desc> Commands();
  errs::Status Register();
  // Ends the download's task: the editor is closing, the download goes on without it.
  void Close();

 private:
  void restartNow(bool install);

  Deps d_;
  std::shared_ptr<editor::core::tasks::Task> task_;  // the running download's task
  bool rollbackSaid_ = false;
};

}  // namespace vorn::editor::shell
