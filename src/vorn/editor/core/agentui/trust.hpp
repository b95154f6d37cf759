// The permanent permission of a project to run agent playtests: a small file per project
// and kind in the user's configuration folder (outside the project, so a project cannot
// grant itself the permission). Its fields never change after it is made, so the agent
// host (main thread) and the agent bridge (its request tasks) may use it at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::agentui {

class PlaytestTrust {
 public:
  // The permission file's full path.
  std::string File() const;
  bool Allowed() const;
  vorn::core::errs::Status Allow() const;
  vorn::core::errs::Status Revoke() const;

  std::string dir, project, kind;
};

// None when either path is empty or the root cannot be resolved.
std::shared_ptr<const PlaytestTrust> NewPlaytestTrust(std::string_view configDir, std::string_view root, bool native);

// The operations on a missing trust (none).
bool Allowed(const PlaytestTrust* t);
vorn::core::errs::Status Allow(const PlaytestTrust* t);
vorn::core::errs::Status Revoke(const PlaytestTrust* t);

}  // namespace vorn::editor::core::agentui
