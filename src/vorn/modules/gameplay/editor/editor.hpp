// The gameplay module's editor part: rectangle gizmos for hit boxes, hurt boxes, kill
// zones, checkpoints and pickups (the knockback arrow over hit boxes), live inspectors of
// character motion, health and state machines, the area overlays of the scene and game
// views with health bars, the Gameplay profiler section and the "gameplay.areas" switch.
#pragma once

#include <memory>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class EditorHook;
}
namespace vorn::editor::ext {
class Registry;
}

namespace vorn::modules::gameplay::editor {

std::shared_ptr<const engine::module::EditorHook> Hook();
core::errs::Status RunHook(vorn::editor::ext::Registry& r);

}  // namespace vorn::modules::gameplay::editor
