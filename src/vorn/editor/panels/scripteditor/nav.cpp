// Going places from a code panel: definition, implementation, usages, the next problem,
// jumps and the peek popup.
#include "vorn/editor/panels/scripteditor/nav.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

using Severity = script::diag::Severity;

static std::string scriptEditorBuiltinNote() {
  return i18n::Tr("editor.scripteditor.engine_builtin_no_implementation", "engine builtin, no implementation in the project");
}
static std::string scriptEditorAnalyzing() {
  return i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment");
}

// Only a selection without a line break counts as a query. One that spans lines falls through to
// WordAt, just as an empty selection does, so callers get a single line or an empty string.
std::string Navigation::SelectionQuery() const {
  const code::Doc* c = p_.Code();
  if (c == nullptr) return {};
  std::string s = c->Selected();
  if (!s.empty() && s.find('\n') == std::string::npos) return s;
  return WordAt();
}

std::string Navigation::WordAt() const {
  const code::Doc* c = p_.Code();
  if (c == nullptr) return {};
  const int64_t at = std::clamp<int64_t>(p_.CaretOffset(), 0, c->Len());
  const int64_t ln = c->Line(at), S = c->LineStart(ln);
  std::string line;
  c->LineBytes(ln, line);
  auto ident = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
  };
  // Both ends start at the caret's byte column and grow outwards over identifier bytes. In
  // "foo.bar", column 3 gives "foo" (only the left end moves) and column 4 gives "bar" (only the
  // right end moves). With no identifier byte on either side a equals b and the result is empty.
  size_t a = size_t(at - S), b = a;
  while (a > 0 && ident(line[a - 1])) --a;
  while (b < line.size() && ident(line[b])) ++b;
  return line.substr(a, b - a);
}

void Navigation::JumpTo(int64_t off) {
  code::Doc* c = p_.Code();
  p_.host->active = &p_;
  // Has to run before SetCursor: the history must record the place being left, not the target.
  p_.host->markPlace();
  // SetCursor also forgets the remembered column and seals the last undo group.
  c->SetCursor(std::clamp<int64_t>(off, 0, c->Len()), false);
  p_.reveal = true;
  // Taken from the selection after the move, so the flashed line is that of the clamped offset
  // even when off lay outside the text.
  p_.flashLine = c->Line(c->Sel.Head);
  p_.flashAt = p_.host->clock();
}

// The offset counts in the analysed text, not in the edited one. False also covers the case where
// nothing can be said yet, because there is no language service or no snapshot.
bool Navigation::BuiltinAt(source::FileID f, uint32_t off) const {
  if (p_.host->lang == nullptr || p_.analysis().Snapshot() == nullptr) return false;
  auto l = p_.host->lang->DefinitionIn(p_.analysis().Snapshot(), f, off);
  return l && l->Native && !p_.host->lang->Implementation(*l);
}

// Jumps to a language-service location: within this document through the edits made
// since the analysis, elsewhere by its offset; recorded in the history.
static void scriptEditorJump(Panel::impl& p, const langsvc::Location& l) {
  // The span was measured in the analysed text. If five bytes were typed before a definition at
  // 100, MapSpan moves it to 105. When the span itself can't be mapped, the analysed offset is
  // used unchanged.
  int64_t off = l.Span.Start;
  if (l.Path == p.doc->Path && p.analysis().Snapshot() != nullptr)
    if (code::Mapped m = p.Code()->MapSpan(p.analysis().SnapRev(), l.Span.Start, l.Span.End); m.Ok) off = m.Start;
  p.host->Goto(ctxns::Location{.Path = l.Path, .Offset = off});
}

// The definition at the caret of an analysed script; notes why there is none.
static std::optional<langsvc::Location> scriptEditorDefinitionHere(Panel::impl& p, std::string missing) {
  // Every step here works on the snapshot: the file must be part of it and the caret must map back
  // into its text. If either fails, a lookup would hit the wrong symbol, so the user is asked to
  // wait.
  auto [fileID, ok] = p.analysis().File();
  auto [off, mapped] = p.analysis().SnapOffset();
  if (!ok || !mapped || p.host->lang == nullptr) {
    p.setNote(scriptEditorAnalyzing(), p.now);
    return std::nullopt;
  }
  auto l = p.host->lang->DefinitionIn(p.analysis().Snapshot(), fileID, uint32_t(off));
  // An empty result has its note set on both paths, so callers simply return.
  if (!l) p.setNote(std::move(missing), p.now);
  return l;
}

