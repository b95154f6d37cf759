// The seeded random source of game simulation: SplitMix64, whose whole state is one
// 64-bit word, so rewind and determinism checks capture and restore it exactly and a
// run with the same seed repeats the same sequence on every machine.
#pragma once

#include <cstdint>

namespace vorn::core::rng {

// Not locked; each source belongs to one owner on one thread. Every draw advances the
// state by exactly one step, so the number of draws, not their kind, decides the
// position in the sequence.
class Source {
 public:
  // A seed of 0 is replaced by the current time in nanoseconds since the Unix epoch.
  explicit Source(uint64_t seed);

  uint64_t Seed() const { return seed; }
  // Back to the start of the sequence.
  void Reset() { state = seed; }
  uint64_t State() const { return state; }
  // Sets the state; the seed is unchanged.
  void SetState(uint64_t s) { state = s; }

  uint64_t Uint64() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The upper 32 bits of the next output.
  uint32_t Uint32() { return uint32_t(Uint64() >> 32); }
  // [0, 1) from the upper 53 bits.
  double Float64() { return double(Uint64() >> 11) * 0x1.0p-53; }
  // [0, 1) from the upper 24 bits.
  float Float32() { return float(Uint64() >> 40) * 0x1.0p-24f; }
  // The next output modulo n (a plain remainder, slightly biased towards low values for
  // large n); 0 without a draw when n <= 0.
  int64_t IntN(int64_t n) {
    if (n <= 0) return 0;
    return int64_t(Uint64() % uint64_t(n));
  }
  // a + (b - a) * Float32() in 32-bit arithmetic; b may be below a.
  float Range(float a, float b) { return a + (b - a) * Float32(); }

 private:
  uint64_t state;
  uint64_t seed;
};

inline Source New(uint64_t seed) { return Source(seed); }

}  // namespace vorn::core::rng
