/*
 * Gathers favourites, project files, symbols, scene nodes, settings and actions into one list of
 * items, ranks them against the query and draws the result as a modal box. Open refills the items
 * and marks the ranking stale; the next Draw then builds the hits, which are indexes into the
 * items, so the items must not change without a new ranking. Draw handles keys and clicks and
 * passes the picked row to choose, which closes the box before running the item's closure. Each
 * source is optional: a dependency that is null or unset simply adds no rows.
 */
#include "vorn/editor/panels/search/search.hpp"

#include <algorithm>
#include <cctype>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/fuzzy/fuzzy.hpp"
#include "vorn/editor/core/props/labels.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::search {

namespace widgets = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;
using vorn::core::mathx::Rect;

namespace {

// Key codes as the context's KeyPressed and KeyRepeated take them; the tests send the same
// numbers, such as 40 for Enter and 41 for Escape.
constexpr int kSearchEscape = 41, kSearchEnter = 40, kSearchKpEnter = 88, kSearchTab = 43, kSearchDown = 81,
              kSearchUp = 82, kSearchD = 7;

// Kinds not in the table fall back to the texture icon, so a new kind needs a row here to look
// different.
std::string_view searchFileIcon(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> icons[] = {
      {"mesh", "file.mesh"}, {"scene", "file.scene"}, {"prefab", "file.prefab"}, {"script", "file.script"}};
  for (auto [k, icon] : icons)
    if (k == kind) return icon;
  return "file.texture";
}

}  // namespace

// The query survives from the last opening, so it may equal the last ranked one; dirty forces a
// ranking all the same, because collect has replaced the items that the old hits point into. An
// out-of-range tab is clamped to 0..5.
void Overlay::Open(int t) {
  if (open) return;
  open = focus = dirty = true;
  tab = Tab(std::clamp(t, 0, 5));
  sel = 0;
  scroll = 0;
  collect();
  id = ui::core::IDOf("search.everywhere");
  if (ui != nullptr) ui->OpenModal(id);
}

// Does nothing when already closed, so a modal that belongs to something else is not closed by a
// second call.
void Overlay::Close() {
  if (!open) return;
  open = false;
  if (ui != nullptr) {
    ui->CloseModal();
    ui->CancelFocus();
  }
}

// Asks whether the command is enabled at the moment it is run, not when it was collected; disabled
// actions are therefore listed and only answer with a notice.
void Overlay::runCommand(const std::string& cmd) {
  if (d.Commands == nullptr) return;
  // The command's own failures reach the registry's error hook.
  if (d.Commands->Enabled(cmd)) {
    (void)d.Commands->RunFromSearch(cmd);
    return;
  }
  if (d.Notices != nullptr)
    d.Notices->Notify(ctxns::LevelInfo,
                      i18n::Note("editor.search.this_action_is_not_available", "This action is not available right now"));
}

