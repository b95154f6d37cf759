// The structure aids of a code panel that come from the analysis: the code lens on a
// script's declaration line that tells how many scene nodes carry the script, the
// occurrences at the caret, the signature popup, the outline, the breadcrumbs and the
// selection that grows along the syntax.
#include <algorithm>

#include "vorn/editor/core/code/search/search.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/fuzzy/fuzzy.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::panels::scripteditor {

using Severity = script::diag::Severity;

std::string lensLabel(int64_t n) {
  if (n == 0) return "not attached to any node";
  if (n == 1) return "attached to 1 node";
  return i18n::Tr("editor.scripteditor.attached_to_n_nodes", "attached to {n} nodes", {i18n::Int("n", n)});
}

void Panel::impl::updateLens() {
  code::Doc* d = Code();
  const mark k{d->Rev(), 0, 0, analysis().Snapshot().get()};
  if (k == lensKey) return;
  lensKey = k;
  lenses.clear();
  auto [fileID, ok] = analysis().File();
  if (!ok || analysis().Snapshot() == nullptr || host->lang == nullptr) return;
  constexpr std::string_view prefix = "script ";
  for (const auto& s : host->lang->SymbolsIn(analysis().Snapshot(), fileID)) {
    if (s.Kind != langsvc::SymScript || !s.Detail.starts_with(prefix)) continue;
    const code::Mapped m = d->MapSpan(analysis().SnapRev(), s.Selection.Start, s.Selection.End);
    if (!m.Ok) continue;
    lenses.push_back({d->Line(std::clamp<int64_t>(m.Start, 0, d->Len())), s.Detail.substr(prefix.size()), {}});
  }
}

// ---- occurrences ------------------------------------------------------------------------

bool isWrite(std::string_view line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size()) return false;
  const std::string_view rest = line.substr(pos);
  if (rest.starts_with("++") || rest.starts_with("--")) return true;
  if (rest[0] == '=') return rest.size() == 1 || rest[1] != '=';
  return rest.size() >= 2 && rest[1] == '=' && std::string_view(":+-*/%").find(rest[0]) != std::string_view::npos;
}

bool Panel::impl::writeAt(int64_t off) const {
  const code::Doc* d = Code();
  const int64_t ln = d->Line(off);
  std::string text;
  d->LineBytes(ln, text);
  return isWrite(text, size_t(std::clamp<int64_t>(off - d->LineStart(ln), 0, int64_t(text.size()))));
}

// Occurrences disappear at once on any edit, caret move or new analysis, and come back
// once things have stood still for 0.15 seconds.
void Panel::impl::occurrences(double t) {
  code::Doc* d = Code();
  const mark k{d->Rev(), d->Sel.Head, d->Sel.Anchor, analysis().Snapshot().get()};
  if (!(k == occT.key)) {
    occT = settle{k, t, false};
    occ.clear();
    occWrite.clear();
    occCur = -1;
  }
  if (occT.done || t - occT.since < 0.15) return;
  occT.done = true;
  findOcc();
}

void Panel::impl::findOcc() {
  code::Doc* d = Code();
  occ.clear();
  occWrite.clear();
  occCur = -1;
  if (!d->Sel.Empty()) {
    const auto [lo, hi] = d->Sel.Range();
    textOcc(lo, hi);
    return;
  }
  auto [fileID, ok] = analysis().File();
  const int64_t caret = d->Sel.Head;
  auto [at, mapped] = d->Unmap(analysis().SnapRev(), caret);
  if (!ok || analysis().Snapshot() == nullptr || !mapped || host->lang == nullptr) return;
  for (const auto& l : host->lang->ReferencesIn(analysis().Snapshot(), fileID, uint32_t(at))) {
    if (l.File != fileID) continue;
    const code::Mapped m = d->MapSpan(analysis().SnapRev(), l.Span.Start, l.Span.End);
    if (!m.Ok) continue;
    if (m.Start <= caret && caret <= m.End) occCur = int64_t(occ.size());
    occ.push_back({m.Start, m.End, code::highlight::Kind(0)});
    occWrite.push_back(writeAt(m.End) ? 1 : 0);
  }
  if (occ.size() < 2) {
    occ.clear();
    occWrite.clear();
    occCur = -1;
  }
}

