// The palette's model (items, search, rows, selection) and its list form.
#include <algorithm>
#include <cmath>

#include "vorn/render/text/text.hpp"
#include "vorn/ui/widgets/palette/palette.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::ui::widgets::palette {

Palette::Palette(core::ID id) : id_(id) {}

std::string Palette::catTitle(std::string_view cat) const {
  return CategoryTitle ? CategoryTitle(cat) : std::string(cat);
}

// Keeps the pointer, so the vector must outlive its use here. The prepared texts run parallel to
// the items by index; after adding, removing or relabelling items, call this again. Null gives an
// empty palette.
void Palette::SetItems(std::vector<Item>* items) {
  items_ = items;
  // No real width is -1, so the shortened reasons are made anew even if the new list has the same
  // length.
  reasonW_ = -1;
  text_.clear();
  keywords_.clear();
  cats_.clear();
  if (items_ != nullptr)
    for (const Item& it : *items_) {
      text_.push_back(Prepare(it.Label));
      std::vector<Text> kw;
      for (const auto& k : it.Keywords) kw.push_back(Prepare(k));
      keywords_.push_back(std::move(kw));
      // Categories keep the order in which the items first name them.
      if (std::find(cats_.begin(), cats_.end(), it.Category) == cats_.end()) cats_.push_back(it.Category);
    }
  rebuild();
}

void Palette::SetQuery(std::string_view q) {
  query_.assign(q);
  rebuild();
}

// Gives an index into the items, not a row, and -1 when nothing or a category is selected.
int64_t Palette::Selected() const {
  if (sel_ < 0 || size_t(sel_) >= rows_.size() || rows_[size_t(sel_)].kind != rowItem) return -1;
  return rows_[size_t(sel_)].item;
}

// Rebuilds the rows after a change to stars, uses or disabled reasons while keeping the selected
// item. The item is looked up again because its row may have moved; if it is listed more than
// once, the first row wins. Labels and keywords are not prepared again here.
void Palette::Refresh() {
  const int64_t item = Selected();
  rebuild();
  if (item < 0) return;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].kind == rowItem && rows_[i].item == item) {
      sel_ = int64_t(i);
      return;
    }
}

bool Palette::selectable(int64_t r) const {
  return r >= 0 && size_t(r) < rows_.size() && rows_[size_t(r)].kind != rowTitle;
}

// Tests from itself first, then goes on in steps of dir, and gives -1 once it runs off either end.
int64_t Palette::next(int64_t from, int dir) const {
  for (int64_t r = from; r >= 0 && size_t(r) < rows_.size(); r += dir)
    if (selectable(r)) return r;
  return -1;
}

void Palette::search() {
  const size_t n = items_ != nullptr ? items_->size() : 0;
  for (size_t i = 0; i < n; ++i) {
    auto [tier, offs] = Match(q_, text_[i], matchBuf_);
    // An empty range at the end of pos_, the one array in which all hits keep their offsets; it
    // grows only for a label match.
    std::pair<int, int> pr{int(pos_.size()), int(pos_.size())};
    if (tier == TierNone) {
      // Keywords are tried only when the label fails. Their offsets are dropped, because they
      // would underline the wrong letters in the label.
      for (const Text& k : keywords_[i]) tier = std::min(tier, Match(q_, k, matchBuf_).first);
    } else {
      pos_.insert(pos_.end(), offs.begin(), offs.end());
      pr.second = int(pos_.size());
    }
    // This test and the std::min above need the tiers to be ordered from best to worst, with
    // TierNone last.
    if (tier < TierNone) hits_.push_back({int64_t(i), tier, pr});
  }
  const auto& items = *items_;
  // Ranks by tier, then enabled before disabled, more uses, an earlier first matched letter and a
  // shorter label. Hits found by keyword have no letters and count as position 0. The sort is
  // stable, so full ties keep the item order.
  std::stable_sort(hits_.begin(), hits_.end(), [&](const hit& a, const hit& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    const Item& ia = items[size_t(a.item)];
    const Item& ib = items[size_t(b.item)];
    const bool ea = ia.Disabled.empty(), eb = ib.Disabled.empty();
    if (ea != eb) return ea;
    if (ia.Uses != ib.Uses) return ia.Uses > ib.Uses;
    const int fa = a.pos.second > a.pos.first ? pos_[size_t(a.pos.first)] : 0;
    const int fb = b.pos.second > b.pos.first ? pos_[size_t(b.pos.first)] : 0;
    if (fa != fb) return fa < fb;
    return ia.Label.size() < ib.Label.size();
  });
  for (const hit& h : hits_) rows_.push_back({rowItem, h.item, {}, h.pos, false});
}

