// Helpers of the open-addressing indexes whose 32-bit entries keep a record's number + 1
// in their low bits and, above them, the same bits of the record key's hash, so that a
// probe reads a record only when those bits agree (the string interner, the scene's slot
// indexes).
#pragma once

#include <cstdint>
#include <vector>

namespace vorn::core::bits {

// Makes room in every entry for numbers + 1 up to v: low, the mask of the number's bits,
// grows by whole bits until it covers v, and the hash bits it now covers are dropped
// from each entry that is not empty (0).
inline void WidenTagged(std::vector<uint32_t>& entries, uint32_t& low, uint32_t v) {
  uint32_t wider = low;
  while (wider < v) wider = wider * 2 + 1;
  for (uint32_t& e : entries)
    if (e != 0) e = (e & ~wider) | (e & low);
  low = wider;
}

// Asks the processor for the line at p, ahead of a probe there; changes nothing, and never
// faults. g++ takes a function whose only effect is a prefetch for a pure one and drops
// calls to it whose result is unused: the empty asm statement is an effect it keeps.
inline void Prefetch(const void* p) {
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
}

}  // namespace vorn::core::bits
