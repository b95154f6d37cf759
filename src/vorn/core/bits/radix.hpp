// Comparison-free sorting of 64-bit keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorn::core::bits {

// Sorts keys in ascending unsigned order, stably, by least-significant-digit radix sort on
// bytes. scratch is used when it holds at least keys.size() elements, otherwise it is
// resized to that length (and so is reused by the next call). The sorted keys are in the
// returned span, which views either keys or scratch; the previous contents of both are
// destroyed. A byte position on which every key agrees costs only its counting.
std::span<uint64_t> RadixSort64(std::span<uint64_t> keys, std::vector<uint64_t>& scratch);

}  // namespace vorn::core::bits
