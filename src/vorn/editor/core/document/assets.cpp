/*
 * Opens, saves and closes the editor's asset documents and guards writes to binary source files.
 * AcquireAsset finds or creates the document for an asset, settles its handler and attaches its
 * text documents; OpenAsset then runs the handler's own open callback. Dirty state, undo, saving
 * and closing combine the attached texts, the scene and the handler's binding. A binary source
 * remembers the digest of the bytes it read and writes only while the file still matches it.
 */
#include "vorn/editor/core/document/assets.hpp"

#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::document {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace digest = vorn::core::digest;

namespace {

bool textVolatileBytes(const ScriptDocument* d) { return d && d->Code && d->Code->VolatileDirty(); }
bool textVolatileHistory(const ScriptDocument* d) { return d && d->Code && d->Code->HasVolatileHistory(); }

// The identity word shared by every built-in engine asset.
constexpr uint64_t kBuiltinAssetHi = 0xb190000000000000ull;

}  // namespace

// A single static object, so the returned reference stays valid for as long as the program runs.
const errs::Error& ErrSaveWaiting() {
  static const errs::Error e = errs::Plain("save is waiting for a user decision");
  return e;
}

// ---- the document --------------------------------------------------------------------

bool AssetDocument::Dirty() const {
  // One dirty part is enough. The binding is asked last, and without a Dirty callback it counts as
  // unchanged.
  if ((Source && Source->Dirty()) || (Metadata && Metadata->Dirty()) || (Scene && Scene->Dirty())) return true;
  return Binding.Dirty ? Binding.Dirty() : false;
}

std::string AssetDocument::Caption() const {
  const std::string base = strs::Base(Path);
  return Dirty() ? base + " \u2022" : base;
}

// A CanUndo callback decides alone, even when it says no. Otherwise metadata and source text are
// asked first, then the scene, whose answer is final if there is one. With none of these, the mere
// presence of an Undo callback counts as yes.
bool AssetDocument::CanUndo() const {
  if (Binding.CanUndo) return Binding.CanUndo();
  if (Metadata && Metadata->Code->CanUndo()) return true;
  if (Source && Source->Code->CanUndo()) return true;
  if (Scene) return Scene->History.CanUndo();
  return bool(Binding.Undo);
}

// Asks in the same order as CanUndo, so both answers come from the same parts.
bool AssetDocument::CanRedo() const {
  if (Binding.CanRedo) return Binding.CanRedo();
  if (Metadata && Metadata->Code->CanRedo()) return true;
  if (Source && Source->Code->CanRedo()) return true;
  if (Scene) return Scene->History.CanRedo();
  return bool(Binding.Redo);
}

bool AssetDocument::volatileHistory() const { return textVolatileHistory(Source) || textVolatileHistory(Metadata); }

// ---- the manager's asset documents ---------------------------------------------------

AssetDocument* Manager::AssetDoc(AssetID id) const {
  for (const auto& d : assets_)
    if (d->Asset == id) return d.get();
  return nullptr;
}

// Expects a real document: a null pointer would match any asset that has no source or metadata
// text attached.
bool Manager::ownedByAsset(const ScriptDocument* d) const {
  for (const auto& a : assets_)
    if (a->Source == d || a->Metadata == d) return true;
  return false;
}

// A test of the text alone, without touching the disk. Only a leading ".." is looked for, so the
// path should be normalized beforehand. A colon is refused anywhere, which rules out drive letters
// such as C:.
bool ValidProjectPath(std::string_view p) {
  return !p.empty() && p != "." && p != ".." && !p.starts_with('/') && !p.starts_with("../") &&
         p.find(':') == std::string_view::npos;
}

