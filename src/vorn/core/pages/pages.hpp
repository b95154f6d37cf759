// Advice to the kernel about how memory will be used.
#pragma once

#include <cstddef>

namespace vorn::core::pages {

// Asks for huge pages (2 MB) in the whole huge pages of a big block that is about to be
// written from start to end, such as a table reserved for a big scene or a buffer a big
// file is read into. Each of its 4 KB pages would otherwise cost a fault of its own when
// it is first written, which for a 10 MB table is a good part of filling it. Blocks
// shorter than two huge pages, and the parts of a block outside its whole huge pages,
// are left alone, so the advice never makes a block hold more memory than it is written
// with. Advice only: where the kernel has no huge page to give, or none are enabled,
// nothing changes.
void AdviseHuge(void* block, size_t bytes);

}  // namespace vorn::core::pages
