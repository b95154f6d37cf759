// The particles module's editor part: the emitter's custom inspector, its scene-view
// shape gizmo and its live preview in the Scene view; the editor reaches it only through
// Hook, which the extension registry runs as the part of the module "particles". Main thread only.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}

namespace vorn::modules::particles::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
// The hook's body over a registry.
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

}  // namespace vorn::modules::particles::editor
