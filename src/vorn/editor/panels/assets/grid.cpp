// The Assets panel's tile grid: its folder and asset tiles, the size buttons and the scroll
// to a new asset.
#include <algorithm>
#include <cmath>

#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/panels/assets/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::assets {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

namespace {

// An asset tile's identifier: the same for the asset in every folder and at every scroll.
// It hashes a prefix of its own and then all sixteen bytes of the asset's id, so it meets
// another asset's or a folder tile's ("assets.tile/" and the path) no more often than a
// hash collision, and it is never 0, which the UI takes for no widget (a tile of
// identifier 0 would light as hot whenever nothing else is).
constexpr ui::core::ID kAssetTileSeed = ui::core::HashBytes(ui::core::kIDBasis, "assets.asset/");
uint64_t assetTileID(AssetID id) {
  ui::core::ID h = kAssetTileSeed;
  for (const uint64_t w : {id.Hi, id.Lo}) h = ui::core::IDSeq(ui::core::IDSeq(h, int64_t(w)), int64_t(w >> 32));
  return h != 0 ? h : kAssetTileSeed;
}

// Whether a checker pattern is drawn behind the thumbnail. The comparison is exact, and a kind not
// listed gets none.
bool assetsCheckered(std::string_view kind) {
  for (std::string_view k : {"atlaspage", "texture", "spriteregion", "audio", "prefab", "material", "shader", "anim"})
    if (kind == k) return true;
  return false;
}

// The picture scaled to fit the square keeping its aspect, centred; a picture of unknown
// size fills it.
Rect assetsFitRect(const services::TextureRegion& t, Rect sq) {
  if (t.W <= 0 || t.H <= 0) return sq;
  // The smaller of the two ratios makes both sides fit. A 200 by 100 picture in a 64 square gets
  // min(0.32, 0.64) = 0.32, so it is drawn 64 by 32 with 16 left above and below. A 16 by 16
  // picture is enlarged by 4.
  const float s = std::min(sq.W / float(t.W), sq.H / float(t.H));
  const float w = float(t.W) * s, h = float(t.H) * s;
  return {sq.X + (sq.W - w) / 2, sq.Y + (sq.H - h) / 2, w, h};
}

}  // namespace

