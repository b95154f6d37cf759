/*
 * Rounds a block inward to 2 MB boundaries and passes what is left to the kernel as huge-page
 * advice.
 */
#include "vorn/core/pages/pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace vorn::core::pages {

void AdviseHuge(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (!block || bytes < 2 * kHuge) return;
  // A block from 3 MB to 9 MB is advised from 4 MB to 8 MB.
  const uintptr_t from = (uintptr_t(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (uintptr_t(block) + bytes) & ~(kHuge - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice: may fail
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace vorn::core::pages
