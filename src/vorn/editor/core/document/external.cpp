// Outside changes of open documents' files, moved files, and the recovery copies of
// unsaved scene documents.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <unistd.h>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

// ---- outside changes -------------------------------------------------------------------

errs::Status Manager::Reload(DocID id) {
  // The file is read and parsed before the document is touched, so a failure in either leaves the
  // scene, its history and the unsaved edits as they were.
  SceneDocument* d = Get(id);
  if (d == nullptr) return std::unexpected(errs::New("editor.document", "no such document"));
  auto bytes = project::ReadFile(Abs(d->Path));
  if (!bytes)
    return std::unexpected(
        errs::Wrap("editor.document", "cannot read the scene", bytes.error(), errs::F("path", d->Path)));
  auto s = load(d->Path, *bytes);
  if (!s) return std::unexpected(s.error());
  // The old scene goes only after the history and the access that point into it.
  std::shared_ptr<scene::Scene> old = std::exchange(d->scene_, std::move(*s));
  d->Props = std::make_unique<props::Access>(d->scene_.get(), &d->History);
  d->History.Clear();
  // Drops the mark set by KeepMine, since memory now holds what the disk holds.
  d->forced_ = false;
  // DiskAt and DiskSize have to match the file again, or the next CheckExternal would reload it
  // once more.
  stat(*d);
  ClearRecovery(d->Path);
  // Sent last, when the document is consistent again. Subscribers may close it, so d is not used
  // afterwards.
  send({EventReloaded, d->ID, {}, {}});
  return {};
}

void Manager::KeepMine(DocID id) {
  if (SceneDocument* d = Get(id)) d->forced_ = true;
}

std::pair<std::vector<DocID>, std::vector<Conflict>> Manager::CheckExternal() {
  // The first list holds the documents reloaded here, the second those where the user has to
  // decide.
  std::pair<std::vector<DocID>, std::vector<Conflict>> out;
  // Reload sends events whose subscribers may open or close documents: walk a copy.
  std::vector<DocID> ids;
  for (const auto& d : docs_)
    if (d->OnDisk) ids.push_back(d->ID);
  for (DocID id : ids) {
    // Looked up afresh for each ID, because a subscriber to an earlier reload may have closed this
    // document.
    SceneDocument* d = Get(id);
    if (d == nullptr) continue;
    struct stat st{};
    if (::stat(Abs(d->Path).c_str(), &st) != 0) {
      // A removed file is reported once; removedAck_ keeps later checks quiet. Other stat errors,
      // such as a denied directory, report nothing and are tried again at the next check.
      if (errno == ENOENT && !d->removedAck_) {
        d->removedAck_ = true;
        out.second.push_back({d->ID, d->Path, true});
      }
      continue;
    }
    // Whole nanoseconds: a time of 2000000 s and 5 ns becomes 2000000000000005.
    const int64_t at = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Time and size must both match to skip the file, so a write that keeps the timestamp but
    // changes the length is still noticed.
    if (at == d->DiskAt && int64_t(st.st_size) == d->DiskSize) continue;
    // Without unsaved edits there is nothing to lose, so the file is simply loaded. If that fails,
    // for example on a half-written file, DiskAt keeps its old value and the next check tries
    // again.
    if (!d->Dirty()) {
      if (auto r = Reload(id); r) {
        out.first.push_back(id);
      } else {
        log_.Warn("external change could not be loaded yet", errs::F("path", d->Path),
                  errs::F("err", r.error().Text()));
      }
      continue;
    }
    // Remembering the new stamp makes one outside write one conflict. The scene and its history
    // stay untouched until the caller chooses Reload or KeepMine.
    d->DiskAt = at;
    d->DiskSize = int64_t(st.st_size);
    out.second.push_back({d->ID, d->Path, false});
  }
  return out;
}

