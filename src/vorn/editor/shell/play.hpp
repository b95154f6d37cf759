// Play mode in the shell: starting the active scene (or the project's main scene) and
// stopping it over the play session, the Play menu's commands, the fixed tick, time scale
// and input release commands, the toolbar's time-scale popup and the question for a scale
// of one's own, and the texts of the play state. Without a play session there are no
// play commands and the editor stays in Edit. Main thread only.
//
// play.cpp implements all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::services {
class CodeHost;
class Notices;
class PlaySession;
class ScriptHost;
}  // namespace vorn::editor::core::services

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// The status bar's play text: "Edit", or "Play"/"Paused" with the game time, the tick, the
// frame and the time scale (state 0 stopped, 1 playing, 2 paused).
std::string playStatusText(int state, double time, int64_t tick, int64_t frame, double scale);
// A time scale with at most three significant digits in its shortest form (1, 0.25, 1.5).
std::string scaleText(double scale);

class PlayMode {
 public:
  struct Deps {
    editor::core::services::PlaySession* Play = nullptr;  // null: no play
    editor::core::services::CodeHost* Code = nullptr;     // its autosaves are written before play
    editor::core::services::ScriptHost* Scripts = nullptr;  // its errors block play
    editor::core::document::Manager* Docs = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    editor::core::services::Notices* Notices = nullptr;
    ui::core::Context* UI = nullptr;
  };
  explicit PlayMode(Deps d) : d_(std::move(d)) {}

  // The play state: 0 stopped, 1 playing, 2 paused (always 0 without a play session).
  int State() const;
  // Whether the open document with the active id can be played.
  bool CanPlay() const;
  // Starts play of the active scene (or the project's main scene), or stops it.
  errs::Status Toggle();
  // Stops play and shows the scene view; nothing when stopped.
  void Stop();
  // Play has ended, by Stop or by itself (a fault): the document Play left is active again.
  void Returned();
  // The Play menu's commands.
  errs::Status RegisterCommands();
  // The fixed tick, time scale and input release commands.
  errs::Status RegisterTime();
  // The time-scale popup under the toolbar's scale button.
  void ScalePopup(uint64_t popup);

 private:
  void askTimeScale();

  Deps d_;
  uint32_t playReturn_ = 0;  // the prefab document that play left for its scene
};

}  // namespace vorn::editor::shell
