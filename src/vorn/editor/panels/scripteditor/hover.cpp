// A code panel's hover box and quick docs, and the tooltip box they and the panel's notes
// are drawn in.
#include "vorn/editor/panels/scripteditor/hover.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/nav.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::panels::scripteditor {

// Walks the text twice: once for the widest line and the row count that size the box, once to draw
// each row inside overlay 3. With a line height of 16 and a padding of 8, three lines take 3 * 18
// + 8 = 62 in height.
void box(ui::core::Context& c, std::string_view text, float x, float y, vorn::core::mathx::Color first) {
  const auto& th = c.Theme;
  const float p = c.LineHeight() + 2, P = th.Padding;
  float widest = 0;
  int64_t n = 0;
  for (size_t at = 0;; ++n) {
    const size_t nl = text.find('\n', at);
    widest = std::max(widest, c.TextSize(text.substr(at, nl == std::string_view::npos ? nl : nl - at)).X);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  // The break on the last line skips the loop's own increment, so that line is counted here. An
  // empty text still gives one row.
  ++n;
  const float w = widest + 2 * P, h = float(n) * p + P;
  const Vec2 scr = c.Size();
  // The lower bound is applied last, so a box larger than the window keeps its left and top edges
  // visible. With a window 900 wide and a box 300 wide, x = 892 becomes 600.
  x = std::max(0.0f, std::min(x, scr.X - w));
  y = std::max(0.0f, std::min(y, scr.Y - h));
  c.BeginOverlay(3, {x, y, w, h});
  c.Rect({x, y, w, h}, th.PanelAlt);
  c.Outline({x, y, w, h}, th.Border);
  int64_t k = 0;
  for (size_t at = 0;; ++k) {
    const size_t nl = text.find('\n', at);
    c.Text(text.substr(at, nl == std::string_view::npos ? nl : nl - at), x + P, y + 0.5f * P + float(k) * p,
           k == 0 ? first : th.TextDim);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  c.EndOverlay();
}

// Every severity other than Warning takes the error colour, information included.
vorn::core::mathx::Color hoverColour(const hoverState& h, const ui::theme::Theme& th) {
  if (!h.hasDiag) return th.Text;
  return h.dg.Severity == script::diag::Severity::Warning ? th.Warn : th.Error;
}

// Lines joined by line breaks, as the box takes them.
static void scriptEditorJoin(const std::vector<std::string>& lines, std::string& out) {
  out.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
}

// Expects an offset into the snapshot's text, not the live one, and callers must have checked the
// file, the snapshot and the language service. When nothing is found h stays untouched, so ok
// remains false.
void Hover::lookUp(hoverState& h, uint32_t at) const {
  auto [fileID, ok] = p_.analysis().File();
  if (auto info = p_.host->lang->HoverIn(p_.analysis().Snapshot(), fileID, at)) {
    h.info = std::move(*info);
    h.ok = true;
    h.builtin = p_.nav().BuiltinAt(fileID, at);
  }
}

// Called each frame with the offset under the pointer. A changed offset drops the old state and
// restarts the clock: one first seen at 10.0 is looked up from 10.5 on.
void Hover::Rest(int64_t off) {
  if (off != hover_.off) {
    Reset();
    hover_.off = off;
    hover_.since = p_.now;
    return;
  }
  if (hover_.done || p_.now - hover_.since < 0.5) return;
  // Set before the early returns, so a failed lookup is not retried every frame. The diagnostic
  // found next can still be shown without a symbol.
  hover_.done = true;
  std::tie(hover_.dg, hover_.hasDiag) = p_.analysis().DiagAt(off);
  auto [fileID, ok] = p_.analysis().File();
  if (!ok || p_.analysis().Snapshot() == nullptr || p_.host->lang == nullptr) return;
  // The snapshot may be of an earlier revision than the text on screen, so the offset is carried
  // back to it first; one with no counterpart there gets no symbol lookup.
  auto [at, mapped] = p_.Code()->Unmap(p_.analysis().SnapRev(), off);
  if (!mapped) return;
  lookUp(hover_, uint32_t(at));
}

void Hover::Draw(ui::core::Context& c) {
  if (!hover_.done || (!hover_.ok && !hover_.hasDiag)) return;
  if (!hover_.laid) {
    hover_.laid = true;
    scriptEditorJoin(Lines(hover_, c.Theme).first, hover_.text);
  }
  const Vec2 m = c.Mouse();
  box(c, hover_.text, m.X + 12, m.Y + 18, hoverColour(hover_, c.Theme));
}

std::pair<std::vector<std::string>, vorn::core::mathx::Color> Hover::Lines(const hoverState& h,
                                                                           const ui::theme::Theme& th) const {
  std::vector<std::string> out;
  if (h.hasDiag) {
    const script::diag::Diagnostic& g = h.dg;
    out.push_back(g.Code.empty() ? g.Message : g.Code + "  " + g.Message);
    for (const auto& n : g.Notes) out.push_back("note: " + n.Message + p_.analysis().NoteWhere(n.Span));
    if (auto help = script::diag::Localized(g.Code)) {
      out.push_back(help->What);
      out.push_back(i18n::Tr("editor.scripteditor.fix_line", "Fix: {fix}", {i18n::Str("fix", help->Fix)}));
    }
    // The empty entry becomes the blank row between the diagnostic and the declaration.
    if (h.ok) out.emplace_back();
  }
  if (h.ok) {
    out.push_back(h.info.Signature);
    if (h.builtin) out.push_back(i18n::Tr("editor.scripteditor.engine_builtin", "engine builtin"));
    std::string_view docText = h.info.Doc;
    // Blank lines inside the documentation are kept, but a final line break adds no row: "a\nb\n"
    // gives just "a" and "b".
    while (!docText.empty()) {
      const size_t nl = docText.find('\n');
      out.emplace_back(docText.substr(0, nl));
      if (nl == std::string_view::npos) break;
      docText.remove_prefix(nl + 1);
    }
  }
  return {std::move(out), hoverColour(h, th)};
}

void Hover::QuickDoc(ui::core::Context& c) {
  // A state of its own leaves the pointer's hover_ alone and needs no rest, so done is set at
  // once.
  hoverState q;
  q.off = p_.CaretOffset();
  q.done = true;
  std::tie(q.dg, q.hasDiag) = p_.analysis().DiagAt(q.off);
  if (auto [fileID, ok] = p_.analysis().File(); ok && p_.analysis().Snapshot() != nullptr && p_.host->lang != nullptr)
    if (auto [off, mapped] = p_.analysis().SnapOffset(); mapped) lookUp(q, uint32_t(off));
  if (!q.ok && !q.hasDiag) {
    p_.setNote(i18n::Tr("editor.scripteditor.no_documentation_at_cursor", "No documentation at the cursor"), p_.now);
    return;
  }
  // The same lines as the mouse's hover box, from this state.
  std::string text;
  scriptEditorJoin(Lines(q, c.Theme).first, text);
  // Pinned: it stays until the next command, edit, press in the text or Escape.
  p_.setNote(std::move(text), p_.now + 1e9);
}

void Hover::OpenDocs() {
  // Stays empty when the symbol cannot be looked up; the docs target is then opened with just the
  // word at the caret as its query.
  std::string ref;
  auto [fileID, ok] = p_.analysis().File();
  auto [off, mapped] = p_.analysis().SnapOffset();
  if (ok && mapped && p_.analysis().Snapshot() != nullptr && p_.host->lang != nullptr)
    if (auto h = p_.host->lang->HoverIn(p_.analysis().Snapshot(), fileID, uint32_t(off))) ref = std::move(h->Ref);
  if (p_.host->d.Nav != nullptr)
    p_.host->d.Nav->Open(
        ctxns::Location{.Offset = -1, .Target = ctxns::TargetDocs, .Ref = std::move(ref), .Query = p_.nav().WordAt()});
}

}  // namespace vorn::editor::panels::scripteditor
