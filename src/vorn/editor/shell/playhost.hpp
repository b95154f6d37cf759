// The shell's own play runtime, when the host brought no play session of its own (the
// Play menu, toolbar and time commands stay with the shell's play mode and drive it
// through the session): the play controller, the Game, Saves, Watch and Event Monitor
// panels, the break that asks the Event Monitor and then the watches, the play changes
// collected before Play stops and offered in their dialog by the user's mode, the three
// mode commands, and the emergency recovery-copy prompt. The shell makes one at start-up,
// after the hub, and ticks and draws it each frame. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/playdiff/playdiff.hpp"

namespace vorn::render {
class Renderer;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
class Panel;
class Workspace;
}  // namespace vorn::editor::core::workspace
namespace vorn::editor::core::play {
class Controller;
}
namespace vorn::editor::panels::sceneview {
class Viewport;
}
namespace vorn::editor::panels::gameview {
class Panel;
}
namespace vorn::editor::panels::saves {
class Panel;
}
namespace vorn::editor::panels::watch {
class Panel;
}
namespace vorn::editor::panels::events {
class Panel;
}
namespace vorn::editor::panels::playdiff {
class Dialog;
}

namespace vorn::editor::shell {

class PlayHost {
 public:
  struct Deps {
    core::context::Editor* Editor = nullptr;
    core::workspace::Workspace* Workspace = nullptr;
    render::Renderer* Renderer = nullptr;
    std::string Root;  // the project folder
    // The mode and show-all flag the editor state keeps (the shell's fields).
    uint8_t* Mode = nullptr;
    bool* ShowAll = nullptr;
    // Run once Play has stopped (the shell returns to the document Play left).
    std::function<void()> AfterPlay{};
    // The release key's display text.
    std::function<std::string()> ReleaseKey{};
  };
  explicit PlayHost(Deps d);
  ~PlayHost();
  PlayHost(const PlayHost&) = delete;
  PlayHost& operator=(const PlayHost&) = delete;

  core::play::Controller* Controller() const { return ctl_.get(); }
  // The panels by catalogue id: "game", "saves", "watch", "events".
  void Panels(std::map<std::string, std::shared_ptr<core::workspace::Panel>, std::less<>>& out) const;
  // "view.game.overlays" and the three play-changes mode commands.
  vorn::core::errs::Status Register(core::command::Registry& r);
  // Before the UI frame: the play world's frame.
  void Tick(double dt);
  // After the panels: the collected play changes, when Play has ended, and their dialog.
  void Draw(ui::core::Context& c);
  // The dialog is open, or its changes wait to open it.
  bool DiffOpen() const;
  // The watch texts, as the editor state keeps them.
  std::vector<std::string> Watches() const;
  void SetWatches(const std::vector<std::string>& exprs);
  // Adds a watch (the inspector's hover command) and shows the panel.
  void AddWatch(std::string_view expr);
  // Queues the prompt that saves copies of the unsaved documents into a new private folder
  // under a directory the user names.
  void AskRecoveryCopy();
  // Shows the Event Monitor at a play frame.
  void ShowEvents(uint64_t frame);

  panels::gameview::Panel* Game() const { return game_.get(); }
  panels::saves::Panel* Saves() const { return saves_.get(); }
  panels::watch::Panel* Watch() const { return watch_.get(); }
  panels::events::Panel* Events() const { return events_.get(); }
  panels::playdiff::Dialog* Dialog() const { return dialog_.get(); }

 private:
  void beforeStop();

  Deps d_;
  std::unique_ptr<core::play::Controller> ctl_;
  std::unique_ptr<panels::sceneview::Viewport> vp_;
  std::shared_ptr<panels::gameview::Panel> game_;
  std::shared_ptr<panels::saves::Panel> saves_;
  std::shared_ptr<panels::watch::Panel> watch_;
  std::shared_ptr<panels::events::Panel> events_;
  std::unique_ptr<panels::playdiff::Dialog> dialog_;
  std::function<void()> unsub_;
  bool pending_ = false;
  uint32_t diffDoc_ = 0;
  core::playdiff::Result diffRes_, diffFull_;
};

}  // namespace vorn::editor::shell
