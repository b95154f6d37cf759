// Scripts hold single precision: a 64-bit host float crosses rounded to the nearest
// 32-bit float (ties to even), and beyond the 32-bit range as an infinity.
#pragma once

#include <cmath>
#include <limits>

namespace vorn::script::bind {

inline float narrow(double d) {
  // The first magnitude that rounds past the largest float: halfway to the next power.
  constexpr double kOver = 0x1.ffffffp127;
  if (std::isfinite(d) && std::fabs(d) >= kOver)
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
  return static_cast<float>(d);
}

}  // namespace vorn::script::bind
