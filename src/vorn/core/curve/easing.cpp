// The easing presets: the usual easing equations in their usual parameterisation,
// written in 32-bit arithmetic with sine, cosine and exp2 taken in double.
#include <cmath>

#include "vorn/core/curve/curve.hpp"
#include "vorn/core/curve/names.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::core::curve {

namespace mathx = vorn::core::mathx;

namespace {

// The order must follow Easing, because String indexes the table by value and ParseEasing casts
// the index back. Too many names fail to compile, but too few would leave empty entries at the
// end.
constexpr std::string_view kEasingNames[kEasingCount] = {
    "none",      "linear",     "inQuad",       "outQuad",  "inOutQuad", "inCubic",     "outCubic",  "inOutCubic",
    "inSine",    "outSine",    "inOutSine",    "inExpo",   "outExpo",   "inOutExpo",   "inBack",    "outBack",
    "inOutBack", "inElastic",  "outElastic",   "inOutElastic", "inBounce", "outBounce", "inOutBounce",
};

constexpr float kPi = mathx::kPi;
constexpr float kBack = 1.70158f;         // overshoot c1
constexpr float kBack1 = 2.70158f;        // c1 + 1
constexpr float kBackInOut = 2.5949094f;  // c1·1.525
constexpr float kBackInOut1 = 3.5949094f; // c1·1.525 + 1
// Applied to 10·x, this makes one oscillation last 0.3 of the input range.
constexpr float kElastic = 2.0943952f;    // 2π/3
// Applied to 20·x, this makes one oscillation last 0.225 of the input range.
constexpr float kElasticInOut = 1.3962634f;  // 2π/4.5

float exp2f64(float v) { return float(std::exp2(double(v))); }

// The out-bounce shape: four parabolas of decreasing height (n = 7.5625, d = 2.75).
float bounce(float u) {
  constexpr float n = 7.5625f;
  // An upward parabola whose lowest point is `top`, reached at u = c. Neighbouring arcs meet at
  // about 1: for the second, 7.5625·0.1818² + 0.75 = 1.
  auto arc = [](float u, float c, float top) { return (u - c) * (n * (u - c)) + top; };
  if (u < 0.36363637f) return u * (n * u);
  if (u < 0.72727275f) return arc(u, 0.54545456f, 0.75f);
  if (u < 0.90909094f) return arc(u, 0.8181818f, 0.9375f);
  return arc(u, 0.95454544f, 0.984375f);
}

}  // namespace

std::string_view String(Easing v) { return detail::name(kEasingNames, uint8_t(v)); }

Parsed<Easing> ParseEasing(std::string_view s) {
  // A failed parse has index 0 and so yields None, the same value as the name "none"; only Ok
  // tells them apart.
  auto [i, ok] = detail::parse(kEasingNames, s);
  return {Easing(i), ok};
}

float Ease(Easing kind, float x) {
  // Handled first because no comparison below would catch a NaN, and it would spread through the
  // formulas.
  if (x != x) return 0;
  x = mathx::Clamp(x, 0.0f, 1.0f);
  switch (kind) {
    case Easing::InQuad:
      return x * x;
    case Easing::OutQuad: {
      float u = 1 - x;
      return 1 - u * u;
    }
    case Easing::InOutQuad: {
      if (x < 0.5f) return x * (x + x);
      // u falls from 1 to 0 over the second half, so at x = 0.5 this gives 1 - 0.5 = 0.5 and joins
      // the first half.
      float u = 2 - 2 * x;
      return 1 - u * u * 0.5f;
    }
    case Easing::InCubic:
      return x * (x * x);
    case Easing::OutCubic: {
      float u = 1 - x;
      return 1 - u * u * u;
    }
    case Easing::InOutCubic: {
      if (x < 0.5f) return 4 * x * x * x;
      float u = 2 - 2 * x;
      return 1 - u * u * u * 0.5f;
    }
    case Easing::InSine:
      return 1 - mathx::Cos(kPi * x * 0.5f);
    case Easing::OutSine:
      return mathx::Sin(kPi * x * 0.5f);
    case Easing::InOutSine:
      return (1 - mathx::Cos(kPi * x)) * 0.5f;
    case Easing::InExpo:
      // At 0 the formula alone gives 2^-10, about 0.001, so the start is pinned to 0. OutExpo has
      // the same gap at 1.
      return x == 0 ? 0 : exp2f64(10 * x - 10);
    case Easing::OutExpo:
      return x == 1 ? 1 : 1 - exp2f64(-10 * x);
    case Easing::InOutExpo:
      if (x == 0 || x == 1) return x;
      if (x < 0.5f) return exp2f64(20 * x - 10) * 0.5f;
      return (2 - exp2f64(10 - 20 * x)) * 0.5f;
    case Easing::InBack:
      // The two factors differ by 1, so the result ends at 1. Below x = 1.70158/2.70158, about
      // 0.63, the square term wins and the value is negative.
      return kBack1 * x * x * x - kBack * x * x;
    case Easing::OutBack: {
      float u = x - 1;
      return 1 + kBack1 * u * u * u + kBack * u * u;
    }
    case Easing::InOutBack: {
      if (x < 0.5f) {
        float a = 2 * x;
        return (kBackInOut1 * a - kBackInOut) * (a * a) * 0.5f;
      }
      // b runs from -1 to 0; at -1 the bracket is -1, so the halves meet at (-1 + 2)·0.5 = 0.5.
      float b = 2 * x - 2;
      return ((kBackInOut1 * b + kBackInOut) * (b * b) + 2) * 0.5f;
    }
    case Easing::InElastic:
      // Without this the start would be about -0.0005 rather than 0, since the sine is not zero
      // there.
      if (x == 0 || x == 1) return x;
      return -exp2f64(10 * x - 10) * mathx::Sin((10 * x - 10.75f) * kElastic);
    case Easing::OutElastic:
      if (x == 0 || x == 1) return x;
      return exp2f64(-10 * x) * mathx::Sin((10 * x - 0.75f) * kElastic) + 1;
    case Easing::InOutElastic:
      if (x == 0 || x == 1) return x;
      // At x = 0.5 the sine argument is -π/2, so both halves give 0.5 there.
      if (x < 0.5f) return -(exp2f64(20 * x - 10) * mathx::Sin((20 * x - 11.125f) * kElasticInOut)) * 0.5f;
      return exp2f64(10 - 20 * x) * mathx::Sin((20 * x - 11.125f) * kElasticInOut) * 0.5f + 1;
    case Easing::InBounce:
      // The out-bounce turned about the centre: at 0.5 it is 1 - 0.765625 = 0.234375.
      return 1 - bounce(1 - x);
    case Easing::OutBounce:
      return bounce(x);
    case Easing::InOutBounce:
      if (x < 0.5f) return (1 - bounce(1 - 2 * x)) * 0.5f;
      return (bounce(2 * x - 1) + 1) * 0.5f;
    case Easing::None:
    // These leave the clamped x as the result, as do values that match no case, since there is no
    // default label.
    case Easing::Linear:
      break;
  }
  return x;
}

}  // namespace vorn::core::curve
