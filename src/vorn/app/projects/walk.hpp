// The sorted folder walk the project functions share: entries of each folder in
// ascending byte order of their names, a folder's content right after the folder, links
// never followed. Iterative, so no folder depth can exhaust the stack.
#pragma once

#include <functional>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::app::projects::walk {

enum class Kind { Dir, File, Other };

// What a visit answers for a folder: enter it or skip it with everything below.
enum class Step { Enter, Skip };

// Visits every entry below root (root itself first, as a folder with rel ""). rel is the
// path relative to root. An error of fn ends the walk and is returned; a folder that
// cannot be listed gives its error to onError, which returns the error to stop with or
// an absent error to pass over it.
core::errs::Status Sorted(const std::string& root,
                          const std::function<core::errs::Result<Step>(const std::string& rel, Kind kind)>& fn,
                          const std::function<core::errs::Error(const std::string& rel, core::errs::Error)>& onError);

}  // namespace vorn::app::projects::walk
