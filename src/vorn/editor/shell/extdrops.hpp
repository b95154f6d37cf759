// The asset drops of the extensions as the shell keeps them: recorded by the extension
// registry and handed on to the node template registry, through which the scene views
// turn a dropped asset into a node.
#pragma once

#include <memory>

namespace vorn::editor::core::templates {
class Registry;
}
namespace vorn::editor::ext {
class Templates;
}

namespace vorn::editor::shell {

// Drops that also land in the template registry (null: recorded only).
std::unique_ptr<ext::Templates> NewExtensionDrops(core::templates::Registry* templates);

}  // namespace vorn::editor::shell
