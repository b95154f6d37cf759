// The marks that show where the coding agent is working: a pulsing badge beside what it
// touched last and a soft highlight over a row or field it changed. Stateless; the panels
// decide where and for how long.
#pragma once

#include "vorn/ui/core/core.hpp"

namespace vorn::ui::widgets::presence {

// The badge opacity for an age in seconds: pulsing, fading over the last of 5 seconds.
float Alpha(core::Context& c, double age);
void Marker(core::Context& c, float x, float y, float w, float h, double age);
void Light(core::Context& c, float x, float y, float w, float h, float strength);

}  // namespace vorn::ui::widgets::presence