// The rows without a search: recent items, starred items, then the categories. The same item can
// appear in several of these, so a row index and an item index must not be mixed up.
void Palette::emptyRows() {
  const size_t n = items_ != nullptr ? items_->size() : 0;
  if (!Recent.empty()) {
    rows_.push_back({rowTitle, -1, RecentTitle.empty() ? "Recent" : RecentTitle, {}, false});
    for (int64_t i : Recent)
      if (i >= 0 && size_t(i) < n) rows_.push_back({rowItem, i, {}, {}, false});
  }
  bool fav = false;
  for (size_t i = 0; i < n; ++i) {
    if (!(*items_)[i].Starred) continue;
    // The heading is added with the first starred item, so there is no heading over nothing.
    if (!fav) rows_.push_back({rowTitle, -1, FavoritesTitle.empty() ? "Favorites" : FavoritesTitle, {}, false});
    fav = true;
    rows_.push_back({rowItem, int64_t(i), {}, {}, false});
  }
  for (const std::string& cat : cats_) {
    rows_.push_back({rowCategory, -1, cat, {}, false});
    auto it = Open.find(cat);
    // The popup form lists only the categories here and shows their items in a submenu. In the
    // list form, a category not yet in Open counts as closed.
    if (popup_ || it == Open.end() || !it->second) continue;
    for (size_t i = 0; i < n; ++i)
      if ((*items_)[i].Category == cat) rows_.push_back({rowItem, int64_t(i), {}, {}, true});
  }
}

// Makes the rows from the query and puts the selection on the first row that can take it, with the
// list at the top. Callers that want to keep the selection or the scroll position restore them
// afterwards, as Refresh and toggle do.
void Palette::rebuild() {
  last_ = query_;
  Lower(query_, q_);
  rows_.clear();
  hits_.clear();
  pos_.clear();
  // Tests the lowered query, so a search made only of separators shows the same rows as an empty
  // one.
  if (!q_.empty())
    search();
  else
    emptyRows();
  sel_ = next(0, 1);
  scroll_ = 0;
  follow_ = true;
  enabled_ = 0;
  for (const row& r : rows_)
    if (r.kind == rowItem && (*items_)[size_t(r.item)].Disabled.empty()) ++enabled_;
  countText();
}

void Palette::countText() { count_ = std::to_string(enabled_) + " " + available_; }

// Moves over rows that can be selected, so a title costs no step. It stops at the ends without
// wrapping; a page move that is too long ends on the last row it could reach. Without a selection
// it just takes the first row.
void Palette::move(int64_t n) {
  if (sel_ < 0) {
    sel_ = next(0, 1);
    return;
  }
  const int dir = n < 0 ? -1 : 1;
  for (int64_t k = 0; k < (n < 0 ? -n : n); ++k) {
    const int64_t r = next(sel_ + dir, dir);
    if (r < 0) break;
    sel_ = r;
  }
  follow_ = true;
}

void Palette::toggle(int64_t rowIndex, float rowH) {
  if (rowIndex < 0 || size_t(rowIndex) >= rows_.size() || rows_[size_t(rowIndex)].kind != rowCategory) return;
  // A copy, because rebuild clears the rows that own this label.
  const std::string cat = rows_[size_t(rowIndex)].label;
  Open[cat] = !Open[cat];
  const float kept = scroll_;
  rebuild();
  // Otherwise the next draw would scroll to the selection and undo the position restored here.
  follow_ = false;
  scroll_ = kept;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].kind == rowCategory && rows_[i].label == cat) {
      sel_ = int64_t(i);
      // An opened category goes to the top so that its items come into view: row 3 with rows 24
      // high gives 72.
      if (Open[cat]) scroll_ = float(i) * rowH;
      return;
    }
}

// Shortens the reasons of the whole list at once and keeps them while the width and the item count
// stay the same. The view points into that cache and ends with the next refill.
std::string_view Palette::reason(core::Context& c, int64_t item, float w) {
  const size_t n = items_ != nullptr ? items_->size() : 0;
  if (w != reasonW_ || reasons_.size() != n) {
    reasons_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const std::string& r = (*items_)[i].Disabled;
      reasons_[i] = r.empty() ? std::string() : Elide(c, r, w);
    }
    reasonW_ = w;
  }
  return item >= 0 && size_t(item) < n ? std::string_view(reasons_[size_t(item)]) : std::string_view();
}

// ---- list form ------------------------------------------------------------------------

