// vorn/math: constants, scalar functions on float and int, then the Vec2, Vec3 and
// quaternion functions. The maths itself is core/mathx's (32-bit arithmetic, sines and
// arc tangents in double on the widened argument); this file only binds it. The twelve
// one-argument functions and Pow take and return doubles: the argument widens exactly
// and the result is rounded to the nearest float on its way back to the script.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/script/bind/decl.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/bind/values.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

namespace mx = core::mathx;

// One row of the one-argument functions, registered in table order. Named after the
// package: unity builds concatenate this file with its neighbours.
struct mathUnary {
  const char* name;
  const char* doc;
  const char* example;
  // A plain function pointer suffices because the table's lambdas capture nothing, and it lets the
  // table be constexpr.
  double (*fn)(double);
};

// A new row is all a further one-argument function needs, as installMath walks the whole table.
// The lambdas pick the double overload of each std function, whose bare name would be ambiguous.
// Out-of-domain arguments follow the C library: Sqrt(-1) and Asin(2) give NaN, Log(0) gives minus
// infinity.
constexpr mathUnary kMathUnary[] = {
    {"Floor", "Floor returns the greatest whole number less than or equal to x.",
     "cell := math.Floor(pos.X / 32)", [](double x) { return std::floor(x); }},
    {"Ceil", "Ceil returns the least whole number greater than or equal to x.",
     "pages := math.Ceil(float(count) / 10)", [](double x) { return std::ceil(x); }},
    {"Round", "Round returns x rounded to the nearest whole number; halves round away from zero.",
     "snapped := math.Round(x)", [](double x) { return std::round(x); }},
    {"Trunc", "Trunc drops the fractional part of x.", "whole := math.Trunc(-2.7)",
     [](double x) { return std::trunc(x); }},
    {"Sqrt", "Sqrt returns the square root of x. Negative x gives NaN.", "d := math.Sqrt(dx*dx + dy*dy)",
     [](double x) { return std::sqrt(x); }},
    {"Sin", "Sin returns the sine of an angle in radians.", "y := math.Sin(time.Elapsed() * 2) * Amplitude",
     [](double x) { return std::sin(x); }},
    {"Cos", "Cos returns the cosine of an angle in radians.", "x := math.Cos(angle) * Radius",
     [](double x) { return std::cos(x); }},
    {"Tan", "Tan returns the tangent of an angle in radians.", "slope := math.Tan(math.Deg2Rad(30))",
     [](double x) { return std::tan(x); }},
    {"Asin", "Asin returns the angle in radians whose sine is x, in [-Pi/2, Pi/2].", "a := math.Asin(0.5)",
     [](double x) { return std::asin(x); }},
    {"Acos", "Acos returns the angle in radians whose cosine is x, in [0, Pi].", "a := math.Acos(math.Dot(u, v))",
     [](double x) { return std::acos(x); }},
    {"Exp", "Exp returns e raised to the power x.", "decay := math.Exp(-dt * Damping)",
     [](double x) { return std::exp(x); }},
    {"Log", "Log returns the natural logarithm of x.", "octave := math.Log(freq) / math.Log(2)",
     [](double x) { return std::log(x); }},
};

