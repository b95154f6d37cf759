// The wrapper that carries a module's editor part through registration.
#pragma once

#include <memory>

#include "vorn/engine/module/devhook.hpp"

namespace vorn::engine::module {
class Module;
}

namespace vorn::app::assembly {

// Wraps a module with its editor part: the wrapper stands in the module list for the
// module, reports the module's Info unchanged, forwards every capability the module has
// (and succeeds without doing anything where it has none), records the part as an editor
// hook once the module registered successfully, and unwraps to the module.
std::shared_ptr<engine::module::Module> NewHooked(std::shared_ptr<engine::module::Module> inner,
                                                  std::shared_ptr<const engine::module::EditorHook> hook);

}  // namespace vorn::app::assembly
