#include "vorn/core/curve/curve.hpp"

#include <algorithm>
#include <cmath>

#include "vorn/core/curve/names.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::core::curve {

namespace mathx = vorn::core::mathx;

namespace {

constexpr std::string_view kInterpNames[] = {"bezier", "linear", "step"};
constexpr std::string_view kTangentNames[] = {"auto", "linear", "free"};
constexpr std::string_view kWrapNames[] = {"clamp", "loop", "pingPong"};

// The straight-line slope from key a to key b, or 0 when b does not come strictly later.
float secant(const Key& a, const Key& b) {
  float dt = b.T - a.T;
  if (dt > 0) return (b.V - a.V) / dt;
  return 0;
}

// The monotone slope limiter: 0 at an extremum or a flat side, otherwise the mean of
// both slopes, limited to three times the smaller so a segment cannot overshoot.
float autoSlope(float a, float b) {
  if (a * b <= 0) return 0;
  float avg = 0.5f * (a + b);
  float limit = 3 * mathx::Min(mathx::Abs(a), mathx::Abs(b));
  if (mathx::Abs(avg) > limit) return std::copysign(limit, avg);
  return avg;
}

// x mapped into start..end by the wrap mode (x lies outside the span).
float wrap(Wrap mode, float x, float start, float end) {
  double span = double(end - start);
  if (span <= 0 || mode == Wrap::Clamp) {
    if (x < start) return start;
    if (x > end) return end;
    return x;
  }
  double period = mode == Wrap::PingPong ? 2 * span : span;
  double m = std::fmod(double(x - start), period);
  if (m < 0) m += period;
  if (m > span) m = 2 * span - m;  // the backward half of a ping-pong period
  return start + float(m);
}

float segment(const Key& k0, const Key& k1, float x) {
  float dt = k1.T - k0.T;
  if (dt <= 0) return k1.V;
  switch (k0.Interp) {
    case Interp::Linear:
      return k0.V + (x - k0.T) * (k1.V - k0.V) / dt;
    case Interp::Step:
      return k0.V;
    default:
      break;
  }
  // Cubic Hermite on the keys' slopes, scaled from value per time to value per segment.
  float s = (x - k0.T) / dt;
  float s2 = s * s;
  float s3 = s2 * s;
  return (s + s3 - 2 * s2) * dt * k0.Out + (2 * s3 - 3 * s2 + 1) * k0.V + (3 * s2 - 2 * s3) * k1.V +
         (s3 - s2) * dt * k1.In;
}

// The value at x, which already lies inside the span.
float at(const Curve& c, float x) {
  if (c.Ease != Easing::None) return Ease(c.Ease, x);
  const std::vector<Key>& k = c.Keys;
  if (k.empty()) return 0;
  if (x <= k.front().T) return k.front().V;
  if (x >= k.back().T) return k.back().V;
  size_t lo = 0, hi = k.size() - 1;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (x >= k[mid].T)
      lo = mid;
    else
      hi = mid;
  }
  return segment(k[lo], k[hi], x);
}

}  // namespace

std::string_view String(Interp v) { return detail::name(kInterpNames, uint8_t(v)); }
std::string_view String(Tangent v) { return detail::name(kTangentNames, uint8_t(v)); }
std::string_view String(Wrap v) { return detail::name(kWrapNames, uint8_t(v)); }

Parsed<Interp> ParseInterp(std::string_view s) {
  auto [i, ok] = detail::parse(kInterpNames, s);
  return {Interp(i), ok};
}
Parsed<Tangent> ParseTangent(std::string_view s) {
  auto [i, ok] = detail::parse(kTangentNames, s);
  return {Tangent(i), ok};
}
Parsed<Wrap> ParseWrap(std::string_view s) {
  auto [i, ok] = detail::parse(kWrapNames, s);
  return {Wrap(i), ok};
}

void Curve::Fix() {
  // NaN times sort first so that they are dropped below like any other NaN key.
  std::stable_sort(Keys.begin(), Keys.end(), [](const Key& a, const Key& b) {
    bool an = a.T != a.T, bn = b.T != b.T;
    if (an || bn) return an && !bn;
    return a.T < b.T;
  });
  size_t kept = 0;
  for (const Key& k : Keys) {
    if (k.T != k.T || k.V != k.V) continue;
    if (kept > 0 && Keys[kept - 1].T == k.T) {
      Keys[kept - 1] = k;  // the last of several keys at one time wins
      continue;
    }
    Keys[kept++] = k;
  }
  Keys.resize(kept);
  Smooth();
}

