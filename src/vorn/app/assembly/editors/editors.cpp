#include "vorn/app/assembly/editors/editors.hpp"

#include "vorn/modules/animation/editor/editor.hpp"
#include "vorn/modules/audio/editor/editor.hpp"
#include "vorn/modules/camera/editor/editor.hpp"
#include "vorn/modules/debug/editor/editor.hpp"
#include "vorn/modules/gameplay/editor/editor.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/modules/particles/editor/editor.hpp"
#include "vorn/modules/physics/editor/editor.hpp"
#include "vorn/modules/render2d/editor/editor.hpp"
#include "vorn/modules/render3d/editor/editor.hpp"

namespace vorn::app::assembly::editors {

Catalog With(const Catalog& c) {
  // The editor parts join here in this order, as the modules' editor packages are built:
  // animation, input, particles, render2d, render3d, physics, camera, gameplay, audio,
  // debug. An entry the catalogue lacks is not set (With of the catalogue skips it).
  return c.With("animation", modules::animation::editor::Hook())
      .With("input", modules::input::editor::Hook())
      .With("particles", modules::particles::editor::Hook())
      .With("render2d", modules::render2d::editor::Hook())
      .With("render3d", modules::render3d::editor::Hook())
      .With("physics", modules::physics::editor::Hook())
      .With("camera", modules::camera::editor::Hook())
      .With("gameplay", modules::gameplay::editor::Hook())
      .With("debug", modules::debug::editor::Hook())
      .With("audio", modules::audio::editor::Hook());
}

}  // namespace vorn::app::assembly::editors
