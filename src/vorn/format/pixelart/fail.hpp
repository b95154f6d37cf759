// The plain failure every pixel-art reader returns, shared by its sources.
#pragma once

#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::pixelart::detail {

inline core::errs::Error fail(std::string text) { return core::errs::Plain(std::move(text)); }

}  // namespace vorn::format::pixelart::detail
