// The contract through which a camera director changes the pose of each 2D camera's
// view just before the camera system adds it, without the render module knowing the
// director. A world publishes at most one, under ServiceID.
#pragma once

#include <string_view>

#include "vorn/core/handle/handle.hpp"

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

}  // namespace vorn::contracts::camera2d
