// The Assets panel's folder tree.
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace widgets = vorn::ui::widgets;

void Tree::Draw(Rect r) {
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  const services::Frame& f = p_.f;
  Listing& list = p_.list;
  list.BuildRows();
  const std::string_view projectFiles = i18n::Lookup("editor.assets.project_files", "Project files");
  widgets::VirtualList(c, c.ID("tree"), r, int64_t(list.Rows().size()), th.RowHeight, scroll_, [&](int64_t i, Rect rr) {
    const DirRow& row = list.Rows()[size_t(i)];
    if (!p_.renames.Dir().empty() && row.Path == p_.renames.Dir()) {
      p_.renames.DrawDir(row, rr);
      return;
    }
    // The hash continued over the path: the same identifier as of the joined text, unjoined.
    const uint64_t id = ui::core::HashBytes(ui::core::IDOf("assets.dir/"), row.Path);
    std::string_view label = row.Path == "." ? projectFiles : paths::Last(row.Path);
    widgets::TreeRow tr;
    tr.Depth = int(row.Depth);
    tr.Label = label;
    tr.HasChildren = row.Has;
    tr.Open = list.Expanded().contains(row.Path);
    tr.Selected = row.Path == list.Folder() && list.Search().empty();
    tr.Focused = f.Focused;
    tr.Icon = "file.folder";
    const widgets::TreeResult res = widgets::TreeRowRect(c, id, rr, tr);
    if (res.Toggled || (res.DoubleClicked && row.Has)) {
      if (!list.Expanded().erase(row.Path)) list.Expanded().insert(row.Path);
    }
    if (res.Pressed && !res.Toggled) {
      list.Show(row.Path);
      p_.grid.Home();
      list.Search().clear();
    }
    if (res.RightClicked && !SourceFolder(row.Path)) p_.menus.OpenDir(row.Path);
    if (f.DnD != nullptr && c.Active() == id && !SourceFolder(row.Path) && ParentOf(row.Path) != ".") {
      AssetsPayload p;
      p.Dirs = {row.Path};
      f.DnD->Source(c, id, "assets", paths::Last(row.Path), std::move(p));
    }
    p_.drops.OnDir(row.Path, rr);
  });
}

}  // namespace vorn::editor::panels::assets
