// The Assets panel's renames in place of assets and folders.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace strs = vorn::core::strs;
namespace widgets = vorn::ui::widgets;
namespace assetops = vorn::editor::core::assetops;

void Renames::Start() {
  const Picks& pick = p_.pick;
  if (SourceFolder(pick.Dir()) && !pick.Dir().empty()) return;
  const AssetID active = pick.Active();
  const AssetInfo* e = p_.list.Find(active);
  if (e != nullptr && e->Kind == "editor.source") return;
  if (active.IsZero() || pick.Count() != 1 || !pick.Has(active)) return;
  if (p_.list.IsCell(active)) return;
  asset_ = active;
  assetStart_ = true;
}

void Renames::StartDir(std::string_view dir) {
  dir_.assign(dir);
  dirStart_ = true;
}

void Renames::Commit(AssetID id, std::string_view text) {
  const AssetInfo* e = p_.list.Find(id);
  if (e == nullptr || p_.d.Files == nullptr) return;
  std::string name(strs::TrimSpace(text));
  if (!ValidName(name)) return;
  const std::string_view ext = paths::Extension(e->Path);
  // A typed name that already ends with the extension keeps it once.
  if (!name.ends_with(ext)) name += ext;
  const std::string to = paths::Join(ParentOf(e->Path), name);
  if (to == e->Path) return;
  p_.report(FailureOf(p_.d.Files->Apply({assetops::FileOp{.ID = id, .From = e->Path, .To = to}})));
  p_.list.Invalidate();
}

void Renames::DrawAsset(const AssetInfo& e, Rect r) {
  auto& c = *p_.f.UI;
  const uint64_t id = c.ID("arename");
  if (assetStart_) {
    assetStart_ = false;
    const std::string_view base = paths::Last(e.Path);
    const std::string_view ext = paths::Extension(e.Path);
    assetText_.assign(base.substr(0, base.size() - ext.size()));
    c.SetFocus(id);
    c.EditBuffer(id, assetText_).SelectAll();
  }
  const widgets::TextEdit te = widgets::TextFieldRect(c, id, assetText_, false, r.X, r.Y, r.W, r.H);
  if (te.Committed) Commit(e.ID, assetText_);
  // A field that lost the focus to a click hands its text back on the next frame.
  if (c.Focus() != id && !c.LostFocus(id)) asset_ = {};
}

void Renames::CommitDir(std::string_view dir, std::string_view text) {
  if (p_.d.Files == nullptr) return;
  const std::string name(strs::TrimSpace(text));
  const std::string p(dir);
  const std::string to = paths::Join(ParentOf(p), name);
  if (!ValidName(name) || to == p) return;
  const errs::Status st = p_.d.Files->Apply({assetops::FileOp{.Dir = true, .From = p, .To = to}});
  if (!st) {
    p_.report(st.error());
  } else {
    p_.list.Moved(p, to);
    if (p_.list.Expanded().erase(p) > 0) p_.list.Expanded().insert(to);
  }
  p_.list.Invalidate();
}

void Renames::DrawDir(const DirRow& row, Rect r) {
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  const uint64_t id = c.ID("drename");
  const float x = r.X + float(row.Depth) * th.Indent + th.Indent + 2;
  const float w = std::max(40.0f, r.X + r.W - x - 2);
  if (dirStart_) {
    dirStart_ = false;
    dirText_.assign(paths::Last(row.Path));
    c.SetFocus(id);
    c.EditBuffer(id, dirText_).SelectAll();
  }
  const std::string dir = row.Path;
  const widgets::TextEdit te = widgets::TextFieldRect(c, id, dirText_, false, x, r.Y + 1, w, r.H - 2);
  if (te.Committed) CommitDir(dir, dirText_);
  if (c.Focus() != id && !c.LostFocus(id)) dir_.clear();
}

}  // namespace vorn::editor::panels::assets
