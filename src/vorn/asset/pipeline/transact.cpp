// Source transactions: a list of file edits written as one journalled change, imported
// at once, and either committed whole or put back whole.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/journal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace sd = srcdetail;
using Content = std::optional<std::string>;

// State of one transaction, kept on the stack of applySources and handed to its helpers. The root
// pointer borrows that function's handle, and published runs parallel to edits.
struct Pipeline::txState {
  const sd::Root* root = nullptr;
  std::vector<SourceEdit> edits;
  // The first callerCount edits are the caller's, in the caller's order; the .meta edits that
  // applySources adds come after them.
  size_t callerCount = 0;
  bool undo = false;
  bool fingerprint = false;
  // True for an edit whose replacement succeeded; rollback uses it to know which content to expect
  // on disk.
  std::vector<bool> published;
  std::set<std::string> aux;
  // The index as it was before the import, put back when a rollback ends in a conflict.
  asset::Index snapshot;

  // The two accessors hide the direction. With Before "a" and After "b", a normal run expects "a"
  // on disk and writes "b"; an undo expects "b" and writes "a".
  const Content& current(const SourceEdit& e) const { return undo ? e.After : e.Before; }
  const Content& target(const SourceEdit& e) const { return undo ? e.Before : e.After; }
};

namespace transact_detail {

// None equals none, so a fingerprint guard, which carries no content, counts as a no-op. None and
// an empty string differ, so creating an empty file does not.
bool noop(const SourceEdit& e) { return e.Before == e.After; }

// Cuts the five characters of ".meta", so "a/hero.png.meta" and "a/hero.png" give the same key and
// are imported as one change.
std::string sourceOf(std::string_view path) {
  return std::string(path.ends_with(".meta") ? path.substr(0, path.size() - 5) : path);
}

errs::Error wrapped(const std::string& text, const errs::Error& cause) {
  return errs::Plain(text + ": " + cause.Text(), cause);
}

// Ignores case so that a name such as "hero.png.META" cannot pass as an auxiliary file or as a
// guarded source.
bool metaPathAnyCase(std::string_view p) {
  if (p.size() < 5) return false;
  return vorn::core::strs::EqualFoldASCII(p.substr(p.size() - 5), ".meta");
}

sd::Fingerprint toFp(const SourceFingerprint& f) { return sd::Fingerprint{.Exists = f.Exists, .Size = f.Size, .SHA256 = f.SHA256}; }

}  // namespace transact_detail

namespace td = transact_detail;

// An importer may raise or lower the 16 MiB default, but not beyond 64 MiB: an offer of 32 MiB
// stands, 100 MiB becomes 64, and zero or less falls back to 16. Metadata and paths without an
// importer keep the default.
int64_t Pipeline::editLimit(std::string_view path) const {
  if (!imps_ || path.ends_with(".meta")) return sd::kSourceLimit;
  auto imp = imps_->ForPath(path);
  if (!imp) return sd::kSourceLimit;
  const int64_t v = imp->Offered().SourceEditLimit;
  if (v <= 0) return sd::kSourceLimit;
  return std::min(v, sd::kLargeLimit);
}

errs::Result<Content> Pipeline::sourceBytes(const sd::Root& r, std::string_view path) const {
  return sd::SourceBytesLimit(r, path, editLimit(path));
}

errs::Result<Content> Pipeline::SourceBytes(std::string_view path) const {
  auto r = sd::Root::Open(root_);
  if (!r) return std::unexpected(r.error());
  return sourceBytes(*r, path);
}

// The limit must lie between 0 and 256 MiB. The shared lock keeps a transaction from publishing
// while the file is hashed, and a pending recovery is refused because the sources may then be half
// of an edit.
errs::Result<SourceFingerprint> Pipeline::FingerprintSource(std::string_view path, int64_t limit) const {
  if (limit < 0 || limit > sd::kGuardLimit)
    return std::unexpected(errs::Plain("source fingerprint needs a context and a bounded limit"));
  std::shared_lock l(mu_);
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return std::unexpected(ok.error());
  auto r = sd::Root::Open(root_);
  if (!r) return std::unexpected(r.error());
  auto fp = sd::FingerprintOf(*r, path, limit);
  if (!fp) return std::unexpected(fp.error());
  return SourceFingerprint{.Exists = fp->Exists, .Size = fp->Size, .SHA256 = fp->SHA256};
}