void Manager::Renamed(std::string_view oldPath, std::string_view newPath) {
  const std::string from = CleanPath(oldPath), to = CleanPath(newPath);
  if (from == to) return;
  // The slash in the prefix keeps neighbours out: moving "art" to "gfx" turns "art/a.vnscene" into
  // "gfx/a.vnscene" but leaves "artwork/a.vnscene" alone.
  for (const auto& d : docs_) {
    std::string moved;
    if (d->Path == from) moved = to;
    else if (d->Path.starts_with(from + "/")) moved = to + d->Path.substr(from.size());
    else continue;
    // The copy's file name is derived from the document path, so it has to be cleared while
    // d->Path still holds the old one. A document with unsaved edits gets a copy under its new
    // path at the next WriteRecovery.
    ClearRecovery(d->Path);
    d->Path = std::move(moved);
  }
  for (const auto& d : scripts_) {
    std::string moved;
    if (d->Path == from + ".meta") moved = to + ".meta";  // a moved asset takes its metadata along
    else if (d->Path == from) moved = to;
    else if (d->Path.starts_with(from + "/")) moved = to + d->Path.substr(from.size());
    else continue;
    clearScriptRecovery(d->Path);
    d->Path = std::move(moved);
    statScript(*d);
  }
  // Recovery copies of assets are named by asset ID, so they stay valid across a move and only the
  // path changes.
  for (const auto& a : assets_) {
    if (a->Path == from) a->Path = to;
    else if (a->Path.starts_with(from + "/")) a->Path = to + a->Path.substr(from.size());
  }
  // Sent once, after all three lists are updated, and also when no open document was affected.
  send({EventRenamed, 0, to, from});
}

// ---- recovery copies -------------------------------------------------------------------

void Manager::ClearRecovery(std::string_view docPath) {
  // A failure is only logged, so that a leftover copy does not stop the reload, rename or recovery
  // pass that called this.
  if (auto s = recovery_.DiscardOwned(recovery_.SceneFile(docPath)); !s)
    log_.Warn("cannot clear changed recovery file", errs::F("path", std::string(docPath)),
              errs::F("err", s.error().Text()));
}

namespace {
errs::Error noRecoveryFormat() {
  return errs::New("editor.document", "in-memory structured changes have no recovery format");
}
}  // namespace

errs::WithPartial<int> Manager::WriteRecovery() {
  // Value counts the copies written and Err keeps the first failure; a document that fails does
  // not stop the others.
  errs::WithPartial<int> out{0, {}};
  for (const auto& d : docs_) {
    // A clean document needs no copy, and an old one would offer edits that have since been saved
    // or undone.
    if (!d->Dirty()) {
      ClearRecovery(d->Path);
      continue;
    }
    const std::string bytes = guarded(*d, [](SceneDocument& x) { return RecoveryBytes(x); });
    if (auto s = recovery_.Write(recovery_.SceneFile(d->Path), bytes); !s) {
      if (!out.Err) out.Err = errs::Wrap("editor.document", "cannot write the recovery file", s.error());
      continue;
    }
    out.Value++;
  }
  for (const auto& a : assets_) {
    if (a->volatileHistory()) {
      if (!out.Err) out.Err = noRecoveryFormat();
      continue;
    }
    // A clean asset is skipped with its copy left in place, unlike scenes and scripts. The test
    // also matters for the count, because WriteAssetRecovery reports success when it has nothing
    // to write.
    if (!a->Binding.Recovery || !a->Dirty()) continue;
    if (auto s = WriteAssetRecovery(a.get()); s) out.Value++;
    else if (!out.Err) out.Err = s.error();
  }
  auto [n, scriptErr] = writeScriptRecovery();
  out.Value += n;
  if (!out.Err) out.Err = scriptErr;
  // Also looks at the Source and Metadata texts of assets, and speaks up only if nothing failed
  // earlier.
  if (!out.Err && volatileText()) out.Err = noRecoveryFormat();
  return out;
}

errs::WithPartial<int> Manager::writeScriptRecovery() {
  errs::WithPartial<int> out{0, {}};
  for (const auto& d : scripts_) {
    // Tested before Dirty, so a script with volatile history has its existing copy neither
    // rewritten nor cleared.
    if (d->Code->HasVolatileHistory()) {
      if (!out.Err) out.Err = noRecoveryFormat();
      continue;
    }
    if (!d->Dirty()) {
      clearScriptRecovery(d->Path);
      continue;
    }
    if (auto s = recovery_.Write(recovery_.ScriptFile(d->Path), d->Code->Bytes()); !s) {
      if (!out.Err) out.Err = errs::Wrap("editor.document", "cannot write the script recovery file", s.error());
      continue;
    }
    out.Value++;
  }
  return out;
}

