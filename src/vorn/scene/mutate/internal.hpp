// Small text helpers shared by the files of the package.
#pragma once

#include <string>
#include <string_view>

namespace vorn::scene::mutate::mutate_text {

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace vorn::scene::mutate::mutate_text
