// The other per-user files of a project under ".vorn/user" (favourites and profiler
// traces; the workspaces files belong to the workspace service) and the list of crash
// bundles under ".vorn/crash". The bytes pass through unchanged: their formats belong to
// the services that make them. Reads are bounded, writes atomic. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::state {

namespace errs = vorn::core::errs;

// The favourites file's bytes; none when it cannot be read or is larger than 4 MiB.
std::optional<std::string> LoadFavorites(std::string_view root);
// Writes ".vorn/user/favorites.vntext" atomically, making the folder.
errs::Status SaveFavorites(std::string_view root, std::string_view data);

// Writes ".vorn/user/traces/trace-<stamp>.json"; the full path comes back also when the
// write failed.
std::pair<std::string, errs::Status> WriteTrace(std::string_view root, std::string_view data);

// "20261228-031500": the local date, a hyphen and the local time.
std::string Stamp(std::time_t t);

struct CrashReport {
  std::string Dir, Kind, Where, Time, Message, Path;
  int64_t Line = 0;
};
// The bundles under ".vorn/crash", newest first. Never fails: what cannot be read stays
// empty. Entries that are symbolic links are skipped, and the files of a bundle are read
// only up to a bound.
std::vector<CrashReport> CrashReports(std::string_view root);
// The script position of a stack's first line: the first word split at its last colon.
std::pair<std::string, int64_t> StackPlace(std::string_view stack);

}  // namespace vorn::editor::core::state
