// vorn/math called from compiled scripts: the scalar functions at their edges (signed
// zeros, NaN, reversed bounds, the smallest int), the double-precision functions rounded
// to float, and the vector and quaternion functions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vorn/core/mathx/mat.hpp"
#include "vorn/script/stdlib/harness_test.hpp"

namespace vorn::script::stdlib::mathtest {

namespace mx = core::mathx;
using stdtest::Lib;

// Each function is wrapped under its own name, so a table row can name it directly and the values
// pass through the script's own call and conversions. HalfTurn nests two library calls, feeding
// one's result straight into the other.
const char* const kMathScript = R"(package game

import "vorn/math"

func Pi() float { return math.Pi }
func Tau() float { return math.Tau }
func Floor(x float) float { return math.Floor(x) }
func Ceil(x float) float { return math.Ceil(x) }
func Round(x float) float { return math.Round(x) }
func Trunc(x float) float { return math.Trunc(x) }
func Sqrt(x float) float { return math.Sqrt(x) }
func Sin(x float) float { return math.Sin(x) }
func Cos(x float) float { return math.Cos(x) }
func Tan(x float) float { return math.Tan(x) }
func Asin(x float) float { return math.Asin(x) }
func Acos(x float) float { return math.Acos(x) }
func Exp(x float) float { return math.Exp(x) }
func Log(x float) float { return math.Log(x) }
func Abs(x float) float { return math.Abs(x) }
func Sign(x float) float { return math.Sign(x) }
func Min(a float, b float) float { return math.Min(a, b) }
func Max(a float, b float) float { return math.Max(a, b) }
func Clamp(v float, lo float, hi float) float { return math.Clamp(v, lo, hi) }
func Lerp(a float, b float, t float) float { return math.Lerp(a, b, t) }
func Atan2(y float, x float) float { return math.Atan2(y, x) }
func Pow(x float, y float) float { return math.Pow(x, y) }
func Deg2Rad(d float) float { return math.Deg2Rad(d) }
func Rad2Deg(r float) float { return math.Rad2Deg(r) }
func AbsInt(x int) int { return math.AbsInt(x) }
func MinInt(a int, b int) int { return math.MinInt(a, b) }
func MaxInt(a int, b int) int { return math.MaxInt(a, b) }
func ClampInt(v int, lo int, hi int) int { return math.ClampInt(v, lo, hi) }
func HalfTurn() float { return math.Rad2Deg(math.Deg2Rad(180)) }
)";

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal as script values: the same bits, or both NaN.
bool sameFloat(float got, float want) {
  // NaN has many bit patterns, so any NaN is accepted where one is wanted.
  if (std::isnan(want)) return std::isnan(got);
  // Comparing with == would treat -0 and +0 as equal, and the Abs, Sign, Min and Max rows depend
  // on telling them apart.
  return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
}

struct floatCase {
  const char* fn;
  // Arguments in the order the script function takes them; empty for one without parameters.
  std::vector<float> args;
  float want;
};

