// Opt-in formatting with {fmt}: include it where a log field or an error carries a value
// of a type that only {fmt} can print, or where an error is formatted with fmt::format.
// The error and log headers leave {fmt} out, since nearly every file of the engine
// includes them and few format.
#pragma once

#include <string>

#include <fmt/format.h>

#include "vorn/core/errs/node.hpp"
#include "vorn/core/log/field.hpp"

namespace vorn::core::log {

template <class T>
struct OtherText {
  static std::string Of(const T& v) { return fmt::format("{}", v); }
};

}  // namespace vorn::core::log

template <>
struct fmt::formatter<vorn::core::errs::Error> : fmt::formatter<std::string_view> {
  auto format(const vorn::core::errs::Error& e, fmt::format_context& ctx) const {
    std::string t = e ? e.Text() : std::string("<nil>");
    return fmt::formatter<std::string_view>::format(t, ctx);
  }
};