// The order of the sources here is the order of rows while the query is empty, and the last
// tie-break when it is not: favourites, files, symbols, nodes, settings, actions.
void Overlay::collect() {
  items.clear();
  // Works on a copy, so the overlay's own ShowHierarchy can replace the one in the dependencies
  // without changing them.
  fav::Env env = d.Env;
  if (ShowHierarchy) env.ShowHierarchy = ShowHierarchy;
  if (d.Favorites != nullptr)
    for (const auto& f : d.Favorites->Items()) {
      const fav::Description desc = fav::Describe(env, f);
      // A favourite whose target is gone is left out of the results but stays in the store.
      if (!desc.Exists) continue;
      Item it{.Label = desc.Title, .Detail = desc.Detail, .Kind = "favorite", .In = TabAll, .Icon = "ui.star"};
      it.Fav = f;
      it.HasFav = true;
      if (f.Kind == 2)
        it.Run = [this, cmd = f.Command] { runCommand(cmd); };
      else
        it.Run = [this, env, f] {
          if (auto st = fav::Open(env, f); !st && d.Notices != nullptr) d.Notices->Notify(ctxns::LevelInfo, st.error().Text());
        };
      items.push_back(std::move(it));
    }
  // Source files are asked for only when there is a pipeline, and follow its assets in the list.
  if (d.Pipeline != nullptr) {
    auto files = d.Pipeline->Assets();
    if (d.SourceFiles) {
      auto more = d.SourceFiles();
      files.insert(files.end(), more.begin(), more.end());
    }
    for (const auto& a : files) {
      const size_t slash = a.Path.rfind('/');
      // "a/b/c.mesh" gives label "c.mesh" and detail "a/b"; a file at the top gets "." as its
      // detail, and an empty path "." for both.
      Item it{.Label = a.Path.empty() ? std::string(".") : slash == std::string::npos ? a.Path : a.Path.substr(slash + 1),
              .Detail = slash == std::string::npos ? std::string(".") : a.Path.substr(0, slash),
              .Kind = "file",
              .In = TabFiles,
              .Icon = std::string(searchFileIcon(a.Kind))};
      it.HasFav = true;
      // Favourite kinds as used in this function: 0 is an asset, 1 a node with its scene path, 2 a
      // command. The favourites branch above tests for 2.
      it.Fav = {.Kind = 0, .Label = it.Label, .Asset = a.ID};
      it.Run = [this, path = a.Path] {
        if (d.Nav != nullptr) d.Nav->Open(ctxns::Location{.Path = path, .Offset = -1, .Target = ctxns::TargetAsset});
      };
      items.push_back(std::move(it));
    }
  }
  if (d.Symbols)
    for (auto& s : d.Symbols()) {
      Item it{.Label = s.Label, .Detail = s.Detail, .Kind = s.Kind, .In = TabSymbols, .Icon = "cat.scripts"};
      it.Run = [this, loc = s.Loc] {
        if (d.Nav != nullptr) d.Nav->Open(loc);
      };
      items.push_back(std::move(it));
    }
  if (auto* doc = d.Docs != nullptr ? d.Docs->Doc() : nullptr; doc != nullptr && doc->Scene() != nullptr) {
    scene::Scene& s = *doc->Scene();
    for (auto h : s.PreOrder()) {
      // The root is not offered as a result, nor are nodes that are no longer alive.
      if (h == s.Root() || !s.IsAlive(h)) continue;
      std::string path = s.Path(h);
      if (path.starts_with('/')) path.erase(0, 1);
      const std::string icon = core::props::NodeIconOf(s, h).Icon;
      Item it{.Label = std::string(s.Name(h)), .Detail = path, .Kind = "node", .In = TabNodes,
              .Icon = icon.empty() ? std::string(core::props::kNodeIcon) : icon};
      const vorn::core::ids::NodeID node = s.ID(h);
      it.HasFav = true;
      it.Fav = {.Kind = 1, .Scene = doc->Path, .Node = node, .Label = it.Label};
      // Holds the ids of the document and the node instead of the scene pointer or handle, so
      // nothing in the closure points into a scene that may have changed by the time it runs.
      it.Run = [this, docID = doc->ID, node] {
        if (d.Docs != nullptr && d.Docs->Documents() != nullptr) d.Docs->Documents()->SetActive(docID);
        if (d.Selection != nullptr) d.Selection->Select(std::span<const vorn::core::ids::NodeID>(&node, 1));
        if (ShowHierarchy) ShowHierarchy();
      };
      items.push_back(std::move(it));
    }
  }
  if (d.Settings)
    for (auto& s : d.Settings()) {
      // The tab and kind are set here whatever the provider put in them; its label, detail,
      // closure and favourite are kept.
      s.In = TabSettings;
      s.Kind = "setting";
      if (s.Icon.empty()) s.Icon = "ui.more";
      items.push_back(std::move(s));
    }
  if (d.Commands != nullptr) {
    auto all = d.Commands->All();
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      return a.Category != b.Category ? a.Category < b.Category : a.Name < b.Name;
    });
    for (const auto& c : all) {
      if (c.ID == "search.everywhere") continue;
      // Category "Scene" looks up "editor.menu.scene"; without a translation the category itself
      // is shown. A shortcut is appended to the same text, so it can be matched as part of the
      // detail.
      std::string menuKey = "editor.menu." + c.Category;
      menuKey = strs::LowerASCII(menuKey);
      std::string cat(i18n::Lookup(menuKey, ""));
      if (cat.empty()) cat = c.Category;
      if (!c.Shortcut.IsZero()) cat += "  " + c.Shortcut.Format("linux");
      Item it{.Label = c.Title(), .Detail = cat, .Kind = "action", .In = TabActions, .Icon = "tool.select"};
      it.HasFav = true;
      it.Fav = {.Kind = 2, .Label = c.Name, .Command = c.ID};
      it.Run = [this, cmd = c.ID] { runCommand(cmd); };
      items.push_back(std::move(it));
    }
  }
}

