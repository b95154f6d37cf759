// The contract through which a camera director changes the pose of each 2D camera's
// view just before the camera system adds it, without the render module knowing the
// director. A world publishes at most one, under ServiceID.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vorn/core/handle/handle.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::scene {
struct nodeData;
}
namespace vorn::render::view {
struct View;
}

namespace vorn::contracts::camera2d {

inline constexpr std::string_view ServiceID = "camera2d.adjust";

class Adjuster {
 public:
  virtual ~Adjuster() = default;
  // Replaces what it directs of the view made for the camera on node (its camera pose);
  // a camera it has no pose for keeps the view unchanged.
  virtual void Adjust(core::handle::Handle<scene::nodeData> node, render::view::View& view) = 0;
};

// The centre of the main camera view, for code that places things relative to what the
// player sees (the audio listener of a world without a listener component). Published
// under ServiceID by the same value as the Adjuster.
class Viewer {
 public:
  virtual ~Viewer() = default;
  // The position the main view was last drawn at, and whether it has been drawn.
  virtual std::pair<core::mathx::Vec2, bool> ViewCenter() = 0;
};

// The provision kind under which a module names the player settings that scale camera
// shake and turn motion down.
inline constexpr std::string_view AccessibilityKind = "camera2d.accessibility";

// The ids of the screen-shake scale (a number) and reduced-motion (a flag) settings.
struct Accessibility {
  std::string ScreenShake;
  std::string ReducedMotion;
};

}  // namespace vorn::contracts::camera2d
