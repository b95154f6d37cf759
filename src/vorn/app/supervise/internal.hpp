// The supervisor's seam for its tests: how an editor executable is built.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/supervise/supervise.hpp"

namespace vorn::app::supervise::internal {

// Builds the editor program of the folder into exe; its collected output.
using Builder =
    std::function<bootstrap::ToolRun(const project::Project& p, const std::string& dir, const std::string& exe)>;
bootstrap::ToolRun cmakeEditor(const project::Project& p, const std::string& dir, const std::string& exe);
core::errs::Error runWith(const project::Project& p, const SuperviseOptions& o, std::ostream* out, std::ostream* err,
                          Builder b);

}  // namespace vorn::app::supervise::internal
