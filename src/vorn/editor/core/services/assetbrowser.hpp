// The asset browser as the shell steers it: the folder it shows, moving it to another
// folder and revealing one asset path, and the actions on its selection that the Assets
// menu runs. The shell keeps one folder per workspace and answers the hub's asset-folder
// and reveal requests through it. The create actions that module editor parts add are
// registered with the browser's Create menu (CreateMenu), which the add palette lists too;
// MemoryCreateMenu keeps them in memory until the browser exists (and for tests). Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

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

// An entry of the Create menu: under a parent node (the add palette), and in an asset
// folder when it has RunInFolder (the asset browser).
struct CreateAction {
  std::string Key{}, Name{}, Category{}, Icon{}, Doc{};
  std::function<vorn::core::errs::Status(vorn::core::ids::NodeID parent)> Run{};
  std::function<vorn::core::errs::Status(std::string_view folder)> RunInFolder{};
};

class CreateMenu {
 public:
  virtual ~CreateMenu() = default;
  virtual bool Has(std::string_view key) const = 0;
  virtual void Add(CreateAction a) = 0;
  // Removes the first action of the key; the rest keep their order.
  virtual void Remove(std::string_view key) = 0;
  // In registration order.
  virtual const std::vector<CreateAction>& All() const = 0;
};

class MemoryCreateMenu final : public CreateMenu {
 public:
  bool Has(std::string_view key) const override;
  void Add(CreateAction a) override { actions_.push_back(std::move(a)); }
  void Remove(std::string_view key) override;
  const std::vector<CreateAction>& All() const override { return actions_; }

 private:
  std::vector<CreateAction> actions_;
};

}  // namespace vorn::editor::core::services
