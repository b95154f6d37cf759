// The 2D physics queries and body commands other modules and scripts use, in node terms,
// published by the physics module under "physics2d.queries". Methods other than the
// overlap query answer "nothing found" (or refuse) unless an implementation overrides them,
// so a partial stand-in stays small.
#pragma once

#include <cstdint>
#include <span>

#include "vorn/contracts/nodes.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::contracts::physics2d {

using core::mathx::Vec2;

// 0 static, 1 kinematic, 2 dynamic.
using BodyType = uint8_t;

struct QueryFilter {
  uint32_t LayerMask = 0;  // bit i admits bodies on layer i; 0 matches nothing
  bool IncludeTriggers = false;
  bool SkipDynamic = false;
  NodeHandle ExcludeNode{};  // the body of this node or its nearest ancestor with one; zero excludes nothing
  NodeHandle ExcludeBody{};  // the same, used instead of ExcludeNode when set
};

struct RayHit {
  Vec2 Point;
  Vec2 Normal;
  float Distance;  // along the ray, in world units
  NodeHandle Node;          // owns the hit body
  NodeHandle ColliderNode;  // carries the hit collider
};

struct CastHit {
  Vec2 Point;
  Vec2 Normal;
  float Fraction;  // of the translation
  float Depth;     // penetration depth
  NodeHandle Node;
  NodeHandle ColliderNode;
  bool Initial;  // the shapes overlapped at the start
};

class Queries {
 public:
  virtual ~Queries() = default;

  virtual core::errs::Status ApplyImpulse(NodeHandle, Vec2) { return std::unexpected(core::errs::Plain("no physics")); }
  virtual bool BodyAt(Vec2, const QueryFilter&, NodeHandle&) { return false; }
  virtual bool BodyPose(NodeHandle, Vec2&, float&) { return false; }
  virtual bool BodyType(NodeHandle, physics2d::BodyType&) { return false; }
  virtual bool BodyVelocity(NodeHandle, Vec2&, float&) { return false; }
  virtual bool CastBody(NodeHandle, Vec2, Vec2, const QueryFilter&, CastHit&) { return false; }
  virtual bool CastBox(Vec2, Vec2, float, Vec2, const QueryFilter&, CastHit&) { return false; }
  virtual bool CastCapsule(Vec2, Vec2, float, Vec2, const QueryFilter&, CastHit&) { return false; }
  virtual bool CastCircle(Vec2, float, Vec2, const QueryFilter&, CastHit&) { return false; }
  virtual Vec2 Gravity() { return {0, 0}; }
  virtual core::errs::Status MoveKinematic(NodeHandle, Vec2, float, float) {
    return std::unexpected(core::errs::Plain("no physics"));
  }
  // Writes the nodes whose colliders overlap the box, at most out's length; the count.
  virtual int64_t OverlapBox(Vec2 centre, Vec2 half, float angle, const QueryFilter& f, std::span<NodeHandle> out) = 0;
  virtual int64_t OverlapCircle(Vec2, float, const QueryFilter&, std::span<NodeHandle>) { return 0; }
  virtual int64_t OverlapPoint(Vec2, const QueryFilter&, std::span<NodeHandle>) { return 0; }
  virtual int64_t Penetration(NodeHandle, const QueryFilter&, std::span<CastHit>) { return 0; }
  virtual bool Raycast(Vec2, Vec2, float, const QueryFilter&, RayHit&) { return false; }
  virtual int64_t RaycastAll(Vec2, Vec2, float, const QueryFilter&, std::span<RayHit>) { return 0; }
  virtual core::errs::Status Teleport(NodeHandle, Vec2, float) { return std::unexpected(core::errs::Plain("no physics")); }
};

}  // namespace vorn::contracts::physics2d
