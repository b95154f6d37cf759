// The checks the web platform makes on paths it is handed by the page, kept apart from
// the browser so they build and are tested natively.
#pragma once

#include <string_view>

namespace vorn::platform::web {

// Whether a game data path from the page names a file inside its folder: relative, made
// of non-empty elements separated by "/", none of them "." or "..", no backslash and no
// NUL.
bool SafeDataPath(std::string_view path);

}  // namespace vorn::platform::web
