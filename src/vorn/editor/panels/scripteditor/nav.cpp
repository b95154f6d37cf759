// Definition and implementation from a code panel, library stubs and native sources as
// read-only virtual documents, and the word or selection a query starts from.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::editor::panels::scripteditor {

namespace strs = vorn::core::strs;

static std::string scriptEditorBuiltinNote() {
  return i18n::Tr("editor.scripteditor.engine_builtin_no_implementation", "engine builtin, no implementation in the project");
}
static std::string scriptEditorAnalyzing() {
  return i18n::Tr("editor.scripteditor.analyzing", "The code is still being analyzed, try again in a moment");
}

std::string Panel::selectionQuery() const {
  const code::Doc* c = Code();
  if (c == nullptr) return {};
  std::string s = c->Selected();
  if (!s.empty() && s.find('\n') == std::string::npos) return s;
  const int64_t at = std::clamp<int64_t>(CaretOffset(), 0, c->Len());
  const int64_t ln = c->Line(at), S = c->LineStart(ln);
  std::string line;
  c->LineBytes(ln, line);
  auto ident = [](char ch) { return std::isalnum(uint8_t(ch)) != 0 || ch == '_'; };
  size_t a = size_t(at - S), b = a;
  while (a > 0 && ident(line[a - 1])) --a;
  while (b < line.size() && ident(line[b])) ++b;
  return line.substr(a, b - a);
}

bool Panel::builtinAt(source::FileID f, uint32_t off) const {
  if (host->lang == nullptr || snap == nullptr) return false;
  auto l = host->lang->DefinitionIn(snap, f, off);
  return l && l->Native && !host->lang->Implementation(*l);
}

// Jumps to a language-service location: within this document through the edits made
// since the analysis, elsewhere by its offset; recorded in the history.
static void scriptEditorJump(Panel& p, const langsvc::Location& l) {
  int64_t off = l.Span.Start;
  if (l.Path == p.doc->Path && p.snap != nullptr)
    if (code::Mapped m = p.Code()->MapSpan(p.snapRev, l.Span.Start, l.Span.End); m.Ok) off = m.Start;
  p.host->Goto(ctxns::Location{.Path = l.Path, .Offset = off});
}

// The definition at the caret of an analysed script; notes why there is none.
static std::optional<langsvc::Location> scriptEditorDefinitionHere(Panel& p, std::string missing) {
  auto [fileID, ok] = p.file();
  auto [off, mapped] = p.snapOffset();
  if (!ok || !mapped || p.host->lang == nullptr) {
    p.setNote(scriptEditorAnalyzing(), p.now);
    return std::nullopt;
  }
  auto l = p.host->lang->DefinitionIn(p.snap, fileID, uint32_t(off));
  if (!l) p.setNote(std::move(missing), p.now);
  return l;
}

void Panel::definition() {
  if (ReadOnly()) {
    setNote(i18n::Tr("editor.scripteditor.library_stub_hint",
                     "This is a library stub; Ctrl+Alt+B opens the native implementation when it lives in the "
                     "project's native/ folder"),
            now);
    return;
  }
  auto l = scriptEditorDefinitionHere(*this, i18n::Tr("editor.scripteditor.no_definition", "No definition found"));
  if (!l) return;
  auto [fileID, ok] = file();
  auto [off, mapped] = snapOffset();
  if (l->Native) {
    if (!l->Stub.empty() && host->openStub(*l)) return;
    auto h = host->lang->HoverIn(snap, fileID, uint32_t(off));
    setNote((h ? h->Signature + "\n" : std::string()) + scriptEditorBuiltinNote(), now);
    return;
  }
  scriptEditorJump(*this, *l);
}

void Panel::implementation() {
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

void Panel::stubSource() {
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

bool Host::openStub(const langsvc::Location& l) {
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
errs::Result<std::unique_ptr<docns::ScriptDocument>> Host::virtualDoc(std::string_view path) {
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
