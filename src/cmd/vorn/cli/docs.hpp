// The documentation system's place in the command line's subsystems.
#pragma once

#include <functional>
#include <memory>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app {
struct Subsystems;
}
namespace vorn::app::agent::mcp {
class DocRegistry;
}

namespace vorn::cmd {

// Sets the docs tool and the explanations of "check --explain".
void FillDocs(app::Subsystems& s);
// The MCP server's documentation: the registry of the project, built on first use.
std::function<core::errs::Result<std::shared_ptr<const app::agent::mcp::DocRegistry>>()> McpDocs(
    const project::Project& p);

}  // namespace vorn::cmd