void Grid::Draw(Rect r) {
  Listing& list = p_.list;
  Picks& pick = p_.pick;
  const Deps& d = p_.d;
  auto& c = *p_.f.UI;
  const auto& th = c.Theme;
  list.Filter();
  // tiles_ runs parallel to the view and caches what each tile needs. A new epoch means its
  // indexes may belong to other assets, so all records are thrown away; clearing before the resize
  // matters, because a resize alone would keep the old ones.
  if (tilesOf_ != list.ViewEpoch()) {
    tiles_.clear();
    tiles_.resize(list.View().size());
    tilesOf_ = list.ViewEpoch();
  }
  // Filled again by assetTile in this pass, so TileRect finds only the tiles drawn last.
  drawn_.clear();
  const float S = TileSize(), cw = S + 32;
  // At least one column, even when the panel is narrower than a tile, which also keeps the
  // divisions by cols valid. With tiles of 64, cw is 96 and a width of 500 gives 5 columns.
  const int64_t cols = std::max<int64_t>(1, int64_t(r.W / cw));
  const float rowH = S + th.RowHeight + 12;
  // Done before the list is drawn, so that the new scroll position already applies in this pass.
  if (!pick.ScrollTarget().IsZero()) scrollToTile(cols, rowH, r.H);
  overDir_ = false;
  // Folders come first, then assets: an index below nd is a folder, and any other is entry i - nd
  // of the view. The drawing, the prefetch and scrollToTile all depend on this layout.
  const auto nd = int64_t(list.Subdirs().size()), count = nd + int64_t(list.View().size());
  // Rounded up, so 11 tiles in 5 columns take 3 rows.
  const int64_t nrows = (count + cols - 1) / cols;
  // When the rows overflow, the scrollbar's strip is cut off, so a press on the scrollbar isn't
  // taken for one on the background and doesn't clear the selection.
  const float usable = float(nrows) * rowH > r.H ? std::max(0.0f, r.W - th.ScrollbarW) : r.W;
  bool overTile = false;
  const bool inGrid = c.Mouse().X >= r.X && c.Mouse().X < r.X + usable && c.Mouse().Y >= r.Y && c.Mouse().Y < r.Y + r.H;
  const vorn::core::mathx::Vec2 m = c.Mouse();
  // Each tile is 4 narrower and 4 lower than its cell. A pointer in the gap between two tiles is
  // over neither and counts as background.
  auto tileAt = [&](Rect rr, int64_t k) { return Rect{rr.X + float(k) * cw + 2, rr.Y + 2, S + 28, rowH - 4}; };
  auto inTile = [&](const Rect& t) { return m.X >= t.X && m.X < t.X + t.W && m.Y >= t.Y && m.Y < t.Y + t.H; };
  widgets::VirtualList(c, c.ID("grid"), r, nrows, rowH, scroll_, [&](int64_t row, Rect rr) {
    // The one tile of the row under the pointer, if any, found from its column: tiles do
    // not overlap, so no other can be hit and they skip the hit tests.
    int64_t under = -1;
    if (inGrid) {
      // The column follows from the pointer's x: with cw 96 and the pointer 200 into the row,
      // floor(198 / 96) is 2, and tile 2 spans 194 to 286. The neighbours are tried as well in
      // case rounding lands one column off.
      const auto k0 = int64_t(std::floor((m.X - rr.X - 2) / cw));
      for (int64_t k = std::max<int64_t>(0, k0 - 1); k <= k0 + 1 && k < cols; ++k)
        if (inTile(tileAt(rr, k))) under = k;
    }
    for (int64_t k = 0; k < cols; ++k) {
      const int64_t i = row * cols + k;
      if (i >= count) break;
      const Rect t = tileAt(rr, k);
      if (k == under) overTile = true;
      if (i < nd)
        dirTile(list.Subdirs()[size_t(i)], t);
      else
        assetTile(list.Items()[size_t(list.View()[size_t(i - nd)])], tiles_[size_t(i - nd)], t, k == under);
    }
  });
  // The rows just outside the view are asked for ahead, below the visible tiles' priority.
  if (d.Thumbs != nullptr && count > 0) {
    // One row above the visible ones and one below, kept within the grid. With rows of 100, a
    // scroll of 250 and a height of 300, rows 2 to 5 are visible and rows 1 and 6 are asked for.
    const int64_t first = std::max<int64_t>(0, int64_t(std::floor(scroll_ / rowH)) - 1);
    const int64_t last = std::min<int64_t>(nrows, int64_t(std::floor((scroll_ + r.H) / rowH)) + 2) - 1;
    for (int64_t row : {first, last}) {
      for (int64_t k = 0; k < cols; ++k) {
        const int64_t i = row * cols + k;
        if (i >= nd && i < count) d.Thumbs->Prefetch(list.Items()[size_t(list.View()[size_t(i - nd)])]);
      }
      // In a grid of one row both ends are the same, and it is asked for once.
      if (first == last) break;
    }
  }
  if (count == 0) {
    const auto lines = widgets::WrapLines(c, i18n::Tr("editor.assets.drop_files_here", "Drop files here to import"),
                                          std::max(0.0f, r.W - 2 * th.Padding));
    const float lh = c.LineHeight();
    float y = r.Y + (r.H - lh * float(lines.size())) / 2;
    for (const auto& l : lines) {
      c.TextIn(l, ui::core::AlignCenter, {r.X, y, r.W, lh}, th.TextDisabled);
      y += lh;
    }
  }
  // The background reacts only when no tile is under the pointer, otherwise a press on a tile
  // would also clear the selection it just made.
  if (!overTile) {
    const uint64_t bg = c.ID("gridbg");
    const Rect area{r.X, r.Y, usable, r.H};
    // With either of the two tested modifier bits held, the selection is kept, so a near miss
    // while adding to it loses nothing.
    if (c.Pressed(bg, area) && (c.Mods() & 3) == 0) {
      pick.Clear();
    }
    if (c.RightClicked(bg, area) && !SourceFolder(list.Folder())) {
      p_.menus.OpenDir(list.Folder());
    }
  }
  // The rest of the grid stands for the folder shown. A folder tile under the drag has claimed it
  // through overDir_, and without this test one drop could go to both folders.
  if (!overDir_) p_.drops.OnDir(list.Folder(), r);
}