void Navigation::Definition() {
  if (p_.ReadOnly()) {
    p_.setNote(i18n::Tr("editor.scripteditor.library_stub_hint",
                        "This is a library stub; Ctrl+Alt+B opens the native implementation when it lives in the "
                        "project's native/ folder"),
               p_.now);
    return;
  }
  // Past the check below, the service exists and both the file and the caret offset are known to
  // be valid. That is why the flags read again further down aren't tested a second time.
  auto l = scriptEditorDefinitionHere(p_, i18n::Tr("editor.scripteditor.no_definition", "No definition found"));
  if (!l) return;
  auto [fileID, ok] = p_.analysis().File();
  auto [off, mapped] = p_.analysis().SnapOffset();
  if (l->Native) {
    // A native symbol goes to its library stub first. The note, with the hovered signature above
    // it when there is one, is left for symbols that have no stub or whose stub could not be
    // opened.
    if (!l->Stub.empty() && p_.host->virtualDocs().GotoStub(*l)) return;
    auto h = p_.host->lang->HoverIn(p_.analysis().Snapshot(), fileID, uint32_t(off));
    p_.setNote((h ? h->Signature + "\n" : std::string()) + scriptEditorBuiltinNote(), p_.now);
    return;
  }
  scriptEditorJump(p_, *l);
}

// Shares the lookup with Definition and differs in what it does with a native result: it looks for
// the source in the project instead of the stub. For a script symbol the definition is the
// implementation, so both commands end at the same place.
void Navigation::Implementation() {
  if (p_.ReadOnly()) {
    stubSource();
    return;
  }
  auto l = scriptEditorDefinitionHere(p_, i18n::Tr("editor.scripteditor.no_implementation", "No implementation found"));
  if (!l) return;
  if (!l->Native) {
    scriptEditorJump(p_, *l);
    return;
  }
  if (auto n = p_.host->lang->Implementation(*l)) {
    // The target is given by line and column here; Offset is set to -1 in this file whenever a
    // location is described by line, column or node instead.
    p_.host->Goto(ctxns::Location{
        .Path = std::string(ctxns::kNativeSourcePrefix) + n->Path, .Line = n->Line, .Col = 1, .Offset = -1});
    return;
  }
  p_.setNote(scriptEditorBuiltinNote(), p_.now);
}

// Handles Implementation for read-only documents, where no caret lookup in a snapshot is made. A
// document outside the stub scheme is already native source, so there is nowhere further to go.
void Navigation::stubSource() {
  if (!p_.doc->Path.starts_with(langsvc::StubScheme)) {
    p_.setNote(i18n::Tr("editor.scripteditor.read_only_go", "This is read-only native source"), p_.now);
    return;
  }
  if (p_.host->lang == nullptr) return;
  auto st = p_.host->lang->Stub(p_.doc->Path);
  if (!st) return;
  const int64_t caretLine = p_.Code()->Line(p_.CaretOffset());
  std::string anchor;
  int best = INT32_MAX;
  for (const auto& [a, ln] : st->Lines)
    if (ln >= caretLine && ln < best) {
      best = ln;
      anchor = a;
    }
  if (!anchor.empty())
    if (auto n = p_.host->lang->StubImplementation(p_.doc->Path, anchor)) {
      p_.host->Goto(
          ctxns::Location{.Path = std::string(ctxns::kNativeSourcePrefix) + n->Path, .Line = n->Line, .Col = 1, .Offset = -1});
      return;
    }
  p_.setNote(scriptEditorBuiltinNote(), p_.now);
}

void Navigation::NextError(bool backwards) {
  code::Doc* d = p_.Code();
  const auto& diags = p_.analysis().Diags();
  // These point into the analysis's own list, so they hold only while that list is left alone;
  // nothing in this function keeps them past its return.
  std::vector<const script::diag::Diagnostic*> cands;
  // One error hides all lesser diagnostics: with one error and three warnings, only the error is
  // stepped to. Without errors everything is a candidate, so an empty candidate list means the
  // file has no diagnostics at all.
  const bool anyError =
      std::any_of(diags.begin(), diags.end(), [](const auto& g) { return g.Severity == Severity::Error; });
  for (const auto& g : diags)
    if (!anyError || g.Severity == Severity::Error) cands.push_back(&g);
  if (cands.empty()) {
    if (p_.host->d.Problems != nullptr) {
      auto first = p_.host->d.Problems->FirstError("");
      // Another file is opened only when the found row really belongs to one and navigation is
      // available; otherwise the note about this file is shown.
      if (first.Found && first.Row.Path != p_.doc->Path && p_.host->d.Nav != nullptr) {
        ctxns::Location l{.Path = first.Row.Path, .Offset = -1};
        // A problem tied to a node is located by that node, and line and column are used only
        // without one.
        if (first.Row.Node != vorn::core::ids::NodeID{}) {
          l.Node = first.Row.Node;
        } else {
          l.Line = first.Row.Line;
          l.Col = first.Row.Col;
        }
        p_.host->d.Nav->Open(l);
        return;
      }
    }
    p_.setNote(i18n::Tr("editor.scripteditor.no_problems_in_file", "No problems in this file"), p_.now);
    return;
  }
  // The comparisons below are strict, so a caret standing on a problem moves off it. With starts
  // 10, 40 and 80 and the caret at 40, forward gives 80 and backward 10; forward from 80 wraps to
  // 10. The scans take the first match in list order, so they rely on the diagnostics being sorted
  // by start.
  const int64_t c = d->Sel.Head;
  const script::diag::Diagnostic* target = nullptr;
  if (backwards) {
    for (auto it = cands.rbegin(); it != cands.rend() && target == nullptr; ++it)
      if (int64_t((*it)->Primary.Start) < c) target = *it;
    if (target == nullptr) target = cands.back();
  } else {
    for (const auto* g : cands)
      if (int64_t(g->Primary.Start) > c) {
        target = g;
        break;
      }
    if (target == nullptr) target = cands.front();
  }
  // Sets the cursor directly instead of through JumpTo, so stepping through problems adds nothing
  // to the jump history.
  d->SetCursor(std::min<int64_t>(target->Primary.Start, d->Len()), false);
  p_.reveal = true;
  std::string text = target->Code + "  " + target->Message;
  if (std::string help = script::diag::HelpText(target->Code); !help.empty()) text += "\n" + help;
  p_.setNote(std::move(text), p_.now);
}

