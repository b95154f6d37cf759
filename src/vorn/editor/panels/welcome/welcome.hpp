// The Getting Started panel: a heading, a progress line and bar, and a numbered checklist
// of small first tasks that tick themselves off when the editor sees them done, each open
// one with a "Show me" button. The shell hands it the checks (a predicate and an action
// each); the panel only keeps which keys are done, in ".vorn/user/getting-started" of the
// project, one key a line, so the list survives restarts. The package also writes the
// sample script into a project that has none. Main thread only.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"

namespace vorn::editor::panels::welcome {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

// One checklist item.
struct Check {
  std::string ID{};     // the key kept in the state file
  std::string Title{};  // shown after the item's number
  std::string Hint{};   // shown under the title; may be empty
  std::function<bool()> Done{};  // may be absent: the item is then ticked only by Mark
  std::function<void()> Show{};  // may be absent: no "Show me" button
};

// The state file under a project root.
inline constexpr std::string_view kStateFile = ".vorn/user/getting-started";

// True when the project has no state file yet; any other outcome of looking for it
// (an error included) is not a first run.
bool FirstRun(std::string_view root);

// Whether the file is a script holding only its package and an empty script declaration.
// A file that cannot be read is not empty.
bool EmptyScript(const std::string& path);

// The sample script's text.
std::string_view SampleScript();

// Writes the sample as "hello/spinner.vns" under the scripts folder, with its ".meta"
// unless one is there, unless some ".vns" file below it, or a file already at that place,
// is a script with content. Returns whether it wrote, and the write's error.
std::pair<bool, vorn::core::errs::Error> Example(std::string_view scripts);

// A lookup of a documentation entry: its title and plain text.
using Lookup = std::function<std::pair<std::string, std::string>(std::string_view id)>;

class Panel final : public core::workspace::Panel {
 public:
  // The done keys are read from the state file; a missing or unreadable one gives none.
  Panel(std::string root, std::vector<Check> checks);

  std::string ID() const override { return "welcome"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.welcome"; }
  void Draw(services::Frame& frame, Rect r) override;

  std::function<void()> Reference{};   // opens the documentation; absent: no button
  std::function<void()> NewProject{};  // starts creating a project; absent: no button
  std::function<bool()> Empty{};       // whether the open project is empty; absent: empty
  std::string Heading;                 // empty: the built-in heading
  std::string Outro;                   // shown once every check is done; may be empty

  // Re-reads the heading, the closing text and each check's title and hint.
  void RefreshLanguage(const Lookup& lookup);
  // Writes every done key, sorted, one a line, atomically.
  vorn::core::errs::Status Save() const;
  bool Done(std::string_view key) const { return done_.contains(key); }
  // Adds a key that is not done yet and saves (the save's error is dropped).
  void Mark(std::string_view key);
  // Forgets every key, the shell's hint keys too, and saves.
  void Reset();
  int64_t Count() const;
  bool Complete() const { return Count() == int64_t(checks_.size()); }
  // Asks each open check with a predicate, in order; saves once when any became done.
  void Tick();

  const std::vector<Check>& Checks() const { return checks_; }
  const std::set<std::string, std::less<>>& Keys() const { return done_; }

 private:
  std::string root_;
  std::vector<Check> checks_;
  std::set<std::string, std::less<>> done_;
  float scroll_ = 0;
  float content_ = 0;
  std::string progress_;  // the progress line as last formatted
  int64_t progressN_ = -1, progressOf_ = -1;
};

}  // namespace vorn::editor::panels::welcome