// ApplySources calls the hook while it holds mu_ exclusively, so the hook must not call a method
// that takes mu_ again.
void Pipeline::SetSourceCheckpoint(std::function<void(std::string_view, std::string_view)> fn) {
  std::unique_lock l(mu_);
  checkpoint_ = std::move(fn);
}

errs::Status Pipeline::CheckSourceRecovery() const {
  std::shared_lock l(mu_);
  return requireNoPendingSourceRecovery();
}

// Runs fn under the exclusive lock, so it cannot overlap a transaction; for the same reason fn
// must not call a method that locks mu_. An empty callback is refused before the lock is taken.
errs::Status Pipeline::GuardSourceWrite(const std::function<errs::Status()>& fn) {
  if (!fn) return std::unexpected(errs::Plain("source write needs an active pipeline and callback"));
  std::unique_lock l(mu_);
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return ok;
  return fn();
}

// For a fingerprint edit, want is ignored and the expected size serves as the read bound, so a
// file that has grown is reported as an error, not as false. Other edits are compared byte by
// byte.
errs::Result<bool> Pipeline::contentMatches(txState& tx, const SourceEdit& e, const Content& want) const {
  if (e.Fingerprint) {
    auto fp = sd::FingerprintOf(*tx.root, e.Path, e.Fingerprint->Size);
    if (!fp) return std::unexpected(fp.error());
    return *fp == td::toFp(*e.Fingerprint);
  }
  auto got = sourceBytes(*tx.root, e.Path);
  if (!got) return std::unexpected(got.error());
  // Compares optionals: a missing file matches only none, never an empty string.
  return *got == want;
}

// Succeeds at once when no edit has a fingerprint, so applySources and rollback can call it for
// ordinary transactions too.
errs::Status Pipeline::checkGuard(txState& tx) const {
  for (const auto& e : tx.edits) {
    if (!e.Fingerprint) continue;
    auto m = contentMatches(tx, e, std::nullopt);
    if (!m) return std::unexpected(td::wrapped("cannot check fingerprint for " + e.Path, m.error()));
    if (!*m) return std::unexpected(errs::Plain(e.Path + " changed since this edit was prepared"));
  }
  return {};
}

// Needs mu_ held. Turns anything short of a complete import into an error, so that the caller can
// roll back instead of committing a partly imported edit.
errs::WithPartial<std::optional<Batch>> Pipeline::txImport(txState& tx,
                                                                const std::map<std::string, ChangeKind>& changes) {
  // Reached when only auxiliary files were written, or when a rollback restored nothing.
  if (changes.empty()) return {Batch{}, errs::Error()};
  std::vector<Change> list;
  for (const auto& [p, k] : changes) list.push_back(Change{.Path = p, .Kind = k});
  auto [batch, err] = applyChangesLocked(list);
  if (err) return {std::nullopt, td::wrapped("source transaction import", err)};
  auto exists = [&](const std::string& p) {
    struct ::stat st {};
    return tx.root->Lstat(p, st) == 0;
  };
  // No batch is acceptable only when every changed path is gone; a path that still exists should
  // have been refreshed.
  if (!batch) {
    for (const auto& [p, k] : changes)
      if (exists(p)) return {std::nullopt, errs::Plain("could not refresh " + p)};
    return {Batch{}, errs::Error()};
  }
  std::vector<std::pair<std::string, errs::Error>> failed;
  for (const auto& [id, e] : batch->Failed) failed.emplace_back(id.String(), e);
  // Sorted by id text, so the joined error reads the same whatever order Failed iterates in.
  std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<errs::Error> fails;
  for (const auto& [id, e] : failed)
    fails.push_back(e ? td::wrapped("asset " + id + " import failed", e) : errs::Plain("asset " + id + " import failed"));
  // A retry counts as a failure, because the transaction must not be committed with an import
  // still outstanding.
  for (const auto& id : batch->Retry) fails.push_back(errs::Plain("asset " + id.String() + " needs retry after an unstable import"));
  if (auto j = errs::Join(std::move(fails))) return {std::nullopt, j};
  // An import can report no failure and still leave a file out of the index; a path that is gone
  // may be missing from it.
  for (const auto& [p, k] : changes)
    if (!byPath_.contains(p) && exists(p)) return {std::nullopt, errs::Plain(p + " was not indexed")};
  return {std::move(*batch), errs::Error()};
}

