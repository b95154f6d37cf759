// What a supervisor and the editor it runs tell each other through the project's
// ".vorn/session" folder: the supervisor's build state ("build.status") and its request
// that the running editor restart ("restart"); and the running editor's session handed
// to the next editor across the restart ("handoff.vntext", the unsaved scenes under
// "scenes", and last the marker "handoff.ready"). Every file is written through the
// project's atomic write, so a reader never sees a part of one; the marker is written
// after every other hand-off file and checked before any is read, so a hand-off that
// stopped half-way is never taken. There are no locks: the two processes only poll.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/state/state.hpp"

namespace vorn::editor::core::session {

// Removes the project's ".vorn/session" folder with everything in it; failures ignored.
void Clear(std::string_view root);
// Writes "build.status": the state word, a line feed, the local time in RFC 3339 form with
// nanoseconds and the zone offset, a line feed and the detail (no final line feed).
vorn::core::errs::Status WriteState(std::string_view root, std::string_view state, std::string_view detail);
// Writes the empty file "restart".
vorn::core::errs::Status RequestRestart(std::string_view root);
// Removes "restart"; failures ignored.
void ClearRestart(std::string_view root);

// Whether "restart" exists.
bool RestartRequested(std::string_view root);

// The editor state to restore and the full text of each scene with unsaved changes, by
// the document's path.
struct Handoff {
  state::Editor State;
  std::map<std::string, std::string, std::less<>> Scenes;
};
// Replaces any earlier hand-off: the state, the scenes, the restart request removed,
// and last the marker. The first failing write's error; the marker is then not written.
vorn::core::errs::Status Write(std::string_view root, const Handoff& h);
// Whether "handoff.ready" exists.
bool Pending(std::string_view root);
// The pending hand-off, once: its files are removed on every way out, even when reading
// fails. Nothing (and nothing removed) without the marker; scene files that do not read
// or whose names do not decode are passed over.
std::optional<Handoff> Take(std::string_view root);

struct Status {
  std::string State;
  bool Ok = false;  // State is exactly "ok"
  std::chrono::system_clock::time_point Time{};
  std::string Detail;
  bool Found = false;
};
// "build.status" as WriteState wrote it; Found is false for a missing file, one of fewer
// than two lines or a time that does not read.
Status ReadStatus(std::string_view root);

// The local time in RFC 3339 form with nanoseconds (trailing zeros of the fraction
// dropped) and the zone offset.
std::string LocalNano();

}  // namespace vorn::editor::core::session
