// The Assets panel's listing: the refresh from the pipeline and the preview service's
// source files, the sheet cells, the grid's view, the tree rows.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/panels/assets/internal.hpp"

namespace vorn::editor::panels::assets {

namespace strs = vorn::core::strs;

namespace {

// Whether a lower-cased query occurs in a path, compared without case and without copying.
bool assetsContainsLower(std::string_view path, std::string_view q) {
  if (q.size() > path.size()) return false;
  // Only the path is folded, so the query must come lower-cased. "hero" in "a/Hero" is tried at
  // starts 0 to 2 and matches at 2.
  for (size_t i = 0; i + q.size() <= path.size(); ++i) {
    size_t k = 0;
    while (k < q.size() && strs::LowerASCII(path[i + k]) == q[k]) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

}  // namespace

bool ValidName(std::string_view name) {
  // The leading dot rules out "." and ".." as well as dotted names.
  if (name.empty() || name.front() == '.') return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

std::string_view ParentOf(std::string_view path) {
  // "a/b/c" gives "a/b", "a" gives ".", and "." gives itself, so a loop that climbs must stop at
  // ".". The result mostly points into the path and must not outlive it.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
}

bool SourceFolder(std::string_view dir) { return dir == "." || dir == "native" || dir.starts_with("native/"); }

Listing::Listing(Parts& p) : p_(p) { expanded_ = {"assets", "scenes", "scripts", "prefabs"}; }

void Listing::Refresh() {
  auto* pipe = p_.d.Pipeline;
  if (pipe == nullptr) return;
  const uint64_t r = pipe->Revision();
  // Invalidate sets rev_ to the largest value, so the revision differs here and the lists are read
  // again.
  if (r != rev_ || p_.now - dirsAt_ > 2) {
    // A pass due to time alone reads the folders again and keeps the items, unless the source
    // files changed.
    bool rebuild = r != rev_;
    rev_ = r;
    dirsAt_ = p_.now;
    const std::vector<std::string> before = std::exchange(dirs_, pipe->Dirs());
    std::vector<AssetInfo> sources;
    if (p_.d.Thumbs != nullptr) {
      if (p_.d.Thumbs->RefreshSources()) rebuild = true;
      sources = p_.d.Thumbs->SourceFiles();
      for (const auto& s : sources) {
        std::string_view dir = ParentOf(s.Path);
        // Adds every missing parent up to the root: "art/ui/x.psd" brings "art/ui", "art" and ".".
        // The search is linear because appending breaks the sorted order until the sort below.
        for (;;) {
          if (std::find(dirs_.begin(), dirs_.end(), dir) == dirs_.end()) dirs_.emplace_back(dir);
          if (dir == ".") break;
          dir = ParentOf(dir);
        }
      }
      std::sort(dirs_.begin(), dirs_.end());
    }
    if (rebuild) {
      items_ = pipe->Assets();
      items_.insert(items_.end(), std::make_move_iterator(sources.begin()), std::make_move_iterator(sources.end()));
      addCells();
      p_.pick.Prune();
    }
    // A timed pass that finds the same folders leaves the epoch alone, so Filter keeps its view.
    if (rebuild || dirs_ != before) ++listEpoch_;
    ++dirRefreshes_;
  }
  // Checked on each call, not only after a read, since the folder shown can change in between.
  if (dirs_.empty() || std::binary_search(dirs_.begin(), dirs_.end(), folder_)) return;
  const bool hasAssets = std::binary_search(dirs_.begin(), dirs_.end(), std::string("assets"));
  folder_ = hasAssets ? std::string("assets") : dirs_.front();
}

void Listing::addCells() {
  cellsOf_.clear();
  sheetOf_.clear();
  // The count is taken first: the loop appends cells to the list it walks and must not visit them.
  const size_t n = items_.size();
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    if (items_[i].Kind != "texture") continue;
    auto meta = p_.d.Pipeline->MetaOf(items_[i].ID);
    if (!meta || meta->Subs.empty()) continue;
    // The ID and path are copied because push_back may move the items and leave references
    // dangling.
    const AssetID tex = items_[i].ID;
    const std::string base = items_[i].Path;
    cellsOf_[tex] = int64_t(meta->Subs.size());
    for (const auto& sub : meta->Subs) {
      AssetInfo cell;
      cell.ID = sub.ID;
      cell.Path = base + "#" + sub.Name;
      cell.Name = sub.Name;
      cell.Kind = "spriteregion";
      sheetOf_[cell.ID] = tex;
      items_.push_back(std::move(cell));
      any = true;
    }
  }
  // A cell's path extends its texture's, "hero.png#idle" after "hero.png", so sorting by path puts
  // it behind its texture.
  if (any)
    std::stable_sort(items_.begin(), items_.end(),
                     [](const AssetInfo& a, const AssetInfo& b) { return a.Path < b.Path; });
}

void Listing::SetList(std::vector<AssetInfo> list) {
  items_ = std::move(list);
  ++listEpoch_;
}

void Listing::Filter() {
  // The stored list epoch starts at the largest value, so the first call always builds the view.
  if (viewOf_.list == listEpoch_ && viewOf_.sheets == sheetEpoch_ && viewOf_.folder == folder_ &&
      viewOf_.search == search_)
    return;
  viewOf_.list = listEpoch_;
  viewOf_.sheets = sheetEpoch_;
  viewOf_.folder.assign(folder_);
  viewOf_.search.assign(search_);
  ++viewEpoch_;
  view_.clear();
  subdirs_.clear();
  query_.clear();
  strs::AppendLowerASCII(query_, strs::TrimSpace(search_));
  if (query_.empty()) {
    // The root is its own parent, so without the first test "." would list itself as a subfolder.
    for (const auto& dir : dirs_)
      if (dir != folder_ && ParentOf(dir) == folder_) subdirs_.push_back(dir);
    for (size_t i = 0; i < items_.size(); ++i) {
      const auto& e = items_[i];
      if (auto it = sheetOf_.find(e.ID); it != sheetOf_.end()) {
        if (!sheetOpen_.contains(it->second)) continue;
        // A cell's path is its texture's followed by "#": its folder is the texture's.
        if (ParentOf(e.Path.substr(0, e.Path.rfind('#'))) == folder_) view_.push_back(int64_t(i));
        continue;
      }
      if (ParentOf(e.Path) == folder_) view_.push_back(int64_t(i));
    }
    return;
  }
  // A search covers the items of all folders, the cells of closed sheets too, and shows no
  // subfolders.
  for (size_t i = 0; i < items_.size(); ++i)
    if (assetsContainsLower(items_[i].Path, query_)) view_.push_back(int64_t(i));
}

void Listing::BuildRows() {
  rows_.clear();
  for (size_t i = 0; i < dirs_.size(); ++i) {
    const std::string& p = dirs_[i];
    bool visible = true;
    // Every parent below the root must be open: "assets/ui/icons" needs both "assets/ui" and
    // "assets".
    for (std::string_view up = ParentOf(p); visible && up != "."; up = ParentOf(up))
      visible = expanded_.contains(up);
    if (!visible) continue;
    DirRow row;
    row.Path = p;
    row.Depth = p == "." ? 0 : int64_t(std::count(p.begin(), p.end(), '/'));
    // The scan can't stop at the next entry: "a-b" sorts between "a" and "a/c".
    for (size_t k = i + 1; k < dirs_.size() && !row.Has; ++k)
      row.Has = paths::Under(dirs_[k], p);
    rows_.push_back(std::move(row));
  }
}

const AssetInfo* Listing::Find(AssetID id) const {
  // The pointer is into items_ and dies when a refresh replaces them.
  for (const auto& e : items_)
    if (e.ID == id) return &e;
  return nullptr;
}

int64_t Listing::ViewIndex(AssetID id) const {
  for (size_t i = 0; i < view_.size(); ++i)
    if (items_[size_t(view_[i])].ID == id) return int64_t(i);
  return -1;
}

void Listing::ToggleSheet(AssetID tex) {
  if (!sheetOpen_.erase(tex)) sheetOpen_.insert(tex);
  ++sheetEpoch_;
}

void Listing::Moved(const std::string& from, const std::string& to) {
  // With "a/b" moved to "x", a shown "a/b/c" becomes "x/c"; "a/bc" stays.
  if (folder_ == from || paths::Under(folder_, from)) folder_ = to + folder_.substr(from.size());
}

}  // namespace vorn::editor::panels::assets
