// The Assets panel's lists and selection: the refresh from the pipeline and the preview
// service's source files, the sheet cells, the grid's view, the tree rows, pressing,
// settling and folder navigation.
#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/panels/assets/paths.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::assets {

namespace strs = vorn::core::strs;

namespace {

// Whether a lower-cased query occurs in a path, compared without case and without copying.
bool assetsContainsLower(std::string_view path, std::string_view q) {
  if (q.size() > path.size()) return false;
  // An empty query matches at i = 0, even in an empty path. The bound is a sum, so nothing is
  // subtracted from an unsigned size.
  for (size_t i = 0; i + q.size() <= path.size(); ++i) {
    size_t k = 0;
    while (k < q.size() && strs::LowerASCII(path[i + k]) == q[k]) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

}  // namespace

// Accepts a single path component: "icon.png" passes, while "a/b", "a\b", "..", ".hidden" and the
// empty name fail. The test on the first character is what keeps "." and ".." out.
bool ValidName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// "a/b/c" gives "a/b", "a" gives "." and "." gives itself, so an upward walk must stop at ".". The
// result points into the argument and lives no longer than it does.
std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
}

// The slash in the prefix keeps a sibling such as "native2" from counting as part of "native".
bool SourceFolder(std::string_view dir) { return dir == "." || dir == "native" || dir.starts_with("native/"); }

// These folders start open in the tree. The root needs no entry, because buildRows stops its walk
// at "." without asking for it.
Panel::Panel(Deps deps) : d(std::move(deps)) { expanded = {"assets", "scenes", "scripts", "prefabs"}; }
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.assets.title", "Assets"); }

void Panel::notify(int level, std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(core::context::Level(level), std::move(text));
}
void Panel::report(const errs::Error& e) {
  if (e) notify(core::context::LevelError, e.Text());
}
void Panel::reportStatus(const errs::Status& s) {
  if (!s) report(s.error());
}

// The folders are reread when the pipeline's revision changes or when now is more than 2 past the
// last read. The costlier asset list is rebuilt only for a new revision or changed source files.
void Panel::refresh() {
  auto* pipe = d.Pipeline;
  if (pipe == nullptr) return;
  const uint64_t r = pipe->Revision();
  if (r != rev || now - dirsAt > 2) {
    bool rebuild = r != rev;
    rev = r;
    dirsAt = now;
    // The old folders are kept for the comparison below, which notices a folder added or removed
    // while the revision stayed the same.
    const std::vector<std::string> before = std::exchange(dirs, pipe->Dirs());
    std::vector<AssetInfo> sources;
    if (d.Thumbs != nullptr) {
      if (d.Thumbs->RefreshSources()) rebuild = true;
      sources = d.Thumbs->SourceFiles();
      for (const auto& s : sources) {
        // Adds every ancestor of the source file that is not listed yet: "native/a/b.cpp" brings
        // in "native/a", "native" and ".". ParentOf ends at ".", which ends the loop.
        std::string_view dir = ParentOf(s.Path);
        for (;;) {
          if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.emplace_back(dir);
          if (dir == ".") break;
          dir = ParentOf(dir);
        }
      }
      // The binary searches below and the forward scan in buildRows need sorted folders. Without
      // the preview service the pipeline's own order is used as it comes.
      std::sort(dirs.begin(), dirs.end());
    }
    if (rebuild) {
      items = pipe->Assets();
      // The source entries are moved from here on, so the folder walk over them has to come first.
      items.insert(items.end(), std::make_move_iterator(sources.begin()), std::make_move_iterator(sources.end()));
      addCells();
      stacks.clear();
      // Pruning comes after addCells, otherwise each selected sheet cell would be missing from the
      // items and drop out of the selection.
      prune();
    }
    if (rebuild || dirs != before) ++listEpoch;
    ++dirRefreshes;
  }
  // When the shown folder has vanished, the panel falls back to "assets", or to the first folder
  // if that is gone too. With no folders at all the old name stays.
  if (dirs.empty() || std::binary_search(dirs.begin(), dirs.end(), folder)) return;
  folder = std::binary_search(dirs.begin(), dirs.end(), std::string("assets")) ? std::string("assets") : dirs.front();
}

void Panel::addCells() {
  cellsOf.clear();
  sheetOf.clear();
  // The count is fixed before the loop, since cells are appended to the same vector and must not
  // be visited themselves.
  const size_t n = items.size();
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    if (items[i].Kind != "texture") continue;
    auto meta = d.Pipeline->MetaOf(items[i].ID);
    if (!meta || meta->Subs.empty()) continue;
    // The ID and path are copied because push_back below can reallocate items, which would leave a
    // reference to the texture dangling.
    const AssetID tex = items[i].ID;
    const std::string base = items[i].Path;
    cellsOf[tex] = int64_t(meta->Subs.size());
    for (const auto& sub : meta->Subs) {
      AssetInfo cell;
      cell.ID = sub.ID;
      cell.Path = base + "#" + sub.Name;
      cell.Name = sub.Name;
      cell.Kind = "spriteregion";
      sheetOf[cell.ID] = tex;
      items.push_back(std::move(cell));
      any = true;
    }
  }
  // A texture's path is a prefix of its cells' paths, so the texture sorts before them. Cells end
  // up ordered by path, and only equal paths keep the order of the sheet's metadata.
  if (any) std::stable_sort(items.begin(), items.end(), [](const AssetInfo& a, const AssetInfo& b) { return a.Path < b.Path; });
}

