// The camera of an offscreen scene or prefab preview: a scene's own first 2D camera view
// rescaled to the 128-pixel picture, or a view fitted around the bounds of the enabled
// nodes (2D orthographic or 3D perspective). Pure functions of the scene, the bounds
// shapes and the pooled target, so the preview service and its tests share them.
#pragma once

#include <span>
#include <utility>

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::render::rt {
struct Target;
}
namespace vorn::editor::core::shape {
struct Set;
}

namespace vorn::editor::core::preview {

// The view framing every enabled node of the scene (the root excluded): each node's
// bounds shape, else its position; the 2D fit unless only 3D bounds exist, or the
// scene's default space is 3D and it has 3D bounds.
render::view::View Fit(scene::Scene& s, const shape::Set& shapes, const render::rt::Target& t,
                       vorn::core::mathx::Color background);
// The world-space box of a local rectangle's four corners under the node's 2D transform.
vorn::core::mathx::AABB2 rectBounds(scene::Scene& s, scene::NodeHandle n, vorn::core::mathx::Rect r);
// The orthographic view centred on the rectangle, zoomed so it fills the picture with a
// margin; without bounds the origin at zoom 64.
render::view::View fit2(bool bounds, const render::rt::Target& t, vorn::core::mathx::AABB2 r,
                        vorn::core::mathx::Color background);
// The perspective view looking down at the box's centre from above and to the side, far
// enough for its bounding sphere.
render::view::View fit3(const render::rt::Target& t, vorn::core::mathx::AABB3 box, vorn::core::mathx::Color background);
// The first gathered view, when it is 2D, aimed at the target; its zoom scaled from the
// reference height to the picture unless the camera has a virtual resolution.
std::pair<render::view::View, bool> cameraView(std::span<const render::view::View> views, const render::rt::Target& t,
                                               vorn::core::mathx::Vec2 reference);

}  // namespace vorn::editor::core::preview
