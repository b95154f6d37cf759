// Getting Started in the shell: the six checks over the editor's own state that teach a
// new user the editor, the Getting Started panel over them, the pulsing outline that points
// at where the next step happens, the first-run welcome of a project, and the play-state
// watch that the "reload" check reads. Main thread only.
//
// welcome.cpp implements all of it.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/mathx/bounds.hpp"

namespace vorn::core::log {
class ChannelLogger;
}
namespace vorn::project {
struct Project;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::services {
class PlayListener;
class PlaySession;
class ScriptHost;
}  // namespace vorn::editor::core::services
namespace vorn::editor::panels::welcome {
class Panel;
struct Check;
}  // namespace vorn::editor::panels::welcome

namespace vorn::editor::shell {

class PlayMode;

// The outline that points at where a check's task is done: a panel id, or "play" for the
// toolbar's play button, drawn until the UI time passes Until.
struct pulseMark {
  std::string Target;
  double Until = 0;
};

class GettingStarted {
 public:
  struct Deps {
    const project::Project* Project = nullptr;  // null: no first run
    editor::core::document::Manager* Docs = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    ui::core::Context* UI = nullptr;
    // Notices, and the hooks that show where a task is done (asset browser, script
    // editor, problems, documentation).
    editor::core::context::Editor* Hub = nullptr;
    const PlayMode* Mode = nullptr;
    editor::core::services::PlaySession* Play = nullptr;   // null: no play-state watch
    editor::core::services::ScriptHost* Scripts = nullptr;  // null: the reload check waits
    const vorn::core::mathx::Rect* PlayButton = nullptr;    // where the toolbar drew Play
    vorn::core::log::ChannelLogger* Log = nullptr;
    // A documentation entry's title and plain text (the shell's Help option); absent:
    // every entry is missing.
    std::function<std::pair<std::string, std::string>(std::string_view id)> Help{};
  };
  // Makes the Getting Started panel over the checks.
  explicit GettingStarted(Deps d);
  ~GettingStarted();

  const std::shared_ptr<panels::welcome::Panel>& Panel() const { return welcome_; }
  // The Getting Started checklist: six checks over the editor's own state.
  std::vector<panels::welcome::Check> Checks();
  // The title and plain text of a documentation entry; without an entry the identifier
  // itself and no text.
  std::pair<std::string, std::string> HelpEntry(std::string_view id) const;
  // Whether any open scene has a node with an attached script.
  bool AttachedAny() const;
  const pulseMark& Pulse() const { return pulse_; }
  void DrawPulse();
  // The project's first run in the editor: the example script, the state file, the
  // Getting Started panel. Nothing on later runs.
  void FirstRun();
  // Keeps the program loaded when play starts, for the "reload" check.
  void WatchPlay();
  // Twice a second: the panel asks its open checks.
  void Tick(double now);
  // The panel's texts in the current language.
  void RefreshLanguage();

 private:
  void pulseAt(std::string_view target);

  Deps d_;
  std::shared_ptr<panels::welcome::Panel> welcome_;
  double welcomeAt_ = 0;
  pulseMark pulse_;
  // Each scene's node count when the "node" check first saw it, less the nodes agents' steps
  // had made.
  std::map<uint64_t, int64_t> nodeBase_;
  uint64_t genAtPlay_ = 0;
  bool wasPlaying_ = false;
  std::shared_ptr<editor::core::services::PlayListener> playWatch_;
};

}  // namespace vorn::editor::shell
