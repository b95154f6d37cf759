// The Assets panel's record: the notices, the selection and the folder navigation.
#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/internal.hpp"

namespace vorn::editor::panels::assets {

Parts::Parts(Panel& o, Deps deps) : owner(o), d(std::move(deps)), list(*this) {}

void Parts::notify(int level, std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(core::context::Level(level), std::move(text));
}

void Parts::report(const errs::Error& e) {
  if (e) notify(core::context::LevelError, e.Text());
}

void Parts::reportStatus(const errs::Status& s) {
  if (!s) report(s.error());
}

void Parts::prune() {
  sel.eraseIf([this](const AssetID& id) { return list.Find(id) == nullptr; });
  if (!active.IsZero() && list.Find(active) == nullptr) active = {};
  VORN_VALIDATE(std::all_of(sel.begin(), sel.end(), [this](const AssetID& id) { return list.Find(id) != nullptr; }));
}

void Parts::selectOnly(AssetID id) {
  sel.clear();
  if (!id.IsZero()) sel.insert(id);
  active = anchor = id;
}

void Parts::selectList(const std::vector<AssetID>& ids) {
  sel.clear();
  sel.insert(ids.begin(), ids.end());
  active = ids.empty() ? AssetID{} : ids.back();
  anchor = scrollTo = ids.empty() ? AssetID{} : ids.front();
}

void Parts::press(AssetID a, uint16_t mods) {
  selDir.clear();
  const bool shift = (mods & 1) != 0, ctrl = (mods & 2) != 0;
  if (ctrl) {
    if (sel.erase(a) > 0) {
      if (active == a) active = {};
    } else {
      sel.insert(a);
      active = a;
    }
    anchor = a;
  } else if (shift) {
    selectRange(a);
  } else if (sel.contains(a) && sel.size() > 1) {
    // A press on a multiple selection keeps it, so that a drag carries all of it.
    pending = active = a;
  } else {
    selectOnly(a);
  }
  inspectPending = true;
}

void Parts::selectRange(AssetID a) {
  const int64_t i = list.ViewIndex(anchor), j = list.ViewIndex(a);
  if (i < 0 || j < 0) {
    selectOnly(a);
    return;
  }
  sel.clear();
  for (int64_t k = std::min(i, j); k <= std::max(i, j); ++k) sel.insert(list.Items()[size_t(list.View()[size_t(k)])].ID);
  active = a;
}

void Parts::settle(bool dragging, bool mouseDown) {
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

void Parts::inspectActive() {
  if (!d.Inspect) return;
  const AssetInfo* e = list.Find(active);
  if (e != nullptr && sel.size() == 1 && (e->Kind == "data" || (d.Viewable && d.Viewable(e->Kind))))
    d.Inspect(e->ID);
  else
    d.Inspect({});
}

std::vector<AssetID> Parts::Selection() const {
  std::vector<AssetID> out;
  for (const auto& e : list.Items())
    if (sel.contains(e.ID)) out.push_back(e.ID);
  return out;
}

std::vector<AssetID> Parts::fileSelection() const {
  std::vector<AssetID> out;
  for (const auto& e : list.Items())
    if (sel.contains(e.ID) && e.Kind != "editor.source" && !list.IsCell(e.ID)) out.push_back(e.ID);
  return out;
}

void Parts::enter(std::string_view dir) {
  list.Show(dir);
  list.Expanded().emplace(ParentOf(dir));
  gridScroll = 0;
  selDir.clear();
}

void Parts::SetFolder(std::string_view dir) {
  if (dir.empty() || dir == list.Folder()) return;
  for (std::string_view up = ParentOf(dir); up != "." && !up.empty(); up = ParentOf(up)) list.Expanded().emplace(up);
  enter(dir);
}

void Parts::Reveal(std::string_view path) {
  if (d.Pipeline == nullptr) return;
  list.Refresh();
  list.Search().clear();
  gridScroll = 0;
  for (const auto& e : list.Items())
    if (e.Path == path) {
      selectOnly(e.ID);
      scrollTo = e.ID;
      break;
    }
  if (std::binary_search(list.Dirs().begin(), list.Dirs().end(), path))
    list.Show(path);
  else
    list.Show(ParentOf(path));
  for (std::string_view up = list.Folder(); up != "." && !up.empty(); up = ParentOf(up)) list.Expanded().emplace(up);
}

std::pair<Panel::Drawn, bool> Parts::TileRect(AssetID id) const {
  for (const auto& t : drawn)
    if (t.ID == id) return {t, true};
  return {{}, false};
}

bool Parts::CanUndo() const { return d.Files != nullptr && d.Files->CanUndo(); }

bool Parts::CanRedo() const { return d.Files != nullptr && d.Files->CanRedo(); }

errs::Status Parts::Undo() {
  list.Invalidate();
  return d.Files != nullptr ? d.Files->Undo() : errs::Status{};
}

errs::Status Parts::Redo() {
  list.Invalidate();
  return d.Files != nullptr ? d.Files->Redo() : errs::Status{};
}

void Parts::SetTileSize(float px) {
  tile = px;
  scrollTo = active;
}

}  // namespace vorn::editor::panels::assets
