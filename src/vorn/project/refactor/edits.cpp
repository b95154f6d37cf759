/*
 * Plans the replacement of one asset's token by another's in the project's documents and writes
 * the result to disk. PlanReplace checks the pair and lists the referring files,
 * Replacement::Edits turns them into before and after texts in memory, and WriteEdits or WriteAll
 * replaces the files, so a file that cannot be read is noticed before the first one changes. The
 * main scene goes another way: Replacement::Write leaves it alone, and a plan with Project set
 * needs ApplyProject as well.
 */
#include "vorn/project/refactor/edits.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "vorn/core/strs/strs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::project::refactor {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace editwrite_detail {

// Makes the backup folder, a new one: the name given, or that name with "-2", "-3", ...
// when a folder of that name is there already. Returns the name used.
errs::Result<std::string> reserveBackup(const std::string& root, const std::string& backup) {
  const std::string base = strs::Join({root, backup});
  // Only the parent is made here. The last folder is left to mkdir below, whose EEXIST tells a
  // fresh folder from one already there.
  if (auto ok = MakeDirs(strs::Dir(base)); !ok) return std::unexpected(ok.error());
  for (int n = 1; n <= 10000; ++n) {
    const std::string name = n == 1 ? backup : backup + "-" + std::to_string(n);
    const std::string abs = strs::Join({root, name});
    // Testing and creating are one step, so two processes cannot both take the same name. With "b"
    // and "b-2" present, n = 3 makes and returns "b-3".
    if (::mkdir(abs.c_str(), 0755) == 0) return name;
    if (errno != EEXIST) return std::unexpected(vfs::NewOSError("mkdir", abs, errno));
  }
  return std::unexpected(vfs::NewOSError("mkdir", base, EEXIST));
}

}  // namespace editwrite_detail

namespace ewd = editwrite_detail;