void Palette::show(core::Context& c, bool popup) {
  focus_ = open_ = true;
  scroll_ = 0;
  // Remembered so that the click that opened the palette does not also close it, and so that
  // takeFocus selects the text only at the start.
  opened_ = c.Frame();
  popup_ = popup;
  subCategory_.clear();
  subKeyboard_ = subPending_ = false;
  // Taking the position now means a mouse that rests where the palette appears does not count as
  // moved.
  pointer_ = c.Mouse();
  query_.clear();
  rebuild();
}

void Palette::Show(core::Context& c) {
  show(c, false);
  c.OpenModal(id_);
}

void Palette::ShowPopup(core::Context& c) { show(c, true); }

// The popup form gives up the focus only if its search field has it, so a focus already moved
// elsewhere stays. The list form closes its modal only while that is still open.
void Palette::Hide(core::Context& c) {
  if (!open_) return;
  open_ = false;
  if (popup_ && c.Focus() != SearchID()) return;
  if (!popup_ && c.ModalOpen(id_)) c.CloseModal();
  c.CancelFocus();
}

// Takes the focus when show asked for it or when nothing has it; a focus held by another widget is
// otherwise left alone.
void Palette::takeFocus(core::Context& c) {
  if (!focus_ && c.Focus() != 0) return;
  c.SetFocus(SearchID());
  textedit::Buffer& b = c.EditBuffer(SearchID(), query_);
  // Covers both a draw in the opening frame and a first draw in the frame after it.
  if (c.Frame() <= opened_ + 1) b.SelectAll();
  focus_ = false;
}

// Turns at most one key action per frame into a result or a move of the selection. A Pick or Star
// of -1 means none.
Result Palette::keys(core::Context& c, int64_t page) {
  Result res;
  const bool shift = (c.Mods() & 1) != 0, ctrl = (c.Mods() & 2) != 0;
  const float h = c.Theme.RowHeight + 2;
  if (c.KeyPressed(41)) {
    res.Close = true;
    return res;
  }
  if (c.KeyPressed(40) || c.KeyPressed(88)) {
    // On a category this key opens or closes it and picks nothing.
    if (sel_ >= 0 && rows_[size_t(sel_)].kind == rowCategory) {
      toggle(sel_, h);
      return res;
    }
    res.Pick = Selected();
    res.Keep = shift;
    return res;
  }
  if (ctrl && c.KeyPressed(7) && Selected() >= 0)
    res.Star = Selected();
  else if (c.KeyRepeated(81))
    move(1);
  else if (c.KeyRepeated(82))
    move(-1);
  else if (c.KeyRepeated(78))
    move(page);
  else if (c.KeyRepeated(75))
    move(-page);
  else if (c.KeyPressed(74)) {
    sel_ = next(0, 1);
    follow_ = true;
  } else if (c.KeyPressed(77)) {
    // Searches backwards from the last row; with no rows it starts at -1 and leaves nothing
    // selected.
    sel_ = next(int64_t(rows_.size()) - 1, -1);
    follow_ = true;
  }
  return res;
}

