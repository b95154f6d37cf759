// One-dimensional animation curves: either sorted keys with per-key interpolation and
// tangents, or one of the named easing presets over 0..1. Curves are component fields
// (particle sizes over life, camera blends, audio roll-off, tweens), script values and
// editor widgets; files store them by their key fields and the mode names below.
//
// Arithmetic follows the maths package: 32-bit floats, sine, cosine, exp2 and fmod in
// double on the widened argument, NaN-propagating Min and Max.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::core::curve {

// How the segment that starts at a key is interpolated. Values other than Linear and
// Step behave as Bezier.
enum class Interp : uint8_t { Bezier = 0, Linear = 1, Step = 2 };
// How a key's slopes are kept. Values other than Linear and Free behave as Auto.
enum class Tangent : uint8_t { Auto = 0, Linear = 1, Free = 2 };
// What a curve does outside its keys. Values other than Clamp and PingPong behave as
// Loop.
enum class Wrap : uint8_t { Clamp = 0, Loop = 1, PingPong = 2 };

// The easing presets. Values above InOutBounce behave as None.
enum class Easing : uint8_t {
  None = 0,
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InSine,
  OutSine,
  InOutSine,
  InExpo,
  OutExpo,
  InOutExpo,
  InBack,
  OutBack,
  InOutBack,
  InElastic,
  OutElastic,
  InOutElastic,
  InBounce,
  OutBounce,
  InOutBounce,
};
inline constexpr int kEasingCount = 23;

// The names of files, scripts and the editor. A value outside the table gives the
// table's first name ("bezier", "auto", "clamp", "none").
std::string_view String(Interp v);
std::string_view String(Tangent v);
std::string_view String(Wrap v);
std::string_view String(Easing v);

// A parsed name: the value of the exactly (case-sensitively) matching name and true, or
// the zero value and false.
template <class T>
struct Parsed {
  T Value;
  bool Ok;
};
Parsed<Interp> ParseInterp(std::string_view s);
Parsed<Tangent> ParseTangent(std::string_view s);
Parsed<Wrap> ParseWrap(std::string_view s);
Parsed<Easing> ParseEasing(std::string_view s);

// The preset's response at x. x is clamped to 0..1 first; a NaN x gives 0.
float Ease(Easing kind, float x);

// One key frame.
struct Key {
  float T;    // time, the curve's input
  float V;    // value at T
  float In;   // incoming slope, value units per time unit
  float Out;  // outgoing slope
  curve::Interp Interp;
  curve::Tangent Tangent;

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

struct Interval {
  float Start;
  float End;
};

struct ValueRange {
  float Min;
  float Max;
};

struct Curve {
  // When not None the curve is that preset over 0..1 and Keys are not evaluated.
  Easing Ease;
  // Sorted by T with distinct times once repaired by Fix.
  std::vector<Key> Keys;
  Wrap Pre;   // before the first key
  Wrap Post;  // after the last key

  Curve Clone() const { return *this; }
  // Exact equality of the modes and of every key field (NaN is never equal, -0 == +0).
  bool Equal(const Curve& o) const { return *this == o; }
  // Sorts the keys by time (stably), drops keys with a NaN time or value, keeps the
  // last of several keys at one time, then runs Smooth.
  void Fix();
  // Recomputes the slopes of every key whose tangent is not Free.
  void Smooth();
  // (0, 1) for a preset or a curve without keys, else the first and last key times.
  Interval Span() const;
  float Duration() const;
  // The value at x, with the wrap modes applied outside the span; NaN evaluates at the
  // start.
  float Eval(float x) const;
  // The value at x clamped into the span; NaN evaluates at the start.
  float EvalClamped(float x) const;
  // The smallest and largest of `samples` (at least 2) evenly spaced values and of the
  // key values.
  ValueRange Range(int samples) const;
  // Rescales the key times to 0..1, scaling the slopes so the shape is kept.
  void Normalize();
  // A keyed curve equal to this one: a preset sampled at `samples` (at least 2) keys
  // with free slopes; a keyed curve is copied as it is.
  Curve Bake(int samples) const;

  friend bool operator==(const Curve&, const Curve&) = default;
};

// A curve of the given keys with clamp wrapping, repaired by Fix.
Curve Keyed(std::vector<Key> keys);
// One key at time 0 with value v; not repaired, so a NaN value is kept.
Curve Constant(float v);
// A straight ramp from a at time 0 to b at time 1.
Curve Line(float a, float b);
// The preset as a curve, without keys.
Curve FromEasing(Easing e);

}  // namespace vorn::core::curve