// Rebuilds the hits from the items and moves the selection and scroll back to the top, as old
// positions mean nothing in a new order.
void Overlay::rank() {
  hits.clear();
  std::string q(strs::TrimSpace(query));
  // Spaces inside the query are dropped, so "fr sel" is matched as "frsel" and finds "Frame
  // Selection".
  std::erase(q, ' ');
  std::vector<int> scratch;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    // Favourites carry TabAll as their own tab, so they show up on that tab alone.
    if (tab != TabAll && it.In != tab) continue;
    if (it.Kind == "favorite" && tab != TabAll) continue;
    it.score = 0;
    it.pos.clear();
    if (!q.empty()) {
      const auto m = core::fuzzy::Match(q, it.Label, it.pos);
      if (m.Matched) {
        it.score = m.Score;
      } else {
        it.pos.clear();
        if (it.Detail.empty()) continue;
        // A match in the detail costs 30 points: a score of 50 there ranks as 20. Its positions go
        // to scratch because drawItem underlines characters of the label only.
        const auto md = core::fuzzy::Match(q, it.Detail, scratch);
        if (!md.Matched) continue;
        it.score = md.Score - 30;
      }
      if (it.Kind == "favorite") it.score += 40;
    }
    hits.push_back(int64_t(i));
  }
  // Higher scores come first, then shorter labels; the stable sort leaves remaining ties in
  // collection order. Without a query that order stands as it is.
  if (!q.empty())
    std::stable_sort(hits.begin(), hits.end(), [this](int64_t a, int64_t b) {
      const Item &x = items[size_t(a)], &y = items[size_t(b)];
      if (x.score != y.score) return x.score > y.score;
      return x.Label.size() < y.Label.size();
    });
  // Cutting after the sort keeps the best 200 matches. With an empty query the first 60 collected
  // remain, so later sources may not appear on the All tab until something is typed.
  const size_t cap = q.empty() ? 60 : 200;
  if (hits.size() > cap) hits.resize(cap);
  sel = 0;
  scroll = 0;
}

void Overlay::choose(int64_t hit) {
  if (hit < 0 || hit >= int64_t(hits.size())) return;
  // Copied before closing and running, since the action may open the overlay again, which clears
  // the items that own the original.
  auto run = items[size_t(hits[size_t(hit)])].Run;
  Close();
  if (run) run();
}

// Changes the store but not the items: a new favourite gets its own row, and a removed one loses
// it, only when the overlay is next opened.
void Overlay::star(int64_t hit) {
  if (d.Favorites == nullptr || hit < 0 || hit >= int64_t(hits.size())) return;
  const Item& it = items[size_t(hits[size_t(hit)])];
  if (!it.HasFav) {
    if (d.Notices != nullptr)
      d.Notices->Notify(ctxns::LevelInfo, i18n::Note("editor.search.only_files_nodes_and_actions",
                                                     "Only files, nodes and actions can be favorites"));
    return;
  }
  auto [added, st] = d.Favorites->ToggleItem(it.Fav);
  if (!st) {
    if (d.Notices != nullptr) d.Notices->Notify(ctxns::LevelError, st.error().Text());
    return;
  }
  if (d.Notices == nullptr) return;
  const i18n::Arg name[] = {i18n::Str("name", it.Fav.Label)};
  d.Notices->Notify(ctxns::LevelInfo, added ? i18n::Note("editor.search.fav_added", "Added {name} to Favorites", name)
                                            : i18n::Note("editor.search.fav_removed", "Removed {name} from Favorites", name));
}

