/*
 * Starts a Source with state and seed equal; a seed taken from the clock is stored too, so Reset
 * repeats its sequence.
 */
#include "vorn/core/rng/rng.hpp"

#include <chrono>

namespace vorn::core::rng {

Source::Source(uint64_t s) {
  if (s == 0) {
    s = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
  }
  state = s;
  seed = s;
}

}  // namespace vorn::core::rng