// Works out what stays the same for a tile as long as the view does. It runs on the tile's first
// draw, so assets never scrolled to cost nothing.
void Grid::fillTile(const AssetInfo& e, tileRec& t) const {
  const Listing& list = p_.list;
  t.filled = true;
  t.uid = assetTileID(e.ID);
  t.cell = list.IsCell(e.ID);
  t.arrow = list.Cells(e.ID) >= 1;
  t.checkered = assetsCheckered(e.Kind);
  t.art = AssetIcon(e) == "file.art";
}

void Grid::fitTileLabel(const AssetInfo& e, tileRec& t, float width) {
  auto& c = *p_.f.UI;
  const render::text::Font* font = c.Font();
  const float size = font != nullptr ? font->Size : 0;
  // The elided text is kept until the font, its size or the width changes. The size is compared by
  // itself because the same font object could come back with another one.
  if (t.font == font && t.fontSize == size && t.width == width) return;
  t.font = font;
  t.fontSize = size;
  t.width = width;
  // A sheet cell shows its name; a file shows the stem of its path, without the extension.
  t.shown.assign(widgets::fitLabel(c, t.cell ? std::string_view(e.Name) : paths::Stem(e.Path), width));
  t.shownW = font != nullptr ? c.TextSize(t.shown).X : 0;
}

