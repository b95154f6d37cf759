/*
 * Turns asset sources into artifacts and index entries. The import calls take the lock exclusively
 * and end in importIDs, which runs importOne for each id, writes single assets at once and leaves
 * group members to finalizeGroup after the loop. A cache key over source, settings, importer and
 * dependencies tells importOne whether work is needed. The .meta on disk is compared with the
 * record's snapshot before and after the work, so that a result is not paired with settings that
 * changed meanwhile. An importer may also ask for new settings, which resolveMetadata writes back
 * to the .meta. A failing asset does not stop the others.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/journal.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/errs/reported.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace pd = pipedetail;
namespace sd = srcdetail;

// Assets that fail are listed in the batch and are no error of the call. An error here means that
// the run was refused or the index not saved, and unlike Import this drops the partial batch.
errs::Result<Batch> Pipeline::ImportAll() {
  std::unique_lock l(mu_);
  std::vector<AssetID> ids;
  ids.reserve(byPath_.size());
  for (const auto& [path, r] : byPath_) ids.push_back(r->id);  // byPath_ iterates in path order
  auto [batch, err] = importIDs(ids);
  if (err) return std::unexpected(err);
  return std::move(*batch);
}

// Batch and error can come together: when only saving the index fails, the batch still tells what
// was imported.
errs::WithPartial<std::optional<Batch>> Pipeline::Import(const std::vector<AssetID>& ids) {
  std::unique_lock l(mu_);
  return importIDs(ids);
}

errs::WithPartial<std::optional<Batch>> Pipeline::Reimport(const std::vector<AssetID>& ids) {
  std::unique_lock l(mu_);
  return reimport(ids);
}

// Forces the work by clearing the keys, since an empty key matches no digest. The recovery check
// comes first, so that keys are not thrown away for a run that importIDs would refuse anyway.
errs::WithPartial<std::optional<Batch>> Pipeline::reimport(const std::vector<AssetID>& ids) {
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return {std::nullopt, ok.error()};
  for (const auto& id : ids)
    if (auto it = byID_.find(id); it != byID_.end()) {
      it->second->key.clear();
      // The group's own key has to go too, or finalizeGroup could find it unchanged and stop
      // early.
      if (!it->second->group.empty()) groupKey_[it->second->group].clear();
    }
  return importIDs(ids);
}

// Imports the asset by force and then its dependents by the normal rules, so a dependent whose key
// did not change is skipped.
errs::WithPartial<std::optional<Batch>> Pipeline::ReimportWithDependents(const AssetID& id) {
  std::unique_lock l(mu_);
  auto [first, err] = reimport({id});
  // Stops if the asset failed or has to be retried: its dependents would only be built on its old
  // artifacts.
  if (err || !first || !first->Failed.empty() || !first->Retry.empty()) return {std::move(first), err};
  std::vector<std::shared_ptr<record>> deps;
  for (const auto& d : dependents(id))
    if (d != id) deps.push_back(byID_[d]);
  if (deps.empty()) return {std::move(first), errs::Error()};
  // Path order, as in ImportAll, makes the order of the results repeatable.
  std::sort(deps.begin(), deps.end(), [](const auto& a, const auto& b) { return a->path < b->path; });
  std::vector<AssetID> ids;
  for (const auto& r : deps) ids.push_back(r->id);
  auto [second, err2] = importIDs(ids);
  if (second) {
    first->Imported.insert(first->Imported.end(), second->Imported.begin(), second->Imported.end());
    first->Removed.insert(first->Removed.end(), second->Removed.begin(), second->Removed.end());
    first->Retry.insert(first->Retry.end(), second->Retry.begin(), second->Retry.end());
    // If an id failed in both runs, the later error replaces the earlier one.
    for (auto& [fid, e] : second->Failed) first->Failed[fid] = e;
  }
  return {std::move(first), err2};
}

// Runs with mu_ held by the caller, in three steps: import each id, finish each group that was
// touched, then raise the revision and save the index. The groups wait for the end so that each is
// finished once with all its new members, not once for every member.
errs::WithPartial<std::optional<Batch>> Pipeline::importIDs(const std::vector<AssetID>& ids) {
  if (auto ok = requireOpen(); !ok) return {std::nullopt, ok.error()};
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return {std::nullopt, ok.error()};
  Batch b;
  // Groups marked stale by earlier moves or drops are finished in this batch, even when ids is
  // empty. The explicit clear is needed because a moved-from set has no set content.
  std::set<std::string> finalize = std::move(stale_);
  stale_.clear();
  bool cleared = false;  // an earlier error went away: readers of the revision must look again
  for (const auto& id : ids) {
    auto it = byID_.find(id);
    // Ids without a record are passed over without an error.
    if (it == byID_.end()) continue;
    auto rec = it->second;  // keeps the record alive through the run
    record& r = *rec;
    auto one = importOne(r);
    if (!one) {
      // A source still being written is neither a failure nor a success: it goes to Retry, nothing
      // is logged and the record's earlier error stays.
      if (errs::Has(one.error(), "asset.source_unstable")) {
        b.Retry.push_back(id);
        continue;
      }
      b.Failed[id] = one.error();
      r.err = one.error().Text();
      log_.Error("import failed", F("path", r.path), F("err", one.error()));
      continue;
    }
    // The asset's own import went well, so only an error from its group may remain until that
    // group is finished. With err "bad text" and an empty groupErr, err becomes empty and cleared
    // is set; if both are equal, nothing changes.
    if (r.err != r.groupErr) {
      r.err = r.groupErr;
      cleared = true;
    }
    // No result means unchanged: the entry in the index still holds.
    if (!one->result) continue;
    const std::shared_ptr<pipeline::Result>& res = one->result;
    // The asset has changed groups. The old group must be finished without it, and errors from
    // that group no longer apply.
    if (!r.group.empty() && r.group != res->Group) {
      dropFromGroup(r.group, r.id);
      finalize.insert(r.group);
      r.err.clear();
      r.groupErr.clear();
    }
    // Key and deps belong together: the key was worked out with these deps, and the next check
    // combines it with r.deps again.
    r.key = one->key;
    r.group = res->Group;
    r.deps = res->Deps;
    // A group member gets no entry yet; finalizeGroup writes it once all results are there.
    if (!res->Group.empty()) {
      addToGroup(res->Group, r.id, res);
      finalize.insert(res->Group);
      continue;
    }
    auto entry = writeEntry(r.id, res->Kind, AssetName(r.path), r.path, res->Deps, res->Artifacts);
    if (!entry) {
      b.Failed[id] = entry.error();
      r.err = entry.error().Text();
      continue;
    }
    index_->Put(*entry);
    b.Imported.push_back(std::move(*entry));
    // Also called when the new result has no sub-assets but the record still lists some, because
    // those have to be removed.
    if (!res->Subs.empty() || !r.subs.empty()) putSubs(r, res->Subs, b);
  }
  if (gravesDirty_) saveGravesLogged();
  for (const auto& g : finalize) {
    // Must be read before the call, which erases the page id of a group that has become empty.
    const bool hadPage = pages_.contains(g);
    auto fin = finalizeGroup(g);
    if (!fin) {
      log_.Error("import group failed", F("group", g), F("err", fin.error()));
      // The whole group failed, so each member does. err and groupErr are set alike, which keeps
      // the check after importOne from clearing the error before the group is finished well.
      for (const auto& m : groups_[g]) {
        b.Failed[m] = fin.error();
        if (auto rit = byID_.find(m); rit != byID_.end()) {
          rit->second->err = rit->second->groupErr = fin.error().Text();
          rit->second->groupReported = false;
        }
      }
      continue;
    }
    if (hadPage && groups_[g].empty()) b.Removed.push_back(GroupID(g));
    // A finished group decides every member's state: a member that its importer did not
    // fail this time (a script package that compiles again) loses the error an earlier
    // finish gave it, also when its own source was not part of this batch. Members whose
    // own import failed in this batch keep that error.
    if (fin->ran)
      for (const auto& m : groups_[g]) {
        auto rit = byID_.find(m);
        if (rit == byID_.end() || fin->failed.contains(m)) continue;
        record& r = *rit->second;
        r.groupErr.clear();
        // The group error is gone at this point, but an error from the member's own import in this
        // batch stays.
        if (b.Failed.contains(m) || r.err.empty()) continue;
        r.err.clear();
        cleared = true;
      }
    for (auto& [m, e] : fin->failed) {
      b.Failed[m] = e;
      if (auto rit = byID_.find(m); rit != byID_.end()) {
        rit->second->err = rit->second->groupErr = e.Text();
        // An error that has already been reported is not logged a second time.
        rit->second->groupReported = errs::IsReported(e);
        if (!rit->second->groupReported) log_.Error("import failed", F("path", rit->second->path), F("err", e));
      }
    }
    for (auto& e : fin->entries) b.Imported.push_back(std::move(e));
  }
  // The revision rises only when there is something new to see; a batch in which everything was
  // unchanged leaves it alone.
  if (!b.Imported.empty() || !b.Failed.empty() || cleared) ++rev_;
  index_->Sort();
  if (auto ok = saveIndex(); !ok) return {std::move(b), ok.error()};
  return {std::move(b), errs::Error()};
}

// Returns a null result with the key when the asset is unchanged, and the importer's result with a
// new key otherwise. It stores neither key nor deps in the record; that is left to the caller.
errs::Result<Pipeline::imported> Pipeline::importOne(record& r) {
  if (auto ok = checkMetadataSnapshot(r); !ok) return std::unexpected(ok.error());
  // An unchanged source is known by its key: hashed as it is read, in pieces, it needs no
  // buffer of its size (a big scene is big). Anything else is read whole below.
  if (!r.key.empty() && r.group.empty())
    if (auto key = streamedKey(r); key && *key == r.key)
      if (auto e = index_->Lookup(r.id); e && !e->Missing) {
        // Checked again, because the .meta may have changed while the source was being hashed.
        if (auto ok = checkMetadataSnapshot(r); !ok) return std::unexpected(ok.error());
        return imported{nullptr, *key};
      }
  const std::string src = abs(r.path);
  struct ::stat before {}, after {};
  if (::stat(src.c_str(), &before) != 0)
    return std::unexpected(errs::Wrap("vfs.io", "cannot stat the asset source",
                                      errs::Plain(r.path + ": " + std::strerror(errno)), F("path", r.path)));
  auto bytes = pd::ReadConfinedBytes(root_, r.path);
  if (!bytes) return std::unexpected(errs::Wrap("vfs.io", "cannot read the asset source", bytes.error(), F("path", r.path)));
  if (::stat(src.c_str(), &after) != 0)
    return std::unexpected(errs::Wrap("vfs.io", "cannot stat the asset source",
                                      errs::Plain(r.path + ": " + std::strerror(errno)), F("path", r.path)));
  // Size and time must agree before and after the read, and the bytes read must fill that size. If
  // the file grows from 100 to 150 bytes during the read, the sizes differ and the asset is
  // retried later.
  const bool steady = int64_t(bytes->size()) == int64_t(after.st_size) && before.st_size == after.st_size &&
                      before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
  if (!steady)
    return std::unexpected(errs::New("asset.source_unstable", "asset source is still being written", F("path", r.path)));
  // An empty file that holds still is what the source is, not a write in progress: a
  // failure to report, or the last good import would stand in for it unseen.
  if (bytes->empty()) return std::unexpected(errs::New("asset.import_failed", "the asset source is empty", F("path", r.path)));

  ImportContext ctx;
  ctx.ID = r.id;
  ctx.Path = r.path;
  ctx.Source = std::move(*bytes);  // held once: a big scene is big
  // A plain pointer into r.meta; resolveMetadata sets it anew when it replaces the record's meta.
  ctx.Meta = r.meta.get();
  ctx.Log = &log_;
  ctx.Lookup = [this](std::string_view p) { return lookup(p); };
  ctx.Read = [this](std::string_view p) { return read(p); };
  ctx.SourcePath = [this](const AssetID& id) { return pathOf(id); };

  // Comes before the salt and the key, as both may depend on settings that this call changes.
  if (auto ok = resolveMetadata(r, ctx); !ok) return std::unexpected(ok.error());
  Bytes salt;
  if (r.importer->Offered().CacheSalt) {
    auto s = r.importer->CacheSalt(ctx);
    if (!s) return std::unexpected(s.error());
    salt = std::move(*s);
  }
  // Uses the dependencies of the last import, since the new ones are known only after the importer
  // has run.
  std::string key = cacheKey(r, ctx.Source, r.deps, salt);
  // Group members always run their importer: a group importer's work (the script
  // workspace's build) is needed by the process itself; the group's own key keeps an
  // unchanged group from being finished and written again.
  if (key == r.key && r.group.empty()) {
    if (auto e = index_->Lookup(r.id); e && !e->Missing) {
      if (auto ok = checkMetadataSnapshot(r); !ok) return std::unexpected(ok.error());
      return imported{nullptr, key};
    }
  }
  auto res = r.importer->Import(ctx);
  if (!res) return std::unexpected(res.error());
  if (!*res)
    return std::unexpected(errs::New("asset.import_failed", "importer returned no result", F("path", r.path)));
  // A .meta edited during the import makes the result doubtful, so it is dropped with an error.
  if (auto ok = checkMetadataSnapshot(r); !ok) return std::unexpected(ok.error());
  // Worked out anew with the dependencies just found. The caller stores both, so the next run
  // arrives at this same key if nothing changes.
  return imported{*res, cacheKey(r, ctx.Source, (*res)->Deps, salt)};
}

// nullopt is no error; it only sends importOne to the full read. The key must match what cacheKey
// gives for the same bytes, so both start from the source and end in keyAfterSource.
std::optional<std::string> Pipeline::streamedKey(const record& r) const {
  // Importers that read the source for their settings or their salt get it whole.
  if (const Capabilities& o = r.importer->Offered(); o.CacheSalt || o.ResolveMetadata) return std::nullopt;
  const std::string src = abs(r.path);
  struct ::stat before {}, after {};
  if (::stat(src.c_str(), &before) != 0) return std::nullopt;
  pd::Hasher h;
  auto n = pd::HashConfined(root_, r.path, h);
  if (!n || ::stat(src.c_str(), &after) != 0) return std::nullopt;
  // As the whole read requires: something read, all of it, and the file not changed meanwhile.
  if (*n == 0 || *n != int64_t(after.st_size) || before.st_size != after.st_size ||
      before.st_mtim.tv_sec != after.st_mtim.tv_sec || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec)
    return std::nullopt;
  // The salt is empty because importers that have one were turned away at the top.
  return keyAfterSource(h, r, r.deps, Bytes{});
}

std::string Pipeline::cacheKey(const record& r, const Bytes& src, const std::vector<AssetID>& deps,
                               const Bytes& salt) const {
  pd::Hasher h;
  h.Write(src);
  return keyAfterSource(h, r, deps, salt);
}

// The hasher must already hold the source bytes. The order of the writes is part of the key:
// changing it alters the keys, and the sources would be imported again.
std::string Pipeline::keyAfterSource(pd::Hasher& h, const record& r, const std::vector<AssetID>& deps,
                                     const Bytes& salt) const {
  h.Write(MarshalImportSettings(r.meta->Settings));
  if (!r.meta->Subs.empty()) h.Write(MarshalSourceFrames(r.meta->Subs));
  h.WriteUint(uint64_t(r.importer->Version()));
  h.WriteUint(1);
  h.Write(r.importer->ID());
  // The length goes ahead of the salt, so the end of the salt cannot be mistaken for the start of
  // the dependency data.
  h.WriteUint(salt.size());
  h.Write(salt);
  // Importers that work on dependency sources hash only the ids, so a change inside a dependency
  // does not alter their key. For the others the hashes of its artifacts count, and new artifact
  // bytes lead to a new import.
  const bool byID = r.importer->Offered().SourceDependencies;
  for (const auto& d : deps) {
    if (byID) {
      h.Write(d.String());
      continue;
    }
    if (auto e = index_->Lookup(d))
      for (const auto& a : e->Artifacts) h.Write(a.Hash);
  }
  return pd::HexOf(h.Sum());
}

// Writes the artifact files and builds the entry, but does not put it into the index; the callers
// do that, so finalizeGroup can first compare it with the old one. An error ends it at once, and
// files written before that stay.
errs::Result<Entry> Pipeline::writeEntry(const AssetID& id, const ArtifactKind& kind, const std::string& name,
                                         const std::string& source, const std::vector<AssetID>& deps,
                                         const std::vector<Produced>& produced) {
  asset::Entry e;
  e.ID = id;
  e.Kind = kind;
  e.Name = name;
  e.Source = source;
  e.Deps = deps;
  auto prev = index_->Lookup(id);
  for (const auto& p : produced) {
    // An importer's name is a file name in the artifact folder, nothing that could lead
    // out of it.
    if (p.Name.find_first_of("/\\") != std::string::npos || p.Name.find("..") != std::string::npos)
      return std::unexpected(errs::New("asset.bad_artifact", "artifact name must be a plain file name",
                                       F("name", p.Name), F("source", source)));
    // An unnamed artifact is stored under the asset's id with the extension of its kind.
    std::string file = p.Name.empty() ? id.String() + std::string(ArtifactExt(p.Kind)) : p.Name;
    std::string path = "cache://artifacts/" + file;
    std::string_view data(reinterpret_cast<const char*>(p.Data.data()), p.Data.size());
    asset::Artifact a{.Kind = p.Kind, .Name = "", .Path = std::move(path),
                      .Hash = pd::HexOf(pd::Sha256(data).substr(0, 8)), .Size = int64_t(p.Data.size())};
    // The same bytes already in place are not written again.
    if (!unchangedArtifact(prev.get(), a))
      if (auto ok = artifacts_->WriteFile(a.Path, p.Data); !ok) return std::unexpected(ok.error());
    e.Artifacts.push_back(std::move(a));
  }
  return e;
}

// Replaces the record's sub-assets by the new list. Those that no longer occur are buried, removed
// from the index and reported; each of the rest names its parent first among its dependencies.
void Pipeline::putSubs(record& r, const std::vector<SubResult>& subs, Batch& b) {
  std::vector<subRef> next;
  const std::string parent = AssetName(r.path);
  for (const auto& s : subs) {
    std::vector<AssetID> deps{r.id};
    deps.insert(deps.end(), s.Deps.begin(), s.Deps.end());
    auto e = writeEntry(s.ID, s.Kind, parent + "/" + s.Name, r.path, deps, s.Artifacts);
    if (!e) {
      b.Failed[s.ID] = e.error();
      continue;
    }
    index_->Put(*e);
    b.Imported.push_back(std::move(*e));
    next.push_back(subRef{.id = s.ID, .name = s.Name});
  }
  for (const auto& old : r.subs) {
    // Compared by id, so a sub-asset that was only renamed is kept.
    bool kept = std::any_of(next.begin(), next.end(), [&](const subRef& n) { return n.id == old.id; });
    if (kept) continue;
    // The grave comes before the delete, as bury reads the kind from the entry. The path shows the
    // parent, as in "assets/a.txt#name".
    bury(old.id, r.path + "#" + old.name);
    index_->Delete(old.id);
    b.Removed.push_back(old.id);
  }
  // The old ids are erased before the new ones are set. The other way round, a sub-asset found in
  // both lists would lose its place in subs_.
  for (const auto& old : r.subs) subs_.erase(old.id);
  r.subs = std::move(next);
  auto self = byID_[r.id];
  for (const auto& s : r.subs) subs_[s.id] = self;
}

// ---- settings the importer works out ---------------------------------------------------

errs::Status Pipeline::resolveMetadata(record& r, ImportContext& ctx) {
  // Asks the importer for the settings it wants and writes them to the .meta if they differ from
  // the present ones. The file may hold somebody else's edit by now, so it is compared several
  // times before it is replaced.
  if (!r.importer->Offered().ResolveMetadata) return {};
  // Works on a copy, so the record keeps its old settings until the new ones are on disk.
  auto copy = std::make_shared<SourceMeta>(*r.meta);
  ImportContext c = ctx;
  c.Meta = copy.get();
  auto wanted = r.importer->ResolveMetadata(c);
  if (!wanted) return std::unexpected(wanted.error());
  // No wish, or settings that come out as the same text, need no write; this also keeps a repeated
  // import from touching the file.
  if (!*wanted || MarshalImportSettings(**wanted) == MarshalImportSettings(r.meta->Settings)) return {};
  const std::string metaRel = r.path + ".meta";
  // The .meta must change: only where this pipeline owns it, and inside a running source
  // transaction only when the transaction took the file in and may rewrite it.
  if (journal_)
    if (auto ro = txReadOnlyMetas_.find(metaRel); ro != txReadOnlyMetas_.end() && ro->second)
      return std::unexpected(errs::New("asset.source_unstable", "metadata needs changes but is a read-only source guard",
                                       F("path", r.path)));
  if (shared_ || mode_ == pipeline::MetaMode::Audit)
    return std::unexpected(errs::New("asset.bad_meta", "automatic asset references need a writable metadata owner",
                                     F("path", r.path)));
  // Inside a transaction the file must be one that the transaction tracks, since its expected
  // content is compared below. Outside of one, tracked is the end iterator and those steps are
  // skipped.
  const auto tracked = journal_ ? txMetas_.find(metaRel) : txMetas_.end();
  if (journal_ && tracked == txMetas_.end())
    return std::unexpected(errs::New(
        "asset.bad_meta", "dependent metadata needs an explicit source transaction guard before references can be resolved",
        F("path", metaRel)));
  if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
  const std::string metaPath = abs(metaRel);
  bool missing = false;
  auto before = pd::ReadWhole(metaPath, &missing, pd::kMetaReadLimit);
  // A missing file may pass only if the transaction tracks it. The comparison below then tells a
  // file that vanished meanwhile from one that was absent all along.
  if (!before && !(missing && tracked != txMetas_.end()))
    return std::unexpected(errs::Wrap("asset.bad_meta", "cannot read metadata before resolving references", before.error()));
  if (tracked != txMetas_.end()) {
    // nullopt stands for an absent file on both sides, so absent equals absent and the first
    // failed read is reported further down.
    const std::optional<std::string> disk = before ? std::optional<std::string>(*before) : std::nullopt;
    if (disk != tracked->second)
      return std::unexpected(errs::New("asset.source_unstable",
                                       "metadata changed during source transaction; resolve before retrying",
                                       F("path", r.path)));
  }
  if (!before)
    return std::unexpected(errs::Wrap("asset.bad_meta", "cannot read metadata before resolving references", before.error()));
  auto disk = ParseSourceMeta(*before, metaRel);
  if (!disk) return std::unexpected(disk.error());
  // The importer and missing defaults are filled in before the comparison, so a .meta that leaves
  // them out does not count as changed against r.meta.
  if (disk->Importer.empty()) disk->Importer = r.importer->ID();
  const ImportSettings defaults = r.importer->Defaults();
  for (const auto& [k, v] : defaults.Values())
    if (!disk->Settings.Has(k)) disk->Settings.Set(k, v);
  if (MarshalSourceMeta(*disk) != MarshalSourceMeta(*r.meta))
    return std::unexpected(errs::New("asset.source_unstable",
                                     "metadata changed during reference resolution; rescan before retrying",
                                     F("path", r.path)));
  copy->Settings = (*wanted)->Clone();
  // A second read must give the same bytes as the first; if not, someone is writing the file right
  // now.
  auto again = pd::ReadWhole(metaPath, nullptr, pd::kMetaReadLimit);
  if (!again || *again != *before)
    return std::unexpected(errs::New("asset.source_unstable", "metadata is still being written", F("path", r.path)));
  const std::string text = MarshalSourceMeta(*copy);
  if (journal_) {
    auto now = sd::SourceBytesLimit(*journalRoot_, metaRel, sd::kMetaLimit);
    if (!now || !*now || **now != *before)
      return std::unexpected(
          errs::New("asset.source_unstable", "metadata changed before reference publication", F("path", r.path)));
    // The journal learns of the new text before the file is replaced, so the change on disk is one
    // it already knows.
    if (auto ok = journal_->Authorize(metaRel, text); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot protect resolved asset references", ok.error(), F("path", r.path)));
    if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
    if (auto ok = sd::ReplaceSource(*journalRoot_, metaRel, text); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot persist resolved asset references", ok.error(), F("path", r.path)));
    // The transaction now expects this text, so a later check in the same transaction does not
    // take our own write for a foreign one.
    tracked->second = text;
  } else {
    if (auto ok = checkMetadataSnapshot(r); !ok) return ok;
    if (auto ok = writeMetaInTransaction(metaRel, text); !ok)
      return std::unexpected(errs::Wrap("vfs.io", "cannot persist resolved asset references", ok.error(), F("path", r.path)));
  }
  // The record has to follow the disk at once: with the old hash, the next checkMetadataSnapshot,
  // which importOne makes after the import, would report the .meta as changed.
  r.metaPresent = !text.empty();
  r.metaTracked = true;
  r.metaHash = pd::Sha256(text);
  r.meta = copy;
  // r.meta now owns the copy, so this pointer stays good for the rest of the import.
  ctx.Meta = copy.get();
  metas_.insert(r.path + ".meta");
  ++rev_;
  return {};
}

// ---- metadata snapshots ------------------------------------------------------------------

errs::Status Pipeline::checkMetadataSnapshot(const record& r) const {
  // Tells whether the .meta on disk is still the one the record was built from. A file that
  // appeared, vanished or changed gives asset.source_unstable; a record without a snapshot or with
  // a wrong identity gives asset.bad_meta.
  if (!r.meta || !r.importer || !r.metaTracked)
    return std::unexpected(errs::New("asset.bad_meta", "asset has no metadata snapshot"));
  const std::string metaRel = r.path + ".meta";
  auto root = srcdetail::Root::Open(root_);
  if (!root)
    return std::unexpected(errs::Wrap("asset.bad_meta", "cannot check current metadata", root.error(), F("path", metaRel)));
  auto bytes = srcdetail::SourceBytesLimit(*root, metaRel, srcdetail::kMetaLimit);
  if (!bytes)
    return std::unexpected(errs::Wrap("asset.bad_meta", "cannot check current metadata", bytes.error(), F("path", metaRel)));
  if (!*bytes) {
    // Having no file is fine only for an asset that was indexed without one, with a derived id and
    // no duplicate noted.
    if (!r.metaPresent && r.derived && r.dup.empty()) return {};
    return std::unexpected(errs::New("asset.source_unstable",
                                     "metadata disappeared after this asset was indexed; rescan before editing",
                                     F("path", metaRel)));
  }
  if (!r.metaPresent)
    return std::unexpected(errs::New("asset.source_unstable",
                                     "metadata appeared after this asset was indexed; rescan before editing",
                                     F("path", metaRel)));
  // Equal bytes are not enough: the record's id and importer must also agree with its own meta.
  if (pd::Sha256(**bytes) == r.metaHash) {
    if (r.meta->ID == r.id && r.meta->Importer == r.importer->ID()) return {};
    return std::unexpected(
        errs::New("asset.bad_meta", "cached metadata identity or importer is inconsistent", F("path", metaRel)));
  }
  // The file has changed. It is parsed only to give a better error: a broken .meta reports what is
  // wrong in it, not merely that it differs.
  if (auto parsed = ParseSourceMeta(**bytes, metaRel); !parsed) return std::unexpected(parsed.error());
  return std::unexpected(errs::New("asset.source_unstable",
                                   "metadata changed on disk; reload it before importing or editing", F("path", metaRel)));
}

// The settings are cloned, so the caller may edit the returned meta without changing the record.
std::optional<SourceMeta> Pipeline::MetaOf(const AssetID& id) const {
  std::shared_lock l(mu_);
  auto it = byID_.find(id);
  if (it == byID_.end() || !it->second->meta) return std::nullopt;
  SourceMeta copy = *it->second->meta;
  copy.Settings = it->second->meta->Settings.Clone();
  return copy;
}

}  // namespace vorn::asset::pipeline