TEST(ScriptMath, ScalarFunctionsAtTheirEdges) {
  Lib lib(kMathScript);
  // Expected values of the double functions are computed in double and rounded to float once, as
  // the bindings do. Writing double(0.5f) widens the same float the script passes. The rows with
  // reversed bounds and with NaN in either position pin down the order of comparisons inside
  // mathx, which ordinary inputs wouldn't reveal.
  const floatCase cases[] = {
      {"Pi", {}, 3.1415927f},
      {"Tau", {}, 6.2831855f},
      {"Floor", {-2.5f}, -3},
      {"Ceil", {2.1f}, 3},
      {"Round", {2.5f}, 3},
      {"Round", {-2.5f}, -3},
      {"Trunc", {-2.7f}, -2},
      {"Sqrt", {-1}, kNaN},
      {"Sqrt", {2}, float(std::sqrt(2.0))},
      {"Asin", {2}, kNaN},  // the double function, not the clamping one of the engine
      {"Acos", {-1}, float(std::acos(-1.0))},
      {"Sin", {0.5f}, float(std::sin(double(0.5f)))},
      {"Cos", {0.5f}, float(std::cos(double(0.5f)))},
      {"Tan", {0.5f}, float(std::tan(double(0.5f)))},
      {"Exp", {1}, float(std::exp(1.0))},
      {"Log", {0}, -kInf},
      {"Abs", {-0.0f}, -0.0f},
      {"Abs", {kNaN}, kNaN},
      {"Abs", {-3}, 3},
      {"Sign", {kNaN}, 0.0f},
      {"Sign", {-0.0f}, 0.0f},
      {"Sign", {-7}, -1},
      {"Sign", {0.25f}, 1},
      {"Min", {kNaN, 1}, kNaN},
      {"Min", {1, kNaN}, kNaN},
      {"Min", {-0.0f, 0.0f}, -0.0f},
      {"Min", {0.0f, -0.0f}, -0.0f},
      {"Max", {1, kNaN}, kNaN},
      {"Max", {-0.0f, 0.0f}, 0.0f},
      {"Max", {3, 4}, 4},
      {"Clamp", {12, 0, 10}, 10},
      {"Clamp", {kNaN, 0, 1}, kNaN},
      {"Clamp", {5, 10, 0}, 10},  // the lower bound is tested first
      {"Clamp", {15, 10, 0}, 0},
      {"Clamp", {-3, 0, 10}, 0},
      {"Lerp", {0, 10, 2}, 20},
      {"Lerp", {2, 4, 0.5f}, 3},
      {"Atan2", {1, -1}, float(std::atan2(1.0, -1.0))},
      {"Pow", {2, 0.5f}, 1.4142135f},
      {"Pow", {2, 10}, 1024},
      {"Deg2Rad", {180}, 3.1415927f},
      {"Rad2Deg", {3.1415927f}, 180},
      {"HalfTurn", {}, 180},
  };
  for (const auto& c : cases) {
    std::vector<vm::Value> args;
    for (float a : c.args) args.push_back(vm::Float(a));
    auto r = lib.Call(c.fn, args);
    // A failed call has no result to read below, so the test must stop here instead of going on.
    ASSERT_TRUE(r) << c.fn << ": " << r.error().Text();
    const float got = (*r)[0].Float();
    // The message shows just the first argument, or 0 when there is none, as reading an empty list
    // would be out of range.
    EXPECT_TRUE(sameFloat(got, c.want)) << c.fn << "(" << (c.args.empty() ? 0 : c.args[0]) << ", ...) = " << got
                                        << ", want " << c.want;
  }
}

TEST(ScriptMath, IntFunctionsWrapAndTestTheLowerBoundFirst) {
  Lib lib(kMathScript);
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Negating the smallest int would need 2^63, one more than the largest int64, so the value wraps
  // back to itself.
  EXPECT_EQ(lib.I("AbsInt", {vm::Int(kMin)}), kMin);
  EXPECT_EQ(lib.I("AbsInt", {vm::Int(-5)}), 5);
  EXPECT_EQ(lib.I("MinInt", {vm::Int(-5), vm::Int(3)}), -5);
  EXPECT_EQ(lib.I("MaxInt", {vm::Int(-5), vm::Int(3)}), 3);
  EXPECT_EQ(lib.I("ClampInt", {vm::Int(5), vm::Int(10), vm::Int(0)}), 10);
  EXPECT_EQ(lib.I("ClampInt", {vm::Int(15), vm::Int(10), vm::Int(0)}), 0);
  EXPECT_EQ(lib.I("ClampInt", {vm::Int(7), vm::Int(1), vm::Int(10)}), 7);
}

// The strings must match the bindings letter for letter, so rewording a Doc or Example there means
// changing it here as well.
TEST(ScriptMath, FunctionsAreDocumentedForTheReference) {
  Lib lib(kMathScript);
  auto sqrt = lib.Registry().Info("vorn/math", "Sqrt");
  EXPECT_EQ(sqrt.Doc, "Sqrt returns the square root of x. Negative x gives NaN.");
  EXPECT_EQ(sqrt.Params, std::vector<std::string>{"x"});
  EXPECT_EQ(sqrt.Example, "d := math.Sqrt(dx*dx + dy*dy)");
  auto clamp = lib.Registry().Info("vorn/math", "ClampInt");
  // Names must come in the order of the arguments.
  EXPECT_EQ(clamp.Params, (std::vector<std::string>{"v", "lo", "hi"}));
  auto pi = lib.Registry().Info("vorn/math", "Pi");
  EXPECT_EQ(pi.Doc, "Pi is the ratio of a circle's circumference to its diameter, about 3.14159.");
  EXPECT_TRUE(pi.Params.empty());
  // This looks at the whole registry, so a binding error in another library package fails here
  // too.
  EXPECT_EQ(lib.Registry().Errors().size(), 0u);
}

// HalfTurnY builds its axis and angle inside the script, so a Vec3 literal and the Pi constant are
// covered as well. The axis has length 2 on purpose, to need normalising.
const char* const kVectorScript = R"(package game

import "vorn/math"

