// The project flows: leaving for another project or the launcher, opening, dropping and
// creating projects, the recent list and script tests.
#include "vorn/editor/shell/projects.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vorn/core/log/log.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/remoteexample/remoteexample.hpp"

namespace vorn::editor::shell {

namespace fs = std::filesystem;
namespace svc = vorn::editor::core::services;
namespace ctxns = vorn::editor::core::context;
namespace strs = vorn::core::strs;
namespace lch = vorn::editor::shell::launcher;

// Trailing line breaks go first and empty lines inside the text are skipped, so "a\n\nb\n" gives
// the two lines "a" and "b". Empty output gives no lines.
std::vector<TestLine> testLines(std::string_view output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
  std::vector<TestLine> out;
  for (const std::string& line : strs::Split(output, "\n")) {
    if (line.empty()) continue;
    // The match is a plain substring test: "3 errors found" counts as an error line, while "Error:
    // capitalised" does not.
    const bool bad = line.find("FAIL") != std::string::npos || line.find("error") != std::string::npos;
    out.push_back({line, bad});
  }
  return out;
}

// One link among the items is enough to claim the whole drop. True means the drop was dealt with,
// also when it ended in an error notice, and false leaves the items to the caller. An empty drop
// returns false.
bool Projects::DropExampleLink(const std::vector<std::string>& drops) {
  if (std::none_of(drops.begin(), drops.end(), [](const std::string& d) { return lch::HasExampleScheme(d); })) return false;
  if (drops.size() > 1) {
    d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.example_link_single",
                                               "Open an example link separately from other dropped items."));
    return true;
  }
  // Exactly one item is left at this point, and it is the one that matched the scheme. Trimming
  // removes the blanks or line break that dragged text can carry.
  const std::string link(strs::TrimSpace(drops.front()));
  // The parsed value is used only as a check. The trimmed text itself is what goes to the new
  // editor.
  if (auto parsed = project::remoteexample::ParseLink(link); !parsed) {
    d_.Hub->Notify(ctxns::LevelError, parsed.error().Text());
    return true;
  }
  if (!d_.OpenExampleLink) {
    d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.example_link_unavailable",
                                               "Opening example links is unavailable in this editor."));
    return true;
  }
  if (auto st = d_.OpenExampleLink(link); !st)
    d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.cannot_start_the_editor_again",
                                               "cannot start the editor again: {error}",
                                               {i18n::Str("error", st.error().Text())}));
  return true;
}

// Registration stops at the first failure and returns it, and the commands registered before it
// stay in the registry. The callbacks capture this, so the object must outlive the commands.
errs::Status Projects::Register() {
  auto& r = *d_.Commands;
  const auto can = [this] { return CanRelaunch(); };
  const core::command::Desc rows[] = {
      {.ID = "file.new_project",
       .Name = "New Project…",
       .Category = "File",
       .Order = 50,
       .Enabled = can,
       .Run = [this] { return switchTo("", "new"); }},
      {.ID = "file.open_project",
       .Name = "Open Project…",
       .Category = "File",
       .Order = 60,
       .Enabled = can,
       .Run =
           [this]() -> errs::Status {
             // openProject has no status to return because its outcome comes later, through the
             // dialog or prompt. Its failures are shown as notices.
             openProject();
             return {};
           }},
      {.ID = "file.close_project",
       .Name = "Close Project",
       .Category = "File",
       .Order = 890,
       .Enabled = can,
       .Run = [this] { return switchTo("", "recent"); }},
      {.ID = "help.crash_reports",
       .Name = "Crash Reports",
       .Category = "Help",
       .Order = 210,
       .Run =
           [this]() -> errs::Status {
             if (d_.ShowCrashes) d_.ShowCrashes();
             return {};
           }},
  };
  for (const auto& row : rows)
    if (auto st = r.Register(row); !st) return st;
  // Without a runner the command does not exist at all, rather than being there but disabled.
  if (d_.RunTests)
    if (auto st = r.Register({.ID = "play.run_tests",
                              .Name = "Run Script Tests",
                              .Category = "Play",
                              .Order = 400,
                              .Enabled = [this] { return !testsRunning_; },
                              .Run = [this] { return runTests(); }});
        !st)
      return st;
  return {};
}

