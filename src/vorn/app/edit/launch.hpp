// The project launcher's host: a small engine of its own with one window that draws only
// the launcher (editor/shell/launcher), its frame driver, what the host hands the launcher
// (templates, examples, workspaces, the native-code hint, the projects home, the image
// cache, theme, language, updates), project creation and the recent list's touch.
// Everything runs on the main thread inside the launcher engine's loop.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "vorn/app/edit/edit.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"

namespace vorn::ui::core {
class Context;
}
namespace vorn::app::projects {
struct Services;
}

namespace vorn::app::edit {

class launchDriver;

// One launcher run: the engine, the launcher and the driver the engine calls.
class LaunchSession {
 public:
  ~LaunchSession();
  std::unique_ptr<engine::Engine> Engine;
  std::unique_ptr<editor::shell::launcher::Launcher> UI;

  // One engine step; false when the engine wants to stop.
  bool Step();
  // Closes the launcher (ending its remote work), then the engine.
  void Close();
  std::shared_ptr<launchDriver> Driver() const { return driver_; }
  // The launcher window's UI context, once the engine has initialised the driver.
  ui::core::Context* Context() const;

 private:
  friend errs::Result<std::unique_ptr<LaunchSession>> OpenLauncher(const Config& cfg);
  std::shared_ptr<launchDriver> driver_;
  bool closed_ = false;
};

// Builds the launcher's engine, driver and launcher.
errs::Result<std::unique_ptr<LaunchSession>> OpenLauncher(const Config& cfg);

struct LaunchResult {
  std::string Folder;  // empty: the launcher was closed without a choice
  std::string Entry;   // a remote example's entry scene, relative to Folder
  bool Remote = false;
};
// Runs the launcher to its end.
errs::Result<LaunchResult> launchWithEntry(const Config& cfg);

// Creates a project from a template or an example and verifies it; a failed check
// returns the root inside the error's text.
errs::Result<std::string> CreateProjectWith(const editor::shell::launcher::CreateRequest& req,
                                            const projects::Services& checks);
// Records an opened project at the head of the recent list; failures are logged.
void touchRecent(const std::string& root, const std::string& name, core::log::ChannelLogger& log, const Config& cfg);
// The user's documents folder (XDG user-dirs, else "Documents" under home).
std::string documentsDir(const std::string& home);
// "VornProjects" in the documents folder when it exists, else in home; empty without home.
std::string projectsHome();
// Why native code cannot be added here, or empty when it can.
std::string nativeHint();
// The launcher's templates: the catalogue's, in its order, with the texts of the
// start-up table where it has them.
std::vector<editor::shell::launcher::Template> launcherTemplates(
    std::span<const projects::Template> catalogue = projects::Templates);
std::vector<editor::shell::launcher::Choice> launcherWorkspaces();

}  // namespace vorn::app::edit
