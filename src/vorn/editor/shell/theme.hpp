// The editor's theme: System, Dark or Light, saved in the user preferences (the
// environment's VORN_EDITOR_THEME replaces the saved one for a run), switched from the
// Window menu's Theme submenu, and followed again when the system's look changes while
// the mode is System. Main thread only.
//
// theme.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::platform {
class Platform;
}
namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;


class Theme {
 public:
  struct Deps {
    ui::core::Context* UI = nullptr;
    std::function<editor::core::command::Registry*()> Commands{};  // made after the theme
    std::string PrefsDir{};                                         // where the choice is saved
    platform::Platform* Platform = nullptr;                         // null: the dark look
  };
  // saved: the mode of the preferences.
  Theme(Deps d, uint8_t saved);

  // The mode in effect (0 System, 1 Dark, 2 Light).
  uint8_t Mode() const { return mode_; }
  // Gives the UI context the mode's colours.
  void Apply();
  // The system's look changed: followed at the next frame while the mode is System.
  void SystemChanged() {
    if (mode_ == 0) stale_ = true;
  }
  void Tick();
  // One command per mode, under the Theme category.
  errs::Status Register();

 private:
  Deps d_;
  uint8_t mode_ = 0;
  bool stale_ = false;
};

}  // namespace vorn::editor::shell
