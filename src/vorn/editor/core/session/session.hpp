// What a supervisor and the editor it runs tell each other through the project's
// ".vorn/session" folder: the supervisor's build state ("build.status") and its request
// that the running editor restart ("restart"). Every file is written through the
// project's atomic write, so a reader never sees a part of one.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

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

// The local time in RFC 3339 form with nanoseconds (trailing zeros of the fraction
// dropped) and the zone offset.
std::string LocalNano();

}  // namespace vorn::editor::core::session
