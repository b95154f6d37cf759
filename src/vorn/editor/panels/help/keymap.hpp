// The Keymap panel: a searchable list of keyboard shortcuts — first the keys the code
// editor and the docking layout handle themselves, then every editor command that has a
// shortcut or a key hint, grouped by category. It only displays. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::panels::help {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

struct KeymapRow {
  bool Header = false;
  std::string Name, Keys;
};

class Keymap final : public core::workspace::Panel {
 public:
  explicit Keymap(const core::command::Registry* cmds) : cmds_(cmds) {}

  std::string ID() const override { return "keymap"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.keymap"; }
  void Draw(services::Frame& frame, Rect r) override;

  void SetQuery(std::string q) { query_ = std::move(q); }
  // Rebuilds the rows from the query (as every frame does) and returns them.
  const std::vector<KeymapRow>& Build();

 private:
  const core::command::Registry* cmds_;
  std::string query_;
  float scroll_ = 0;
  std::vector<KeymapRow> rows_;
};

}  // namespace vorn::editor::panels::help
