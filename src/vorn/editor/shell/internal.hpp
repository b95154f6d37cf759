// Helpers shared by the shell's own source files.
#pragma once

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::shell {

namespace errs = vorn::core::errs;

// The error of a status; empty on success.
inline errs::Error failureOf(const errs::Status& s) { return s ? errs::Error() : s.error(); }

// Whether a document's save reports that it waits for the user's answer.
bool shellSaveWaits(const errs::Error& e);

}  // namespace vorn::editor::shell
