/*
 * Keeps one editable document per opened data asset or table and connects it to the project file,
 * the asset pipeline and the editor's generic document actions. Doc and Table compare a cached
 * entry's Rev with the context's asset revision; when they differ, the file is read and the entry
 * is either kept or rebuilt. On the way out they rebind the open asset document, whose callbacks
 * hold raw pointers into the caches. Saving runs a conflict check, an atomic write and then a
 * reimport. Types and labels are looked up in the pipeline or the imported data, without opening a
 * document.
 */
#include "vorn/editor/core/dataedit/service.hpp"

#include <sys/stat.h>


#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::editor::core::dataedit {

namespace dataedit_service_detail {

// The whole file, refused beyond kMaxFileBytes; a missing file keeps the file system's
// own "not found" error so callers can tell it apart.
errs::Result<std::string> readProjectFile(const std::string& abs) {
  auto tooLarge = [&] {
    return std::unexpected(errs::New("vfs.too_large", "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes",
                                     errs::F("path", abs)));
  };
  // Checked before reading, so an oversized file is never loaded whole; and after, for
  // one that grew in between.
  struct stat st{};
  // A file of exactly kMaxFileBytes still passes. When stat fails, nothing is decided here and
  // ReadFile reports its own error.
  if (::stat(abs.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kMaxFileBytes) return tooLarge();
  auto got = project::ReadFile(abs);
  if (got && got->size() > kMaxFileBytes) return tooLarge();
  return got;
}

errs::Error noPipeline() { return errs::New("editor.document", "the asset pipeline is not available"); }

}  // namespace dataedit_service_detail

namespace dsd = dataedit_service_detail;

// Swaps the extension for ".csv", or appends it when the last path element has none.
// "data/items.vntable" gives "data/items.csv"; in "data.v2/items" the last dot (4) lies before the
// last slash (7), so it belongs to a folder and the result is "data.v2/items.csv".
std::string CSVPath(std::string_view p) {
  const size_t slash = p.rfind('/');
  const size_t dot = p.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    return std::string(p.substr(0, dot)) + ".csv";
  return std::string(p) + ".csv";
}

Service::~Service() = default;

uint64_t Service::rev() const { return ctx_->AssetRev; }

// The Source hook, when set, wins over the context's runtime loader. The result can be null, and
// callers check for that.
asset::DataSource* Service::source() const {
  return Source ? Source() : static_cast<asset::DataSource*>(ctx_->Runtime);
}

bool Service::InPlay() const { return ctx_->Docs != nullptr && ctx_->Docs->InPlay(); }

document::AssetDocument* Service::AssetDocument(AssetID id) const {
  if (ctx_->Docs == nullptr) return nullptr;
  for (const auto& d : ctx_->Docs->AssetDocuments())
    if (d->Asset == id) return d.get();
  return nullptr;
}

// Looks only in the cache, without checking the revision or reading the file. The pointer lasts
// until the entry is reverted or Doc() replaces it.
Doc* Service::CachedDoc(AssetID id) const {
  auto it = docs_.find(id);
  return it == docs_.end() ? nullptr : it->second.get();
}

Table* Service::CachedTable(AssetID id) const {
  auto it = tables_.find(id);
  return it == tables_.end() ? nullptr : it->second.get();
}

errs::Result<Service::fileRead> Service::file(AssetID id) const {
  auto* pipe = ctx_->Sources;
  if (pipe == nullptr) return std::unexpected(dsd::noPipeline());
  auto [rel, known] = pipe->PathOf(id);
  if (!known) return std::unexpected(errs::New("editor.document", "asset " + id.Short() + " is not in the project"));
  auto bytes = dsd::readProjectFile(pipe->Abs(rel));
  if (!bytes)
    return std::unexpected(errs::Wrap("editor.document", "cannot read the data asset", bytes.error(), errs::F("path", rel)));
  return fileRead{std::move(rel), std::move(*bytes)};
}

// Without a pipeline both callbacks stay unset. With one they hold it by raw pointer, so the
// pipeline must outlive every document that keeps this environment.
mutate::Env Service::env() const {
  mutate::Env e;
  e.Types = ctx_->Types;
  if (auto* pipe = ctx_->Sources) {
    e.Assets = [pipe](AssetID a) { return pipe->PathOf(a).second || asset::IsBuiltin(a); };
    e.Lookup = [pipe](std::string_view path) -> std::optional<AssetID> {
      auto [a, ok] = pipe->Lookup(path);
      if (!ok) return std::nullopt;
      return a;
    };
  }
  return e;
}

errs::Result<data::Library*> Service::Library() {
  asset::DataSource* src = source();
  if (src == nullptr) return std::unexpected(errs::New("asset.not_mounted", "data assets need a mounted asset loader"));
  // The library is tied to the source it was built over: the same pointer reuses it, another one
  // leads to a new library.
  if (lib_ && libSrc_ == src) return lib_.get();
  if (!ctx_->Types) return std::unexpected(errs::New("editor.document", "the scene types are not available"));
  // The loader is not ours: the library only borrows it.
  lib_ = data::NewLibrary(std::shared_ptr<const schema::Registry>(ctx_->Types, ctx_->Types->Schema()),
                          std::shared_ptr<asset::DataSource>(std::shared_ptr<void>(), src));
  libSrc_ = src;
  // Documents composed over the library that went compose over this one from now on.
  for (auto& [id, d] : docs_) d->lib_ = lib_.get();
  return lib_.get();
}

// Warns once for each new disk content: seen holds the last one reported, so repeated calls over
// an unchanged file stay quiet.
void Service::conflict(std::string_view rel, const std::string& bytes, const std::string& disk, std::string& seen) {
  if (bytes == disk || bytes == seen) return;
  seen = bytes;
  ctx_->Notify(context::LevelWarning,
               i18n::Tr("editor.dataedit.external_conflict",
                        "{rel} changed on disk while it has unsaved changes. Resolve the conflict before saving, or "
                        "Revert to load the disk version.",
                        {i18n::Str("rel", rel)}));
}

errs::Result<Doc*> Service::Doc(AssetID id) {
  // Runs on every return, errors included. Replacing the cache entry below destroys the old
  // document while the binding still points at it, so the binding has to be renewed before the
  // caller goes on.
  struct rebind {
    Service* s;
    AssetID id;
    ~rebind() { s->bindDoc(id); }
  } onExit{this, id};
  // Same revision as at the last comparison: the file is not read again.
  if (auto* d = CachedDoc(id); d != nullptr && d->Rev == rev()) return d;
  auto f = file(id);
  if (!f) return std::unexpected(f.error());
  // The cached document stays if it has unsaved edits, or if it is clean and the file still holds
  // the bytes it was read from.
  if (auto* d = CachedDoc(id); d != nullptr && (d->Dirty() || d->Disk == f->bytes)) {
    // Disk is deliberately not updated here: guardSave compares it with the file, and a refreshed
    // image would hide the outside change from it.
    if (d->Dirty()) conflict(f->path, f->bytes, d->Disk, d->Conflict);
    d->Path = f->path;
    d->Rev = rev();
    if (auto lib = Library(); lib) d->lib_ = *lib;
    // Recomposed even though the document's own fields are the same, because the asset revision
    // moved and the base may have changed.
    if (auto st = d->load(); !st) return std::unexpected(st.error());
    return d;
  }
  // Reached when nothing is cached, or when a clean document's file has new content. The
  // replacement starts with an empty undo list.
  auto lib = Library();
  if (!lib) return std::unexpected(lib.error());
  auto made = Doc::New(env(), *lib, id, f->path, f->bytes);
  if (!made) return std::unexpected(made.error());
  (*made)->Disk = std::move(f->bytes);
  (*made)->Rev = rev();
  // The slot is touched only after parsing succeeded, so a broken file leaves the former document
  // cached and no empty entry behind.
  auto& slot = docs_[id];
  slot = std::move(*made);
  return slot.get();
}

// Follows the same steps as Doc(), but no library is involved, so a table that is kept needs no
// recomposition.
errs::Result<Table*> Service::Table(AssetID id) {
  struct rebind {
    Service* s;
    AssetID id;
    ~rebind() { s->bindTable(id); }
  } onExit{this, id};
  if (auto* t = CachedTable(id); t != nullptr && t->Rev == rev()) return t;
  auto f = file(id);
  if (!f) return std::unexpected(f.error());
  if (auto* t = CachedTable(id); t != nullptr && (t->Dirty() || t->Disk == f->bytes)) {
    if (t->Dirty()) conflict(f->path, f->bytes, t->Disk, t->Conflict);
    t->Path = f->path;
    t->Rev = rev();
    return t;
  }
  auto made = Table::New(env(), id, f->path, f->bytes);
  if (!made) return std::unexpected(made.error());
  (*made)->Disk = std::move(f->bytes);
  (*made)->Rev = rev();
  auto& slot = tables_[id];
  slot = std::move(*made);
  return slot.get();
}

void Service::unbind(AssetID id) {
  if (document::AssetDocument* open = AssetDocument(id)) {
    // The binding may be what is running this call: it goes when the call returns.
    document::AssetBinding gone = std::move(open->Binding);
    open->Binding = {};
  }
}

// Returns the open asset document or asks the context for one; null when that fails, and bindTo
// then leaves things unbound.
document::AssetDocument* Service::openDocument(AssetID id) {
  if (document::AssetDocument* open = AssetDocument(id)) return open;
  auto made = ctx_->DocumentForAsset(id);
  return made ? *made : nullptr;
}

// The editor's generic document actions (save, undo, redo, dirty marker, discard and the
// previews) over one cached document or table.
template <class D>
void Service::bindTo(AssetID id, D* d, errs::Status (Service::*save)(D&), void (Service::*revert)(AssetID)) {
  if (d == nullptr || ctx_->Docs == nullptr) return;
  document::AssetDocument* open = openDocument(id);
  if (open == nullptr) return;
  document::AssetBinding b;
  // These callbacks capture d itself, so the binding must be cleared or replaced whenever the
  // cache drops d. Discard takes the id instead, since it ends in erasing d.
  b.PreviewRevision = [d] { return d->Edits(); };
  b.PreviewSource = [d] { return d->Bytes(); };
  b.Dirty = [d] { return d->Dirty(); };
  b.Undo = [d] { return d->Undo(); };
  b.Redo = [d] { return d->Redo(); };
  b.Save = [this, d, save] { return (this->*save)(*d); };
  b.Discard = [this, id, revert] { (this->*revert)(id); };
  open->Binding = std::move(b);
}

void Service::bindDoc(AssetID id) { bindTo(id, CachedDoc(id), &Service::SaveDoc, &Service::RevertDoc); }
void Service::bindTable(AssetID id) { bindTo(id, CachedTable(id), &Service::SaveTable, &Service::RevertTable); }

// Throws the edits away by forgetting the document. Nothing is read here: the next Doc(id) parses
// the file again and binds the result.
void Service::RevertDoc(AssetID id) {
  // Unbinding first: the binding's functions point at the document about to go.
  unbind(id);
  docs_.erase(id);
}

void Service::RevertTable(AssetID id) {
  unbind(id);
  tables_.erase(id);
}

// Lets a save go on only if the file still matches disk, the image the document knows. Otherwise
// it queues a question and returns an error at once, so this save is over whatever the answer is;
// after "Keep mine" the user saves again.
errs::Status Service::guardSave(const std::string& rel, const std::string& disk,
                                std::function<void(std::string)> keepMine, std::function<void()> reload) {
  auto* pipe = ctx_->Sources;
  // An empty image means there is nothing to compare with. That is also the state after "Keep
  // mine" on a deleted file, which lets the next save create it anew.
  if (disk.empty() || pipe == nullptr) return {};
  const std::string abs = pipe->Abs(rel);
  auto now = dsd::readProjectFile(abs);
  if (now && *now == disk) return {};
  // A deleted file counts as an outside change and leads to the question; other read errors end
  // the save.
  if (!now && !vfs::IsNotExist(now.error())) return std::unexpected(now.error());
  context::Question q;
  q.Title = i18n::Tr("editor.document.external_change", "File changed on disk");
  q.Message = i18n::Tr("editor.document.data_conflict",
                       "{path} changed outside this document. Reload the disk version or explicitly keep your local "
                       "edits before saving.",
                       {i18n::Str("path", rel)});
  q.Buttons = {i18n::Tr("editor.scripteditor.reload", "Reload"), i18n::Tr("editor.scripteditor.keep_mine", "Keep mine"),
               i18n::Tr("editor.common.cancel", "Cancel")};
  q.Then = [this, abs, keepMine = std::move(keepMine), reload = std::move(reload)](int answer) {
    if (answer == 0) {
      reload();
    } else if (answer == 1) {
      // Read again because the file may have changed while the question was open. The content
      // found now becomes the known image, so the next save passes unless the file changes once
      // more.
      auto again = dsd::readProjectFile(abs);
      if (!again && !vfs::IsNotExist(again.error())) {
        ctx_->Notify(context::LevelError, again.error().Text());
        return;
      }
      keepMine(again ? std::move(*again) : std::string());
      ctx_->Notify(context::LevelInfo, i18n::Tr("editor.document.keep_metadata",
                                                "Your edits are kept in the document. Save to apply them."));
    }
  };
  ctx_->Ask(std::move(q));
  return std::unexpected(errs::New("editor.document", "source changed on disk; resolve the conflict before saving"));
}

// Writes the file, lets the caller update its document through after, then reimports the asset and
// applies the batch to the editor.
errs::Status Service::save(AssetID id, const std::string& rel, const std::string& bytes,
                           const std::function<void()>& after) {
  auto* pipe = ctx_->Sources;
  if (pipe == nullptr) return std::unexpected(dsd::noPipeline());
  if (auto w = project::WriteAtomic(pipe->Abs(rel), bytes); !w)
    return std::unexpected(errs::Wrap("editor.document", "cannot save the data asset", w.error(), errs::F("path", rel)));
  // Runs as soon as the bytes are on disk and before the import, so a failed import still leaves
  // the document marked as saved, which matches the file.
  after();
  auto [batch, err] = pipe->Reimport({id});
  assetops::detail::apply(*ctx_, batch);
  // Taken after the batch was applied: if that moved the revision, the next Doc() or Table() need
  // not read back the file just written. The id may be in either cache, so both are tried.
  if (auto* d = CachedDoc(id)) d->Rev = rev();
  if (auto* t = CachedTable(id)) t->Rev = rev();
  if (err) return std::unexpected(err);
  return {};
}

template <class D>
errs::Status Service::saveEdited(D& d, D* (Service::*cached)(AssetID) const, void (Service::*revert)(AssetID)) {
  // Checked before guardSave, so during Play no conflict question comes up either.
  if (InPlay()) return std::unexpected(errs::New("editor.command", "data assets are saved after Play"));
  const AssetID id = d.ID;
  // The answers come on a later frame: the document is looked up again then.
  auto keep = [this, id, cached](std::string disk) {
    if (D* now = (this->*cached)(id)) {
      now->Disk = std::move(disk);
      now->Conflict.clear();
    }
  };
  if (auto st = guardSave(d.Path, d.Disk, keep, [this, id, revert] { (this->*revert)(id); }); !st) return st;
  // One string goes both to the file and into Disk, so the next guardSave compares against exactly
  // what was written.
  const std::string bytes = d.Bytes();
  // Capturing by reference is enough because save calls this before it returns.
  return save(id, d.Path, bytes, [&d, &bytes] {
    d.MarkSaved();
    d.Disk = bytes;
  });
}

errs::Status Service::SaveDoc(dataedit::Doc& d) { return saveEdited(d, &Service::CachedDoc, &Service::RevertDoc); }
errs::Status Service::SaveTable(dataedit::Table& t) {
  return saveEdited(t, &Service::CachedTable, &Service::RevertTable);
}

std::pair<std::string, errs::Error> Service::ExportCSV(dataedit::Table& t) {
  auto* pipe = ctx_->Sources;
  if (pipe == nullptr) return {"", dsd::noPipeline()};
  const std::string rel = CSVPath(t.Path);
  // Converted before anything is written, so a failing export leaves an existing CSV file as it
  // was. The path is returned with the error so the caller can name the file.
  auto csv = t.ExportCSV();
  if (!csv) return {rel, csv.error()};
  if (auto w = project::WriteAtomic(pipe->Abs(rel), *csv); !w)
    return {rel, errs::Wrap("editor.document", "cannot write " + rel, w.error())};
  return {rel, {}};
}

std::pair<std::string, errs::Error> Service::ImportCSV(dataedit::Table& t) {
  auto* pipe = ctx_->Sources;
  if (pipe == nullptr) return {"", dsd::noPipeline()};
  const std::string rel = CSVPath(t.Path);
  // Reads the CSV next to the table, under the same size limit as the assets. Saving the table
  // afterwards is a separate step.
  auto csv = dsd::readProjectFile(pipe->Abs(rel));
  if (!csv) return {rel, errs::Wrap("editor.document", "cannot read " + rel, csv.error())};
  auto st = t.ImportCSV(*csv);
  return {rel, st ? errs::Error{} : st.error()};
}

// Reads the imported artifact, so unsaved edits do not count. It is tried as a record first and
// then as a table; an empty string means that neither could be read and parsed.
std::string Service::readType(AssetID id) const {
  asset::DataSource* src = source();
  if (src == nullptr) return "";
  const std::string name = id.String();
  if (auto blob = src->Data(id)) {
    auto d = data::ParseDoc(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()), name);
    if (d) return d->Type;
  }
  if (auto blob = src->Table(id)) {
    auto t = data::ParseTable(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()), name);
    if (t) return t->Type;
  }
  return "";
}

