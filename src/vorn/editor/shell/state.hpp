// What the editor remembers of a project between sessions, and what a supervised editor
// hands to the next one: the workspace, the open scenes with their views, expanded rows
// and selection, the scene tool settings, collapsed sections, the agent's settings, the
// play-changes mode, the play watches and the code editor's options. Restored at
// start-up (a pending hand-off first), written at shutdown. Also owns the play-changes
// mode the play host reads. Main thread only.
//
// state.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/core/session/session.hpp"
#include "vorn/editor/core/state/state.hpp"

namespace vorn::engine {
class Engine;
}
namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class CodeHost;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class AgentServices;
class PlayHost;

class EditorState {
 public:
  struct Deps {
    project::Project* Project = nullptr;  // null: nothing is read or written
    engine::Engine* Engine = nullptr;     // the window size; null: the default
    editor::core::context::Editor* Hub = nullptr;
    editor::core::document::Manager* Docs = nullptr;
    editor::core::selection::Service* Selection = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    vorn::core::log::ChannelLogger* Log = nullptr;
    AgentServices* Agent = nullptr;                     // null: no agent settings
    editor::core::services::CodeHost* Code = nullptr;  // null: no code editor options
    std::function<PlayHost*()> Play{};                 // made after the state; null: no watches
    // A supervised editor's pending hand-off, taken once at start-up.
    bool Supervised = false;
    std::function<std::optional<core::session::Handoff>()> TakeHandoff{};
  };
  explicit EditorState(Deps d) : d_(std::move(d)) {}

  // The hand-off when there is one, else the state file.
  void Restore();
  // scenes: the unsaved text of scenes by path (a hand-off), or null.
  void Apply(const core::state::Editor& e,
             const std::map<std::string, std::string, std::less<>>* scenes = nullptr);
  // forHandoff: scenes that were never saved are recorded too.
  core::state::Editor Collect(bool forHandoff = false) const;
  // Writes the state file; a failure is a warning notice.
  void Save();
  core::session::Handoff Handoff() const;

  // The play-changes mode and whether the diff shows every change (the play host's).
  uint8_t& DiffMode() { return diffMode_; }
  bool& DiffAll() { return diffAll_; }

 private:
  Deps d_;
  uint8_t diffMode_ = 0;
  bool diffAll_ = false;
};

}  // namespace vorn::editor::shell