// Draws one row and only notes a press in clicked_, toggled_ or starred_. The rows must not change
// while the list is being drawn, so combine acts on the notes afterwards.
void Palette::drawRow(core::Context& c, int64_t r, core::mathx::Rect rect) {
  const row& rw = rows_[size_t(r)];
  const theme::Theme& t = c.Theme;
  const float h = rect.H;
  // The offsets 100 here and 100000 for the star keep the two kinds of id apart for up to 99900
  // rows.
  const core::ID rid = core::IDSeq(id_, r + 100);
  const float ty = rect.Y + (h - c.LineHeight()) / 2;
  if (rw.kind == rowTitle) {
    c.List().Text(rw.label, rect.X + 6, ty, t.TextDim);
    return;
  }
  if (rw.kind == rowCategory && popup_) {
    drawPopupCategory(c, r, rect);
    return;
  }
  if (rw.kind == rowCategory) {
    if (c.Pressed(rid, rect)) {
      sel_ = r;
      toggled_ = r;
    }
    if (sel_ == r)
      c.Rect(rect, t.Selection);
    else if (c.Hot() == rid)
      c.Rect(rect, t.WidgetHot);
    auto it = Open.find(rw.label);
    Chevron(c, it != Open.end() && it->second, {rect.X + 2, rect.Y, h, h}, t.TextDim);
    float tx = rect.X + h + 4;
    if (CategoryIcon) {
      const std::string ic = CategoryIcon(rw.label);
      if (HasIcon(c, ic)) {
        IconAt(c, ic, {tx, rect.Y + (h - 16) / 2, 16, 16}, t.TextDim);
        tx += 22;
      }
    }
    c.List().Text(catTitle(rw.label), tx, ty, t.Text);
    return;
  }
  const Item& it = (*items_)[size_t(rw.item)];
  const bool enabled = it.Disabled.empty();
  const bool over = c.MouseOver(rid, rect);
  // Needs real movement, or a resting pointer would close a submenu opened from the keyboard.
  if (popup_ && over && pointerMoved_ && !subCategory_.empty()) closeSub(c);
  // With a description panel, pointing at a row selects it, so the panel follows the mouse.
  if (Describe && over && pointerMoved_) sel_ = r;
  const core::mathx::Rect star{rect.X + rect.W - h, rect.Y, h, h};
  const core::ID sid = core::IDSeq(id_, r + 100000);
  // The star lies inside the row, so it is asked first; otherwise its click would pick the item.
  if (!NoFavorites && c.Pressed(sid, star)) {
    starred_ = rw.item;
  } else if (c.Pressed(rid, rect)) {
    sel_ = r;
    // A disabled item can be selected, which leaves its reason readable, but a click does not pick
    // it.
    if (enabled) clicked_ = rw.item;
  }
  if (sel_ == r)
    c.Rect(rect, enabled ? t.Selection : t.WidgetHot);
  else if (c.Hot() == rid || c.Hot() == sid)
    c.Rect(rect, t.WidgetHot);
  const Color lc = enabled ? t.Text : t.TextDisabled;
  const Color ic = enabled ? t.TextDim : t.TextDisabled;
  const float indent = rw.nested ? 40 : (q_.empty() && r != 0 ? 14 : 4);
  if (HasIcon(c, it.Icon)) IconAt(c, it.Icon, {rect.X + indent, rect.Y + (h - 16) / 2, 16, 16}, ic);
  std::string rightSrc = it.Detail;
  // A search shows no category headings, so an item without a detail names its category on the
  // right.
  if (rightSrc.empty() && !q_.empty()) rightSrc = catTitle(it.Category);
  std::string right;
  if (!enabled)
    right = std::string(reason(c, rw.item, 0.45f * rect.W));
  else
    right = std::string(fitLabel(c, rightSrc, 0.45f * rect.W));
  const float rw_ = c.Font() != nullptr ? c.Font()->Measure(right).X : 0;
  const float lx = rect.X + indent + 22;
  // The label stops 12 pixels before the right-hand text: a row 300 wide and 24 high with a text
  // of 60 leaves 300 - 24 - 60 - 12 = 204.
  const float clipW = std::max(0.0f, (NoFavorites ? rect.W - 4 : rect.W - h) - rw_ - 12);
  c.PushClip({rect.X, rect.Y, clipW, h});
  c.List().Text(it.Label, lx, ty, lc);
  if (c.Font() != nullptr)
    for (int off : RowOffsets(rw)) {
      // The items are held by pointer, so a label may have become shorter since it was prepared.
      if (size_t(off) >= it.Label.size()) continue;
      const std::string_view before = std::string_view(it.Label).substr(0, size_t(off));
      // The underline covers the whole UTF-8 character, not just its first byte: for "é" the
      // length grows to 2.
      size_t len = 1;
      while (size_t(off) + len < it.Label.size() && (uint8_t(it.Label[size_t(off) + len]) & 0xC0) == 0x80) ++len;
      const float bx = c.Font()->Measure(before).X;
      const float bw = c.Font()->Measure(std::string_view(it.Label).substr(size_t(off), len)).X;
      c.List().Rect({lx + bx, ty + c.LineHeight() - 1, bw, 2}, t.Accent);
    }
  c.PopClip();
  c.TextIn(right, core::AlignRight, {rect.X, rect.Y, NoFavorites ? rect.W - 8 : rect.W - h - 4, h},
           sel_ == r && enabled ? t.TextDim : t.TextDisabled);
  if (!NoFavorites) {
    const core::mathx::Rect si{star.X + (h - 16) / 2, star.Y + (h - 16) / 2, 16, 16};
    if (it.Starred)
      IconAt(c, "ui.star", si, t.Accent);
    else if (c.Hot() == rid || c.Hot() == sid)
      IconAt(c, "ui.star", si, t.TextDisabled);
  }
}

