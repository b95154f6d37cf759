// The editor's project flows: one project a process, so opening, creating and closing a
// project start a fresh editor through the host (once this one has shut down) and quit
// this one; the unsaved-changes question before leaving, the Open Project dialog or
// prompt, the recent list (cached, reloaded at most every two seconds), projects dropped
// on the window, the Create a project prompt for hosts that cannot relaunch, script tests
// and an agent's request to switch. It is the shell's ProjectFlows. Main thread only.
//
// projects.cpp implements all of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/services/flows.hpp"

namespace vorn::core::log {
class ChannelLogger;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::command {
class Registry;
}

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// Script test output as the Console shows it: each non-empty line, and whether it is an
// error line ("FAIL" or "error" anywhere in it, letter case kept).
struct TestLine {
  std::string Text;
  bool Error = false;
};
std::vector<TestLine> testLines(std::string_view output);

class Projects final : public editor::core::services::ProjectFlows {
 public:
  using Picker = std::function<void(const std::string& start, std::function<void(std::string)> done)>;
  struct Deps {
    editor::core::command::Registry* Commands = nullptr;
    editor::core::context::Editor* Hub = nullptr;
    std::function<bool()> Dirty{};  // whether documents have unsaved changes
    std::string Root;    // the open project's folder
    std::string Recent;  // the recent-projects file; empty: no recent list
    // Starts the next editor on a folder or a launcher tab once this one has shut down.
    std::function<void(std::string project, std::string tab)> Leave{};
    std::function<void()> Quit{};              // ends this editor the clean way
    std::function<errs::Status()> SaveAll{};   // the shell's save-all
    std::function<double()> Now{};             // the platform clock, seconds
    std::function<Picker()> PickFolder{};      // the window's folder dialog, when it has one
    // Creates a project from (folder, template); absent: no Create a project prompt.
    std::function<errs::Result<std::string>(const std::string&, const std::string&)> NewProject{};
    // Runs the script tests in the background; done gets the output and whether they failed.
    std::function<errs::Status(std::function<void(std::string, bool)> done)> RunTests{};
    // Starts a new editor on an example deep link; absent: example links are refused.
    std::function<errs::Status(const std::string&)> OpenExampleLink{};
    std::function<void()> ShowConsole{};
    std::function<void()> ShowCrashes{};  // the Crash Reports panel
    vorn::core::log::ChannelLogger* ScriptLog = nullptr;
  };
  explicit Projects(Deps d) : d_(std::move(d)) {}

  errs::Status Register();

  // ProjectFlows.
  std::vector<editor::core::services::RecentProject> Recent() override;
  bool CanRelaunch() const override { return static_cast<bool>(d_.Leave); }
  errs::Status SwitchTo(std::string_view folder) override { return switchTo(std::string(folder), ""); }

  errs::Status switchTo(const std::string& folder, const std::string& tab);
  // Relaunches and quits without asking.
  void leave(const std::string& folder, const std::string& tab);
  void openProject();
  // The picked or typed text: its project root, or the "No project.vorn" notice.
  void openTyped(const std::string& text);
  void askNewProject();
  // Dropped items holding an example link: refused beside other items, else checked and
  // handed to a new editor; false when no item is a link.
  bool DropExampleLink(const std::vector<std::string>& drops);
  errs::Status runTests();
  void testsDone(const std::string& output, bool failed);
  bool TestsRunning() const { return testsRunning_; }
  // An agent asked for another project.
  void OpenAgentProject(const std::string& folder);
  bool Quitting() const { return quitting_; }

 private:
  Deps d_;
  std::vector<editor::core::services::RecentProject> recent_;
  double recentNext_ = 0;
  bool recentLoaded_ = false;
  bool testsRunning_ = false;
  bool quitting_ = false;
};

}  // namespace vorn::editor::shell
