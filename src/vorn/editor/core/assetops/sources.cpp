// Atomic creation of several new sources with their explicit .meta files: checked in
// full before anything is written, written through one journalled source transaction of
// the pipeline, recorded as one undo step.
#include <set>

#include "vorn/asset/meta.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"

namespace vorn::editor::core::assetops {

namespace sources_detail {

// Both limits are inclusive: 128 files pass, and so do contents of exactly 67,108,864 bytes in
// total, metadata files counted too.
constexpr size_t kMaxFiles = 128;
constexpr size_t kBudget = size_t(64) << 20;
// The high word of the engine's built-in asset identities.
constexpr uint64_t kBuiltinHi = 0xb190000000000000ull;

errs::Error plain(std::string s) { return errs::Plain(std::move(s)); }

// A file of the creation that an open document holds with changes of its own.
errs::Status busy(Editor& ed, const std::string& path) {
  auto* docs = ed.Docs;
  // Without a document manager no document can hold changes, so nothing is busy.
  if (docs == nullptr) return {};
  if (auto* s = docs->Script(path); s != nullptr && (s->Dirty() || s->Conflict))
    return std::unexpected(plain("cannot change created files while " + path + " has unsaved edits or a conflict"));
  for (const auto& a : docs->AssetDocuments()) {
    // An asset document covers its source and its metadata, so unsaved edits in the document of
    // "a.png" also block a change to "a.png.meta".
    if (a->Path != path && a->Path + ".meta" != path) continue;
    // PendingRecovery is a callable that may be unset, so it is tested before it is called.
    const bool pending = a->Binding.PendingRecovery && a->Binding.PendingRecovery();
    const bool conflict = (a->Source != nullptr && a->Source->Conflict) || (a->Metadata != nullptr && a->Metadata->Conflict);
    if (a->Dirty() || pending || conflict)
      return std::unexpected(plain("cannot change created files while " + a->Path +
                                   " has unsaved edits, pending recovery or a conflict"));
  }
  return {};
}

}  // namespace sources_detail

namespace sd = sources_detail;

// Compares the project with the state the step starts from and stops at the first mismatch, before
// anything is changed. Going forward each file must be absent; going back each must still hold
// exactly the bytes that were written, so later edits are not thrown away by an undo.
errs::Status FileOp::checkCreatedSources(Editor& ed, bool forward) const {
  if (ed.Sources == nullptr) return std::unexpected(sd::plain("the project has no asset pipeline"));
  auto& pipe = *ed.Sources;
  for (const auto& f : createdSources) {
    if (auto ok = sd::busy(ed, f.Path); !ok) return ok;
    auto now = pipe.SourceBytes(f.Path);
    if (!now) return std::unexpected(now.error());
    const bool same = forward ? !now->has_value() : (now->has_value() && **now == *f.After);
    if (!same) return std::unexpected(sd::plain(f.Path + " changed since asset creation"));
  }
  // Undo closes documents by identity, so each path must still resolve to the identity recorded at
  // creation, even when the file bytes match.
  if (!forward)
    for (const auto& [path, id] : createdAssets)
      if (auto [at, ok] = pipe.Lookup(path); !ok || at != id)
        return std::unexpected(sd::plain("cannot undo creation: the asset identity changed for " + path));
  return {};
}

// Runs the creation in either direction: check, one pipeline transaction for all files, then the
// open documents. CreateSources calls it with forward true for the first run.
errs::Status FileOp::applyCreatedSources(Editor& ed, bool forward) const {
  if (auto ok = checkCreatedSources(ed, forward); !ok) return ok;
  // Works on a copy, so the recorded edits stay as they are for a later undo or redo.
  std::vector<SourceEdit> edits = createdSources;
  auto [batch, err] = ed.Sources->ApplySources(edits, !forward);
  if (err) {
    // The batch is handed on after a failure as well, before the error is returned.
    detail::apply(ed, batch);
    return std::unexpected(err);
  }
  detail::apply(ed, batch);
  if (ed.Docs == nullptr) return {};
  for (const auto& [path, id] : createdAssets) {
    auto* script = ed.Docs->Script(path);
    if (forward) {
      if (script != nullptr) ed.Docs->KeepScript(script);
      continue;
    }
    // The source transaction has already succeeded here, so a document that cannot be closed gives
    // a warning and does not fail the undo.
    if (auto ok = ed.Docs->CloseAsset(id, false); !ok) ed.Notify(context::LevelWarning, detail::message(ok.error()));
    if (script != nullptr) script->OnDisk = false;
  }
  return {};
}

// Validates in two passes and then applies and records one operation. The first pass checks each
// edit by itself and indexes the contents by path; the second pairs each source with its metadata
// and checks the identities. The returned identities follow the order of the sources in edits.
errs::Result<std::vector<AssetID>> Ops::CreateSources(Editor& ed, const std::vector<SourceEdit>& edits) {
  if (ed.Sources == nullptr || edits.empty() || edits.size() > sd::kMaxFiles)
    return std::unexpected(sd::plain("asset creation requires 1\u2013128 source files and a project pipeline"));
  auto& pipe = *ed.Sources;
  FileOp op;
  std::map<std::string, const std::string*> byPath;
  size_t total = 0;
  for (const auto& e : edits) {
    // Only pure creations are accepted: an edit with earlier contents, without new contents or
    // marked auxiliary is refused.
    if (e.Before || !e.After || e.Auxiliary)
      return std::unexpected(sd::plain(e.Path + " is not a new imported source or metadata file"));
    if (byPath.contains(e.Path)) return std::unexpected(sd::plain("duplicate source creation " + e.Path));
    total += e.After->size();
    if (total > sd::kBudget) return std::unexpected(sd::plain("asset creation exceeds the 64 MiB history budget"));
    op.createdSources.push_back(SourceEdit{.Path = e.Path, .After = *e.After});
    // Points into the caller's edits and not into op.createdSources, whose elements move as that
    // vector grows.
    byPath[e.Path] = &*e.After;
  }
  std::vector<AssetID> ids;
  std::set<AssetID> seen;
  // Needs the finished path index, since a metadata file may stand before or after its source in
  // the list.
  for (const auto& f : op.createdSources) {
    if (f.Path.ends_with(".meta")) {
      // Cutting 5 characters removes ".meta": "a/b.png.meta" needs "a/b.png" in the same creation.
      if (!byPath.contains(f.Path.substr(0, f.Path.size() - 5)))
        return std::unexpected(sd::plain("metadata " + f.Path + " has no source in this creation"));
      continue;
    }
    // The metadata the pipeline gives for this path serves as the reference: the supplied importer
    // and version must equal it, while the identity is taken from the supplied file.
    auto own = pipe.NewSourceMeta(f.Path);
    if (!own) return std::unexpected(own.error());
    auto meta = byPath.find(f.Path + ".meta");
    if (meta == byPath.end()) return std::unexpected(sd::plain(f.Path + " requires explicit metadata for atomic creation"));
    auto parsed = asset::ParseSourceMeta(*meta->second, f.Path + ".meta");
    if (!parsed) return std::unexpected(parsed.error());
    const AssetID id = parsed->ID;
    if (parsed->Importer != own->Importer || parsed->Version != own->Version || id.IsZero() || id.Hi == sd::kBuiltinHi ||
        seen.contains(id))
      return std::unexpected(sd::plain(f.Path + " has incompatible metadata or a repeated asset identity"));
    // The seen set catches an identity repeated within this creation; this catches one the project
    // already has.
    if (pipe.Entry(id)) return std::unexpected(sd::plain(f.Path + " uses an existing asset identity"));
    seen.insert(id);
    op.createdAssets[f.Path] = id;
    ids.push_back(id);
  }
  if (ids.empty()) return std::unexpected(sd::plain("asset creation has no imported source"));
  if (auto ok = op.applyCreatedSources(ed, true); !ok) return std::unexpected(ok.error());
  // Recorded only after the files were applied, so a failed creation leaves no undo entry.
  record(std::move(op));
  return ids;
}

}  // namespace vorn::editor::core::assetops
