// Edits of a source's metadata and new snapshots of it taken from disk.
#include <sys/stat.h>

#include <algorithm>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace pd = pipedetail;
namespace sd = srcdetail;

// The seen set starts with the source's own id, so a frame can repeat neither that id nor another
// frame's. An id found nowhere passes as new. An id already in use passes only when it stands for
// this same frame, or is listed in the record's current Subs.
errs::Status Pipeline::validFrames(const record& r, const std::vector<SourceFrame>& frames) const {
  std::set<AssetID> seen{r.id};
  for (const auto& f : frames) {
    if (f.ID.IsZero() || !seen.insert(f.ID).second)
      return std::unexpected(errs::New("asset.bad_meta", "frame AssetIDs must be distinct and nonzero"));
    std::string known;
    // A loaded record is asked first. The index counts only for an entry that is not marked
    // Missing and is also held in subs_; otherwise known stays empty and the id is taken as free.
    if (auto it = byID_.find(f.ID); it != byID_.end()) {
      known = it->second->path;
    } else if (auto e = index_->Lookup(f.ID); e && !e->Missing && subs_.contains(f.ID)) {
      known = pathOf(f.ID).first;
    }
    if (known.empty() || known == r.path + "#" + f.Name) continue;
    // This lets a frame be renamed: with "assets/hero.png#walk" becoming "#run", known still gives
    // the old name and differs, but the id is in r.meta->Subs, so it is this source's own.
    const bool own = r.meta && std::any_of(r.meta->Subs.begin(), r.meta->Subs.end(),
                                           [&](const SourceFrame& o) { return o.ID == f.ID; });
    if (!own) return std::unexpected(errs::New("asset.bad_meta", "frame AssetID belongs to another source"));
  }
  return {};
}