// Returns the open document for the asset, updated to the request, or builds a new one. A new
// document stays in a local owner and joins assets_ only at the end, so a failed request never
// leaves it listed.
errs::Result<AssetDocument*> Manager::AcquireAsset(const AssetRequest& req) {
  if (req.Asset.IsZero()) return std::unexpected(errs::Plain("asset document needs a stable AssetID"));
  const std::string path = req.Path.empty() ? std::string() : CleanPath(req.Path);
  // Read-only requests skip the path check and may come with an empty path.
  if (!req.ReadOnly && !ValidProjectPath(path))
    return std::unexpected(errs::Plain("asset source path must stay inside the project"));
  AssetDocument* d = AssetDoc(req.Asset);
  // A handler asked for by name wins, and an open document keeps the one it was asked to
  // open with until a request names another.
  std::string asked = req.Handler;
  if (asked.empty() && d != nullptr && d->HandlerAsked) asked = d->Handler;
  std::optional<Handler> named = asked.empty() ? std::nullopt : handlers_.Find(asked);
  // Only a name given in this request is an error when unknown; a remembered one that is no longer
  // registered falls back to Resolve.
  if (!req.Handler.empty() && !named)
    return std::unexpected(errs::Plain("document handler " + strs::Quote(req.Handler) + " is not registered"));
  const Handler h = named ? *named : handlers_.Resolve(req.Kind, path, req.Role);

  std::unique_ptr<AssetDocument> fresh;
  if (d != nullptr) {
    if (d->Transient) return std::unexpected(errs::Plain("asset identity belongs to an open in-memory document"));
    // The asset has moved. Both the source and its .meta path are checked for a foreign open text
    // before Renamed runs, so a refusal happens before anything is renamed.
    if (d->Path != path && !req.ReadOnly) {
      if (d->Source && Script(path) && Script(path) != d->Source)
        return std::unexpected(errs::Plain("asset moved to a path that already has an open document: " + path));
      if (d->Metadata && Script(path + ".meta") && Script(path + ".meta") != d->Metadata)
        return std::unexpected(errs::Plain("asset moved to a path that already has an open document: " + path + ".meta"));
      Renamed(d->Path, path);
    }
  } else {
    fresh = std::make_unique<AssetDocument>();
    fresh->Asset = req.Asset;
    d = fresh.get();
  }
  // Set after Renamed, which needs the old path.
  d->Path = path;
  d->Selected = req.Selected.IsZero() ? req.Asset : req.Selected;
  d->Subasset = req.Subasset;
  d->Role = req.Role;
  d->Kind = req.Kind;
  d->Handler = h.ID;
  d->HandlerAsked = named.has_value();
  // Capabilities start again from the handler on each request and are then narrowed, so limits
  // from an earlier read-only request do not linger.
  d->Caps = h.Caps;
  d->Name = h.Name;
  d->Icon = h.Icon;
  if (req.ReadOnly) {
    d->Caps.Bits &= uint8_t(~(CapEditSource.Bits | CapEditMetadata.Bits));
    if (req.Asset.Hi == kBuiltinAssetHi) d->Caps.Bits &= uint8_t(~CapRevealSource.Bits);
  }
  if (h.TextSource && !req.ReadOnly && d->Source == nullptr) {
    auto s = OpenScript(path);
    if (!s) return std::unexpected(s.error());
    d->Source = *s;
    // The handler shows the source as text but may not edit it, so the text document itself is
    // locked.
    if (!h.Caps.Has(CapEditSource)) d->Source->ReadOnly = true;
  }
  if (d->Caps.Has(CapEditMetadata) && d->Metadata == nullptr) {
    auto m = OpenScript(path + ".meta");
    if (m) {
      d->Metadata = *m;
      d->Metadata->ExplicitSave = true;
    } else if (vfs::IsNotExist(m.error())) {
      d->Caps.Bits &= uint8_t(~CapEditMetadata.Bits);
      d->Note = "The metadata file is missing. Repair the asset metadata before editing it.";
    } else {
      return std::unexpected(m.error());
    }
  }
  if (fresh) {
    fresh->ID = ++next_;
    // With a source text the asset takes over that document's ID, so both are known by one number;
    // otherwise it keeps the new one.
    if (fresh->Source) fresh->ID = fresh->Source->ID;
    assets_.push_back(std::move(fresh));
  }
  return d;
}

