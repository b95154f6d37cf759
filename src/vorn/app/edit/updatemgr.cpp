/*
 * Runs the update cycle as a state machine behind one mutex. Tick or a direct call starts Check; a
 * wanted release is kept and, in auto mode on an installed copy, goes straight on to Download,
 * whose file Install hands to the updater. Check and Download set busy_ under the lock, do the
 * slow work in a spawned task without it, and lock again to publish the result, so one of them
 * runs at a time. Install and Restore either ask for a relaunch or leave a command in a
 * process-wide slot for runAtExit.
 */
#include "vorn/app/edit/updatemgr.hpp"

#include <cstdlib>
#include <thread>

#include "vorn/i18n/i18n.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;
namespace prefs = vorn::editor::core::prefs;
using updateui::Phase;

namespace {

// The installer or restored program to start once `edit` ends, with the updater that
// starts it.
struct updateExitSlot {
  // A lock of its own, as runAtExit has no manager. Install takes it while holding mu_, so code
  // that holds it must not call into a manager.
  std::mutex mu;
  std::optional<update::Command> cmd;
  std::shared_ptr<updates::Updater> up;
};
updateExitSlot& updateExit() {
  static updateExitSlot slot;
  return slot;
}

// Integer division rounds toward zero, so a time before 1970 has to borrow a second: half a second
// before the epoch gives Unix 0 and Nano -500000000, which becomes Unix -1 and Nano 500000000.
update::Time updateTimeOf(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  update::Time out;
  out.Unix = ns / 1000000000;
  out.Nano = int32_t(ns % 1000000000);
  if (out.Nano < 0) {
    out.Nano += 1000000000;
    --out.Unix;
  }
  return out;
}

update::Policy updatePolicyOf(const prefs::Policy& p) {
  update::Policy u;
  u.Mode = p.Mode;
  u.Channel = p.Channel;
  u.Skipped = p.Skipped;
  // The count goes in unconverted, so this relies on the preferences keeping the time in whole
  // seconds.
  if (p.LastCheck) u.LastCheck = update::Time{.Unix = p.LastCheck->time_since_epoch().count(), .Nano = 0};
  return u;
}

prefs::Policy prefsPolicyOf(const update::Policy& u) {
  prefs::Policy p;
  p.Mode = u.Mode;
  p.Channel = u.Channel;
  p.Skipped = u.Skipped;
  // A zero time means no check so far and leaves the field empty. Dropping Nano loses nothing,
  // because Check stores whole seconds.
  if (!u.LastCheck.IsZero()) p.LastCheck = std::chrono::sys_seconds(std::chrono::seconds(u.LastCheck.Unix));
  return p;
}

errs::Error updateNotInstalled() {
  return errs::Plain(i18n::Tr("cli.update.not_installed",
                              "this copy of Vorn was not installed by its installer, install.sh or the AppImage, so "
                              "it cannot update itself; download the new version from the install page"));
}

}  // namespace

// Asks the updater once whether this copy can be replaced; Download, Install, Restore and
// CanRestore all go by that stored answer. Preferences that do not load leave the default policy
// in place.
updateManager::updateManager(std::string dir, std::shared_ptr<updates::Updater> up, Spawn spawn, Clock clock)
    : dir_(std::move(dir)), up_(std::move(up)), spawn_(std::move(spawn)), clock_(std::move(clock)) {
  if (!spawn_) spawn_ = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  if (auto loaded = prefs::Load(dir_); !loaded.Err) pol_ = updatePolicyOf(loaded.Value.Updates);
  auto [in, err] = up_->Installed();
  in_ = std::move(in);
  inErr_ = std::move(err);
  st_.Installable = !inErr_;
  st_.RolledBack = up_->RolledBack();
}

void updateManager::save() {
  if (dir_.empty()) return;
  // Only the policy is ours: the rest of the file is read as it is now and kept. A file
  // that cannot be read is left alone, and a failed write changes nothing we rely on.
  (void)prefs::Update(dir_, [&](prefs::Prefs& p) { p.Updates = prefsPolicyOf(pol_); });
}

void updateManager::Tick(std::chrono::system_clock::time_point now) {
  bool due = false;
  {
    std::lock_guard lk(mu_);
    // started_ is false on the first tick only, which lets that tick check even if the stored last
    // check is recent.
    due = !busy_ && pol_.Due(updateTimeOf(now), started_);
    started_ = true;
  }
  // Check locks mu_ itself, and the mutex is not recursive, so the call has to come after the
  // block. If another check starts in between, Check sees busy_ and returns.
  if (due) Check();
}