void Navigation::Usages() {
  auto [fileID, ok] = p_.analysis().File();
  auto [off, mapped] = p_.analysis().SnapOffset();
  if (!ok || !mapped || p_.host->lang == nullptr) {
    p_.setNote(scriptEditorAnalyzing(), p_.now);
    return;
  }
  // The same snapshot goes to the search and to the panel, because the offsets in the references
  // refer to its text.
  Snap s = p_.analysis().Snapshot();
  const auto refs = p_.host->lang->ReferencesIn(s, fileID, uint32_t(off));
  if (refs.empty()) {
    p_.setNote(i18n::Tr("editor.scripteditor.no_usages", "No usages found"), p_.now);
    return;
  }
  p_.host->showUsages(WordAt(), refs, s);
}

// ---- peek_ ---------------------------------------------------------------------------------

void Peek::Show() {
  auto l = scriptEditorDefinitionHere(p_, i18n::Tr("editor.scripteditor.no_definition", "No definition found"));
  if (!l) return;
  if (l->Native) {
    p_.setNote(
        i18n::Tr("editor.scripteditor.defined_in_native", "Defined in native code, use F12 to see its documentation"),
        p_.now);
    return;
  }
  // Built aside and moved into peek_ only at the end, so a failure on the way leaves the current
  // popup as it was.
  peekState p;
  p.open = true;
  p.path = l->Path;
  if (l->Path == p_.doc->Path) {
    const code::Mapped m = p_.Code()->MapSpan(p_.analysis().SnapRev(), l->Span.Start, l->Span.End);
    if (!m.Ok) {
      p_.setNote(scriptEditorAnalyzing(), p_.now);
      return;
    }
    p.doc = p_.Code();
    p.off = m.Start;
  } else {
    // The analysed text of the other file, copied once; a file the snapshot lacks shows
    // an empty document.
    std::string text;
    if (p_.analysis().Snapshot() != nullptr && p_.analysis().Snapshot()->Sources != nullptr)
      if (source::Text t = p_.analysis().Snapshot()->Sources->Source(l->File); t != nullptr) text = *t;
    // The offset needs no mapping here, since the copy holds the very text it was measured in. doc
    // stays valid when p is moved, as the model lives on the heap behind own.
    p.own = std::make_shared<code::Doc>(text);
    p.doc = p.own.get();
    p.off = l->Span.Start;
  }
  p.line = p.doc->Line(std::clamp<int64_t>(p.off, 0, p.doc->Len()));
  p.top = std::max<int64_t>(p.line - 3, 0);
  peek_ = std::move(p);
  p_.completion().Close();
}

void Peek::Accept() {
  // The copy shares ownership of own, which keeps p.doc alive after the popup's state is cleared.
  const peekState p = peek_;
  peek_ = peekState{};
  if (p.doc == nullptr) return;
  if (p.doc == p_.Code()) {
    p_.nav().JumpTo(p.off);
    return;
  }
  const auto [ln, col] = p.doc->LineCol(std::clamp<int64_t>(p.off, 0, p.doc->Len()));
  p_.host->Goto(ctxns::Location{.Path = p.path, .Line = ln + 1, .Col = col + 1, .Offset = -1});
}

