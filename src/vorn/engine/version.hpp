// The engine's version: the one string the whole executable reports, in its version
// line, in every built-in module's information and in native builds.
#pragma once

#include <string_view>

namespace vorn::engine {

inline constexpr std::string_view Version = "0.12.5";

}  // namespace vorn::engine
