/*
 * Draws the favourites as one row per stored item and turns clicks into calls that open or remove
 * one. A draw takes the store's items anew, and the row callback describes an item, paints it and
 * notes whether its body or its close button was hit. The noted index is acted on after the list
 * has been drawn, so the items are not changed while rows are still being laid out. Failures of
 * either action become notices when that dependency is set.
 */
#include "vorn/editor/panels/favorites/favorites.hpp"

#include <algorithm>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::favorites {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

// Looks the kind up in a small table; a kind that is not listed, such as "audio", gets the texture
// icon.
std::string_view KindIcon(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> icons[] = {
      {"data", "file.data"},   {"mesh", "file.mesh"},     {"scene", "file.scene"},
      {"table", "file.table"}, {"prefab", "file.prefab"}, {"script", "file.script"}};
  for (auto [k, icon] : icons)
    if (k == kind) return icon;
  return "file.texture";
}

std::string Panel::Title() const { return i18n::Tr("editor.favorites.title", "Favorites"); }

void Panel::Draw(services::Frame& frame, Rect r) {
  if (d.Store == nullptr) return;
  auto& c = *frame.UI;
  const auto& th = c.Theme;
  const ui::core::RegionScope region(c, r);
  const auto& items = d.Store->Items();
  if (items.empty()) {
    widgets::LabelWrapped(c,
                          i18n::Tr("editor.favorites.nothing_here_yet_add_assets",
                                   "Nothing here yet. Add assets from their menu, nodes from the Hierarchy menu and "
                                   "actions with Ctrl+D in the command palette."),
                          true);
    return;
  }
  const float top = c.Cursor().Y;
  int64_t open = -1, remove = -1;
  const uint64_t rowBase = c.ID("row");
  widgets::VirtualList(c, c.ID("list"), {r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)}, int64_t(items.size()),
                       th.RowHeight + 2, scroll, [&](int64_t i, Rect rr) {
                         const fav::Item& it = items[size_t(i)];
                         const fav::Description desc = fav::Describe(d.Env, it);
                         std::string_view icon = desc.Icon;
                         std::pair<ctxns::Pipeline::EntryInfo, bool> entry{};
                         // Items of kind 0 may take their icon from the pipeline's entry; when no
                         // entry is found, the icon from the description stays.
                         if (it.Kind == 0 && d.Env.Pipeline != nullptr) entry = d.Env.Pipeline->Entry(it.Asset);
                         if (entry.second) icon = KindIcon(entry.first.Kind);
                         const uint64_t id = ui::core::IDSeq(rowBase, i);
                         // The clickable body ends 2 units before the square close button, so
                         // removing a row does not also open it: a row 300 wide and 22 high has
                         // its body from 0 to 276 and its button from 278.
                         const Rect body{rr.X, rr.Y, rr.W - rr.H - 2, rr.H};
                         if (c.Clicked(id, body)) open = i;
                         if (c.Hot() == id) c.Rect(rr, th.WidgetHot);
                         const auto text = desc.Exists ? th.Text : th.TextDisabled;
                         const auto dim = desc.Exists ? th.TextDim : th.TextDisabled;
                         widgets::IconAt(c, icon, {rr.X + 4, rr.Y + (rr.H - 16) / 2, 16, 16}, dim);
                         c.PushClip(body);
                         const float lh = c.Font() != nullptr ? c.LineHeight() : 0;
                         const float ty = rr.Y + (rr.H - lh) / 2;
                         c.Text(desc.Title, rr.X + 26, ty, text);
                         const float tw = c.Font() != nullptr ? c.TextSize(desc.Title).X : 0;
                         c.Text(desc.Detail, rr.X + 38 + tw, ty, dim);
                         c.PopClip();
                         if (widgets::IconButtonRect(c, ui::core::IDSeq(id, 1), "ui.close", {rr.X + rr.W - rr.H, rr.Y, rr.H, rr.H}))
                           remove = i;
                       });
  if (open >= 0)
    if (auto st = fav::Open(d.Env, items[size_t(open)]); !st && d.Notices != nullptr)
      d.Notices->Notify(ctxns::LevelInfo, st.error().Text());
  if (remove >= 0) {
    // A copy, because Remove changes the store's list and a reference into it could dangle during
    // the call.
    const fav::Item it = items[size_t(remove)];
    if (auto st = d.Store->Remove(it); !st && d.Notices != nullptr) d.Notices->Notify(ctxns::LevelError, st.error().Text());
  }
}

}  // namespace vorn::editor::panels::favorites
