#include "vorn/app/assembly/editors/editors.hpp"

#include "vorn/modules/audio/editor/editor.hpp"
#include "vorn/modules/particles/editor/editor.hpp"
#include "vorn/modules/render2d/editor/editor.hpp"

namespace vorn::app::assembly::editors {

Catalog With(const Catalog& c) {
  // The editor parts join here in this order, as the modules' editor packages are built:
  // animation, input, particles, render2d, render3d, physics, camera, gameplay, audio,
  // debug. An entry the catalogue lacks is not set (With of the catalogue skips it).
  return c.With("particles", modules::particles::editor::Hook())
      .With("render2d", modules::render2d::editor::Hook())
      .With("audio", modules::audio::editor::Hook());
}

}  // namespace vorn::app::assembly::editors
