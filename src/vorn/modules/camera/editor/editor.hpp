// The camera module's editor part: rectangle gizmos for virtual-camera bounds (world
// space) and camera-zone areas (node space), the camera frame, dead zone and follow line,
// live inspectors while playing ("Look Through", "Snap to Target"), the scene and game
// overlays under "camera.frames" and the Camera profiler section.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}
namespace vorn::scene {
class Scene;
}

namespace vorn::modules::camera::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

// The world size of the camera frame of a node: the scene's 2D camera zoom and virtual
// resolution (the node's own, else the first in the scene), a virtual camera's positive
// zoom over it, 64 for no zoom, 1280 by 720 for no resolution.
core::mathx::Vec2 FrameSize(scene::Scene& s, scene::NodeHandle n);

}  // namespace vorn::modules::camera::editor
