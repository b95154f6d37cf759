// A code panel's analysis protocol with the language service, and the mapping of its
// diagnostics and semantic spans through edits.
#include "vorn/editor/panels/scripteditor/analysis.hpp"

#include <algorithm>

#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/host.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::editor::panels::scripteditor {

namespace hl = code::highlight;
using Severity = script::diag::Severity;

// Keeps a code panel's diagnostics and semantic spans in step with its text. Sync runs once a
// frame, notices a new revision, lets typing settle and calls Ask, which pushes the text as a
// workspace overlay and sends a request carrying a token. The answer finds its panel through that
// token and enters at Receive, stamped with the revision it was asked for; Remap then carries it
// through later edits. A split view copies its primary panel's answer instead. Changing the stored
// answers bumps semVer_ and voids marksAt_, so that what is derived from them gets rebuilt.
static bool scriptEditorMaterial(std::string_view path) { return path.ends_with(".vnmat"); }

std::pair<source::FileID, bool> Analysis::File() const {
  const code::Doc* c = p_.Code();
  if (c == nullptr || c->GLSL || scriptEditorMaterial(p_.doc->Path) || p_.ReadOnly() || p_.host->ws == nullptr)
    return {0, false};
  return p_.host->ws->FileID(p_.doc->Path);
}

// Replacing the epoch object is what drops pending requests: their tokens no longer find a panel
// holding the old one. The UINT64_MAX revisions match no real revision, so the next Sync treats
// the text as newly edited.
void Analysis::Reset() {
  epoch_ = std::make_shared<requestEpoch>();
  lastRev_ = sentRev_ = marksAt_ = UINT64_MAX;
  sentCode_ = nullptr;
  sentPath_.clear();
  snap_ = nullptr;
  diags_.clear();
  sem_.clear();
  ++semVer_;
}

uint64_t Analysis::Push() {
  langsvc::Service* ls = p_.host->lang.get();
  const code::Doc* c = p_.Code();
  if (ls == nullptr || c == nullptr) return 0;
  // The model pointer and path are compared too, since a different document can stand at the same
  // revision number. Unchanged text keeps the current generation and invalidates nothing.
  if (sentCode_ == c && sentPath_ == p_.doc->Path && sentRev_ == c->Rev()) return ls->Current();
  sentCode_ = c;
  sentPath_ = p_.doc->Path;
  sentRev_ = c->Rev();
  if (c->GLSL || scriptEditorMaterial(p_.doc->Path) || p_.ReadOnly() || p_.host->ws == nullptr) return ls->Current();
  p_.host->ws->SetOverlay(p_.doc->Path, c->Bytes());
  return ls->Invalidate();
}

// Push must run first because it sets sentRev_, which is read below. askedAt_ is set before the
// early return, so a document that cannot be analysed is retried about once a second, not every
// frame.
void Analysis::Ask(double t) {
  waiting_ = false;
  askedAt_ = t;
  const uint64_t gen = Push();
  auto [fileID, ok] = File();
  if (!ok || p_.host->lang == nullptr) return;
  const uint64_t rev = sentRev_;
  p_.host->lang->Analyze(gen, fileID, [rev, t = Token()](Snap s, std::vector<script::diag::Diagnostic> ds,
                                                         std::vector<langsvc::Token> toks) {
    if (Panel::impl* p = t.find()) p->analysis().Receive(rev, std::move(s), std::move(ds), std::move(toks));
  });
}

requestToken Analysis::Token() const { return {epoch_, p_.Code(), p_.doc->Path, p_.doc, p_.host, p_.host->alive}; }

// The host is touched only after the alive flag confirms it. The document and model are compared
// as well as the epoch, so an answer for a replaced model or a renamed path is dropped.
Panel::impl* requestToken::find() const {
  auto live = alive.lock();
  auto e = epoch.lock();
  if (!live || !*live || !e) return nullptr;
  for (auto* table : {&host->panels, &host->clones})
    for (auto& [_, face] : *table)
      if (Panel::impl* p = &face->In();
          p->analysis().Of(e) && p->doc == doc && p->Code() == model && p->doc->Path == path)
        return p;
  return nullptr;
}

