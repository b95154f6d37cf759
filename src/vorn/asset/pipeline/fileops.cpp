// Moving and deleting one asset's source together with its .meta file.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace sd = srcdetail;

namespace fileops_detail {

// Blanks go first, then the path is cleaned. The checks below compare paths as plain text, so a
// path from a caller passes through here before it is compared with a root or with byPath_.
std::string cleanRel(std::string_view p) { return core::strs::Clean(core::strs::TrimSpace(p)); }

constexpr std::string_view kRoots[] = {"assets", "scenes", "scripts", "prefabs"};

// Accepts a root itself and whatever lies below it. The slash test keeps lookalikes out:
// "assets2/x" starts with "assets" but has '2' at index 6. The size test comes first so that index
// exists.
bool inRoots(std::string_view p) {
  for (std::string_view r : kRoots)
    if (p == r || (p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/')) return true;
  return false;
}

// The extension with its dot, or an empty view. A dot before the last slash belongs to a folder,
// so "assets/v1.2/readme" has none, while "assets/x.tar.gz" gives ".gz". The view points into p
// and lives no longer than it.
std::string_view extOf(std::string_view p) {
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return p.substr(dot);
}

errs::Error ioErr(const char* msg, const errs::Error& cause) { return errs::Wrap("vfs.io", msg, cause); }

// Exact match only, where inRoots also takes paths below a root. Removing and moving folders need
// both tests to keep the roots themselves in place.
bool isRoot(std::string_view p) {
  return std::find(std::begin(kRoots), std::end(kRoots), p) != std::end(kRoots);
}

// Adds rel before its children and goes down recursively. A folder that cannot be opened is still
// listed, only without children, because the error ends the loop and is not passed on.
void walkDirs(const std::string& abs, const std::string& rel, std::vector<std::string>& out) {
  out.push_back(rel);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(abs, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code sec;
    // is_directory follows links, so a link to a folder would pass it. The extra symlink test
    // keeps a link to a parent folder from sending the recursion round in circles.
    if (name.starts_with(".") || !it->is_directory(sec) || it->is_symlink(sec)) continue;
    walkDirs(it->path().string(), rel + "/" + name, out);
  }
}

// The first of p, "stem n.ext" (n = 2, 3, ...) that free accepts.
template <class Free>
std::string uniqueName(const std::string& p, std::string_view sep, Free free, bool keepExt) {
  // With keepExt the number goes before the extension: a taken "a/x.png" is followed by "a/x
  // 2.png" and "a/x 3.png". Without it a folder "a/v1.2" becomes "a/v1.2 2", as its dot starts no
  // extension.
  const std::string ext = keepExt ? std::string(extOf(p)) : "";
  const std::string stem = p.substr(0, p.size() - ext.size());
  if (free(p)) return p;
  // There is no upper limit: the loop ends only when free accepts a name.
  for (int n = 2;; ++n) {
    std::string c = stem + std::string(sep) + std::to_string(n) + ext;
    if (free(c)) return c;
  }
}

}  // namespace fileops_detail

namespace fod = fileops_detail;

// The gate that the folder and file changes below pass first, with mu_ already held exclusively. A
// process that shares the index is refused, since only the one holding it may change sources.
errs::Status Pipeline::commonStart() const {
  if (auto ok = requireOpen(); !ok) return ok;
  if (shared_) return std::unexpected(errs::Plain("another process holds the asset index; change source files there"));
  return requireNoPendingSourceRecovery();
}

// Copies the entry while the shared lock is held, so the caller keeps a value and no pointer into
// the index.
std::optional<asset::Entry> Pipeline::Entry(const AssetID& id) const {
  std::shared_lock l(mu_);
  auto e = index_->Lookup(id);
  if (!e) return std::nullopt;
  return *e;
}

// The first artifact whose kind equals the kind of its entry. An unknown id and an entry without
// such an artifact both give nullopt.
std::optional<asset::Artifact> Pipeline::PrimaryArtifact(const AssetID& id) const {
  std::shared_lock l(mu_);
  auto e = index_->Lookup(id);
  if (!e) return std::nullopt;
  for (const auto& a : e->Artifacts)
    if (a.Kind == e->Kind) return a;
  return std::nullopt;
}

// The importer is chosen by the path, and the new meta starts from that importer's id, version and
// default settings.
errs::Result<SourceMeta> Pipeline::NewSourceMeta(std::string_view path) const {
  auto imp = imps_->ForPath(path);
  if (!imp) return std::unexpected(errs::Plain("no importer for " + std::string(path)));
  return asset::NewSourceMeta(imp->ID(), imp->Version(), imp->Defaults());
}

// The same four names as kRoots. The two lists have to change together, or Dirs would offer
// folders that inRoots refuses.
std::vector<std::string> Pipeline::RootDirs() const { return {"assets", "scenes", "scripts", "prefabs"}; }

std::string Pipeline::Abs(std::string_view rel) const { return core::strs::Clean(pipedetail::JoinPath(root_, rel)); }

// Roots that do not exist on disk are left out. The final sort is needed because
// directory_iterator gives names in no set order.
std::vector<std::string> Pipeline::Dirs() const {
  std::vector<std::string> out;
  for (const auto& r : RootDirs()) {
    std::error_code ec;
    if (std::filesystem::is_directory(abs(r), ec)) fod::walkDirs(abs(r), r, out);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Finds a name that is free on disk at this moment and reserves nothing, so the caller still has
// to create the folder. lstat looks at a link itself, so a dangling link counts as taken.
std::string Pipeline::UniqueDir(std::string_view p) const {
  return fod::uniqueName(fod::cleanRel(p), " ", [&](const std::string& c) {
    struct ::stat st {};
    return ::lstat(abs(c).c_str(), &st) != 0;
  }, false);
}

// A name must be free both in the index and on disk: a source that is indexed but gone from disk
// still holds its path. The caller holds mu_, as byPath_ is read here.
std::string Pipeline::unique(const std::string& p, const sd::Root& r) const {
  return fod::uniqueName(p, " ", [&](const std::string& c) {
    struct ::stat st {};
    return !byPath_.contains(c) && r.Lstat(c, st) != 0;
  }, true);
}

// Changes the disk and raises the revision, but saves no index, since no asset record is touched
// by a new folder.
errs::Status Pipeline::Mkdir(std::string_view p) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return ok;
  const std::string rel = fod::cleanRel(p);
  // Unlike in RemoveDir and MoveDir, a root itself is accepted here, so a project that lacks
  // "scenes" can be given it.
  if (!fod::inRoots(rel)) return std::unexpected(errs::New("vfs.bad_path", "folder must be inside assets or scenes", F("path", rel)));
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  if (auto ok = root->MkdirAll(rel, 0755); !ok) return std::unexpected(fod::ioErr("cannot create the folder", ok.error()));
  ++rev_;
  return {};
}

errs::Status Pipeline::RemoveDir(std::string_view p) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return ok;
  const std::string rel = fod::cleanRel(p);
  // inRoots alone would let "assets" through, so the roots are ruled out by name first.
  if (fod::isRoot(rel) || !fod::inRoots(rel))
    return std::unexpected(errs::New("vfs.bad_path", "only folders inside assets or scenes can be removed", F("path", rel)));
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  if (auto ok = root->RemoveDir(rel); !ok)
    return std::unexpected(fod::ioErr("folder is not empty or cannot be removed", ok.error()));
  ++rev_;
  return {};
}

// Brings the tables in memory in line with a move that has already happened on disk. The entries
// under the old path go before r.path is overwritten, since r.path is the key they are found by.
void Pipeline::relocate(record& r, const std::string& p) {
  byPath_.erase(r.path);
  files_.erase(r.path);
  // The .meta is listed under its new name only if it was listed under the old one, so an asset
  // without a .meta file does not seem to gain one.
  if (metas_.erase(r.path + ".meta") > 0) metas_.insert(p + ".meta");
  r.path = p;
  byPath_[p] = byID_[r.id];
  files_.insert(p);
  if (auto e = index_->Lookup(r.id)) {
    e->Source = p;
    e->Name = AssetName(p);
  }
  // The group must be finished again, as its importer is handed each member's path and name.
  // Marking it stale is not enough: the group key covers ids and import keys but no paths, so it
  // could still match and finalizeGroup would stop early. That is why the stored key goes too.
  if (!r.group.empty()) {
    stale_.insert(r.group);
    groupKey_.erase(r.group);
  }
}

// All refusals come before the first change on disk. One rename then moves the sources with their
// .meta files, after which each record below the folder is relocated, the revision raised and the
// index saved.
errs::Status Pipeline::MoveDir(std::string_view from, std::string_view to) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return ok;
  const std::string src = fod::cleanRel(from), dst = fod::cleanRel(to);
  if (src == dst) return {};
  if (fod::isRoot(src) || !fod::inRoots(src) || !fod::inRoots(dst))
    return std::unexpected(errs::New("vfs.bad_path", "only folders inside assets or scenes can be moved", F("path", src)));
  // The added slash matters: "assets/a" may become "assets/ab", but not "assets/a/b".
  if (dst.starts_with(src + "/"))
    return std::unexpected(errs::New("vfs.bad_path", "a folder cannot be moved into itself", F("path", dst)));
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  struct ::stat st {};
  if (root->Lstat(dst, st) == 0)
    return std::unexpected(errs::New("vfs.bad_path", "destination already exists", F("path", dst)));
  std::vector<std::shared_ptr<record>> moved;
  // byPath_ is ordered, so the keys starting with "src/" form one run that begins at lower_bound.
  // They are collected first because relocate changes byPath_, which would upset this iteration.
  for (auto it = byPath_.lower_bound(src + "/"); it != byPath_.end() && it->first.starts_with(src + "/"); ++it)
    moved.push_back(it->second);
  // Every record is checked before anything moves, so one changed .meta refuses the whole move and
  // leaves the folder as it was.
  for (const auto& r : moved)
    if (auto ok = checkMetadataSnapshot(*r); !ok) return ok;
  if (auto ok = root->MkdirAll(sd::DirOf(dst), 0755); !ok)
    return std::unexpected(fod::ioErr("cannot create the destination folder", ok.error()));
  // The .meta files lie in the same folder and travel with it, so the linking that Move does for a
  // single file is not needed.
  if (auto ok = root->Rename(src, dst); !ok) return std::unexpected(fod::ioErr("cannot move the folder", ok.error()));
  (void)sd::SyncDirs(*root, sd::DirOf(src));
  (void)sd::SyncDirs(*root, sd::DirOf(dst));
  // Only the front part is replaced: with src "assets/a" and dst "scenes/b", "assets/a/x/y.png"
  // keeps "/x/y.png" and becomes "scenes/b/x/y.png".
  for (const auto& r : moved) relocate(*r, dst + r->path.substr(src.size()));
  ++rev_;
  return saveIndex();
}

// Writes a copy with a fresh id beside the original, lets scan take it into the tables and then
// imports that one id. Refusals up to and including the scan give an empty id; after that the new
// id is returned even if the import reports an error.
std::tuple<AssetID, std::optional<Batch>, errs::Error> Pipeline::Duplicate(const AssetID& id) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return {AssetID{}, std::nullopt, ok.error()};
  auto it = byID_.find(id);
  if (it == byID_.end())
    return {AssetID{}, std::nullopt, errs::New("asset.not_found", "asset is not known to the pipeline", F("asset", id.String()))};
  record& r = *it->second;
  if (auto ok = checkMetadataSnapshot(r); !ok) return {AssetID{}, std::nullopt, ok.error()};
  auto root = sd::Root::Open(root_);
  if (!root) return {AssetID{}, std::nullopt, root.error()};
  const std::string ext(fod::extOf(r.path));
  // "a/x.png" becomes "a/x copy.png", and if that is taken, "a/x copy 2.png".
  const std::string dst = unique(r.path.substr(0, r.path.size() - ext.size()) + " copy" + ext, *root);
  struct ::stat st {};
  // unique looks at the source name only. A .meta left over under the chosen name belongs to some
  // other identity, so it stops the copy and is not overwritten.
  if (root->Lstat(dst + ".meta", st) == 0)
    return {AssetID{}, std::nullopt, errs::New("vfs.bad_path", "destination metadata already exists", F("path", dst))};
  auto bytes = sd::SourceBytesLimit(*root, r.path, sd::kGuardLimit);
  // Two ways to fail: an error while reading, or a good result with nothing in it, which means the
  // source is missing.
  if (!bytes || !*bytes)
    return {AssetID{}, std::nullopt, fod::ioErr("cannot copy the asset", bytes ? errs::Plain(r.path + ": missing") : bytes.error())};
  // The .meta goes first, each whole or not at all: a kill never leaves the copy without
  // its identity (a .meta alone is only an orphan the audit reports).
  SourceMeta m = asset::NewSourceMeta(r.meta->Importer, r.meta->Version, r.meta->Settings.Clone());
  bool exists = false;
  if (auto ok = sd::CreateNewFile(*root, dst + ".meta", MarshalSourceMeta(m), &exists); !ok)
    return {AssetID{}, std::nullopt, fod::ioErr("cannot write the meta file", ok.error())};
  // If the source cannot be written, the .meta made just before is taken back, so a plain failure
  // leaves no orphan behind.
  if (auto ok = sd::CreateNewFile(*root, dst, **bytes, &exists); !ok) {
    (void)root->Remove(dst + ".meta");
    return {AssetID{}, std::nullopt, fod::ioErr("cannot copy the asset", ok.error())};
  }
  if (auto sc = scan(); !sc) return {AssetID{}, std::nullopt, sc.error()};
  auto [batch, err] = importIDs({m.ID});
  return {m.ID, std::move(batch), err};
}