void Panel::prune() {
  // The anchor may still name a removed asset: selectRange then finds no index for it and selects
  // just the pressed one.
  sel.eraseIf([this](const AssetID& id) { return find(id) == nullptr; });
  if (!active.IsZero() && find(active) == nullptr) active = {};
  VORN_VALIDATE(std::all_of(sel.begin(), sel.end(), [this](const AssetID& id) { return find(id) != nullptr; }));
}

void Panel::filter() {
  // The view is rebuilt only when one of its four inputs changed. Code that changes the items,
  // folders or open sheets must therefore raise the matching epoch, or the grid keeps stale
  // indices.
  if (viewOf.list == listEpoch && viewOf.sheets == sheetEpoch && viewOf.folder == folder && viewOf.search == search)
    return;
  viewOf.list = listEpoch;
  viewOf.sheets = sheetEpoch;
  viewOf.folder.assign(folder);
  viewOf.search.assign(search);
  ++viewEpoch;
  view.clear();
  subdirs.clear();
  query.clear();
  strs::AppendLowerASCII(query, strs::TrimSpace(search));
  if (query.empty()) {
    // The root is its own parent, so without the first test "." would be listed as a subfolder of
    // itself.
    for (const auto& dir : dirs)
      if (dir != folder && ParentOf(dir) == folder) subdirs.push_back(dir);
    for (size_t i = 0; i < items.size(); ++i) {
      const auto& e = items[i];
      if (auto it = sheetOf.find(e.ID); it != sheetOf.end()) {
        if (!sheetOpen.contains(it->second)) continue;
        // A cell's path is its texture's followed by "#": its folder is the texture's.
        if (ParentOf(e.Path.substr(0, e.Path.rfind('#'))) == folder) view.push_back(int64_t(i));
        continue;
      }
      if (ParentOf(e.Path) == folder) view.push_back(int64_t(i));
    }
    return;
  }
  // A search covers all folders and includes cells of closed sheets; subdirs stays empty, so no
  // folder tiles mix with the hits.
  for (size_t i = 0; i < items.size(); ++i)
    if (assetsContainsLower(items[i].Path, query)) view.push_back(int64_t(i));
}

void Panel::buildRows() {
  rows.clear();
  for (size_t i = 0; i < dirs.size(); ++i) {
    const std::string& p = dirs[i];
    bool visible = true;
    // A row shows only if every ancestor below the root is expanded; one closed folder hides its
    // whole subtree.
    for (std::string_view up = ParentOf(p); visible && up != "."; up = ParentOf(up))
      visible = expanded.contains(up);
    if (!visible) continue;
    DirRow row;
    row.Path = p;
    // Depth is the number of slashes: "assets" is 0 and "assets/ui" is 1. The root shares depth 0
    // with the top folders.
    row.Depth = p == "." ? 0 : int64_t(std::count(p.begin(), p.end(), '/'));
    // In sorted order a folder comes before the paths that extend it, so looking at later entries
    // is enough to learn whether it has children.
    for (size_t k = i + 1; k < dirs.size() && !row.Has; ++k)
      row.Has = paths::Under(dirs[k], p);
    rows.push_back(std::move(row));
  }
}

// The pointer leads into items and is good only until that vector next changes; null means the
// asset is not listed.
const AssetInfo* Panel::find(AssetID id) const {
  for (const auto& e : items)
    if (e.ID == id) return &e;
  return nullptr;
}

// Returns a position in the filtered view, not in items, or -1 when the asset is filtered out.
int64_t Panel::viewIndex(AssetID id) const {
  for (size_t i = 0; i < view.size(); ++i)
    if (items[size_t(view[i])].ID == id) return int64_t(i);
  return -1;
}

void Panel::selectOnly(AssetID id) {
  sel.clear();
  if (!id.IsZero()) sel.insert(id);
  active = anchor = id;
}

// The last asset becomes active, while the first becomes the anchor and the scroll target. An
// empty list clears all three.
void Panel::selectList(const std::vector<AssetID>& ids) {
  sel.clear();
  sel.insert(ids.begin(), ids.end());
  active = ids.empty() ? AssetID{} : ids.back();
  anchor = scrollTo = ids.empty() ? AssetID{} : ids.front();
}

