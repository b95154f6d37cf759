// The boot log, player-profile paths and the operating system's player file store.
//
// The boot log is a short text file that records how far start-up got, one line a step,
// each forced to disk before Boot returns, so it survives a crash or a hang of the
// graphics driver. One process-wide lock serialises StartBoot, Boot and BootPath.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/platform/platform.hpp"

namespace vorn::platform {

// The user's cache folder + "vorn/logs/boot.log", or "" when there is no cache folder.
std::string DefaultBootPath();

// Closes the open log, then, for a non-empty path, keeps the previous file as
// "<name>.prev.log", creates the log afresh and writes each opening line under "start".
// An empty path leaves the boot log off. Folder or file failures leave it off too.
Status StartBoot(const std::string& path, const std::vector<std::string>& lines);

// Writes "hh:mm:ss.mmm key: text" and forces it to disk; nothing without an open log.
void Boot(std::string_view key, std::string_view text);

// The open log's path, "" when none.
std::string BootPath();

// "<name> cannot start: <reason>", plus a blank line and "Details: <boot log>" when a
// boot log is open.
std::string FatalText(std::string_view name, std::string_view reason);

// Runs start-up as the outermost handler: an exception escaping it is written to the
// boot log ("panic" and "stack"), FatalText goes to standard error and the process ends
// with status 2. Returns normally when start-up does.
void RecoverFatal(std::string_view name, const std::function<void()>& startup);

// ---- player profiles -----------------------------------------------------------------

// True for a non-empty name of ASCII letters, digits, "-" and "_": the only names that
// become path segments of the player's folders.
bool ValidUserName(std::string_view name);

// <user config>/vorn/<module>/profiles/<profile>; an empty profile is "default".
Result<std::string> ProfileDir(std::string_view module, std::string_view profile);
// ProfileDir + "/settings.vntext".
Result<std::string> ProfilePath(std::string_view module, std::string_view profile);
// The file's bytes; empty content and no error when it does not exist.
Result<Bytes> ReadProfile(const std::string& path);

// ---- player file store -----------------------------------------------------------------

// The operating system's files, answering UserFS. It has no state.
class OSFiles final : public UserFS {
 public:
  Result<std::vector<UserEntry>> List(const std::string& dir) override;
  Result<Bytes> ReadFile(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Result<UserEntry> Stat(const std::string& path) override;
  // Through a temporary ".vorn-*" file (owner-only) in the target's folder, forced to
  // disk and renamed over the target; no temporary file stays behind on failure.
  Status WriteFile(const std::string& path, std::span<const uint8_t> data) override;
};

}  // namespace vorn::platform
