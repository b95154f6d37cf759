// The 3D view's queries against the shown scene: the node under a ray (through its bounds
// shape, or by its position for 3D nodes without a box), the nodes inside a screen
// rectangle, and the boxes that framing uses. Every walk goes through the scene's
// pre-order list, so ties go to the node that comes first. The queries never change the
// scene beyond bringing its world transforms and pre-order list up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/bounds.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::editor::panels::sceneview {

using vorn::core::ids::NodeID;
using vorn::core::mathx::AABB3;
using vorn::core::mathx::Ray3;
using vorn::core::mathx::Vec2;

struct Hit3D {
  scene::NodeHandle Node{};
  bool Hit = false;
  float T = 0;  // parameter along the ray
};

struct Bounds3D {
  AABB3 Box{};
  bool Ok = false;
};

// World radius at a world point, for picking nodes by their position.
using RadiusFn = std::function<float(vorn::core::mathx::Vec3)>;

bool visible(scene::Scene& s, scene::NodeHandle n, uint64_t mask);
Hit3D Pick3D(scene::Scene& s, const core::shape::Set& set, uint64_t mask, const Ray3& ray);
vorn::core::mathx::RayHit pickRect(scene::Scene& s, scene::NodeHandle n, vorn::core::mathx::Rect local, const Ray3& ray);
Hit3D PickPoint3D(scene::Scene& s, const core::shape::Set& set, uint64_t mask, const RadiusFn& radius, const Ray3& ray);
vorn::core::mathx::RayHit intersectPlane(const Ray3& ray, vorn::core::mathx::Vec3 point, vorn::core::mathx::Vec3 normal);
// The nodes whose world positions project inside the rectangle spanned by the corners,
// edges included, in pre-order.
std::vector<NodeID> BoxSelect3D(scene::Scene& s, const core::shape::Set& set, uint64_t mask, Vec2 a, Vec2 b,
                                const render::view::View& v);
// A box shape, else a unit cube about the node's world position; not Ok for a dead node.
Bounds3D NodeBounds(scene::Scene& s, const core::shape::Set& set, scene::NodeHandle n);
Bounds3D SelectionBounds(scene::Scene& s, const core::shape::Set& set, std::span<const NodeID> nodes);
// The union of the box shapes of every visible 3D node.
Bounds3D SceneBounds(scene::Scene& s, const core::shape::Set& set);

}  // namespace vorn::editor::panels::sceneview
