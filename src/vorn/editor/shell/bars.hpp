// The shell's three bars, drawn every frame: the menu bar derived from the command
// registry (with the Create menu's palette, Open Recent and the bug report's submenu),
// the toolbar (play, pause, step, the time scale, the workspace and save buttons) and the
// status bar along the bottom of the window (notices, scripts, play time, caret, updates,
// tasks, unsaved documents, the focused panel's hint). Main thread only.
//
// bars.cpp implements all of it, with the menu grouping helpers of menus.hpp.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "vorn/core/mathx/bounds.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::tasks {
class Queue;
}
namespace vorn::editor::core::services {
class CodeHost;
class PlaySession;
class ScriptHost;
class Updates;
}  // namespace vorn::editor::core::services
namespace vorn::editor::shell::addpalette {
class Service;
}
namespace vorn::editor::shell::catalog {
struct WorkspaceDeps;
}

namespace vorn::editor::shell {

class Help;
class PlayMode;
class Recent;

class Bars {
 public:
  struct Deps {
    ui::core::Context* UI = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    // The selection the Create menu adds under, notices, script errors and the Problems hook.
    editor::core::context::Editor* Hub = nullptr;
    editor::core::document::Manager* Docs = nullptr;
    PlayMode* Play = nullptr;
    Recent* RecentMenu = nullptr;
    Help* HelpMenu = nullptr;
    editor::core::services::PlaySession* Session = nullptr;  // null: the play group is off
    editor::core::services::ScriptHost* Scripts = nullptr;   // null: no script item
    editor::core::services::CodeHost* Code = nullptr;        // null: no caret item
    editor::core::services::Updates* Updates = nullptr;      // null: no update item
    // Made after the bars: the task queue and the add palette (null: no Create menu).
    std::function<editor::core::tasks::Queue*()> Tasks{};
    std::function<addpalette::Service*()> Palette{};
    // The workspace popup's services.
    std::function<catalog::WorkspaceDeps()> WorkspaceDeps{};
  };
  explicit Bars(Deps d) : d_(std::move(d)) {}

  void DrawMenuBar(float x, float y, float w, float h);
  void DrawToolbar(float x, float y, float w, float h);
  void DrawStatus(float x, float y, float w, float h);
  // The status bar's script text; empty without a script host.
  std::pair<std::string, bool> ScriptStatus() const;
  // Where the toolbar last drew the Play button (Getting Started points at it).
  const vorn::core::mathx::Rect* PlayButton() const { return &playRect_; }

 private:
  Deps d_;
  vorn::core::mathx::Rect playRect_{};
};

}  // namespace vorn::editor::shell