void updateManager::Check() {
  std::string channel;
  {
    std::lock_guard lk(mu_);
    if (busy_) return;
    busy_ = true;
    st_.Phase = Phase::Checking;
    st_.Err.clear();
    channel = pol_.Channel;
  }
  // self keeps the manager alive until the task ends, and channel is a copy, so SetChannel cannot
  // change it under the running check.
  spawn_([this, self = shared_from_this(), channel] {
    auto r = up_->Check(update::Context::Background(), channel);
    bool download = false;
    {
      std::lock_guard lk(mu_);
      busy_ = false;
      // Stamped before the result is looked at, so a failed check also counts and a feed that is
      // down is not asked again on the next tick.
      pol_.LastCheck = updateTimeOf(std::chrono::floor<std::chrono::seconds>(clock_()));
      save();
      if (!r) {
        st_.Phase = Phase::Failed;
        st_.Err = r.error().Text();
      } else if (pol_.Wants(&*r, up_->Running())) {
        rel_ = *r;
        st_.Phase = Phase::Available;
        st_.Version = r->Version;
        st_.Notes = r->Notes;
        download = pol_.Mode == "auto" && !inErr_;
      } else {
        // Nothing wanted: an earlier offer is not downloadable any more.
        rel_.reset();
        st_.Phase = Phase::UpToDate;
      }
    }
    // Outside the lock, since Download takes it, and after busy_ was cleared, or Download would
    // return at once.
    if (download) Download();
  });
}

void updateManager::Download() {
  update::Release rel;
  {
    std::lock_guard lk(mu_);
    if (!rel_ || busy_ || inErr_) return;
    busy_ = true;
    st_.Phase = Phase::Downloading;
    st_.Done = st_.Total = 0;
    rel = *rel_;
  }
  spawn_([this, self = shared_from_this(), rel] {
    // The progress callback locks mu_, so calling Fetch with the lock held would deadlock.
    auto file = up_->Fetch(
        update::Context::Background(), rel,
        [this](int64_t done, int64_t total) {
          std::lock_guard lk(mu_);
          st_.Done = done;
          st_.Total = total;
        },
        in_);
    std::lock_guard lk(mu_);
    busy_ = false;
    // rel_ stays after a failure, so Download can be called again without a new check.
    if (!file) {
      st_.Phase = Phase::Failed;
      st_.Err = file.error().Text();
      return;
    }
    file_ = *file;
    st_.Phase = Phase::Downloaded;
  });
}

// True asks the caller to relaunch. False without an error means that a command now waits for the
// end of `edit`; a later one replaces it.
std::pair<bool, errs::Error> updateManager::applied(const update::Applied& a) {
  if (a.Exit) {
    auto& slot = updateExit();
    std::lock_guard lk(slot.mu);
    slot.cmd = *a.Exit;
    // Shares ownership, so the updater is still there at exit even if the manager is gone.
    slot.up = up_;
    return {false, {}};
  }
  // A relaunch starts the program now in place.
  ::setenv("VORN_EDITOR_EXE", in_.Launch.c_str(), 1);
  return {true, {}};
}

std::pair<bool, errs::Error> updateManager::Install() {
  std::lock_guard lk(mu_);
  if (inErr_) return {false, updateNotInstalled()};
  if (!rel_ || file_.empty()) return {false, errs::Plain("the release has nothing for this system")};
  auto [a, err] = up_->Apply(file_, *rel_, in_);
  if (err) return {false, err};
  return applied(a);
}

// Needs no offer and no download. It reads only members that are fixed after construction, so it
// takes no lock.
std::pair<bool, errs::Error> updateManager::Restore() {
  if (inErr_) return {false, updateNotInstalled()};
  auto a = up_->Restore(in_);
  if (!a) return {false, a.error()};
  return applied(*a);
}

bool updateManager::CanRestore() { return !inErr_ && up_->HasPrevious(in_); }

// Without an offer the policy is neither changed nor written. Dropping rel_ at the end makes later
// Download calls do nothing and Install return an error.
void updateManager::Skip() {
  std::lock_guard lk(mu_);
  if (rel_) {
    pol_.Skip(rel_->Version);  // each version once
    save();
  }
  st_.Phase = Phase::UpToDate;
  rel_.reset();
}

// Unlike Skip, this touches neither the policy nor the offer and is not stored.
void updateManager::Later() {
  std::lock_guard lk(mu_);
  st_.Hidden = true;
}

void updateManager::SetMode(const std::string& mode) {
  std::lock_guard lk(mu_);
  pol_.Mode = mode;
  save();
}

void updateManager::SetChannel(const std::string& channel) {
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    // Compared before the assignment below, which would otherwise hide the change.
    changed = channel != pol_.Channel;
    pol_.Channel = channel;
    save();
  }
  if (changed) Check();
}

std::string updateManager::Page() { return "https://vorn.dev/install"; }

prefs::Policy updateManager::Policy() {
  std::lock_guard lk(mu_);
  return prefsPolicyOf(pol_);
}

updateui::State updateManager::State() {
  std::lock_guard lk(mu_);
  return st_;
}

std::shared_ptr<updateManager> updatesFor(std::string_view dir) {
  static std::once_flag once;
  static std::shared_ptr<updateManager> manager;
  std::call_once(once, [&] { manager = std::make_shared<updateManager>(std::string(dir), updates::Default()); });
  return manager;
}

void runAtExit() {
  std::optional<update::Command> cmd;
  std::shared_ptr<updates::Updater> up;
  {
    auto& slot = updateExit();
    std::lock_guard lk(slot.mu);
    // Swapping with an empty local clears the slot, so a second call starts nothing, and Start
    // runs after the lock is released.
    cmd.swap(slot.cmd);
    up = std::move(slot.up);
  }
  if (cmd && up) (void)up->Start(*cmd);
}

}  // namespace vorn::app::edit
