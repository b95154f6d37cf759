// The Assets panel's listing: what the panel lists and what of it the grid and the tree
// show. The assets (the pipeline's, then the preview service's source files, each sprite
// sheet's cells after their texture), the folders, the folder shown and the search, the
// grid's view (the subfolders and the indices of the assets shown) and the tree's rows over
// the open folders. The lists follow the pipeline's revision; folders made outside the
// editor appear within 2 seconds. Owns all of it; main thread only.
//
// listing.cpp implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/panels/assets/assets.hpp"

namespace vorn::editor::panels::assets {

struct Parts;

class Listing {
 public:
  // The panel whose services, time and selection the listing uses.
  explicit Listing(Parts& p);

  // Reads the lists again when the pipeline's revision or the source files moved, and the
  // folders at most every 2 seconds; a folder shown that went away falls back to "assets".
  void Refresh();
  // The next Refresh reads the lists again.
  void Invalidate() { rev_ = std::numeric_limits<uint64_t>::max(); }
  // Works the view out again, only when the list, the open sheets, the folder or the
  // search changed since the last time.
  void Filter();
  void BuildRows();
  // Replaces the asset list as a refresh would leave it, until the pipeline's revision
  // moves (benchmarks of lists no project holds).
  void SetList(std::vector<AssetInfo> list);

  const std::vector<AssetInfo>& Items() const { return items_; }
  const std::vector<std::string>& Dirs() const { return dirs_; }
  const std::vector<DirRow>& Rows() const { return rows_; }
  const std::vector<int64_t>& View() const { return view_; }
  const std::vector<std::string>& Subdirs() const { return subdirs_; }
  // Moves whenever the items or the folders are replaced.
  uint64_t Epoch() const { return listEpoch_; }
  // Moves whenever the view is worked out again.
  uint64_t ViewEpoch() const { return viewEpoch_; }
  uint64_t Refreshes() const { return dirRefreshes_; }
  const AssetInfo* Find(AssetID id) const;
  // Where the view shows the asset; -1 when it does not.
  int64_t ViewIndex(AssetID id) const;

  // ---- sprite sheets ----
  bool IsCell(AssetID id) const { return sheetOf_.contains(id); }
  // The cells of a texture's sheet; 0 for an asset that has none.
  int64_t Cells(AssetID tex) const {
    const auto it = cellsOf_.find(tex);
    return it != cellsOf_.end() ? it->second : 0;
  }
  bool SheetOpen(AssetID tex) const { return sheetOpen_.contains(tex); }
  void ToggleSheet(AssetID tex);

  // ---- the folder shown, the open folders, the search ----
  const std::string& Folder() const { return folder_; }
  void Show(std::string_view dir) { folder_.assign(dir); }
  // A folder moved from one place to another: the folder shown, if in it, goes with it.
  void Moved(const std::string& from, const std::string& to);
  std::set<std::string, std::less<>>& Expanded() { return expanded_; }
  std::string& Search() { return search_; }

 private:
  void addCells();

  Parts& p_;
  std::string folder_ = "assets";
  std::set<std::string, std::less<>> expanded_;
  std::vector<std::string> dirs_;
  std::vector<DirRow> rows_;
  std::vector<AssetInfo> items_;
  std::vector<int64_t> view_;
  std::vector<std::string> subdirs_;
  std::string search_;
  std::string query_;  // the search, trimmed and lower-cased, for Filter
  // What the view was worked out from; Filter does nothing while all of it holds. The
  // list's epoch moves whenever items or dirs are replaced, the sheets' whenever a sheet
  // is opened or closed.
  uint64_t listEpoch_ = 0, sheetEpoch_ = 0;
  struct viewInputs {
    uint64_t list = std::numeric_limits<uint64_t>::max(), sheets = 0;
    std::string folder, search;
  } viewOf_;
  uint64_t viewEpoch_ = 0;
  uint64_t rev_ = std::numeric_limits<uint64_t>::max();
  double dirsAt_ = 0;
  uint64_t dirRefreshes_ = 0;
  std::set<AssetID> sheetOpen_;
  std::map<AssetID, int64_t> cellsOf_;
  std::map<AssetID, AssetID> sheetOf_;
};

}  // namespace vorn::editor::panels::assets
