// The Assets panel: the project's asset browser. A folder tree on the left, the tiles of
// the current folder on the right (thumbnails from the preview service, cards while none
// is ready, sprite-sheet cells behind an arrow), a search over whole paths, selection with
// Ctrl and Shift, drag and drop (moves as one undo step, outside files imported, scene
// nodes made prefabs), renaming in place, new folders, the context menus, delete with the
// references named first, duplicate, reimport, and copy, cut and paste through the system
// clipboard. The lists follow the pipeline's revision; folders made outside the editor
// appear within 2 seconds. Main thread only.
//
// The parts, each a class owning its state, with its header beside this one: listing.hpp
// (the lists, the folder shown, the search, the grid's view, the tree's rows), picks.hpp
// (the selection), grid.hpp and tree.hpp (the tiles and the folder rows), paint.hpp (the
// tile painters), menus.hpp (the context menus), renames.hpp (renames in place), edit.hpp
// (delete, duplicate, reimport, copy, cut, paste), create.hpp (new files and folders),
// drop.hpp (drops on folders). internal.hpp holds them together (Parts, with the frame and
// the folder navigation in parts.cpp) and the helpers only this folder uses; panel.cpp
// hands this class's calls to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/favorites.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::editor::core::assetfiles {
class Files;
}
namespace vorn::editor::core::refs {
class Service;
}
namespace vorn::editor::core::command {
class Registry;
}
namespace vorn::editor::core::prefabs {
class Service;
}
namespace vorn::schema {
class Registry;
struct TypeDescriptor;
}  // namespace vorn::schema
namespace vorn::ui::dnd {
struct Payload;
}

