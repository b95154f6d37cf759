/*
 * Connects the update manager, reached through the host, to the editor's notices, questions, task
 * queue and Help commands. Tick drives the manager and mirrors a running download as a background
 * task, Status words the phases that wait for the user, and Ask turns the answer into a download,
 * a web page, a delay, a skip or a restart. Restart settles unsaved work first, and restartNow
 * then installs or restores a version and relaunches or quits. The phase belongs to the manager,
 * so it is read afresh on each call rather than tracked here.
 */
#include "vorn/editor/shell/updates.hpp"

#include "vorn/editor/shell/shell.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::editor::shell {

namespace ctxns = vorn::editor::core::context;
namespace cmdns = vorn::editor::core::command;
namespace tasks = vorn::editor::core::tasks;
using editor::core::updateui::Phase;

// The host is ticked before its state is read, so the rest of the call works on one up-to-date
// copy.
void UpdateFlow::Tick() {
  auto* host = d_.Host;
  if (host == nullptr) return;
  host->Tick(std::chrono::system_clock::now());
  const auto st = host->State();
  // The flag keeps the notice to one per UpdateFlow, since RolledBack may still be set on later
  // ticks.
  if (!st.RolledBack.empty() && !rollbackSaid_) {
    rollbackSaid_ = true;
    d_.Hub->Notify(ctxns::LevelWarning,
                   i18n::Tr("editor.updates.rolled_back",
                            "Vorn {version} stopped right after it started, so the previous version was restored",
                            {i18n::Str("version", st.RolledBack)}));
  }
  if (st.Phase != Phase::Downloading) {
    // A later download gets a task of its own.
    task_.reset();
    return;
  }
  tasks::Queue* q = d_.Tasks ? d_.Tasks() : nullptr;
  // A held task means this download is already shown. When the queue is not there yet, task_ stays
  // empty and the next Tick tries again.
  if (task_ || q == nullptr) return;
  // The work captures the host and not this object, so the host must stay alive until the loop has
  // ended.
  task_ = q->Work(tasks::Spec{.Title = i18n::Tr("editor.updates.task", "Downloading Vorn {version}",
                                                {i18n::Str("version", st.Version)}),
                              .Kind = "update"},
                  [host](tasks::Task& t) -> errs::Status {
                    for (;;) {
                      const auto now = host->State();
                      // A total of 0 gives no fraction, so progress is left alone and the division
                      // avoided. With 30 of 120 done it is 0.25, and a count beyond the total
                      // stays at 1.
                      if (now.Total > 0)
                        t.SetProgress(std::clamp(float(double(now.Done) / double(now.Total)), 0.0f, 1.0f));
                      // Also ends when the editor closes during the download, which goes on
                      // in the manager without it.
                      if (now.Phase != Phase::Downloading || t.Canceled()) return {};
                      // The loop only polls, so a cancel or the end of the download is noticed up
                      // to about 200 ms late.
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                  });
}

// Cancelling ends the task's polling loop. Calling this again is harmless, as the handle is
// already empty.
void UpdateFlow::Close() {
  if (task_) task_->Cancel();
  task_.reset();
}

// Returns an empty text without a host, while the update is hidden, and in phases other than
// Available and Downloaded. Hidden is tested first, so it silences those two as well.
std::string UpdateFlow::Status() {
  if (d_.Host == nullptr) return {};
  const auto st = d_.Host->State();
  if (st.Hidden) return {};
  if (st.Phase == Phase::Available)
    return i18n::Tr("editor.updates.available", "Vorn {version} is available", {i18n::Str("version", st.Version)});
  if (st.Phase == Phase::Downloaded)
    return i18n::Tr("editor.updates.ready", "Vorn {version} downloaded, restart to update",
                    {i18n::Str("version", st.Version)});
  return {};
}

void UpdateFlow::Ask() {
  if (d_.Host == nullptr) return;
  // What the buttons do is decided now: a phase change while the question is open does
  // not change it.
  const auto st = d_.Host->State();
  ctxns::Question q;
  q.Title = i18n::Tr("editor.updates.title", "Vorn {version}", {i18n::Str("version", st.Version)});
  q.Message = st.Notes.empty() ? i18n::Tr("editor.updates.no_notes", "The release has no notes.") : st.Notes;
  std::string first;
  // The label follows the same state copy that the answer uses below: Available and installable
  // downloads, Available but not installable opens the page. Change the two places together.
  if (st.Phase == Phase::Available)
    first = st.Installable ? i18n::Tr("editor.updates.download", "Download") : i18n::Tr("editor.updates.page", "Get It");
  else
    first = i18n::Tr("editor.updates.restart", "Restart to Update");
  q.Buttons = {first, i18n::Tr("editor.updates.later", "Later"), i18n::Tr("editor.updates.skip", "Skip This Version")};
  // The answer is the index into Buttons: 0 is the action, 1 is Later, 2 is the skip. Other values
  // do nothing. The callback runs after this function has returned, so it holds its own copy of
  // the state.
  q.Then = [this, st](int answer) {
    auto* host = d_.Host;
    if (answer == 0) {
      if (st.Phase == Phase::Downloaded) {
        // Restart may put a second question about unsaved work before anything is installed.
        Restart(true);
      } else if (st.Installable) {
        host->Download();
      } else if (d_.Open) {
        if (auto ok = d_.Open(host->Page()); !ok) d_.Hub->Notify(ctxns::LevelError, ok.error().Text());
      }
    } else if (answer == 1) {
      host->Later();
    } else if (answer == 2) {
      host->Skip();
    }
  };
  d_.Hub->Ask(std::move(q));
}

// Passing true installs the downloaded update, false restores the previous version. The choice is
// carried into the callback, so the question can be answered later. Without a Dirty callback the
// work counts as saved and the restart goes ahead at once.
void UpdateFlow::Restart(bool install) {
  if (d_.Host == nullptr) return;
  if (!(d_.Dirty && d_.Dirty())) {
    restartNow(install);
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.unsaved_changes", "Unsaved changes");
  q.Message = i18n::Tr("editor.updates.save_first", "Save the changed scenes and scripts before Vorn restarts?");
  q.Buttons = {i18n::Tr("editor.shell.save_and_continue", "Save and Continue"), i18n::Tr("editor.shell.discard", "Discard"),
               i18n::Tr("editor.shell.cancel", "Cancel")};
  q.Then = [this, install](int answer) {
    if (answer == 0) {
      // A failed save stops the restart, so the editor stays open with its changes. A missing
      // SaveAll counts as success.
      if (auto ok = d_.SaveAll ? d_.SaveAll() : errs::Status{}; !ok) {
        d_.Hub->Notify(ctxns::LevelError, ok.error().Text());
        return;
      }
      restartNow(install);
    } else if (answer == 1) {
      // Unsaved changes survive in the recovery copies the shutdown writes.
      restartNow(install);
    }
  };
  d_.Hub->Ask(std::move(q));
}

// An error ends the attempt before anything closes. Otherwise the result picks one way out:
// relaunching for true, or quitting, and never both. Callers have already checked the host and
// dealt with unsaved work.
void UpdateFlow::restartNow(bool install) {
  auto [relaunch, err] = install ? d_.Host->Install() : d_.Host->Restore();
  if (err) {
    d_.Hub->Notify(ctxns::LevelError,
                   i18n::Tr("editor.updates.failed", "Cannot update Vorn: {error}", {i18n::Str("error", err.Text())}));
    return;
  }
  if (relaunch) {
    if (d_.Relaunch) d_.Relaunch();
    return;
  }
  // The prepared installer starts as this process exits.
  if (d_.Quit) d_.Quit();
}

// Without a host the list is empty, so Register adds nothing and still succeeds. The callbacks
// keep the raw host pointer, which therefore has to outlive the registered commands.
std::vector<cmdns::Desc> UpdateFlow::Commands() {
  auto* host = d_.Host;
  if (host == nullptr) return {};
  // The callbacks capture the pointer m and not a copy of the text, so only strings that live as
  // long as the commands may be passed, such as the literals below. Orders 886 to 888 place the
  // three modes between Restore at 885 and Nightly at 889.
  auto mode = [host](const char* m) {
    return cmdns::Desc{.ID = std::string("help.updates.mode.") + m,
                       .Name = std::string_view(m) == "auto"  ? "Install Updates on Restart"
                               : std::string_view(m) == "ask" ? "Ask Before Downloading Updates"
                                                              : "Check for Updates Only When Asked",
                       .Category = "Help",
                       .Order = std::string_view(m) == "auto" ? 886 : std::string_view(m) == "ask" ? 887 : 888,
                       .Checked = [host, m] { return host->Policy().Mode == m; },
                       .Run = [host, m] {
                         host->SetMode(m);
                         return errs::Status{};
                       }};
  };
  return {
      {.ID = "help.updates.check",
       .Name = "Check for Updates",
       .Category = "Help",
       .Order = 880,
       .Run = [this, host] {
         host->Check();
         d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.updates.checking", "Checking for updates"));
         return errs::Status{};
       }},
      {.ID = "help.updates.restore",
       .Name = "Restore Previous Version",
       .Category = "Help",
       .Tip = "Go back to the version this one updated from",
       .Order = 885,
       .Enabled = [host] { return host->CanRestore(); },
       .Run = [this] {
         Restart(false);
         return errs::Status{};
       }},
      {.ID = "help.updates.nightly",
       .Name = "Nightly Updates",
       .Category = "Help",
       .Tip = "Update to a build of every master commit instead of stable versions",
       .Order = 889,
       .Checked = [host] { return host->Policy().Channel == "nightly"; },
       .Run = [host] {
         // Any channel other than "nightly" switches to nightly, and nightly goes back to
         // "stable".
         host->SetChannel(host->Policy().Channel == "nightly" ? "stable" : "nightly");
         return errs::Status{};
       }},
      mode("auto"),
      mode("ask"),
      mode("off"),
  };
}

errs::Status UpdateFlow::Register() {
  // Stops at the first command that is refused and returns its error; the ones registered before
  // it are not removed.
  for (auto& d : Commands())
    if (auto st = d_.Commands->Register(std::move(d)); !st) return st;
  return {};
}

std::string App::updateStatus() { return updates_->Status(); }
void App::askUpdate() { updates_->Ask(); }
void App::restartForUpdate(bool install) { updates_->Restart(install); }

}  // namespace vorn::editor::shell
