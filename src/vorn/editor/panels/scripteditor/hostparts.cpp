// The host's parts: the navigation history, autosave, the live problems, the scripts'
// attachments to scene nodes, and the read-only library stubs and native sources.
#include "vorn/editor/panels/scripteditor/host.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::editor::panels::scripteditor {

namespace strs = vorn::core::strs;
using Severity = script::diag::Severity;

// ---- the navigation history ------------------------------------------------------------

void History::Mark(std::optional<spot> place) {
  // A place equal to the last one recorded adds no entry, and past 64 the oldest goes: the 65th
  // push drops the first. The forward steps are cleared even when no place is recorded.
  if (place && (back_.empty() || back_.back() != *place)) {
    back_.push_back(*place);
    if (back_.size() > 64) back_.erase(back_.begin());
  }
  fwd_.clear();
}

// Pops the target off one stack and pushes the current place on the other itself, because Mark
// would empty fwd_. A step removes one entry and adds at most one, so the two stacks together
// never grow here and need no cap of their own.
void History::step(std::vector<spot>& from, std::vector<spot>& to) {
  if (from.empty()) return;
  spot s = from.back();
  from.pop_back();
  if (auto c = h_.current()) to.push_back(*c);
  h_.goTo(false, ctxns::Location{.Path = s.path, .Offset = s.off});
}

// The stack is read when the deferred step runs, not at the call, so this History must outlive
// whatever it has queued.
void History::Back() {
  h_.defer([this] { step(back_, fwd_); });
}

void History::Forward() {
  h_.defer([this] { step(fwd_, back_); });
}

void History::Renamed(const std::function<std::optional<std::string>(std::string_view)>& moved) {
  // A path for which moved gives nothing stays as it is; offsets are kept, since only the path
  // changes.
  for (auto* st : {&back_, &fwd_})
    for (auto& s : *st)
      if (auto n = moved(s.path)) s.path = *n;
}

// ---- autosave ------------------------------------------------------------------------------

bool Autosaver::eligible(docns::ScriptDocument* sd) const {
  if (!sd->Dirty() || sd->ReadOnly || sd->ExplicitSave || sd->Conflict) return false;
  // A conflict may stand on the document or on its panel, and either one holds autosave back.
  if (Panel::impl* p = h_.PanelOf(sd->Path); p != nullptr && p->conflict) return false;
  return true;
}

bool Autosaver::save(docns::ScriptDocument* sd, double now) {
  if (auto st = h_.docs()->SaveScript(sd); !st) {
    h_.notify(2, i18n::Tr("editor.scripteditor.autosave_failed_error", "autosave failed: {error}",
                          {i18n::Str("error", st.error().Text())}));
    // Puts the retry off: a failure at 10 s stores 15, and Tick waits a further second, so it
    // tries again at 16 s. A new edit changes the revision and restarts the ordinary one-second
    // wait instead.
    edits_[sd] = {sd->Code->Rev(), now + 5};
    // The manager found the file changed on disk: the panels show the conflict bar.
    if (sd->Conflict)
      for (auto* t : {&h_.panels, &h_.clones})
        for (auto& [_, p] : *t)
          if (p->Doc() == sd) p->In().conflict = true;
    return false;
  }
  edits_.erase(sd);
  return true;
}

void Autosaver::Tick(double now) {
  if (!h_.Autosave) return;
  auto* m = h_.docs();
  if (m == nullptr) return;
  std::vector<docns::ScriptDocument*> due;
  // Only documents the manager still holds are visited, so the entry of a closed one stays until
  // Forget removes it. The keys are plain addresses, which a later document could reuse.
  for (const auto& up : m->Scripts()) {
    docns::ScriptDocument* sd = up.get();
    if (!eligible(sd)) {
      edits_.erase(sd);
      continue;
    }
    auto it = edits_.find(sd);
    // The second runs from the tick that first sees a revision, and each further edit restarts it:
    // seen at 10.0, unchanged at 10.5, saved by the first tick at 11.0 or later.
    if (it == edits_.end() || it->second.rev != sd->Code->Rev()) {
      edits_[sd] = {sd->Code->Rev(), now};
      continue;
    }
    if (now - it->second.at >= 1) due.push_back(sd);
  }
  // Saved after the loop, so nothing a save does to the manager's list can disturb the walk over
  // it.
  for (auto* sd : due) save(sd, now);
}

