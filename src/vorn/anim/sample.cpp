// Sampling a clip's tracks at a clip-local time. A playing clip moves forward by at most
// one key segment per step, so the cached segment answers with one or two comparisons.
#include <cmath>

#include "vorn/anim/sample.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::anim {

namespace {

// Linear keys mix directly; otherwise this is a cubic Hermite curve. The tangents are slopes per
// unit of time, hence the scaling by span. With zero tangents, values 2 and 6 at u = 0.25 give h01
// = 0.15625 and a result of 2.625.
Value anim_lanes(const Key& k0, const Key& k1, float u, float span, int lanes) {
  Value r;
  if (k0.Interp == core::curve::Interp::Linear) {
    for (int i = 0; i < lanes; ++i) r.L[i] = k0.V.L[i] + (k1.V.L[i] - k0.V.L[i]) * u;
    return r;
  }
  const float u2 = u * u, u3 = u * u2;
  const float h00 = 2.f * u3 - 3.f * u2 + 1.f, h10 = u3 - 2.f * u2 + u, h01 = 3.f * u2 - 2.f * u3, h11 = u3 - u2;
  for (int i = 0; i < lanes; ++i)
    r.L[i] = k0.V.L[i] * h00 + (h10 * span) * k0.Out[i] + k1.V.L[i] * h01 + (h11 * span) * k1.In[i];
  return r;
}

Value anim_segment(const Track& tr, const Key& k0, const Key& k1, float t) {
  const float span = k1.T - k0.T;
  // A zero span would divide by zero below, so it reads as the later key.
  if (span <= 0.f) return k1.V;
  if (k0.Interp == core::curve::Interp::Step) return k0.V;
  const float u = (t - k0.T) / span;
  switch (classOf(tr.Kind)) {
    case classLanes:
      return anim_lanes(k0, k1, u, span, lanesOf(tr.Kind));
    case classInt: {
      if (!tr.Numeric) return k0.V;
      // Mixed as doubles and rounded half away from zero: 0 to 3 at the middle is 1.5, giving 2.
      // The saturating cast keeps results near the integer limits in range.
      const double v = double(k0.V.I) + (double(k1.V.I) - double(k0.V.I)) * double(u);
      Value r;
      r.I = core::strs::SatCast<int64_t>(std::round(v));
      return r;
    }
    case classQuat:
      return Slerp(k0.V, k1.V, u);
    default:
      return k0.V;
  }
}

}  // namespace

void Sampler::Reset(const Clip& c) {
  if (last.capacity() < c.Tracks.size()) last = std::vector<int32_t>(c.Tracks.size());
  last.assign(c.Tracks.size(), 0);
}

// Returns the index a with k[a].T <= t < k[a + 1].T. Track has already handled times at or beyond
// both ends, so at least two keys exist. The cached segment is tried first, then its successor,
// then a binary search; a row without a cache entry goes straight to the search.
int32_t Sampler::find(const anim::Track& tr, size_t row, float t) {
  const auto& k = tr.Keys;
  const int32_t n = int32_t(k.size());
  if (row < last.size()) {
    const int32_t c = last[row];
    if (c >= 0 && c < n - 1 && k[c].T <= t && t < k[c + 1].T) return c;
    if (c >= 0 && c + 2 < n && k[c + 1].T <= t && t < k[c + 2].T) {
      last[row] = c + 1;
      return c + 1;
    }
  }
  int32_t lo = 0, hi = n - 1;
  // Throughout, k[lo].T <= t < k[hi].T holds, which requires keys in time order.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (t >= k[mid].T)
      lo = mid;
    else
      hi = mid;
  }
  if (row < last.size()) last[row] = lo;
  return lo;
}

Value Sampler::Track(const Clip& c, size_t row, float t) {
  const anim::Track& tr = c.Tracks[row];
  if (tr.Keys.empty()) return Value{};
  // NaN fails every ordered comparison and would slip past both end checks, so it is sent to the
  // first key here.
  if (std::isnan(t) || t <= tr.Keys.front().T) return tr.Keys.front().V;
  if (t >= tr.Keys.back().T) return tr.Keys.back().V;
  const int32_t a = find(tr, row, t);
  return anim_segment(tr, tr.Keys[a], tr.Keys[a + 1], t);
}

void Sampler::Sample(const Clip& c, Value* out, float t) {
  for (size_t i = 0; i < c.Tracks.size(); ++i) out[i] = Track(c, i, t);
}

Value Slerp(const Value& a, const Value& b, float t) {
  float d32 = 0.f;
  for (int i = 0; i < 4; ++i) d32 += a.L[i] * b.L[i];
  double dot = d32;
  double bl[4] = {b.L[0], b.L[1], b.L[2], b.L[3]};
  // A quaternion and its negation are the same rotation; flipping b takes the shorter arc.
  if (dot < 0) {
    for (double& x : bl) x = -x;
    dot = -dot;
  }
  double w0 = 1.0 - double(t), w1 = double(t);
  // For nearly equal rotations sin(theta) approaches 0, so the plain linear weights stay and the
  // normalisation below corrects the length.
  if (dot < 0.9995) {
    const double theta = M_PI / 2 - std::asin(dot);
    const double s = std::sin(theta);
    w0 = std::sin((1.0 - double(t)) * theta) / s;
    w1 = std::sin(double(t) * theta) / s;
  }
  Value r;
  double wide[4];
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    wide[i] = double(a.L[i]) * w0 + bl[i] * w1;
    sum += wide[i] * wide[i];
    r.L[i] = float(wide[i]);
  }
  if (sum > 0) {
    const float inv = float(1.0 / std::sqrt(sum));
    for (float& x : r.L) x *= inv;
  }
  return r;
}

}  // namespace vorn::anim
