// The world bounds of a sprite and the test whether it overlaps a box, shared by the
// renderer's submission and by modules that cull before submitting.
#pragma once

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/render/sprite/sprite.hpp"

namespace vorn::render::culling {

struct Box {
  float MinX, MinY, MaxX, MaxY;
};

// The sprite's world bounds at the given pixels per unit: exact for an unrotated sprite
// without a linear transform (negative sizes flip), else the box around the transformed
// quad.
Box Bounds(const sprite::Draw& d, float pixelsPerUnit);
// Whether the bounds overlap the box, strictly: touching edges do not overlap.
bool Visible(const sprite::Draw& d, const core::mathx::AABB2& box, float pixelsPerUnit);

}  // namespace vorn::render::culling