void Panel::impl::textOcc(int64_t lo, int64_t hi) {
  code::Doc* d = Code();
  if (hi - lo > 256) return;
  const std::string sel = d->Selected();
  if (vorn::core::strs::TrimSpace(sel).empty() || sel.find('\n') != std::string::npos) return;
  const std::string text = d->Bytes();
  const std::vector<int64_t> hits = code::search::All(text, sel, code::search::Options{.Case = true});
  if (hits.size() < 2) return;
  for (const int64_t h : hits) {
    if (h == lo) occCur = int64_t(occ.size());
    occ.push_back({h, h + int64_t(sel.size()), code::highlight::Kind(0)});
    occWrite.push_back(0);
  }
}

void Panel::impl::drawOcc(ui::core::Context& c, const render::text::Font* f, const lineView& v, int64_t S, int64_t E,
                    float OX, float top) {
  const auto& ct = c.Theme.Code;
  const int64_t last = int64_t(v.idx.size()) - 1;
  auto it = std::lower_bound(occ.begin(), occ.end(), S, [](const code::highlight::Sem& o, int64_t at) { return o.End <= at; });
  for (; it != occ.end() && it->Start <= E; ++it) {
    const size_t k = size_t(it - occ.begin());
    const int64_t a = std::clamp<int64_t>(std::max(it->Start, S) - S, 0, last);
    const int64_t z = std::clamp<int64_t>(std::min(it->End, E) - S, 0, last);
    const float x0 = OX + v.x(f, v.idx[size_t(a)]), x1 = OX + v.x(f, v.idx[size_t(z)]);
    c.Rect({x0, top + 1, x1 - x0, lineH - 2}, int64_t(k) == occCur ? ct.Occurrence : ct.OccurrenceDim);
    if (occWrite[k] != 0) c.Rect({x0, top + lineH - 2, x1 - x0, 1}, ct.OccurrenceWrite);
  }
}

// ---- the signature popup --------------------------------------------------------------

bool Panel::impl::querySignature() {
  auto [fileID, ok] = analysis().File();
  code::Doc* d = Code();
  if (!ok || analysis().Snapshot() == nullptr || ReadOnly() || host->lang == nullptr) {
    sig.open = false;
    return false;
  }
  auto s = host->lang->SignatureAt(analysis().Snapshot(), fileID, d->Bytes(), d->Sel.Head);
  sig.open = s.has_value();
  if (s) sig.info = std::move(*s);
  sigKey = {d->Rev(), d->Sel.Head, 0, analysis().Snapshot().get()};
  return sig.open;
}

void Panel::impl::refreshSignature() {
  if (!sig.open) return;
  code::Doc* d = Code();
  if (!(sigKey == mark{d->Rev(), d->Sel.Head, 0, analysis().Snapshot().get()})) querySignature();
}

