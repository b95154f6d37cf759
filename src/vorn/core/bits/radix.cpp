#include "vorn/core/bits/radix.hpp"

#include <array>
#include <cstddef>

namespace vorn::core::bits {

std::span<uint64_t> RadixSort64(std::span<uint64_t> keys, std::vector<uint64_t>& scratch) {
  const size_t n = keys.size();
  if (n < 2) return keys;
  if (scratch.size() < n) scratch.resize(n);

  // The counts of all eight byte positions in one read of the keys.
  std::array<std::array<size_t, 256>, 8> counts{};
  for (uint64_t k : keys) {
    for (int b = 0; b < 8; b++) counts[b][(k >> (8 * b)) & 0xFF]++;
  }

  uint64_t* src = keys.data();
  uint64_t* dst = scratch.data();
  for (int b = 0; b < 8; b++) {
    auto& c = counts[b];
    const unsigned shift = 8 * unsigned(b);
    // Every key has the same byte here: the pass would not move anything.
    if (c[(src[0] >> shift) & 0xFF] == n) continue;
    size_t pos = 0;
    for (auto& v : c) {
      const size_t k = v;
      v = pos;
      pos += k;
    }
    for (size_t i = 0; i < n; i++) {
      const uint64_t k = src[i];
      dst[c[(k >> shift) & 0xFF]++] = k;
    }
    std::swap(src, dst);
  }
  return {src, n};
}

}  // namespace vorn::core::bits

