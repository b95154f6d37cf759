/*
 * Keeps the pipeline's records of sources, .meta files and asset ids in step with the disk, and
 * reports and repairs what does not fit. A scan walks the roots, lets visitFile create or match a
 * record for each importable file, and then drops the records whose path was not seen. The walk's
 * file and .meta sets replace the pipeline's own before audit compares them with the records and
 * the index. Repair works from the resulting issues and audits again. Scan and Repair take the
 * pipeline's mutex, and the helpers below them rely on it being held.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vorn/asset/meta.hpp"
#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace pd = pipedetail;

// What one scan collects.
struct scanWalk {
  // Paths in seen have an importer and decide which records survive the scan. The set files holds
  // other files too, so that a .meta beside a file without an importer is not called an orphan.
  std::set<std::string, std::less<>> seen, files, metas;
  std::vector<AssetID> added;
};

namespace scan_detail {

struct metaLoad {
  // The metadata may have defaults filled in, while bytes is the exact text on disk, empty when
  // the file was absent.
  std::shared_ptr<SourceMeta> meta;
  std::string bytes;
  bool created = false;
};

// Only a file that does not exist leads to new metadata. Any other read error is returned, because
// a fresh id in its place would break references to the asset.
errs::Result<metaLoad> loadOrCreateMeta(const std::string& source, const std::string& relMeta, Importer& imp) {
  bool notFound = false;
  auto bytes = pd::ReadWhole(source + ".meta", &notFound, pd::kMetaReadLimit);
  if (!bytes) {
    if (!notFound) return std::unexpected(bytes.error());
    auto m = std::make_shared<SourceMeta>(NewSourceMeta(imp.ID(), imp.Version(), imp.Defaults()));
    return metaLoad{.meta = std::move(m), .bytes = "", .created = true};
  }
  auto parsed = ParseSourceMeta(*bytes, relMeta);
  if (!parsed) return std::unexpected(parsed.error());
  auto m = std::make_shared<SourceMeta>(std::move(*parsed));
  if (m->Importer.empty()) m->Importer = imp.ID();
  const ImportSettings defaults = imp.Defaults();
  // Defaults fill only the settings the file lacks. This happens in memory; the text on disk stays
  // as it is.
  for (const auto& [k, v] : defaults.Values())
    if (!m->Settings.Has(k)) m->Settings.Set(k, v);
  return metaLoad{.meta = std::move(m), .bytes = std::move(*bytes), .created = false};
}

// Creates the file only when the name is free, through a flushed temporary file linked to
// the name: a kill never leaves an empty or truncated .meta that would fail to parse on
// every later scan and hide its source. EEXIST is reported through exists.
errs::Status createNewMetadata(const std::string& root, const std::string& rel, const std::string& bytes, bool& exists) {
  exists = false;
  auto r = srcdetail::Root::Open(root);
  if (!r) return std::unexpected(r.error());
  return srcdetail::CreateNewFile(*r, rel, bytes, &exists);
}

// Entries of a folder in lexical byte order. The temporary files that killed writers left
// in it are removed on the way.
std::vector<std::pair<std::string, bool>> listSorted(const std::string& dir) {
  // Each pair is a name and whether it is a folder. A folder that can't be opened gives an empty
  // list.
  std::vector<std::pair<std::string, bool>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct ::stat st {};
    std::string full = pd::JoinPath(dir, n);
    // lstat does not follow symbolic links, so links are neither folders nor regular files here
    // and are left out. The roots themselves are checked with stat and may be links.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      out.emplace_back(std::string(n), true);
    else if (S_ISREG(st.st_mode) && !(vfs::IsWriterTemp(n) && vfs::RemoveIfDeadWriterTemp(dir, n)))
      out.emplace_back(std::string(n), false);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace scan_detail

namespace scd = scan_detail;

core::errs::Result<Pipeline::ScanResult> Pipeline::Scan() {
  std::unique_lock l(mu_);
  return scan();
}

errs::Result<Pipeline::ScanResult> Pipeline::scan() {
  if (auto ok = requireOpen(); !ok) return std::unexpected(ok.error());
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return std::unexpected(ok.error());
  scanWalk w;
  for (const auto& r : roots_) {
    struct ::stat st {};
    if (::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    walkRoot(r, w);
  }
  ScanResult res;
  std::vector<std::string> gone;
  // The paths are collected first, since erasing from byPath_ inside this loop would invalidate
  // its iterator.
  for (const auto& [path, r] : byPath_)
    if (!w.seen.contains(path)) gone.push_back(path);
  for (const auto& path : gone) {
    // A copy of the shared pointer, which keeps the record alive after both maps have let go of
    // it.
    auto r = byPath_[path];
    bury(r->id, path);
    for (const auto& s : r->subs) {
      bury(s.id, path + "#" + s.name);
      // Index entries are marked and not deleted; audit skips marked ones, so a vanished source is
      // not also reported as unmatched.
      if (auto e = index_->Lookup(s.id)) e->Missing = true;
      res.Removed.push_back(s.id);
      subs_.erase(s.id);
    }
    r->subs.clear();
    if (!r->group.empty()) dropFromGroup(r->group, r->id);
    byPath_.erase(path);
    byID_.erase(r->id);
    res.Removed.push_back(r->id);
    if (auto e = index_->Lookup(r->id)) e->Missing = true;
    log_.Warn("asset source disappeared", F("path", path));
  }
  files_ = std::move(w.files);
  metas_ = std::move(w.metas);
  // Has to come before audit, which reads the records' keys to judge the entries of sub-assets.
  restoreKeys();
  audit();
  if (!res.Removed.empty()) saveGravesLogged();
  res.Added = std::move(w.added);
  if (!res.Added.empty() || !res.Removed.empty()) ++rev_;
  return res;
}

// Depth first, lexical order; hidden folders and ".vorn" are not entered.
void Pipeline::walkRoot(const std::string& rootDir, scanWalk& w) {
  std::vector<std::string> stack{rootDir};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    auto entries = scd::listSorted(dir);
    // Folders go on the stack in reverse so that they are visited in order, each after
    // the files that precede it.
    std::vector<std::string> subdirs;
    for (const auto& [name, isDir] : entries) {
      std::string full = pd::JoinPath(dir, name);
      if (isDir) {
        if (name.starts_with(".")) continue;
        subdirs.push_back(full);
        continue;
      }
      visitFile(full, w);
    }
    // All files of a folder are visited before its subfolders: with "b/x.txt" and "c.txt", c.txt
    // comes first.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(*it);
  }
}

void Pipeline::visitFile(const std::string& absPath, scanWalk& w) {
  std::string path = rel(absPath);
  // A path that is just ".meta" names no source, so the length test lets it count as an ordinary
  // file.
  if (path.size() > 5 && path.ends_with(".meta")) {
    w.metas.insert(path);
    return;
  }
  w.files.insert(path);
  auto imp = imps_->ForPath(path);
  if (!imp) return;
  w.seen.insert(path);
  // A known path only gets its importer refreshed; its .meta is not read again here.
  if (auto it = byPath_.find(path); it != byPath_.end()) {
    it->second->importer = imp;
    return;
  }
  const std::string metaRel = path + ".meta";
  auto loaded = scd::loadOrCreateMeta(absPath, metaRel, *imp);
  // Without a record the path stays unknown, so the next scan tries the file again.
  if (!loaded) {
    log_.Error("cannot read the meta file", F("path", path), F("err", loaded.error()));
    return;
  }
  auto r = std::make_shared<record>();
  r->path = path;
  r->importer = imp;
  r->meta = loaded->meta;
  std::string metaBytes = std::move(loaded->bytes);
  if (loaded->created) {
    // Audit mode must not write, so the source gets an id derived from its path, and the derived
    // flag makes audit report the missing .meta.
    if (mode_ == pipeline::MetaMode::Audit) {
      r->derived = true;
      r->meta->ID = DerivedID(path);
    } else {
      std::string text = MarshalSourceMeta(*r->meta);
      bool exists = false;
      if (auto ok = scd::createNewMetadata(root_, metaRel, text, exists); !ok) {
        // Somebody else created the file in between. Its id must win, so no record is made now and
        // the next scan reads it.
        if (exists) {
          log_.Warn("metadata appeared during scan; retrying on the next scan", F("path", path));
          return;
        }
        log_.Error("cannot write the meta file", F("path", path), F("err", ok.error()));
        // The source stays usable under a derived id, and Repair can write the file later.
        r->derived = true;
        r->meta->ID = DerivedID(path);
      } else {
        w.metas.insert(metaRel);
        metaBytes = std::move(text);
      }
    }
  } else if (auto holder = byID_.find(r->meta->ID); holder != byID_.end()) {
    // The holder's source is gone: the file moved with its .meta and keeps its identity.
    struct ::stat gone {};
    // Copied because the record that owns this string can be freed by the erasures below.
    const std::string was = holder->second->path;
    // Not being seen is not enough, as the walk may simply not have reached the holder yet. Only
    // ENOENT proves that its file is gone; any other error counts as a conflict and goes to
    // settle.
    if (!w.seen.contains(was) && ::lstat(abs(was).c_str(), &gone) != 0 && errno == ENOENT) {
      if (!holder->second->group.empty()) dropFromGroup(holder->second->group, holder->second->id);
      for (const auto& s : holder->second->subs) subs_.erase(s.id);
      // With the old path gone from the map, the scan does not bury the id or report it as
      // removed, which would hit the asset that just moved.
      byPath_.erase(was);
      byID_.erase(holder);
    } else {
      settle(*r, *holder->second, w.added);
    }
  }
  r->metaPresent = !metaBytes.empty();
  r->metaTracked = true;
  r->metaHash = pd::Sha256(metaBytes);
  // Read only now, because settle may have given the new record another id.
  r->id = r->meta->ID;
  byPath_[path] = r;
  byID_[r->id] = r;
  // Needs the byID_ entry made above, since setSubRefs looks up the shared pointer of the record
  // there.
  setSubRefs(*r);
  w.added.push_back(r->id);
}

void Pipeline::settle(record& fresh, record& holder, std::vector<AssetID>& added) {
  const AssetID shared = fresh.meta->ID;
  auto e = index_->Lookup(shared);
  if (e && e->Source == fresh.path && e->Source != holder.path) {
    // This copy keeps the holder alive while its old entry is erased, and is then stored under the
    // new id.
    auto keep = byID_[shared];
    if (!holder.group.empty()) dropFromGroup(holder.group, shared);
    holder.group.clear();
    byID_.erase(shared);
    AssetID next = DerivedID(holder.path);
    holder.id = next;
    holder.meta->ID = next;
    holder.dup = fresh.path;
    holder.derived = true;
    holder.key.clear();
    byID_[next] = keep;
    // The holder may have been added in this same scan, so the reported list has to carry its new
    // id.
    std::replace(added.begin(), added.end(), shared, next);
    return;
  }
  fresh.dup = holder.path;
  fresh.derived = true;
  fresh.meta->ID = DerivedID(fresh.path);
}

void Pipeline::setSubRefs(record& r) {
  // The old ids are dropped first, so that a sub-asset no longer in the metadata does not keep
  // pointing to this record.
  for (const auto& s : r.subs) subs_.erase(s.id);
  r.subs.clear();
  auto self = byID_[r.id];
  for (const auto& f : r.meta->Subs) {
    r.subs.push_back(subRef{.id = f.ID, .name = f.Name});
    subs_[f.ID] = self;
  }
}

// ---- metadata issues ---------------------------------------------------------------------

std::string MetaIssue::Code() const { return MetaIssueCode(Kind); }
std::string MetaIssue::Message() const { return MetaIssueMessage(Kind, Path, Other); }
std::string MetaIssue::Action() const { return MetaIssueAction(Kind, Path); }

void Pipeline::audit() {
  std::vector<MetaIssue> out;
  for (const auto& [path, r] : byPath_) {
    // Duplicates are also marked derived, so they are tested first; otherwise they would be
    // reported as missing metadata.
    if (!r->dup.empty())
      out.push_back(MetaIssue{.Kind = MetaDuplicate, .Path = path, .Other = r->dup, .ID = r->id});
    else if (r->derived)
      out.push_back(MetaIssue{.Kind = MetaMissing, .Path = path, .Other = "", .ID = r->id});
  }
  for (const auto& m : metas_) {
    // Cuts off the five characters of ".meta": "assets/a.txt.meta" is an orphan unless
    // "assets/a.txt" was found.
    std::string_view src = std::string_view(m).substr(0, m.size() - 5);
    if (!files_.contains(src)) out.push_back(MetaIssue{.Kind = MetaOrphan, .Path = m, .Other = "", .ID = {}});
  }
  index_->Each([&](asset::Entry& e) {
    if (e.Missing || e.Source.find(':') != std::string::npos || byID_.contains(e.ID)) return;
    // A source that no importer of this pipeline takes is another process's to match.
    if (files_.contains(e.Source) && !imps_->ForPath(e.Source)) return;
    // An entry whose first dependency is the record of the same source is treated as a sub-asset.
    // It is left alone while that record has no key, or as long as the record still lists it.
    if (files_.contains(e.Source) && !e.Deps.empty()) {
      auto it = byID_.find(e.Deps.front());
      if (it != byID_.end() && it->second->path == e.Source) {
        auto sub = subs_.find(e.ID);
        if (it->second->key.empty() || (sub != subs_.end() && sub->second == it->second)) return;
      }
    }
    out.push_back(MetaIssue{.Kind = MetaUnmatched, .Path = e.Source, .Other = "", .ID = e.ID});
  });
  std::stable_sort(out.begin(), out.end(), [](const MetaIssue& a, const MetaIssue& b) {
    return a.Kind != b.Kind ? a.Kind < b.Kind : a.Path < b.Path;
  });
  // The issue revision moves only when the list differs, so the sorted order above also keeps an
  // unchanged result from looking new.
  if (out == issues_) return;
  issues_ = std::move(out);
  ++issueRev_;
}

// Returns the number of repaired issues together with the joined errors; one failure does not stop
// the others.
errs::WithPartial<int64_t> Pipeline::Repair(const std::vector<MetaIssue>& issues) {
  std::unique_lock l(mu_);
  if (auto ok = requireOpen(); !ok) return {0, ok.error()};
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return {0, ok.error()};
  if (shared_)
    return {0, errs::New("asset.bad_meta", "another process holds the asset index, repair the meta files there")};
  int64_t fixed = 0;
  std::vector<errs::Error> fails;
  auto fail = [&](const std::string& path, errs::Error cause) {
    fails.push_back(errs::Wrap("vfs.io", "cannot repair " + path, std::move(cause), F("path", path)));
  };
  for (const auto& is : issues) {
    switch (is.Kind) {
      case MetaOrphan: {
        // Issues come from the caller: only a .meta file below the project root is removed.
        const std::string clean = core::strs::Clean(is.Path);
        // The path must equal its cleaned form: "a/../b.meta" cleans to "b.meta" and is refused,
        // although it stays inside the root.
        if (clean != is.Path || core::strs::IsAbs(clean) || clean == ".." || clean.starts_with("../") ||
            !clean.ends_with(".meta")) {
          fail(is.Path, errs::Plain(is.Path + ": not a .meta file under the project root"));
          continue;
        }
        // A file already gone is the wanted result, so ENOENT counts as repaired.
        if (::unlink(abs(is.Path).c_str()) != 0 && errno != ENOENT) {
          fail(is.Path, errs::Plain(is.Path + ": " + std::strerror(errno)));
          continue;
        }
        metas_.erase(is.Path);
        ++fixed;
        break;
      }
      case MetaUnmatched:
        index_->Delete(is.ID);
        ++fixed;
        break;
      case MetaMissing:
      case MetaDuplicate: {
        auto it = byPath_.find(is.Path);
        // An issue can be older than the current records. If the source is gone or its id is no
        // longer derived, it is skipped without an error.
        if (it == byPath_.end() || !it->second->derived) continue;
        record& r = *it->second;
        std::string text = MarshalSourceMeta(*r.meta);
        errs::Status ok = checkMetadataSnapshot(r);
        if (ok) ok = writeMetaInTransaction(is.Path + ".meta", text);
        if (!ok) {
          fail(is.Path, ok.error());
          continue;
        }
        r.metaPresent = !text.empty();
        r.metaTracked = true;
        r.metaHash = pd::Sha256(text);
        // The derived id is now written in the .meta, so it becomes the source's lasting id and
        // the marks go away.
        r.derived = false;
        r.dup.clear();
        metas_.insert(is.Path + ".meta");
        ++fixed;
        break;
      }
      default: ++fixed;
    }
  }
  audit();
  ++rev_;
  // Deleted entries have so far changed only the index in memory, so it is saved once after the
  // loop.
  if (auto ok = saveIndex(); !ok) fails.push_back(ok.error());
  return {fixed, errs::Join(std::move(fails))};
}

// Runs one scan on a temporary pipeline and returns its issues. The mode must be set before Scan,
// because only Audit keeps visitFile from creating .meta files. A null registry becomes an empty
// one; then no records arise, and no missing or duplicate metadata is reported.
errs::Result<std::vector<MetaIssue>> Audit(const project::Project& p, std::shared_ptr<ImporterRegistry> reg,
                                           pipeline::MetaMode mode) {
  if (!reg) reg = NewImporterRegistry();
  std::shared_ptr<Pipeline> pl(new Pipeline(p.Root, std::move(reg), nullptr));
  pl->mode_ = mode;
  pl->shared_ = true;
  auto s = pl->Scan();
  if (!s) return std::unexpected(s.error());
  return pl->MetaIssues().first;
}

}  // namespace vorn::asset::pipeline
