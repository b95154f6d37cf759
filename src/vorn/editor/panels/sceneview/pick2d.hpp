// The geometric questions of the 2D scene view, in world units: a node's on-screen
// outline, its bounding box, the node under a point and the nodes inside a rectangle.
// Stateless; the shape set carries the bounds registry, the resolver and the view's hide
// rule.
#pragma once

#include <array>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}
namespace vorn::editor::core::shape {
struct Set;
}

namespace vorn::editor::panels::sceneview {

using Quad4 = std::array<vorn::core::mathx::Vec2, 4>;

// The local rectangle mapped through the node's world matrix: (X, Y), (X+W, Y),
// (X+W, Y+H), (X, Y+H).
Quad4 quadOf(scene::Scene& s, scene::NodeHandle n, vorn::core::mathx::Rect local);
// Found only for a shape of kind 1.
bool Quad(scene::Scene& s, const core::shape::Set& set, scene::NodeHandle n, Quad4& out);
struct Box2 {
  vorn::core::mathx::Vec2 Min{}, Max{};
  bool Found = false;  // false: the unit square around the node's position
};
Box2 Bounds(scene::Scene& s, const core::shape::Set& set, scene::NodeHandle n);
// The topmost node under a world point: the higher shape order wins, then the later
// node in pre-order.
std::pair<scene::NodeHandle, bool> Pick(scene::Scene& s, const core::shape::Set& set, vorn::core::mathx::Vec2 p);
// The nodes whose bounds overlap the box strictly (or whose position lies in it, when
// they have no bounds), in pre-order; appended to out.
void BoxSelect(scene::Scene& s, const core::shape::Set& set, vorn::core::mathx::Vec2 min,
               vorn::core::mathx::Vec2 max, std::vector<vorn::core::ids::NodeID>& out);

}  // namespace vorn::editor::panels::sceneview