std::pair<std::string, bool> Service::TypeOf(AssetID id) {
  // The cache holds for one asset revision. typesSet_ makes the first call count as stale whatever
  // typesRev_ starts with.
  if (!typesSet_ || typesRev_ != rev()) {
    types_.clear();
    typesRev_ = rev();
    typesSet_ = true;
  }
  auto it = types_.find(id);
  // Failures are stored too, as an empty name, so an asset that is not data is not parsed again
  // until the revision moves.
  if (it == types_.end()) it = types_.emplace(id, readType(id)).first;
  return {it->second, !it->second.empty()};
}

// The last element of the asset's name: "data/goblin" gives "goblin", "props/" gives "props", "/"
// stays "/" and an empty name gives ".". Assets that are unknown or marked missing show their
// short id.
std::string Service::AssetLabel(AssetID id) const {
  if (auto* pipe = ctx_->Sources)
    if (auto e = pipe->Entry(id); e && !e->Missing) {
      std::string_view n = e->Name;
      if (n.empty()) return ".";
      while (!n.empty() && n.back() == '/') n.remove_suffix(1);
      if (n.empty()) return "/";
      const size_t slash = n.rfind('/');
      return std::string(slash == std::string_view::npos ? n : n.substr(slash + 1));
    }
  return id.Short();
}

AssetID Service::Inspected() {
  auto* pipe = ctx_->Sources;
  // Without a pipeline the answer is zero, but the remembered id is kept and can be returned once
  // a pipeline is there.
  if (inspected_.IsZero() || pipe == nullptr) return AssetID{};
  // An asset that left the project is forgotten here, on the first question after it went.
  // Built-in assets have no project path and are therefore tested separately.
  if (!pipe->PathOf(inspected_).second && !asset::IsBuiltin(inspected_)) inspected_ = AssetID{};
  return inspected_;
}

}  // namespace vorn::editor::core::dataedit