// The handler is looked up again because AcquireAsset hands back only the document. If its Open
// callback fails, the caller gets both the document, which is already listed, and the error.
errs::WithPartial<AssetDocument*> Manager::OpenAsset(const AssetRequest& req) {
  auto d = AcquireAsset(req);
  if (!d) return {nullptr, d.error()};
  const std::string path = req.Path.empty() ? std::string() : CleanPath(req.Path);
  std::optional<Handler> named = (*d)->HandlerAsked ? handlers_.Find((*d)->Handler) : std::nullopt;
  Handler h = named ? *named : handlers_.Resolve(req.Kind, path, req.Role);
  if (h.Open)
    if (auto s = h.Open(**d); !s) return {*d, s.error()};
  return {*d, {}};
}

// Registers a document that lives in memory, with no text documents attached. It must be viewable
// and source-editable, and its id must not be open yet; AcquireAsset later refuses requests for
// that id.
errs::Result<AssetDocument*> Manager::NewTransientAsset(AssetID id, std::string_view path, std::string_view handler,
                                                        std::string_view kind, Capabilities caps) {
  if (id.IsZero() || path.empty() || handler.empty() || !caps.Has(CapView) || !caps.Has(CapEditSource) || AssetDoc(id))
    return std::unexpected(errs::Plain("invalid or already open in-memory asset document"));
  auto d = std::make_unique<AssetDocument>();
  d->ID = ++next_;
  d->Asset = d->Selected = id;
  d->Path = std::string(path);
  d->Handler = std::string(handler);
  d->Kind = std::string(kind);
  d->Caps = caps;
  d->Transient = true;
  d->Icon = "file.art";
  assets_.push_back(std::move(d));
  return assets_.back().get();
}

// Saves changed source and metadata first, then the scene, then the handler's model, stopping at
// the first error. What was written before the error stays written.
errs::Status Manager::SaveAsset(AssetDocument* d) {
  if (d == nullptr) return std::unexpected(errs::Plain("no asset document"));
  auto blocked = [&]() -> errs::Status {
    if (textVolatileBytes(d->Source) || textVolatileBytes(d->Metadata))
      return std::unexpected(errs::New("editor.document", "in-memory structured changes cannot be saved as text"));
    return {};
  };
  if (auto s = blocked(); !s) return s;
  if (d->Binding.BeforeSave)
    if (auto s = d->Binding.BeforeSave(); !s) return s;
  // The check is repeated after each stage because callbacks and saves can change the texts in
  // between.
  if (auto s = blocked(); !s) return s;
  for (ScriptDocument* t : {d->Source, d->Metadata})
    if (t && t->Dirty())
      if (auto s = SaveScript(t); !s) return s;
  if (auto s = blocked(); !s) return s;
  if (d->Scene && d->Scene->Dirty())
    if (auto s = Save(d->Scene->ID); !s) return s;
  if (auto s = blocked(); !s) return s;
  // Save runs if the binding wants it even when unchanged, or if its Dirty callback reports
  // changes. With neither, it is skipped.
  if (d->Binding.Save && (d->Binding.SaveUnchanged || (d->Binding.Dirty && d->Binding.Dirty()))) {
    if (auto s = d->Binding.Save(); !s) return s;
    return blocked();
  }
  return {};
}

