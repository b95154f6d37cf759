/*
 * Checks a slash-separated path one element at a time, by its text alone, without touching the
 * file system.
 */
#include "vorn/platform/web/webfiles.hpp"

namespace vorn::platform::web {

bool SafeDataPath(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  size_t at = 0;
  for (;;) {
    const size_t slash = path.find('/', at);
    const std::string_view part = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    // An empty part means a leading, trailing or doubled slash: "/a", "a/" and "a//b" are refused.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

}  // namespace vorn::platform::web
