/*
 * Opens the asset pipeline of a project, answers questions about its assets and closes it again.
 * Open prepares the cache folder, takes the index lock, refuses to go on while a source
 * transaction is pending, and then loads the saved index, graves and keys in that order. Without
 * the lock the pipeline is shared: it still answers queries, but saveIndex writes nothing and the
 * meta mode stays at Audit. Public queries take mu_ for reading and hand over to lower-case
 * helpers that take no lock, so code already holding mu_ calls the helpers. Close saves the index
 * before it gives the lock back.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/journal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/engine/res/res.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/project/project.hpp"
#include "vorn/vfs/tree.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
namespace vlog = vorn::core::log;
using errs::F;

namespace pd = pipedetail;

namespace opendetail {

// The length test asks for at least one character between the six of the prefix and the four of
// the suffix, so ".vorn-.tmp" is left alone. The lock's own temporary files, such as
// ".vorn-lock123.tmp", match as well.
bool isWriterTemp(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  return name.size() > 10 && name.starts_with(".vorn-") && name.ends_with(".tmp");
}

// Removes the temporary files that writers of the cache leave when they are killed
// between creating and renaming them: the artifacts' folders and the cache's own files.
// Only the holder of the index lock writes there, so every such file found by a new
// holder belongs to a writer that is gone. Returns how many were removed.
int removeDeadWriters(const std::string& cacheDir) {
  namespace fs = std::filesystem;
  int n = 0;
  std::error_code ec;
  // Errors go into a local code instead of being thrown, so a file that cannot be removed is
  // merely not counted and the walk goes on.
  auto drop = [&](const fs::directory_entry& e) {
    std::error_code rec;
    if (isWriterTemp(e.path()) && e.is_regular_file(rec) && fs::remove(e.path(), rec)) ++n;
  };
  // The cache folder is read one level deep and its artifacts folder at every depth. An error ends
  // only the loop it occurs in.
  for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) drop(*it);
  ec.clear();
  for (fs::recursive_directory_iterator it(pd::JoinPath(cacheDir, "artifacts"), ec), end; !ec && it != end;
       it.increment(ec))
    drop(*it);
  return n;
}

}  // namespace opendetail

// cacheDir_ is computed from root_, not from the moved-from parameter, so root_ must stay declared
// before it in the class.
Pipeline::Pipeline(std::string root, std::shared_ptr<ImporterRegistry> reg, std::shared_ptr<vlog::Logger> log)
    : root_(std::move(root)),
      cacheDir_(pd::JoinPath(pd::JoinPath(root_, ".vorn"), "cache")),
      imps_(std::move(reg)),
      log_(log ? std::move(log) : vlog::Nop(), "asset"),
      watcher_(std::make_shared<PollWatcher>()),
      index_(std::make_unique<asset::Index>()) {
  for (const char* r : {"assets", "scenes", "scripts", "prefabs"}) roots_.push_back(pd::JoinPath(root_, r));
}

// Only the watches are stopped here. Saving the index and releasing the lock are left to Close.
Pipeline::~Pipeline() { stopWatches(); }

// The list is swapped out under watchMu_ and the stop functions run after it is released, so one
// that waits for a thread needing watchMu_ cannot deadlock. A second call finds an empty list,
// which lets both Close and the destructor call this.
void Pipeline::stopWatches() {
  std::vector<StopFunc> running;
  {
    std::lock_guard l(watchMu_);
    running.swap(watches_);
  }
  for (auto& stop : running) stop();
}

errs::Result<std::shared_ptr<Pipeline>> Open(const project::Project* p, std::shared_ptr<ImporterRegistry> reg,
                                             std::shared_ptr<vlog::Logger> log, const Options& opt) {
  if (!p) return std::unexpected(errs::New("asset.no_project", "pipeline needs a project"));
  if (!reg) reg = NewImporterRegistry();
  std::shared_ptr<Pipeline> pl(new Pipeline(p->Root, std::move(reg), std::move(log)));
  std::error_code ec;
  std::filesystem::create_directories(pd::JoinPath(pl->cacheDir_, "artifacts"), ec);
  if (ec)
    return std::unexpected(
        errs::Wrap("vfs.io", "cannot create the artifact cache", errs::Plain(pl->cacheDir_ + "/artifacts: " + ec.message())));
  auto fs = vfs::New({vfs::Mount{.Scheme = "cache", .Root = pl->cacheDir_, .ReadOnly = false, .Source = nullptr}});
  if (!fs) return std::unexpected(fs.error());
  pl->artifacts_ = std::shared_ptr<vfs::FS>(std::move(*fs));

  // Device and inode identify the folder itself rather than its name. stat follows links, so for a
  // linked root the target is recorded.
  struct ::stat st {};
  if (::stat(pl->root_.c_str(), &st) != 0)
    return std::unexpected(errs::Wrap("vfs.io", "cannot identify project root", errs::Plain(pl->root_ + ": " + std::strerror(errno))));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(errs::New("vfs.bad_path", "project root is not a directory"));
  pl->rootDev_ = uint64_t(st.st_dev);
  pl->rootIno_ = uint64_t(st.st_ino);

  // A caller that already holds the lock passes its release function in opt.Held, and the pipeline
  // calls it from then on. Failures above this line return without calling it.
  auto [release, owned] = opt.Held ? std::pair<std::function<void()>, bool>{opt.Held, true}
                                    : AcquireIndexLock(pl->cacheDir_);
  // Stored even when the lock was not obtained: AcquireIndexLock then returns a function that does
  // nothing, so the failure path below can call it without a check.
  pl->unlock_ = release;
  if (!owned) {
    pl->mode_ = MetaMode::Audit;
    pl->shared_ = true;
    const char* msg = "another process holds the asset index, .meta files and the index are read-only here";
    const std::string lock = pd::JoinPath(pl->cacheDir_, "index.lock");
    if (opt.ExpectShared)
      pl->log_.Debug(msg, F("lock", lock));
    else
      pl->log_.Warn(msg, F("lock", lock), F("clear", LockAdvice(pl->cacheDir_)));
  }
  // This comes before any clean-up or loading and applies to shared pipelines too. The lock must
  // be given back by hand here, because the destructor does not do it.
  if (auto ok = pl->requireNoPendingSourceRecovery(); !ok) {
    std::exchange(pl->unlock_, nullptr)();
    return std::unexpected(ok.error());
  }
  if (owned)
    if (int n = opendetail::removeDeadWriters(pl->cacheDir_); n > 0)
      pl->log_.Info("removed temporary files of an interrupted import", F("files", n));

  // With a missing or unreadable file the empty index from the constructor stays. restoreKey then
  // rejects every saved key, as it finds no entry for it, so the assets are imported anew.
  if (auto bytes = pd::ReadWhole(pd::JoinPath(pl->cacheDir_, "index.vntext"))) {
    auto idx = asset::ReadIndex(*bytes, "index.vntext");
    if (!idx)
      pl->log_.Warn("asset index is unreadable, rebuilding", F("err", idx.error()));
    else
      *pl->index_ = std::move(*idx);
  }
  pl->loadGraves();
  // This only fills savedKeys_; restoreKeys later checks each key against the index and the
  // artifact files before a record gets it.
  pl->loadKeys();
  return pl;
}

// Takes no lock itself. Close sets closed_ under mu_, so callers need to hold mu_.
errs::Status Pipeline::requireOpen() const {
  if (closed_) return std::unexpected(errs::New("asset.closed", "the asset pipeline is closed"));
  return {};
}

errs::Status Pipeline::requireNoPendingSourceRecovery() const {
  // The caller is part of this pipeline's own running transaction.
  if (journal_) return {};
  // lstat does not follow links, so even a dangling link counts as pending. Only ENOENT lets the
  // caller go on; any other error refuses, since a transaction could not be ruled out.
  const std::string active = pd::JoinPath(root_, ".vorn/source-transactions/active");
  struct ::stat st {};
  if (::lstat(active.c_str(), &st) == 0)
    return std::unexpected(errs::Plain(
        "a pending or interrupted source transaction needs attention; close other project processes and run 'vorn "
        "source-recovery status' for this project"));
  if (errno != ENOENT)
    return std::unexpected(errs::Plain("cannot inspect source recovery: " + active + ": " + std::strerror(errno)));
  return {};
}

// Null is ignored, so the watcher from the constructor stays. No lock is taken and running watches
// are not moved over, so call this before watching starts.
void Pipeline::SetWatcher(std::shared_ptr<pipeline::Watcher> w) {
  if (w) watcher_ = std::move(w);
}

// fn runs while mu_ is held for reading, so it must not call methods that lock mu_ again. The
// index is a copy that dies on return; the artifact store is the live one.
void Pipeline::ReadSnapshot(const std::function<void(const asset::Index&, vfs::FS&)>& fn) const {
  std::shared_lock l(mu_);
  asset::Index copy = index_->Clone();
  fn(copy, *artifacts_);
}

uint64_t Pipeline::Revision() const {
  std::shared_lock l(mu_);
  return rev_;
}

std::pair<AssetID, bool> Pipeline::Lookup(std::string_view path) const {
  std::shared_lock l(mu_);
  return lookup(path);
}

std::pair<std::string, bool> Pipeline::PathOf(const AssetID& id) const {
  std::shared_lock l(mu_);
  return pathOf(id);
}

std::vector<AssetID> Pipeline::Dependents(const AssetID& id) const {
  std::shared_lock l(mu_);
  return dependents(id);
}

// "assets/hero.png#idle" is split at the first '#': the record is found by "assets/hero.png" and
// its sub-asset by "idle".
std::pair<AssetID, bool> Pipeline::lookup(std::string_view path) const {
  if (size_t hash = path.find('#'); hash != std::string_view::npos) {
    auto it = byPath_.find(path.substr(0, hash));
    if (it == byPath_.end()) return {AssetID{}, false};
    std::string_view name = path.substr(hash + 1);
    for (const auto& s : it->second->subs)
      if (s.name == name) return {s.id, true};
    return {AssetID{}, false};
  }
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return {AssetID{}, false};
  return {it->second->id, true};
}

// The reverse of lookup: a sub-asset's ID leads through subs_ to its source's record, whose list
// supplies the name after the '#'.
std::pair<std::string, bool> Pipeline::pathOf(const AssetID& id) const {
  if (auto it = byID_.find(id); it != byID_.end()) return {it->second->path, true};
  if (auto it = subs_.find(id); it != subs_.end())
    for (const auto& s : it->second->subs)
      if (s.id == id) return {it->second->path + "#" + s.name, true};
  return {"", false};
}

// Direct dependents only, found by scanning all records: if A depends on B and B on C, asking for
// C gives B but not A.
std::vector<AssetID> Pipeline::dependents(const AssetID& id) const {
  std::vector<AssetID> out;
  for (const auto& [rid, r] : byID_)
    if (std::find(r->deps.begin(), r->deps.end(), id) != r->deps.end()) out.push_back(rid);
  return out;
}

errs::Result<Bytes> Pipeline::read(std::string_view path) const {
  constexpr std::string_view kEngine = "engine://";
  if (path.size() > kEngine.size() && path.starts_with(kEngine)) {
    // The engine's shader library lives with the render resources, the rest in the
    // engine's own files.
    if (auto r = render::res::Find(path.substr(kEngine.size()))) return Bytes(r->begin(), r->end());
    auto b = engine::res::Files().ReadFile(path.substr(kEngine.size()));
    if (!b) return std::unexpected(b.error());
    return Bytes(b->begin(), b->end());
  }
  auto s = pd::ReadConfined(root_, path);
  if (!s) return std::unexpected(s.error());
  return Bytes(s->begin(), s->end());
}

// A failed index write returns before the keys are touched. A failed key write is only logged,
// since lost keys cost repeated imports but leave the index valid.
errs::Status Pipeline::saveIndex() {
  if (shared_) return {};
  const std::string text = asset::WriteIndex(*index_);
  if (auto ok = project::WriteAtomic(pd::JoinPath(cacheDir_, "index.vntext"), text); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot write the asset index", ok.error()));
  // Only after the index: keys never describe a newer import than the index does.
  if (auto ok = saveKeys(); !ok) log_.Warn("cannot write the import keys", F("err", ok.error()));
  return {};
}

void Pipeline::Close() {
  // Before the lock: a watch thread may be importing under it.
  stopWatches();
  std::unique_lock l(mu_);
  // A repeated call ends here. On the first, a failed save is ignored so that the lock is still
  // released.
  if (closed_) return;
  (void)saveIndex();
  // Nothing writes .meta files, artifacts or the index once the lock is gone.
  closed_ = true;
  if (auto u = std::exchange(unlock_, nullptr)) u();
}

std::string Pipeline::abs(std::string_view rel) const { return pd::JoinPath(root_, rel); }

// The '/' test keeps sibling folders apart: with root "/p/game", "/p/game/assets/a.png" becomes
// "assets/a.png" while "/p/game2/a.png" comes back unchanged.
std::string Pipeline::rel(const std::string& a) const {
  if (a.size() > root_.size() && a.starts_with(root_) && a[root_.size()] == '/') return a.substr(root_.size() + 1);
  return a;
}

// Lists sources in byPath_, not their sub-assets. Reported is set when the record's error equals
// its group's error and that one was already reported.
std::vector<AssetInfo> Pipeline::Assets() const {
  std::shared_lock l(mu_);
  std::vector<AssetInfo> out;
  out.reserve(byPath_.size());
  for (const auto& [path, r] : byPath_) {
    AssetInfo a{.ID = r->id, .Path = path, .Name = AssetName(path), .Kind = "", .Importer = "", .Error = r->err,
                .Reported = !r->err.empty() && r->groupReported && r->err == r->groupErr};
    if (auto e = index_->Lookup(r->id)) a.Kind = e->Kind;
    if (r->importer) a.Importer = r->importer->ID();
    out.push_back(std::move(a));
  }
  return out;
}


void Pipeline::SetMetaMode(pipeline::MetaMode m) {
  std::unique_lock l(mu_);
  // A shared pipeline keeps Audit, because another process owns the .meta files.
  if (!shared_) mode_ = m;
}

MetaMode Pipeline::MetaMode() const {
  std::shared_lock l(mu_);
  return mode_;
}

// Both values are copied under one lock, so the revision belongs to the list returned with it.
std::pair<std::vector<MetaIssue>, uint64_t> Pipeline::MetaIssues() const {
  std::shared_lock l(mu_);
  return {issues_, issueRev_};
}


AssetID DerivedID(std::string_view path) { return pd::DigestID("vorn.meta/", path); }

// Only a dot after the last slash counts: "assets/a.tar.gz" gives "assets/a.tar", while
// "scenes/v1.2/main" stays whole. restoreKey matches sub-asset names by this result plus "/", so a
// change here would stop it from finding entries in saved indexes.
std::string AssetName(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) path = path.substr(0, dot);
  return std::string(path);
}

// Atlas pages and textures share an extension, so the kind cannot be told from the file name
// alone. Unknown kinds get ".bin".
std::string_view ArtifactExt(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> kExts[] = {
      {"anim", ".vnan"},       {"animctrl", ".vnct"}, {"atlaspage", ".vntex"}, {"audio", ".vnau"},
      {"data", ".vndata"},     {"mesh", ".vnms"},     {"prefab", ".vnprefab"}, {"scene", ".vnscene"},
      {"script", ".vnsb"},     {"spriteregion", ".vnreg"}, {"table", ".vntable"}, {"texture", ".vntex"},
  };
  for (const auto& [k, e] : kExts)
    if (k == kind) return e;
  return ".bin";
}

}  // namespace vorn::asset::pipeline
