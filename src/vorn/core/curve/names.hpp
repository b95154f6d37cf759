// The lookups shared by the mode and easing names (internal to the package).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::core::curve::detail {

// The name of value v, or the table's first name when v lies outside it.
inline std::string_view name(std::span<const std::string_view> names, uint8_t v) {
  return v < names.size() ? names[v] : names[0];
}

struct Index {
  uint8_t Value;
  bool Ok;
};

// The index of the name equal to s (case-sensitive), or (0, false).
inline Index parse(std::span<const std::string_view> names, std::string_view s) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return {uint8_t(i), true};
  return {0, false};
}

}  // namespace vorn::core::curve::detail
