// Whether the agent program is there: the availability check on a task of its own, the
// confirmation of a command read from the project's own files, and the views shown instead
// of the chat while the program is missing or its command waits for the user's yes.
#include "vorn/editor/panels/agent/availability.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/internal.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/provider.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;
namespace widgets = vorn::ui::widgets;
using ui::core::Context;

// Shared by a check task and the panel through shared_ptr, so a task can still write its result
// after the panel has moved on to another box. The mutex guards slot; done is atomic so that ended
// tasks can be told apart without the lock.
struct availBox {
  std::mutex mu;
  std::optional<errs::Result<std::string>> slot;
  std::atomic<bool> done{false};  // the task has left its result and ends
};

// The box exists from the start because Poll locks it without testing for null.
ProgramCheck::ProgramCheck(Panel& host) : p_(host), checked_(std::make_shared<availBox>()) {}

ProgramCheck::~ProgramCheck() { Close(); }

// Blocks until the host's Available has returned in each running task. The tasks hold a plain
// pointer to the host, so the host has to outlive this call. A second call finds an empty list and
// does nothing, which lets the destructor follow an explicit Close.
void ProgramCheck::Close() {
  for (auto& t : checks_)
    if (t.first.joinable()) t.first.join();
  checks_.clear();
}

void ProgramCheck::Check() {
  const std::string cmd = p_.d_.Host->Command();
  // With no CommandConfirmed callback set, a command is checked without asking.
  if (p_.d_.CommandConfirmed && !p_.d_.CommandConfirmed(cmd)) {
    // Read from the project's own files: the user says whether it may run.
    unconfirmed_ = cmd;
    // Leaving with unconfirmed_ filled also keeps Poll from calling Check again on the next frame.
    return;
  }
  unconfirmed_.clear();
  checking_ = true;
  verErr_ = {};
  // Tasks that have ended are joined here, so rechecks do not pile up threads.
  std::erase_if(checks_, [](auto& t) {
    if (!t.second->done.load()) return false;
    // The join has to come before true is returned: the entry is then erased, and a std::thread
    // must not be destroyed or overwritten while joinable.
    t.first.join();
    return true;
  });
  // The task works on its own copies of the box pointer, the host pointer and the command and does
  // not read this object, so Recheck can replace checked_ while it runs.
  std::shared_ptr<availBox> box = checked_;
  agentui::Host* host = p_.d_.Host;
  checks_.emplace_back(std::thread([host, box, cmd] {
                         // The probe runs outside the lock, so Poll on the main thread waits at
                         // most for the short move below.
                         auto r = host->Available(cmd);
                         {
                           std::lock_guard lock(box->mu);
                           box->slot = std::move(r);
                         }
                         box->done.store(true);
                       }),
                       box);
}

// Replacing the box is what drops a running check: its task still writes to the old one, which
// Poll no longer reads. Clearing the other four fields makes the condition at the end of Poll
// true, so the next Poll starts a check.
void ProgramCheck::Recheck() {
  ver_.clear();
  verErr_ = {};
  checking_ = false;
  unconfirmed_.clear();
  checked_ = std::make_shared<availBox>();
}

void ProgramCheck::Poll() {
  std::optional<errs::Result<std::string>> got;
  {
    std::lock_guard lock(checked_->mu);
    // Swapping with an empty optional takes the result out, so each answer is handled once.
    got.swap(checked_->slot);
  }
  if (got) {
    if (*got) {
      ver_ = std::move(**got);
      verErr_ = {};
    } else {
      ver_.clear();
      verErr_ = std::move(got->error());
    }
    checking_ = false;
  }
  // A kept error counts as an answer too, so a failed probe is not started again on every frame;
  // it takes the Check Again button or Recheck.
  if (ver_.empty() && !verErr_ && !checking_ && unconfirmed_.empty()) Check();
}

// ---- the views instead of the chat ------------------------------------------------------------

