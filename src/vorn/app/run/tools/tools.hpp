// The script tools that other processes and the command line start with "--tool":
// checking a project's scripts, running its script tests, the documentation tool, the
// agent command line, the MCP server and one agent play test; and the disassembly of a
// compiled script package for "dump script".
//
// The extra modules are the engine modules a project's native code adds; the stock
// executable passes none, a project's own executable passes its modules so that tools
// see its components and script bindings. The tools never end the process: they return
// the exit status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/bytecode/module.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::sdk {
class Module;
}
namespace vorn::asset::importers::script {
class Workspace;
}
namespace vorn::app {
using Workspace = asset::importers::script::Workspace;
struct Subsystems;
}

namespace vorn::app::run::tools {

using SDKModules = std::vector<std::shared_ptr<sdk::Module>>;

// Runs the tool that the first word names with the rest as its arguments, with the
// subsystems given (null: all absent).
int Tool(const project::Project& p, std::span<const std::string> args, std::ostream& out, std::ostream& err,
         const SDKModules& extra, const app::Subsystems* sys);

// The option list of "test": of the determinism pass when the words ask for it, else of
// the script tests. Returns the exit code 0.
int TestUsage(std::span<const std::string> words, std::ostream& out);

// Prints the disassembly of the package or script named, only the function named when
// one is given, with the lines of the script sources.
int Dump(app::Workspace& ws, std::string_view name, std::string_view fn, std::ostream& out, std::ostream& err);

// The project's script workspace over its scripts folder, bound to the registry's table.
core::errs::Result<std::shared_ptr<app::Workspace>> toolWorkspace(const app::Subsystems& sys, const project::Project& p,
                                                                  script::bind::Registry& reg, bool tests);
int toolCheck(const app::Subsystems& sys, const project::Project& p, std::span<const std::string> args,
              std::ostream& out, std::ostream& err, const SDKModules& extra);
int toolTest(const app::Subsystems& sys, const project::Project& p, std::span<const std::string> args,
             std::ostream& out, std::ostream& err, const SDKModules& extra);

using CompiledModules = std::map<std::string, std::shared_ptr<const script::bytecode::Module>>;
// The package key and script type name (either may be empty) a dump name stands for.
std::pair<std::string, std::string> resolveDump(const CompiledModules& mods, std::string_view name);
// The disassembly keeping the header and only the functions of the type and named so.
std::string filterFuncs(std::string_view text, std::string_view type, std::string_view fn);

}  // namespace vorn::app::run::tools
