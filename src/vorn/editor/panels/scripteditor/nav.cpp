// Definition and implementation from a code panel, library stubs and native sources as
// read-only virtual documents, and the word or selection a query starts from.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/analysis.hpp"
#include "vorn/editor/panels/scripteditor/complete.hpp"
#include "vorn/editor/panels/scripteditor/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::scripteditor {

namespace strs = vorn::core::strs;

static std::string scriptEditorBuiltinNote() {
  return i18n::Tr("editor.scripteditor.engine_builtin_no_implementation", "engine builtin, no implementation in the project");
}
static std::string scriptEditorAnalyzing() {
  return i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment");
}

std::string Panel::impl::selectionQuery() const {
  const code::Doc* c = Code();
  if (c == nullptr) return {};
  std::string s = c->Selected();
  if (!s.empty() && s.find('\n') == std::string::npos) return s;
  return wordAt();
}

std::string Panel::impl::wordAt() const {
  const code::Doc* c = Code();
  if (c == nullptr) return {};
  const int64_t at = std::clamp<int64_t>(CaretOffset(), 0, c->Len());
  const int64_t ln = c->Line(at), S = c->LineStart(ln);
  std::string line;
  c->LineBytes(ln, line);
  auto ident = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
  };
  size_t a = size_t(at - S), b = a;
  while (a > 0 && ident(line[a - 1])) --a;
  while (b < line.size() && ident(line[b])) ++b;
  return line.substr(a, b - a);
}

void Panel::impl::jumpTo(int64_t off) {
  code::Doc* c = Code();
  host->active = this;
  host->markPlace();
  // SetCursor also forgets the remembered column and seals the last undo group.
  c->SetCursor(std::clamp<int64_t>(off, 0, c->Len()), false);
  reveal = true;
  flashLine = c->Line(c->Sel.Head);
  flashAt = host->clock();
}

bool Panel::impl::builtinAt(source::FileID f, uint32_t off) const {
  if (host->lang == nullptr || analysis().Snapshot() == nullptr) return false;
  auto l = host->lang->DefinitionIn(analysis().Snapshot(), f, off);
  return l && l->Native && !host->lang->Implementation(*l);
}

// Jumps to a language-service location: within this document through the edits made
// since the analysis, elsewhere by its offset; recorded in the history.
static void scriptEditorJump(Panel::impl& p, const langsvc::Location& l) {
  int64_t off = l.Span.Start;
  if (l.Path == p.doc->Path && p.analysis().Snapshot() != nullptr)
    if (code::Mapped m = p.Code()->MapSpan(p.analysis().SnapRev(), l.Span.Start, l.Span.End); m.Ok) off = m.Start;
  p.host->Goto(ctxns::Location{.Path = l.Path, .Offset = off});
}

// The definition at the caret of an analysed script; notes why there is none.
static std::optional<langsvc::Location> scriptEditorDefinitionHere(Panel::impl& p, std::string missing) {
  auto [fileID, ok] = p.analysis().File();
  auto [off, mapped] = p.analysis().SnapOffset();
  if (!ok || !mapped || p.host->lang == nullptr) {
    p.setNote(scriptEditorAnalyzing(), p.now);
    return std::nullopt;
  }
  auto l = p.host->lang->DefinitionIn(p.analysis().Snapshot(), fileID, uint32_t(off));
  if (!l) p.setNote(std::move(missing), p.now);
  return l;
}

void Panel::impl::definition() {
  if (ReadOnly()) {
    setNote(i18n::Tr("editor.scripteditor.library_stub_hint",
                     "This is a library stub; Ctrl+Alt+B opens the native implementation when it lives in the "
                     "project's native/ folder"),
            now);
    return;
  }
  auto l = scriptEditorDefinitionHere(*this, i18n::Tr("editor.scripteditor.no_definition", "No definition found"));
  if (!l) return;
  auto [fileID, ok] = analysis().File();
  auto [off, mapped] = analysis().SnapOffset();
  if (l->Native) {
    if (!l->Stub.empty() && host->openStub(*l)) return;
    auto h = host->lang->HoverIn(analysis().Snapshot(), fileID, uint32_t(off));
    setNote((h ? h->Signature + "\n" : std::string()) + scriptEditorBuiltinNote(), now);
    return;
  }
  scriptEditorJump(*this, *l);
}

void Panel::impl::implementation() {
  if (ReadOnly()) {
    stubSource();
    return;
  }
  auto l = scriptEditorDefinitionHere(*this, i18n::Tr("editor.scripteditor.no_implementation", "No implementation found"));
  if (!l) return;
  if (!l->Native) {
    scriptEditorJump(*this, *l);
    return;
  }
  if (auto n = host->lang->Implementation(*l)) {
    host->Goto(ctxns::Location{.Path = std::string(ctxns::kNativeSourcePrefix) + n->Path, .Line = n->Line, .Col = 1, .Offset = -1});
    return;
  }
  setNote(scriptEditorBuiltinNote(), now);
}

