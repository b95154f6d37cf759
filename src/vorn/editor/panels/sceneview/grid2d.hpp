// The 2D grid of the scene view: lines every step world units, the step doubled or
// halved so lines stay 14 to 140 pixels apart, every fifth line major, the axes tinted.
#pragma once

#include "vorn/core/mathx/vec.hpp"

namespace vorn::render::debug {
class Draw;
}
namespace vorn::render::view {
struct View;
}

namespace vorn::editor::panels::sceneview {

struct GridColors {
  vorn::core::mathx::Color Minor{}, Major{}, AxisX{}, AxisY{};
};

// Whether v lies within 1 % of m of a multiple of m.
bool onMultiple(double v, double m);
// The step adapted to a zoom in pixels per world unit; a step of 0 or less is 1.
float gridStep(float step, float zoom);
// Draws the grid over the view's visible rectangle; returns the number of lines (at most
// 800).
int DrawGrid(render::debug::Draw& dbg, const render::view::View& v, const GridColors& c, float step, float zoom);

}  // namespace vorn::editor::panels::sceneview
