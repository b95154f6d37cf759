// The structure aids of a code panel that come from the analysis: the code lens on a
// script's declaration line that tells how many scene nodes carry the script, the
// occurrences at the caret, the signature popup, the outline, the breadcrumbs and the
// selection that grows along the syntax.
#include "vorn/editor/panels/scripteditor/structure.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/search/search.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/fuzzy/fuzzy.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scripteditor {

// Turns the analysis snapshot into things drawn over, or moved through, the live text. Positions
// from the language service belong to the snapshot's text, so they go through MapSpan to reach the
// current revision, the caret goes back through Unmap, and whatever fails to map is left out.
// Lenses, occurrences, signature and breadcrumbs keep a key built from the text revision, the
// snapshot pointer and, where it matters, the caret, and ask the service again only when that key
// changes. Without a service or snapshot these aids stay empty or keep what they had; the outline
// and the growing selection post a note instead.
static std::string scriptEditorStillAnalyzing() {
  return i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment");
}

// The left and top edges count as inside and the right and bottom edges as outside, so a point on
// the border of two adjoining rectangles hits just one of them.
static bool scriptEditorInside(const Rect& r, Vec2 m) {
  return m.X >= r.X && m.X < r.X + r.W && m.Y >= r.Y && m.Y < r.Y + r.H;
}

// ---- code lenses ------------------------------------------------------------------------

std::string lensLabel(int64_t n) {
  // Zero and one have texts of their own, so a translation can word them freely; from 2 on the
  // number is put in for {n}.
  if (n == 0) return i18n::Tr("editor.scripteditor.not_attached_to_any_node", "not attached to any node");
  if (n == 1) return i18n::Tr("editor.scripteditor.attached_to_1_node", "attached to 1 node");
  return i18n::Tr("editor.scripteditor.attached_to_n_nodes", "attached to {n} nodes", {i18n::Int("n", n)});
}

// Must run before Draw and Clicks in a frame: it sizes the label lists that Draw indexes and
// clears the rectangles that Draw fills in and Clicks tests.
void Lenses::Prepare() {
  code::Doc* d = p_.Code();
  const Analysis& an = p_.analysis();
  // The two caret slots of the key stay 0, because lenses depend on the text and the snapshot but
  // not on the caret.
  if (const mark k{d->Rev(), 0, 0, an.Snapshot().get()}; !(k == key_)) {
    key_ = k;
    lenses_.clear();
    auto [fileID, ok] = an.File();
    if (ok && an.Snapshot() != nullptr && p_.host->lang != nullptr) {
      constexpr std::string_view prefix = "script ";
      for (const auto& s : p_.host->lang->SymbolsIn(an.Snapshot(), fileID)) {
        // The script's full name is what follows the prefix in the detail: "script game.Door"
        // yields "game.Door", the key for counting and selecting its nodes.
        if (s.Kind != langsvc::SymScript || !s.Detail.starts_with(prefix)) continue;
        const code::Mapped m = d->MapSpan(an.SnapRev(), s.Selection.Start, s.Selection.End);
        if (!m.Ok) continue;
        lenses_.push_back({d->Line(std::clamp<int64_t>(m.Start, 0, d->Len())), s.Detail.substr(prefix.size()), {}});
      }
    }
  }
  // Cleared every frame, so a lens whose line is not drawn this time keeps a zero width and can be
  // neither clicked nor hovered at its old place.
  for (auto& l : lenses_) l.rect = {};
  // The lens labels, worded again only when a count or the language changed.
  if (const uint64_t lang = i18n::Default().Generation(); lang != lang_) {
    lang_ = lang;
    texts_.clear();
    counts_.clear();
  }
  // Labels are kept by slot, not by script. That holds when a rebuilt list puts another script
  // into slot k, since a label depends only on the count and the language. A new slot has an empty
  // text, which forces its wording.
  texts_.resize(lenses_.size());
  counts_.resize(lenses_.size(), -1);
  for (size_t k = 0; k < lenses_.size(); ++k) {
    const int64_t n = p_.host->attachments().Count(lenses_[k].full);
    if (counts_[k] != n || texts_[k].empty()) {
      counts_[k] = n;
      texts_[k] = lensLabel(n);
    }
  }
}

