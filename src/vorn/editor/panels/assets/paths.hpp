// Project-relative path steps the Assets panel's files share: "/"-separated, "." the root.
#pragma once

#include <string>
#include <string_view>

namespace vorn::editor::panels::assets::paths {

// Whether the path lies below the folder (not the folder itself, nor "ab" below "a").
inline bool Under(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

inline std::string Join(std::string_view dir, std::string_view name) {
  if (dir == "." || dir.empty()) return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

inline std::string_view Last(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension of the last element, its dot included; "" without one.
inline std::string_view Extension(std::string_view path) {
  const std::string_view base = Last(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

// The last element without its extension; a name that starts with its only dot is kept.
inline std::string_view Stem(std::string_view path) {
  const std::string_view base = Last(path);
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace vorn::editor::panels::assets::paths