// Runs one frame of the list form: keys first, then the search field, the rows and the footer, and
// last the collected presses. Keys and typing come before the rows so that the list already shows
// their effect.
Result Palette::Draw(core::Context& c, core::mathx::Rect r) {
  Result res;
  if (!open_ || popup_) return res;
  const auto inside = [&](core::Vec2 p) { return r.X <= p.X && p.X < r.X + r.W && r.Y <= p.Y && p.Y < r.Y + r.H; };
  if (c.MousePressed(0) && !inside(c.Mouse()) && opened_ != c.Frame()) {
    res.Close = true;
    return res;
  }
  // If the modal was closed elsewhere, the palette follows and counts as closed too.
  if (!c.BeginModal(id_, r)) {
    open_ = false;
    return res;
  }
  pointerMoved_ = c.Mouse().X != pointer_.X || c.Mouse().Y != pointer_.Y;
  pointer_ = c.Mouse();
  const theme::Theme& t = c.Theme;
  const float h = t.RowHeight + 2;
  takeFocus(c);
  Result k;
  // A page is one row less than the list showed at the last draw, since this frame's height is not
  // known yet: 240 high with rows of 24 gives 9. It is never below 1.
  if (c.Focus() == SearchID()) k = keys(c, std::max<int64_t>(int64_t(listH_ / h) - 1, 1));
  core::Cursor& cur = c.Cursor();
  if (!Title.empty()) LabelDim(c, Title);
  SearchField(c, SearchID(), &query_, cur.Next(0));
  // The search field writes into query_, and last_ still holds the text the rows were built from.
  if (query_ != last_) rebuild();
  // Brings the focus back if it got lost, but not in the frame that asks to close.
  if (c.Focus() == 0 && !k.Close) c.SetFocus(SearchID());
  const float listW = Describe ? std::trunc(0.56f * cur.W) : cur.W;
  const float listHgt = std::max(0.0f, r.Y + r.H - cur.Y - t.RowHeight - t.Padding);
  listH_ = listHgt;
  const core::mathx::Rect list{cur.X, cur.Y, listW, listHgt};
  // Done once per move and then switched off, so that the wheel can scroll the selection out of
  // view.
  if (follow_ && sel_ >= 0) {
    EnsureVisible(scroll_, float(sel_) * h, h, listHgt);
    follow_ = false;
  }
  // Cleared right before the rows are drawn, so that combine sees only this frame's presses.
  clicked_ = toggled_ = starred_ = -1;
  VirtualList(c, core::IDSeq(id_, 2), list, int64_t(rows_.size()), h, scroll_,
              [&](int64_t i, core::mathx::Rect rr) { drawRow(c, i, rr); });
  if (rows_.empty())
    c.TextIn(c.Tr("editor.widgets.nothing_matches", "Nothing matches"), core::AlignCenter, list, t.TextDisabled);
  if (Describe) {
    c.Rect({list.X + listW + t.Padding / 2, list.Y, 1, listHgt}, t.Border);
    const core::mathx::Rect dr{list.X + listW + t.Padding, list.Y, cur.X + cur.W - (list.X + listW + t.Padding),
                               listHgt};
    c.PushClip(dr);
    // The callback gets -1 when no item is selected and must cope with it.
    Describe(c, dr, Selected());
    c.PopClip();
  }
  const float fy = r.Y + r.H - t.RowHeight - t.Padding / 2;
  // The count is made when the rows change; its word follows the drawing context's language.
  if (const std::string_view w = c.Tr("editor.widgets.available", "available"); w != available_) {
    available_.assign(w);
    countText();
  }
  const float cw = c.Font() != nullptr ? c.Font()->Measure(count_).X : 0;
  c.TextIn(count_, core::AlignLeft, {r.X, fy, cw + 2 * t.Padding, t.RowHeight}, t.TextDim);
  const float hw = std::max(0.0f, r.W - 2 * t.Padding - cw - 16);
  const float hx = r.X + t.Padding + cw + 16;
  c.TextIn(hintFor(c, hw), core::AlignRight, {hx, fy, r.X + r.W - hx, t.RowHeight}, t.TextDim);
  c.EndModal();
  // Comes after drawing because a toggled category rebuilds the rows.
  return combine(c, k, h);
}

// Shortens the hint only when its text or the width changes; the reference stays the same string,
// overwritten by the next change.
const std::string& Palette::hintFor(core::Context& c, float w) {
  if (hintSrc_ != Hint || hintW_ != w) {
    hintSrc_ = Hint;
    hintW_ = w;
    hintOut_ = Elide(c, Hint, w);
  }
  return hintOut_;
}