// Called for one text row. The label starts three spaces behind the end of the displayed line, and
// its rectangle is stored for Clicks and Over.
void Lenses::Draw(ui::core::Context& c, const render::text::Font* f, const lineView& v, int64_t ln, float OX,
                  float top, float ty, float space) {
  const auto& th = c.Theme;
  for (size_t k = 0; k < lenses_.size(); ++k) {
    if (lenses_[k].line != ln) continue;
    const float lx = OX + v.x(f, int64_t(v.disp.size())) + 3 * space;
    const Rect lr{lx, top, f->Measure(texts_[k]).X, p_.lineH};
    lenses_[k].rect = lr;
    c.Text(texts_[k], lx, ty, scriptEditorInside(lr, c.Mouse()) ? th.Accent : th.Code.Comment);
  }
}

void Lenses::Clicks(ui::core::Context& c) {
  for (size_t i = 0; i < lenses_.size(); ++i) {
    const Rect& r = lenses_[i].rect;
    if (r.W <= 0) continue;
    if (c.Clicked(ui::core::IDSeq(p_.fid, 500 + int64_t(i)), r)) p_.host->attachments().Select(lenses_[i].full);
  }
}

bool Lenses::Over(Vec2 m) const {
  for (const auto& l : lenses_)
    if (l.rect.W > 0 && scriptEditorInside(l.rect, m)) return true;
  return false;
}

void Lenses::Reset() {
  key_ = mark{};
  lenses_.clear();
}

// ---- occurrences ------------------------------------------------------------------------

bool isWrite(std::string_view line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  // The name is the last thing on the line, so no operator follows and it counts as a read.
  if (pos >= line.size()) return false;
  const std::string_view rest = line.substr(pos);
  if (rest.starts_with("++") || rest.starts_with("--")) return true;
  // "x = 1" is a write and "x == 1" a read; a lone "=" at the end of the line is a write too.
  if (rest[0] == '=') return rest.size() == 1 || rest[1] != '=';
  // Accepts two-character assignments such as ":=" and "+=". Comparisons such as "<=" and "!=" are
  // not in the set and stay reads.
  return rest.size() >= 2 && rest[1] == '=' && std::string_view(":+-*/%").find(rest[0]) != std::string_view::npos;
}

// Takes the offset just behind an occurrence and looks only at the rest of that line.
bool Occurrences::writeAt(int64_t off) const {
  const code::Doc* d = p_.Code();
  const int64_t ln = d->Line(off);
  std::string text;
  d->LineBytes(ln, text);
  return isWrite(text, size_t(std::clamp<int64_t>(off - d->LineStart(ln), 0, int64_t(text.size()))));
}

void Occurrences::Reset() {
  settle_ = settle{};
  occ_.clear();
  write_.clear();
  cur_ = -1;
}

// Searches once the text, selection and snapshot have stood still for 0.15 seconds. If the caret
// moves at 10.00 and again at 10.10, the wait restarts and the search runs at about 10.25. Old
// marks go at the first change, because their offsets may no longer fit the text.
void Occurrences::Update(double t) {
  code::Doc* d = p_.Code();
  const mark k{d->Rev(), d->Sel.Head, d->Sel.Anchor, p_.analysis().Snapshot().get()};
  if (!(k == settle_.key)) {
    settle_ = settle{k, t, false};
    occ_.clear();
    write_.clear();
    cur_ = -1;
  }
  if (settle_.done || t - settle_.since < 0.15) return;
  // Set before the search and whatever it finds, so an empty result is not searched for again
  // every frame.
  settle_.done = true;
  find();
}

void Occurrences::find() {
  code::Doc* d = p_.Code();
  const Analysis& an = p_.analysis();
  occ_.clear();
  write_.clear();
  cur_ = -1;
  // A selection is matched as plain text and needs no analysis; only a bare caret asks for
  // references to a symbol.
  if (!d->Sel.Empty()) {
    const auto [lo, hi] = d->Sel.Range();
    text(lo, hi);
    return;
  }
  auto [fileID, ok] = an.File();
  const int64_t caret = d->Sel.Head;
  auto [at, mapped] = d->Unmap(an.SnapRev(), caret);
  if (!ok || an.Snapshot() == nullptr || !mapped || p_.host->lang == nullptr) return;
  for (const auto& l : p_.host->lang->ReferencesIn(an.Snapshot(), fileID, uint32_t(at))) {
    if (l.File != fileID) continue;
    const code::Mapped m = d->MapSpan(an.SnapRev(), l.Span.Start, l.Span.End);
    if (!m.Ok) continue;
    // Both ends count, so with a name at 10 to 14 a caret at 14, just behind it, still makes it
    // the current occurrence.
    if (m.Start <= caret && caret <= m.End) cur_ = int64_t(occ_.size());
    occ_.push_back({m.Start, m.End, code::highlight::Kind(0)});
    write_.push_back(writeAt(m.End) ? 1 : 0);
  }
  // A single hit is the name at the caret itself, which is not worth marking.
  if (occ_.size() < 2) {
    occ_.clear();
    write_.clear();
    cur_ = -1;
  }
}

