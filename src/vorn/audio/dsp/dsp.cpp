/*
 * Computes pan gains and converts whole interleaved buffers between sample rates, holding no state
 * between calls.
 */
#include "vorn/audio/dsp/dsp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn::audio::dsp {

std::pair<float, float> Pan(int64_t channels, float pan) {
  float p = pan;
  if (!(p >= -1.0f)) p = -1.0f;  // NaN pans hard left rather than poisoning the gains
  if (p > 1.0f) p = 1.0f;
  if (channels == 1) {
    // Maps -1..1 to an angle of 0..pi/2, so the squares of the gains sum to 1; centre gives
    // cos(pi/4), about 0.707 a side.
    double a = double(p + 1.0f) * std::numbers::pi / 4.0;
    return {float(std::cos(a)), float(std::sin(a))};
  }
  // Only the side panned away from is turned down: pan 0.25 gives 0.75 and 1.
  return {std::min(1.0f, 1.0f - p), std::min(1.0f, 1.0f + p)};
}

std::vector<float> Resample(std::vector<float> samples, int64_t channels, int64_t from, int64_t to) {
  if (from == to || channels <= 0 || from <= 0 || to <= 0) return samples;
  int64_t frames = int64_t(samples.size()) / channels;
  if (frames == 0) return {};
  // frames * to may overflow for absurd inputs; the callers bound frames first.
  int64_t outFrames = int64_t((__int128)frames * to / from);
  std::vector<float> out(size_t(outFrames * channels));
  auto at = [&](int64_t f, int64_t c) {
    // The four-point window overhangs both ends: frame 0 asks for -1, the last frame for two past
    // it.
    f = std::clamp<int64_t>(f, 0, frames - 1);
    return samples[size_t(f * channels + c)];
  };
  for (int64_t i = 0; i < outFrames; ++i) {
    double pos = double(i) * double(from) / double(to);
    int64_t k = int64_t(pos);
    float t = float(pos - double(k));
    for (int64_t c = 0; c < channels; ++c)
      out[size_t(i * channels + c)] = Hermite(at(k - 1, c), at(k, c), at(k + 1, c), at(k + 2, c), t);
  }
  return out;
}

}  // namespace vorn::audio::dsp
