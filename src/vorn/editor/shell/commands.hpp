// The editor's built-in commands: documents (save, save all, close, quit), undo and redo,
// the clipboard and selection commands, the scene tool settings and scene edits, the
// selection history, favourites, rename, the inspector lock and isolation, the project
// settings, and the window commands (panel toggles, theme and language, layout reset).
// Edit commands run the focused asset document's own action when one has the focus. A
// new built-in command goes into the list of its group below. Main thread only.
//
// commands.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
class AssetDocument;
}  // namespace vorn::editor::core::document
namespace vorn::editor::core::selection {
class Service;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::workspace {
class Workspace;
}
namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::editor::core::services {
class Favorites;
class InspectorLock;
class SceneIsolation;
class SettingsPanel;
struct Favorite;
}  // namespace vorn::editor::core::services
namespace vorn::editor::panels::hierarchy {
class Panel;
}
namespace vorn::editor::panels::sceneview {
class Panel;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

class ModalQueue;
class SceneDocs;
class Theme;
class Language;

class EditorCommands {
 public:
  struct Deps {
    editor::core::context::Editor* Hub = nullptr;
    editor::core::document::Manager* Docs = nullptr;
    editor::core::selection::Service* Selection = nullptr;
    editor::core::command::Registry* Commands = nullptr;
    editor::core::workspace::Workspace* Workspace = nullptr;
    SceneDocs* Scenes = nullptr;
    ModalQueue* Modals = nullptr;
    Theme* Look = nullptr;
    Language* Lang = nullptr;
    panels::sceneview::Panel* SceneView = nullptr;           // null: the view commands do nothing
    panels::hierarchy::Panel* Hierarchy = nullptr;           // null: no rename command
    editor::core::templates::Registry* Templates = nullptr;  // null: Create Empty does nothing
    editor::core::services::Favorites* Favorites = nullptr;  // null: no node favourite command
    editor::core::services::InspectorLock* Inspector = nullptr;  // null: no inspector lock command
    editor::core::services::SceneIsolation* Isolation = nullptr;  // null: no isolate command
    editor::core::services::SettingsPanel* Settings = nullptr;    // null: no project settings
    std::function<void()> Quit{};  // the quit command: asks first about unsaved changes
  };
  explicit EditorCommands(Deps d) : d_(std::move(d)) {}

  // ---- the groups, registered in the shell's order ----
  // Save, Save All, Close, Quit, Undo, Redo, Select All, Grid and Snap.
  errs::Status RegisterDocuments();
  // New and open scenes, Save As, the clipboard, framing, the 3D view and Create Empty.
  errs::Status RegisterSceneEdits();
  // The select, move, rotate and scale tools.
  errs::Status RegisterTools();
  // Favourites, the selection history, rename, the inspector lock and isolation.
  errs::Status RegisterEditExtras();
  // The project settings command and the settings panel's own undo and redo.
  errs::Status RegisterProjectSettings();
  // A toggle per registered panel, then (once) the themes, the languages and Reset Layout.
  errs::Status RegisterWindow();

  // The asset document the focused panel edits, if any.
  editor::core::document::AssetDocument* FocusedAsset() const;
  // Saves the focused asset document, else the active scene (its edit document while
  // playing); a "Saved {path}" notice on success.
  errs::Status Save();
  errs::Status CloseActive();
  // The last selected node of the active scene as a favourite; false when there is none.
  bool NodeFavorite(editor::core::services::Favorite& out) const;

 private:
  errs::Status routed(uint8_t action, const std::function<errs::Status()>& fallback);
  bool routedEnabled(uint8_t action, const std::function<bool()>& fallback) const;
  std::string historyTitle(bool undo) const;
  errs::Status stepSelection(bool back);

  Deps d_;
};

}  // namespace vorn::editor::shell