void Occurrences::text(int64_t lo, int64_t hi) {
  code::Doc* d = p_.Code();
  // Selections over 256 bytes, blank ones and those spanning lines are not searched for, which
  // keeps a large selection from scanning the whole text.
  if (hi - lo > 256) return;
  const std::string sel = d->Selected();
  if (vorn::core::strs::TrimSpace(sel).empty() || sel.find('\n') != std::string::npos) return;
  const std::string text = d->Bytes();
  const std::vector<int64_t> hits = code::search::All(text, sel, code::search::Options{.Case = true});
  if (hits.size() < 2) return;
  for (const int64_t h : hits) {
    if (h == lo) cur_ = int64_t(occ_.size());
    occ_.push_back({h, h + int64_t(sel.size()), code::highlight::Kind(0)});
    write_.push_back(0);
  }
}

void Occurrences::Draw(ui::core::Context& c, const render::text::Font* f, const lineView& v, int64_t S, int64_t E,
                       float OX, float top) const {
  const auto& ct = c.Theme.Code;
  const float lineH = p_.lineH;
  const int64_t last = int64_t(v.idx.size()) - 1;
  auto before = [](const code::highlight::Sem& o, int64_t at) { return o.End <= at; };
  // Skips to the first occurrence that ends behind the line start. The binary search relies on
  // occ_ being in ascending order of End.
  auto it = std::lower_bound(occ_.begin(), occ_.end(), S, before);
  for (; it != occ_.end() && it->Start <= E; ++it) {
    const size_t k = size_t(it - occ_.begin());
    // Cuts the occurrence to this line and turns byte offsets into display positions through
    // v.idx. On a line starting at 100, an occurrence from 95 to 104 gives 0 and 4.
    const int64_t a = std::clamp<int64_t>(std::max(it->Start, S) - S, 0, last);
    const int64_t z = std::clamp<int64_t>(std::min(it->End, E) - S, 0, last);
    const float x0 = OX + v.x(f, v.idx[size_t(a)]), x1 = OX + v.x(f, v.idx[size_t(z)]);
    c.Rect({x0, top + 1, x1 - x0, lineH - 2}, int64_t(k) == cur_ ? ct.Occurrence : ct.OccurrenceDim);
    if (write_[k] != 0) c.Rect({x0, top + lineH - 2, x1 - x0, 1}, ct.OccurrenceWrite);
  }
}

// ---- the signature popup --------------------------------------------------------------

bool Signature::Query() {
  const Analysis& an = p_.analysis();
  auto [fileID, ok] = an.File();
  code::Doc* d = p_.Code();
  if (!ok || an.Snapshot() == nullptr || p_.ReadOnly() || p_.host->lang == nullptr) {
    open_ = false;
    return false;
  }
  // The live text and caret are handed over along with the snapshot, so nothing is unmapped here.
  auto s = p_.host->lang->SignatureAt(an.Snapshot(), fileID, d->Bytes(), d->Sel.Head);
  open_ = s.has_value();
  if (s) info_ = std::move(*s);
  key_ = {d->Rev(), d->Sel.Head, 0, an.Snapshot().get()};
  return open_;
}

// Follows the caret only while the popup is open; Query closes it as soon as the service has no
// signature for the new position.
void Signature::Refresh() {
  if (!open_) return;
  code::Doc* d = p_.Code();
  if (!(key_ == mark{d->Rev(), d->Sel.Head, 0, p_.analysis().Snapshot().get()})) Query();
}