const ScriptDocument* Manager::volatileText() const {
  // Gives the first match, standalone scripts before the texts of assets, or null when no text has
  // volatile history. Callers use the result for its path in error messages.
  for (const auto& d : scripts_)
    if (d->Code->HasVolatileHistory()) return d.get();
  for (const auto& a : assets_)
    for (const ScriptDocument* t : {a->Source, a->Metadata})
      if (t && t->Code->HasVolatileHistory()) return t;
  return nullptr;
}

std::vector<Recovery> Manager::FindRecovery() const {
  return recovery_.Find(".vnscene", [this](std::string_view p) { return Find(p) != nullptr; });
}

errs::Result<SceneDocument*> Manager::RestoreRecovery(const Recovery& r) {
  // Copies are read with a bound: a scene file beyond it is not a copy this editor wrote.
  constexpr int64_t kLimit = int64_t(1) << 30;
  auto bytes = recovery_.Read(r.File, kLimit);
  if (!bytes) return std::unexpected(errs::Wrap("editor.document", "cannot read the recovery file", bytes.error()));
  auto d = openData(r.Path, *bytes, true, active_ == 0);
  if (!d) return d;
  // Only the document's own recovery file is tracked; a copy restored from elsewhere, such as a
  // backup directory, is not. Both paths are cleaned first so that spelling does not decide.
  if (strs::Clean(r.File) == strs::Clean(recovery_.SceneFile((*d)->Path))) recovery_.Track(r.File, *bytes);
  return d;
}

errs::Status Manager::DiscardOpenRecovery() {
  // Failures are collected and joined at the end, so one stubborn file does not keep the others
  // from being discarded.
  std::vector<errs::Error> fails;
  auto discard = [&](const std::string& full) {
    if (auto s = recovery_.DiscardOwned(full); !s)
      fails.push_back(errs::Wrap("editor.document", "cannot discard the recovery file", s.error(), errs::F("path", full)));
  };
  for (const auto& d : docs_)
    if (d->Dirty()) discard(recovery_.SceneFile(d->Path));
  for (const auto& d : scripts_)
    if (d->Dirty()) discard(recovery_.ScriptFile(d->Path));
  // Binding callbacks are optional, so each is tested before it is called. An asset whose recovery
  // is still pending keeps its copy, since the user has not yet decided about it.
  for (const auto& a : assets_)
    if (a->Binding.Recovery && a->Binding.Dirty && a->Binding.Dirty() &&
        !(a->Binding.PendingRecovery && a->Binding.PendingRecovery()))
      discard(recovery_.AssetFile(a->Asset));
  if (fails.empty()) return {};
  return std::unexpected(errs::Join(std::move(fails)));
}

// ---- script and asset copies ----------------------------------------------------------

std::vector<Recovery> Manager::FindScriptRecovery() const {
  return recovery_.Find(".vns", [this](std::string_view p) { return Script(p) != nullptr; });
}

errs::Result<ScriptDocument*> Manager::RestoreScriptRecovery(const Recovery& r) {
  // An open script is returned as it is: the copy is not read and does not replace the text being
  // edited.
  if (ScriptDocument* open = Script(r.Path)) return open;
  constexpr int64_t kLimit = int64_t(1) << 30;
  auto bytes = recovery_.Read(r.File, kLimit);
  if (!bytes)
    return std::unexpected(errs::Wrap("editor.document", "cannot read the script recovery file", bytes.error()));
  ScriptDocument* d = addScript(CleanPath(r.Path), *bytes);
  // The text comes from the copy but the saved state from the disk, so with "ab" in the copy and
  // "a" on disk the script differs from its saved text. A file that cannot be read counts as
  // empty.
  auto disk = ReadSource(d->Path);
  const std::string onDisk = disk ? *disk : std::string();
  d->Code->SetSaved(onDisk);
  d->diskHash_ = vorn::core::digest::Of(onDisk);
  d->diskTracked_ = true;
  if (strs::Clean(r.File) == strs::Clean(recovery_.ScriptFile(d->Path))) recovery_.Track(r.File, *bytes);
  return d;
}

errs::Result<bool> Manager::HasScriptRecovery(std::string_view docPath) const {
  // Only a project path in its cleaned form names a copy: another spelling of the same file
  // would name a copy that is never written.
  if (!ValidProjectPath(docPath) || CleanPath(docPath) != docPath)
    return std::unexpected(errs::Plain("invalid script recovery path"));
  return RecoveryFiles::Exists(recovery_.ScriptFile(docPath));
}
// A zero ID is an error and not "false", so a caller can tell a bad question from a missing copy.
errs::Result<bool> Manager::HasAssetRecovery(AssetID id) const {
  if (id.IsZero()) return std::unexpected(errs::Plain("invalid asset recovery identity"));
  return RecoveryFiles::Exists(recovery_.AssetFile(id));
}