void Panel::press(AssetID a, uint16_t mods) {
  selDir.clear();
  // Ctrl is tested first and wins when both modifiers are held.
  const bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
  if (ctrl) {
    if (sel.erase(a) > 0) {
      if (active == a) active = {};
    } else {
      sel.insert(a);
      active = a;
    }
    // The anchor moves even when the press removed the asset, so a following shift press measures
    // its range from here.
    anchor = a;
  } else if (shift) {
    selectRange(a);
  } else if (sel.contains(a) && sel.size() > 1) {
    // A press on a multiple selection keeps it, so that a drag carries all of it.
    pending = active = a;
  } else {
    selectOnly(a);
  }
  // Inspection waits for settle, so that starting a drag does not change what is inspected.
  inspectPending = true;
}

void Panel::selectRange(AssetID a) {
  const int64_t i = viewIndex(anchor), j = viewIndex(a);
  if (i < 0 || j < 0) {
    selectOnly(a);
    return;
  }
  sel.clear();
  // With the anchor at view index 5 and a press at 2, entries 2 to 5 are selected. The anchor
  // stays put, so the next shift press spans from the same end.
  for (int64_t k = std::min(i, j); k <= std::max(i, j); ++k) sel.insert(items[size_t(view[size_t(k)])].ID);
  active = a;
}

void Panel::settle(bool dragging, bool mouseDown) {
  // A drag cancels both the pending collapse to one asset and the inspection. Otherwise they wait
  // until the button is up, and the collapse goes first because inspectActive looks at the
  // selection's size.
  if (dragging) {
    pending = {};
    inspectPending = false;
    return;
  }
  if (mouseDown) return;
  if (!pending.IsZero()) {
    selectOnly(pending);
    pending = {};
  }
  if (inspectPending) {
    inspectPending = false;
    inspectActive();
  }
}

// Only a single selected asset of a suitable kind is inspected; in other cases an empty ID is
// passed on to clear the last one.
void Panel::inspectActive() {
  if (!d.Inspect) return;
  const AssetInfo* e = find(active);
  if (e != nullptr && sel.size() == 1 && (e->Kind == "data" || (d.Viewable && d.Viewable(e->Kind))))
    d.Inspect(e->ID);
  else
    d.Inspect({});
}

// The result follows the order of items, not the order of selecting.
std::vector<AssetID> Panel::Selection() const {
  std::vector<AssetID> out;
  for (const auto& e : items)
    if (sel.contains(e.ID)) out.push_back(e.ID);
  return out;
}

// Leaves out source files and sheet cells; a cell is only a part of its texture's file.
std::vector<AssetID> Panel::fileSelection() const {
  std::vector<AssetID> out;
  for (const auto& e : items)
    if (sel.contains(e.ID) && e.Kind != "editor.source" && !isCell(e.ID)) out.push_back(e.ID);
  return out;
}

void Panel::enter(std::string_view dir) {
  folder.assign(dir);
  expanded.emplace(ParentOf(dir));
  gridScroll = 0;
  selDir.clear();
}

void Panel::SetFolder(std::string_view dir) {
  if (dir.empty() || dir == folder) return;
  for (std::string_view up = ParentOf(dir); up != "." && !up.empty(); up = ParentOf(up)) expanded.emplace(up);
  enter(dir);
}

void Panel::Reveal(std::string_view path) {
  if (d.Pipeline == nullptr) return;
  // Refreshing first lets an asset that was just written be found. An unknown path leaves the
  // selection alone, yet the folder still changes.
  refresh();
  search.clear();
  gridScroll = 0;
  for (const auto& e : items)
    if (e.Path == path) {
      selectOnly(e.ID);
      scrollTo = e.ID;
      break;
    }
  if (std::binary_search(dirs.begin(), dirs.end(), path))
    folder.assign(path);
  else
    folder.assign(ParentOf(path));
  for (std::string_view up = folder; up != "." && !up.empty(); up = ParentOf(up)) expanded.emplace(up);
}

void Panel::ToggleSheet(AssetID id) {
  if (!sheetOpen.erase(id)) sheetOpen.insert(id);
  // Without the new epoch filter would see unchanged inputs and keep the old view.
  ++sheetEpoch;
}

std::pair<Panel::Drawn, bool> Panel::TileRect(AssetID id) const {
  for (const auto& t : drawn)
    if (t.ID == id) return {t, true};
  return {{}, false};
}

bool Panel::CanUndo() const { return d.Files != nullptr && d.Files->CanUndo(); }
bool Panel::CanRedo() const { return d.Files != nullptr && d.Files->CanRedo(); }
errs::Status Panel::Undo() {
  invalidate();
  return d.Files != nullptr ? d.Files->Undo() : errs::Status{};
}
errs::Status Panel::Redo() {
  invalidate();
  return d.Files != nullptr ? d.Files->Redo() : errs::Status{};
}

void Panel::SetTileSize(float px) {
  tile = px;
  // A new size moves the tiles, so a scroll to the active asset is requested.
  scrollTo = active;
}

}  // namespace vorn::editor::panels::assets
