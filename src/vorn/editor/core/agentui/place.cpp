/*
 * Decides whether a path stays inside a project, first by its text alone and then by where its
 * links lead on disk.
 */
#include "vorn/editor/core/agentui/place.hpp"

#include <filesystem>
#include <system_error>

namespace vorn::editor::core::agentui {

std::optional<std::string> ProjectPlace(std::string_view root, std::string_view path) {
  // The explicit length of 2 keeps the zero byte in the search set; a plain literal would end
  // before it.
  if (path.empty() || path.front() == '/' || path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::nullopt;
  for (std::string_view rest = path;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (root.empty()) return std::string(path);
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return std::nullopt;
  // The existing part of the path with its links resolved must still lie beneath the root.
  const fs::path full = fs::weakly_canonical(base / fs::path(path), ec);
  if (ec) return std::nullopt;
  // Comparing part by part keeps a sibling such as /a/game2 from passing as beneath /a/game, which
  // a text prefix would allow.
  auto b = base.begin(), f = full.begin();
  for (; b != base.end(); ++b, ++f)
    if (f == full.end() || *b != *f) return std::nullopt;
  return std::string(path);
}

}  // namespace vorn::editor::core::agentui
