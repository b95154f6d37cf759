// The Assets panel: the project's asset browser. A folder tree on the left, the tiles of
// the current folder on the right (thumbnails from the preview service, cards while none
// is ready, sprite-sheet cells behind an arrow), a search over whole paths, selection with
// Ctrl and Shift, drag and drop (moves as one undo step, outside files imported, scene
// nodes made prefabs), renaming in place, new folders, the context menus, delete with the
// references named first, duplicate, reimport, and copy, cut and paste through the system
// clipboard. The lists follow the pipeline's revision; folders made outside the editor
// appear within 2 seconds. Main thread only.
//
// model.cpp: refresh, lists, selection, navigation; draw.cpp: layout, tree, grid, tiles;
// paint.cpp: the tile painters; drop.cpp: drag and drop, moves, imports; edit.cpp: renames,
// new folders, delete, duplicate, reimport, copy, cut, paste; menus.cpp: context menus.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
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
#include "vorn/editor/core/code/highlight/highlight.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/render/texture/texture.hpp"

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
namespace code = vorn::editor::core::code;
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

// Names typed for assets and folders: not empty, not starting with ".", no separators.
bool ValidName(std::string_view name);
// Package and script names: an ASCII letter or "_" first, then letters, digits or "_".
bool ValidIdent(std::string_view s);
// The part of a type's full name after its last ".".
std::string_view TypeShort(std::string_view fullName);
// The name the first of a script's card lines declares ("type", "func", "var", "const")
// and its highlight kind; false when the line declares none.
struct DeclName {
  std::string_view Name;
  code::highlight::Kind Kind{};
};
std::pair<DeclName, bool> FirstDecl(std::span<const std::string> lines);
// The folder of a project-relative path ("." for a top-level entry).
std::string_view ParentOf(std::string_view path);
// ".", "native" and what lies under "native/": they hold sources, not assets.
bool SourceFolder(std::string_view dir);
// The extension badge of a card: ".vnscene" SCENE, ".png" PNG.
std::string BadgeLabel(std::string_view path);
// The icon of an asset's kind; an art document's texture gets the art icon.
std::string_view KindIcon(std::string_view kind);
std::string_view AssetIcon(const AssetInfo& a);

// The selected assets, counting their changes: what is worked out from the selection is
// looked up again only after one. Every change goes through here.
class SelectionSet {
 public:
  bool contains(AssetID id) const { return set_.contains(id); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  auto begin() const { return set_.begin(); }
  auto end() const { return set_.end(); }
  uint64_t Epoch() const { return epoch_; }
  void insert(AssetID id) {
    set_.insert(id);
    ++epoch_;
  }
  template <class It>
  void insert(It first, It last) {
    set_.insert(first, last);
    ++epoch_;
  }
  template <class It>
  void assign(It first, It last) {
    set_ = std::set<AssetID>(first, last);
    ++epoch_;
  }
  size_t erase(AssetID id) {
    const size_t n = set_.erase(id);
    epoch_ += n;
    return n;
  }
  template <class P>
  void eraseIf(P pred) {
    if (std::erase_if(set_, pred) > 0) ++epoch_;
  }
  void clear() {
    set_.clear();
    ++epoch_;
  }

 private:
  std::set<AssetID> set_;
  uint64_t epoch_ = 1;
};

class Panel final : public core::workspace::Panel, public services::AssetBrowser {
 public:
  explicit Panel(Deps d);
  ~Panel() override;