std::vector<svc::RecentProject> Projects::Recent() {
  if (d_.Recent.empty()) return {};
  const double now = d_.Now ? d_.Now() : 0;
  // A load at time 0 sets the next one to 2, so a call at 1.9 gets the cached list and a call at 2
  // reads the file again. Without a clock, now stays 0 and the list is loaded only once.
  if (!recentLoaded_ || now >= recentNext_) {
    recentLoaded_ = true;
    // The next time is set before the file is read, so a failed read is also kept for two seconds
    // instead of being retried on each call.
    recentNext_ = now + 2;
    recent_.clear();
    // A list that cannot be read is an empty one here; the launcher reports it.
    if (auto list = lch::LoadRecent(d_.Recent))
      for (const lch::Entry& e : *list)
        if (!e.Missing && e.Path != d_.Root)
          recent_.push_back({.Path = e.Path,
                             .Name = e.Name,
                             .Time = std::chrono::duration_cast<std::chrono::seconds>(e.Time.time_since_epoch()).count(),
                             .Missing = false});
  }
  return recent_;
}

// Success means that leaving has begun or that the question was queued, not that the project was
// left. What happens after an answer is reported through notices. An empty folder with a tab name
// leads to the launcher.
errs::Status Projects::switchTo(const std::string& folder, const std::string& tab) {
  if (!d_.Leave)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.shell.switching_unavailable", "switching projects is not available in this editor")));
  // A host that gives no Dirty callback is treated as having nothing unsaved.
  if (!d_.Dirty || !d_.Dirty()) {
    leave(folder, tab);
    return {};
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.unsaved_changes", "Unsaved changes");
  q.Message = i18n::Tr("editor.shell.save_the_changed_scenes_and",
                       "Save the changed scenes and scripts before leaving this project?");
  q.Buttons = {i18n::Tr("editor.shell.save_and_continue", "Save and Continue"), i18n::Tr("editor.shell.discard", "Discard"),
               i18n::Tr("editor.shell.cancel", "Cancel")};
  // The answer arrives after this function has returned, so folder and tab are captured by value.
  // The number is the button's index in q.Buttons: 0 saves, 1 discards, and 2 falls through and
  // changes nothing.
  q.Then = [this, folder, tab](int answer) {
    if (answer == 0) {
      // A failed save must end here. Leaving anyway would lose the changes the user asked to keep.
      if (auto ok = d_.SaveAll ? d_.SaveAll() : errs::Status{}; !ok) {
        d_.Hub->Notify(ctxns::LevelError, ok.error().Text());
        return;
      }
      leave(folder, tab);
    } else if (answer == 1) {
      leave(folder, tab);
    }
  };
  d_.Hub->Ask(std::move(q));
  return {};
}

void Projects::leave(const std::string& folder, const std::string& tab) {
  if (!d_.Leave) return;
  // The host starts the next editor once this one has written its state, layout and
  // recovery copies and released its lock, so the next one never reads stale state.
  d_.Leave(folder, tab);
  // The flag is set before Quit is called, so code that runs during Quit already sees Quitting()
  // as true.
  quitting_ = true;
  if (d_.Quit) d_.Quit();
}

void Projects::openProject() {
  // The dialog starts beside the open project: for a root of /work/game it starts in /work.
  const std::string start = fs::path(d_.Root).parent_path().string();
  // The picker is fetched anew on each call. If it is empty, a prompt with a folder field takes
  // its place, and both ways end in openTyped.
  if (Picker pick = d_.PickFolder ? d_.PickFolder() : Picker{}) {
    pick(start, [this](std::string folder) { openTyped(folder); });
    return;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.open_project", "Open project");
  q.Fields = {i18n::Tr("editor.shell.folder", "Folder")};
  q.Values = {start};
  q.Buttons = {i18n::Tr("editor.shell.open", "Open"), i18n::Tr("editor.shell.cancel", "Cancel")};
  q.Submit = [this](const std::vector<std::string>& v) {
    if (!v.empty()) openTyped(v[0]);
  };
  d_.Hub->Ask(std::move(q));
}

// The path may name the project folder or the project.vorn inside it, and ProjectRoot turns either
// into the folder. The notice quotes the text as it was typed, blanks included.
void Projects::openTyped(const std::string& text) {
  const std::string t(strs::TrimSpace(text));
  auto root = lch::ProjectRoot(t);
  if (!root) {
    d_.Hub->Notify(ctxns::LevelError, i18n::Tr("editor.shell.no_filename_in_path", "No {filename} in {path}",
                                               {i18n::Str("filename", "project.vorn"), i18n::Str("path", text)}));
    return;
  }
  // This runs from a dialog or prompt callback, where no caller could take the status, so a
  // failure becomes a notice.
  if (auto st = switchTo(*root, ""); !st) d_.Hub->Notify(ctxns::LevelError, st.error().Text());
}

void Projects::askNewProject() {
  if (!d_.NewProject) return;
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.create_a_project", "Create a project");
  q.Message = i18n::Tr("editor.shell.template_empty_2d_2_5d", "Template: empty, 2d, 2.5d or 3d");
  q.Fields = {i18n::Tr("editor.shell.folder", "Folder"), i18n::Tr("editor.shell.template", "Template")};
  // The values pair up with q.Fields by position, and Submit reads them in that order: v[0] is the
  // folder and v[1] the template. With /work/game open, the suggested folder is /work/new-game.
  q.Values = {(fs::path(d_.Root).parent_path() / "new-game").string(), "2d"};
  q.Buttons = {i18n::Tr("editor.shell.create", "Create"), i18n::Tr("editor.shell.cancel", "Cancel")};
  q.Submit = [this](const std::vector<std::string>& v) {
    if (v.size() < 2) return;
    auto made = d_.NewProject(std::string(strs::TrimSpace(v[0])), std::string(strs::TrimSpace(v[1])));
    if (!made) {
      d_.Hub->Notify(ctxns::LevelError, made.error().Text());
      return;
    }
    // The new project is not opened here. The notice shows the command to run, and since the path
    // appears twice it is passed under two names.
    d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.created_root_open_it_with",
                                              "Created {root}, open it with: vorn edit {root2}",
                                              {i18n::Str("root", *made), i18n::Str("root2", *made)}));
  };
  d_.Hub->Ask(std::move(q));
}