static hl::Kind scriptEditorTokenKind(langsvc::TokenKind k) {
  switch (k) {
    case langsvc::TokNamespace: return hl::KindNamespace;
    case langsvc::TokType:
    case langsvc::TokStruct:
    case langsvc::TokEnum: return hl::KindType;
    case langsvc::TokEnumMember: return hl::KindEnumMember;
    case langsvc::TokFunction: return hl::KindFunction;
    case langsvc::TokMethod: return hl::KindMethod;
    case langsvc::TokParam: return hl::KindParam;
    case langsvc::TokField: return hl::KindField;
    case langsvc::TokProperty: return hl::KindProperty;
    case langsvc::TokConst: return hl::KindConst;
    case langsvc::TokBuiltin: return hl::KindBuiltin;
    case langsvc::TokScript: return hl::KindScript;
    case langsvc::TokAttribute: return hl::KindAttribute;
    case langsvc::TokSignal: return hl::KindSignal;
    case langsvc::TokCoroutine: return hl::KindCoroutine;
    default: return hl::KindLocal;
  }
}

void Analysis::Receive(uint64_t rev, Snap s, std::vector<script::diag::Diagnostic> ds,
                       std::vector<langsvc::Token> toks) {
  auto [fileID, ok] = File();
  if (!ok || s == nullptr) return;
  // Answers can arrive out of order. Holding revision 12, an answer for 11 is dropped, while one
  // for 12 or 13 replaces it.
  if (snap_ != nullptr && rev < snapRev_) return;
  p_.host->problems().Set(s);
  snap_ = std::move(s);
  snapRev_ = semAt_ = rev;
  diags_.clear();
  for (auto& d : ds)
    if (d.Primary.File == fileID && d.Severity != Severity::Info) diags_.push_back(std::move(d));
  sem_.clear();
  sem_.reserve(toks.size());
  for (const auto& t : toks)
    sem_.push_back({int64_t(t.Span.Start), int64_t(t.Span.End), scriptEditorTokenKind(t.Kind)});
  ++semVer_;
  // Voided here because Remap returns early when nothing was edited since the request, which would
  // leave the old marks standing.
  marksAt_ = UINT64_MAX;
  Remap();
}

// Works in steps: positions move from semAt_ to the current revision, then semAt_ advances, so no
// edit is applied twice. Survivors are compacted to the front in place.
void Analysis::Remap() {
  code::Doc* c = p_.Code();
  if (c == nullptr || semAt_ == c->Rev()) return;
  size_t n = 0;
  for (auto& d : diags_) {
    const code::Mapped m = c->MapSpan(semAt_, d.Primary.Start, d.Primary.End);
    if (!m.Ok) continue;
    d.Primary.Start = uint32_t(m.Start);
    d.Primary.End = uint32_t(m.End);
    diags_[n++] = std::move(d);
  }
  diags_.resize(n);
  n = 0;
  for (auto s : sem_) {
    const code::Mapped m = c->MapSpan(semAt_, s.Start, s.End);
    // A changed length means the edit fell inside the token, so its kind may no longer hold. A
    // span 10-14 mapped to 12-16 stays; mapped to 12-17 it goes until the next answer.
    if (!m.Ok || m.End - m.Start != s.End - s.Start) continue;
    sem_[n++] = {m.Start, m.End, s.Kind};
  }
  sem_.resize(n);
  semAt_ = c->Rev();
  ++semVer_;
  marksAt_ = UINT64_MAX;
}