func Length(v Vec2) float { return math.Length(v) }
func Normalize(v Vec2) Vec2 { return math.Normalize(v) }
func Dot(a Vec2, b Vec2) float { return math.Dot(a, b) }
func Cross(a Vec2, b Vec2) float { return math.Cross(a, b) }
func Dist(a Vec2, b Vec2) float { return math.Dist(a, b) }
func Rotate(v Vec2, r float) Vec2 { return math.Rotate(v, r) }
func Angle(v Vec2) float { return math.Angle(v) }
func LerpVec2(a Vec2, b Vec2, t float) Vec2 { return math.LerpVec2(a, b, t) }
func Length3(v Vec3) float { return math.Length3(v) }
func Normalize3(v Vec3) Vec3 { return math.Normalize3(v) }
func Dot3(a Vec3, b Vec3) float { return math.Dot3(a, b) }
func Cross3(a Vec3, b Vec3) Vec3 { return math.Cross3(a, b) }
func Dist3(a Vec3, b Vec3) float { return math.Dist3(a, b) }
func LerpVec3(a Vec3, b Vec3, t float) Vec3 { return math.LerpVec3(a, b, t) }
func QuatEuler(x float, y float, z float) Quat { return math.QuatEuler(x, y, z) }
func QuatAxisAngle(axis Vec3, r float) Quat { return math.QuatAxisAngle(axis, r) }
func QuatMul(a Quat, b Quat) Quat { return math.QuatMul(a, b) }
func QuatRotate(q Quat, v Vec3) Vec3 { return math.QuatRotate(q, v) }
func QuatSlerp(a Quat, b Quat, t float) Quat { return math.QuatSlerp(a, b, t) }
func QuatLookDir(d Vec3) Quat { return math.QuatLookDir(d) }
func HalfTurnY() Quat { return math.QuatAxisAngle(Vec3{0, 2, 0}, math.Pi) }
)";

// These three pack engine types into script values; Vec2Of, Vec3Of and QuatOf unpack the results.
vm::Value v2(float x, float y) { return bind::Vec2Value({x, y}); }
vm::Value v3(float x, float y, float z) { return bind::Vec3Value({x, y, z}); }
vm::Value q4(mx::Quat q) { return bind::QuatValue(q); }

// Inputs are mostly chosen to have whole-number results, so exact comparison works: (2, 3, 6) has
// length 7, as 4 + 9 + 36 = 49. Tolerances appear where rounding gets in.
TEST(ScriptMath, VectorFunctions) {
  Lib lib(kVectorScript);
  EXPECT_EQ(bind::Vec2Of(lib.One("Normalize", {v2(3, 4)})), (mx::Vec2{0.6f, 0.8f}));
  EXPECT_EQ(bind::Vec2Of(lib.One("Normalize", {v2(0, 0)})), (mx::Vec2{0, 0}));
  // The length is NaN, so Y becomes NaN too, although it went in as 1.
  const mx::Vec2 nan = bind::Vec2Of(lib.One("Normalize", {v2(kNaN, 1)}));
  EXPECT_TRUE(std::isnan(nan.X) && std::isnan(nan.Y));
  EXPECT_EQ(bind::Vec3Of(lib.One("Normalize3", {v3(0, 0, 0)})), (mx::Vec3{0, 0, 0}));
  EXPECT_TRUE(bind::Vec3Of(lib.One("Normalize3", {v3(0, 3, 4)})).NearlyEqual({0, 0.6f, 0.8f}, 1e-7f));
  EXPECT_EQ(lib.F("Length", {v2(3, 4)}), 5);
  EXPECT_EQ(lib.F("Length3", {v3(2, 3, 6)}), 7);
  EXPECT_EQ(lib.F("Cross", {v2(1, 0), v2(0, 1)}), 1);
  EXPECT_EQ(lib.F("Cross", {v2(0, 1), v2(1, 0)}), -1);
  EXPECT_EQ(lib.F("Dot", {v2(1, 2), v2(3, 4)}), 11);
  EXPECT_EQ(lib.F("Dot3", {v3(1, 2, 3), v3(4, 5, 6)}), 32);
  EXPECT_EQ(lib.F("Dist", {v2(1, 1), v2(4, 5)}), 5);
  EXPECT_EQ(lib.F("Dist3", {v3(1, 1, 1), v3(3, 4, 7)}), 7);
  // The float nearest to half of Pi isn't exactly a quarter turn, so the X component needn't be
  // exactly 0.
  EXPECT_TRUE(bind::Vec2Of(lib.One("Rotate", {v2(1, 0), vm::Float(mx::kHalfPi)})).NearlyEqual({0, 1}, 1e-6f));
  // Expecting the engine's own Atan2 keeps this exact and shows that Y is passed first.
  EXPECT_EQ(lib.F("Angle", {v2(0, 1)}), mx::Atan2(1, 0));
  // At t = 2 the blend goes one full step past the second point, so a clamped t would fail here.
  EXPECT_EQ(bind::Vec2Of(lib.One("LerpVec2", {v2(0, 10), v2(10, 20), vm::Float(2)})), (mx::Vec2{20, 30}));
  EXPECT_EQ(bind::Vec3Of(lib.One("Cross3", {v3(1, 0, 0), v3(0, 1, 0)})), (mx::Vec3{0, 0, 1}));
  EXPECT_EQ(bind::Vec3Of(lib.One("LerpVec3", {v3(0, 0, 0), v3(2, 4, 8), vm::Float(0.5f)})), (mx::Vec3{1, 2, 4}));
}