void Signature::Draw(ui::core::Context& c) {
  if (!open_) return;
  const auto& th = c.Theme;
  const Vec2 caret = p_.caret;
  const float L = c.LineHeight(), P = th.Padding;
  const std::string_view label = info_.Label;
  std::string_view docLine = info_.Doc;
  docLine = docLine.substr(0, docLine.find('\n'));
  const float w = 2 * P + std::max(c.TextSize(label).X, c.TextSize(docLine).X);
  const float h = P + L + 2 + (docLine.empty() ? 0 : L + 2);
  // caret.Y serves as the bottom of the caret's line, so the popup goes above that line and drops
  // below it when there is no room. With caret.Y 30, a line of 20, a popup of 40 and the area at
  // 0, y would be -32 and becomes 32.
  float y = caret.Y - p_.lineH - h - 2;
  if (y < p_.area.Y) y = caret.Y + 2;
  const float x = std::max(0.0f, std::min(caret.X - 20, c.Size().X - w));
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  const float ty = y + P / 2;
  const int a = info_.Active;
  if (a >= 0 && a < int(info_.Params.size())) {
    const auto [s0, s1] = info_.Params[size_t(a)];
    // Parameter spans are byte offsets into the label. For "f(a int, b int)" the span 9 to 14
    // splits it into "f(a int, ", the accented "b int" and ")".
    const size_t lo = size_t(std::clamp(s0, 0, int(label.size()))), hi = size_t(std::clamp(s1, s0, int(label.size())));
    const float x0 = x + P, x1 = x0 + c.TextSize(label.substr(0, lo)).X, x2 = x1 + c.TextSize(label.substr(lo, hi - lo)).X;
    c.Text(label.substr(0, lo), x0, ty, th.Text);
    c.Text(label.substr(lo, hi - lo), x1, ty, th.Accent);
    c.Rect({x1, ty + L, x2 - x1, 1}, th.Accent);
    c.Text(label.substr(hi), x2, ty, th.Text);
  } else {
    c.Text(label, x + P, ty, th.Text);
  }
  if (!docLine.empty()) c.Text(docLine, x + P, ty + L + 2, th.TextDim);
  c.EndOverlay();
}

// ---- the outline popup ----------------------------------------------------------------

void Outline::walk(const std::vector<langsvc::Symbol>& syms, int64_t depth) {
  // Lists a symbol before its children, with depth giving the indent. Children are visited even
  // when their parent could not be mapped.
  for (const auto& s : syms) {
    if (code::Mapped m = p_.Code()->MapSpan(p_.analysis().SnapRev(), s.Selection.Start, s.Selection.End); m.Ok)
      items_.push_back({s.Name, std::string(langsvc::String(s.Kind)), depth, m.Start});
    walk(s.Children, depth + 1);
  }
}

void Outline::Show() {
  const Analysis& an = p_.analysis();
  auto [fileID, ok] = an.File();
  if (!ok || an.Snapshot() == nullptr || p_.host->lang == nullptr) {
    p_.setNote(scriptEditorStillAnalyzing(), p_.now);
    return;
  }
  items_.clear();
  walk(p_.host->lang->SymbolsIn(an.Snapshot(), fileID), 0);
  // focus_ asks the next Draw to move the keyboard focus into the query field.
  open_ = focus_ = true;
  query_.clear();
  sel_ = 0;
  p_.completion().Close();
  filter();
}

