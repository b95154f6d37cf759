/*
 * Exercises the 3x3 and 4x4 matrices and the quaternions through their public calls, mostly by
 * building a transform, pushing a point or a second transform through it and comparing the result
 * with a value worked out by hand. The two assertion helpers print both operands on failure, and
 * one treats a quaternion and its negation as equal. Exact comparisons mark results that must come
 * out bit-clean or fall back to the identity, while tolerances cover trigonometry and inversion.
 * Each test builds its own values and random generator, so the tests can run in any order.
 */
#include "vorn/core/mathx/mat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace mathx = vorn::core::mathx;
using mathx::Mat3;
using mathx::Mat4;
using mathx::Quat;
using mathx::Vec2;
using mathx::Vec3;
using mathx::Vec4;

namespace {

constexpr float kMatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = mathx::kPi;

// Same rotation up to sign, within eps.
::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, float eps = 1e-5f) {
  // NearlySame accepts a quaternion and its negation, so a test that cares about the sign has to
  // compare components instead.
  if (a.NearlySame(b, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.X << ", " << a.Y << ", " << a.Z << ", " << a.W << ") vs ("
                                       << b.X << ", " << b.Y << ", " << b.Z << ", " << b.W << ")";
}

::testing::AssertionResult Near(Vec3 a, Vec3 b, float eps = 1e-5f) {
  if (a.NearlyEqual(b, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.X << ", " << a.Y << ", " << a.Z << ") vs (" << b.X << ", "
                                       << b.Y << ", " << b.Z << ")";
}

// Fills all sixteen elements, so the last row is arbitrary too and the result is generally not
// affine. The generator is taken by reference: successive calls advance it and give different
// matrices.
Mat4 RandomMat4(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-2, 2);
  Mat4 m;
  for (float& e : m.M) e = d(rng);
  return m;
}

TEST(MathxMat3, TRSApplyAndInverse) {
  // Worked through for (1, 0): scaled to (2, 0), turned to (0, 2), moved to (10, 22).
  Mat3 m = mathx::Mat3TRS({10, 20}, kPi / 2, {2, 3});
  // Scaled, then turned counter-clockwise, then moved.
  EXPECT_TRUE(m.Apply({1, 0}).NearlyEqual({10, 22}, 1e-5f));
  // (0, 1) is scaled to (0, 3), turned to (-3, 0) and moved to (7, 20).
  EXPECT_TRUE(m.Apply({0, 1}).NearlyEqual({7, 20}, 1e-5f));
  // ApplyVector leaves out the translation, so the same input stops at (0, 2).
  EXPECT_TRUE(m.ApplyVector({1, 0}).NearlyEqual({0, 2}, 1e-5f));
  // Elements 2, 5 and 8 form the last row, because storage runs column by column; they must be
  // exactly 0, 0, 1.
  EXPECT_EQ(m.M[2], 0);
  EXPECT_EQ(m.M[5], 0);
  EXPECT_EQ(m.M[8], 1);

  auto [inv, ok] = m.Inverse();
  ASSERT_TRUE(ok);
  Vec2 p{3, -4};
  EXPECT_TRUE(inv.Apply(m.Apply(p)).NearlyEqual(p, 1e-4f));
  Mat3 id = m.Mul(inv);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id.M[i], mathx::Mat3Identity().M[i], 1e-5f) << i;

  // Mul applies its argument first.
  Mat3 move = mathx::Mat3TRS({5, 0}, 0, {1, 1});
  Mat3 turn = mathx::Mat3TRS({0, 0}, kPi / 2, {1, 1});
  // The origin is moved to (5, 0) and then turned to (0, 5). In the other order the turn leaves
  // the origin alone and the move ends at (5, 0).
  EXPECT_TRUE(turn.Mul(move).Apply({0, 0}).NearlyEqual({0, 5}, 1e-5f));
  EXPECT_TRUE(move.Mul(turn).Apply({0, 0}).NearlyEqual({5, 0}, 1e-5f));

  // Apply ignores the last row; Inverse does not.
  Mat3 odd = mathx::Mat3Identity();
  // The last row becomes (5, 0, 1). A dividing Apply would give (1, 1) a w of 5 + 1 = 6; the
  // result stays (1, 1) because that row is not read.
  odd.M[2] = 5;
  EXPECT_EQ(odd.Apply({1, 1}), (Vec2{1, 1}));
  auto [oddInv, oddOk] = odd.Inverse();
  ASSERT_TRUE(oddOk);
  EXPECT_EQ(oddInv.M[2], -5);

  // An all-zero matrix has determinant 0. The failed inverse still returns a usable value, the
  // identity, so callers must look at the flag to notice.
  auto [sing, singOk] = Mat3{}.Inverse();
  EXPECT_FALSE(singOk);
  EXPECT_EQ(sing, mathx::Mat3Identity());
}

TEST(MathxMat4, InverseOfRandomMatrices) {
  // The fixed seed makes a failing index n reproducible with the same standard library.
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    Mat4 m = RandomMat4(rng);
    auto [inv, ok] = m.Inverse();
    ASSERT_TRUE(ok);
    Mat4 p = m.Mul(inv);
    // Random matrices can be badly conditioned; check loosely but against the identity.
    EXPECT_TRUE(p.NearlyEqual(mathx::Mat4Identity(), 2e-3f)) << n;
  }
}

// The two inverses have different cut-offs for a determinant that is too small: 1e-13 passes
// Inverse but fails InverseAffine, and 1e-21 fails Inverse. Changing either limit past these
// values breaks this test.
TEST(MathxMat4, InverseThresholds) {
  Mat4 tiny{};
  // det = 1e-21 for diag(1e-21, 1, 1, 1).
  tiny.M[0] = 1e-21f;
  tiny.M[5] = tiny.M[10] = tiny.M[15] = 1;
  auto [inv, ok] = tiny.Inverse();
  EXPECT_FALSE(ok);
  EXPECT_EQ(inv, mathx::Mat4Identity());

  Mat4 small = mathx::Mat4Identity();
  small.M[0] = 1e-13f;
  EXPECT_TRUE(small.Inverse().Ok);
  auto [ainv, aok] = small.InverseAffine();
  EXPECT_FALSE(aok);
  EXPECT_EQ(ainv, mathx::Mat4Identity());
}

TEST(MathxMat4, InverseAffine) {
  // The negative Z scale makes the determinant 2 · 0.5 · -3 = -3, so a cut-off that looked at the
  // signed value instead of its size would wrongly reject this matrix.
  Mat4 m = mathx::Mat4TRS({1, 2, 3}, mathx::QuatEuler(0.3f, -0.7f, 1.1f), {2, 0.5f, -3});
  auto [inv, ok] = m.InverseAffine();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(m.Mul(inv).NearlyEqual(mathx::Mat4Identity(), 1e-5f));
  EXPECT_TRUE(inv.NearlyEqual(m.Inverse().Value, 1e-5f));

  // The input's last row is never read; the result's is (0, 0, 0, 1).
  Mat4 skew = m;
  // Elements 3, 7, 11 and 15 are the last row. Exact equality with the earlier inverse shows that
  // none of the four values leaks into the result.
  skew.M[3] = 7;
  skew.M[7] = -1;
  skew.M[11] = 2;
  skew.M[15] = 9;
  auto [sinv, sok] = skew.InverseAffine();
  ASSERT_TRUE(sok);
  EXPECT_EQ(sinv, inv);
  EXPECT_EQ(sinv.M[3], 0);
  EXPECT_EQ(sinv.M[7], 0);
  EXPECT_EQ(sinv.M[11], 0);
  EXPECT_EQ(sinv.M[15], 1);
}

TEST(MathxMat4, TRSAndQuaternionNormalisation) {
  // A zero quaternion counts as no rotation, and (0, 0, 0, 2) is normalised before use, so both
  // must give exactly the matrix that the identity gives. The expected elements are listed column
  // by column, with the translation in the last four.
  Mat4 plain = mathx::Mat4TRS({1, 2, 3}, Quat{}, {4, 5, 6});
  Mat4 expected{{4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 6, 0, 1, 2, 3, 1}};
  EXPECT_EQ(plain, expected);
  EXPECT_EQ(mathx::Mat4TRS({1, 2, 3}, Quat{0, 0, 0, 2}, {4, 5, 6}), expected);
  EXPECT_EQ(mathx::Mat4TRS({1, 2, 3}, mathx::QuatIdentity(), {4, 5, 6}), expected);

  Quat q = mathx::QuatAxisAngle({0, 0, 1}, kPi / 2);
  Mat4 r = mathx::Mat4TRS({}, q, {1, 1, 1});
  EXPECT_TRUE(Near(r.TransformPoint({1, 0, 0}), {0, 1, 0}));
  EXPECT_TRUE(Near(r.TransformPoint({1, 0, 0}), q.Rotate({1, 0, 0})));
  EXPECT_EQ(q.Mat4(), r);
  EXPECT_EQ(r.Col(3), (Vec3{0, 0, 0}));
  EXPECT_EQ(expected.Col(3), expected.Translation());
  EXPECT_EQ(expected.Col(1), (Vec3{0, 5, 0}));
}

TEST(MathxMat4, Decompose) {
  // The first case is mirrored, and the sign is expected back on X. The half turns about Y, X and
  // Z give a rotation matrix with trace 1 + 2·cos(π) = -1 and a quaternion whose W is about 0,
  // where recovering the rotation from the trace alone would divide by nearly nothing.
  struct Case {
    Vec3 t;
    Quat q;
    Vec3 s;
  };
  const Case cases[] = {
      {{1, 2, 3}, mathx::QuatEuler(0.2f, 0.4f, -0.6f), {-1, 2, 3}},
      {{0, 0, 0}, mathx::QuatAxisAngle({1, 1, 0}, 3.0f), {1, 1, 1}},
      {{-5, 0, 9}, mathx::QuatAxisAngle({0, 1, 0}, kPi), {0.5f, 0.25f, 4}},
      {{0, 0, 0}, mathx::QuatAxisAngle({1, 0, 0}, kPi), {2, 2, 2}},
      {{0, 0, 0}, mathx::QuatAxisAngle({0, 0, 1}, kPi), {1, 3, 2}},
  };
  for (const auto& c : cases) {
    auto d = mathx::Mat4TRS(c.t, c.q, c.s).Decompose();
    ASSERT_TRUE(d.Ok);
    // The translation is compared exactly, the scale and rotation with a tolerance. The
    // quaternion's sign cannot be recovered from a matrix, hence SameRotation.
    EXPECT_EQ(d.Translation, c.t);
    EXPECT_TRUE(Near(d.Scale, c.s));
    EXPECT_TRUE(SameRotation(d.Rotation, c.q));
  }

  // With a Y scale of 0 the second axis has no direction left, so no rotation can be recovered.
  // The translation and the scale are still filled in even though Ok is false.
  auto flat = mathx::Mat4TRS({1, 2, 3}, mathx::QuatEuler(0.2f, 0.4f, -0.6f), {2, 0, -3}).Decompose();
  EXPECT_FALSE(flat.Ok);
  EXPECT_EQ(flat.Rotation, mathx::QuatIdentity());
  EXPECT_EQ(flat.Translation, (Vec3{1, 2, 3}));
  EXPECT_NEAR(flat.Scale.X, 2, 1e-6f);
  EXPECT_EQ(flat.Scale.Y, 0);
  EXPECT_NEAR(flat.Scale.Z, 3, 1e-6f);  // unsigned lengths
}

TEST(MathxMat4, TransformsAndDivision) {
  Mat4 m = mathx::Mat4Identity();
  // Element 12 is the X translation: it moves points, but not directions or a Vec4 whose W is 0.
  m.M[12] = 5;
  EXPECT_EQ(m.TransformPoint({1, 1, 1}), (Vec3{6, 1, 1}));
  EXPECT_EQ(m.TransformDir({1, 1, 1}), (Vec3{1, 1, 1}));
  EXPECT_EQ(m.MulVec4({1, 1, 1, 0}), (Vec4{1, 1, 1, 0}));

  Mat4 w2 = mathx::Mat4Identity();
  // Every point now gets w = 2, so (2, 4, 6) comes out as (1, 2, 3).
  w2.M[15] = 2;
  EXPECT_EQ(w2.TransformPoint({2, 4, 6}), (Vec3{1, 2, 3}));
  EXPECT_EQ(w2.Apply({2, 4}), (Vec2{1, 2}));
  Mat4 w0 = mathx::Mat4Identity();
  w0.M[15] = 0;
  EXPECT_EQ(w0.TransformPoint({2, 4, 6}), (Vec3{2, 4, 6}));  // w = 0: no division
  EXPECT_EQ(w0.Apply({2, 4}), (Vec2{2, 4}));
  Mat4 wn = mathx::Mat4Identity();
  wn.M[15] = kMatNaN;
  EXPECT_TRUE(std::isnan(wn.TransformPoint({2, 4, 6}).X));  // a NaN w divides
  // Apply reads the Y column for its w and ignores Z entirely.
  Mat4 wy = mathx::Mat4Identity();
  // For (2, 1) w is 1·1 + 1 = 2, which gives (1, 0.5). Element 8 would add 100·z to X, and has no
  // effect because a 2D point brings no z.
  wy.M[7] = 1;
  wy.M[8] = 100;
  EXPECT_EQ(wy.Apply({2, 1}), (Vec2{1, 0.5f}));

  std::mt19937 rng(3);
  Mat4 t = RandomMat4(rng);
  EXPECT_EQ(t.Transpose().Transpose(), t);
  EXPECT_EQ(t.Transpose().M[1], t.M[4]);
  EXPECT_FALSE(t.NearlyEqual(t.Transpose(), 1e-3f));
  Mat4 tn = t;
  // One NaN element is enough to make the matrix differ from itself, whatever the tolerance.
  tn.M[9] = kMatNaN;
  EXPECT_FALSE(tn.NearlyEqual(tn, 1));
}

TEST(MathxMat4, MulOrder) {
  Mat4 move = mathx::Mat4TRS({1, 0, 0}, mathx::QuatIdentity(), {1, 1, 1});
  Mat4 scale = mathx::Mat4TRS({}, mathx::QuatIdentity(), {2, 2, 2});
  // The origin moves to (1, 0, 0) and is then doubled to (2, 0, 0); scaling first leaves it at 0,
  // so the move alone remains.
  EXPECT_EQ(scale.Mul(move).TransformPoint({}), (Vec3{2, 0, 0}));  // move first
  EXPECT_EQ(move.Mul(scale).TransformPoint({}), (Vec3{1, 0, 0}));
  // The running sum starts at +0: (−0)·1 + … sums to +0, not −0.
  Mat4 neg{};
  neg.M[0] = -0.0f;
  Mat4 p = neg.Mul(mathx::Mat4Identity());
  EXPECT_FALSE(std::signbit(p.M[0]));
}

TEST(MathxMat4, Projections) {
  // A 90 degree field of view gives 1 / tan(π/4) = 1 for Y, and dividing by the aspect of 2 gives
  // 0.5 for X. Element 11 puts -z into w: at z = -101 the depth is (1.02 · 101 - 2.02) / 101 = 1.
  Mat4 p = mathx::Mat4Perspective(kPi / 2, 2, 1, 101);
  EXPECT_TRUE(mathx::NearlyEqual(p.M[0], 0.5f, 1e-6f));
  EXPECT_TRUE(mathx::NearlyEqual(p.M[5], 1, 1e-6f));
  EXPECT_EQ(p.M[11], -1);
  EXPECT_EQ(p.M[15], 0);
  // Near maps to depth −1, far to +1, looking down −Z.
  EXPECT_NEAR(p.TransformPoint({0, 0, -1}).Z, -1, 1e-5f);
  EXPECT_NEAR(p.TransformPoint({0, 0, -101}).Z, 1, 1e-5f);
  // An aspect of 0 is taken as 1 instead of being divided by.
  EXPECT_EQ(mathx::Mat4Perspective(1, 0, 1, 10), mathx::Mat4Perspective(1, 1, 1, 10));
  // Equal near and far planes, and a field of view of 0, π or below 0, have no usable projection
  // and give the identity.
  for (auto bad : {mathx::Mat4Perspective(1, 1, 5, 5), mathx::Mat4Perspective(0, 1, 1, 10),
                   mathx::Mat4Perspective(kPi, 1, 1, 10), mathx::Mat4Perspective(-1, 1, 1, 10)})
    EXPECT_EQ(bad, mathx::Mat4Identity());

  Mat4 o = mathx::Mat4Ortho(0, 800, 600, 0, -1, 1);  // top < bottom flips Y
  EXPECT_EQ(o.TransformPoint({0, 0, 0}), (Vec3{-1, 1, 0}));
  EXPECT_EQ(o.TransformPoint({800, 600, 0}), (Vec3{1, -1, 0}));
  // Near and far are distances along -Z, so a far plane of 10 lies at z = -10.
  Mat4 o2 = mathx::Mat4Ortho(-1, 1, -1, 1, 0, 10);
  EXPECT_EQ(o2.TransformPoint({0, 0, 0}).Z, -1);
  EXPECT_EQ(o2.TransformPoint({0, 0, -10}).Z, 1);
}

TEST(MathxMat4, FromMat3AndLift) {
  Mat3 a = mathx::Mat3TRS({3, 4}, 0.5f, {2, 1});
  a.M[2] = 99;  // the last row is ignored
  Mat4 f = mathx::Mat4FromMat3(a);
  Vec2 p{1.5f, -2};
  EXPECT_TRUE(f.Apply(p).NearlyEqual(a.Apply(p), 1e-6f));
  EXPECT_EQ(f.M[10], 1);
  EXPECT_EQ(f.M[15], 1);
  EXPECT_EQ(f.M[3], 0);
  EXPECT_EQ(f.M[2], 0);

  // Lift = F·M·F: mirror Y, apply, mirror back.
  Mat4 l = mathx::Mat4Lift(a);
  Vec2 q = a.Apply({p.X, -p.Y});
  EXPECT_TRUE(l.Apply(p).NearlyEqual({q.X, -q.Y}, 1e-5f));
  // Mirroring Y on both sides flips an element once for each Y it involves: the diagonal ones flip
  // zero or two times and keep their sign, while the Y translation flips once.
  EXPECT_EQ(l.M[0], a.M[0]);
  EXPECT_EQ(l.M[5], a.M[4]);
  EXPECT_EQ(l.M[12], a.M[6]);
  EXPECT_EQ(l.M[13], -a.M[7]);
}

TEST(MathxQuat, ProductsAndRotation) {
  Quat z90 = mathx::QuatAxisAngle({0, 0, 1}, kPi / 2);
  Quat x90 = mathx::QuatAxisAngle({1, 0, 0}, kPi / 2);
  // Mul applies its argument first.
  Vec3 v = z90.Mul(x90).Rotate({0, 1, 0});
  // x90 takes Y to Z, which z90 leaves alone. The opposite order would take Y to -X and end at
  // (-1, 0, 0).
  EXPECT_TRUE(Near(v, z90.Rotate(x90.Rotate({0, 1, 0}))));
  EXPECT_TRUE(Near(v, {0, 0, 1}));
  EXPECT_TRUE(Near(z90.Rotate({1, 0, 0}), {0, 1, 0}));

  // A zero axis has no direction, so the angle is ignored.
  EXPECT_EQ(mathx::QuatAxisAngle({}, 2.0f), mathx::QuatIdentity());
  EXPECT_EQ(mathx::QuatAxisAngle({0, 0, 5}, kPi / 2), z90);  // the axis is normalised

  // Deliberately not of unit length: the squared length is 1 + 4 + 9 + 16 = 30. Inverse therefore
  // has to divide by it, since the conjugate alone would give a product with W = 30.
  Quat q{1, 2, 3, 4};
  EXPECT_EQ(q.Conjugate(), (Quat{-1, -2, -3, 4}));
  EXPECT_EQ(q.Neg(), (Quat{-1, -2, -3, -4}));
  EXPECT_EQ(q.Dot(q), 30);
  EXPECT_TRUE(SameRotation(q.Mul(q.Inverse()), mathx::QuatIdentity()));
  // SameRotation would also accept W = -1, so the sign is checked separately.
  EXPECT_NEAR(q.Mul(q.Inverse()).W, 1, 1e-6f);
  EXPECT_EQ(Quat{}.Inverse(), mathx::QuatIdentity());
  EXPECT_EQ(Quat{}.Normalized(), mathx::QuatIdentity());
  EXPECT_NEAR(q.Normalized().Len(), 1, 1e-6f);
  EXPECT_TRUE(q.NearlySame(q.Neg(), 1e-6f));
  EXPECT_FALSE(z90.NearlySame(x90, 0.1f));
}

TEST(MathxQuat, Axes) {
  Quat yaw = mathx::QuatAxisAngle({0, 1, 0}, kPi / 2);  // turns −Z towards −X
  EXPECT_TRUE(Near(yaw.Forward(), {-1, 0, 0}));
  EXPECT_TRUE(Near(yaw.Right(), {0, 0, -1}));
  EXPECT_TRUE(Near(yaw.Up(), {0, 1, 0}));
  // A zero quaternion acts as the identity here too, and (0, 0, 0, 3) is normalised before it
  // turns the axis.
  EXPECT_EQ(Quat{}.Forward(), (Vec3{0, 0, -1}));
  EXPECT_EQ((Quat{0, 0, 0, 3}).Right(), (Vec3{1, 0, 0}));
}

TEST(MathxQuat, EulerRoundTrip) {
  // The Y angles stay inside ±π/2, where the three angles are unique. Beyond that Euler could
  // return a different triple for the same rotation, and the component comparison below would
  // fail.
  const Vec3 angles[] = {{0.1f, 0.2f, 0.3f}, {-1.2f, 0.7f, 2.5f}, {3.0f, -1.4f, -0.2f}, {0, 0, 0}};
  for (Vec3 a : angles) {
    Quat q = mathx::QuatEuler(a.X, a.Y, a.Z);
    Vec3 e = q.Euler();
    EXPECT_TRUE(SameRotation(mathx::QuatEuler(e.X, e.Y, e.Z), q)) << a.X << " " << a.Y << " " << a.Z;
    EXPECT_TRUE(Near(e, a, 1e-4f));
  }
  // X is applied first, then Y, then Z.
  Quat q = mathx::QuatEuler(kPi / 2, kPi / 2, 0);
  EXPECT_TRUE(Near(q.Rotate({0, 1, 0}), mathx::QuatAxisAngle({0, 1, 0}, kPi / 2).Rotate({0, 0, 1})));

  // Poles: everything goes into x, z is 0.
  Vec3 pole = mathx::QuatEuler(0, kPi / 2, 0).Euler();
  EXPECT_EQ(pole.Y, mathx::kHalfPi);
  EXPECT_EQ(pole.Z, 0);
  EXPECT_NEAR(pole.X, 0, 1e-6f);
  // At a pole the X and Z turns share one axis, so 0.3 and 0.2 cannot be told apart. Here they add
  // up and X comes back near 0.5, which is why the rotations are compared and not the angles.
  Vec3 south = mathx::QuatEuler(0.3f, -kPi / 2, 0.2f).Euler();
  EXPECT_EQ(south.Y, -mathx::kHalfPi);
  EXPECT_EQ(south.Z, 0);
  EXPECT_TRUE(SameRotation(mathx::QuatEuler(south.X, south.Y, south.Z), mathx::QuatEuler(0.3f, -kPi / 2, 0.2f),
                           1e-4f));
}

TEST(MathxQuat, Slerp) {
  Quat a = mathx::QuatIdentity();
  Quat b = mathx::QuatAxisAngle({0, 1, 0}, kPi / 2);
  EXPECT_TRUE(SameRotation(a.Slerp(b, 0), a));
  EXPECT_TRUE(SameRotation(a.Slerp(b, 1), b));
  EXPECT_TRUE(SameRotation(a.Slerp(b, 0.5f), mathx::QuatAxisAngle({0, 1, 0}, kPi / 4)));
  // The shorter arc: −b is the same rotation and gives the same path.
  EXPECT_TRUE(SameRotation(a.Slerp(b.Neg(), 0.5f), mathx::QuatAxisAngle({0, 1, 0}, kPi / 4)));

  // Once the negated end is flipped for the shorter arc, both ends coincide and the angle between
  // them is 0. The blend must not divide by its sine, and t must make no difference, even at 2.
  Quat q = mathx::QuatEuler(0.4f, 1.0f, -0.3f);
  for (float t : {0.0f, 0.3f, 1.0f, 2.0f}) {
    Quat s = q.Slerp(q.Neg(), t);
    // q itself, not its negation.
    EXPECT_TRUE((mathx::Vec4{s.X, s.Y, s.Z, s.W}).NearlyEqual({q.X, q.Y, q.Z, q.W}, 1e-6f)) << t;
  }
}

TEST(MathxQuat, LookDirections) {
  EXPECT_EQ(mathx::QuatLookDir({0, 0, -1}), mathx::QuatIdentity());
  // A direction this short counts as none, although it is not exactly zero; Vec3::Normalized would
  // still have turned it into (1, 0, 0).
  EXPECT_EQ(mathx::QuatLookDir({1e-7f, 0, 0}), mathx::QuatIdentity());
  EXPECT_EQ(mathx::QuatLookDir({}), mathx::QuatIdentity());

  auto yp = mathx::YawPitchOf({-1, 0, 0});
  EXPECT_NEAR(yp.Yaw, kPi / 2, 1e-6f);  // positive yaw turns towards −X
  EXPECT_EQ(yp.Pitch, 0);
  // A rise of 1 over a horizontal distance of 1 gives π/4.
  EXPECT_NEAR(mathx::YawPitchOf({0, 1, -1}).Pitch, kPi / 4, 1e-6f);

  // The last direction points almost straight down, so its yaw rests on a horizontal part of just
  // 0.001.
  const Vec3 dirs[] = {{1, 0, 0}, {0.3f, 0.8f, -0.2f}, {-2, -1, 3}, {0, -1, 0.001f}};
  for (Vec3 d : dirs) {
    Quat q = mathx::QuatLookDir(d);
    EXPECT_TRUE(Near(q.Forward(), d.Normalized(), 1e-4f));
    EXPECT_NEAR(q.Right().Y, 0, 1e-6f);  // no roll
  }
}

}  // namespace