void ProgramCheck::DrawConfirm(Context& c, Rect) {
  widgets::Label(c, i18n::Lookup("editor.agent.confirm_command_title", "Run this agent command?"));
  widgets::LabelWrapped(
      c,
      i18n::Tr("editor.agent.confirm_command",
               "The project's own editor settings name the agent command \u201c{command}\u201d. A project from "
               "someone else can name any program here. Run it only if you trust it.",
               {i18n::Str("command", unconfirmed_)}),
      false);
  const Rect row = c.Cursor().Next(c.Theme.RowHeight);
  const std::string_view run = i18n::Lookup("editor.agent.confirm_run", "Run It");
  const std::string_view def = i18n::Lookup("editor.agent.confirm_default", "Use the Default Command");
  const Rect a{row.X, row.Y, agentTextW(c, run) + 24, row.H};
  // The second button starts 6 after the first: with row.X 10 and a first label 40 wide, a is 64
  // wide and b starts at 80.
  const Rect b{a.X + a.W + 6, row.Y, agentTextW(c, def) + 20, row.H};
  if (p_.tracking_) p_.spot("confirm.run", a);
  if (p_.tracking_) p_.spot("confirm.default", b);
  if (agentPrimaryButton(c, c.ID("confirm-run"), run, true, a)) {
    // This has to come before Check, which asks CommandConfirmed again and would put the command
    // back in unconfirmed_ if the answer were still no.
    if (p_.d_.ConfirmCommand) p_.d_.ConfirmCommand(unconfirmed_);
    unconfirmed_.clear();
    Check();
  }
  if (widgets::ButtonRect(c, c.ID("confirm-default"), def, b)) {
    p_.d_.Host->SetCommand("");
    unconfirmed_.clear();
    // DrawMissing fills the path field only when it is empty, so the old path is cleared to let
    // the host's new command show there.
    p_.Settings().Path().clear();
    Check();
  }
}

void ProgramCheck::DrawMissing(Context& c, Rect) {
  // The cast gives null for a host that is not a ProviderHost; such a host gets the Claude Code
  // text, as does any provider other than codex.
  auto* ph = dynamic_cast<agentui::ProviderHost*>(p_.d_.Host);
  if (ph != nullptr && ph->Provider() == "codex") {
    widgets::Label(c, i18n::Lookup("editor.agent.codex_not_available", "Codex is not available"));
    widgets::LabelWrapped(c,
                          i18n::Lookup("editor.agent.codex_install_help",
                                   "Install Codex CLI with npm install -g @openai/codex, then run codex login in a "
                                   "terminal. Set its executable path below if needed and check again. Codex uses "
                                   "your existing CLI sign-in and model settings."),
                          true);
  } else {
    widgets::Label(c, i18n::Lookup("editor.agent.claude_code_is_not_available", "Claude Code is not available"));
    widgets::LabelWrapped(c,
                          i18n::Lookup("editor.agent.install_help",
                                   "The agent runs Claude Code, the claude command. Install it, sign in once by "
                                   "running claude in a terminal, then check again. If it is installed where the "
                                   "editor does not look, set its path below."),
                          true);
  }
  widgets::LabelWrapped(c, verErr_.Text(), true);
  // This runs on each drawing, so a field the user empties is filled with the host's command
  // again.
  if (p_.Settings().Path().empty()) p_.Settings().Path() = p_.d_.Host->Command();
  const auto [lr, fr] = widgets::FieldRects(c, i18n::Lookup("editor.agent.path", "Path"));
  c.Text(i18n::Lookup("editor.agent.path", "Path"), lr.X, c.TextY(lr), c.Theme.TextDim);
  widgets::TextFieldRect(c, c.ID("path"), p_.Settings().Path(), true, fr.X, fr.Y, fr.W, fr.H);
  // Returning before the button is drawn keeps a second check from being started here while one
  // runs.
  if (checking_) {
    widgets::LabelDim(c, i18n::Lookup("editor.agent.checking", "Checking\u2026"));
    return;
  }
  const Rect row = c.Cursor().Next(c.Theme.RowHeight);
  const std::string_view label = i18n::Lookup("editor.agent.check_again", "Check Again");
  const Rect b{row.X, row.Y, agentTextW(c, label) + 20, row.H};
  if (p_.tracking_) p_.spot("check_again", b);
  if (widgets::ButtonRect(c, c.ID("check-again"), label, b)) {
    // The path typed here is the user's own choice.
    p_.Settings().SetCommand(p_.Settings().Path());
    // The typed path has been handed over by now; only the check is held back while messages are
    // queued or the host is busy.
    if (!p_.Composer().Queue().Empty() || p_.d_.Host->Busy()) return;
    Check();
  }
}

}  // namespace vorn::editor::panels::agent