errs::Status Projects::runTests() {
  if (!d_.RunTests) return {};
  // The flag goes up before the runner starts. Set afterwards, it would stay true for good if the
  // runner called done before returning. It also disables the command, which keeps runs from
  // overlapping.
  testsRunning_ = true;
  d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.running_script_tests", "Running script tests…"));
  auto st = d_.RunTests([this](std::string output, bool failed) { testsDone(output, failed); });
  // If the start fails, testsDone is not relied on to clear the flag, so it is cleared here and
  // the command can be used again.
  if (!st) testsRunning_ = false;
  return st;
}

// The verdict comes from the runner's failed flag alone. The per-line error marks decide only the
// level at which each line is logged, so a passing run may still log error lines.
void Projects::testsDone(const std::string& output, bool failed) {
  testsRunning_ = false;
  if (d_.ScriptLog != nullptr)
    for (const TestLine& l : testLines(output)) {
      if (l.Error) d_.ScriptLog->Error(l.Text);
      else d_.ScriptLog->Info(l.Text);
    }
  if (d_.ShowConsole) d_.ShowConsole();
  if (failed)
    d_.Hub->Notify(ctxns::LevelError,
                   i18n::Tr("editor.shell.script_tests_failed_see_console", "Script tests failed, see Console and Problems"));
  else
    d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.script_tests_passed", "Script tests passed"));
}

// The unsaved-changes question applies here as well, so an agent's request cannot discard work
// without the user's answer.
void Projects::OpenAgentProject(const std::string& folder) {
  if (auto st = switchTo(folder, ""); !st) d_.Hub->Notify(ctxns::LevelWarning, st.error().Text());
}

}  // namespace vorn::editor::shell