// Binds the constants and the scalar functions. Each name has one signature, so the int forms
// carry their own names (AbsInt, MinInt) beside the float ones. The vector functions join the same
// script package through installVectors.
void installMath(bind::Module& m) {
  bind::Const(m, "Pi", mx::kPi, Doc("Pi is the ratio of a circle's circumference to its diameter, about 3.14159."));
  // The literal is exactly twice the float Pi, 3.1415927, since doubling a float loses no bits.
  bind::Const(m, "Tau", 6.2831855f, Doc("Tau is a full turn in radians, 2·Pi."));

  for (const mathUnary& u : kMathUnary) {
    // The pointer is copied into the callback, so the callback holds no reference to the loop
    // variable.
    bind::Func1<double, double>(
        m, u.name, [fn = u.fn](Ctx&, double x) { return fn(x); }, Doc(u.doc), Params("x"), Example(u.example));
  }

  // Negative zero comes back as negative zero, unlike with std::fabs, and NaN stays NaN.
  bind::Func1<float, float>(
      m, "Abs", [](Ctx&, float x) { return mx::Abs(x); }, Doc("Abs returns the absolute value of x."),
      Params("x"), Example("dist := math.Abs(target - x)"));
  // Both zeros give positive zero and NaN gives 0, so the result is a number for any input.
  bind::Func1<float, float>(
      m, "Sign", [](Ctx&, float x) { return mx::Sign(x); },
      Doc("Sign returns -1, 0 or 1 depending on the sign of x."), Params("x"),
      Example("dir := math.Sign(input.Axis(\"horizontal\"))"));
  // NaN in either position gives NaN, and -0 counts as less than +0. std::min would return 1 for
  // (1, NaN), and std::fmin would drop the NaN in both orders, so neither can replace the mathx
  // function.
  bind::Func2<float, float, float>(
      m, "Min", [](Ctx&, float a, float b) { return mx::Min(a, b); }, Doc("Min returns the smaller of a and b."),
      Params("a", "b"), Example("speed := math.Min(speed, MaxSpeed)"));
  // Follows the same NaN rule as Min, with +0 counting as greater than -0.
  bind::Func2<float, float, float>(
      m, "Max", [](Ctx&, float a, float b) { return mx::Max(a, b); }, Doc("Max returns the larger of a and b."),
      Params("a", "b"), Example("hp := math.Max(hp - damage, 0)"));
  // The lower bound is tested first, which settles reversed bounds: Clamp(5, 10, 0) gives 10 and
  // Clamp(15, 10, 0) gives 0. std::clamp is undefined for such bounds. NaN passes through.
  bind::Func3<float, float, float, float>(
      m, "Clamp", [](Ctx&, float v, float lo, float hi) { return mx::Clamp(v, lo, hi); },
      Doc("Clamp limits v to the range [lo, hi]."), Params("v", "lo", "hi"), Example("x = math.Clamp(x, -10, 10)"));
  // Because t is free, Lerp(0, 10, 2) gives 20. In the example's form, a dt above 0.2 makes 5 * dt
  // exceed 1 and carries the value past its target.
  bind::Func3<float, float, float, float>(
      m, "Lerp", [](Ctx&, float a, float b, float t) { return mx::Lerp(a, b, t); },
      Doc("Lerp blends from a to b. t = 0 gives a, t = 1 gives b; t is not clamped."), Params("a", "b", "t"),
      Example("zoom = math.Lerp(zoom, target, 5 * dt)"));
  // The y argument comes first, as in the C function: Atan2(1, -1) is three quarters of Pi, about
  // 2.356.
  bind::Func2<float, float, float>(
      m, "Atan2", [](Ctx&, float y, float x) { return mx::Atan2(y, x); },
      Doc("Atan2 returns the angle in radians of the vector (x, y), in (-Pi, Pi]."), Params("y", "x"),
      Example("angle := math.Atan2(d.Y, d.X)"));
  // Computed in double and rounded once, so Pow(2, 0.5) gives 1.4142135. A negative base with a
  // fractional exponent gives NaN.
  bind::Func2<double, double, double>(
      m, "Pow", [](Ctx&, double x, double y) { return std::pow(x, y); }, Doc("Pow returns x raised to the power y."),
      Params("x", "y"), Example("ease := math.Pow(t, 3)"));
  // Works in float. 180 degrees becomes the float Pi, and Rad2Deg takes that back to exactly 180.
  bind::Func1<float, float>(
      m, "Deg2Rad", [](Ctx&, float d) { return mx::Deg2Rad(d); }, Doc("Deg2Rad converts degrees to radians."),
      Params("degrees"), Example("node.SetRotation(math.Deg2Rad(45))"));
  bind::Func1<float, float>(
      m, "Rad2Deg", [](Ctx&, float r) { return mx::Rad2Deg(r); }, Doc("Rad2Deg converts radians to degrees."),
      Params("radians"), Example("log.Info(string(math.Rad2Deg(node.Rotation())))"));
  // The smallest int has no positive counterpart and comes back unchanged, still negative.
  // std::abs would be undefined there.
  bind::Func1<int64_t, int64_t>(
      m, "AbsInt", [](Ctx&, int64_t x) { return mx::Abs(x); }, Doc("AbsInt returns the absolute value of an int."),
      Params("x"), Example("steps := math.AbsInt(to - from)"));
  // Ints have neither NaN nor a signed zero, so std::min and std::max are enough here.
  bind::Func2<int64_t, int64_t, int64_t>(
      m, "MinInt", [](Ctx&, int64_t a, int64_t b) { return std::min(a, b); },
      Doc("MinInt returns the smaller of two ints."), Params("a", "b"),
      Example("ammo = math.MinInt(ammo + 10, MaxAmmo)"));
  bind::Func2<int64_t, int64_t, int64_t>(
      m, "MaxInt", [](Ctx&, int64_t a, int64_t b) { return std::max(a, b); },
      Doc("MaxInt returns the larger of two ints."), Params("a", "b"), Example("lives = math.MaxInt(lives - 1, 0)"));
  // Tests the lower bound first, as Clamp does: ClampInt(5, 10, 0) is 10.
  bind::Func3<int64_t, int64_t, int64_t, int64_t>(
      m, "ClampInt", [](Ctx&, int64_t v, int64_t lo, int64_t hi) { return mx::Clamp(v, lo, hi); },
      Doc("ClampInt limits an int to the range [lo, hi]."), Params("v", "lo", "hi"),
      Example("level = math.ClampInt(level, 1, 10)"));
}

