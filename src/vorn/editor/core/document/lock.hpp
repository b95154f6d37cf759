// The editor lock file, .vorn/editor.lock: an advisory mark that an editor holds the
// project, read by a starting editor (to warn of another holder) and by the agent command
// line (to find the holding editor's endpoint and token).
//
// The endpoint address and token are trusted only as the editor writes them: an address
// of the form http://127.0.0.1:<port>/..., in a regular file (no link) owned by this user
// with mode 0600. A lock file that another user could have written, or that others could
// read, yields no address and no token, so agent commands never go to an endpoint someone
// else named.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::document {

// A moment as the lock file writes it: an instant and the zone offset it was written in.
struct LockTime {
  bool Set = false;      // false: the zero time (no readable "time" line)
  int64_t Unix = 0;      // seconds since 1970-01-01T00:00:00Z
  int32_t Nanos = 0;     // fraction of the second
  int32_t Offset = 0;    // seconds east of UTC
  friend bool operator==(const LockTime&, const LockTime&) = default;
};

struct LockInfo {
  int64_t PID = 0;
  std::string Host;
  LockTime Time;
  // The identity of the project folder the holder opened ("DEV:INO", confined::Identity):
  // a lock copied along with the project names the original, not the copy.
  std::string Root;
  std::string Proxy;
  std::string Token;
};

// The lock of the project at root; the flag is true exactly when the info's PID is not 0.
// An unreadable file gives no info and false.
std::pair<std::optional<LockInfo>, bool> ReadLock(std::string_view root);

struct Acquired {
  std::function<void()> Release;   // removes the file while it still names this process
  std::optional<LockInfo> Other;   // another live holder (younger than 7 days, another PID, this folder)
  vorn::core::errs::Error Err;     // the write's error; Release then does nothing
};
// Writes this process's lock (it never blocks) and reports another holder.
Acquired AcquireLock(std::string_view root);

// Adds the endpoint to a lock this process holds (nothing when it holds none). The file
// becomes private (0600) before the token is in it.
vorn::core::errs::Status SetLockProxy(std::string_view root, std::string_view proxy, std::string_view token);

// Whether an address has the form the editor writes: http://127.0.0.1:<port>/...
bool LoopbackProxy(std::string_view proxy);

// RFC 3339 with the fraction to nanoseconds (trailing zeros dropped), Z or +hh:mm.
std::string FormatLockTime(const LockTime& t);
// The current moment in the local zone.
LockTime LockNow();
LockTime ParseLockTime(std::string_view s);

}  // namespace vorn::editor::core::document
