// The whole maths package: vectors, colours and scalars; matrices and quaternions;
// rectangles, boxes, rays, planes and frustums.
#pragma once

#include "vorn/core/mathx/bounds.hpp"
#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