// Without force, a dirty document is refused before anything is touched. With force, changes are
// dropped first, then the binding is closed, and only then is the document removed and its texts
// closed.
errs::Status Manager::CloseAsset(AssetID id, bool force) {
  AssetDocument* d = AssetDoc(id);
  if (d == nullptr) return std::unexpected(errs::Plain("no such asset document"));
  const bool dirty = d->Dirty();
  if (dirty && !force) return std::unexpected(errs::Plain("asset has unsaved changes: " + d->Path));
  if (dirty || force) {
    for (ScriptDocument* t : {d->Source, d->Metadata})
      if (t && t->Dirty() && (t->Views() > 0 || textVolatileBytes(t)))
        if (auto s = DiscardScript(t); !s) return s;
  }
  // The recovery file is kept while the binding reports a recovery still pending, so a forced
  // close does not delete it.
  if (force && d->Binding.Recovery && !(d->Binding.PendingRecovery && d->Binding.PendingRecovery()))
    if (auto s = recovery_.DiscardOwned(recovery_.AssetFile(d->Asset)); !s) return s;
  if (force && d->Binding.Discard) d->Binding.Discard();
  if (d->Binding.Close) d->Binding.Close();
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const auto& x) { return x.get() == d; });
  // Taken out of the list before its texts are closed, so ownedByAsset no longer counts them, yet
  // kept alive until the event has used its ID and path.
  std::unique_ptr<AssetDocument> gone = std::move(*it);
  assets_.erase(it);
  CloseScript(gone->Source);
  CloseScript(gone->Metadata);
  send({EventClosed, gone->ID, gone->Path, {}});
  return {};
}

// ---- binary sources ------------------------------------------------------------------

errs::Result<std::pair<BinarySource, std::string>> Manager::OpenBinarySource(AssetDocument* d, int64_t limit) {
  if (d == nullptr || !ValidProjectPath(d->Path) || limit <= 0)
    return std::unexpected(errs::Plain("invalid binary document source"));
  auto bytes = readSource(d->Path, limit);
  if (!bytes) return std::unexpected(bytes.error());
  // The size is compared again on the bytes actually returned, so the limit holds whatever
  // readSource does with it.
  if (int64_t(bytes->size()) > limit) return std::unexpected(errs::Plain("binary source exceeds size limit"));
  BinarySource b;
  // The source keeps plain pointers to the manager and the document and must not be used after
  // either is gone, for instance after CloseAsset.
  b.manager_ = this;
  b.doc_ = d;
  b.hash_ = digest::Of(*bytes);
  b.limit_ = limit;
  return std::pair{std::move(b), std::move(*bytes)};
}

std::string BinarySource::SHA256() const { return strs::HexEncode(hash_.data(), hash_.size()); }

// Reads the file again and compares digests, so a rewrite with identical content passes. An
// unreadable or oversized file is reported as changed too, with the cause attached.
errs::Status BinarySource::Check() const {
  auto bytes = manager_->readSource(doc_->Path, limit_);
  errs::Error failed;
  if (!bytes) failed = bytes.error();
  else if (int64_t(bytes->size()) > limit_) failed = errs::Plain("binary source exceeds size limit");
  if (failed)
    return std::unexpected(errs::Plain("source changed or removed; resolve before saving: " + failed.Text(), failed));
  if (digest::Of(*bytes) != hash_)
    return std::unexpected(errs::Plain("source changed externally; resolve before saving: " + doc_->Path));
  return {};
}

errs::Status BinarySource::Commit(std::string_view bytes) {
  if (!doc_->Caps.Has(CapEditSource)) return std::unexpected(errs::Plain("source is read-only"));
  if (int64_t(bytes.size()) > limit_) return std::unexpected(errs::Plain("binary source exceeds size limit"));
  // The comparison and the replacement run inside one writeSource call, so the check comes
  // directly before the write.
  return manager_->writeSource([&]() -> errs::Status {
    if (auto c = Check(); !c) return c;
    if (auto w = project::WriteAtomic(manager_->Abs(doc_->Path), bytes); !w) return w;
    // Updated only after a successful write, so a second Commit compares with the bytes just
    // written and not with those first read.
    hash_ = digest::Of(bytes);
    return {};
  });
}

// Commit sends no event itself; the caller announces the save with this once it is done.
void BinarySource::NotifySaved() { manager_->send({EventSourceSaved, doc_->ID, doc_->Path, {}}); }

}  // namespace vorn::editor::core::document
