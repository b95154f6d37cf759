// The asset browser as the shell steers it: the folder it shows, moving it to another
// folder and revealing one asset path. The shell keeps one folder per workspace and
// answers the hub's asset-folder and reveal requests through it. Main thread only.
#pragma once

#include <string>
#include <string_view>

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
};

}  // namespace vorn::editor::core::services
