/*
 * Shows the project's scene assets as a searchable grid of tiles and runs the actions on them.
 * Draw keeps the frame for its helpers, reloads the asset list at most every half second, filters
 * it into a list of indices, draws the tiles and then the context menu. A right click on a tile
 * stores a copy of its asset, which the menu acts on in this and later frames. File changes go
 * through the Files dependency and their errors come back as notices; rename and delete first ask
 * a question and do their work in its callback.
 */
#include "vorn/editor/panels/scenes/scenes.hpp"

#include <algorithm>
#include <span>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scenes {

namespace widgets = vorn::ui::widgets;
namespace strs = vorn::core::strs;
namespace context = vorn::editor::core::context;

namespace {

constexpr float kTileW = 150, kWell = 96;

// Turns a status into a plain error for report, which ignores the empty one that stands for
// success.
vorn::core::errs::Error failureOf(const vorn::core::errs::Status& s) { return s ? vorn::core::errs::Error() : s.error(); }

// The last path element and the folder before it.
std::pair<std::string_view, std::string_view> splitPath(std::string_view path) {
  // "levels/a/cave.scene" gives "cave.scene" and "levels/a". Both views point into the caller's
  // string, which must outlive them.
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(slash + 1), path.substr(0, slash)};
}

std::string_view stemOf(std::string_view path) {
  std::string_view base = splitPath(path).first;
  const size_t dot = base.rfind('.');
  // Only the last extension is cut: "cave.v2.scene" gives "cave.v2". A name whose only dot is its
  // first character stays whole, as its stem would be empty.
  return dot == std::string_view::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace

bool ValidName(std::string_view name) {
  // The empty test must come first, since front() on an empty view is undefined.
  if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
  // Without separators a rename can change the name but not move the scene to another folder.
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// Keeps the folder and the last extension: "levels/cave.scene" with "boss" becomes
// "levels/boss.scene". The name is expected without an extension.
std::string RenamedPath(std::string_view path, std::string_view name) {
  const auto [base, folder] = splitPath(path);
  const size_t dot = base.rfind('.');
  std::string out(folder);
  if (!out.empty()) out += '/';
  out += name;
  if (dot != std::string_view::npos) out += base.substr(dot);
  return out;
}

std::string Panel::Title() const { return i18n::Tr("editor.scenes.title", "Scenes"); }

void Panel::report(const vorn::core::errs::Error& err) {
  // Does nothing on an empty error, so callers can pass a result on without checking it.
  if (err && d.Notices != nullptr) d.Notices->Notify(context::LevelError, err.Text());
}

bool Panel::startup(const AssetInfo& a) const { return d.Project != nullptr && a.ID == d.Project->MainScene; }

void Panel::refresh(double now) {
  // With a list read at 10.0, a frame at 10.4 keeps it and one at 10.5 reads again.
  if (now - at < 0.5) return;
  if (!d.Assets) return;
  at = now;
  // This makes the indices in view stale, so build must run before view is used again; Draw does
  // so in the same frame.
  all.clear();
  for (auto& a : d.Assets())
    if (a.Kind == "scene") all.push_back(std::move(a));
}

void Panel::build() {
  const std::string f = strs::LowerASCII(strs::TrimSpace(filter));
  view.clear();
  // The whole path is searched, so a folder name finds the scenes in it. The view holds indices
  // into all, not copies.
  for (size_t i = 0; i < all.size(); ++i)
    if (f.empty() || strs::LowerASCII(all[i].Path).find(f) != std::string::npos) view.push_back(i);
}

void Panel::Draw(services::Frame& frame, Rect r) {
  f = frame;
  auto& c = *f.UI;
  const auto& th = c.Theme;
  // Region pushes a cursor; it is popped on every way out.
  const ui::core::RegionScope region(c, r);
  // Tiles open the popup under this ID and menuPopup begins it under the same one, so it is set
  // before both.
  menu = c.ID("menu");
  refresh(f.Now);
  const Rect line = c.Cursor().Next(th.RowHeight);
  // Drawn before build, so the filter that build reads already holds this frame's typing.
  widgets::SearchField(c, c.ID("filter"), &filter, line);
  build();
  const float top = line.Y + line.H + th.Spacing;
  const Rect grid{r.X, top, r.W, std::max(0.0f, r.Y + r.H - top)};
  if (view.empty()) {
    const std::string text = filter.empty()
                                 ? i18n::Tr("editor.scenes.no_scenes_yet_file_new",
                                            "No scenes yet, File → New Scene creates one")
                                 : i18n::Tr("editor.scenes.no_scenes_match", "No scenes match");
    c.TextIn(text, ui::core::AlignCenter, grid, th.TextDisabled);
  } else {
    // At least one column, or a panel narrower than a tile would divide by zero below. A width of
    // 500 gives 3 columns, and 7 scenes then take (7 + 2) / 3 = 3 rows, the last with one tile.
    const int64_t n = std::max<int64_t>(1, int64_t(r.W / kTileW));
    const auto count = int64_t(view.size());
    const int64_t rowsN = (count + n - 1) / n;
    // Room for the picture well, two lines of text and the gaps around them.
    const float rowH = 2 * th.RowHeight + kWell + 12;
    widgets::VirtualList(c, c.ID("grid"), grid, rowsN, rowH, scroll, [&](int64_t row, Rect rr) {
      for (int64_t col = 0; col < n && row * n + col < count; ++col)
        tile(all[view[size_t(row * n + col)]], {rr.X + float(col) * kTileW + 2, rr.Y + 2, kTileW - 4, rowH - 4});
    });
  }
  // Runs after the tiles, so a right click in this frame has already set menuOn, and also with an
  // empty view, so filtering out every scene doesn't skip an open menu.
  menuPopup();
}

void Panel::tile(const AssetInfo& a, Rect r) {
  auto& c = *f.UI;
  const auto& th = c.Theme;
  const float R = th.RowHeight;
  // Built from the path, not the position, so a tile keeps its identity when the filter moves it.
  const uint64_t id = ui::core::IDOf("scenes.tile/" + a.Path);
  if (c.Pressed(id, r)) {
    sel = a.ID;
    if (c.DoubleClicked(id)) open(a);
  }
  if (c.RightClicked(id, r)) {
    sel = a.ID;
    // A copy, because all may be reloaded while the menu is open.
    menuOn = a;
    c.OpenPopup(menu, c.Mouse());
  }
  if (sel == a.ID)
    c.Rect(r, th.Selection);
  else if (c.Hot() == id)
    c.Rect(r, th.WidgetHot);
  const Rect well{r.X + (r.W - kWell) / 2, r.Y + 4, kWell, kWell};
  c.Rect(well, th.PanelAlt);
  bool drawn = false;
  if (d.Previews != nullptr) {
    auto [region, ready] = d.Previews->Get(a);
    if (ready) {
      c.List().Texture(region, well, {1, 1, 1, 1});
      drawn = true;
    }
  }
  // Stands in while there is no preview source or the preview isn't ready; the 32 wide icon sits
  // centred in the 96 wide well, 32 from its edges.
  if (!drawn) widgets::IconAt(c, "file.scene", {well.X + (kWell - 32) / 2, well.Y + (kWell - 32) / 2, 32, 32}, th.TextDim);
  if (startup(a)) widgets::IconAt(c, "play.start", {well.X + kWell - 18, well.Y + 2, 16, 16}, th.Accent);
  // Keeps long names and folders from running into the neighbouring tiles.
  c.PushClip(r);
  const auto [base, folder] = splitPath(a.Path);
  (void)base;
  c.TextIn(stemOf(a.Path), ui::core::AlignCenter, {r.X + 2, well.Y + kWell + 2, r.W - 4, R}, th.Text);
  c.TextIn(folder, ui::core::AlignCenter, {r.X + 2, well.Y + kWell + 2 + R, r.W - 4, R}, th.TextDim);
  c.PopClip();
  widgets::TooltipAfter(c, id,
                        startup(a) ? i18n::Tr("editor.scenes.startup_tip", "{path} · startup scene", {i18n::Str("path", a.Path)})
                                   : a.Path,
                        0.5);
}

void Panel::menuPopup() {
  auto& c = *f.UI;
  // A closed popup returns before EndPopup, which pairs only with a successful begin.
  if (!c.BeginPopup(menu, 220)) return;
  const AssetInfo a = menuOn;
  const bool files = d.Files != nullptr, isStart = startup(a);
  auto entry = [&](std::string_view key, std::string_view def, std::string_view icon, bool enabled, bool checked) {
    return widgets::Entry(c, i18n::Tr(key, def), "", icon, "", enabled, checked, false);
  };
  if (entry("editor.scenes.open", "Open", "file.open", true, false)) open(a);
  // For the current startup scene the entry is ticked and disabled, so it shows the state without
  // setting it again.
  if (entry("editor.scenes.set_as_startup", "Set as Startup", "play.start", files && !isStart, isStart)) setStartup(a);
  widgets::Separator(c);
  if (entry("editor.scenes.rename", "Rename…", "edit.rename", files, false)) askRename(a);
  if (entry("editor.scenes.duplicate", "Duplicate", "edit.duplicate", files, false)) duplicate(a);
  if (entry("editor.scenes.delete", "Delete…", "edit.delete", files, false)) askDelete(a);
  widgets::Separator(c);
  // Enabled only with a Reveal callback, since calling an empty std::function throws.
  if (entry("editor.scenes.show_in_assets", "Show in Assets", "panel.assets", bool(d.Reveal), false)) d.Reveal(a.Path);
  c.EndPopup();
}

void Panel::open(const AssetInfo& a) {
  if (d.Docs == nullptr || d.Docs->Documents() == nullptr) return;
  // A successful open needs no further step here; only a failure is shown.
  if (auto doc = d.Docs->Documents()->Open(a.Path); !doc) report(doc.error());
}

void Panel::setStartup(const AssetInfo& a) {
  if (d.Files != nullptr) d.Files->SetStartup(a.ID, a.Path);
}

void Panel::duplicate(const AssetInfo& a) {
  if (d.Files == nullptr) return;
  report(d.Files->Duplicate(a.ID).Err);
  // Asked for even after an error, so the list follows what is really there.
  Refresh();
}

void Panel::askRename(const AssetInfo& a) {
  if (d.Files == nullptr || d.Notices == nullptr) return;
  context::Question q;
  q.Title = i18n::Tr("editor.scenes.rename_scene", "Rename scene");
  q.Fields = {i18n::Tr("editor.scenes.name", "Name")};
  q.Values = {std::string(stemOf(a.Path))};
  q.Buttons = {i18n::Tr("editor.scenes.rename_2", "Rename"), i18n::Tr("editor.scenes.cancel", "Cancel")};
  // The asset is captured by value because the answer comes after the menu's copy is gone; the
  // panel itself is captured by pointer and must outlive the question.
  q.Submit = [this, a](const std::vector<std::string>& values) {
    // A missing answer counts as an empty name, which ValidName refuses.
    const std::string name(strs::TrimSpace(values.empty() ? std::string_view() : std::string_view(values[0])));
    if (!ValidName(name)) {
      d.Notices->Notify(context::LevelError, i18n::Tr("editor.scenes.invalid_name", "\"{name}\" is not a valid scene name",
                                                      {i18n::Str("name", name)}));
      return;
    }
    const std::string to = RenamedPath(a.Path, name);
    // An unchanged name ends here, without a file operation from a path to itself.
    if (to == a.Path) return;
    report(failureOf(d.Files->Apply({core::assetops::FileOp{.ID = a.ID, .From = a.Path, .To = to}})));
    Refresh();
  };
  d.Notices->Ask(std::move(q));
}

void Panel::askDelete(const AssetInfo& a) {
  if (d.Files == nullptr || d.Notices == nullptr) return;
  context::Question q;
  q.Title = i18n::Tr("editor.scenes.delete_scene", "Delete scene");
  q.Message = i18n::Tr("editor.scenes.delete_path", "Delete {path}?", {i18n::Arg{.name = "path", .s = a.Path}});
  if (startup(a))
    q.Message += i18n::Tr("editor.scenes.delete_startup",
                          " It is the startup scene; the project will have none until you pick another.");
  q.Buttons = {i18n::Tr("editor.scenes.delete_2", "Delete"), i18n::Tr("editor.scenes.cancel", "Cancel")};
  q.Then = [this, a](int button) {
    // Index 0 is Delete by its place in q.Buttons; reordering the buttons means changing this test
    // too.
    if (button != 0) return;
    // Delete takes a span, so the single ID needs a local variable that lives through the call.
    const AssetID id = a.ID;
    report(failureOf(d.Files->Delete(std::span<const AssetID>(&id, 1))));
    sel = {};
    Refresh();
  };
  d.Notices->Ask(std::move(q));
}

}  // namespace vorn::editor::panels::scenes
