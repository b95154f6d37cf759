// The Tasks panel: the editor's background tasks that wait or run, with their progress
// and a button to cancel each, then the tasks that ended recently, newest first, with how
// they ended. The header cancels every live task or forgets the finished ones. It copies
// nothing from the queue: every frame draws the queue as it is. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::taskcenter {

namespace services = vorn::editor::core::services;
namespace tasks = vorn::editor::core::tasks;
using vorn::core::mathx::Rect;

struct StateIcon {
  std::string_view Icon;
  vorn::core::mathx::Color (*Colour)(const ui::theme::Theme&);
};
StateIcon stateIcon(const tasks::Task& t);

class Panel final : public core::workspace::Panel {
 public:
  // The queue may come later (SetQueue); until then the panel shows no tasks.
  explicit Panel(tasks::Queue* q) : q_(q) {}
  void SetQueue(tasks::Queue* q) { q_ = q; }

  std::string ID() const override { return "task_center"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.tasks"; }
  void Draw(services::Frame& frame, Rect r) override;

  float ListTop() const { return listTop_; }
  float RowHeight() const { return rowH_; }

 private:
  void row(services::Frame& f, tasks::Task& t, bool live, Rect r);

  tasks::Queue* q_;
  float scroll_ = 0;
  float listTop_ = 0, rowH_ = 0;
};

}  // namespace vorn::editor::panels::taskcenter
