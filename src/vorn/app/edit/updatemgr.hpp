// The editor's one update manager: when to check, the state the launcher and the shell
// show, the background check and download, install and restore on request, the user's
// update policy kept in the shared preferences (only its own keys are written), and the
// installer or restored program that starts when `edit` ends. The updater itself (feed,
// signatures, downloads, installation kinds, the start-up trial) is app::updates'.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/app/updates/updates.hpp"
#include "vorn/editor/core/updateui/updateui.hpp"

namespace vorn::app::edit {

namespace updateui = vorn::editor::core::updateui;

// Owned by a shared pointer: a running check or download keeps its manager alive.
class updateManager final : public updateui::Host, public std::enable_shared_from_this<updateManager> {
 public:
  // Runs a check or a download off the caller's thread.
  using Spawn = std::function<void(std::function<void()>)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // dir is the user preferences folder (empty: nothing is persisted). By default work
  // runs on a detached thread (abandoned with the process) and time is the system clock.
  updateManager(std::string dir, std::shared_ptr<updates::Updater> up, Spawn spawn = {}, Clock clock = {});

  bool CanRestore() override;
  void Check() override;
  void Download() override;
  std::pair<bool, core::errs::Error> Install() override;
  void Later() override;
  std::string Page() override;
  editor::core::prefs::Policy Policy() override;
  std::pair<bool, core::errs::Error> Restore() override;
  void SetChannel(const std::string& channel) override;
  void SetMode(const std::string& mode) override;
  void Skip() override;
  updateui::State State() override;
  void Tick(std::chrono::system_clock::time_point now) override;

 private:
  void save();  // mu held
  // Where an installer or restored program goes: the process's pending exit command.
  std::pair<bool, core::errs::Error> applied(const update::Applied& a);

  std::mutex mu_;
  std::string dir_;
  std::shared_ptr<updates::Updater> up_;
  Spawn spawn_;
  Clock clock_;
  // In the updater's own form, so the per-frame due check reads it without copying;
  // converted to the preferences' record only where it is stored or handed out.
  update::Policy pol_;
  updateui::State st_;
  std::optional<update::Release> rel_;
  std::string file_;
  // Written once before the manager is shared, read-only afterwards.
  update::Install in_;
  core::errs::Error inErr_;
  bool started_ = false;
  bool busy_ = false;
};

// The process's manager, made by the first call with that folder and the engine's own
// updater; later calls return it whatever folder they name.
std::shared_ptr<updateManager> updatesFor(std::string_view dir);
// Starts the pending exit command (an installer, a restored program), if any, without
// waiting, and clears it; a start error is ignored. Run on every way out of `edit`.
void runAtExit();

}  // namespace vorn::app::edit