// Joins the mouse's result with the keys' result k; where both name a pick or a star, the mouse
// wins. A toggled category is handled here and does not reach the caller.
Result Palette::combine(core::Context& c, const Result& k, float h) {
  Result res;
  if (toggled_ >= 0) {
    toggle(toggled_, h);
  } else if (starred_ >= 0) {
    res.Star = starred_;
  } else if (clicked_ >= 0) {
    res.Pick = clicked_;
    res.Keep = (c.Mods() & 1) != 0;
  }
  if (res.Pick < 0) {
    res.Pick = k.Pick;
    // Keep travels with the pick it belongs to, so a key's Keep cannot alter a clicked item.
    if (k.Pick >= 0) res.Keep = k.Keep;
  }
  if (res.Star < 0) res.Star = k.Star;
  res.Close = k.Close;
  return res;
}

// ---- popup form -----------------------------------------------------------------------

void Palette::selectCategory(std::string_view cat, bool keyboard) {
  // Naming the open category again keeps its items, scroll position and selection, so hovering
  // over it frame after frame resets nothing; only the keyboard flags change.
  if (cat != subCategory_) {
    subCategory_.assign(cat);
    subScroll_ = 0;
    subItems_.clear();
    subSelected_ = -1;
    const size_t n = items_ != nullptr ? items_->size() : 0;
    for (size_t i = 0; i < n; ++i)
      if ((*items_)[i].Category == cat) {
        subItems_.push_back(int64_t(i));
        // The first enabled item is preselected; it stays -1 if there is none.
        if (subSelected_ < 0 && (*items_)[i].Disabled.empty()) subSelected_ = int64_t(subItems_.size() - 1);
      }
    // The popup is opened later by drawSub, once the row has been drawn and its place is known.
    subPending_ = true;
  }
  subKeyboard_ = subFollow_ = keyboard;
}

void Palette::closeSub(core::Context& c) {
  c.CloseChildren();
  subCategory_.clear();
  subKeyboard_ = subPending_ = false;
}

// Steps over disabled items. If only disabled ones remain in that direction, the selection stays
// where it is.
void Palette::moveSub(int64_t n) {
  const int dir = n < 0 ? -1 : 1;
  for (int64_t k = 0; k < (n < 0 ? -n : n); ++k) {
    int64_t j = subSelected_ + dir;
    while (j >= 0 && size_t(j) < subItems_.size() && !(*items_)[size_t(subItems_[size_t(j)])].Disabled.empty()) j += dir;
    if (j < 0 || size_t(j) >= subItems_.size()) break;
    subSelected_ = j;
  }
  subFollow_ = true;
}

Result Palette::popupKeys(core::Context& c, int64_t page) {
  Result res;
  const bool shift = (c.Mods() & 1) != 0, ctrl = (c.Mods() & 2) != 0;
  const bool enter = c.KeyPressed(40) || c.KeyPressed(88);
  // While the submenu does not own the keyboard, as after opening it by mouse, keys act on the
  // main list.
  if (!subKeyboard_ || subCategory_.empty()) {
    if (sel_ >= 0 && rows_[size_t(sel_)].kind == rowCategory && (enter || c.KeyPressed(79))) {
      selectCategory(rows_[size_t(sel_)].label, true);
      return res;
    }
    // The first press closes just the submenu; with none open, the same key reaches keys and
    // closes the palette.
    if (c.KeyPressed(41) && !subCategory_.empty()) {
      closeSub(c);
      return res;
    }
    // Moving in the main list closes a submenu that belongs to the old row, and the same press is
    // then handled by keys.
    if (c.KeyRepeated(81) || c.KeyRepeated(82) || c.KeyPressed(74) || c.KeyPressed(77))
      if (!subCategory_.empty()) closeSub(c);
    return keys(c, page);
  }
  if (c.KeyPressed(41) || c.KeyPressed(80)) {
    closeSub(c);
    return res;
  }
  const int64_t item = subSelected_ >= 0 && size_t(subSelected_) < subItems_.size() ? subItems_[size_t(subSelected_)] : -1;
  if (enter && item >= 0) {
    res.Pick = item;
    res.Keep = shift;
    return res;
  }
  if (ctrl && c.KeyPressed(7) && item >= 0) {
    res.Star = item;
    return res;
  }
  if (c.KeyRepeated(81)) moveSub(1);
  else if (c.KeyRepeated(82)) moveSub(-1);
  else if (c.KeyRepeated(78)) moveSub(page);
  else if (c.KeyRepeated(75)) moveSub(-page);
  else if (c.KeyPressed(74) || c.KeyPressed(77)) {
    const bool home = c.KeyPressed(74);
    subSelected_ = -1;
    for (size_t j = 0; j < subItems_.size(); ++j) {
      // One loop serves both ends: with three items the index runs 0, 1, 2 or 2, 1, 0 and stops at
      // the first enabled one.
      const size_t jj = home ? j : subItems_.size() - 1 - j;
      if ((*items_)[size_t(subItems_[jj])].Disabled.empty()) {
        subSelected_ = int64_t(jj);
        break;
      }
    }
    subFollow_ = true;
  }
  return res;
}