std::string BackupDir(const std::tm& t) {
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0: 126 and 11 give 2026 and 12. The remainder holds
  // the year to four digits.
  std::snprintf(stamp, sizeof stamp, "refs-%04d%02d%02d-%02d%02d%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(".vorn/recovery/") + stamp;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return t;
}

errs::Status CheckReplace(const refs::Source& src, const AssetID& from, const AssetID& to) {
  if (from == to) return std::unexpected(errs::New("editor.command", "an asset cannot replace itself"));
  // Clearing needs no entry and no kind, so it is accepted before the lookup. The equality test
  // comes first, so an empty id for both is refused.
  if (to.IsZero()) return {};
  auto toEntry = src.Entry(to);
  if (!toEntry) return std::unexpected(errs::New("editor.command", "the replacement is not an imported asset"));
  auto fromEntry = src.Entry(from);
  // A From without an entry has no kind to compare, so references to a deleted asset can be
  // pointed at an imported asset of another kind.
  if (!fromEntry || fromEntry->Kind == toEntry->Kind) return {};
  return std::unexpected(errs::New("editor.command", "the replacement is a " + toEntry->Kind +
                                                         ", the references expect a " + fromEntry->Kind));
}

errs::Result<Replacement> PlanReplace(const vorn::project::Project* p, const refs::Source& src, const AssetID& from,
                                      const AssetID& to, const std::function<bool(std::string_view)>& leaveOut) {
  if (auto ok = CheckReplace(src, from, to); !ok) return std::unexpected(ok.error());
  Replacement r;
  r.From = from;
  r.To = to;
  // The project file is never offered to leaveOut; it only sets the flag.
  for (const refs::Ref& ref : refs::Referrers(p, &src, from)) {
    if (ref.Project) {
      r.Project = true;
    } else if (!leaveOut || !leaveOut(ref.Path)) {
      r.Files.push_back(ref.Path);
    }
  }
  return r;
}

errs::Result<std::vector<Edit>> Replacement::Edits(const PathFunc& abs) const {
  const std::string from = refs::Token(From), to = refs::Token(To);
  std::vector<Edit> out;
  for (const std::string& path : Files) {
    auto bytes = ReadFile(abs(path));
    if (!bytes) return std::unexpected(errs::Wrap("vfs.io", "cannot read " + path, bytes.error()));
    // The file list comes from the source's index, which can be behind the disk. A file without
    // the token gives no edit, so it is neither backed up nor rewritten.
    if (bytes->find(from) == std::string::npos) continue;
    Edit e;
    e.Path = path;
    // After has to be built before the next line moves the bytes away into Before.
    e.After = strs::ReplaceAll(*bytes, from, to);
    e.Before = std::move(*bytes);
    out.push_back(std::move(e));
  }
  return out;
}

WriteResult Replacement::Write(const std::string& root, const PathFunc& abs, const std::string& backup) const {
  auto edits = Edits(abs);
  if (!edits) return WriteResult{{}, {}, edits.error()};
  return WriteEdits(root, abs, backup, *edits);
}

errs::Status Replacement::ApplyProject(vorn::project::Project* p) const {
  if (!Project || To.IsZero() || p == nullptr) return {};
  return ChangeMainScene(*p, p->MainScene, To);
}

WriteResult WriteEdits(const std::string& root, const PathFunc& abs, const std::string& backup,
                       const std::vector<Edit>& edits) {
  WriteResult r;
  for (const Edit& e : edits) {
    if (!backup.empty()) {
      // The folder is made at the first edit, so an empty list leaves none behind. Later edits
      // reuse the name stored in r.Backup, which may carry a suffix.
      if (r.Backup.empty()) {
        auto used = ewd::reserveBackup(root, backup);
        if (!used) {
          r.Err = errs::Wrap("vfs.io", "cannot create the backup folder", used.error(), F("backup", backup));
          return r;
        }
        r.Backup = *used;
      }
      const std::string copy = strs::Join({root, r.Backup, e.Path});
      if (auto ok = MakeDirs(strs::Dir(copy)); !ok) {
        r.Err = errs::Wrap("vfs.io", "cannot create the backup folder", ok.error(), F("backup", r.Backup));
        return r;
      }
      // The copy comes before the replacement: if it fails, the file itself still has its old
      // bytes. A file whose replacement then fails has a backup but is not in Written.
      if (auto ok = WriteFile(copy, e.Before, 0644); !ok) {
        r.Err = errs::Wrap("vfs.io", "cannot back up " + e.Path, ok.error(), F("backup", r.Backup));
        return r;
      }
    }
    if (auto ok = WriteAtomic(abs(e.Path), e.After); !ok) {
      r.Err = errs::Wrap("vfs.io", "cannot write " + e.Path, ok.error(), F("backup", r.Backup));
      return r;
    }
    r.Written.push_back(e.Path);
  }
  return r;
}

errs::Status WriteAll(const PathFunc& abs, const std::vector<Edit>& edits) {
  for (size_t i = 0; i < edits.size(); ++i) {
    if (auto ok = WriteAtomic(abs(edits[i].Path), edits[i].After); !ok) {
      // If edit 2 fails, edits 0 and 1 are put back. Results of these writes are dropped; the
      // caller gets the error of the write that failed.
      for (size_t j = 0; j < i; ++j) (void)WriteAtomic(abs(edits[j].Path), edits[j].Before);
      return std::unexpected(errs::Wrap("vfs.io", "cannot write " + edits[i].Path, ok.error()));
    }
  }
  return {};
}

BatchResult Reimport(Pipeline& pipe, const std::vector<std::string>& paths) {
  std::vector<AssetID> ids;
  for (const std::string& p : paths)
    if (auto id = pipe.Lookup(p)) ids.push_back(*id);
  if (ids.empty()) return {};
  return pipe.Reimport(ids);
}

void Batch::Merge(const Batch& other) {
  Imported.insert(Imported.end(), other.Imported.begin(), other.Imported.end());
  Removed.insert(Removed.end(), other.Removed.begin(), other.Removed.end());
  Retry.insert(Retry.end(), other.Retry.begin(), other.Retry.end());
  // The lists above are appended with duplicates kept, while a later error replaces an earlier one
  // for the same id. The other batch must be a different object, since a vector cannot insert its
  // own range.
  for (const auto& [id, err] : other.Failed) Failed[id] = err;
}

}  // namespace vorn::project::refactor
