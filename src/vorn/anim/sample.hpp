// Evaluation of clips over time: the sampler with its per-track segment cache, the
// events crossed between two play times, and the root-motion displacement.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/anim/clip.hpp"
#include "vorn/core/mathx/vec.hpp"

namespace vorn::anim {

// The segment cache of one playing instance of one clip; never shared.
class Sampler {
 public:
  // One cache entry per track of the clip, all 0. Allocates only when too small.
  void Reset(const Clip& c);
  // out[i] = Track(c, i, t) for every track; out holds at least one entry per track.
  void Sample(const Clip& c, Value* out, float t);
  Value Track(const Clip& c, size_t row, float t);

 private:
  int32_t find(const anim::Track& tr, size_t row, float t);
  std::vector<int32_t> last;
};

Value Slerp(const Value& a, const Value& b, float t);

struct Crossing {
  int32_t Event = 0;
  int64_t Cycle = 0;
  double T = 0;
  friend bool operator==(const Crossing&, const Crossing&) = default;
};

// The events between two play times in the order playback meets them; stored from the
// start of out, whose storage is reused.
std::vector<Crossing>& Crossings(const Clip& c, LoopMode m, double from, double to, bool startInclusive,
                                 std::vector<Crossing>& out);

// The root track's displacement between two play times, one clip's worth per loop wrap.
core::mathx::Vec2 RootDelta(const Clip& c, Sampler& s, size_t row, LoopMode m, double from, double to);

}  // namespace vorn::anim