bool Overlay::drawItem(ui::core::Context& c, int64_t i, Rect rr) {
  const auto& th = c.Theme;
  const Item& it = items[size_t(hits[size_t(i)])];
  // Row ids start at 100, clear of the field (1), the list (2) and the tabs (10 to 15) under the
  // same parent id.
  const uint64_t rid = ui::core::IDSeq(id, 100 + i);
  const bool pressed = c.Pressed(rid, rr);
  if (i == sel)
    c.Rect(rr, th.Selection);
  else if (c.Hot() == rid)
    c.Rect(rr, th.WidgetHot);
  const Rect icon{rr.X + 4, rr.Y + (rr.H - 16) / 2, 16, 16};
  bool thumb = false;
  if (d.Thumbs != nullptr && !it.Fav.Asset.IsZero())
    if (auto [region, ok] = d.Thumbs->ByID(it.Fav.Asset); ok) {
      c.List().Texture(services::RegionOf(region), icon, {1, 1, 1, 1});
      thumb = true;
    }
  if (!thumb) widgets::IconAt(c, it.Icon, icon, th.TextDim);
  const bool starred = it.HasFav && it.Kind != "favorite" && d.Favorites != nullptr && d.Favorites->Has(it.Fav);
  // Width kept free at the right for the kind and star, so a long label or detail is clipped
  // before them. A kind 30 wide on a starred row reserves 30 + 12 + 20 = 62.
  const float right = c.TextSize(it.Kind).X + 12 + (starred ? 20 : 0);
  c.PushClip({rr.X, rr.Y, std::max(0.0f, rr.W - right), rr.H});
  const float ty = c.TextY(rr);
  c.Text(it.Label, rr.X + 26, ty, th.Text);
  const float lw = c.TextSize(it.Label).X;
  // The matched characters are underlined.
  for (int p : it.pos) {
    if (p < 0 || size_t(p) >= it.Label.size()) continue;
    const float px = rr.X + 26 + c.TextSize(std::string_view(it.Label).substr(0, size_t(p))).X;
    const float pw = c.TextSize(std::string_view(it.Label).substr(size_t(p), 1)).X;
    c.Rect({px, ty + c.LineHeight() - 1, pw, 2}, th.Accent);
  }
  c.Text(it.Detail, rr.X + 26 + lw + 12, ty, th.TextDim);
  c.PopClip();
  if (starred) widgets::IconAt(c, "ui.star", {rr.X + rr.W - right + 2, rr.Y + (rr.H - 16) / 2, 16, 16}, th.Accent);
  c.TextIn(it.Kind, ui::core::AlignRight, rr, th.TextDisabled);
  return pressed;
}

