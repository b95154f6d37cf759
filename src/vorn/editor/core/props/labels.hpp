// What every panel showing nodes shares: a node's icon (by the priority its visible
// components offer), its display name and path, the names several nodes share, and
// Euler angles in degrees with a per-node cache that keeps typed angles stable.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/scene/node_handle.hpp"

namespace vorn::scene {
class Scene;
}

namespace vorn::editor::core::props {

// The generic node icon.
inline constexpr const char* kNodeIcon = "cat.node";

// Euler angles (x, y, z) in degrees; the zero quaternion gives zeros.
vorn::core::mathx::Vec3 EulerDeg(vorn::core::mathx::Quat q);
// The unit quaternion of angles in degrees (Z·Y·X); the identity when it degenerates.
vorn::core::mathx::Quat QuatFromEulerDeg(vorn::core::mathx::Vec3 deg);

// Keeps the angles a user typed for a node while its rotation stays exactly the one they
// gave, so 180° about x does not turn into 0°, 180°, 180° on the next read.
class EulerCache {
 public:
  vorn::core::mathx::Vec3 Get(vorn::core::ids::NodeID node, vorn::core::mathx::Quat q);
  vorn::core::mathx::Quat Set(vorn::core::ids::NodeID node, vorn::core::mathx::Vec3 deg);
  void Retain(const std::function<bool(vorn::core::ids::NodeID)>& keep);
  size_t Len() const { return entries_.size(); }

 private:
  struct eulerEntry {
    vorn::core::mathx::Quat q;
    vorn::core::mathx::Vec3 e;
  };
  std::unordered_map<vorn::core::ids::NodeID, eulerEntry> entries_;
};

struct NodeIcon {
  std::string Icon;
  bool Bare = false;  // no visible component at all
};
NodeIcon NodeIconOf(const scene::Scene& s, scene::NodeHandle h);

struct Label {
  std::string Icon;
  std::string Name;
  std::string Path;
};
Label NodeLabel(const scene::Scene& s, scene::NodeHandle h, bool withParent);

// The names used by more than one of the nodes.
std::unordered_set<std::string> Ambiguous(const scene::Scene& s, std::span<const scene::NodeHandle> nodes);

}  // namespace vorn::editor::core::props
