// Resolving a source transaction that a killed process or a conflict left behind: a
// finished one is only cleaned up, an unfinished one has every file put back to its
// content before the transaction, after proving nobody else changed any of them.
#include <algorithm>
#include <filesystem>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/journal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/project/project.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace sd = srcdetail;
namespace pd = pipedetail;

// Reports on a pending recovery for display. An empty optional means no journal is present, which
// is a success and not an error. No index lock is taken here, so the answer can be outdated by the
// time RestoreSourceRecovery runs; that function loads the journal again for itself.
errs::Result<std::optional<SourceRecovery>> SourceRecoveryStatus(const project::Project* p) {
  if (!p) return std::unexpected(errs::Plain("source recovery needs a project"));
  auto present = sd::JournalPresent(p->Root);
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::optional<SourceRecovery>();
  auto root = sd::Root::Open(p->Root);
  if (!root) return std::unexpected(root.error());
  auto j = sd::Journal::Load(*root);
  if (!j) return std::unexpected(j.error());
  SourceRecovery out;
  // An unprepared journal is answered before its id, state or entries are read, so ID and Paths
  // stay empty for the caller.
  if ((*j)->Unprepared()) {
    out.State = "unprepared";
    return std::optional(std::move(out));
  }
  out.ID = (*j)->ID();
  out.State = std::string(sd::StateName((*j)->GetState()));
  for (const auto& e : (*j)->Entries()) out.Paths.push_back(e.Path);
  return std::optional(std::move(out));
}