// The edits are also output: a successful run stores in them the .meta text that the import left
// on disk.
errs::WithPartial<std::optional<Batch>> Pipeline::ApplySources(std::vector<SourceEdit>& edits, bool undo) {
  std::unique_lock l(mu_);
  return applySources(edits, undo);
}

// Needs mu_ held exclusively. Checks all edits, adds missing .meta edits, starts the journal,
// writes file by file, imports, verifies the disk and commits. Errors before the journal starts
// return directly, since nothing was written; later ones go through rollback, except a failed
// completion record.
errs::WithPartial<std::optional<Batch>> Pipeline::applySources(std::vector<SourceEdit>& edits, bool undo) {
  auto fail = [](errs::Error e) { return errs::WithPartial<std::optional<Batch>>{std::nullopt, std::move(e)}; };
  if (auto ok = requireOpen(); !ok) return fail(ok.error());
  if (shared_ || mode_ == pipeline::MetaMode::Audit) return fail(errs::Plain("asset index is read-only"));
  if (auto ok = requireNoPendingSourceRecovery(); !ok) return fail(ok.error());
  auto root = sd::Root::Open(root_);
  if (!root) return fail(root.error());
  txState tx;
  tx.root = &*root;
  tx.undo = undo;

  // A fingerprint transaction: one large source compared by its identity, and its .meta.
  const auto fpCount = std::count_if(edits.begin(), edits.end(), [](const SourceEdit& e) { return e.Fingerprint.has_value(); });
  if (fpCount > 0) {
    if (fpCount > 1) return fail(errs::Plain("a fingerprint transaction supports only one source guard"));
    if (edits.size() != 2) return fail(errs::Plain("a fingerprint transaction needs exactly one source and its metadata"));
    // The caller may pass the guard and its metadata in either order.
    const SourceEdit& g = edits[0].Fingerprint ? edits[0] : edits[1];
    const SourceEdit& m = edits[0].Fingerprint ? edits[1] : edits[0];
    // The guard holds no content and must name an existing file of at most 256 MiB, so the only
    // file such a transaction can write is the guard's own .meta.
    if (!g.ReadOnlyGuard || g.Auxiliary || !imps_ || td::metaPathAnyCase(g.Path) || g.Before || g.After ||
        !g.Fingerprint->Exists || g.Fingerprint->Size < 0 || g.Fingerprint->Size > sd::kGuardLimit ||
        m.Path != g.Path + ".meta" || m.Auxiliary || m.Fingerprint)
      return fail(errs::Plain("invalid read-only fingerprint transaction for " + g.Path));
    if (!imps_->ForPath(g.Path)) return fail(errs::Plain("no importer for fingerprint guard " + g.Path));
    for (const Content* c : {&m.Before, &m.After})
      if (*c && int64_t((*c)->size()) > editLimit(m.Path))
        return fail(errs::Plain(m.Path + " exceeds " + std::to_string(editLimit(m.Path)) + " bytes"));
    tx.fingerprint = true;
  }
  // Works on a copy, since .meta edits are appended below and the caller's list must stay
  // unchanged unless the transaction succeeds.
  tx.edits = edits;
  tx.callerCount = edits.size();

  std::set<std::string> seen;
  for (const auto& e : tx.edits) {
    if (e.Auxiliary) {
      // An auxiliary file is written without being reported to the import, so a path that an
      // importer, the index or metadata handling would claim is refused.
      if ((imps_ && imps_->ForPath(e.Path)) || td::metaPathAnyCase(e.Path) || byPath_.contains(e.Path))
        return fail(errs::Plain(e.Path + " cannot bypass an importer, indexed asset or metadata validation as an auxiliary file"));
      tx.aux.insert(e.Path);
    }
    // The checks expect one current and one target content per path; a second edit would find the
    // first one's result on disk.
    if (!seen.insert(e.Path).second) return fail(errs::Plain("duplicate source edit " + e.Path));
    if (e.ReadOnlyGuard && e.Before != e.After) return fail(errs::Plain("read-only source guard " + e.Path + " cannot request a write"));
    for (const Content* c : {&e.Before, &e.After})
      if (*c && int64_t((*c)->size()) > editLimit(e.Path))
        return fail(errs::Plain(e.Path + " exceeds " + std::to_string(editLimit(e.Path)) + " bytes"));
    // An early check that rejects a stale edit before a journal exists. It is repeated before each
    // write, as the file can still change.
    auto m = contentMatches(tx, e, tx.current(e));
    if (!m) return fail(m.error());
    if (!*m) return fail(errs::Plain(e.Path + " changed since this edit was prepared"));
  }

  // Every changed source brings its .meta: guarded when it exists, created for a new source.
  const size_t before = tx.edits.size();
  // The bound is the count before the loop, so the .meta edits appended here are not visited
  // themselves.
  for (size_t i = 0; i < before; ++i) {
    // A copy, because push_back below may reallocate the vector and leave a reference dangling.
    const SourceEdit e = tx.edits[i];
    if (e.Auxiliary || e.Path.ends_with(".meta") || td::noop(e)) continue;
    const std::string meta = e.Path + ".meta";
    auto imp = imps_ ? imps_->ForPath(e.Path) : nullptr;
    // Follows the direction of the run: undoing a deletion, with Before set and After none, also
    // creates the source.
    const bool creating = !tx.current(e) && tx.target(e);
    auto own = std::find_if(tx.edits.begin(), tx.edits.end(), [&](const SourceEdit& x) { return x.Path == meta; });
    if (own != tx.edits.end()) {
      // The caller's own .meta edit takes precedence, but an imported source may not be created
      // without metadata.
      if (creating && !tx.target(*own) && imp)
        return fail(errs::Plain(meta + " cannot remain absent when creating an imported source"));
      continue;
    }
    auto now = sourceBytes(*tx.root, meta);
    if (!now) return fail(now.error());
    // Before and After are equal, so publication writes nothing. The entry still puts the .meta in
    // the journal and under the checks, and lets rollback restore it if the import rewrites it.
    if (*now) {
      tx.edits.push_back(SourceEdit{.Path = meta, .Before = *now, .After = *now, .ReadOnlyGuard = false,
                                    .Fingerprint = std::nullopt, .Auxiliary = false});
    } else if (creating && imp) {
      const std::string fresh = MarshalSourceMeta(asset::NewSourceMeta(imp->ID(), imp->Version(), imp->Defaults()));
      SourceEdit add{.Path = meta, .Before = std::nullopt, .After = fresh, .ReadOnlyGuard = false,
                     .Fingerprint = std::nullopt, .Auxiliary = false};
      // Under undo the target is Before, so the fresh text moves there and After becomes none,
      // matching the file that does not exist yet.
      if (undo) std::swap(add.Before, add.After);
      tx.edits.push_back(std::move(add));
    }
  }
  // Returns before a journal is started, though the content checks above have already run.
  if (std::all_of(tx.edits.begin(), tx.edits.end(), td::noop)) return {Batch{}, errs::Error()};

  std::vector<sd::JournalEdit> jes;
  for (const auto& e : tx.edits)
    jes.push_back(sd::JournalEdit{.Path = e.Path, .Current = e.Fingerprint ? Content() : tx.current(e),
                                  .Target = e.Fingerprint ? Content() : tx.target(e),
                                  .Guard = e.Fingerprint ? std::optional(td::toFp(*e.Fingerprint)) : std::nullopt});
  // The journal has to exist before the first file is replaced; otherwise an interrupted run would
  // leave no record to recover from. Setting journal_ also sends metadata writes during the import
  // through it.
  auto j = sd::Journal::Start(*tx.root, jes);
  if (!j) return fail(j.error());
  journal_ = std::move(*j);
  journal_->Checkpoint = checkpoint_;
  journalRoot_ = tx.root;
  // Whatever way this returns, the transaction state goes with it.
  struct clearTx {
    Pipeline* p;
    // Declared after the root handle and therefore destroyed first, so journalRoot_ is cleared
    // before the handle it points to goes away.
    ~clearTx() {
      p->txMetas_.clear();
      p->txReadOnlyMetas_.clear();
      p->journal_.reset();
      p->journalRoot_ = nullptr;
    }
  } clear{this};
  auto hook = [&](std::string_view step, std::string_view path) {
    if (checkpoint_) checkpoint_(step, path);
  };
  hook("prepared", "");
  tx.snapshot = index_->Clone();
  for (const auto& e : tx.edits)
    if (e.Path.ends_with(".meta")) {
      // Holds the content each .meta should have at this moment. It starts as the target and is
      // updated by writeMetaInTransaction.
      txMetas_[e.Path] = tx.target(e);
      // In a fingerprint transaction every .meta is read-only for the import, so only the caller's
      // edit decides its text.
      txReadOnlyMetas_[e.Path] = e.ReadOnlyGuard || tx.fingerprint;
    }

  tx.published.assign(tx.edits.size(), false);
  std::map<std::string, ChangeKind> changes;
  // Each file is compared again right before its turn, no-ops included, so a change made since the
  // first check ends in a rollback and is not overwritten.
  for (size_t i = 0; i < tx.edits.size(); ++i) {
    const SourceEdit& e = tx.edits[i];
    if (auto ok = journal_->CheckDirectory(); !ok) return {std::nullopt, rollback(tx, ok.error(), true)};
    auto m = contentMatches(tx, e, tx.current(e));
    if (!m)
      return {std::nullopt,
              rollback(tx, td::wrapped(e.Path + " changed or cannot be checked before publication", m.error()), true)};
    if (!*m) return {std::nullopt, rollback(tx, errs::Plain(e.Path + " changed while this edit was being prepared"), true)};
    if (td::noop(e)) continue;
    if (tx.fingerprint) {
      if (auto ok = checkGuard(tx); !ok) return {std::nullopt, rollback(tx, ok.error(), true)};
      hook("fingerprint-checked", e.Path);
    }
    if (auto ok = journal_->CheckDirectory(); !ok) return {std::nullopt, rollback(tx, ok.error(), true)};
    // Hashing the guarded source and running the hook take time, so the .meta is compared once
    // more just before it is replaced.
    if (tx.fingerprint) {
      auto again = contentMatches(tx, e, tx.current(e));
      if (!again || !*again) return {std::nullopt, rollback(tx, errs::Plain(e.Path + " changed before publication"), true)};
    }
    // Passes conflict as false: a failed write alone does not mean that someone else changed a
    // file, so rollback may restore and import again.
    if (auto ok = sd::ReplaceSource(*tx.root, e.Path, tx.target(e)); !ok)
      return {std::nullopt, rollback(tx, ok.error(), false)};
    tx.published[i] = true;
    hook("published", e.Path);
    // A source and its .meta share one key, and the edit published later sets the kind. Auxiliary
    // files are left out of the import.
    if (!tx.aux.contains(e.Path)) changes[td::sourceOf(e.Path)] = tx.target(e) ? ChangeModified : ChangeRemoved;
  }

  if (auto ok = checkGuard(tx); !ok) return {std::nullopt, rollback(tx, ok.error(), true)};
  auto [batch, ierr] = txImport(tx, changes);
  if (ierr) return {std::nullopt, rollback(tx, ierr, false)};

  std::vector<Content> publishedMeta(tx.edits.size());
  for (size_t i = 0; i < tx.edits.size(); ++i) {
    const SourceEdit& e = tx.edits[i];
    auto tm = txMetas_.find(e.Path);
    // The import may have rewritten a .meta through writeMetaInTransaction, so the text recorded
    // there is expected, not the edit's target.
    const Content& want = tm != txMetas_.end() ? tm->second : tx.target(e);
    auto m = contentMatches(tx, e, want);
    if (!m)
      return {std::nullopt, rollback(tx, td::wrapped(e.Path + " changed or cannot be checked after import", m.error()), true)};
    if (!*m) return {std::nullopt, rollback(tx, errs::Plain(e.Path + " changed during import"), true)};
    if (e.Path.ends_with(".meta")) {
      // The second read supplies the exact bytes that are compared again below and handed back to
      // the caller.
      auto again = sourceBytes(*tx.root, e.Path);
      if (!again || *again != want)
        return {std::nullopt, rollback(tx, errs::Plain(e.Path + " changed while checking published metadata"), true)};
      publishedMeta[i] = *again;
    }
  }
  if (tx.fingerprint) {
    if (auto ok = checkGuard(tx); !ok) return {std::nullopt, rollback(tx, ok.error(), true)};
    // The guard check just above may have hashed a large file, so the metadata is compared a last
    // time before the commit.
    for (size_t i = 0; i < tx.edits.size(); ++i) {
      if (!tx.edits[i].Path.ends_with(".meta")) continue;
      auto m = contentMatches(tx, tx.edits[i], publishedMeta[i]);
      if (!m || !*m)
        return {std::nullopt, rollback(tx, errs::Plain(tx.edits[i].Path + " changed before transaction completion"), true)};
    }
  }
  // Example: the caller's After is "A" and the import rewrites it to "B". After becomes "B", so a
  // later undo finds the content it expects on disk. Added .meta edits lie beyond callerCount and
  // are not returned.
  for (size_t i = 0; i < tx.callerCount; ++i)
    if (edits[i].Path.ends_with(".meta")) (undo ? edits[i].Before : edits[i].After) = publishedMeta[i];
  // If the journal counts as finished, the commit stands and only cleanup failed, which is logged.
  // Otherwise the caller gets both the batch and an error, and the published files stay in place.
  if (auto ok = journal_->Finish(sd::Journal::State::Committed); !ok) {
    if (journal_->Finished()) {
      log_.Warn("source files were committed but recovery cleanup needs attention", F("err", ok.error()));
    } else {
      return {std::move(batch),
              td::wrapped("source files were published but their completion record failed; inspect source recovery "
                          "before continuing",
                          ok.error())};
    }
  }
  return {std::move(batch), errs::Error()};
}