// Takes the full new path with its file name, so it serves for renaming as well as for moving. The
// asset keeps its id, its record and its import key.
errs::Status Pipeline::Move(const AssetID& id, std::string_view to) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return ok;
  auto it = byID_.find(id);
  if (it == byID_.end())
    return std::unexpected(errs::New("asset.not_found", "asset is not known to the pipeline", F("asset", id.String())));
  // The pointer and the old path are copied because relocate later rewrites the maps and
  // rec->path.
  auto rec = it->second;
  const std::string src = rec->path;
  const std::string dst = fod::cleanRel(to);
  if (dst == src) return {};
  // The folder is tested, not the whole path: a bare root name would pass inRoots although it is
  // no file inside a root.
  if (!fod::inRoots(sd::DirOf(dst)))
    return std::unexpected(errs::New("vfs.bad_path", "destination must be inside assets or scenes", F("path", dst)));
  // The record keeps its importer through relocate, so the extension has to stay. The comparison
  // is exact: ".png" to ".PNG" is refused too.
  if (fod::extOf(dst) != fod::extOf(src))
    return std::unexpected(errs::New("vfs.bad_path", "renaming cannot change the file extension", F("path", dst)));
  auto root = sd::Root::Open(root_);
  if (!root) return std::unexpected(root.error());
  struct ::stat st {};
  if (byPath_.contains(dst) || root->Lstat(dst, st) == 0)
    return std::unexpected(errs::New("vfs.bad_path", "destination already exists", F("path", dst)));
  if (auto ok = checkMetadataSnapshot(*rec); !ok) return ok;
  // Only ENOENT proves that the name is free. Any other error leaves the question open and stops
  // the move before the disk is changed.
  if (int e = root->Lstat(dst + ".meta", st); e == 0)
    return std::unexpected(errs::New("vfs.bad_path", "destination metadata already exists", F("path", dst)));
  else if (e != ENOENT)
    return std::unexpected(errs::Wrap("vfs.io", "cannot check destination metadata",
                                      vfs::NewOSError("lstat", dst + ".meta", e), F("path", dst)));
  if (auto ok = root->MkdirAll(sd::DirOf(dst), 0755); !ok)
    return std::unexpected(fod::ioErr("cannot create the destination folder", ok.error()));
  // The order keeps the identity through a kill at any point: the .meta is linked to its
  // new name first (the old source still has its own), the source then moves in one
  // rename (now beside its .meta), and only then the old .meta name goes.
  const bool hasMeta = root->Lstat(src + ".meta", st) == 0;
  if (hasMeta)
    if (auto ok = root->Link(src + ".meta", dst + ".meta"); !ok)
      return std::unexpected(fod::ioErr("cannot move the meta file", ok.error()));
  // If the rename fails, the second .meta name is removed again, and the source still stands
  // beside its own .meta under the old name.
  if (auto ok = root->Rename(src, dst); !ok) {
    if (hasMeta) (void)root->Remove(dst + ".meta");
    return std::unexpected(fod::ioErr("cannot move the asset", ok.error()));
  }
  if (hasMeta) {
    (void)root->Remove(src + ".meta");
    (void)sd::SyncDirs(*root, sd::DirOf(src));
  }
  (void)sd::SyncDirs(*root, sd::DirOf(dst));
  // The import key stays: the asset is not imported again for a move.
  relocate(*rec, dst);
  ++rev_;
  return saveIndex();
}