  std::string ID() const override { return "assets"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.assets"; }
  std::string Scope() const override { return "assets"; }
  void Draw(services::Frame& frame, Rect r) override;

  // ---- the browser as the shell steers it ----
  std::string Folder() override { return folder; }
  void SetFolder(std::string_view dir) override;
  void Reveal(std::string_view path) override;
  int64_t Selected() const override { return int64_t(sel.size()); }
  errs::Status ReimportSelected() override;
  void StartRename() override;
  errs::Status DuplicateSelected() override;
  void DeleteSelected() override;
  errs::Status CopySelected() override;
  errs::Status CutSelected() override;
  errs::Status Paste(std::string_view dir) override;
  void Relist() override { invalidate(); }

  // The panel's file create actions (scenes, prefabs, scripts, packages, clips,
  // controllers, import, data documents and tables), run for the folder shown; built anew
  // with labels translated on each call.
  std::vector<services::CreateAction> FileCreateActions();
  // After a file was made: the listing at once, its folder shown, the new asset selected.
  void created(const std::string& path);
  // Places a prefab into the open scene (the shell's).
  std::function<void(AssetID, std::string_view)> Instantiate{};
  Deps& Dependencies() { return d; }

  AssetID Active() const { return active; }
  bool HasSelection() const { return !sel.empty(); }
  bool Single() const { return sel.size() == 1; }
  std::vector<AssetID> Selection() const;
  bool CanUndo() const;
  bool CanRedo() const;
  errs::Status Undo();
  errs::Status Redo();
  uint64_t DirectoryRefreshes() const { return dirRefreshes; }
  struct Drawn {
    AssetID ID{};
    Rect Tile{}, Arrow{};
  };
  std::pair<Drawn, bool> TileRect(AssetID id) const;
  void ToggleSheet(AssetID id);
  void DeleteNow(const std::vector<AssetID>& ids);
  void ImportFiles(const std::vector<std::string>& paths, std::string_view dir);
  void SetTileSize(float px);
  float TileSize() const { return tile > 0 ? tile : 64; }
  void SetSearch(std::string s) { search = std::move(s); }

  // ---- what tests read ----
  const std::vector<AssetInfo>& Items() const { return items; }
  const std::vector<std::string>& Dirs() const { return dirs; }
  const std::vector<DirRow>& Rows() const { return rows; }
  const std::vector<int64_t>& View() const { return view; }
  const std::vector<std::string>& Subdirs() const { return subdirs; }
  std::set<std::string, std::less<>>& Expanded() { return expanded; }
  AssetID Renaming() const { return renaming; }
  const std::string& RenamingDir() const { return renamingDir; }
  const std::string& SelectedDir() const { return selDir; }

  // ---- the steps, each its own behaviour ----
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
  std::vector<AssetID> fileSelection() const;
  void invalidate() { rev = std::numeric_limits<uint64_t>::max(); }
  // The time the panel works with outside Draw (tests).
  void SetNow(double t) { now = t; }
  // Replaces the asset list as a refresh would leave it, until the pipeline's revision
  // moves (benchmarks of lists no project holds).
  void SetList(std::vector<AssetInfo> list) {
    items = std::move(list);
    stacks.clear();
    ++listEpoch;
  }

 private:
  struct cutSet {
    std::vector<AssetID> list;
    std::vector<std::string> paths;
  };
  struct tileRec;

  // model.cpp
  void addCells();
  void prune();
  void selectOnly(AssetID id);
  void selectRange(AssetID a);
  void inspectActive();
  const AssetInfo* find(AssetID id) const;
  int64_t viewIndex(AssetID id) const;
  void enter(std::string_view dir);
  bool isCell(AssetID id) const { return sheetOf.contains(id); }
  void report(const errs::Error& e);
  void reportStatus(const errs::Status& s);
  void notify(int level, std::string text);
  void selectList(const std::vector<AssetID>& ids);
  // draw.cpp
  void drawToolbar();
  void drawTree(Rect r);
  void drawGrid(Rect r);
  void assetTile(const AssetInfo& e, tileRec& t, Rect r, bool under);
  void dirTile(const std::string& p, Rect r);
  void open(const AssetInfo& e);
  void sizeButtons(Rect r);
  void scrollToTile(int64_t cols, float rowH, float viewH);
  // paint.cpp
  void checker(Rect r);
  void drawRegion(const services::TextureRegion& t, Rect r);
  void schematic(const AssetInfo& e, Rect r);
  void badge(const AssetInfo& e, Rect r, vorn::core::mathx::Color col);
  void code(std::span<const std::string> lines, Rect r);
  void folderStack(const std::string& dir, Rect r);
  vorn::core::mathx::Color kindColor(std::string_view kind) const;
  // drop.cpp
  void dropOnDir(const std::string& dir, Rect r);
  void importFiles(const std::vector<std::string>& paths, std::string_view dir);
  void dropNodes(const core::context::NodesPayload& n, std::string_view dir);
  // edit.cpp
  void drawAssetRename(const AssetInfo& e, Rect r);
  void drawDirRename(const DirRow& row, Rect r);
  void askUsed(const std::vector<AssetID>& ids, const std::vector<std::string>& paths, AssetID first);
  errs::Status pasteCut(std::string_view dir);
  std::pair<AssetID, errs::Error> copyInto(AssetID id, std::string_view dir);
  errs::Status pasteFiles(const std::vector<std::string>& paths, std::string_view dir);
  void openPasted(std::string_view dir, const std::vector<AssetID>& ids);
  // create.cpp
  std::vector<const schema::TypeDescriptor*> dataTypes() const;
  std::string createFolder() const;
  void newDoc(const std::string& dir, std::string title, std::string ext,
              std::function<errs::Status(const std::string&)> create);
  void newScene(const std::string& dir);
  void newPrefab(const std::string& dir);
  void newAnimationFile(const std::string& dir, bool controller);
  void newData(const std::string& dir, const schema::TypeDescriptor& t, bool table);
  void newScript(const std::string& dir);
  void newPackage(const std::string& dir);
  void createScript(const std::string& dir, std::string_view name);
  errs::Status createAndOpen(const std::string& path, std::string_view bytes);
  // menus.cpp
  void menus();
  void dataItems(const std::string& dir);
  void assetItems();
  // "Show on scene object" of a material: the first open document that uses it at a node
  // selects that node; else the References panel lists its uses.
  void showOnObject(AssetID id);
  void dirItems(const std::string& dir);
  void copyText(const std::string& text);
  errs::Status reveal(const std::string& abs, bool isDir);
  std::string shortcut(std::string_view command) const;

  Deps d;
  services::Frame f{};
  double now = 0;
  std::string folder = "assets";
  std::set<std::string, std::less<>> expanded;
  std::vector<std::string> dirs;
  std::vector<DirRow> rows;
  std::vector<AssetInfo> items;
  std::vector<int64_t> view;
  std::vector<std::string> subdirs;
  // What the view was worked out from; filter does nothing while all of it holds. The
  // list's epoch moves whenever items or dirs are replaced, the sheets' whenever a sheet
  // is opened or closed.
  uint64_t listEpoch = 0, sheetEpoch = 0;
  struct viewInputs {
    uint64_t list = std::numeric_limits<uint64_t>::max(), sheets = 0;
    std::string folder, search;
  } viewOf;
  uint64_t rev = std::numeric_limits<uint64_t>::max();
  double dirsAt = 0;
  uint64_t dirRefreshes = 0;
  SelectionSet sel;
  AssetID active{}, anchor{}, pending{};
  bool inspectPending = false;
  std::string selDir;
  std::string search;
  std::vector<code::highlight::Span> spans;  // the code card's scratch, kept for its storage
  // What a shown asset tile needs that stays from frame to frame, one a view entry, kept
  // in step with the view: filled in when its row is first drawn after the view changed
  // (a new list, folder, search or open sheet all make a new view); the label fitted again
  // only for another font or width.
  struct tileRec {
    bool filled = false;
    bool cell = false, arrow = false, checkered = false, art = false;
    bool selected = false;
    uint64_t selAt = 0;  // the selection's epoch the flag was looked up at
    uint64_t uid = 0;    // the tile's identifier
    const void* font = nullptr;
    float fontSize = 0, width = -1;
    std::string shown;  // the label as fitted to the width
    float shownW = 0;
  };
  std::vector<tileRec> tiles;
  uint64_t viewEpoch = 0, tilesOf = std::numeric_limits<uint64_t>::max();
  void fillTile(const AssetInfo& e, tileRec& t) const;
  void fitTileLabel(const AssetInfo& e, tileRec& t, float width);
  std::string query;  // search, trimmed and lower-cased, for filter
  float split = 0.28f;
  float treeScroll = 0, gridScroll = 0;
  bool overDir = false;
  AssetID renaming{};
  bool renameStart = false;
  std::string renameText;
  std::string renamingDir;
  bool renameDirStart = false;
  std::string renameDirText;
  std::string menuDir;
  uint64_t assetMenuID = 0, dirMenuID = 0;
  cutSet cut;
  AssetID scrollTo{};
  float tile = 0;
  std::map<std::string, std::vector<int64_t>, std::less<>> stacks;
  uint64_t stackRev = 0;
  std::set<AssetID> sheetOpen;
  std::vector<Drawn> drawn;
  std::map<AssetID, int64_t> cellsOf;
  std::map<AssetID, AssetID> sheetOf;
  std::string lowerScratch;
  std::string tipScratch;
  // The checker's atlas blocks, cut for one size: where each lies in the square.
  struct checkerBlock {
    render::texture::Region region;
    Rect at;
  };
  struct {
    const void* shapes = nullptr;
    float w = -1, h = -1;
  } checkerOf;
  std::vector<checkerBlock> checkerBlocks;
};

}  // namespace vorn::editor::panels::assets