// Puts files back in reverse order and returns the cause joined with whatever else went wrong.
// With conflict set, the old index is restored and nothing is imported; without it, the restored
// sources are imported again and verified before the journal is closed.
errs::Error Pipeline::rollback(txState& tx, errs::Error cause, bool conflict) {
  std::vector<errs::Error> errsList{std::move(cause)};
  // Any trouble while restoring turns the rollback into a conflict, even when it did not begin as
  // one.
  auto add = [&](errs::Error e) {
    errsList.push_back(std::move(e));
    conflict = true;
  };
  std::vector<std::string> restored;
  bool touched = std::any_of(tx.published.begin(), tx.published.end(), [](bool b) { return b; });
  bool untouchable = false;
  // If the guarded source has changed, no file is put back, because the old metadata may not
  // belong to the new source.
  if (auto ok = checkGuard(tx); !ok) {
    add(ok.error());
    untouchable = true;
  }
  // The decrement sits in the condition because k is unsigned: two edits are visited as 1 and 0,
  // and the loop stops without counting below zero.
  for (size_t k = tx.edits.size(); k-- > 0 && !untouchable;) {
    const SourceEdit& e = tx.edits[k];
    if (auto ok = journal_->CheckDirectory(); !ok) {
      add(ok.error());
      break;
    }
    // The guard was never written, so there is nothing to restore; a mismatch is only reported.
    if (e.Fingerprint) {
      auto m = contentMatches(tx, e, std::nullopt);
      if (!m || !*m) add(errs::Plain(e.Path + " changed during this edit; refusing recovery"));
      continue;
    }
    const bool pub = k < tx.published.size() && tx.published[k];
    Content expected;
    bool putBack = false;
    // A no-op .meta may have been rewritten by the import. With current "A" and recorded text "B",
    // "B" is expected on disk and "A" is put back; if the record still says "A", nothing is
    // written.
    if (pub || td::noop(e)) {
      auto tm = txMetas_.find(e.Path);
      expected = tm != txMetas_.end() ? tm->second : tx.target(e);
      putBack = pub || expected != tx.current(e);
    } else {
      expected = tx.current(e);
    }
    auto now = sourceBytes(*tx.root, e.Path);
    if (!now) {
      add(td::wrapped(e.Path + " changed or cannot be checked before rollback", now.error()));
      continue;
    }
    // Content that this transaction did not write belongs to someone else and is left alone.
    if (*now != expected) {
      add(errs::Plain(e.Path + " changed during this edit; refusing to overwrite it during rollback"));
      continue;
    }
    if (!putBack || *now == tx.current(e)) continue;
    // Set before the write is tried, so a failed attempt also keeps the journal open when the
    // rollback ends in a conflict.
    touched = true;
    if (tx.fingerprint) {
      if (auto ok = checkGuard(tx); !ok) {
        add(ok.error());
        break;
      }
      if (checkpoint_) checkpoint_("rollback-fingerprint-checked", e.Path);
      auto again = sourceBytes(*tx.root, e.Path);
      if (!again || *again != *now) {
        add(errs::Plain(e.Path + " changed before rollback; refusing to overwrite it"));
        continue;
      }
    }
    if (auto ok = sd::ReplaceSource(*tx.root, e.Path, tx.current(e)); !ok) {
      add(td::wrapped("cannot roll back " + e.Path, ok.error()));
      continue;
    }
    restored.push_back(e.Path);
    // Keeps the record in step with the disk, so it names the restored text and not the abandoned
    // one.
    if (auto tm = txMetas_.find(e.Path); tm != txMetas_.end()) tm->second = tx.current(e);
  }
  if (conflict) {
    *index_ = tx.snapshot.Clone();
    // Each affected asset loses its key and its group's key and gets an error text, so the
    // restored index does not present it as up to date.
    for (const auto& e : tx.edits) {
      auto it = byPath_.find(td::sourceOf(e.Path));
      if (it == byPath_.end()) continue;
      it->second->key.clear();
      it->second->err = "source changed during an edit; resolve the conflict and reimport";
      if (!it->second->group.empty()) groupKey_.erase(it->second->group);
    }
    ++rev_;
    if (auto ok = saveIndex(); !ok) errsList.push_back(ok.error());
    // Nothing of this transaction reached the disk: its journal has nothing to restore,
    // and leaving it would keep the project pending for a recovery with no work to do.
    if (!touched)
      if (auto ok = journal_->Finish(sd::Journal::State::Restored); !ok) errsList.push_back(ok.error());
    return errs::Join(std::move(errsList));
  }
  std::map<std::string, ChangeKind> changes;
  for (const auto& p : restored)
    if (!tx.aux.contains(p)) changes[td::sourceOf(p)] = ChangeModified;
  // The sources are back as they were; a re-import that fails (often the way the edit's
  // own import did) is reported, but it does not undo the rollback: once every file is
  // verified below, the journal has nothing left to restore.
  if (auto [b, err] = txImport(tx, changes); err)
    errsList.push_back(td::wrapped("the restored sources failed to import again", err));
  // Reads every file again, because the import above may have rewritten a .meta. On a mismatch the
  // journal stays unfinished, which keeps the recovery available.
  for (const auto& e : tx.edits) {
    auto m = contentMatches(tx, e, e.Fingerprint ? Content() : tx.current(e));
    if (!m || !*m) {
      errsList.push_back(errs::Plain(e.Path + " was not fully restored; source recovery is still available"));
      return errs::Join(std::move(errsList));
    }
  }
  if (auto ok = journal_->Finish(sd::Journal::State::Restored); !ok) errsList.push_back(ok.error());
  return errs::Join(std::move(errsList));
}

// While a journal is open, the write belongs to the running transaction and uses its root handle;
// otherwise the .meta is replaced directly through a newly opened one.
errs::Status Pipeline::writeMetaInTransaction(const std::string& metaRel, const std::string& text) {
  if (journal_) {
    if (auto ro = txReadOnlyMetas_.find(metaRel); ro != txReadOnlyMetas_.end() && ro->second)
      return std::unexpected(errs::New("asset.bad_meta", "the metadata of a read-only source guard cannot be rewritten",
                                       F("path", metaRel)));
    // The journal accepts the new text before it reaches the disk, so the file never holds content
    // the journal does not know. The record in txMetas_ follows last, so a failed write leaves the
    // old expectation in place.
    if (auto ok = journal_->Authorize(metaRel, text); !ok) return ok;
    if (auto ok = sd::ReplaceSource(*journalRoot_, metaRel, text); !ok) return ok;
    txMetas_[metaRel] = text;
    return {};
  }
  auto r = sd::Root::Open(root_);
  if (!r) return std::unexpected(r.error());
  return sd::ReplaceSource(*r, metaRel, text);
}

}  // namespace vorn::asset::pipeline
