// The icons of the documentation's navigation: the built-in icon of each task page and
// of each script library and settings section, by documentation identifier.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace vorn::app::docicons {

// Fresh copies of the two tables: task icons by page, reference icons by library or
// section. Changing them changes neither the tables nor a later result.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> Builtin();

}  // namespace vorn::app::docicons
