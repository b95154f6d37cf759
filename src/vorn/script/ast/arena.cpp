#include "vorn/script/ast/arena.hpp"

#include <cstdint>

namespace vorn::script::ast {

void* Arena::alloc(size_t size, size_t align) {
  auto pad = size_t(-reinterpret_cast<uintptr_t>(cur_)) & (align - 1);
  if (cur_ == nullptr || pad + size > left_) {
    // Blocks double up to 1 MiB; an oversized request gets a block of its own.
    size_t n = next_;
    if (next_ < (1u << 20)) next_ *= 2;
    if (n < size + align) n = size + align;
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(n));
    cur_ = blocks_.back().get();
    left_ = n;
    pad = size_t(-reinterpret_cast<uintptr_t>(cur_)) & (align - 1);
  }
  void* p = cur_ + pad;
  cur_ += pad + size;
  left_ -= pad + size;
  used_ += size;
  return p;
}

}  // namespace vorn::script::ast