// Binds the vector and quaternion functions as thin calls to mathx. Where Vec2 and Vec3 share an
// operation, the Vec3 form has its own name, mostly with a 3 at the end.
void installVectors(bind::Module& m) {
  using mx::Quat;
  using mx::Vec2;
  using mx::Vec3;

  bind::Func1<Vec2, float>(
      m, "Length", [](Ctx&, Vec2 v) { return v.Len(); }, Doc("Length returns the length of a Vec2."), Params("v"),
      Example("speed := math.Length(velocity)"));
  // (3, 4) has length 5 and becomes (0.6, 0.8). A NaN in one component makes both NaN, since the
  // length is then NaN too.
  bind::Func1<Vec2, Vec2>(
      m, "Normalize", [](Ctx&, Vec2 v) { return v.Normalized(); },
      Doc("Normalize returns v scaled to length 1. A zero vector stays zero."), Params("v"),
      Example("dir := math.Normalize(target - pos)"));
  bind::Func2<Vec2, Vec2, float>(
      m, "Dot", [](Ctx&, Vec2 a, Vec2 b) { return a.Dot(b); }, Doc("Dot returns the dot product of two Vec2."),
      Params("a", "b"), Example("facing := math.Dot(forward, toPlayer) > 0"));
  // The order of the arguments decides the sign: (1, 0) with (0, 1) gives 1, and swapped gives -1.
  bind::Func2<Vec2, Vec2, float>(
      m, "Cross", [](Ctx&, Vec2 a, Vec2 b) { return a.Cross(b); },
      Doc("Cross returns the z component of the 3D cross product; its sign tells on which side b lies."),
      Params("a", "b"), Example("left := math.Cross(forward, toTarget) < 0"));
  // Takes the length of the difference: (1, 1) and (4, 5) differ by (-3, -4), so the distance is
  // 5.
  bind::Func2<Vec2, Vec2, float>(
      m, "Dist", [](Ctx&, Vec2 a, Vec2 b) { return a.Sub(b).Len(); }, Doc("Dist returns the distance between two points."),
      Params("a", "b"), Example("if math.Dist(pos, goal) < 0.1 {"));
  // A positive quarter turn carries (1, 0) to (0, 1), which is clockwise where Y points down.
  bind::Func2<Vec2, float, Vec2>(
      m, "Rotate", [](Ctx&, Vec2 v, float r) { return v.Rotated(r); },
      Doc("Rotate turns v clockwise by an angle in radians."), Params("v", "radians"),
      Example("offset := math.Rotate(Vec2{1, 0}, node.Rotation())"));
  // Y goes first into Atan2. The angle counts in the same direction as Rotate, so turning (1, 0)
  // by Angle(v) points it along v.
  bind::Func1<Vec2, float>(
      m, "Angle", [](Ctx&, Vec2 v) { return mx::Atan2(v.Y, v.X); }, Doc("Angle returns the direction of v in radians."),
      Params("v"), Example("node.SetRotation(math.Angle(velocity))"));
  // As with Lerp, t isn't clamped: from (0, 10) to (10, 20), t = 2 gives (20, 30).
  bind::Func3<Vec2, Vec2, float, Vec2>(
      m, "LerpVec2", [](Ctx&, Vec2 a, Vec2 b, float t) { return a.Lerp(b, t); },
      Doc("LerpVec2 blends two Vec2 component-wise."), Params("a", "b", "t"),
      Example("cam = math.LerpVec2(cam, target, 4 * dt)"));

  bind::Func1<Vec3, float>(
      m, "Length3", [](Ctx&, Vec3 v) { return v.Len(); }, Doc("Length3 returns the length of a Vec3."), Params("v"),
      Example("d := math.Length3(velocity)"));
  // A zero vector stays zero here too, so normalising the difference of two equal points gives no
  // NaN.
  bind::Func1<Vec3, Vec3>(
      m, "Normalize3", [](Ctx&, Vec3 v) { return v.Normalized(); }, Doc("Normalize3 returns v scaled to length 1."),
      Params("v"), Example("dir := math.Normalize3(target - pos)"));
  bind::Func2<Vec3, Vec3, float>(
      m, "Dot3", [](Ctx&, Vec3 a, Vec3 b) { return a.Dot(b); }, Doc("Dot3 returns the dot product of two Vec3."),
      Params("a", "b"), Example("lit := math.Dot3(normal, light) > 0"));
  // X cross Y gives +Z. Swapping a and b flips the result.
  bind::Func2<Vec3, Vec3, Vec3>(
      m, "Cross3", [](Ctx&, Vec3 a, Vec3 b) { return a.Cross(b); },
      Doc("Cross3 returns a vector perpendicular to a and b."), Params("a", "b"),
      Example("right := math.Cross3(forward, Vec3{0, 1, 0})"));
  bind::Func2<Vec3, Vec3, float>(
      m, "Dist3", [](Ctx&, Vec3 a, Vec3 b) { return a.Sub(b).Len(); },
      Doc("Dist3 returns the distance between two 3D points."), Params("a", "b"),
      Example("near := math.Dist3(a, b) < 2"));
  bind::Func3<Vec3, Vec3, float, Vec3>(
      m, "LerpVec3", [](Ctx&, Vec3 a, Vec3 b, float t) { return a.Lerp(b, t); },
      Doc("LerpVec3 blends two Vec3 component-wise."), Params("a", "b", "t"),
      Example("p := math.LerpVec3(from, to, t)"));

  // Read with QuatMul's rule, the X turn is applied first, then Y, then Z.
  bind::Func3<float, float, float, Quat>(
      m, "QuatEuler", [](Ctx&, float x, float y, float z) { return mx::QuatEuler(x, y, z); },
      Doc("QuatEuler builds a rotation from Euler angles in radians, applied as Z·Y·X."), Params("x", "y", "z"),
      Example("node.SetRotation3(math.QuatEuler(0, math.Pi, 0))"));
  // The axis needn't have length 1: (0, 2, 0) turns just as (0, 1, 0) does. A zero axis gives the
  // identity whatever the angle.
  bind::Func2<Vec3, float, Quat>(
      m, "QuatAxisAngle", [](Ctx&, Vec3 axis, float r) { return mx::QuatAxisAngle(axis, r); },
      Doc("QuatAxisAngle builds a rotation of an angle in radians around an axis."), Params("axis", "radians"),
      Example("spin := math.QuatAxisAngle(Vec3{0, 1, 0}, Speed * dt)"));
  // The order matters. With spin on the left, as in the example, the turn follows the current
  // rotation and so goes about fixed axes; on the right it would go about the rotated object's own
  // axes.
  bind::Func2<Quat, Quat, Quat>(
      m, "QuatMul", [](Ctx&, Quat a, Quat b) { return a.Mul(b); },
      Doc("QuatMul combines two rotations: b is applied first, then a."), Params("a", "b"),
      Example("node.SetRotation3(math.QuatMul(spin, node.Rotation3()))"));
  bind::Func2<Quat, Vec3, Vec3>(
      m, "QuatRotate", [](Ctx&, Quat q, Vec3 v) { return q.Rotate(v); }, Doc("QuatRotate rotates a vector by q."),
      Params("q", "v"), Example("forward := math.QuatRotate(node.Rotation3(), Vec3{0, 0, -1})"));
  // q and -q stand for the same rotation, so a blend between them stays at q. Nearly equal
  // rotations are blended linearly and normalised.
  bind::Func3<Quat, Quat, float, Quat>(
      m, "QuatSlerp", [](Ctx&, Quat a, Quat b, float t) { return a.Slerp(b, t); },
      Doc("QuatSlerp blends two rotations along the shortest arc."), Params("a", "b", "t"),
      Example("r := math.QuatSlerp(from, to, 0.5)"));
  // The direction (0, 0, -1) gives the identity. So does one too short to have a usable direction,
  // such as (1e-7, 0, 0), which covers a target that sits at the node's own position.
  bind::Func1<Vec3, Quat>(
      m, "QuatLookDir", [](Ctx&, Vec3 d) { return mx::QuatLookDir(d); },
      Doc("QuatLookDir returns the rotation that points -Z along d."), Params("dir"),
      Example("node.SetRotation3(math.QuatLookDir(target - pos))"));
}

}  // namespace vorn::script::stdlib::detail
