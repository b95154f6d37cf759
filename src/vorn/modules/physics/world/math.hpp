// The small maths of the world: rotations, body placements and finiteness tests.
// Cosine and sine are taken in double precision and stored as 32-bit floats.
#pragma once

#include <cmath>

#include "vorn/core/mathx/vec.hpp"

namespace vorn::modules::physics::world {

using core::mathx::Vec2;

struct Rot {
  float C;
  float S;
};

struct xform {
  Vec2 p;
  Rot q;
};

inline constexpr float kEpsilon = 1.1920929e-7f;
inline constexpr float kEpsilonSq = 1.4210855e-14f;

Rot makeRotFast(float a);
Rot makeRotSlowPath(float a);

// Cosine and sine computed in double precision and stored as floats (bit for bit what
// the C library's double functions give); the zero angle needs no library call.
inline Rot makeRot(float a) {
  if (a == 0) return {1, a};
  return makeRotFast(a);
}

inline Vec2 rotate(Rot q, Vec2 v) { return {q.C * v.X - q.S * v.Y, q.S * v.X + q.C * v.Y}; }
inline Vec2 invRotate(Rot q, Vec2 v) { return {q.C * v.X + q.S * v.Y, -q.S * v.X + q.C * v.Y}; }
inline Vec2 xfApply(const xform& xf, Vec2 v) { return rotate(xf.q, v).Add(xf.p); }
inline Vec2 xfInvApply(const xform& xf, Vec2 v) { return invRotate(xf.q, v.Sub(xf.p)); }

// B relative to A.
inline xform invMulXf(const xform& a, const xform& b) {
  const float dx = b.p.X - a.p.X, dy = b.p.Y - a.p.Y;
  const float c = a.q.C, s = a.q.S;
  return {{c * dx + s * dy, c * dy - s * dx}, {c * b.q.C + s * b.q.S, c * b.q.S - s * b.q.C}};
}

inline bool finite1(float a) { return std::isfinite(a); }
inline bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }
inline bool finiteV(Vec2 v) { return finite2(v.X, v.Y); }

inline float cross(Vec2 a, Vec2 b) { return a.X * b.Y - a.Y * b.X; }
// The angular velocity w crossed with r.
inline Vec2 crossSV(float w, Vec2 r) { return {-w * r.Y, w * r.X}; }
inline Vec2 rightPerp(Vec2 v) { return {v.Y, -v.X}; }

// The length of v and v scaled to unit length; zero for both below kEpsilon.
inline Vec2 normalizeLen(Vec2 v, float& len) {
  const float l = core::mathx::Sqrt(v.X * v.X + v.Y * v.Y);
  if (l < kEpsilon) {
    len = 0;
    return {};
  }
  len = l;
  const float inv = 1.0f / l;
  return {v.X * inv, v.Y * inv};
}
inline Vec2 normalizeV(Vec2 v) {
  float l;
  return normalizeLen(v, l);
}

}  // namespace vorn::modules::physics::world
