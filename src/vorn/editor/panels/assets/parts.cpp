// The Assets panel's record: the frame, the notices and the folder navigation.
#include <algorithm>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace widgets = vorn::ui::widgets;

// Each part receives the record while other members may not exist yet, so a part's constructor may
// only keep the reference, as Painter and Menus do. Members are built in the order of their
// declaration, whatever the order here.
Parts::Parts(Panel& o, Deps deps)
    : owner(o),
      d(std::move(deps)),
      list(*this),
      pick(*this),
      paint(*this),
      menus(*this),
      renames(*this),
      edits(*this),
      create(*this),
      drops(*this),
      tree(*this),
      grid(*this) {}

void Parts::Draw(services::Frame& frame, Rect r) {
  // The frame is stored before anything is drawn because the parts read it from the record;
  // Painter takes its UI from here.
  f = frame;
  now = frame.Now;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  if (d.Pipeline == nullptr) {
    c.TextIn(i18n::Tr("editor.assets.asset_pipeline_is_not_available", "Asset pipeline is not available"),
             ui::core::AlignCenter, r, th.TextDisabled);
    return;
  }
  // The menus' identifiers are made inside the panel's region, before anything below can open one.
  menus.Begin();
  list.Refresh();
  pick.Settle(f.DnD != nullptr && f.DnD->Active(), c.MouseDown(0));
  const Rect bar = c.Cursor().Next(th.RowHeight);
  const float w0 = bar.W, rh = bar.H;
  // With a bar 400 wide and rows 24 high, the size buttons take 84, New Folder 100 and the search
  // field 208, with gaps of 4. Below 300 the folder button shrinks to a "+", and below 260 the
  // size buttons go.
  const float fs = w0 >= 260 ? 3 * (rh + 4) : 0;
  const bool wide = w0 >= 300;
  const float bw = wide ? 100 : rh;
  widgets::SearchField(c, c.ID("search"), &list.Search(), {bar.X, bar.Y, std::max(0.0f, w0 - bw - fs - 8), rh});
  if (fs > 0) grid.SizeButtons({bar.X + w0 - bw - fs - 4, bar.Y, fs, rh});
  const uint64_t nf = c.ID("newdir");
  const std::string_view nfLabel = i18n::Lookup("editor.assets.new_folder", "New Folder");
  if (widgets::ButtonRect(c, nf, wide ? nfLabel : std::string_view("+"), {bar.X + w0 - bw, bar.Y, bw, rh}))
    create.NewFolder(list.Folder());
  widgets::TooltipAfter(c, nf, nfLabel, 0.5);
  const float top = bar.Y + rh + th.Spacing;
  const Rect body{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  // A narrow panel drops the tree and gives the grid all the room.
  if (r.W < 260) {
    grid.Draw(body);
  } else {
    auto [left, right] = widgets::Splitter(c, c.ID("split"), false, tree.Split(), body);
    tree.Draw(left);
    grid.Draw(right);
  }
  // Comes after the tree and the grid, so a menu they open in this frame is drawn in it too.
  menus.Draw();
}

void Parts::notify(int level, std::string text) {
  if (d.Notices != nullptr) d.Notices->Notify(core::context::Level(level), std::move(text));
}

void Parts::report(const errs::Error& e) {
  if (e) notify(core::context::LevelError, e.Text());
}

void Parts::reportStatus(const errs::Status& s) {
  if (!s) report(s.error());
}

// Opens only the direct parent in the tree; SetFolder opens the higher ancestors before calling
// this.
void Parts::enter(std::string_view dir) {
  list.Show(dir);
  list.Expanded().emplace(ParentOf(dir));
  grid.Home();
  pick.PickDir({});
}

void Parts::SetFolder(std::string_view dir) {
  // Choosing the current folder again does nothing, so the scroll position survives.
  if (dir.empty() || dir == list.Folder()) return;
  for (std::string_view up = ParentOf(dir); up != "." && !up.empty(); up = ParentOf(up)) list.Expanded().emplace(up);
  enter(dir);
}

void Parts::Reveal(std::string_view path) {
  if (d.Pipeline == nullptr) return;
  list.Refresh();
  // A search left in place would hide the revealed folder's own view.
  list.Search().clear();
  grid.Home();
  for (const auto& e : list.Items())
    if (e.Path == path) {
      pick.Only(e.ID);
      pick.ScrollTo(e.ID);
      break;
    }
  // The path may itself be a folder, which is then shown; otherwise its parent is. The search
  // relies on sorted folders.
  if (std::binary_search(list.Dirs().begin(), list.Dirs().end(), path))
    list.Show(path);
  else
    list.Show(ParentOf(path));
  // Starts at the folder itself, so unlike SetFolder this opens it as well as its ancestors:
  // "assets/ui" opens "assets/ui" and "assets".
  for (std::string_view up = list.Folder(); up != "." && !up.empty(); up = ParentOf(up)) list.Expanded().emplace(up);
}

}  // namespace vorn::editor::panels::assets
