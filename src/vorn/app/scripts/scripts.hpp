// The script side of the application: fills the application's providers with the script
// workspace, the test runner, the script runtime with hot reload, the binding freeze and
// the bindings manifest.
#pragma once

#include <any>
#include <memory>

namespace vorn::app::seams {
struct Providers;
}
namespace vorn::script::workspace {
class Workspace;
}

namespace vorn::app::scripts {

// Sets OpenWorkspace, RunTests, NewRuntime, FreezeScripts and BindingsManifest.
void Fill(seams::Providers& p);

// The script workspace behind a workspace these providers opened (as the development
// environment of the importers carries it: a std::shared_ptr<seams::Workspace>), or null.
std::shared_ptr<script::workspace::Workspace> Underlying(const std::any& ws);

}  // namespace vorn::app::scripts