void Panel::impl::stubSource() {
  if (!doc->Path.starts_with(langsvc::StubScheme)) {
    setNote(i18n::Tr("editor.scripteditor.read_only_go", "This is read-only native source"), now);
    return;
  }
  if (host->lang == nullptr) return;
  auto st = host->lang->Stub(doc->Path);
  if (!st) return;
  const int64_t caretLine = Code()->Line(CaretOffset());
  std::string anchor;
  int best = INT32_MAX;
  for (const auto& [a, ln] : st->Lines)
    if (ln >= caretLine && ln < best) {
      best = ln;
      anchor = a;
    }
  if (!anchor.empty())
    if (auto n = host->lang->StubImplementation(doc->Path, anchor)) {
      host->Goto(
          ctxns::Location{.Path = std::string(ctxns::kNativeSourcePrefix) + n->Path, .Line = n->Line, .Col = 1, .Offset = -1});
      return;
    }
  setNote(scriptEditorBuiltinNote(), now);
}

// ---- peek ---------------------------------------------------------------------------------

void Panel::impl::peekDefinition() {
  auto l = scriptEditorDefinitionHere(*this, i18n::Tr("editor.scripteditor.no_definition", "No definition found"));
  if (!l) return;
  if (l->Native) {
    setNote(i18n::Tr("editor.scripteditor.defined_in_native", "Defined in native code, use F12 to see its documentation"),
            now);
    return;
  }
  peekState p;
  p.open = true;
  p.path = l->Path;
  if (l->Path == doc->Path) {
    const code::Mapped m = Code()->MapSpan(analysis().SnapRev(), l->Span.Start, l->Span.End);
    if (!m.Ok) {
      setNote(scriptEditorAnalyzing(), now);
      return;
    }
    p.doc = Code();
    p.off = m.Start;
  } else {
    // The analysed text of the other file, copied once; a file the snapshot lacks shows
    // an empty document.
    std::string text;
    if (analysis().Snapshot() != nullptr && analysis().Snapshot()->Sources != nullptr)
      if (source::Text t = analysis().Snapshot()->Sources->Source(l->File); t != nullptr) text = *t;
    p.own = std::make_shared<code::Doc>(text);
    p.doc = p.own.get();
    p.off = l->Span.Start;
  }
  p.line = p.doc->Line(std::clamp<int64_t>(p.off, 0, p.doc->Len()));
  p.top = std::max<int64_t>(p.line - 3, 0);
  peek = std::move(p);
  completion().Close();
}

void Panel::impl::openPeek() {
  const peekState p = peek;
  peek = peekState{};
  if (p.doc == nullptr) return;
  if (p.doc == Code()) {
    jumpTo(p.off);
    return;
  }
  const auto [ln, col] = p.doc->LineCol(std::clamp<int64_t>(p.off, 0, p.doc->Len()));
  host->Goto(ctxns::Location{.Path = p.path, .Line = ln + 1, .Col = col + 1, .Offset = -1});
}

void Panel::impl::peekLine(ui::core::Context& c, code::Doc& d, int64_t ln,
                     const std::array<vorn::core::mathx::Color, code::highlight::kKinds>& pal, float x, float y) {
  line.clear();
  d.LineBytes(ln, line);
  expand(line, peekDisp, peekIdx);
  d.Highlight(line, d.LineState(ln), peekSpans);
  const render::text::Font* f = c.Font();
  for (const auto& s : peekSpans) {
    const int64_t last = int64_t(peekIdx.size()) - 1;
    const int64_t a = peekIdx[size_t(std::clamp<int64_t>(s.Start, 0, last))];
    const int64_t z = peekIdx[size_t(std::clamp<int64_t>(s.End, 0, last))];
    if (a >= z) continue;
    peekText.clear();
    for (int64_t k = a; k < z; ++k) appendRune(peekText, peekDisp[size_t(k)]);
    const float at = f != nullptr ? f->XRunes(peekDisp, a) : 0;
    c.Text(peekText, x + at, y, pal[size_t(s.Kind) % pal.size()]);
  }
}