void Analysis::UpdateMarks() {
  code::Doc* c = p_.Code();
  if (c == nullptr || marksAt_ == c->Rev()) return;
  marksAt_ = c->Rev();
  marks_.clear();
  for (const auto& d : diags_) {
    const int64_t line = c->Line(std::min<int64_t>(d.Primary.Start, c->Len()));
    const int sev = d.Severity == Severity::Error ? 2 : 1;
    // The worse severity wins whatever the order: a line with a warning and an error is marked 2.
    auto [it, fresh] = marks_.emplace(line, sev);
    if (!fresh) it->second = std::max(it->second, sev);
  }
}

// semAt_ is copied along with the answer, so the Remap that follows starts from the revision the
// copied positions belong to.
void Analysis::follow() {
  Panel::impl* prim = p_.host->PanelOf(p_.doc->Path);
  if (prim == nullptr || prim == &p_ || prim->doc != p_.doc) return;
  const Analysis& a = prim->analysis();
  if (a.semVer_ == primVer_ && a.snap_.get() == primSnap_) return;
  primVer_ = a.semVer_;
  primSnap_ = a.snap_.get();
  snap_ = a.snap_;
  snapRev_ = a.snapRev_;
  semAt_ = a.semAt_;
  diags_ = a.diags_;
  sem_ = a.sem_;
  ++semVer_;
  marksAt_ = UINT64_MAX;
}

void Analysis::Sync(double t) {
  code::Doc* c = p_.Code();
  if (c == nullptr || p_.ReadOnly()) return;
  if (p_.clone) {
    follow();
    Remap();
    return;
  }
  if (c->Rev() != lastRev_) {
    lastRev_ = c->Rev();
    editedAt_ = t;
    waiting_ = true;
  }
  if (waiting_) {
    // Each new revision restarts the wait: edits seen at 10.00 and 10.10 lead to a request at
    // about 10.25. The zero test lets the very first request go out at once.
    if (t - editedAt_ >= 0.15 || askedAt_ == 0) Ask(t);
    Remap();
    return;
  }
  // Covers an answer that was dropped or never came: without this the panel would stay out of date
  // until the next edit.
  if ((snap_ == nullptr || snapRev_ != c->Rev()) && t - askedAt_ > 1) Ask(t);
  Remap();
}

std::pair<int64_t, bool> Analysis::SnapOffset() const {
  const code::Doc* c = p_.Code();
  if (snap_ == nullptr || c == nullptr) return {0, false};
  return c->Unmap(snapRev_, p_.CaretOffset());
}

std::pair<script::diag::Diagnostic, bool> Analysis::DiagAt(int64_t off) const {
  const script::diag::Diagnostic* best = nullptr;
  auto rank = [](Severity s) { return s == Severity::Error ? 0 : s == Severity::Warning ? 1 : 2; };
  for (const auto& d : diags_) {
    // An empty span counts as one wide so that it can be hit: 40-40 matches offset 40 only.
    const int64_t s = d.Primary.Start, e = d.Primary.End > d.Primary.Start ? int64_t(d.Primary.End) : s + 1;
    if (off < s || off >= e) continue;
    if (best == nullptr || rank(d.Severity) < rank(best->Severity) ||
        (rank(d.Severity) == rank(best->Severity) && d.Primary.Len() < best->Primary.Len()))
      best = &d;
  }
  if (best == nullptr) return {{}, false};
  return {*best, true};
}

std::string Analysis::NoteWhere(const source::Span& s) const {
  if (snap_ == nullptr || !s.Valid()) return {};
  std::string path = snap_->Sources ? snap_->Sources->Path(s.File) : std::string();
  // Keeps what follows the last slash, so "scripts/player.vns" becomes "player.vns"; a path
  // without a slash is used whole.
  std::string base = path.empty() ? "." : path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const int line = snap_->Sources ? snap_->Sources->LineCol(s.File, s.Start).first : 0;
  return " (" + base + ":" + std::to_string(line) + ")";
}

}  // namespace vorn::editor::panels::scripteditor