// Handles input first and draws afterwards, so a click shows in the same frame. The caller passes
// under for at most one tile in a row, which spares the others their hit tests.
void Grid::assetTile(const AssetInfo& e, tileRec& t, Rect r, bool under) {
  Listing& list = p_.list;
  Picks& pick = p_.pick;
  const Deps& d = p_.d;
  const services::Frame& f = p_.f;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const float S = TileSize();
  const float K = r.X + (r.W - S) / 2, T = r.Y + 4;
  if (!t.filled) fillTile(e, t);
  const uint64_t id = t.uid;
  const bool cell = t.cell;
  const bool hasArrow = t.arrow;
  const Rect arrow = hasArrow ? Rect{r.X + r.W - 18, T + S / 2 - 8, 16, 16} : Rect{};
  // A tile away from the pointer can be neither hit, pressed nor right-clicked.
  bool arrowPress = false;
  // The arrow lies inside the tile, so it is tested first. arrowPress then keeps the same click
  // from selecting or opening the asset.
  if (under && hasArrow && c.Hit(r) && c.Hit(arrow) && c.MousePressed(0) && (c.Mods() & 2) == 0) {
    list.ToggleSheet(e.ID);
    arrowPress = true;
  }
  drawn_.push_back({e.ID, r, arrow});
  if (under && !arrowPress && c.Pressed(id, r)) {
    pick.Press(e.ID, c.Mods());
    if (c.DoubleClicked(id)) Open(e);
  }
  if (under && c.RightClicked(id, r)) {
    pick.MenuOn(e.ID);
    // The asset menu is for files. Right-clicking a sheet cell only updates the selection.
    if (!cell) p_.menus.OpenAsset();
  }
  // Not tied to under, because the pointer leaves the tile during a drag while the tile stays the
  // active widget.
  if (f.DnD != nullptr && c.Active() == id && e.Kind != "editor.source") {
    // Dragging a tile of a larger selection takes the whole selection along; dragging one outside
    // it takes that asset alone. The items come from the full list, so selected assets hidden by
    // the search are included.
    if (pick.Has(e.ID) && pick.Count() > 1) {
      AssetsPayload p;
      for (const auto& it : list.Items())
        if (pick.Has(it.ID)) p.Items.push_back({it.ID, it.Kind, it.Name});
      const std::string label = i18n::Tr("editor.assets.items_assets", "{items} assets",
                                         {i18n::Str("items", std::to_string(p.Items.size()))});
      f.DnD->Source(c, id, "assets", label, std::move(p));
    } else {
      f.DnD->Source(c, id, "asset", paths::Last(e.Path), ctxns::AssetPayload{e.ID, e.Kind, e.Name});
    }
    if (f.DnD->Active()) pick.NoInspect();
  }
  // The lookup is repeated only when the selection's epoch has changed. It comes after the press
  // handling, so it sees a selection made in this frame.
  if (t.selAt != pick.Epoch()) {
    t.selected = pick.Has(e.ID);
    t.selAt = pick.Epoch();
  }
  const bool selected = t.selected, hot = c.Hot() == id;
  if (selected)
    c.Rect(r, th.Selection);
  else if (hot)
    c.Rect(r, th.WidgetHot);
  else if (!cell)
    c.RoundRect(r, th.Radius.Field, th.CardBg);
  const Rect sq{K, T, S, S};
  bool ready = false;
  if (d.Thumbs != nullptr) {
    auto [region, ok] = d.Thumbs->Get(e);
    // Under the pointer, an animated asset shows the frame for the time hovered so far. If that
    // frame has no picture yet, the still thumbnail remains.
    if (ok && hot)
      if (auto [frameID, moving] = d.Thumbs->HoverFrame(e.ID, c.HoverDuration(id)); moving)
        if (auto [fr, frOK] = d.Thumbs->ByID(frameID); frOK) region = fr;
    if (ok) {
      if (t.checkered) p_.paint.Checker(sq);
      p_.paint.Region(region, assetsFitRect(region, sq));
      ready = true;
    }
  }
  // The card stands in while there is no thumbnail or no thumbnail service.
  if (!ready) p_.paint.Card(e, sq);
  if (ready && !cell && t.art) {
    c.RoundRect({K + S - 16, T + S - 16, 16, 16}, th.Radius.Field, th.Panel);
    widgets::IconAt(c, "file.art", {K + S - 16, T + S - 16, 16, 16}, th.Text);
  }
  if (hasArrow) {
    c.List().RoundRect(arrow, 3, th.Panel, ui::draw::CornersAll);
    widgets::IconAt(c, list.SheetOpen(e.ID) ? "ui.chevron_down" : "ui.chevron_right", arrow, th.Text);
  }
  // The zero test keeps an asset without an id from matching a project whose main scene isn't set.
  const bool startup = d.Project != nullptr && !e.ID.IsZero() && d.Project->MainScene == e.ID;
  if (startup) widgets::IconAt(c, "play.start", {K + S - 16, T, 16, 16}, th.Accent);
  const Rect label{r.X + 2, T + S + 2, r.W - 4, th.RowHeight};
  if (p_.renames.Asset() == e.ID) {
    p_.renames.DrawAsset(e, label);
  } else {
    fitTileLabel(e, t, r.W - 4);
    // The label was elided to the tile's width: only a label that still overflows is clipped.
    const bool clip = t.shownW > label.W;
    if (clip) c.PushClip(label);
    c.Text(t.shown, label.X + (label.W - t.shownW) / 2, c.TextY(label), th.Text);
    if (clip) c.PopClip();
  }
  std::string_view role, reason;
  if (d.Thumbs != nullptr) {
    role = d.Thumbs->Role(e.ID);
    reason = d.Thumbs->Reason(e.ID);
  }
  // The plain "color" role is not worth a badge. Clearing it in the other branch also keeps it out
  // of the tooltip below.
  if (!role.empty() && role != "color") {
    c.PushFont(c.MonoFontAt(10));
    // Measured after the smaller font is pushed, since both values depend on it. The box is never
    // wider than the picture, and a longer role is elided.
    const float lh = c.LineHeight(), tw = c.TextSize(role).X;
    const Rect box{K, T + S - lh, std::min(3 + tw, S), lh};
    c.Rect(box, th.Panel);
    c.TextIn(widgets::Elide(c, role, S - 3), ui::core::AlignCenter, box, th.Text);
    c.PopFont();
  } else {
    role = {};
  }
  if (!reason.empty()) widgets::IconAt(c, "status.warning", {K + 1, T + 1, 16, 16}, th.Warn);
  // An error replaces the usual tooltip with its own text. The outline comes last so that nothing
  // of the tile covers it.
  if (!e.Error.empty()) {
    c.List().RectOutline(r, th.Error, 1);
    widgets::TooltipAfter(c, id, e.Error, 0.5);
  } else if (c.Hot() == id) {
    std::string& tip = tipScratch_;  // kept for its storage: hovering allocates nothing
    tip.assign(e.Path);
    if (!role.empty()) (tip += '\n') += role;
    if (!reason.empty()) (tip += '\n') += reason;
    if (startup) tip += i18n::Tr("editor.assets.startup_scene", " · startup scene");
    widgets::TooltipAfter(c, id, tip, 0.5);
  }
}

