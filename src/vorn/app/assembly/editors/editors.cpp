#include "vorn/app/assembly/editors/editors.hpp"

namespace vorn::app::assembly::editors {

Catalog With(const Catalog& c) {
  // The editor parts join here, each with With of the catalogue in this order, as the
  // modules' editor packages are built: animation, input, particles, render2d, render3d,
  // physics, camera, gameplay, audio, debug. None of them exists yet.
  return c;
}

}  // namespace vorn::app::assembly::editors