void Palette::drawPopupCategory(core::Context& c, int64_t r, core::mathx::Rect rect) {
  const row& rw = rows_[size_t(r)];
  const theme::Theme& t = c.Theme;
  const float h = rect.H;
  const core::ID rid = core::IDSeq(id_, r + 100);
  const bool over = c.MouseOver(rid, rect);
  // A pointer at rest must not take the selection back from the arrow keys, so only movement or a
  // press counts.
  if (over && (pointerMoved_ || c.MousePressed(0))) {
    sel_ = r;
    selectCategory(rw.label, false);
  }
  const bool isOpen = !subCategory_.empty() && subCategory_ == rw.label;
  // Renewed at each draw of the row, so drawSub finds the current place when it opens the submenu.
  if (isOpen) subAnchor_ = rect;
  // The selected row is lit only while no submenu is open; after that the open category's row
  // carries the mark.
  if (over || isOpen || (sel_ == r && subCategory_.empty()))
    c.List().RoundRect(rect, t.Radius.Menu, t.Selection, draw::CornersAll);
  if (CategoryIcon) {
    const std::string ic = CategoryIcon(rw.label);
    if (HasIcon(c, ic)) IconAt(c, ic, {rect.X + 4, rect.Y + (h - 16) / 2, 16, 16}, t.TextDim);
  }
  c.List().Text(catTitle(rw.label), rect.X + 26, rect.Y + (h - c.LineHeight()) / 2, t.Text);
  Chevron(c, false, {rect.X + rect.W - h, rect.Y, h, h}, t.TextDim);
}

void Palette::drawSubRow(core::Context& c, int64_t i, core::mathx::Rect rect) {
  const theme::Theme& t = c.Theme;
  const int64_t item = subItems_[size_t(i)];
  const Item& it = (*items_)[size_t(item)];
  const float h = rect.H;
  // Built from the item index, with offsets well above those of the main list, because both lists
  // are on screen together.
  const core::ID rid = core::IDSeq(id_, item + 200000), sid = core::IDSeq(id_, item + 300000);
  const bool over = c.MouseOver(rid, rect);
  if (over && (pointerMoved_ || c.MousePressed(0))) {
    subSelected_ = i;
    // Pointing into the submenu hands it the keyboard; following is off so that the rows do not
    // slide under the pointer.
    subKeyboard_ = true;
    subFollow_ = false;
  }
  const core::mathx::Rect star{rect.X + rect.W - h, rect.Y, h, h};
  if (c.Pressed(sid, star))
    starred_ = item;
  else if (c.Pressed(rid, rect) && it.Disabled.empty())
    clicked_ = item;
  if (over || (subKeyboard_ && subSelected_ == i))
    c.List().RoundRect(rect, t.Radius.Menu, t.Selection, draw::CornersAll);
  const bool enabled = it.Disabled.empty();
  if (HasIcon(c, it.Icon))
    IconAt(c, it.Icon, {rect.X + 4, rect.Y + (h - 16) / 2, 16, 16}, enabled ? t.TextDim : t.TextDisabled);
  c.PushClip({rect.X, rect.Y, std::max(rect.W - h, 0.0f), h});
  c.List().Text(it.Label, rect.X + 26, rect.Y + (h - c.LineHeight()) / 2, enabled ? t.Text : t.TextDisabled);
  c.PopClip();
  const core::mathx::Rect si{star.X + (h - 16) / 2, star.Y + (h - 16) / 2, 16, 16};
  if (it.Starred)
    IconAt(c, "ui.star", si, t.Accent);
  else if (c.Hot() == rid || c.Hot() == sid)
    IconAt(c, "ui.star", si, t.TextDisabled);
}

