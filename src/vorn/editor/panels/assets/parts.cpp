// The Assets panel's record: the notices and the folder navigation.
#include <algorithm>

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/internal.hpp"

namespace vorn::editor::panels::assets {

Parts::Parts(Panel& o, Deps deps) : owner(o), d(std::move(deps)), list(*this), pick(*this), paint(*this), menus(*this), renames(*this), edits(*this), create(*this), drops(*this) {}

void Parts::notify(int level, std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(core::context::Level(level), std::move(text));
}

void Parts::report(const errs::Error& e) {
  if (e) notify(core::context::LevelError, e.Text());
}

void Parts::reportStatus(const errs::Status& s) {
  if (!s) report(s.error());
}

void Parts::enter(std::string_view dir) {
  list.Show(dir);
  list.Expanded().emplace(ParentOf(dir));
  gridScroll = 0;
  pick.PickDir({});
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
      pick.Only(e.ID);
      pick.ScrollTo(e.ID);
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
  pick.ScrollTo(pick.Active());
}

}  // namespace vorn::editor::panels::assets