void Peek::line(ui::core::Context& c, code::Doc& d, int64_t ln,
                const std::array<vorn::core::mathx::Color, code::highlight::kKinds>& pal, float x, float y) {
  line_.clear();
  d.LineBytes(ln, line_);
  expand(line_, disp_, idx_);
  d.Highlight(line_, d.LineState(ln), spans_);
  const render::text::Font* f = c.Font();
  // Spans count bytes of the raw line, while drawing needs positions in the expanded one; idx_
  // translates between them. Ends are clamped to its last entry, and spans that come out empty are
  // skipped.
  for (const auto& s : spans_) {
    const int64_t last = int64_t(idx_.size()) - 1;
    const int64_t a = idx_[size_t(std::clamp<int64_t>(s.Start, 0, last))];
    const int64_t z = idx_[size_t(std::clamp<int64_t>(s.End, 0, last))];
    if (a >= z) continue;
    text_.clear();
    for (int64_t k = a; k < z; ++k) appendRune(text_, disp_[size_t(k)]);
    const float at = f != nullptr ? f->XRunes(disp_, a) : 0;
    c.Text(text_, x + at, y, pal[size_t(s.Kind) % pal.size()]);
  }
}

void Peek::Draw(ui::core::Context& c) {
  if (!peek_.open || peek_.doc == nullptr) return;
  const auto& th = c.Theme;
  c.PushFont(c.MonoFont());
  // Pops the font on every way out, including the early return when a press closes the popup.
  struct popPeekFont {
    ui::core::Context& c;
    ~popPeekFont() { c.PopFont(); }
  } pf{c};
  const float R = th.RowHeight, P = th.Padding;
  const float x = p_.area.X + 12, w = std::min(p_.area.W - 24, 760.0f), h = 12 * p_.lineH + R + 6;
  float y = p_.caret.Y + 2;
  // When the popup would run past the bottom of the text it moves above the caret line, but never
  // higher than the area's top.
  if (y + h > p_.area.Y + p_.area.H) y = std::max(p_.caret.Y - p_.lineH - h - 2, p_.area.Y);
  const Rect box{x, y, w, h};
  peek_.box = box;
  if (c.MousePressed(0) && !c.Hit(box)) {
    peek_ = peekState{};
    return;
  }
  c.BeginOverlay(3, box);
  c.Rect(box, th.Code.Background);
  c.Outline(box, th.Accent);
  c.Rect({x, y, w, R}, th.Header);
  const float hy = y + (R - c.LineHeight()) / 2;
  header_ = peek_.path + ":" + std::to_string(peek_.line + 1);
  c.Text(header_, x + P, hy, th.Text);
  const std::string hint = i18n::Tr("editor.scripteditor.enter_open_esc_close", "Enter open \u00b7 Esc close");
  c.Text(hint, x + w - P - c.TextSize(hint).X, hy, th.TextDim);
  const Rect body{x, y + R + 3, w, h - R - 3};
  const uint64_t bid = ui::core::IDSeq(p_.fid, 400);
  if (c.Hit(body)) {
    const ui::core::Scroll s = c.Scroll();
    const float dist = 3 * p_.lineH * s.Lines.Y + s.Pixels.Y;
    if (dist != 0 && p_.lineH > 0) {
      // Only whole lines move the view and the rest is carried over. With 20 pixel lines, a scroll
      // of -30 pixels gives 1.5: top grows by 1 and 0.5 stays in acc, so another -10 completes the
      // next line.
      const float v = peek_.acc - dist / p_.lineH;
      peek_.top += int64_t(v);
      peek_.acc = v - float(int64_t(v));
    }
  }
  const bool open = c.Pressed(bid, body) && c.DoubleClicked(bid);
  const int64_t n = peek_.doc->Lines();
  // Stops with the last 12 lines in view: 40 lines allow a top of at most 28, and a text shorter
  // than the popup stays at 0.
  peek_.top = peek_.top < 0 ? 0 : std::min(peek_.top, std::max<int64_t>(n - 12, 0));
  const auto pal = codePalette(th.Code);
  const render::text::Font* f = c.Font();
  const float fh = f != nullptr ? f->LineHeight : c.LineHeight();
  c.PushClip(body);
  for (int64_t i = 0; i < 12 && peek_.top + i < n; ++i) {
    const int64_t ln = peek_.top + i;
    const float ry = body.Y + float(i) * p_.lineH;
    if (ln == peek_.line) c.Rect({x, ry, w, p_.lineH}, th.Code.Occurrence);
    line(c, *peek_.doc, ln, pal, x + 8, ry + (p_.lineH - fh) / 2);
  }
  c.PopClip();
  c.EndOverlay();
  // Waits until drawing is finished, because Accept clears peek_ and with it may free the document
  // that the loop above reads.
  if (open) Accept();
}

}  // namespace vorn::editor::panels::scripteditor