namespace vorn::editor::panels::assets {

namespace errs = vorn::core::errs;
namespace services = vorn::editor::core::services;
using vorn::asset::pipeline::AssetInfo;
using vorn::core::ids::AssetID;
using vorn::core::mathx::Rect;

// The drag payload of kind "assets": several assets, or one folder.
struct AssetsPayload {
  std::vector<core::context::AssetPayload> Items{};
  std::vector<std::string> Dirs{};
};

// What the panel asks of the preview service; the shell adapts the service to it.
class Thumbs {
 public:
  virtual ~Thumbs() = default;
  virtual std::pair<services::TextureRegion, bool> Get(const AssetInfo& a) = 0;
  virtual void Prefetch(const AssetInfo& a) = 0;
  virtual std::pair<services::TextureRegion, bool> ByID(AssetID id) = 0;
  virtual std::pair<AssetID, bool> HoverFrame(AssetID id, double t) = 0;
  // The texture role of the asset's preview and why it has no full preview; empty when
  // none. The views live until the next call into the service.
  virtual std::string_view Role(AssetID id) = 0;
  virtual std::string_view Reason(AssetID id) = 0;
  virtual bool RefreshSources() = 0;
  virtual std::vector<AssetInfo> SourceFiles() = 0;
  virtual void Forget(AssetID id) = 0;
  // The first lines of a script prepared for its card; empty while not read (the views
  // live until the next call into the service).
  virtual std::span<const std::string> Lines(const AssetInfo&) { return {}; }
};

struct Deps {
  core::assetfiles::Files* Files = nullptr;
  asset::pipeline::Pipeline* Pipeline = nullptr;  // absent: the panel only says so
  assets::Thumbs* Thumbs = nullptr;
  services::DocumentAccess* Docs = nullptr;
  services::Selection* Selection = nullptr;
  services::SceneOps* Scenes = nullptr;
  core::prefabs::Service* Prefabs = nullptr;  // absent: node drops are refused
  core::command::Registry* Commands = nullptr;
  services::Notices* Notices = nullptr;
  services::Navigation* Nav = nullptr;
  project::Project* Project = nullptr;
  services::Favorites* Favorites = nullptr;
  core::refs::Service* Refs = nullptr;
  std::function<void(AssetID)> Inspect{};
  std::function<bool(std::string_view kind)> Viewable{};
  std::function<void(AssetID, const std::vector<AssetID>&)> ShowReferences{};
  std::function<void(const std::vector<AssetID>&)> BatchRename{};
  std::function<void(std::string_view path)> Compare{};
  std::function<std::vector<services::CreateAction>()> CreateActions{};
  std::function<void(std::string_view folder)> ImportFile{};
  // The registered types: its data types get data and table create actions. Absent: none.
  const schema::Registry* Schema = nullptr;
  // The record type of a data asset, for its card.
  std::function<std::pair<std::string, bool>(AssetID)> DataType{};
  // Starts a program without waiting for it (the file manager); empty: xdg-open.
  std::function<errs::Status(const std::string& program, const std::string& arg)> Launch{};
};

// A folder row of the tree.
struct DirRow {
  std::string Path;
  int64_t Depth = 0;
  bool Has = false;
};

struct Parts;

// The panel. Its parts (internal.hpp) own the state: the listing, the selection, the
// grid and the tree, the painters, the menus, the renames, the file changes, the new
// files and the drops; this class is what the shell, the other panels and the tests use.
class Panel final : public core::workspace::Panel, public services::AssetBrowser {
 public:
  explicit Panel(Deps d);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  std::string ID() const override { return "assets"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.assets"; }
  std::string Scope() const override { return "assets"; }
  void Draw(services::Frame& frame, Rect r) override;

  // ---- the browser as the shell steers it ----
  std::string Folder() override;
  void SetFolder(std::string_view dir) override;
  void Reveal(std::string_view path) override;
  int64_t Selected() const override;
  errs::Status ReimportSelected() override;
  void StartRename() override;
  errs::Status DuplicateSelected() override;
  void DeleteSelected() override;
  errs::Status CopySelected() override;
  errs::Status CutSelected() override;
  errs::Status Paste(std::string_view dir) override;
  void Relist() override;

  // The panel's file create actions (scenes, prefabs, scripts, packages, clips,
  // controllers, import, data documents and tables), run for the folder shown; built anew
  // with labels translated on each call.
  std::vector<services::CreateAction> FileCreateActions();
  // Places a prefab into the open scene (the shell's).
  std::function<void(AssetID, std::string_view)> Instantiate{};
  Deps& Dependencies();
  // Deletes at once, without asking (the References panel's delete after its warning).
  void DeleteNow(const std::vector<AssetID>& ids);
  // Imports outside files into the folder, as a drop of them does.
  void ImportFiles(const std::vector<std::string>& paths, std::string_view dir);

  AssetID Active() const;
  bool HasSelection() const;
  std::vector<AssetID> Selection() const;
  // The file changes made in the panel (moves, renames, new files), undone through the
  // file service's log.
  bool CanUndo() const;
  errs::Status Undo();
  struct Drawn {
    AssetID ID{};
    Rect Tile{}, Arrow{};
  };
  // Where the asset's tile was drawn in the last frame.
  std::pair<Drawn, bool> TileRect(AssetID id) const;
  void SetTileSize(float px);
  void SetSearch(std::string s);

  // ---- what tests read ----
  uint64_t DirectoryRefreshes() const;
  const std::vector<AssetInfo>& Items() const;
  const std::vector<std::string>& Dirs() const;
  const std::vector<DirRow>& Rows() const;
  const std::vector<int64_t>& View() const;
  const std::vector<std::string>& Subdirs() const;
  std::set<std::string, std::less<>>& Expanded();
  AssetID Renaming() const;
  const std::string& RenamingDir() const;

  // ---- the steps, each its own behaviour (tests and benchmarks) ----
  void refresh();
  void filter();
  void buildRows();
  void press(AssetID a, uint16_t mods);
  void settle(bool dragging, bool mouseDown);
  bool accepts(const ui::dnd::Payload& p, std::string_view target) const;
  void moveInto(const std::vector<core::context::AssetPayload>& items, const std::vector<std::string>& dirs,
                std::string_view target);
  void commitRename(AssetID id, std::string_view text);
  void commitDirRename(std::string_view dir, std::string_view text);
  void newFolder(std::string_view parent);
  void deleteDir(std::string_view dir);
  // Replaces the asset list as a refresh would leave it, until the pipeline's revision
  // moves (benchmarks of lists no project holds).
  void SetList(std::vector<AssetInfo> list);

 private:
  std::unique_ptr<Parts> p_;
};

}  // namespace vorn::editor::panels::assets
