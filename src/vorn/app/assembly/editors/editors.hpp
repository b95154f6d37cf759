// The editor's variant of a catalogue: the entries whose modules have an editor part
// carry it.
#pragma once

#include "vorn/app/assembly/assembly.hpp"

namespace vorn::app::assembly::editors {

// A copy of the catalogue in which the entries animation, input, particles, render2d,
// render3d, physics, camera, gameplay, audio and debug carry their module's editor part,
// set in that order; an entry the catalogue lacks is not set.
Catalog With(const Catalog& c);

}  // namespace vorn::app::assembly::editors
