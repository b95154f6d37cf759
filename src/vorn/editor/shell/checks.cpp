// The editor's periodic checks: the supervisor, script problems, outside changes and
// recovery copies.
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/shell/checks.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/editor/shell/welcome.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;
namespace ctxns = vorn::editor::core::context;

// Sends the script host's current problems to the script log, then shows a one-time tip if there
// are errors. The whole list is logged again whenever the revision changes, including problems
// that were there before.
void Checks::reportScripts() {
  auto* host = d_.Scripts;
  if (host == nullptr) return;
  // Runs every frame: the list is copied only when it changed.
  if (host->ProblemRevision() == problemRev_) return;
  auto [problems, rev] = host->Problems();
  // Keeps the revision that came with this copy of the list, not the one compared above, so the
  // stored number belongs to the problems logged here.
  problemRev_ = rev;
  int64_t errors = 0;
  for (const auto& p : problems) {
    if (p.Error) {
      ++errors;
      d_.ScriptLog.Error(p.Message, logx::F("path", p.Path), logx::F("line", p.Line), logx::F("col", p.Col),
                       logx::F("code", p.Code), logx::F("package", p.Package));
    } else {
      d_.ScriptLog.Warn(p.Message, logx::F("path", p.Path), logx::F("line", p.Line), logx::F("col", p.Col),
                      logx::F("code", p.Code), logx::F("package", p.Package));
    }
  }
  // Warnings alone still count as a successful compile.
  if (errors == 0) {
    d_.ScriptLog.Info("scripts compiled");
    return;
  }
  // Once per project: the key stays in the Getting Started state file.
  auto* welcome = d_.Welcome != nullptr ? d_.Welcome->Panel().get() : nullptr;
  if (welcome == nullptr || welcome->Done("hint.errors")) return;
  welcome->Mark("hint.errors");
  d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.tip_click_a_problem_in",
                                          "Tip: click a problem in the Problems panel to jump to its line, F2 walks "
                                          "through errors"));
}

// Returns false only when pollSupervisor has handed the session off; the other checks are then
// skipped, as the editor is about to quit.
bool Checks::Run(double t) {
  if (d_.Supervised && !pollSupervisor(t)) return false;
  reportScripts();
  d_.Welcome->Tick(t);
  if (t >= checkAt_) {
    // The next check is counted from now, so a late frame shifts the schedule instead of causing
    // several checks in a row: one at 10.4 puts the next at 11.4.
    checkAt_ = t + 1;
    auto [reloaded, conflicts] = d_.Docs->CheckExternal();
    for (auto id : reloaded) {
      // The selection is pruned for each reloaded id, even if the document can no longer be looked
      // up for the notice.
      d_.Hub->PruneSelectionOf(id);
      if (auto* d = d_.Docs->Get(id))
        d_.Hub->Notify(ctxns::LevelInfo,
                     i18n::Tr("editor.shell.reloaded_path", "Reloaded {path}", {i18n::Str("path", d->Path)}));
    }
    // Nothing is decided here: each conflict queues its own modal, which also carries whether the
    // file was removed.
    for (auto& c : conflicts) d_.Modals->Push(modal{.kind = modalExternal, .doc = c.Doc, .path = c.Path, .removed = c.Removed});
  }
  checkRecovery(t);
  return true;
}

// Tries to write the recovery copies every 30 units of t. Each failure is logged, but the question
// is asked only for the first one; recoveryAlert_ holds it back until a write succeeds or the user
// chooses to retry.
void Checks::checkRecovery(double t) {
  if (t >= recoverAt_) {
    recoverAt_ = t + 30;
    if (auto [n, err] = d_.Docs->WriteRecovery(); !err) {
      recoveryAlert_ = false;
    } else {
      d_.Log->Warn("cannot write recovery files", logx::F("err", err.Text()));
      if (!recoveryAlert_) {
        recoveryAlert_ = true;
        ctxns::Question q;
        q.Title = i18n::Tr("editor.shell.recovery_write_failed", "Could not save recovery");
        q.Message = i18n::Tr("editor.shell.recovery_write_failed_notice",
                             "One or more recovery files could not be updated: {error}. Keep the editor open; recent "
                             "changes may exist only in memory. Free space or resolve the access problem, or save a "
                             "copy to another filesystem. Earlier recovery files may be out of date.",
                             {i18n::Str("error", err.Text())});
        q.Buttons = {i18n::Tr("editor.shell.recovery_copy", "Save recovery copy\u2026"),
                     i18n::Tr("editor.shell.recovery_retry", "Retry recovery"),
                     i18n::Tr("editor.shell.continue_editing", "Continue editing")};
        // b is the index into Buttons above, so the two orders must match. Button 2, continue
        // editing, changes nothing, and later failures stay in the log only. The callback captures
        // this, so the object must outlive the question.
        q.Then = [this](int b) {
          if (b == 0 && d_.RecoveryCopy) d_.RecoveryCopy();
          if (b == 1) {
            // Clearing the flag lets a failed retry ask again, and the zero deadline makes the
            // next Run write at once instead of waiting out the 30.
            recoveryAlert_ = false;
            recoverAt_ = 0;
          }
        };
        d_.Hub->Ask(std::move(q));
      }
    }
  }
}

// Under the native-code supervisor: its build state becomes notices, and its restart
// request hands the session off to the next editor and quits.
bool Checks::pollSupervisor(double t) {
  // Runs on every frame but reads the status at most once per 0.25 of t.
  if (d_.Project == nullptr || t < superviseAt_) return true;
  superviseAt_ = t + 0.25;
  const std::string& root = d_.Project->Root;
  const core::session::Status st = core::session::ReadStatus(root);
  if (!statusPrimed_) {
    // A status from before this editor started is not news.
    statusPrimed_ = true;
    // Remembers the old status's time, so only one with a later time is reported.
    if (st.Found) statusSeen_ = st.Time;
  } else if (st.Found && st.Time > statusSeen_) {
    statusSeen_ = st.Time;
    // A running build goes to the log only; Ok is looked at only for the other states.
    if (st.State == "building") {
      d_.Log->Info("native rebuild started");
    } else if (st.Ok) {
      d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.native_build_ok",
                                              "The native code was rebuilt; the editor reloads"));
    } else {
      d_.Log->Error("native build failed", logx::F("output", st.Detail));
      d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.native_build_failed",
                                               "The native build failed; the previous build stays"));
    }
  }
  if (!core::session::RestartRequested(root)) return true;
  // Play stops before Handoff() builds the session, so what is written describes the editor
  // outside play.
  d_.StopPlay();
  if (auto ok = core::session::Write(root, d_.Handoff()); !ok) {
    // Without this the request would still stand at the next poll, which would stop play and fail
    // again every 0.25.
    core::session::ClearRestart(root);
    d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.cannot_hand_off_the_session", "cannot hand off the session: {error}",
                                             {i18n::Str("error", ok.error().Text())}));
    return true;
  }
  d_.Restart();
  return false;
}

}  // namespace vorn::editor::shell