// Shared path of SetSubs and SetSettings. The lock is held from the first check to the last field
// update, and the record changes only after the file was written, so each earlier failure leaves
// it as it was. The change callback gets a copy to edit and may refuse by returning an error.
errs::Status Pipeline::writeMetaEdit(const AssetID& id, const char* sharedMsg,
                                     const std::function<errs::Status(const record&, SourceMeta&)>& change) {
  std::unique_lock l(mu_);
  if (auto ok = requireOpen(); !ok) return ok;
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
  if (shared_) return std::unexpected(errs::New("asset.bad_meta", sharedMsg));
  auto it = byID_.find(id);
  if (it == byID_.end() || !it->second->meta)
    return std::unexpected(errs::New("asset.not_found", "the asset is not in the project", F("asset", id.String())));
  record& r = *it->second;
  if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
  // Edits go to a copy, so a refusal by change leaves r.meta untouched, and whoever holds the old
  // shared pointer keeps the old metadata.
  auto next = std::make_shared<SourceMeta>(*r.meta);
  if (auto ok = change(r, *next); !ok) return ok;
  const std::string text = MarshalSourceMeta(*next);
  // The same check runs again directly before the write, since time has passed in change and in
  // marshalling.
  if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
  const std::string metaRel = r.path + ".meta";
  if (auto ok = writeMetaInTransaction(metaRel, text); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write " + metaRel, ok.error(), F("path", r.path)));
  r.metaPresent = true;
  r.metaTracked = true;
  // The hash is taken over exactly the bytes written, so a later reloadMetadata recognises the
  // file by its hash and does not parse it.
  r.metaHash = pd::Sha256(text);
  r.meta = std::move(next);
  r.derived = false;
  r.dup.clear();
  r.key.clear();
  metas_.insert(metaRel);
  ++rev_;
  return {};
}

errs::Status Pipeline::SetSubs(const AssetID& id, const std::vector<SourceFrame>& frames) {
  // The frames are checked as a reloaded .meta would be: an id of another source or a
  // repeated id would otherwise be written and refused by every later reload.
  return writeMetaEdit(id, "another process holds the asset index, slice the sheet there",
                       [&](const record& r, SourceMeta& m) -> errs::Status {
                         // The check runs inside the callback because validFrames reads byID_,
                         // index_ and subs_, and there mu_ is already held. The given list then
                         // replaces Subs as a whole, so frames left out of it are dropped.
                         if (auto ok = validFrames(r, frames); !ok) return ok;
                         m.Subs = frames;
                         return {};
                       });
}

// Replaces the settings as a whole. Keys absent from the argument are not filled from the
// importer's defaults here, as they are when a file is reloaded.
errs::Status Pipeline::SetSettings(const AssetID& id, const ImportSettings& settings) {
  return writeMetaEdit(id, "another process holds the asset index, change the import settings there",
                       [&](const record&, SourceMeta& m) -> errs::Status {
                         m.Settings = settings.Clone();
                         return {};
                       });
}

// Parses and checks everything before touching r, so an error leaves the record with its former
// metadata. The caller must hold mu_. The optional check is the caller's last chance to refuse,
// after validation and before the first field changes.
errs::Status Pipeline::reloadMetadataData(record& r, const std::string& data, const std::function<errs::Status()>& check) {
  const std::string metaRel = r.path + ".meta";
  auto parsed = ParseSourceMeta(data, metaRel);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->ID != r.id)
    return std::unexpected(errs::New("asset.bad_meta", "saving metadata cannot replace the source AssetID"));
  if (r.importer) {
    // An empty importer name in the file is accepted and filled in below; only a different name is
    // refused.
    if (!parsed->Importer.empty() && parsed->Importer != r.importer->ID())
      return std::unexpected(errs::New("asset.bad_meta", "metadata importer does not match the source"));
    parsed->Importer = r.importer->ID();
    const ImportSettings defaults = r.importer->Defaults();
    // Only missing keys are filled. With defaults a=1, b=2 and a file that sets b=5, the result is
    // a=1, b=5.
    for (const auto& [k, v] : defaults.Values())
      if (!parsed->Settings.Has(k)) parsed->Settings.Set(k, v);
  }
  if (auto ok = validFrames(r, parsed->Subs); !ok) return ok;
  if (check)
    if (auto ok = check(); !ok) return ok;
  // Hashed from the raw bytes, not the marshalled form, because reloadMetadata compares this value
  // with the hash of the file as it lies on disk.
  const std::string hash = pd::Sha256(data);
  // Compared after the defaults were filled in and in marshalled form, so a file that was merely
  // laid out differently or omits a default value counts as unchanged. Then only the hash moves
  // on, while the key and rev_ stay.
  if (r.meta && MarshalSourceMeta(*r.meta) == MarshalSourceMeta(*parsed)) {
    r.metaPresent = true;
    r.metaTracked = true;
    r.metaHash = hash;
    return {};
  }
  r.meta = std::make_shared<SourceMeta>(std::move(*parsed));
  r.key.clear();
  r.derived = false;
  r.metaPresent = true;
  r.metaTracked = true;
  r.metaHash = hash;
  // The group's entry goes together with r.key, so neither outlives the metadata it was kept
  // beside. An empty group name means there is no entry to drop.
  if (!r.group.empty()) groupKey_.erase(r.group);
  setSubRefs(r);
  ++rev_;
  return {};
}

// Takes a fresh snapshot of the record's .meta file from disk.
errs::Status Pipeline::reloadMetadata(record& r) {
  const std::string metaRel = r.path + ".meta";
  bool notFound = false;
  auto bytes = pd::ReadWhole(abs(metaRel), &notFound, pd::kMetaReadLimit);
  if (!bytes) {
    // A missing file is fine only for a record that had none; when metaPresent is set, its
    // disappearance is an error.
    if (notFound && !r.metaPresent) return {};  // a derived id never had a file
    return std::unexpected(errs::Wrap("asset.bad_meta", "cannot reload the meta file", bytes.error(), F("path", metaRel)));
  }
  if (r.metaPresent && pd::Sha256(*bytes) == r.metaHash) return {};
  // The file still carries another source's id: the audit reports it.
  if (r.derived) {
    // The bytes are parsed only to report a broken file or a wrong importer. The record keeps its
    // derived id, since reloadMetadataData would refuse the foreign one.
    auto parsed = ParseSourceMeta(*bytes, metaRel);
    if (!parsed) return std::unexpected(parsed.error());
    if (r.importer && !parsed->Importer.empty() && parsed->Importer != r.importer->ID())
      return std::unexpected(errs::New("asset.bad_meta", "metadata importer does not match the source"));
    return {};
  }
  return reloadMetadataData(r, *bytes, nullptr);
}

