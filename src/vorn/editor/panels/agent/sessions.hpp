// Past agent sessions as the panel's history lists them: each transcript file's display name.
#pragma once

#include <string>
#include <string_view>

namespace vorn::editor::panels::agent {

// The text before the first line feed, or the whole text when it has none.
std::string_view FirstLine(std::string_view s);

// The display name of a past session: the first line of its first user message, cut to 47
// characters and "…" when it has more than 48, after the provider's label and " · ". A file
// that cannot be read, or has no user message, is named by its identifier.
std::string SessionName(std::string_view root, std::string_view id);

}  // namespace vorn::editor::panels::agent
