// The gizmo tests' view: an 800 by 600 target at a zoom and UI scale, the origin at the
// target's centre.
#pragma once

#include "vorn/editor/core/gizmo/gizmo.hpp"

namespace vorn::editor::core::gizmo::gizmotest {

inline Space SpaceOf(float zoom, float scale) {
  Space s;
  s.Zoom = zoom;
  s.Scale = scale;
  s.View.Camera = {{0, 0}, 0, zoom * scale};
  s.View.Viewport = {0, 0, 800, 600};
  s.View.TargetW = 800;
  s.View.TargetH = 600;
  s.View.PixelsPerUnit = 1;
  s.View.PixelScale = scale;
  return s;
}

}  // namespace vorn::editor::core::gizmo::gizmotest