// Rereads one source's metadata, then imports that source, its dependents and the sources whose
// importer offers a CacheSalt. An error before the import returns no batch at all.
errs::WithPartial<std::optional<Batch>> Pipeline::ReloadMetadata(const AssetID& id) {
  std::unique_lock l(mu_);
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return {std::nullopt, ok.error()};
  if (shared_) return {std::nullopt, errs::New("asset.bad_meta", "another process holds the asset index")};
  auto it = byID_.find(id);
  if (it == byID_.end() || !it->second->meta)
    return {std::nullopt, errs::New("asset.not_found", "metadata source is not in this project")};
  if (auto ok = reloadMetadata(*it->second); !ok) return {std::nullopt, ok.error()};
  std::vector<std::shared_ptr<record>> list{it->second};
  for (const auto& d : dependents(id)) list.push_back(byID_[d]);
  // Salted importers are added whether or not they depend on id; the find keeps out records
  // already listed.
  for (const auto& [rid, r] : byID_)
    if (r->importer && r->importer->Offered().CacheSalt && std::find(list.begin(), list.end(), r) == list.end())
      list.push_back(r);
  // Ordered by path, so the import order does not follow the order in which the loops above found
  // the records.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->path < b->path; });
  std::vector<AssetID> ids;
  for (const auto& r : list)
    if (std::find(ids.begin(), ids.end(), r->id) == ids.end()) ids.push_back(r->id);
  return importIDs(ids);
}

// Adopts bytes the caller has already read, provided the file on disk holds exactly the same ones.
// An absent snapshot or one above kMetaLimit is refused before the lock is taken.
errs::Status Pipeline::RefreshMetadataSnapshot(const AssetID& id, const std::optional<std::string>& snapshot) {
  if (!snapshot || int64_t(snapshot->size()) > sd::kMetaLimit)
    return std::unexpected(errs::New("asset.bad_meta", "metadata refresh needs a bounded disk snapshot"));
  // Copied before waiting for the lock, so the disk comparison and the parser work on the same
  // bytes even if the caller's string changes meanwhile.
  const std::string copy = *snapshot;
  std::unique_lock l(mu_);
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
  auto it = byID_.find(id);
  if (it == byID_.end() || !it->second->meta || !it->second->importer)
    return std::unexpected(errs::New("asset.not_found", "metadata source is not in this project"));
  record& r = *it->second;
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  struct ::stat opened {};
  if (::fstat(root->Fd(), &opened) != 0) return std::unexpected(errs::Plain("cannot identify the project root"));
  // The root is recognised by device and inode, not by its path, so another directory put under
  // the same name is refused.
  if (uint64_t(opened.st_dev) != rootDev_ || uint64_t(opened.st_ino) != rootIno_)
    return std::unexpected(errs::Plain("project root changed since the pipeline was opened"));
  const std::string metaRel = r.path + ".meta";
  // Checks that root_ still names the directory that was opened, then that the file still equals
  // copy. A file that has vanished counts as changed too.
  auto disk = [&]() -> errs::Status {
    if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
    struct ::stat named {};
    if (::stat(root_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || !S_ISDIR(opened.st_mode) ||
        !sd::SameFile(named, opened))
      return std::unexpected(errs::Plain("project root changed while refreshing metadata"));
    auto now = sd::SourceBytesLimit(*root, metaRel, sd::kMetaLimit);
    if (!now) return std::unexpected(now.error());
    if (!*now || **now != copy)
      return std::unexpected(
          errs::New("asset.source_unstable", "metadata changed while refreshing its snapshot", F("path", metaRel)));
    return {};
  };
  if (auto ok = disk(); !ok) return ok;
  // disk has just passed once, which spares parsing a stale snapshot. It is handed on to run again
  // after validation, right before the record changes.
  return reloadMetadataData(r, copy, disk);
}

}  // namespace vorn::asset::pipeline
