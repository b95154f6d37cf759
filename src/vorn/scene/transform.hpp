// The local transforms a node keeps, its pose in both forms and its space. Small value
// types with no scene behind them, so that components and tools can hold them.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/scene/fwd.hpp"

namespace vorn::scene {

// A node's space: which local transform it keeps and which parents it may have.
enum class Space : uint8_t {
  TwoD = 0,
  ThreeD = 1,
};

// "3d" for ThreeD, "2d" for every other value.
std::string_view String(Space s);
// The schema's space kind of a node of this space: ThreeD for 3D, TwoD otherwise.
schema::SpaceKind Kind(Space s);

// A 2D local transform; the rotation in radians. The zero value has scale (0, 0), which
// Matrix reads as (1, 1).
struct Transform2D {
  core::mathx::Vec2 Position;
  float Rotation;
  core::mathx::Vec2 Scale;

  // Translation × rotation × scale; a scale of exactly (0, 0) counts as (1, 1), a single
  // zero component is kept.
  core::mathx::Mat3 Matrix() const;
  friend constexpr bool operator==(const Transform2D&, const Transform2D&) = default;
};

// A 3D local transform. The zero quaternion means no rotation, the zero scale (1, 1, 1).
struct Transform3D {
  core::mathx::Vec3 Position;
  core::mathx::Quat Rotation;
  core::mathx::Vec3 Scale;

  // Translation × rotation × scale; the quaternion is normalised first.
  core::mathx::Mat4 Matrix() const;
  friend constexpr bool operator==(const Transform3D&, const Transform3D&) = default;
};

inline constexpr Transform2D Identity2D{{0, 0}, 0, {1, 1}};
inline constexpr Transform3D Identity3D{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};

// A node's local transform in both forms, so that a caller can store and restore it
// without knowing the node's space.
struct Pose {
  scene::Space Space;
  Transform2D T2;
  Transform3D T3;
};

// The 2D transform placed in 3D: Y and the angle are negated (the 2D Y axis points the
// other way), z is 0, a 2D scale of exactly (0, 0) becomes (1, 1, 1).
Transform3D Lift(const Transform2D& t);
// The 3D transform seen from the front: z dropped, Y negated, the rotation the negated
// angle about Z.
Transform2D Flatten(const Transform3D& t);

}  // namespace vorn::scene