// Opens the submenu if one is pending, then draws it beside its category.
void Palette::drawSub(core::Context& c, float h) {
  if (subCategory_.empty()) return;
  const theme::Theme& t = c.Theme;
  const float w = std::min(c.Size().X, 280.0f);
  const core::ID pid = core::IDSeq(id_, 4);
  if (subPending_) {
    c.CloseChildren();
    float x = subAnchor_.X + subAnchor_.W + t.Padding;
    // Goes to the left when the right side lacks room: with a window 800 wide, a row at 500 that
    // is 200 wide and padding 8, x is 708, and 708 + 280 is too far, so it becomes 500 - 8 - 280 =
    // 212.
    if (x + w > c.Size().X) x = std::max(subAnchor_.X - t.Padding - w, 0.0f);
    c.OpenPopup(pid, {x, subAnchor_.Y - t.Padding});
    subPending_ = false;
  }
  // The popup was closed by something else, so the category is forgotten and the keyboard returns
  // to the main list.
  if (!c.BeginPopup(pid, w)) {
    subCategory_.clear();
    subKeyboard_ = false;
    return;
  }
  // The smallest of all rows, the window less padding, and 16 rows. With 40 items of 24 in a
  // window 600 high and padding 8, that is 960, 584 and 384, so 384.
  const float lh = std::min({float(subItems_.size()) * h, std::max(c.Size().Y - 2 * t.Padding, h), 16 * h});
  subList_ = c.Cursor().Next(lh);
  if (subFollow_ && subSelected_ >= 0) {
    EnsureVisible(subScroll_, float(subSelected_) * h, h, lh);
    subFollow_ = false;
  }
  VirtualList(c, core::IDSeq(id_, 5), subList_, int64_t(subItems_.size()), h, subScroll_,
              [&](int64_t i, core::mathx::Rect rr) { drawSubRow(c, i, rr); });
  c.EndPopup();
}

// Runs one frame of the popup form in the caller's current layout, without a modal of its own. The
// list is as high as its rows need, up to maxListH.
Result Palette::DrawPopup(core::Context& c, float maxListH) {
  if (!open_ || !popup_) return {};
  pointerMoved_ = c.Mouse().X != pointer_.X || c.Mouse().Y != pointer_.Y;
  pointer_ = c.Mouse();
  const theme::Theme& t = c.Theme;
  const float h = t.RowHeight + 2;
  takeFocus(c);
  Result k;
  const int64_t page = std::max<int64_t>(int64_t(listH_ / h) - 1, 1);
  // Search results hold no categories, so the submenu keys apply only while the lowered query is
  // empty.
  if (c.Focus() == SearchID()) k = q_.empty() ? popupKeys(c, page) : keys(c, page);
  core::Cursor& cur = c.Cursor();
  const core::mathx::Rect sr = cur.Next(0);
  SearchField(c, SearchID(), &query_, sr);
  // The placeholder also gives way to text still being composed, which is not in query_ yet.
  if (query_.empty() && c.Composition().first.empty() && c.Focus() == SearchID())
    c.List().Text(c.Tr("editor.widgets.search", "Search"), sr.X + 6, sr.Y + (sr.H - c.LineHeight()) / 2,
                  t.TextDisabled);
  if (query_ != last_) {
    // The submenu hangs on a category row that the new rows may no longer have.
    closeSub(c);
    rebuild();
  }
  if (c.Focus() == 0 && !k.Close) c.SetFocus(SearchID());
  // Room for at least one row is kept, which the message for no matches needs.
  const float lh = std::min(float(std::max<size_t>(rows_.size(), 1)) * h, std::max(maxListH, 1.0f));
  listH_ = lh;
  const core::mathx::Rect list = cur.Next(lh);
  if (follow_ && sel_ >= 0) {
    EnsureVisible(scroll_, float(sel_) * h, h, lh);
    follow_ = false;
  }
  clicked_ = toggled_ = starred_ = -1;
  VirtualList(c, core::IDSeq(id_, 2), list, int64_t(rows_.size()), h, scroll_,
              [&](int64_t i, core::mathx::Rect rr) { drawRow(c, i, rr); });
  // Must follow the list, whose rows choose the category and set the anchor.
  drawSub(c, h);
  if (rows_.empty())
    c.TextIn(c.Tr("editor.widgets.nothing_matches", "Nothing matches"), core::AlignCenter, list, t.TextDisabled);
  if (!Hint.empty()) {
    const core::mathx::Rect hr = cur.Next(0);
    c.TextIn(hintFor(c, hr.W), core::AlignLeft, hr, t.TextDim);
    const core::ID hid = core::IDSeq(id_, 3);
    c.MouseOver(hid, hr);
    // The tooltip gets the full hint, since the line above may show it shortened.
    TooltipAfter(c, hid, Hint, 0.5);
  }
  return combine(c, k, h);
}

}  // namespace vorn::ui::widgets::palette