void Overlay::Draw(ui::core::Context& c) {
  // Remembered even while closed, because Open and Close need the context to start and end the
  // modal.
  ui = &c;
  if (!open) return;
  // Runs before input is read, so text typed or a tab chosen below changes the results in the next
  // frame.
  if (dirty || query != last || tab != lastTab) {
    rank();
    last = query;
    lastTab = tab;
    dirty = false;
  }
  const auto& th = c.Theme;
  const ui::core::Vec2 win = c.Size();
  const float w = std::min(win.X - 40, 680.0f), h = std::min(win.Y - 60, 460.0f);
  // In an 800 by 600 window the box is 680 by 460 at (60, 72).
  const Rect box{(win.X - w) / 2, std::max(0.12f * win.Y, 20.0f), w, h};
  const auto m = c.Mouse();
  if (c.MousePressed(0) && !(m.X >= box.X && m.X < box.X + box.W && m.Y >= box.Y && m.Y < box.Y + box.H)) {
    Close();
    return;
  }
  // The modal is no longer ours to draw, so the overlay's own flag follows it.
  if (!c.BeginModal(id, box)) {
    open = false;
    return;
  }
  const uint64_t field = ui::core::IDSeq(id, 1);
  // The field takes the focus whenever nothing else has it, but its text is selected only on
  // opening, so that typing replaces the old query.
  if (focus || c.Focus() == 0) {
    c.SetFocus(field);
    if (focus) c.EditBuffer(field, query).SelectAll();
  }
  focus = false;
  int64_t chosen = -1;
  if (c.Focus() == field) {
    const bool shift = (c.Mods() & 1) != 0;
    // An Escape in the very frame the modal opened is ignored. EndModal must come before this
    // early return to match BeginModal.
    if (c.KeyPressed(kSearchEscape) && c.ModalOpenedFrame() != c.Frame()) {
      c.EndModal();
      Close();
      return;
    }
    if (c.KeyPressed(kSearchEnter) || c.KeyPressed(kSearchKpEnter)) {
      chosen = sel;
    } else if (c.Primary() && c.KeyPressed(kSearchD)) {
      star(sel);
    } else if (c.KeyPressed(kSearchTab)) {
      // Adding 5 modulo 6 steps back by one: from All (0) to Settings (5).
      tab = Tab((int(tab) + (shift ? 5 : 1)) % 6);
    } else if (c.KeyRepeated(kSearchDown)) {
      sel = std::min<int64_t>(sel + 1, int64_t(hits.size()) - 1);
      follow = true;
    } else if (c.KeyRepeated(kSearchUp)) {
      sel = std::max<int64_t>(sel - 1, 0);
      follow = true;
    }
  }
  // Listed in the order of the Tab values, as the index is cast straight to a Tab.
  static constexpr std::pair<const char*, const char*> tabs[] = {
      {"editor.search.tab.all", "All"},         {"editor.search.tab.files", "Files"},
      {"editor.search.tab.symbols", "Symbols"}, {"editor.search.tab.nodes", "Nodes"},
      {"editor.search.tab.actions", "Actions"}, {"editor.search.tab.settings", "Settings"}};
  const Rect row = c.Cursor().Next(th.RowHeight);
  float x = row.X;
  for (int t = 0; t < 6; ++t) {
    const std::string label = i18n::Tr(tabs[t].first, tabs[t].second);
    const float bw = c.TextSize(label).X + 18;
    bool on = tab == t;
    if (widgets::ToggleButton(c, ui::core::IDSeq(id, 10 + t), label, &on, {x, row.Y, bw, row.H})) tab = Tab(t);
    x += bw + 4;
  }
  c.TextIn(i18n::Tr("editor.search.hint_tabs", "Double Shift \u00b7 Tab switches"), ui::core::AlignRight, row,
           th.TextDisabled);
  const Rect q = c.Cursor().Next(th.RowHeight);
  widgets::TextFieldRect(c, field, query, true, q.X, q.Y, q.W, q.H);
  const float top = c.Cursor().Y;
  const float listH = std::max(0.0f, box.Y + box.H - top - th.RowHeight - th.Padding);
  const float rh = th.RowHeight + 2;
  // Scrolls only after an arrow key moved the selection, so scrolling by hand is not pulled back
  // to it.
  if (follow) {
    widgets::EnsureVisible(scroll, float(sel) * rh, rh, listH);
    follow = false;
  }
  const Rect list{q.X, top, q.W, listH};
  widgets::VirtualList(c, ui::core::IDSeq(id, 2), list, int64_t(hits.size()), rh, scroll, [&](int64_t i, Rect rr) {
    if (drawItem(c, i, rr)) chosen = i;
  });
  if (hits.empty())
    c.TextIn(i18n::Tr("editor.search.nothing_found", "Nothing found"), ui::core::AlignCenter, list, th.TextDisabled);
  const Rect footer{box.X + th.Padding, box.Y + box.H - th.RowHeight - th.Padding / 2,
                    std::max(0.0f, box.W - 2 * th.Padding), th.RowHeight};
  c.TextIn(i18n::Tr("editor.search.hits_result_s", "{hits} result(s)", {i18n::Int("hits", int64_t(hits.size()))}),
           ui::core::AlignLeft, footer, th.TextDim);
  c.TextIn(i18n::Tr("editor.search.hint", "Enter open \u00b7 Ctrl+D favorite \u00b7 Esc close"), ui::core::AlignRight,
           footer, th.TextDim);
  c.EndModal();
  // Waits until the modal has ended and the list is drawn, as choose closes the box and the action
  // may change the items. An Enter on an empty list is turned away by the range check in choose.
  if (chosen >= 0) choose(chosen);
}

}  // namespace vorn::editor::panels::search