errs::Status Manager::WriteAssetRecovery(AssetDocument* d) {
  if (d->volatileHistory()) return std::unexpected(noRecoveryFormat());
  // Nothing to write is success, so a caller that counts copies has to test for this case itself.
  if (!d->Binding.Recovery || !d->Dirty()) return {};
  auto bytes = d->Binding.Recovery();
  if (!bytes) return std::unexpected(bytes.error());
  return recovery_.Write(recovery_.AssetFile(d->Asset), *bytes);
}

errs::Result<std::string> Manager::ReadAssetRecovery(AssetDocument* d, int64_t limit) const {
  return recovery_.Read(recovery_.AssetFile(d->Asset), limit);
}

// For a caller that read the copy with ReadAssetRecovery and restored it by itself: the bytes
// passed have to be the ones it read.
void Manager::TrackRestoredAssetRecovery(AssetDocument* d, std::string_view bytes) {
  recovery_.Track(recovery_.AssetFile(d->Asset), bytes);
}

errs::Status Manager::ClearOwnedAssetRecovery(AssetDocument* d) {
  return recovery_.DiscardOwned(recovery_.AssetFile(d->Asset));
}

// Unlike ClearOwnedAssetRecovery, this unlinks the file without going through DiscardOwned. A file
// that is already gone counts as success.
errs::Status Manager::ClearAssetRecovery(AssetDocument* d) {
  const std::string full = recovery_.AssetFile(d->Asset);
  if (::unlink(full.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(errs::Plain("cannot remove " + full + ": " + std::strerror(errno)));
  return {};
}

CopyResult Manager::WriteRecoveryCopy(std::string_view dest) {
  CopyResult out;
  if (dest.empty() || dest.front() != '/') {
    out.Err = errs::Plain("choose an existing absolute backup directory");
    return out;
  }
  if (const ScriptDocument* v = volatileText()) {
    out.Err = errs::Plain(v->Path + " has in-memory changes without a recovery format");
    return out;
  }
  // Refuses the whole export before anything is written, instead of leaving an unsaved asset out
  // of the backup unnoticed.
  for (const auto& a : assets_)
    if (a->Binding.Dirty && a->Binding.Dirty() && !a->Binding.Recovery) {
      out.Err = errs::Plain(a->Path + " cannot be exported as a recovery copy");
      return out;
    }
  // "/r/x.bak" gives "x.bak". Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  auto fileName = [](const std::string& full) { return full.substr(full.rfind('/') + 1); };
  // Each entry pairs a file name with a function that produces the bytes on demand. The functions
  // hold plain pointers to open documents, so none may be closed before WriteCopy returns.
  std::vector<Unsaved> docs;
  for (const auto& d : docs_)
    if (d->Dirty())
      docs.push_back({fileName(recovery_.SceneFile(d->Path)), [this, doc = d.get()]() -> errs::Result<std::string> {
                        return guarded(*doc, [](SceneDocument& x) { return RecoveryBytes(x); });
                      }});
  for (const auto& a : assets_)
    if (a->Binding.Dirty && a->Binding.Dirty())
      docs.push_back({fileName(recovery_.AssetFile(a->Asset)), [this, doc = a.get()]() -> errs::Result<std::string> {
                        auto bytes = doc->Binding.Recovery();
                        // The Recovery callback is editor code that may itself have touched a
                        // text, so volatile history is looked for again after it ran.
                        if (bytes)
                          if (const ScriptDocument* v = volatileText())
                            return std::unexpected(errs::Plain(v->Path + " has in-memory changes without a recovery format"));
                        return bytes;
                      }});
  for (const auto& d : scripts_)
    if (d->Dirty())
      docs.push_back({fileName(recovery_.ScriptFile(d->Path)), [this, doc = d.get()]() -> errs::Result<std::string> {
                        if (const ScriptDocument* v = volatileText())
                          return std::unexpected(errs::Plain(v->Path + " has in-memory changes without a recovery format"));
                        return doc->Code->Bytes();
                      }});
  return recovery_.WriteCopy(dest, docs);
}

}  // namespace vorn::editor::core::document