TEST(ScriptMath, QuaternionFunctions) {
  Lib lib(kVectorScript);
  // Components run X, Y, Z, W, so the identity has its 1 at the end.
  const mx::Quat id{0, 0, 0, 1};
  // A zero axis has no direction to turn about, so the identity comes back even with an angle of
  // 1.
  EXPECT_EQ(bind::QuatOf(lib.One("QuatAxisAngle", {v3(0, 0, 0), vm::Float(1)})), id);
  EXPECT_EQ(bind::QuatOf(lib.One("QuatAxisAngle", {v3(0, 2, 0), vm::Float(0)})), id);
  // A half turn about Y has sin(Pi/2) = 1 in Y and cos(Pi/2) = 0 in W. Without normalising the
  // axis of length 2, Y would come out as 2.
  const mx::Quat half = bind::QuatOf(lib.One("HalfTurnY"));
  EXPECT_NEAR(half.X, 0, 1e-6f);
  EXPECT_NEAR(half.Y, 1, 1e-6f);
  EXPECT_NEAR(half.Z, 0, 1e-6f);
  EXPECT_NEAR(half.W, 0, 1e-6f);

  // Euler with only x is the turn about X; a product with the identity changes nothing.
  const mx::Quat ex = bind::QuatOf(lib.One("QuatEuler", {vm::Float(0.7f), vm::Float(0), vm::Float(0)}));
  EXPECT_EQ(ex, bind::QuatOf(lib.One("QuatAxisAngle", {v3(1, 0, 0), vm::Float(0.7f)})));
  EXPECT_EQ(bind::QuatOf(lib.One("QuatMul", {q4(ex), q4(id)})), ex);
  EXPECT_EQ(bind::Vec3Of(lib.One("QuatRotate", {q4(id), v3(1, 2, 3)})), (mx::Vec3{1, 2, 3}));
  // A quarter turn about Y carries -Z onto -X.
  const mx::Quat yaw = mx::QuatAxisAngle({0, 1, 0}, mx::kHalfPi);
  // Checks the sense of the turn: an opposite sign convention would end at +X.
  EXPECT_TRUE(bind::Vec3Of(lib.One("QuatRotate", {q4(yaw), v3(0, 0, -1)})).NearlyEqual({-1, 0, 0}, 1e-6f));

  // Slerp towards -q takes the short way: q's rotation all along.
  const mx::Quat q = mx::QuatAxisAngle({0, 0, 1}, 0.8f);
  // Blending straight from q to -q would shrink to zero halfway. Taking the short way keeps the
  // rotation at q for the start, the middle and the end.
  for (float t : {0.0f, 0.3f, 1.0f}) {
    const mx::Quat s = bind::QuatOf(lib.One("QuatSlerp", {q4(q), q4(q.Neg()), vm::Float(t)}));
    EXPECT_TRUE(s.NearlySame(q, 1e-6f)) << t;
  }
  // Nearly equal rotations blend linearly and normalise.
  const mx::Quat a{0, 0, 0, 1}, b{0.01f, 0, 0, 1};
  const mx::Quat lin = bind::QuatOf(lib.One("QuatSlerp", {q4(a), q4(b), vm::Float(0.5f)}));
  // Halfway from X = 0 to X = 0.01 is 0.005 with W still 1, and that is then scaled to length 1.
  // The comparison is exact, so it also tells the linear path from the trigonometric one.
  EXPECT_EQ(lin, (mx::Quat{0.005f, 0, 0, 1}).Normalized());

  // -Z is where the identity already points, so no turn is needed. The next line reaches the
  // identity by another way: its direction is too short to use.
  EXPECT_EQ(bind::QuatOf(lib.One("QuatLookDir", {v3(0, 0, -1)})), id);
  EXPECT_EQ(bind::QuatOf(lib.One("QuatLookDir", {v3(1e-7f, 0, 0)})), id);
  const mx::Quat look = bind::QuatOf(lib.One("QuatLookDir", {v3(1, 0, 0)}));
  // The rotation is judged by its effect: it must carry -Z onto the requested +X.
  EXPECT_TRUE(look.Rotate({0, 0, -1}).NearlyEqual({1, 0, 0}, 1e-6f));
}

}  // namespace vorn::script::stdlib::mathtest