void Outline::filter() {
  view_.clear();
  sel_ = 0;
  const std::string_view q = vorn::core::strs::TrimSpace(query_);
  if (q.empty()) {
    for (size_t i = 0; i < items_.size(); ++i) view_.push_back(int64_t(i));
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> hits;  // score, item
  std::vector<int> pos;
  for (size_t i = 0; i < items_.size(); ++i)
    if (auto r = editor::core::fuzzy::Match(q, items_[i].label, pos); r.Matched) hits.emplace_back(r.Score, i);
  // Best score first; the stable sort keeps equal scores in outline order.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& h : hits) view_.push_back(h.second);
}

void Outline::pick(ui::core::Context& c, int64_t row) {
  // With no matching symbols even row 0 is out of range, so confirming leaves the popup open.
  if (row < 0 || row >= int64_t(view_.size())) return;
  open_ = false;
  // Again on the next frame too: a press on a row ends this one by taking the focus from
  // whatever was not pressed.
  c.SetFocus(p_.fid);
  p_.wantFocus = true;
  p_.nav().JumpTo(items_[size_t(view_[size_t(row)])].off);
}

void Outline::Draw(ui::core::Context& c) {
  if (!open_) return;
  const auto& th = c.Theme;
  const Rect area = p_.area;
  const uint64_t qid = ui::core::IDSeq(p_.fid, 300);
  // The first frame takes the focus; on later frames losing it closes the popup. Testing the focus
  // before taking it would close the popup at once.
  if (focus_) {
    c.SetFocus(qid);
    focus_ = false;
  } else if (c.Focus() != qid) {
    open_ = false;
    return;
  }
  const int64_t rows = int64_t(view_.size());
  if (c.KeyPressed(41)) {
    open_ = false;
    c.SetFocus(p_.fid);
    return;
  }
  if (c.KeyPressed(40) || c.KeyPressed(88)) {
    pick(c, sel_);
    return;
  }
  if (c.KeyRepeated(81)) sel_ = std::min(sel_ + 1, std::max<int64_t>(rows - 1, 0));
  if (c.KeyRepeated(82)) sel_ = std::max<int64_t>(sel_ - 1, 0);
  const float L = c.LineHeight(), r = L + 6, R = th.RowHeight;
  const int64_t n = std::min<int64_t>(rows, 16);
  const float w = std::min(area.W - 40, 460.0f);
  const float x = area.X + (area.W - w) / 2, y = area.Y + 8, h = r * float(std::max<int64_t>(n, 1)) + 12 + R;
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  // filter() sets sel_ back to 0, so the row is saved here and then limited to the new list: row 5
  // becomes row 2 when typing leaves three matches.
  const int sel = int(sel_);
  if (ui::widgets::TextFieldRect(c, qid, query_, true, x + 4, y + 4, w - 8, R).Edited) filter();
  sel_ = std::min<int64_t>(sel, std::max<int64_t>(int64_t(view_.size()) - 1, 0));
  // Scrolls just far enough to keep the selected row last in view. With 40 rows, 16 shown and row
  // 20 selected, first is 5; with row 3 selected it is 0.
  const int64_t first = std::max<int64_t>(0, std::min(int64_t(view_.size()) - n, sel_ - n + 1));
  const float start = y + 4 + R + 4;
  int64_t picked = -1;
  for (int64_t i = 0; i < n && first + i < int64_t(view_.size()); ++i) {
    const int64_t row = first + i;
    const outlineItem& it = items_[size_t(view_[size_t(row)])];
    const Rect rr{x + 2, start + float(i) * r, w - 4, r};
    const uint64_t id = ui::core::IDSeq(p_.fid, 301 + i);
    if (c.Pressed(id, rr)) picked = row;
    if (row == sel_)
      c.Rect(rr, th.Selection);
    else if (c.Hovered(id))
      c.Rect(rr, th.WidgetHot);
    const float lx = x + 8 + float(it.depth) * th.Indent, ty = rr.Y + (r - L) / 2;
    c.Text(it.label, lx, ty, th.Text);
    c.Text(it.detail, lx + c.TextSize(it.label).X + 12, ty, th.TextDim);
  }
  if (view_.empty())
    c.TextIn(i18n::Tr("editor.scripteditor.no_symbols_match", "No symbols match"), ui::core::AlignCenter,
             {x + 2, start, w - 4, r}, th.TextDisabled);
  c.EndOverlay();
  // Acted on after the loop and EndOverlay, so the overlay is complete before pick closes the
  // popup and moves the caret.
  if (picked >= 0) pick(c, picked);
}

// ---- breadcrumbs ----------------------------------------------------------------------

void Breadcrumbs::update() {
  code::Doc* d = p_.Code();
  const Analysis& an = p_.analysis();
  const mark k{d->Rev(), d->Sel.Head, 0, an.Snapshot().get()};
  if (k == key_) return;
  auto [fileID, ok] = an.File();
  auto [p, mapped] = an.SnapOffset();
  // Leaves before the key is stored, so the old trail stays on show and the next frame tries
  // again.
  if (!ok || !mapped || p_.host->lang == nullptr) return;
  key_ = k;
  crumbs_.clear();
  std::vector<langsvc::Symbol> level = p_.host->lang->SymbolsIn(an.Snapshot(), fileID);
  while (true) {
    const langsvc::Symbol* in = nullptr;
    for (const auto& s : level)
      if (int64_t(s.Span.Start) <= p && p <= int64_t(s.Span.End)) {
        in = &s;
        break;
      }
    if (in == nullptr) break;
    // A name that no longer maps loses its crumb, but the descent into its children goes on.
    if (code::Mapped m = d->MapSpan(an.SnapRev(), in->Selection.Start, in->Selection.End); m.Ok)
      crumbs_.push_back({in->Name, m.Start});
    // The children are copied out first because in points into level, which the assignment
    // replaces.
    std::vector<langsvc::Symbol> next = in->Children;
    level = std::move(next);
  }
}

void Breadcrumbs::Reset() {
  key_ = mark{};
  crumbs_.clear();
}

void Breadcrumbs::Draw(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  update();
  c.Rect(r, th.Code.GutterBg);
  c.PushClip(r);
  const float ty = r.Y + (r.H - c.LineHeight()) / 2;
  std::string_view path = p_.doc->Path;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // Shows the last path element: "a/b.x/" gives "b.x", an empty path "." and the root "/". Without
  // a slash, rfind's npos plus 1 wraps to 0 and the whole path is kept.
  std::string_view name = path.empty() ? std::string_view(".") : path == "/" ? path : path.substr(path.rfind('/') + 1);
  float x = r.X + th.Padding;
  c.Text(name, x, ty, th.TextDim);
  x += c.TextSize(name).X;
  const render::text::Font* f = c.Font();
  const std::string_view sep = f != nullptr && f->Has(0x203A) ? " \u203a " : " > ";
  int64_t clicked = -1;
  for (size_t j = 0; j < crumbs_.size(); ++j) {
    c.Text(sep, x, ty, th.TextDisabled);
    x += c.TextSize(sep).X;
    const float w = c.TextSize(crumbs_[j].label).X;
    const Rect hit{x - 2, r.Y, w + 4, r.H};
    const uint64_t id = ui::core::IDSeq(p_.fid, 600 + int64_t(j));
    if (c.Clicked(id, hit)) clicked = int64_t(j);
    c.Text(crumbs_[j].label, x, ty, c.Hovered(id) ? th.Accent : th.Text);
    x += w;
  }
  c.PopClip();
  if (clicked >= 0) {
    c.SetFocus(p_.fid);
    p_.nav().JumpTo(crumbs_[size_t(clicked)].off);
  }
}

// ---- growing and shrinking the selection ---------------------------------------------

void SelectionRanges::Grow() {
  code::Doc* d = p_.Code();
  const Analysis& an = p_.analysis();
  // The stack describes steps from the selection set here last; if the selection has changed
  // since, those steps no longer apply.
  if (!(d->Sel == top_)) stack_.clear();
  const code::Selection before = d->Sel;
  // A bare caret first grows to its word. If there is none, the caret is put back and the syntax
  // ranges are tried.
  if (before.Empty()) {
    d->SelectWord(before.Head);
    if (!d->Sel.Empty()) {
      stack_.push_back(before);
      top_ = d->Sel;
      return;
    }
    d->Select(before.Anchor, before.Head);
  }
  const auto [lo, hi] = d->Sel.Range();
  auto [fileID, ok] = an.File();
  auto [slo, okLo] = d->Unmap(an.SnapRev(), lo);
  auto [shi, okHi] = d->Unmap(an.SnapRev(), hi);
  if (!ok || !okLo || !okHi || an.Snapshot() == nullptr || p_.host->lang == nullptr) {
    p_.setNote(scriptEditorStillAnalyzing(), p_.now);
    return;
  }
  for (const auto& sp : p_.host->lang->RangesIn(an.Snapshot(), fileID, uint32_t(slo), uint32_t(shi))) {
    const code::Mapped m = d->MapSpan(an.SnapRev(), sp.Start, sp.End);
    // Takes the first range that covers the selection and is larger. For 10 to 14, a range of 10
    // to 14 is passed over and 8 to 20 is taken.
    if (!m.Ok || m.Start > lo || m.End < hi || (m.Start == lo && m.End == hi)) continue;
    stack_.push_back(d->Sel);
    d->Select(std::clamp<int64_t>(m.Start, 0, d->Len()), std::clamp<int64_t>(m.End, 0, d->Len()));
    top_ = d->Sel;
    return;
  }
}

void SelectionRanges::Shrink() {
  code::Doc* d = p_.Code();
  // Undoes one step of Grow, and only while the selection is still the one set last; otherwise the
  // history is dropped and the selection left alone.
  if (stack_.empty() || !(d->Sel == top_)) {
    stack_.clear();
    return;
  }
  const code::Selection s = stack_.back();
  stack_.pop_back();
  d->Select(std::clamp<int64_t>(s.Anchor, 0, d->Len()), std::clamp<int64_t>(s.Head, 0, d->Len()));
  top_ = d->Sel;
}

}  // namespace vorn::editor::panels::scripteditor
