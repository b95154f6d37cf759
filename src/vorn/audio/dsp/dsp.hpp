// Signal functions shared by the mixer and the decoders: pan gains, 4-point interpolation,
// the output's soft clipper and a whole-buffer resampler.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorn::audio::dsp {

// Left and right gains for a pan of -1 (left) .. 1 (right): constant power for a mono
// source, balance for a stereo one.
std::pair<float, float> Pan(int64_t channels, float pan);

// Catmull-Rom interpolation between p1 and p2 at fraction t.
inline float Hermite(float p0, float p1, float p2, float p3, float t) {
  return p1 + t * (0.5f * (p2 - p0) +
                   t * (2.0f * p2 + p0 - 2.5f * p1 - 0.5f * p3 + t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
}

// Unchanged up to 0.5, a cubic knee reaching 1 with zero slope at 1.25, 1 beyond. NaN
// becomes 1.
inline float SoftClip(float x) {
  if (x != x) return 1.0f;
  float a = x < 0 ? -x : x;
  if (a <= 0.5f) return x;
  float m;
  if (a < 1.25f) {
    float b = a - 0.5f;
    m = 0.5f + b - 0.5925926f * b * b * b;
  } else {
    m = 1.0f;
  }
  return x < 0 ? -m : m;
}

// Resamples interleaved frames from one rate to another with Hermite interpolation
// (edges repeat). Returns the input itself when the rates agree or an argument is not
// positive.
std::vector<float> Resample(std::vector<float> samples, int64_t channels, int64_t from, int64_t to);

}  // namespace vorn::audio::dsp