void Curve::Smooth() {
  size_t n = Keys.size();
  for (size_t i = 0; i < n; ++i) {
    Key& k = Keys[i];
    if (k.Tangent == Tangent::Free) continue;
    if (n == 1) {
      k.In = k.Out = 0;
      continue;
    }
    float in = i > 0 ? secant(Keys[i - 1], k) : 0;
    float out = i + 1 < n ? secant(k, Keys[i + 1]) : 0;
    if (i == 0) {
      k.In = k.Out = out;
    } else if (i == n - 1) {
      k.In = k.Out = in;
    } else if (k.Tangent == Tangent::Linear) {
      k.In = in;
      k.Out = out;
    } else {
      k.In = k.Out = autoSlope(in, out);
    }
  }
}

Interval Curve::Span() const {
  if (Ease != Easing::None || Keys.empty()) return {0, 1};
  return {Keys.front().T, Keys.back().T};
}

float Curve::Duration() const {
  if (Ease != Easing::None || Keys.empty()) return 1;
  return Keys.back().T - Keys.front().T;
}

float Curve::Eval(float x) const {
  auto [start, end] = Span();
  if (x != x) return at(*this, start);
  if (x < start)
    x = wrap(Pre, x, start, end);
  else if (x > end)
    x = wrap(Post, x, start, end);
  return at(*this, x);
}

float Curve::EvalClamped(float x) const {
  auto [start, end] = Span();
  if (x != x || x < start) return at(*this, start);
  return at(*this, mathx::Min(x, end));
}

ValueRange Curve::Range(int samples) const {
  auto [start, end] = Span();
  if (samples < 2) samples = 2;
  float lo = mathx::Inf(), hi = -mathx::Inf();
  for (int i = 0; i < samples; ++i) {
    float t = start + float(i) * (end - start) / float(samples - 1);
    float v = at(*this, t);
    lo = mathx::Min(lo, v);
    hi = mathx::Max(hi, v);
  }
  for (const Key& k : Keys) {
    lo = mathx::Min(lo, k.V);
    hi = mathx::Max(hi, k.V);
  }
  return {lo, hi};
}

void Curve::Normalize() {
  if (Ease != Easing::None || Keys.size() < 2) return;
  float first = Keys.front().T;
  float span = Keys.back().T - first;
  // An infinite span (a key at an infinite time) cannot be rescaled: every finite key
  // would land on time 0 and the slopes would turn to NaN.
  if (!(span > 0) || std::isinf(span)) return;
  for (Key& k : Keys) {
    k.T = (k.T - first) / span;
    k.In = k.In * span;
    k.Out = k.Out * span;
  }
  Keys.front().T = 0;
  Keys.back().T = 1;
}

Curve Curve::Bake(int samples) const {
  if (Ease == Easing::None) return *this;
  int n = samples < 2 ? 2 : samples;
  Curve out{Easing::None, {}, Pre, Post};
  out.Keys.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    float t = float(i) / float(n - 1);
    // A central difference, one-sided at the ends.
    float t1 = mathx::Min(t + 0.001f, 1);
    float t0 = mathx::Max(t - 0.001f, 0);
    float slope = (curve::Ease(Ease, t1) - curve::Ease(Ease, t0)) / (t1 - t0);
    out.Keys.push_back({t, curve::Ease(Ease, t), slope, slope, Interp::Bezier, Tangent::Free});
  }
  return out;
}

Curve Keyed(std::vector<Key> keys) {
  Curve c{Easing::None, std::move(keys), Wrap::Clamp, Wrap::Clamp};
  c.Fix();
  return c;
}

Curve Constant(float v) {
  return {Easing::None, {{0, v, 0, 0, Interp::Bezier, Tangent::Auto}}, Wrap::Clamp, Wrap::Clamp};
}

Curve Line(float a, float b) {
  return Keyed({{0, a, 0, 0, Interp::Bezier, Tangent::Linear}, {1, b, 0, 0, Interp::Bezier, Tangent::Linear}});
}

Curve FromEasing(Easing e) { return {e, {}, Wrap::Clamp, Wrap::Clamp}; }

}  // namespace vorn::core::curve