namespace recovery_detail {

// Whether a read-only entry's file still is what the transaction saw.
bool guardHolds(const sd::Root& r, const sd::JournalEntry& e) {
  // A file that is missing or can't be fingerprinted fails the guard just like a changed one. The
  // size is compared before the digest, which is turned into hex because the journal keeps it as
  // text.
  auto fp = sd::FingerprintOf(r, e.Path, e.GuardSize);
  return fp && fp->Exists && fp->Size == e.GuardSize && pd::HexOf(fp->SHA256) == e.Before.SHA256;
}

// The loops in restore reach a guard only at its own index, so this checks all of them at once:
// before each replacement and again before the journal is finished.
errs::Status recheckGuards(const sd::Root& r, const sd::Journal& j) {
  for (const auto& e : j.Entries())
    if (e.ReadOnly && !guardHolds(r, e)) return std::unexpected(errs::Plain(e.Path + " changed during recovery; refusing recovery"));
  return {};
}

// The limit for reading a backup follows the source's path, not the backup's own name.
int64_t boundOf(const std::string& path) { return path.ends_with(".meta") ? sd::kMetaLimit : sd::kLargeLimit; }

std::string backupPath(const std::string& name) { return std::string(sd::kActiveDir) + "/" + name; }

// Works in two passes. The first writes nothing, so a conflict found there leaves every source as
// it was. The second replaces files, and an error there returns before Finish, with the files
// restored so far left in place.
errs::Status restore(const sd::Root& r, sd::Journal& j, const sd::CheckpointFunc& hook) {
  if (j.Unprepared()) return j.RemoveUnprepared();
  // Any state but Prepared has nothing to put back, so only the journal's leftovers are cleaned
  // up.
  if (j.GetState() != sd::Journal::State::Prepared) return j.Cleanup();
  const bool guarded = std::any_of(j.Entries().begin(), j.Entries().end(), [](const auto& e) { return e.ReadOnly; });
  for (const auto& e : j.Entries()) {
    if (auto ok = j.CheckDirectory(); !ok) return ok;
    const errs::Error outside = errs::Plain(e.Path + " changed outside the interrupted transaction; refusing recovery");
    if (e.ReadOnly) {
      if (!guardHolds(r, e)) return std::unexpected(outside);
      continue;
    }
    // Backups are proven before the first write; finding a bad one halfway would leave the sources
    // partly restored.
    if (!e.Backup.empty()) {
      auto b = sd::ReadVerified(r, backupPath(e.Backup), boundOf(e.Path));
      if (!b || sd::SourceVersion::Of(*b) != e.Before)
        return std::unexpected(errs::Plain("source recovery backup is missing or changed: " + e.Path));
    }
    auto now = sd::RecoveryBytes(r, e.Path);
    // The current content must be a version the journal accepts for this path. Anything else was
    // written by somebody else and must not be lost.
    if (!now || !j.Allowed(e.Path, sd::SourceVersion::Of(*now))) return std::unexpected(outside);
  }
  if (hook) hook("recovery-validated", "");
  const auto& es = j.Entries();
  // Undoes the entries last to first. The test decrements before the body runs, so three entries
  // give k = 2, 1, 0 and an empty list gives no round.
  for (size_t k = es.size(); k-- > 0;) {
    const sd::JournalEntry& e = es[k];
    if (auto ok = j.CheckDirectory(); !ok) return ok;
    if (e.ReadOnly) {
      if (!guardHolds(r, e)) return std::unexpected(errs::Plain(e.Path + " changed during recovery; refusing recovery"));
      continue;
    }
    auto now = sd::RecoveryBytes(r, e.Path);
    if (!now || !j.Allowed(e.Path, sd::SourceVersion::Of(*now)))
      return std::unexpected(errs::Plain(e.Path + " changed during recovery; refusing to overwrite it"));
    // Already back at its old content, for instance after an earlier recovery that stopped midway,
    // so nothing is written.
    if (sd::SourceVersion::Of(*now) == e.Before) continue;
    if (auto ok = recheckGuards(r, j); !ok) return ok;
    if (guarded && hook) hook("recovery-fingerprint-checked", e.Path);
    sd::Content content;
    if (!e.Backup.empty()) {
      auto b = sd::ReadVerified(r, backupPath(e.Backup), boundOf(e.Path));
      if (!b || sd::SourceVersion::Of(*b) != e.Before)
        return std::unexpected(errs::Plain("source recovery backup changed: " + e.Path));
      content = std::move(*b);
    }
    if (auto ok = j.CheckDirectory(); !ok) return ok;
    // With guards in the journal, rechecking them and calling the hook takes time after the first
    // read, so the bytes are compared once more right before the replacement.
    if (guarded) {
      auto again = sd::RecoveryBytes(r, e.Path);
      if (!again || *again != *now)
        return std::unexpected(errs::Plain(e.Path + " changed before recovery publication; refusing to overwrite it"));
    }
    if (auto ok = sd::ReplaceSource(r, e.Path, content); !ok)
      return std::unexpected(errs::Plain("cannot restore " + e.Path + ": " + ok.error().Text(), ok.error()));
    if (hook) hook("recovery-restored", e.Path);
  }
  if (auto ok = recheckGuards(r, j); !ok) return ok;
  return j.Finish(sd::Journal::State::Restored);
}

}  // namespace recovery_detail

errs::Status RestoreSourceRecovery(const project::Project* p, std::function<void(std::string_view, std::string_view)> checkpoint) {
  if (!p) return std::unexpected(errs::Plain("source recovery needs a project"));
  // The lock lives in the cache folder, which a project that never opened lacks.
  std::error_code ec;
  std::filesystem::create_directories(pd::JoinPath(p->Root, ".vorn/cache"), ec);
  auto [release, owned] = AcquireIndexLock(pd::JoinPath(p->Root, ".vorn/cache"));
  // Releases the lock on every return, including the one for a lock not owned, so release must be
  // callable then too. Declared before root and j, it is destroyed after them.
  struct releaseLock {
    std::function<void()>& f;
    ~releaseLock() { f(); }
  } unlock{release};
  if (!owned) return std::unexpected(errs::Plain("close the editor and other project processes before source recovery"));
  auto root = sd::Root::Open(p->Root);
  if (!root) return std::unexpected(root.error());
  auto j = sd::Journal::Load(*root);
  if (!j) return std::unexpected(j.error());
  (*j)->Checkpoint = checkpoint;
  return recovery_detail::restore(*root, **j, checkpoint);
}

}  // namespace vorn::asset::pipeline
