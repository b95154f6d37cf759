// The clip events crossed between two play times, across loop wraps and in either
// direction, in the order playback meets them.
#include <algorithm>
#include <cmath>

#include "vorn/anim/sample.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::anim {

namespace {

// Cycles walked at most, the ones nearest the destination: a huge jump costs bounded work.
constexpr int64_t anim_maxCycleSpan = 64;

int64_t anim_cycle(double t, double L) { return core::strs::SatCast<int64_t>(std::floor(t / L)); }

}  // namespace

std::vector<Crossing>& Crossings(const Clip& c, LoopMode m, double from, double to, bool startInclusive,
                                 std::vector<Crossing>& out) {
  out.clear();
  const double L = c.Length;
  if (!(L > 0) || c.Events.empty() || std::isnan(from) || std::isnan(to)) return out;
  int64_t g = 0, h = 0, f = 0;
  if (m == LoopOnce) {
    from = std::clamp(from, 0.0, L);
    to = std::clamp(to, 0.0, L);
  } else {
    g = anim_cycle(from, L);
    h = anim_cycle(std::min(from, to), L);
    if (h > INT64_MIN) h -= 1;
    f = anim_cycle(std::max(from, to), L);
  }
  if (from == to && !startInclusive) return out;
  const bool forward = to >= from;
  if (double(f) - double(h) > double(anim_maxCycleSpan)) {
    if (forward)
      h = f - anim_maxCycleSpan;
    else
      f = h + anim_maxCycleSpan;
  }
  const int32_t n = int32_t(c.Events.size());
  auto visit = [&](int64_t k, bool mirrored, int32_t i) {
    const double t = c.Events[i].T;
    if (!(t >= 0 && t <= L)) return;
    double T;
    if (m == LoopOnce) {
      T = t;
    } else if (!mirrored) {
      T = t + double(k) * L;
    } else {
      if (t == 0 || t == L) return;
      T = L + double(k) * L - t;
    }
    const bool atStart = startInclusive && T == from && k == g;
    const bool keep = forward ? ((atStart || T > from) && T <= to) : ((atStart || T < from) && T >= to);
    if (keep) out.push_back(Crossing{i, k, T});
  };
  for (int64_t step = 0;; ++step) {
    const int64_t k = forward ? h + step : f - step;
    if (forward ? k > f : k < h) break;
    const bool mirrored = m == LoopPingPong && (k % 2) != 0;
    const bool ascending = forward != mirrored;
    if (ascending) {
      for (int32_t i = 0; i < n; ++i) visit(k, mirrored, i);
    } else {
      // Descending, but a run of equal times keeps its list order.
      for (int32_t i = n - 1; i >= 0;) {
        int32_t j = i;
        while (j > 0 && c.Events[j - 1].T == c.Events[i].T) --j;
        for (int32_t x = j; x <= i; ++x) visit(k, mirrored, x);
        i = j - 1;
      }
    }
    if (k == (forward ? f : h)) break;
  }
  return out;
}

}  // namespace vorn::anim