int64_t Autosaver::Flush() {
  if (h_.dock == nullptr || !h_.Autosave || h_.docs() == nullptr) return 0;
  const double now = h_.clock();
  // The disk is looked at first, so a flush never writes over an outside change.
  h_.checkAt = 0;
  h_.checkOutside(now);
  // Gathered only after the look at the disk, so a script just found in conflict fails eligible.
  // The quiet second is not waited for, and a failed save is not counted.
  std::vector<docns::ScriptDocument*> due;
  for (const auto& up : h_.docs()->Scripts())
    if (eligible(up.get())) due.push_back(up.get());
  int64_t n = 0;
  for (auto* sd : due) n += save(sd, now) ? 1 : 0;
  return n;
}

// ---- live problems ---------------------------------------------------------------------------

void LiveProblemList::Set(const Snap& s) {
  // The snapshot already held changes nothing, so the revision stays put; one of a lower
  // generation is an answer that came late and is dropped.
  if (s == nullptr || s == snap_ || (snap_ != nullptr && s->Gen < snap_->Gen)) return;
  snap_ = s;
  live_.clear();
  for (const auto& dg : s->Diagnostics) {
    if (dg.Severity == Severity::Info || dg.Primary.File == 0) continue;
    ctxns::ScriptProblem p;
    if (auto it = s->Packages.find(dg.Primary.File); it != s->Packages.end()) p.Package = it->second;
    if (s->Sources) {
      p.Path = s->Sources->Path(dg.Primary.File);
      auto [ln, col] = s->Sources->LineCol(dg.Primary.File, dg.Primary.Start);
      p.Line = ln;
      p.Col = col;
    }
    p.Code = dg.Code;
    p.Error = dg.Severity == Severity::Error;
    p.Message = dg.Message;
    p.Help = script::diag::HelpText(dg.Code);
    live_.push_back(std::move(p));
  }
  ++rev_;
}

// Forgetting the snapshot lets the next Set take any generation. The revision goes on rising, so a
// number seen before never stands for a different list.
void LiveProblemList::Clear() {
  live_.clear();
  snap_ = nullptr;
  ++rev_;
}

// ---- attachments -----------------------------------------------------------------------------

static void scriptEditorAttached(scene::Scene& s, std::string_view full, std::vector<vorn::core::ids::NodeID>* out,
                                 std::map<std::string, int64_t, std::less<>>* counts) {
  for (scene::NodeHandle h : s.PreOrder()) {
    if (!s.IsAlive(h)) continue;
    const auto* sc =
        static_cast<const scene::scriptcomp::ScriptComponent*>(s.GetByType(h, scene::scriptcomp::ScriptTypeID));
    if (sc == nullptr || !sc->Attachments) continue;
    for (const auto& a : *sc->Attachments) {
      if (counts != nullptr) ++(*counts)[a.TypeName];
      // The break lists a node once even when it carries the script twice. It would also cut the
      // counting short, so callers ask for either nodes or counts, not both.
      if (out != nullptr && a.TypeName == full) {
        out->push_back(s.ID(h));
        break;
      }
    }
  }
}

void Attachments::Tick(double now) {
  // at_ starts at 0, so the first tick counts at once; after a count at 10 s the next comes at 11
  // s or later. Counts are rebuilt from nothing, so a script no node carries any more drops out.
  if (now < at_) return;
  at_ = now + 1;
  counts_.clear();
  if (auto* m = h_.docs())
    for (const auto& doc : m->Docs())
      if (scene::Scene* s = doc ? doc->Scene() : nullptr) scriptEditorAttached(*s, {}, nullptr, &counts_);
}

void Attachments::Select(std::string_view full) {
  auto* m = h_.docs();
  if (m == nullptr) return;
  std::vector<vorn::core::ids::NodeID> nodes;
  docns::SceneDocument* found = nullptr;
  if (auto* a = m->Active(); a != nullptr && a->Scene() != nullptr) {
    scriptEditorAttached(*a->Scene(), full, &nodes, nullptr);
    if (!nodes.empty()) found = a;
  }
  // Reached only while nodes is still empty, and left at the first scene with a match, so the IDs
  // selected all come from one scene.
  if (found == nullptr)
    for (const auto& doc : m->Docs()) {
      if (doc == nullptr || doc->Scene() == nullptr) continue;
      scriptEditorAttached(*doc->Scene(), full, &nodes, nullptr);
      if (!nodes.empty()) {
        found = doc.get();
        break;
      }
    }
  if (found == nullptr) {
    h_.notify(0, i18n::Tr("editor.scripteditor.no_open_scene_uses_full", "No open scene uses {full}",
                          {i18n::Str("full", full)}));
    return;
  }
  m->SetActive(found->ID);
  if (h_.d.Selection != nullptr) h_.d.Selection->Select(nodes);
  if (h_.dock != nullptr) h_.dock->Show("hierarchy");
}