void Grid::dirTile(const std::string& p, Rect r) {
  Picks& pick = p_.pick;
  const services::Frame& f = p_.f;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const float S = TileSize();
  // Made from the path, so a folder keeps its identifier wherever its tile is drawn, and a renamed
  // folder gets a new one.
  const uint64_t id = ui::core::HashBytes(ui::core::IDOf("assets.tile/"), p);
  if (c.Pressed(id, r)) {
    pick.PickDir(p);
    if (c.DoubleClicked(id)) p_.enter(p);
  }
  if (c.RightClicked(id, r)) {
    p_.menus.OpenDir(p);
  }
  // A folder whose parent is "." and a source folder can't be dragged. Neither starts a payload,
  // though both still react to clicks.
  if (f.DnD != nullptr && c.Active() == id && ParentOf(p) != "." && !SourceFolder(p)) {
    AssetsPayload pl;
    // A dragged folder travels as an "assets" payload with no items, so Accepts and MoveInto
    // handle it on the same path as a selection.
    pl.Dirs = {p};
    f.DnD->Source(c, id, "assets", paths::Last(p), std::move(pl));
  }
  if (p == pick.Dir())
    c.Rect(r, th.Selection);
  else if (c.Hot() == id)
    c.Rect(r, th.WidgetHot);
  p_.paint.FolderStack(p, {r.X + (r.W - S) / 2, r.Y + 4, S, S});
  const Rect label{r.X + 2, r.Y + 4 + S + 2, r.W - 4, th.RowHeight};
  c.PushClip(label);
  c.TextIn(widgets::Elide(c, p.empty() ? std::string_view(".") : paths::Last(p), r.W - 4), ui::core::AlignCenter,
           label, th.Text);
  c.PopClip();
  // Set even if the folder refuses the payload, so a drop refused here doesn't land in the folder
  // shown behind it.
  if (f.DnD != nullptr && f.DnD->Active() && f.DnD->Hovering(c, r)) overDir_ = true;
  p_.drops.OnDir(p, r);
}

void Grid::Open(const AssetInfo& e) {
  Picks& pick = p_.pick;
  const Deps& d = p_.d;
  pick.Opened(e.ID);
  if (d.Nav != nullptr) d.Nav->Open(ctxns::Location{.Path = e.Path, .Offset = -1, .Target = ctxns::TargetAsset});
}

void Grid::SizeButtons(Rect r) {
  auto& c = *p_.f.UI;
  static constexpr std::pair<const char*, float> sizes[] = {{"S", 48}, {"M", 64}, {"L", 96}};
  const float w = r.W / 3;
  for (int i = 0; i < 3; ++i) {
    // An exact comparison works because the buttons store these same values. A size that is none
    // of the three lights no button.
    bool on = TileSize() == sizes[i].second;
    if (widgets::ToggleButton(c, c.IDInt(1000 + i), sizes[i].first, &on, {r.X + float(i) * w, r.Y, w - 4, r.H}))
      SetTileSize(sizes[i].second);
  }
}

void Grid::scrollToTile(int64_t cols, float rowH, float viewH) {
  Listing& list = p_.list;
  Picks& pick = p_.pick;
  const int64_t i = list.ViewIndex(pick.ScrollTarget());
  if (i < 0) return;  // not shown yet: tried again on the next pass
  // The folder tiles in front are counted in: with 3 folders, view index 8 and 5 columns, the tile
  // is in row 11 / 5 = 2.
  const int64_t row = (int64_t(list.Subdirs().size()) + i) / cols;
  widgets::EnsureVisible(scroll_, float(row) * rowH, rowH, viewH);
  // The target is cleared once reached, otherwise each pass would pull the view back and the user
  // couldn't scroll away.
  pick.ScrollTo({});
}

// Answers from the tiles of the last Draw. An asset scrolled out of view or filtered away gives
// false.
std::pair<Panel::Drawn, bool> Grid::TileRect(AssetID id) const {
  for (const auto& t : drawn_)
    if (t.ID == id) return {t, true};
  return {{}, false};
}

void Grid::SetTileSize(float px) {
  Picks& pick = p_.pick;
  tile_ = px;
  // A new size changes the columns and moves tiles to other rows, so the next Draw scrolls to the
  // active asset. With no active asset the target is zero and the scroll stays.
  pick.ScrollTo(pick.Active());
}

}  // namespace vorn::editor::panels::assets
