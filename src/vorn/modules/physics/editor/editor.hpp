// The physics module's editor part: collider and joint gizmos, body and collider
// inspectors with Snap to Sprite, the collider bounds, the scene overlay and the play
// world's debug channels, five vector layers, the physics settings page with its preview,
// layer names and collision matrix, the problems lookup and the profiler section.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}

namespace vorn::modules::physics::editor {

// The hook the editor's module catalogue attaches to the "physics" entry.
std::shared_ptr<const engine::module::EditorHook> Hook();
// What the hook runs: every registration in its fixed order; the first error ends it.
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

}  // namespace vorn::modules::physics::editor
