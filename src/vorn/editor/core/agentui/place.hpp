// The one check every place a coding agent names goes through before the editor opens or
// writes it (tool arguments, follow steps, agent links): a clean path relative to the
// project that stays inside it, symbolic links included.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::editor::core::agentui {

// The path as given when it is a clean project-relative slash path (no absolute path, no
// backslash, no empty, "." or ".." part) whose existing part does not lead out of root
// through a symbolic link; nothing otherwise. An empty root checks the text alone.
std::optional<std::string> ProjectPlace(std::string_view root, std::string_view path);

}  // namespace vorn::editor::core::agentui
