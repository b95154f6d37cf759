// Root motion: the displacement of a clip's root track between two play times.
#include "vorn/anim/sample.hpp"

namespace vorn::anim {

core::mathx::Vec2 RootDelta(const Clip& c, Sampler& s, size_t row, LoopMode m, double from, double to) {
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(c.Length > 0) || from == to || row >= c.Tracks.size()) return {0, 0};
  const LocalTime a = c.Local(m, from);
  const LocalTime b = c.Local(m, to);
  const Value v1 = s.Track(c, row, b.T);
  const Value v0 = s.Track(c, row, a.T);
  core::mathx::Vec2 d{v1.L[0] - v0.L[0], v1.L[1] - v0.L[1]};
  // On a track going from 0 to 10 over length 1, playing 0.9 to 1.1 gives 1 - 9 = -8, and one wrap
  // adds 10, making 2. The cycle difference is signed, so backward play subtracts.
  if (m == LoopLoop && b.Cycle != a.Cycle) {
    const Value end = s.Track(c, row, c.Length);
    const Value start = s.Track(c, row, 0.f);
    const float cycles = float(double(b.Cycle) - double(a.Cycle));
    d.X += (end.L[0] - start.L[0]) * cycles;
    d.Y += (end.L[1] - start.L[1]) * cycles;
  }
  return d;
}

}  // namespace vorn::anim