// Removes the source and its .meta, lets scan find the loss, and finishes the groups that are
// marked stale. The id is reported as removed even when the import step returns an error.
errs::WithPartial<std::optional<Batch>> Pipeline::Delete(const AssetID& id) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return {std::nullopt, ok.error()};
  auto it = byID_.find(id);
  if (it == byID_.end())
    return {std::nullopt, errs::New("asset.not_found", "asset is not known to the pipeline", F("asset", id.String()))};
  // A copy, since the record may not outlast the scan below.
  const std::string path = it->second->path;
  if (auto ok = checkMetadataSnapshot(*it->second); !ok) return {std::nullopt, ok.error()};
  auto root = sd::Root::Open(root_);
  if (!root) return {std::nullopt, root.error()};
  // A source that is already gone is no failure: its .meta and its index entry still have to be
  // cleared away.
  if (auto ok = root->Remove(path); !ok && !vfs::IsNotExist(ok.error()))
    return {std::nullopt, fod::ioErr("cannot delete the asset", ok.error())};
  (void)root->Remove(path + ".meta");
  (void)sd::SyncDirs(*root, sd::DirOf(path));
  if (auto sc = scan(); !sc) return {std::nullopt, sc.error()};
  // With no ids this imports no asset of its own accord, but importIDs still finishes the stale
  // groups and saves the index.
  auto [batch, err] = importIDs({});
  // importIDs gives no batch when it refuses at its start, so an empty one is made to carry the
  // removed id.
  Batch b = batch ? std::move(*batch) : Batch{};
  b.Removed.push_back(id);
  return {std::move(b), err};
}

}  // namespace vorn::asset::pipeline
