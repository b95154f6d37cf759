// What the shell's commands read and switch in panels it does not own: the Inspector's
// lock, the scene view's isolation of the selection, and the project settings panel's
// own undo history and page. Main thread only.
#pragma once

#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::services {

class InspectorLock {
 public:
  virtual ~InspectorLock() = default;
  virtual bool Locked() const = 0;
  virtual void ToggleLock() = 0;
};

class SceneIsolation {
 public:
  virtual ~SceneIsolation() = default;
  virtual bool Isolated() const = 0;
  virtual vorn::core::errs::Status ToggleIsolation() = 0;
};

class SettingsPanel {
 public:
  virtual ~SettingsPanel() = default;
  virtual bool CanUndo() const = 0;
  virtual vorn::core::errs::Status Undo() = 0;
  virtual bool CanRedo() const = 0;
  virtual vorn::core::errs::Status Redo() = 0;
  // Shows the page from its top.
  virtual void SetPage(std::string_view page) = 0;
};

}  // namespace vorn::editor::core::services
