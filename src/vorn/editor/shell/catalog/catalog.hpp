// The editor's built-in panel catalogue and workspaces. The catalogue says for each
// built-in panel where it opens by default, its position in the panel menu and its icon;
// registration puts the host's panels first, so a host panel with a built-in id takes
// that panel's place. The four built-in workspaces (Design, Programming, Art, Audio) and
// the workspace commands (switch by position, save as, rename, delete, toolbar, maximise,
// full-screen play) are registered with the workspace and the command registry once at
// start-up. The shell owns the panels and hands them in by id; a panel that does not
// exist in this build is simply not placed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::platform::input {
class State;
}
namespace vorn::ui::core {
class Context;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::context {
class Editor;
}

namespace vorn::editor::shell::catalog {

namespace errs = vorn::core::errs;
namespace workspace = vorn::editor::core::workspace;
using Panels = std::map<std::string, std::shared_ptr<workspace::Panel>, std::less<>>;

// One row of the catalogue.
struct Entry {
  std::string_view ID;
  workspace::Slot Slot = workspace::SlotNone;
  std::string_view Near;
  int64_t Order = 0;
  std::string_view Icon;
};
// The fixed rows in list order, then the Export and Agent rows (present only when the
// host provides an exporter or a coding-agent back end).
const std::vector<Entry>& Entries();
const Entry& ExportEntry();
const Entry& AgentEntry();

// The catalogue's descriptors for the panels that exist, in list order. panels holds the
// shell's panels by catalogue id; export and agent are appended when present there.
std::vector<workspace::Desc> PanelCatalog(const Panels& panels);
// Registers the host's descriptors, then every catalogue entry whose id the workspace
// does not have yet; the first error is returned and nothing after it is registered.
errs::Status RegisterPanels(workspace::Workspace& ws, const std::vector<workspace::Desc>& host,
                            const std::vector<workspace::Desc>& catalog);

// The four built-in workspaces with translated titles, then the given authoring presets.
std::vector<workspace::Preset> BuiltinWorkspaces(const std::vector<workspace::Preset>& authoring = {});

// What the workspace commands need of the shell.
struct WorkspaceDeps {
  workspace::Workspace* Workspace = nullptr;
  core::command::Registry* Commands = nullptr;
  core::context::Editor* Editor = nullptr;
  // Full-screen play; absent functions make the command do nothing and stay disabled.
  std::function<bool()> Full;
  std::function<errs::Status()> EnterFull;
  std::function<void()> ExitFull;
  // Whether full-screen play may start now (the shell's play rules).
  std::function<bool()> CanPlayFull;
};

// Registers the presets in order, then the thirteen workspace commands.
errs::Status RegisterWorkspaces(const WorkspaceDeps& d, const std::vector<workspace::Preset>& presets);
// Queues a name question; submit's error becomes an error notice.
void AskWorkspaceName(core::context::Editor& ed, std::string title, std::string initial,
                      std::function<errs::Status(std::string_view)> submit);
// While a widget holds the keyboard focus: runs the first pressed of "scene.create" and
// "edit.add_component", else of the seven position commands. True when one ran.
bool GlobalKeys(core::command::Registry& r, const platform::input::State* in);
// Draws the workspace popup under a popup id; true while it is open.
bool WorkspacePopup(ui::core::Context& c, std::string_view popup, const WorkspaceDeps& d);
// The position command's label: the title of the preset at position n (1-based), else
// "Workspace {n}".
std::string PositionLabel(const workspace::Workspace& ws, int n);
// The workspace button's tooltip: the shortcuts of the first and the last position that
// holds a preset ("Workspace (Ctrl+1…7)"), as the popup lists them; "Workspace" when
// no position command has a shortcut.
std::string WorkspaceTip(const workspace::Workspace& ws, const core::command::Registry& cmds);

}  // namespace vorn::editor::shell::catalog
