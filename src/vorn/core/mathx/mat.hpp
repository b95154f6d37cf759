// Transform maths: 2D affine Mat3, 3D Mat4 (transforms and projections) and Quat.
//
// Conventions every caller relies on (scene transforms, shader uniforms, gizmos, saved
// documents, script values):
//  - matrices are column-major and act on column vectors: element = column·N + row;
//  - Mul of A with B is A·B, so B is applied first;
//  - 3D space is right-handed, +Y up, unrotated objects and cameras look down −Z;
//  - projections give OpenGL clip space, depth −1 (near) to +1 (far);
//  - positive angles turn counter-clockwise seen from the positive end of the axis.
// The zero Mat3 and Mat4 are all zeros, not the identity; the zero Quat counts as the
// identity wherever an operation normalises it.
#pragma once

#include "vorn/core/mathx/vec.hpp"

namespace vorn::core::mathx {

// A value with a flag that tells whether the operation that made it succeeded. The
// value is meaningful either way (an inverse that fails gives the identity).
template <class T>
struct Checked {
  T Value;
  bool Ok;
};

// A 2D affine transform: column 0 is the image of the X axis, column 1 of the Y axis,
// column 2 the translation (elements 6 and 7). Matrices built here keep the last row
// (elements 2, 5, 8) at (0, 0, 1).
struct Mat3 {
  float M[9];

  Mat3 Mul(const Mat3& o) const;
  // A point: (m0·x + m3·y + m6, m1·x + m4·y + m7); the last row is ignored.
  constexpr Vec2 Apply(Vec2 p) const { return {M[0] * p.X + M[3] * p.Y + M[6], M[1] * p.X + M[4] * p.Y + M[7]}; }
  // A direction: the translation is left out.
  constexpr Vec2 ApplyVector(Vec2 v) const { return {M[0] * v.X + M[3] * v.Y, M[1] * v.X + M[4] * v.Y}; }
  // The full 3×3 inverse; (identity, false) when |determinant| < 1e-20.
  Checked<Mat3> Inverse() const;

  friend constexpr bool operator==(const Mat3&, const Mat3&) = default;
};

struct Mat4;

// A rotation quaternion: X, Y, Z the vector part, W the scalar part.
struct Quat {
  float X;
  float Y;
  float Z;
  float W;

  // The Hamilton product q·r: r is applied first, then q.
  Quat Mul(const Quat& r) const;
  // v rotated by q, which is assumed to be of unit length (not normalised here).
  Vec3 Rotate(Vec3 v) const;
  constexpr float Dot(const Quat& r) const { return X * r.X + Y * r.Y + Z * r.Z + W * r.W; }
  float Len() const { return Sqrt(Dot(*this)); }
  constexpr Quat Neg() const { return {-X, -Y, -Z, -W}; }
  constexpr Quat Conjugate() const { return {-X, -Y, -Z, W}; }
  // q divided by its length; the identity when the length is exactly 0.
  Quat Normalized() const;
  // The conjugate divided by the squared length; the identity when that is exactly 0.
  Quat Inverse() const;
  constexpr bool IsZero() const { return X == 0 && Y == 0 && Z == 0 && W == 0; }
  // The rotated +X, +Y and −Z axes of the normalised rotation.
  Vec3 Right() const;
  Vec3 Up() const;
  Vec3 Forward() const;
  // Angles (x, y, z) with QuatEuler(x, y, z) the same rotation; near the poles of y
  // the whole turn about X and Z is put into x.
  Vec3 Euler() const;
  // Spherical interpolation from q (t = 0) to r (t = 1) along the shorter arc.
  Quat Slerp(const Quat& r, float t) const;
  // The rotation matrix: Mat4TRS of zero translation, q and unit scale.
  mathx::Mat4 Mat4() const;
  // Whether both rotations agree within eps; q and −q are the same rotation.
  bool NearlySame(const Quat& r, float eps) const;

  friend constexpr bool operator==(const Quat&, const Quat&) = default;
};

struct Decomposition {
  Vec3 Translation;
  Quat Rotation;
  Vec3 Scale;
  bool Ok;
};

// A 3D transform or projection; translation in elements 12, 13 and 14.
struct Mat4 {
  float M[16];

  Mat4 Mul(const Mat4& o) const;
  Vec4 MulVec4(Vec4 v) const;
  // M·(p, 1) with x, y and z divided by w unless w is 0 (a NaN w divides).
  Vec3 TransformPoint(Vec3 p) const;
  // The upper-left 3×3 times v: no translation, no division.
  Vec3 TransformDir(Vec3 v) const;
  // M·(x, y, 0, 1) taken as 2D, divided by w unless w is 0 (a NaN w divides).
  Vec2 Apply(Vec2 p) const;
  // The first three elements of column i; i must be 0..3.
  constexpr Vec3 Col(int i) const { return {M[4 * i], M[4 * i + 1], M[4 * i + 2]}; }
  constexpr Vec3 Translation() const { return {M[12], M[13], M[14]}; }
  Mat4 Transpose() const;
  // The general inverse; (identity, false) when |determinant| < 1e-20.
  Checked<Mat4> Inverse() const;
  // The inverse of the affine part (the last row is not read, the result's is
  // (0, 0, 0, 1)); (identity, false) when the 3×3 determinant is below 1e-12.
  Checked<Mat4> InverseAffine() const;
  // Translation, rotation and scale with a mirror carried by the X scale; Ok false,
  // with the identity rotation, when an axis is shorter than 1e-8.
  Decomposition Decompose() const;
  bool NearlyEqual(const Mat4& o, float eps) const;

  friend constexpr bool operator==(const Mat4&, const Mat4&) = default;
};

struct YawPitch {
  float Yaw;
  float Pitch;
};

constexpr Mat3 Mat3Identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
constexpr Mat4 Mat4Identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
constexpr Quat QuatIdentity() { return {0, 0, 0, 1}; }

// Translation · rotation · scale: a point is scaled, turned counter-clockwise, moved.
Mat3 Mat3TRS(Vec2 t, float angle, Vec2 s);
// Translation · rotation · scale; the quaternion is normalised first.
Mat4 Mat4TRS(Vec3 t, Quat q, Vec3 s);
// The OpenGL perspective projection. An aspect of 0 counts as 1; near = far or a field
// of view outside (0, π) gives the identity.
Mat4 Mat4Perspective(float fov, float aspect, float near, float far);
// The OpenGL orthographic projection; no guard against equal bounds.
Mat4 Mat4Ortho(float l, float r, float b, float t, float n, float f);
// The 2D transform placed in a Mat4 (Z untouched).
Mat4 Mat4FromMat3(const Mat3& a);
// As Mat4FromMat3 with Y mirrored on both sides (F·M·F, F = diag(1, −1, 1, 1)): carries
// a transform of the Y-down 2D scene into the Y-up 3D space.
Mat4 Mat4Lift(const Mat3& a);

// The rotation about an axis; the identity for a zero axis.
Quat QuatAxisAngle(Vec3 axis, float angle);
// Z·Y·X: the turn about X is applied first, then Y, then Z.
Quat QuatEuler(float x, float y, float z);
// Yaw about +Y, then pitch about the turned +X.
Quat QuatYawPitch(float yaw, float pitch);
// The yaw and pitch that look along d: yaw 0 looks down −Z, a positive yaw turns
// towards −X, a positive pitch looks up.
YawPitch YawPitchOf(Vec3 d);
// The rotation whose forward (−Z) points along d, without roll; the identity for a
// direction shorter than 1e-6.
Quat QuatLookDir(Vec3 d);

}  // namespace vorn::core::mathx
