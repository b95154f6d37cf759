// The asset browser as the shell steers it: the folder it shows, moving it to another
// folder and revealing one asset path, and the actions on its selection that the Assets
// menu runs. The shell keeps one folder per workspace and answers the hub's asset-folder
// and reveal requests through it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::services {

class AssetBrowser {
 public:
  virtual ~AssetBrowser() = default;
  // The project-relative folder shown now ("assets", "scenes/levels", ...).
  virtual std::string Folder() = 0;
  // Shows the folder; nothing happens when it is already shown.
  virtual void SetFolder(std::string_view folder) = 0;
  // Shows the folder of the path and selects it.
  virtual void Reveal(std::string_view path) = 0;

  // ---- the selection and its actions ----
  // The number of selected entries.
  virtual int64_t Selected() const = 0;
  virtual vorn::core::errs::Status ReimportSelected() = 0;
  // Starts editing the name of the one selected entry in place.
  virtual void StartRename() = 0;
  virtual vorn::core::errs::Status DuplicateSelected() = 0;
  // Asks first; what the user decides is the browser's to report.
  virtual void DeleteSelected() = 0;
  virtual vorn::core::errs::Status CopySelected() = 0;
  virtual vorn::core::errs::Status CutSelected() = 0;
  // Pastes copied or cut assets into the folder.
  virtual vorn::core::errs::Status Paste(std::string_view folder) = 0;
  // Builds its listing again at its next refresh (after the files changed under it).
  virtual void Relist() = 0;
};

}  // namespace vorn::editor::core::services
