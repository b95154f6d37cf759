// The Assets panel's public face: each call handed to the part that owns it.
#include "vorn/editor/panels/assets/assets.hpp"

#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::panels::assets {

// Parts receives this panel while it is still being constructed, so it may store the reference but
// must not call the panel yet. The dependencies move into Parts, and the panel keeps no copy.
Panel::Panel(Deps d) : p_(std::make_unique<Parts>(*this, std::move(d))) {}
// Defined here, where Parts is a complete type, because the unique_ptr needs that to delete it.
Panel::~Panel() = default;

std::string Panel::Title() const { return i18n::Tr("editor.assets.title", "Assets"); }
void Panel::Draw(services::Frame& frame, Rect r) { p_->Draw(frame, r); }

std::string Panel::Folder() { return p_->list.Folder(); }
void Panel::SetFolder(std::string_view dir) { p_->SetFolder(dir); }
void Panel::Reveal(std::string_view path) { p_->Reveal(path); }
// Gives the number of selected assets, not an index or an ID.
int64_t Panel::Selected() const { return int64_t(p_->pick.Count()); }
errs::Status Panel::ReimportSelected() { return p_->edits.Reimport(); }
void Panel::StartRename() { p_->renames.Start(); }
errs::Status Panel::DuplicateSelected() { return p_->edits.Duplicate(); }
void Panel::DeleteSelected() { p_->edits.DeleteSelected(); }
errs::Status Panel::CopySelected() { return p_->edits.Copy(); }
errs::Status Panel::CutSelected() { return p_->edits.Cut(); }
errs::Status Panel::Paste(std::string_view dir) { return p_->edits.Paste(dir); }
void Panel::Relist() { p_->list.Invalidate(); }

std::vector<services::CreateAction> Panel::FileCreateActions() { return p_->create.Actions(); }
// Hands out the record the parts read through on each use, so a change made here takes effect
// without rebuilding them.
Deps& Panel::Dependencies() { return p_->d; }

AssetID Panel::Active() const { return p_->pick.Active(); }
bool Panel::HasSelection() const { return p_->pick.Count() > 0; }
std::vector<AssetID> Panel::Selection() const { return p_->pick.Selection(); }
// Without a file service nothing can be undone, and Undo then returns a default status and not an
// error.
bool Panel::CanUndo() const { return p_->d.Files != nullptr && p_->d.Files->CanUndo(); }
errs::Status Panel::Undo() {
  // The list is invalidated before the files are touched, whatever the outcome, so a failed undo
  // leads to a fresh listing as well.
  p_->list.Invalidate();
  return p_->d.Files != nullptr ? p_->d.Files->Undo() : errs::Status{};
}
uint64_t Panel::DirectoryRefreshes() const { return p_->list.Refreshes(); }
std::pair<Panel::Drawn, bool> Panel::TileRect(AssetID id) const { return p_->grid.TileRect(id); }
void Panel::DeleteNow(const std::vector<AssetID>& ids) { p_->edits.DeleteNow(ids); }
void Panel::ImportFiles(const std::vector<std::string>& paths, std::string_view dir) { p_->drops.Import(paths, dir); }
void Panel::SetTileSize(float px) { p_->grid.SetTileSize(px); }
// Writes to the same string the search field edits in Parts::Draw, so the field shows the new text
// at the next frame.
void Panel::SetSearch(std::string s) { p_->list.Search() = std::move(s); }

// This and the accessors below return references and not copies; take a copy before any call that
// may change the list.
const std::vector<AssetInfo>& Panel::Items() const { return p_->list.Items(); }
const std::vector<std::string>& Panel::Dirs() const { return p_->list.Dirs(); }
const std::vector<DirRow>& Panel::Rows() const { return p_->list.Rows(); }
const std::vector<int64_t>& Panel::View() const { return p_->list.View(); }
const std::vector<std::string>& Panel::Subdirs() const { return p_->list.Subdirs(); }
// The set is open to change: Parts adds the ancestors of a folder to it when navigating, and
// callers can open or close folders the same way.
std::set<std::string, std::less<>>& Panel::Expanded() { return p_->list.Expanded(); }
AssetID Panel::Renaming() const { return p_->renames.Asset(); }
const std::string& Panel::RenamingDir() const { return p_->renames.Dir(); }

// This and the calls below run one step on its own. Within a frame Parts::Draw refreshes the list
// before it settles the selection, so code driving the steps by hand should keep that order.
void Panel::refresh() { p_->list.Refresh(); }
void Panel::filter() { p_->list.Filter(); }
void Panel::buildRows() { p_->list.BuildRows(); }
void Panel::press(AssetID a, uint16_t mods) { p_->pick.Press(a, mods); }
// Parts::Draw makes the same call each frame with the state of drag and drop and of mouse button
// 0.
void Panel::settle(bool dragging, bool mouseDown) { p_->pick.Settle(dragging, mouseDown); }
bool Panel::accepts(const ui::dnd::Payload& p, std::string_view target) const { return p_->drops.Accepts(p, target); }
void Panel::moveInto(const std::vector<core::context::AssetPayload>& items, const std::vector<std::string>& dirs,
                     std::string_view target) {
  p_->drops.MoveInto(items, dirs, target);
}
void Panel::commitRename(AssetID id, std::string_view text) { p_->renames.Commit(id, text); }
void Panel::commitDirRename(std::string_view dir, std::string_view text) { p_->renames.CommitDir(dir, text); }
void Panel::newFolder(std::string_view parent) { p_->create.NewFolder(parent); }
void Panel::deleteDir(std::string_view dir) { p_->edits.DeleteDir(dir); }
// Taken by value and moved on, so a caller that passes a temporary avoids a copy of the list.
void Panel::SetList(std::vector<AssetInfo> list) { p_->list.SetList(std::move(list)); }

}  // namespace vorn::editor::panels::assets