int64_t Attachments::Count(std::string_view full) const {
  auto it = counts_.find(full);
  return it == counts_.end() ? 0 : it->second;
}

void Attachments::Take(std::map<std::string, int64_t, std::less<>> counts, double at) {
  counts_ = std::move(counts);
  at_ = at;
}

// ---- library stubs and native sources ---------------------------------------------------------

bool VirtualDocs::GotoStub(const langsvc::Location& l) {
  if (!h_.lang) return false;
  h_.ensure();
  auto st = h_.lang->Stub(l.Stub);
  if (!st) return false;
  int64_t line = 1;
  // The stub's line numbers start at 0 and a Location's at 1: a stored 41 becomes 42. A symbol
  // without an entry opens the stub at its top.
  if (auto it = st->Lines.find(l.Symbol); it != st->Lines.end()) line = it->second + 1;
  std::string path = l.Stub.starts_with(langsvc::StubScheme) ? l.Stub : std::string(langsvc::StubScheme) + l.Stub;
  h_.Goto(ctxns::Location{.Path = path, .Line = line, .Col = 1, .Offset = -1});
  return true;
}

// Library stubs come only from the language service, native sources only from beneath
// the project's native folder (symbolic links resolved first), as the language service
// hands them out; anything else is refused.
errs::Result<std::unique_ptr<docns::ScriptDocument>> VirtualDocs::Open(std::string_view path) {
  auto refuse = [](std::string msg) { return std::unexpected(errs::New("editor.document", std::move(msg))); };
  if (path.starts_with(langsvc::StubScheme)) {
    const std::string name(path.substr(langsvc::StubScheme.size()));
    if (!h_.lang) return refuse("library sources are not available");
    h_.ensure();
    auto st = h_.lang->Stub(path);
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
    if (nativeRoot_.empty()) return refuse("the project has no native folder: " + file);
    std::error_code e1, e2;
    // Root and file are both resolved, or a root reached through a link would not match its own
    // files. A path like native/../elsewhere/a.cpp is judged by where it ends up.
    const std::string root = strs::Clean(fs::weakly_canonical(fs::path(nativeRoot_), e1).generic_string());
    const std::string real = strs::Clean(fs::weakly_canonical(fs::path(file), e2).generic_string());
    const std::string ext = strs::Ext(real);
    // The slash after the root keeps out siblings that share its prefix: for /p/native,
    // /p/native2/a.cpp has a 2 at that position. The size test comes first, so the index is in
    // range and a name follows the slash.
    const bool beneath = !e1 && !e2 && real.size() > root.size() + 1 && real.starts_with(root) && real[root.size()] == '/';
    const bool source = std::find(langsvc::NativeSourceExts.begin(), langsvc::NativeSourceExts.end(), ext) !=
                        langsvc::NativeSourceExts.end();
    if (!beneath || !source) return refuse("not a native source of the project: " + file);
    std::ifstream in(real, std::ios::binary);
    if (!in) return refuse("cannot read " + file);
    std::string text;
    char buf[65536];
    // The last, short read fails yet still delivers bytes, which gcount catches: 70000 bytes
    // arrive as 65536, then 4464, then 0, which ends the loop. Checking the limit per chunk stops
    // a huge file early.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      text.append(buf, size_t(in.gcount()));
      if (int64_t(text.size()) > docns::kScriptTxLimit) return refuse("native source too large: " + file);
    }
    auto sd = std::make_unique<docns::ScriptDocument>();
    // The document keeps the path as asked for, prefix included, not the resolved one.
    sd->Path = std::string(path);
    sd->Code = std::make_unique<code::Doc>(docns::NormalizeScriptText(text));
    sd->ReadOnly = true;
    sd->Note = i18n::Tr("editor.scripteditor.native_note", "Native module source \u00b7 read-only");
    return sd;
  }
  return refuse("unknown virtual document " + std::string(path));
}

// The documents are held by pointer, so the address returned stays valid while docs_ grows, until
// Release destroys the document.
docns::ScriptDocument* VirtualDocs::Keep(std::unique_ptr<docns::ScriptDocument> sd) {
  docs_.push_back(std::move(sd));
  return docs_.back().get();
}

void VirtualDocs::Release(const docns::ScriptDocument* sd) {
  // A document not kept here matches nothing and is left alone.
  std::erase_if(docs_, [&](const auto& v) { return v.get() == sd; });
}

}  // namespace vorn::editor::panels::scripteditor