void Panel::impl::drawPeek(ui::core::Context& c) {
  if (!peek.open || peek.doc == nullptr) return;
  const auto& th = c.Theme;
  c.PushFont(c.MonoFont());
  struct popPeekFont {
    ui::core::Context& c;
    ~popPeekFont() { c.PopFont(); }
  } pf{c};
  const float R = th.RowHeight, P = th.Padding;
  const float x = area.X + 12, w = std::min(area.W - 24, 760.0f), h = 12 * lineH + R + 6;
  float y = caret.Y + 2;
  if (y + h > area.Y + area.H) y = std::max(caret.Y - lineH - h - 2, area.Y);
  const Rect box{x, y, w, h};
  peek.box = box;
  if (c.MousePressed(0) && !c.Hit(box)) {
    peek = peekState{};
    return;
  }
  c.BeginOverlay(3, box);
  c.Rect(box, th.Code.Background);
  c.Outline(box, th.Accent);
  c.Rect({x, y, w, R}, th.Header);
  const float hy = y + (R - c.LineHeight()) / 2;
  peekHeader = peek.path + ":" + std::to_string(peek.line + 1);
  c.Text(peekHeader, x + P, hy, th.Text);
  const std::string hint = i18n::Tr("editor.scripteditor.enter_open_esc_close", "Enter open \u00b7 Esc close");
  c.Text(hint, x + w - P - c.TextSize(hint).X, hy, th.TextDim);
  const Rect body{x, y + R + 3, w, h - R - 3};
  const uint64_t bid = ui::core::IDSeq(fid, 400);
  if (c.Hit(body)) {
    const ui::core::Scroll s = c.Scroll();
    const float dist = 3 * lineH * s.Lines.Y + s.Pixels.Y;
    if (dist != 0 && lineH > 0) {
      const float v = peek.acc - dist / lineH;
      peek.top += int64_t(v);
      peek.acc = v - float(int64_t(v));
    }
  }
  const bool open = c.Pressed(bid, body) && c.DoubleClicked(bid);
  const int64_t n = peek.doc->Lines();
  peek.top = peek.top < 0 ? 0 : std::min(peek.top, std::max<int64_t>(n - 12, 0));
  const auto pal = codePalette(th.Code);
  const render::text::Font* f = c.Font();
  const float fh = f != nullptr ? f->LineHeight : c.LineHeight();
  c.PushClip(body);
  for (int64_t i = 0; i < 12 && peek.top + i < n; ++i) {
    const int64_t ln = peek.top + i;
    const float ry = body.Y + float(i) * lineH;
    if (ln == peek.line) c.Rect({x, ry, w, lineH}, th.Code.Occurrence);
    peekLine(c, *peek.doc, ln, pal, x + 8, ry + (lineH - fh) / 2);
  }
  c.PopClip();
  c.EndOverlay();
  if (open) openPeek();
}

bool Host::impl::openStub(const langsvc::Location& l) {
  if (!lang) return false;
  ensure();
  auto st = lang->Stub(l.Stub);
  if (!st) return false;
  int64_t line = 1;
  if (auto it = st->Lines.find(l.Symbol); it != st->Lines.end()) line = it->second + 1;
  std::string path = l.Stub.starts_with(langsvc::StubScheme) ? l.Stub : std::string(langsvc::StubScheme) + l.Stub;
  Goto(ctxns::Location{.Path = path, .Line = line, .Col = 1, .Offset = -1});
  return true;
}

// Library stubs come only from the language service, native sources only from beneath
// the project's native folder (symbolic links resolved first), as the language service
// hands them out; anything else is refused.
errs::Result<std::unique_ptr<docns::ScriptDocument>> Host::impl::virtualDoc(std::string_view path) {
  auto refuse = [](std::string msg) { return std::unexpected(errs::New("editor.document", std::move(msg))); };
  if (path.starts_with(langsvc::StubScheme)) {
    const std::string name(path.substr(langsvc::StubScheme.size()));
    if (!lang) return refuse("library sources are not available");
    ensure();
    auto st = lang->Stub(path);
    if (!st) return refuse("no library stub for " + name);
    auto sd = std::make_unique<docns::ScriptDocument>();
    sd->Path = std::string(path);
    sd->Code = std::make_unique<code::Doc>(st->Text);
    sd->ReadOnly = true;
    sd->Note = i18n::Tr("editor.scripteditor.stub_note", "Library stub generated from the engine bindings \u00b7 read-only");
    return sd;
  }
  if (path.starts_with(ctxns::kNativeSourcePrefix)) {
    namespace fs = std::filesystem;
    const std::string file = strs::Clean(path.substr(ctxns::kNativeSourcePrefix.size()));
    if (NativeRoot.empty()) return refuse("the project has no native folder: " + file);
    std::error_code e1, e2;
    const std::string root = strs::Clean(fs::weakly_canonical(fs::path(NativeRoot), e1).generic_string());
    const std::string real = strs::Clean(fs::weakly_canonical(fs::path(file), e2).generic_string());
    const std::string ext = strs::Ext(real);
    const bool beneath = !e1 && !e2 && real.size() > root.size() + 1 && real.starts_with(root) && real[root.size()] == '/';
    const bool source = std::find(langsvc::NativeSourceExts.begin(), langsvc::NativeSourceExts.end(), ext) !=
                        langsvc::NativeSourceExts.end();
    if (!beneath || !source) return refuse("not a native source of the project: " + file);
    std::ifstream in(real, std::ios::binary);
    if (!in) return refuse("cannot read " + file);
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      text.append(buf, size_t(in.gcount()));
      if (int64_t(text.size()) > docns::kScriptTxLimit) return refuse("native source too large: " + file);
    }
    auto sd = std::make_unique<docns::ScriptDocument>();
    sd->Path = std::string(path);
    sd->Code = std::make_unique<code::Doc>(docns::NormalizeScriptText(text));
    sd->ReadOnly = true;
    sd->Note = i18n::Tr("editor.scripteditor.native_note", "Native module source \u00b7 read-only");
    return sd;
  }
  return refuse("unknown virtual document " + std::string(path));
}

}  // namespace vorn::editor::panels::scripteditor
