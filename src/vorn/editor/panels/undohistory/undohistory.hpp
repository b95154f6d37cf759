// The Undo History panel: every step of the active scene document's undo history in
// chronological order, the current position marked, and a click on a row moving the
// document to that step through its own undo and redo. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::core::history {
class History;
}

namespace vorn::editor::panels::undohistory {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

struct Deps {
  // The history of the active scene document (the play document's during play); null
  // when no scene is open.
  std::function<core::history::History*()> History{};
  services::Notices* Notices = nullptr;
};

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d(std::move(d)) {}

  std::string ID() const override { return "undo_history"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.history"; }
  void Draw(services::Frame& frame, Rect r) override;

  const std::vector<std::string>& Steps() const { return steps; }
  float ScrollOffset() const { return scroll; }
  float ListTop() const { return listTop; }

 private:
  Deps d;
  const core::history::History* src = nullptr;
  uint64_t ver = 0;
  std::vector<std::string> steps;
  float scroll = 0;
  float listTop = 0;
};

}  // namespace vorn::editor::panels::undohistory
