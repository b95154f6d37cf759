// The 3D view's render passes: the scene through the controller's camera into the panel's
// target, the editor overlays (component overlays, selection, gizmo, selection rectangle)
// and a small orientation-axes view in the lower left corner; and the ground grid that the
// panel's backdrop draws. The grid adapts its step to the camera distance, so its work is
// bounded: at most 202 lines and two axes at any zoom.
#pragma once

#include <functional>

#include "vorn/editor/panels/sceneview/controller3d.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::ui::theme {
struct Theme;
}
namespace vorn::render {
class Renderer;
class ViewFrame;
}  // namespace vorn::render
namespace vorn::render::rt {
struct Target;
}
namespace vorn::scene::frame {
class Runner;
}

namespace vorn::editor::panels::sceneview {

Theme3 theme3(const ui::theme::Theme& t);

// The ground grid on y = 0 around the camera target; a step of 0 or less counts as 1.
void DrawGrid3(render::debug::Draw& d, const Camera3D& cam, float step, const Theme3& th);

// What one 3D render of the scene view needs.
struct Pass3D {
  render::Renderer* Renderer = nullptr;
  scene::frame::Runner* Runner = nullptr;  // the view world's frame runner, bound to its scene
  const render::rt::Target* Target = nullptr;
  Controller3* Controller = nullptr;
  Host3* Host = nullptr;
  Theme3 Theme{};
  float PixelScale = 1;         // of the panel's 2D view
  vorn::core::mathx::Color Clear{};  // of the panel's 2D view
  // The isolation filter; empty when no isolation is active.
  std::function<bool(scene::NodeHandle)> Hidden;
  // Draws behind the scene after the target is cleared (the grid).
  std::function<void(render::ViewFrame&)> Backdrop;
  // Renders the bound world through the runner (the viewport service).
  std::function<void()> RenderWorld;
};

// Renders the scene, then the overlays and the axes; the scene view used, or false when
// something needed is missing and nothing was drawn.
std::pair<render::view::View, bool> Render3D(const Pass3D& p);
// The overlay and axes passes over an already rendered scene view.
void DrawPasses3D(render::Renderer& r, Controller3& c, Host3& host, const render::view::View& scene, const Theme3& th);

}  // namespace vorn::editor::panels::sceneview
