/*
 * Turns file changes under a root directory into batches of reimports. A watcher such as
 * PollWatcher compares successive scans and hands the differences to its callback; the one from
 * Watch collects them in pending and pushes back the due time. Once no change has come for the
 * debounce period, the timer thread empties pending, runs ApplyChanges under mu_ and passes the
 * batch to onBatch. pmu_ guards pending and retries, the timer's own mutex guards due and stop,
 * and where both are held pmu_ is taken first.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace pd = pipedetail;
using watchClock = std::chrono::steady_clock;

namespace watch_detail {

struct fileState {
  int64_t size = 0;
  int64_t mtime = 0;  // nanoseconds since 1970
  bool operator==(const fileState&) const = default;
};
using treeState = std::map<std::string, fileState>;

// Walks the tree with an explicit stack of paths relative to root, where the empty string is root
// itself. A directory that cannot be opened adds no entries.
treeState scanTree(const std::string& root, const std::vector<std::string>& skip) {
  treeState out;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string relDir = std::move(stack.back());
    stack.pop_back();
    std::string dir = relDir.empty() ? root : pd::JoinPath(root, relDir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string relPath = relDir.empty() ? name : relDir + "/" + name;
      struct ::stat st {};
      // lstat does not follow links, so a link to a directory is recorded as a plain entry and
      // cannot lead the walk into a loop. An entry that vanished since readdir is passed over.
      if (::lstat(pd::JoinPath(root, relPath).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // skip is matched against the bare name at every depth. Names with a leading dot are left
        // out only for directories; such files are still recorded.
        if (name.starts_with(".") || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        stack.push_back(relPath);
        continue;
      }
      out[relPath] = fileState{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    ::closedir(d);
  }
  return out;
}

// A new path counts as modified. If a changed, b went away and c appeared, the result is a and c
// as modified, then b as removed.
std::vector<Change> diffTrees(const treeState& before, const treeState& now) {
  std::vector<Change> out;
  for (const auto& [p, s] : now)
    if (auto it = before.find(p); it == before.end() || !(it->second == s)) out.push_back(Change{p, ChangeModified});
  for (const auto& [p, s] : before)
    if (!now.contains(p)) out.push_back(Change{p, ChangeRemoved});
  return out;
}

// A background task that ends when its stop signal is raised.
struct task {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::thread th;

  // Only the first call joins; later ones return at once. Called from the task's own thread, as a
  // callback may do, it skips the join, since a thread cannot join itself.
  void Stop() {
    {
      std::lock_guard l(mu);
      if (stop) return;
      stop = true;
    }
    cv.notify_all();
    if (th.joinable() && th.get_id() != std::this_thread::get_id()) th.join();
  }
  ~task() {
    Stop();
    // Still joinable here means Stop could not join; destroying a joinable std::thread would
    // terminate the program.
    if (th.joinable()) th.detach();
  }
};

}  // namespace watch_detail

namespace wd = watch_detail;

errs::Result<StopFunc> PollWatcher::Start(const std::string& root, std::vector<std::string> skip, double interval,
                                          ChangeFunc onChange) {
  // The first scan runs before Start returns, so files already there are not reported and later
  // changes are compared with this state.
  auto state = wd::scanTree(root, skip);
  if (interval <= 0) interval = 0.1;
  auto t = std::make_shared<wd::task>();
  const auto period = std::chrono::duration_cast<watchClock::duration>(std::chrono::duration<double>(interval));
  // The thread gets a plain pointer. A shared one would keep the task alive from inside its own
  // thread, and dropping the last StopFunc would no longer end it.
  t->th = std::thread([t = t.get(), root, skip = std::move(skip), period, onChange = std::move(onChange),
                       state = std::move(state)]() mutable {
    auto next = watchClock::now() + period;
    for (;;) {
      {
        std::unique_lock l(t->mu);
        if (t->cv.wait_until(l, next, [&] { return t->stop; })) return;
      }
      next += period;
      auto now = wd::scanTree(root, skip);
      auto changes = wd::diffTrees(state, now);
      state = std::move(now);
      if (!changes.empty()) onChange(std::move(changes));
      // A scan slower than the period starts a new wait instead of a burst of late ones: with a
      // period of 0.1 s and next at 0.2, a scan ending at 0.35 moves next to 0.45.
      if (watchClock::now() > next) next = watchClock::now() + period;
    }
  });
  return StopFunc([t] { t->Stop(); });
}

// The state of one Watch, guarded by the pipeline's pmu_.
struct Pipeline::watchState {
  std::map<std::string, ChangeKind> pending;
  std::map<std::string, int> retries;
  watchClock::duration debounce{};
  // Empty while nothing is scheduled. It is accessed under timer.mu, not pmu_, because the timer
  // thread waits on it.
  std::optional<watchClock::time_point> due;
  std::function<void(Batch)> onBatch;
  wd::task timer;
};

errs::Result<StopFunc> Pipeline::Watch(double debounceSeconds, std::function<void(Batch)> onBatch) {
  {
    std::shared_lock l(mu_);
    if (auto ok = requireOpen(); !ok) return std::unexpected(ok.error());
  }
  if (debounceSeconds <= 0) debounceSeconds = 0.15;
  auto ws = std::make_shared<watchState>();
  ws->debounce = std::chrono::duration_cast<watchClock::duration>(std::chrono::duration<double>(debounceSeconds));
  ws->onBatch = std::move(onBatch);
  // Scheduling restarts the quiet period: the timer fires debounce after the last change.
  auto schedule = [this, w = ws.get()] {
    std::lock_guard l(pmu_);
    if (w->pending.empty()) return;
    {
      std::lock_guard tl(w->timer.mu);
      w->due = watchClock::now() + w->debounce;
    }
    w->timer.cv.notify_all();
  };
  auto fire = [this, w = ws.get(), schedule] {
    std::vector<Change> changes;
    {
      std::lock_guard l(pmu_);
      for (auto& [p, k] : w->pending) changes.push_back(Change{p, k});
      // pending is emptied and pmu_ released before the import, so changes arriving meanwhile
      // collect for the next pass.
      w->pending.clear();
    }
    auto [batch, err] = ApplyChanges(changes);
    if (err) log_.Error("import batch failed", F("err", err));
    if (!batch) return;
    if (!batch->Retry.empty()) {
      {
        std::lock_guard l(pmu_);
        for (const auto& id : batch->Retry) {
          auto [path, found] = PathOf(id);
          // A path is queued again at most five times; the count starts over once an import of
          // that source succeeds.
          if (!found || w->retries[path] >= 5) continue;
          ++w->retries[path];
          w->pending[path] = ChangeModified;
        }
      }
      schedule();
    }
    {
      std::lock_guard l(pmu_);
      for (const auto& e : batch->Imported) w->retries.erase(e.Source);
    }
    // Runs on the timer thread after ApplyChanges has released mu_, with pmu_ free as well.
    if (!batch->Empty() && w->onBatch) w->onBatch(std::move(*batch));
  };
  ws->timer.th = std::thread([w = ws.get(), fire] {
    for (;;) {
      {
        std::unique_lock l(w->timer.mu);
        for (;;) {
          if (w->timer.stop) return;
          if (!w->due) {
            w->timer.cv.wait(l);
            continue;
          }
          if (watchClock::now() >= *w->due) break;
          w->timer.cv.wait_until(l, *w->due);
        }
        // Cleared before fire, so a change that arrives during the import sets a new due time and
        // is not lost. The lock ends here too, because fire takes pmu_ and may schedule again.
        w->due.reset();
      }
      fire();
    }
  });
  auto onChange = [this, w = ws.get(), schedule](std::vector<Change> changes) {
    {
      std::lock_guard l(pmu_);
      for (auto& c : changes) {
        std::string p = std::move(c.Path);
        // A change to a metadata file counts as one to its source: "a.png.meta" becomes "a.png".
        // Several changes to one path collapse into the latest kind.
        if (p.size() > 4 && p.ends_with(".meta")) p.resize(p.size() - 5);
        w->pending[p] = c.Kind;
      }
    }
    schedule();
  };
  // Polls at half the debounce but not below 0.05 s: the default 0.15 gives 0.075.
  auto stopWatcher = watcher_->Start(root_, {".vorn", ".git", "exports", "native"},
                                     std::max(0.05, debounceSeconds / 2), onChange);
  if (!stopWatcher) {
    ws->timer.Stop();
    return std::unexpected(stopWatcher.error());
  }
  // The watcher stops first, so that it does not feed a timer that has already ended. Holding ws
  // here keeps the state alive for the callbacks, which have only plain pointers to it.
  StopFunc stopAll([ws, stop = *stopWatcher] {
    stop();
    ws->timer.Stop();
  });
  {
    std::lock_guard l(watchMu_);
    watches_.push_back(stopAll);
  }
  return stopAll;
}

errs::WithPartial<std::optional<Batch>> Pipeline::ApplyChanges(const std::vector<Change>& changes) {
  std::unique_lock l(mu_);
  return applyChangesLocked(changes);
}

errs::WithPartial<std::optional<Batch>> Pipeline::applyChangesLocked(const std::vector<Change>& changes) {
  std::set<AssetID> affected;
  // Dependents are collected from the records before scan and again after it, so one known only on
  // either side is still reimported.
  for (const auto& c : changes)
    if (auto it = byPath_.find(c.Path); it != byPath_.end())
      for (const auto& d : dependents(it->second->id)) affected.insert(d);
  auto sc = scan();
  if (!sc) return {std::nullopt, sc.error()};
  // A salt can draw on assets outside the recorded dependencies, so any change at all puts these
  // importers' assets up for a new key.
  if (!changes.empty())
    for (const auto& [id, r] : byID_)
      if (r->importer && r->importer->Offered().CacheSalt) affected.insert(id);
  std::vector<AssetID> removed;
  for (const auto& c : changes) {
    auto it = byPath_.find(c.Path);
    if (it == byPath_.end()) continue;
    if (c.Kind == ChangeRemoved) {
      removed.push_back(it->second->id);
      continue;
    }
    affected.insert(it->second->id);
    for (const auto& d : dependents(it->second->id)) affected.insert(d);
  }
  // No batch and no error means there was nothing to do. Stale entries alone are enough to go on
  // to importIDs, even with no ids.
  if (affected.empty() && sc->Removed.empty() && removed.empty() && stale_.empty()) return {std::nullopt, errs::Error()};
  std::map<AssetID, errs::Error> reloadFails;
  for (const auto& c : changes) {
    auto it = byPath_.find(c.Path);
    if (it == byPath_.end()) continue;
    // An asset whose metadata cannot be reloaded is kept out of the import and reported in Failed;
    // the text in err also makes verifyCurrent refuse it.
    if (auto ok = reloadMetadata(*it->second); !ok) {
      reloadFails[it->second->id] = ok.error();
      it->second->err = ok.error().Text();
    }
  }
  std::vector<std::shared_ptr<record>> recs;
  for (const auto& id : affected)
    if (auto it = byID_.find(id); it != byID_.end() && !reloadFails.contains(id)) recs.push_back(it->second);
  // The set is ordered by id; sorting passes the assets on in path order.
  std::sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a->path < b->path; });
  std::vector<AssetID> ids;
  for (const auto& r : recs) ids.push_back(r->id);
  auto [batch, err] = importIDs(ids);
  if (batch) {
    for (auto& [id, e] : reloadFails) batch->Failed[id] = e;
    batch->Removed.insert(batch->Removed.end(), sc->Removed.begin(), sc->Removed.end());
    batch->Removed.insert(batch->Removed.end(), removed.begin(), removed.end());
  }
  return {std::move(batch), err};
}

}  // namespace vorn::asset::pipeline
