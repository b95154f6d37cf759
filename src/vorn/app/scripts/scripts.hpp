// The script side of the application: fills the application's subsystems with the script
// workspace, the test runner, the script runtime with hot reload, the binding freeze and
// the bindings manifest.
#pragma once

#include <memory>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::asset::importers::script {
class Workspace;
}
namespace vorn::app {
struct Subsystems;
using Workspace = asset::importers::script::Workspace;
}  // namespace vorn::app
namespace vorn::script::workspace {
class Workspace;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::schema {
class Registry;
}

namespace vorn::app::scripts {

// Sets OpenWorkspace, RunTests, NewRuntime, FreezeScripts and BindingsManifest.
void Fill(app::Subsystems& p);

// A script workspace as the hosts and the script importer see it.
std::shared_ptr<app::Workspace> Over(std::shared_ptr<script::workspace::Workspace> w);
// The bindings manifest of a binding registry, bound and frozen as a run binds it.
core::errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>> Manifest(script::bind::Registry& b,
                                                                                     schema::Registry& s);

// The script workspace behind a workspace these providers opened, or null.
std::shared_ptr<script::workspace::Workspace> Underlying(const std::shared_ptr<app::Workspace>& ws);

// The script bindings manifest of the built-in modules and the extra ones, loaded with
// seed 1 and the testing library; the modules only register.
core::errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>> BuiltinManifest(
    assembly::ModuleList extra = {});

}  // namespace vorn::app::scripts
