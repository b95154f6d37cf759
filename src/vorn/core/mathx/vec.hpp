// Small-vector maths: 2D, 3D and 4D vectors, linear RGBA colours and the scalar
// functions every transform, the renderer, physics, gizmos and scripts build on.
//
// Numeric rules, shared by the whole package and by curves and shapes:
//  - components are 32-bit floats and sums, products and quotients stay in 32 bits
//    (the build forbids FMA contraction, so results are the same on every machine);
//  - sine, cosine, tangent, arc functions, powers, exp2 and fmod run in double on the
//    widened argument and are narrowed, so they do not depend on a float libm;
//  - Min and Max propagate NaN and order -0 below +0;
//  - zero-length tests are exact; a NaN length counts as non-zero.
//
// Every type is a plain aggregate whose zero value is all components 0. No operation
// changes its receiver, nothing allocates, and everything may be called from any thread.
#pragma once

#include <concepts>
#include <cstdint>

namespace vorn::core::mathx {

// ---- scalars ---------------------------------------------------------------

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;

// The smaller of a and b; NaN when either is NaN, and -0 is smaller than +0.
constexpr float Min(float a, float b) {
  if (a != a) return a;
  if (b != b) return b;
  if (a < b) return a;
  if (b < a) return b;
  return __builtin_signbit(a) ? a : b;
}

// The larger of a and b; NaN when either is NaN, and +0 is larger than -0.
constexpr float Max(float a, float b) {
  if (a != a) return a;
  if (b != b) return b;
  if (a > b) return a;
  if (b > a) return b;
  return __builtin_signbit(a) ? b : a;
}

// lo when v < lo, hi when v > hi, else v; a NaN v passes through.
template <class T>
  requires std::same_as<T, float> || std::signed_integral<T>
constexpr T Clamp(T v, T lo, T hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// -v when v < 0, else v (so -0 stays -0).
constexpr float Abs(float v) { return v < 0 ? -v : v; }
// The negation wraps, so the most negative value stays itself instead of overflowing.
constexpr int64_t Abs(int64_t v) { return v < 0 ? int64_t(0 - uint64_t(v)) : v; }

constexpr float Sign(float v) {
  if (v > 0) return 1.0f;
  if (v < 0) return -1.0f;
  return 0.0f;
}

constexpr float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// |a - b| <= eps; false when either side is NaN.
constexpr bool NearlyEqual(float a, float b, float eps) { return Abs(a - b) <= eps; }

// The correctly rounded 32-bit square root.
inline float Sqrt(float v) { return __builtin_sqrtf(v); }

float Sin(float v);
float Cos(float v);
float Tan(float v);
float Atan2(float y, float x);
// The argument is clamped to -1..1 first, so the result is never NaN for a finite input.
float Asin(float v);
float Acos(float v);

constexpr float Inf() { return __builtin_inff(); }

constexpr float Deg2Rad(float d) { return d * kPi / 180.0f; }
constexpr float Rad2Deg(float r) { return r * 180.0f / kPi; }

// ---- vectors ---------------------------------------------------------------

struct Vec2 {
  float X;
  float Y;

  constexpr Vec2 Add(Vec2 o) const { return {X + o.X, Y + o.Y}; }
  constexpr Vec2 Sub(Vec2 o) const { return {X - o.X, Y - o.Y}; }
  constexpr Vec2 Scale(float s) const { return {X * s, Y * s}; }
  constexpr Vec2 Mul(Vec2 o) const { return {X * o.X, Y * o.Y}; }
  constexpr Vec2 Neg() const { return {-X, -Y}; }
  constexpr float Dot(Vec2 o) const { return X * o.X + Y * o.Y; }
  // The z of the 3D cross product: positive when o lies counter-clockwise of v.
  constexpr float Cross(Vec2 o) const { return X * o.Y - Y * o.X; }
  constexpr float LenSq() const { return Dot(*this); }
  float Len() const { return Sqrt(LenSq()); }
  // The unit vector, or the zero vector when the length is exactly 0.
  Vec2 Normalized() const {
    float l = Len();
    if (l == 0) return {};
    return {X / l, Y / l};
  }
  constexpr Vec2 Lerp(Vec2 o, float t) const { return {X + (o.X - X) * t, Y + (o.Y - Y) * t}; }
  // Counter-clockwise rotation (in a Y-up frame) by an angle in radians.
  Vec2 Rotated(float angle) const;
  constexpr bool NearlyEqual(Vec2 o, float eps) const {
    return mathx::NearlyEqual(X, o.X, eps) && mathx::NearlyEqual(Y, o.Y, eps);
  }

  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float X;
  float Y;
  float Z;

  constexpr Vec3 Add(Vec3 o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
  constexpr Vec3 Sub(Vec3 o) const { return {X - o.X, Y - o.Y, Z - o.Z}; }
  constexpr Vec3 Scale(float s) const { return {X * s, Y * s, Z * s}; }
  constexpr Vec3 Mul(Vec3 o) const { return {X * o.X, Y * o.Y, Z * o.Z}; }
  constexpr Vec3 Neg() const { return {-X, -Y, -Z}; }
  constexpr Vec3 Abs() const { return {mathx::Abs(X), mathx::Abs(Y), mathx::Abs(Z)}; }
  constexpr float Dot(Vec3 o) const { return X * o.X + Y * o.Y + Z * o.Z; }
  constexpr Vec3 Cross(Vec3 o) const {
    return {Y * o.Z - Z * o.Y, Z * o.X - X * o.Z, X * o.Y - Y * o.X};
  }
  constexpr float LenSq() const { return Dot(*this); }
  float Len() const { return Sqrt(LenSq()); }
  // The unit vector, or the zero vector when the length is exactly 0.
  Vec3 Normalized() const {
    float l = Len();
    if (l == 0) return {};
    float inv = 1.0f / l;
    return {X * inv, Y * inv, Z * inv};
  }
  constexpr Vec3 Lerp(Vec3 o, float t) const {
    return {X + (o.X - X) * t, Y + (o.Y - Y) * t, Z + (o.Z - Z) * t};
  }
  constexpr bool NearlyEqual(Vec3 o, float eps) const {
    return mathx::NearlyEqual(X, o.X, eps) && mathx::NearlyEqual(Y, o.Y, eps) &&
           mathx::NearlyEqual(Z, o.Z, eps);
  }
  constexpr Vec2 XY() const { return {X, Y}; }

  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

struct Vec4 {
  float X;
  float Y;
  float Z;
  float W;

  constexpr Vec4 Add(Vec4 o) const { return {X + o.X, Y + o.Y, Z + o.Z, W + o.W}; }
  constexpr Vec4 Sub(Vec4 o) const { return {X - o.X, Y - o.Y, Z - o.Z, W - o.W}; }
  constexpr Vec4 Scale(float s) const { return {X * s, Y * s, Z * s, W * s}; }
  constexpr float Dot(Vec4 o) const { return X * o.X + Y * o.Y + Z * o.Z + W * o.W; }
  float Len() const { return Sqrt(Dot(*this)); }
  constexpr bool NearlyEqual(Vec4 o, float eps) const {
    return mathx::NearlyEqual(X, o.X, eps) && mathx::NearlyEqual(Y, o.Y, eps) &&
           mathx::NearlyEqual(Z, o.Z, eps) && mathx::NearlyEqual(W, o.W, eps);
  }
  constexpr Vec3 XYZ() const { return {X, Y, Z}; }

  friend constexpr bool operator==(const Vec4&, const Vec4&) = default;
};

// Per-component Min and Max (NaN-propagating).
constexpr Vec3 Vec3Min(Vec3 a, Vec3 b) { return {Min(a.X, b.X), Min(a.Y, b.Y), Min(a.Z, b.Z)}; }
constexpr Vec3 Vec3Max(Vec3 a, Vec3 b) { return {Max(a.X, b.X), Max(a.Y, b.Y), Max(a.Z, b.Z)}; }

// ---- colours ---------------------------------------------------------------

// A colour with linear (not gamma-encoded) channels and straight alpha. Channels are
// not limited to 0..1.
struct Color {
  float R;
  float G;
  float B;
  float A;

  constexpr Color Premultiplied() const { return {R * A, G * A, B * A, A}; }
  constexpr Color Lerp(Color o, float t) const {
    return {R + (o.R - R) * t, G + (o.G - G) * t, B + (o.B - B) * t, A + (o.A - A) * t};
  }
  // R | G << 8 | B << 16 | A << 24, each channel clamped to 0..1 and rounded to the
  // nearest byte (NaN gives 0). The channels are stored as they are: no sRGB encoding.
  uint32_t PackRGBA8() const;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// One sRGB-encoded channel to linear, and back. Neither clamps its input.
float SRGBToLinear(float x);
float LinearToSRGB(float x);

// A colour from sRGB-encoded bytes: R, G and B are decoded to linear, A is only scaled.
Color ColorRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
inline Color ColorRGB8(uint8_t r, uint8_t g, uint8_t b) { return ColorRGBA8(r, g, b, 255); }

}  // namespace vorn::core::mathx
