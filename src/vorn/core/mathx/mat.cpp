/*
 * Implements products, inverses, decomposition and projections for column-major matrices, and the
 * quaternion operations that go with them. Rotations change form through private helpers: axesOf
 * turns a quaternion into matrix columns for Mat4TRS, Euler and the direction getters, and
 * quatFromAxes goes the other way for Decompose. Results are returned as new values and operands
 * stay untouched, so no state is shared between calls. A look direction is turned into yaw and
 * pitch first, then into a product of axis turns built by QuatAxisAngle.
 */
#include "vorn/core/mathx/mat.hpp"

namespace vorn::core::mathx {

namespace {

// The columns of the rotation matrix of a unit quaternion.
struct Axes {
  Vec3 X, Y, Z;
};

// The diagonal terms 1 - 2(…) hold only for unit length, so callers pass a normalised quaternion.
// A quarter turn about Z, (0, 0, 0.7071, 0.7071), gives X = (0, 1, 0) and Y = (-1, 0, 0).
Axes axesOf(const Quat& q) {
  float x = q.X, y = q.Y, z = q.Z, w = q.W;
  return {
      {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
      {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
      {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
  };
}

// The rotation of the three columns of a rotation matrix (Shepperd's method: the
// largest diagonal term picks the branch, so s never comes near 0).
Quat quatFromAxes(Vec3 X, Vec3 Y, Vec3 Z) {
  // In each branch s is four times the component stored as s / 4, and the others are divided by
  // it. The identity has trace 3, so s = 4 and W = 1; a half turn about X has trace -1 and takes
  // the second branch with s = 4 and X = 1.
  float trace = X.X + Y.Y + Z.Z;
  Quat q;
  if (trace > 0) {
    float s = 2 * Sqrt(trace + 1);
    q = {(Y.Z - Z.Y) / s, (Z.X - X.Z) / s, (X.Y - Y.X) / s, s / 4};
  } else if (X.X > Y.Y && X.X > Z.Z) {
    float s = 2 * Sqrt(1 + X.X - Y.Y - Z.Z);
    q = {s / 4, (Y.X + X.Y) / s, (Z.X + X.Z) / s, (Y.Z - Z.Y) / s};
  } else if (Y.Y > Z.Z) {
    float s = 2 * Sqrt(1 + Y.Y - X.X - Z.Z);
    q = {(Y.X + X.Y) / s, s / 4, (Z.Y + Y.Z) / s, (Z.X - X.Z) / s};
  } else {
    float s = 2 * Sqrt(1 + Z.Z - X.X - Y.Y);
    q = {(Z.X + X.Z) / s, (Z.Y + Y.Z) / s, s / 4, (X.Y - Y.X) / s};
  }
  // Rounding, or columns that are not quite perpendicular, can leave the length off 1.
  return q.Normalized();
}

// r = a·b for N×N column-major matrices: element (row j, column i) is the sum over k
// ascending of a(j, k)·b(k, i), added to a running 32-bit sum that starts at +0.
template <int N>
void mulColumnMajor(const float* a, const float* b, float* r) {
  // r is written while a and b are still being read, so it must not overlap either; both Mul
  // methods pass a fresh local.
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      float sum = 0;
      for (int k = 0; k < N; ++k) sum += a[k * N + j] * b[i * N + k];
      r[i * N + j] = sum;
    }
  }
}

// x, y and z over w unless w is exactly 0 (a NaN w divides).
constexpr bool dividesBy(float w) { return !(w == 0); }

}  // namespace

// ---- Mat3 ------------------------------------------------------------------

Mat3 Mat3::Mul(const Mat3& o) const {
  Mat3 r;
  mulColumnMajor<3>(M, o.M, r.M);
  return r;
}

Checked<Mat3> Mat3::Inverse() const {
  const float* m = M;
  float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
              m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (Abs(det) < 1e-20f) return {Mat3Identity(), false};
  float inv = 1 / det;
  Mat3 r;
  // The transposed cofactors over the determinant. For scale 2 and translation (6, 0) the
  // determinant is 4, element 0 becomes 2 / 4 = 0.5 and element 6 becomes -12 / 4 = -3, which
  // takes x = 8 back to 1.
  r.M[0] = (m[4] * m[8] - m[5] * m[7]) * inv;
  r.M[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
  r.M[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
  r.M[3] = (m[5] * m[6] - m[3] * m[8]) * inv;
  r.M[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
  r.M[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
  r.M[6] = (m[3] * m[7] - m[4] * m[6]) * inv;
  r.M[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
  r.M[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
  return {r, true};
}

Mat3 Mat3TRS(Vec2 t, float angle, Vec2 s) {
  float c = Cos(angle), sn = Sin(angle);
  // Each rotated axis is multiplied by its own scale, which makes the scale act before the turn. A
  // quarter turn with scale (2, 3) has columns (0, 2) and (-3, 0).
  return {{s.X * c, s.X * sn, 0, -s.Y * sn, s.Y * c, 0, t.X, t.Y, 1}};
}

// ---- Mat4 ------------------------------------------------------------------

Mat4 Mat4::Mul(const Mat4& o) const {
  Mat4 r;
  mulColumnMajor<4>(M, o.M, r.M);
  return r;
}

Vec4 Mat4::MulVec4(Vec4 v) const {
  return {
      M[0] * v.X + M[4] * v.Y + M[8] * v.Z + M[12] * v.W,
      M[1] * v.X + M[5] * v.Y + M[9] * v.Z + M[13] * v.W,
      M[2] * v.X + M[6] * v.Y + M[10] * v.Z + M[14] * v.W,
      M[3] * v.X + M[7] * v.Y + M[11] * v.Z + M[15] * v.W,
  };
}

Vec3 Mat4::TransformPoint(Vec3 p) const {
  Vec4 r = MulVec4({p.X, p.Y, p.Z, 1});
  if (dividesBy(r.W)) return {r.X / r.W, r.Y / r.W, r.Z / r.W};
  // Mat4Perspective yields w = 0 for points in the camera's own plane, z = 0; they come back
  // undivided instead of infinite.
  return r.XYZ();
}

Vec3 Mat4::TransformDir(Vec3 v) const {
  return {
      M[0] * v.X + M[4] * v.Y + M[8] * v.Z,
      M[1] * v.X + M[5] * v.Y + M[9] * v.Z,
      M[2] * v.X + M[6] * v.Y + M[10] * v.Z,
  };
}

Vec2 Mat4::Apply(Vec2 p) const {
  // With z = 0 the third column has no part in the result, so it is not read.
  float x = M[0] * p.X + M[4] * p.Y + M[12];
  float y = M[1] * p.X + M[5] * p.Y + M[13];
  float w = M[3] * p.X + M[7] * p.Y + M[15];
  if (dividesBy(w)) return {x / w, y / w};
  return {x, y};
}

Mat4 Mat4::Transpose() const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r.M[row * 4 + c] = M[c * 4 + row];
  return r;
}

Checked<Mat4> Mat4::Inverse() const {
  // Laplace expansion by the 2×2 minors of columns 0–1 (s) and columns 2–3 (c).
  // a(r, c) below is row r of column c.
  auto a = [this](int row, int col) { return M[col * 4 + row]; };
  float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  float s1 = a(0, 0) * a(2, 1) - a(2, 0) * a(0, 1);
  float s2 = a(0, 0) * a(3, 1) - a(3, 0) * a(0, 1);
  float s3 = a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1);
  float s4 = a(1, 0) * a(3, 1) - a(3, 0) * a(1, 1);
  float s5 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  float c4 = a(1, 2) * a(3, 3) - a(3, 2) * a(1, 3);
  float c3 = a(1, 2) * a(2, 3) - a(2, 2) * a(1, 3);
  float c2 = a(0, 2) * a(3, 3) - a(3, 2) * a(0, 3);
  float c1 = a(0, 2) * a(2, 3) - a(2, 2) * a(0, 3);
  float c0 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  // Each minor of one column pair is multiplied by the minor of the other pair over the remaining
  // two rows: s0 uses rows 0 and 1, c5 rows 2 and 3. The signs belong to that pairing, so
  // renumbering the minors means redoing them.
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (Abs(det) < 1e-20f) return {Mat4Identity(), false};
  float inv = 1 / det;
  // r(row, col) of the inverse.
  Mat4 r;
  // Rows 0 and 1 of the result combine the c minors with columns 1 and 0; rows 2 and 3 combine the
  // s minors with columns 3 and 2.
  auto set = [&r](int row, int col, float v) { r.M[col * 4 + row] = v; };
  set(0, 0, (a(1, 1) * c5 - a(2, 1) * c4 + a(3, 1) * c3) * inv);
  set(1, 0, (-a(1, 0) * c5 + a(2, 0) * c4 - a(3, 0) * c3) * inv);
  set(2, 0, (a(1, 3) * s5 - a(2, 3) * s4 + a(3, 3) * s3) * inv);
  set(3, 0, (-a(1, 2) * s5 + a(2, 2) * s4 - a(3, 2) * s3) * inv);
  set(0, 1, (-a(0, 1) * c5 + a(2, 1) * c2 - a(3, 1) * c1) * inv);
  set(1, 1, (a(0, 0) * c5 - a(2, 0) * c2 + a(3, 0) * c1) * inv);
  set(2, 1, (-a(0, 3) * s5 + a(2, 3) * s2 - a(3, 3) * s1) * inv);
  set(3, 1, (a(0, 2) * s5 - a(2, 2) * s2 + a(3, 2) * s1) * inv);
  set(0, 2, (a(0, 1) * c4 - a(1, 1) * c2 + a(3, 1) * c0) * inv);
  set(1, 2, (-a(0, 0) * c4 + a(1, 0) * c2 - a(3, 0) * c0) * inv);
  set(2, 2, (a(0, 3) * s4 - a(1, 3) * s2 + a(3, 3) * s0) * inv);
  set(3, 2, (-a(0, 2) * s4 + a(1, 2) * s2 - a(3, 2) * s0) * inv);
  set(0, 3, (-a(0, 1) * c3 + a(1, 1) * c1 - a(2, 1) * c0) * inv);
  set(1, 3, (a(0, 0) * c3 - a(1, 0) * c1 + a(2, 0) * c0) * inv);
  set(2, 3, (-a(0, 3) * s3 + a(1, 3) * s1 - a(2, 3) * s0) * inv);
  set(3, 3, (a(0, 2) * s3 - a(1, 2) * s1 + a(2, 2) * s0) * inv);
  return {r, true};
}

Checked<Mat4> Mat4::InverseAffine() const {
  const float* m = M;
  // R is the upper-left 3×3: R(r, c) = m[c*4 + r].
  float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
              m[2] * (m[4] * m[9] - m[5] * m[8]);
  // This limit is reached sooner than the one in Inverse: a uniform scale of 1e-5 has determinant
  // 1e-15, which fails here but not there.
  if (Abs(det) < 1e-12f) return {Mat4Identity(), false};
  float inv = 1 / det;
  Mat4 r{};
  r.M[0] = (m[5] * m[10] - m[9] * m[6]) * inv;
  r.M[1] = (m[9] * m[2] - m[1] * m[10]) * inv;
  r.M[2] = (m[1] * m[6] - m[5] * m[2]) * inv;
  r.M[4] = (m[8] * m[6] - m[4] * m[10]) * inv;
  r.M[5] = (m[0] * m[10] - m[8] * m[2]) * inv;
  r.M[6] = (m[4] * m[2] - m[0] * m[6]) * inv;
  r.M[8] = (m[4] * m[9] - m[8] * m[5]) * inv;
  r.M[9] = (m[8] * m[1] - m[0] * m[9]) * inv;
  r.M[10] = (m[0] * m[5] - m[4] * m[1]) * inv;
  float tx = m[12], ty = m[13], tz = m[14];
  // The inverse of R·p + t is R⁻¹·p - R⁻¹·t, so the 3×3 part of r must be complete before this
  // point. An unrotated camera at z = 50 gets -50 here.
  r.M[12] = -(r.M[0] * tx + r.M[4] * ty + r.M[8] * tz);
  r.M[13] = -(r.M[1] * tx + r.M[5] * ty + r.M[9] * tz);
  r.M[14] = -(r.M[2] * tx + r.M[6] * ty + r.M[10] * tz);
  r.M[15] = 1;
  return {r, true};
}

Decomposition Mat4::Decompose() const {
  Vec3 t = Translation();
  Vec3 c0 = Col(0), c1 = Col(1), c2 = Col(2);
  float sx = c0.Len(), sy = c1.Len(), sz = c2.Len();
  // Checked before the divisions below; the translation and the measured lengths are still
  // reported.
  if (sx < 1e-8f || sy < 1e-8f || sz < 1e-8f) return {t, QuatIdentity(), {sx, sy, sz}, false};
  // A negative triple product means the axes are mirrored, which no quaternion can express.
  // Dividing by a negative sx flips the X axis and leaves a proper rotation. A mirror in Y
  // therefore comes out as scale (-1, 1, 1) with a half turn about Z.
  if (c0.Cross(c1).Dot(c2) < 0) sx = -sx;
  auto div = [](Vec3 v, float d) { return Vec3{v.X / d, v.Y / d, v.Z / d}; };
  Quat q = quatFromAxes(div(c0, sx), div(c1, sy), div(c2, sz));
  return {t, q, {sx, sy, sz}, true};
}

bool Mat4::NearlyEqual(const Mat4& o, float eps) const {
  for (int i = 0; i < 16; ++i)
    if (!mathx::NearlyEqual(M[i], o.M[i], eps)) return false;
  return true;
}

Mat4 Mat4TRS(Vec3 t, Quat q, Vec3 s) {
  Axes ax = axesOf(q.Normalized());
  Vec3 x = ax.X.Scale(s.X), y = ax.Y.Scale(s.Y), z = ax.Z.Scale(s.Z);
  return {{x.X, x.Y, x.Z, 0, y.X, y.Y, y.Z, 0, z.X, z.Y, z.Z, 0, t.X, t.Y, t.Z, 1}};
}

Mat4 Mat4Perspective(float fov, float aspect, float near, float far) {
  if (aspect == 0) aspect = 1;
  // Equal planes would divide by zero below, and the tangent of half the angle has no finite value
  // at π.
  if (near == far || fov <= 0 || fov >= kPi) return Mat4Identity();
  float f = 1 / Tan(0.5f * fov);
  Mat4 r{};
  r.M[0] = f / aspect;
  r.M[5] = f;
  // With near 1 and far 100, z = -1 gives (101 - 200) / 99 = -1 over w = 1, depth -1; z = -100
  // gives 9900 / 99 = 100 over w = 100, depth +1.
  r.M[10] = (far + near) / (near - far);
  // Makes w = -z, the distance in front of the camera, which the later division turns into
  // foreshortening.
  r.M[11] = -1;
  r.M[14] = (far + far) * near / (near - far);
  return r;
}

Mat4 Mat4Ortho(float l, float r, float b, float t, float n, float f) {
  Mat4 m{};
  m.M[0] = 2 / (r - l);
  m.M[5] = 2 / (t - b);
  m.M[10] = -2 / (f - n);
  // Moves the middle of the range to 0: for l = 0 and r = 800, x = 0 maps to -1 and x = 800 to 2 -
  // 1 = 1.
  m.M[12] = -(r + l) / (r - l);
  m.M[13] = -(t + b) / (t - b);
  m.M[14] = -(f + n) / (f - n);
  m.M[15] = 1;
  return m;
}

Mat4 Mat4FromMat3(const Mat3& a) {
  Mat4 r{};
  r.M[0] = a.M[0];
  r.M[1] = a.M[1];
  r.M[4] = a.M[3];
  r.M[5] = a.M[4];
  r.M[12] = a.M[6];
  r.M[13] = a.M[7];
  r.M[10] = 1;
  r.M[15] = 1;
  return r;
}

Mat4 Mat4Lift(const Mat3& a) {
  Mat4 r = Mat4FromMat3(a);
  // Only elements with Y as either row or column, but not both, change sign; element 5 would flip
  // twice and stays. A translation of (3, 4) becomes (3, -4).
  r.M[1] = -a.M[1];
  r.M[4] = -a.M[3];
  r.M[13] = -a.M[7];
  return r;
}

// ---- Quat ------------------------------------------------------------------

Quat Quat::Mul(const Quat& r) const {
  return {
      W * r.X + X * r.W + Y * r.Z - Z * r.Y,
      W * r.Y - X * r.Z + Y * r.W + Z * r.X,
      W * r.Z + X * r.Y - Y * r.X + Z * r.W,
      W * r.W - X * r.X - Y * r.Y - Z * r.Z,
  };
}

Vec3 Quat::Rotate(Vec3 v) const {
  Vec3 u{X, Y, Z};
  // Expands q·v·q⁻¹ into v + W·t + u×t without building a matrix. For a quarter turn about Z and v
  // = (1, 0, 0), W·t is (0, 1, 0) and u×t is (-1, 0, 0), leaving (0, 1, 0).
  Vec3 t = u.Cross(v).Scale(2);
  return v.Add(t.Scale(W)).Add(u.Cross(t));
}

Quat Quat::Normalized() const {
  float l = Len();
  if (l == 0) return QuatIdentity();
  return {X / l, Y / l, Z / l, W / l};
}

Quat Quat::Inverse() const {
  float d = Dot(*this);
  if (d == 0) return QuatIdentity();
  return {-X / d, -Y / d, -Z / d, W / d};
}

Vec3 Quat::Right() const { return axesOf(Normalized()).X; }
Vec3 Quat::Up() const { return axesOf(Normalized()).Y; }
Vec3 Quat::Forward() const { return axesOf(Normalized()).Z.Neg(); }

Vec3 Quat::Euler() const {
  Axes ax = axesOf(Normalized());
  // R(row, col): column vectors X, Y, Z.
  float r20 = ax.X.Z;
  // This element is -sin(y). Near ±1 the X and Z turns share one axis and only their difference
  // (here) or sum (next line) can be recovered, so it goes into x and z is 0.
  if (r20 <= -0.99999f) return {Atan2(ax.Y.X, ax.Y.Y), kHalfPi, 0};
  if (r20 >= 0.99999f) return {Atan2(-ax.Y.X, ax.Y.Y), -kHalfPi, 0};
  // The pole checks above also keep the argument of Asin inside its range.
  return {Atan2(ax.Y.Z, ax.Z.Z), Asin(-r20), Atan2(ax.X.Y, ax.X.X)};
}

Quat Quat::Slerp(const Quat& to, float t) const {
  Quat r = to;
  float d = Dot(r);
  if (d < 0) {
    // The negated quaternion is the same rotation, and starting from a non-negative dot product
    // selects the shorter arc.
    r = r.Neg();
    d = -d;
  }
  // Close to parallel, Sin(theta) nears 0 and the weights below lose precision, so a normalised
  // straight blend is used; the limit is about 3.6° of rotation.
  if (d > 0.9995f) {
    Quat q{X + (r.X - X) * t, Y + (r.Y - Y) * t, Z + (r.Z - Z) * t, W + (r.W - W) * t};
    return q.Normalized();
  }
  // Both operands must have unit length for the dot product to be a cosine. With theta = 60° and t
  // = 0.5 both weights are 0.5 / 0.866, about 0.577.
  float theta = Acos(d);
  float s = Sin(theta);
  float a = Sin((1 - t) * theta) / s;
  float b = Sin(t * theta) / s;
  return {X * a + r.X * b, Y * a + r.Y * b, Z * a + r.Z * b, W * a + r.W * b};
}

mathx::Mat4 Quat::Mat4() const { return Mat4TRS({}, *this, {1, 1, 1}); }

bool Quat::NearlySame(const Quat& r, float eps) const {
  // eps bounds 1 - |cos(half the angle between them)|, not the angle itself: rotations 1° apart
  // differ by only about 3.8e-5.
  return Abs(Abs(Normalized().Dot(r.Normalized())) - 1) <= eps;
}

Quat QuatAxisAngle(Vec3 axis, float angle) {
  Vec3 n = axis.Normalized();
  if (n.X == 0 && n.Y == 0 && n.Z == 0) return QuatIdentity();
  // A quaternion stores half the turn, so a quarter turn has W = cos 45°.
  float h = 0.5f * angle;
  float s = Sin(h);
  return {n.X * s, n.Y * s, n.Z * s, Cos(h)};
}

Quat QuatEuler(float x, float y, float z) {
  return QuatAxisAngle({0, 0, 1}, z).Mul(QuatAxisAngle({0, 1, 0}, y)).Mul(QuatAxisAngle({1, 0, 0}, x));
}

Quat QuatYawPitch(float yaw, float pitch) {
  return QuatAxisAngle({0, 1, 0}, yaw).Mul(QuatAxisAngle({1, 0, 0}, pitch));
}

YawPitch YawPitchOf(Vec3 d) {
  // The signs follow from forward being −Z: (-1, 0, 0) gives yaw +90°. Only ratios matter, so d
  // need not have unit length.
  return {Atan2(-d.X, -d.Z), Atan2(d.Y, Sqrt(d.X * d.X + d.Z * d.Z))};
}

Quat QuatLookDir(Vec3 d) {
  // The squared length is compared, hence 1e-12 for a length of 1e-6.
  if (d.X * d.X + d.Y * d.Y + d.Z * d.Z < 1e-12f) return QuatIdentity();
  YawPitch yp = YawPitchOf(d);
  return QuatYawPitch(yp.Yaw, yp.Pitch);
}

}  // namespace vorn::core::mathx