void Panel::impl::drawSignature(ui::core::Context& c) {
  if (!sig.open) return;
  const auto& th = c.Theme;
  const float L = c.LineHeight(), P = th.Padding;
  const std::string_view label = sig.info.Label;
  std::string_view docLine = sig.info.Doc;
  docLine = docLine.substr(0, docLine.find('\n'));
  const float w = 2 * P + std::max(c.TextSize(label).X, c.TextSize(docLine).X);
  const float h = P + L + 2 + (docLine.empty() ? 0 : L + 2);
  float y = caret.Y - lineH - h - 2;
  if (y < area.Y) y = caret.Y + 2;
  const float x = std::max(0.0f, std::min(caret.X - 20, c.Size().X - w));
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  const float ty = y + P / 2;
  const int a = sig.info.Active;
  if (a >= 0 && a < int(sig.info.Params.size())) {
    const auto [s0, s1] = sig.info.Params[size_t(a)];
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

static void scriptEditorOutlineWalk(Panel::impl& p, const std::vector<langsvc::Symbol>& syms, int64_t depth) {
  for (const auto& s : syms) {
    if (code::Mapped m = p.Code()->MapSpan(p.analysis().SnapRev(), s.Selection.Start, s.Selection.End); m.Ok)
      p.outline.items.push_back({s.Name, std::string(langsvc::String(s.Kind)), depth, m.Start});
    scriptEditorOutlineWalk(p, s.Children, depth + 1);
  }
}

void Panel::impl::openOutline() {
  auto [fileID, ok] = analysis().File();
  if (!ok || analysis().Snapshot() == nullptr || host->lang == nullptr) {
    setNote(i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment"), now);
    return;
  }
  outline.items.clear();
  scriptEditorOutlineWalk(*this, host->lang->SymbolsIn(analysis().Snapshot(), fileID), 0);
  outline.open = outline.focus = true;
  outline.query.clear();
  outline.sel = 0;
  completion().Close();
  filterOutline();
}

void Panel::impl::filterOutline() {
  outline.view.clear();
  outline.sel = 0;
  const std::string_view q = vorn::core::strs::TrimSpace(outline.query);
  if (q.empty()) {
    for (size_t i = 0; i < outline.items.size(); ++i) outline.view.push_back(int64_t(i));
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> hits;  // score, item
  std::vector<int> pos;
  for (size_t i = 0; i < outline.items.size(); ++i)
    if (auto r = editor::core::fuzzy::Match(q, outline.items[i].label, pos); r.Matched) hits.emplace_back(r.Score, i);
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& h : hits) outline.view.push_back(h.second);
}

void Panel::impl::pickOutline(ui::core::Context& c, int64_t row) {
  if (row < 0 || row >= int64_t(outline.view.size())) return;
  outline.open = false;
  // Again on the next frame too: a press on a row ends this one by taking the focus from
  // whatever was not pressed.
  c.SetFocus(fid);
  wantFocus = true;
  nav().JumpTo(outline.items[size_t(outline.view[size_t(row)])].off);
}

void Panel::impl::drawOutline(ui::core::Context& c) {
  if (!outline.open) return;
  const auto& th = c.Theme;
  const uint64_t qid = ui::core::IDSeq(fid, 300);
  if (outline.focus) {
    c.SetFocus(qid);
    outline.focus = false;
  } else if (c.Focus() != qid) {
    outline.open = false;
    return;
  }
  const int64_t rows = int64_t(outline.view.size());
  if (c.KeyPressed(41)) {
    outline.open = false;
    c.SetFocus(fid);
    return;
  }
  if (c.KeyPressed(40) || c.KeyPressed(88)) {
    pickOutline(c, outline.sel);
    return;
  }
  if (c.KeyRepeated(81)) outline.sel = std::min(outline.sel + 1, std::max<int64_t>(rows - 1, 0));
  if (c.KeyRepeated(82)) outline.sel = std::max<int64_t>(outline.sel - 1, 0);
  const float L = c.LineHeight(), r = L + 6, R = th.RowHeight;
  const int64_t n = std::min<int64_t>(rows, 16);
  const float w = std::min(area.W - 40, 460.0f);
  const float x = area.X + (area.W - w) / 2, y = area.Y + 8, h = r * float(std::max<int64_t>(n, 1)) + 12 + R;
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  const int sel = int(outline.sel);
  if (ui::widgets::TextFieldRect(c, qid, outline.query, true, x + 4, y + 4, w - 8, R).Edited) filterOutline();
  outline.sel = std::min<int64_t>(sel, std::max<int64_t>(int64_t(outline.view.size()) - 1, 0));
  const int64_t first = std::max<int64_t>(0, std::min(int64_t(outline.view.size()) - n, outline.sel - n + 1));
  const float start = y + 4 + R + 4;
  int64_t pick = -1;
  for (int64_t i = 0; i < n && first + i < int64_t(outline.view.size()); ++i) {
    const int64_t row = first + i;
    const outlineItem& it = outline.items[size_t(outline.view[size_t(row)])];
    const Rect rr{x + 2, start + float(i) * r, w - 4, r};
    const uint64_t id = ui::core::IDSeq(fid, 301 + i);
    if (c.Pressed(id, rr)) pick = row;
    if (row == outline.sel)
      c.Rect(rr, th.Selection);
    else if (c.Hovered(id))
      c.Rect(rr, th.WidgetHot);
    const float lx = x + 8 + float(it.depth) * th.Indent, ty = rr.Y + (r - L) / 2;
    c.Text(it.label, lx, ty, th.Text);
    c.Text(it.detail, lx + c.TextSize(it.label).X + 12, ty, th.TextDim);
  }
  if (outline.view.empty())
    c.TextIn(i18n::Tr("editor.scripteditor.no_symbols_match", "No symbols match"), ui::core::AlignCenter,
             {x + 2, start, w - 4, r}, th.TextDisabled);
  c.EndOverlay();
  if (pick >= 0) pickOutline(c, pick);
}

// ---- breadcrumbs ----------------------------------------------------------------------

void Panel::impl::updateCrumbs() {
  code::Doc* d = Code();
  const mark k{d->Rev(), d->Sel.Head, 0, analysis().Snapshot().get()};
  if (k == crumbKey) return;
  auto [fileID, ok] = analysis().File();
  auto [p, mapped] = analysis().SnapOffset();
  if (!ok || !mapped || host->lang == nullptr) return;
  crumbKey = k;
  crumbs.clear();
  std::vector<langsvc::Symbol> level = host->lang->SymbolsIn(analysis().Snapshot(), fileID);
  while (true) {
    const langsvc::Symbol* in = nullptr;
    for (const auto& s : level)
      if (int64_t(s.Span.Start) <= p && p <= int64_t(s.Span.End)) {
        in = &s;
        break;
      }
    if (in == nullptr) break;
    if (code::Mapped m = d->MapSpan(analysis().SnapRev(), in->Selection.Start, in->Selection.End); m.Ok)
      crumbs.push_back({in->Name, m.Start});
    std::vector<langsvc::Symbol> next = in->Children;
    level = std::move(next);
  }
}

void Panel::impl::drawCrumbs(ui::core::Context& c, Rect r) {
  const auto& th = c.Theme;
  updateCrumbs();
  c.Rect(r, th.Code.GutterBg);
  c.PushClip(r);
  const float ty = r.Y + (r.H - c.LineHeight()) / 2;
  std::string_view path = doc->Path;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::string_view name = path.empty() ? std::string_view(".") : path == "/" ? path : path.substr(path.rfind('/') + 1);
  float x = r.X + th.Padding;
  c.Text(name, x, ty, th.TextDim);
  x += c.TextSize(name).X;
  const render::text::Font* f = c.Font();
  const std::string_view sep = f != nullptr && f->Has(0x203A) ? " \u203a " : " > ";
  int64_t clicked = -1;
  for (size_t j = 0; j < crumbs.size(); ++j) {
    c.Text(sep, x, ty, th.TextDisabled);
    x += c.TextSize(sep).X;
    const float w = c.TextSize(crumbs[j].label).X;
    const Rect hit{x - 2, r.Y, w + 4, r.H};
    const uint64_t id = ui::core::IDSeq(fid, 600 + int64_t(j));
    if (c.Clicked(id, hit)) clicked = int64_t(j);
    c.Text(crumbs[j].label, x, ty, c.Hovered(id) ? th.Accent : th.Text);
    x += w;
  }
  c.PopClip();
  if (clicked >= 0) {
    c.SetFocus(fid);
    nav().JumpTo(crumbs[size_t(clicked)].off);
  }
}

// ---- growing and shrinking the selection ---------------------------------------------

void Panel::impl::expandSel() {
  code::Doc* d = Code();
  if (!(d->Sel == selTop)) selStack.clear();
  const code::Selection before = d->Sel;
  if (before.Empty()) {
    d->SelectWord(before.Head);
    if (!d->Sel.Empty()) {
      selStack.push_back(before);
      selTop = d->Sel;
      return;
    }
    d->Select(before.Anchor, before.Head);
  }
  const auto [lo, hi] = d->Sel.Range();
  auto [fileID, ok] = analysis().File();
  auto [slo, okLo] = d->Unmap(analysis().SnapRev(), lo);
  auto [shi, okHi] = d->Unmap(analysis().SnapRev(), hi);
  if (!ok || !okLo || !okHi || analysis().Snapshot() == nullptr || host->lang == nullptr) {
    setNote(i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment"), now);
    return;
  }
  for (const auto& sp : host->lang->RangesIn(analysis().Snapshot(), fileID, uint32_t(slo), uint32_t(shi))) {
    const code::Mapped m = d->MapSpan(analysis().SnapRev(), sp.Start, sp.End);
    if (!m.Ok || m.Start > lo || m.End < hi || (m.Start == lo && m.End == hi)) continue;
    selStack.push_back(d->Sel);
    d->Select(std::clamp<int64_t>(m.Start, 0, d->Len()), std::clamp<int64_t>(m.End, 0, d->Len()));
    selTop = d->Sel;
    return;
  }
}

void Panel::impl::shrinkSel() {
  code::Doc* d = Code();
  if (selStack.empty() || !(d->Sel == selTop)) {
    selStack.clear();
    return;
  }
  const code::Selection s = selStack.back();
  selStack.pop_back();
  d->Select(std::clamp<int64_t>(s.Anchor, 0, d->Len()), std::clamp<int64_t>(s.Head, 0, d->Len()));
  selTop = d->Sel;
}

}  // namespace vorn::editor::panels::scripteditor
