// The kind of an error that its maker already shows where it belongs.
#pragma once

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::errs {

// An error that its maker already shows the user where it belongs (the script
// compiler's diagnostics at their lines): code that passes it on records it, but does not
// log or announce it a second time.
class Reported : public Node {};

inline bool IsReported(const Error& e) { return e.As<Reported>() != nullptr; }

}  // namespace vorn::core::errs
