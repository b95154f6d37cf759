// Helpers shared by the boot log and the player files.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::platform::files_detail {

// A system error as text: "<op> <path>: <reason>".
core::errs::Error sysError(std::string_view op, std::string_view path, int err);
// Creates dir and its missing parents with mode 0755; 0 or the errno of the failure.
int mkdirAll(const std::string& dir);
// The folder part of a slash-separated path: "" without a slash, "/" for a root file.
std::string dirOf(const std::string& path);
// An XDG base folder: the variable when it holds an absolute path, else the fallback
// under $HOME; "" when neither exists.
std::string xdgDir(const char* var, const char* fallback);

}  // namespace vorn::platform::files_detail
