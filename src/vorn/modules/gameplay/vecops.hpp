// Vector arithmetic for the gameplay rules, as operators, so the solver reads like its
// formulas. Everything stays in 32-bit floats.
#pragma once

#include <algorithm>
#include <cmath>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::modules::gameplay {

using core::mathx::Vec2;

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.X + b.X, a.Y + b.Y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.X - b.X, a.Y - b.Y}; }
inline Vec2 operator-(Vec2 a) { return {-a.X, -a.Y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.X * s, a.Y * s}; }
inline Vec2& operator+=(Vec2& a, Vec2 b) { return a = a + b; }
inline Vec2& operator-=(Vec2& a, Vec2 b) { return a = a - b; }
inline float dot(Vec2 a, Vec2 b) { return a.X * b.X + a.Y * b.Y; }
inline float len(Vec2 a) { return std::sqrt(dot(a, a)); }
inline bool finite(Vec2 a) { return std::isfinite(a.X) && std::isfinite(a.Y); }

}  // namespace vorn::modules::gameplay
