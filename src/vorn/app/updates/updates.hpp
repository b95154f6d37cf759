// The engine's own updates: where the update files live (the user cache folder joined
// with "vorn" and "updates"), the running build, the feed it follows, how this copy is
// installed, fetching and installing a release, and the start-up guard that carries a
// pending trial on or rolls a failed update back and re-runs the previous version.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "vorn/update/update.hpp"

namespace vorn::app::updates {

// The built-in base address of the engine's release feed.
extern const std::string_view BaseURL;

// The updates folder; empty when the system names no user cache folder.
std::string Dir();
update::Build Build();
// The feed of the channel: VORN_UPDATE_URL or the built-in address, and the key
// VORN_UPDATE_KEY names or the built-in one (a private feed, the tests' loopback feed).
update::Source Source(const update::Channel& channel);
// How the running copy is installed; with the detection's error when it is not.
std::pair<update::Install, core::errs::Error> Installed();
core::errs::Result<std::string> Fetch(const update::Context& ctx, const update::Release& r,
                                      const update::Progress& progress, const update::Install& in);
std::pair<update::Applied, core::errs::Error> Apply(const std::string& file, const update::Release& r,
                                                    const update::Install& in);

struct Booted {
  std::string RolledBack;
  std::optional<update::Command> Exit;
  std::function<void()> Stop;
  core::errs::Error Err;
};
// The start-up step, once per process.
Booted Boot();
// Before any command: the stop function, the exit code and whether the start was handled.
std::tuple<std::function<void()>, int, bool> Guard(std::span<const std::string> args);
// The same for a program that reports another version (the stand-in programs of the
// update tests, which play two releases of one installation).
Booted BootAs(std::string_view version);
std::tuple<std::function<void()>, int, bool> GuardAs(std::string_view version, std::span<const std::string> args);

// What the editor's update manager drives, as one interface so that it can be played by
// a fake in the manager's tests. Default() is the engine's own updater.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual update::Build Running() = 0;
  virtual std::pair<update::Install, core::errs::Error> Installed() = 0;
  // The verified release document of the channel.
  virtual core::errs::Result<update::Release> Check(const update::Context& ctx, const update::Channel& channel) = 0;
  virtual core::errs::Result<std::string> Fetch(const update::Context& ctx, const update::Release& r,
                                                const update::Progress& progress, const update::Install& in) = 0;
  virtual std::pair<update::Applied, core::errs::Error> Apply(const std::string& file, const update::Release& r,
                                                              const update::Install& in) = 0;
  virtual core::errs::Result<update::Applied> Restore(const update::Install& in) = 0;
  virtual bool HasPrevious(const update::Install& in) = 0;
  // The version of an update rolled back at this start (VORN_UPDATE_ROLLED_BACK), or "".
  virtual std::string RolledBack() = 0;
  // Starts a prepared command without waiting (an installer, a restored program).
  virtual core::errs::Status Start(const update::Command& c) = 0;
};
std::shared_ptr<Updater> Default();

// The running system's words as release assets name them.
inline constexpr std::string_view OS = "linux";
std::string_view Arch();

}  // namespace vorn::app::updates
