// The cached post-processing plan of one camera output, kept by the world's lighting
// state between frames and rebuilt only when its stack, registry or output profile
// changed.
#pragma once

#include <cstdint>
#include <string>

#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/view/view.hpp"

namespace vorn::modules::render2d {

struct postProcessPlan {
  const render::postfx::Registry* reg = nullptr;
  uint64_t revision = 0;  // the registry's revision at the last build
  uint64_t builds = 0;
  render::view::OutputCoverage coverage;
  render::postfx::Profile profile;
  PostProcess stack{};  // a private copy as last built or refreshed
  render::postfx::Plan plan;
  std::string buildError;
  uint64_t seen = 0;  // the lighting state's epoch of the last frame that used it
};

}  // namespace vorn::modules::render2d
