// What the launcher and the editor shell see of the editor's update manager: its state and
// the calls behind the update banner, the status bar item and the update commands. The
// editor host makes the manager; callers use it from the main thread, while its checks
// and downloads run in the background and publish their state under its lock, so State
// always returns a consistent copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"

namespace vorn::editor::core::updateui {

enum class Phase : uint8_t {
  Idle = 0,         // nothing checked yet in this process
  Checking = 1,
  UpToDate = 2,     // no release offered, or the offered one was skipped
  Available = 3,    // a release is offered (Version, Notes)
  Downloading = 4,  // Done of Total bytes
  Downloaded = 5,   // ready to install
  Failed = 6,       // the last check or download failed (Err)
};

struct State {
  updateui::Phase Phase = Phase::Idle;
  std::string Version;
  std::string Notes;
  std::string Err;
  int64_t Done = 0;
  int64_t Total = 0;  // 0 or less when unknown
  bool Installable = false;  // this copy can update itself
  bool Hidden = false;       // "Later" was chosen in this process
  // The version that failed right after it started and was replaced by the previous one
  // at this start; empty normally.
  std::string RolledBack;
  friend bool operator==(const State&, const State&) = default;
};

// Install and Restore answer (relaunch, error): true when the new version is in place and
// the editor is to start again; false without an error when an installer starts as this
// process exits, so the editor is to quit; with an error the editor keeps running.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool CanRestore() = 0;
  virtual void Check() = 0;
  virtual void Download() = 0;
  virtual std::pair<bool, vorn::core::errs::Error> Install() = 0;
  virtual void Later() = 0;
  // The install page, for a copy that cannot update itself.
  virtual std::string Page() = 0;
  virtual prefs::Policy Policy() = 0;
  virtual std::pair<bool, vorn::core::errs::Error> Restore() = 0;
  // Stored with the user's preferences; a changed channel is checked at once.
  virtual void SetChannel(const std::string& channel) = 0;
  virtual void SetMode(const std::string& mode) = 0;
  virtual void Skip() = 0;
  virtual updateui::State State() = 0;
  // Once a frame: checks at the first tick and every six hours after the last check.
  virtual void Tick(std::chrono::system_clock::time_point now) = 0;
};

}  // namespace vorn::editor::core::updateui
