#include "vorn/format/vntext/arena.hpp"

#include <algorithm>

namespace vorn::format::vntext {

namespace {
// Blocks stay below the size at which the C library maps memory afresh for each block,
// so a block freed by one document is reused by the next without new page faults.
constexpr size_t kMinBlock = 1024;
constexpr size_t kMaxBlock = 64 * 1024;
}  // namespace

Arena* Arena::New(size_t hint) { return new Arena(std::clamp(hint, kMinBlock, kMaxBlock)); }

Arena::~Arena() {
  for (char* b : blocks_) ::operator delete(b);
}

bool Arena::Rewind(int64_t held) noexcept {
  if (refs_.load(std::memory_order_acquire) != held) return false;
  for (char* b : blocks_)
    if (b != kept_) ::operator delete(b);
  blocks_.clear();
  if (kept_) blocks_.push_back(kept_);  // reserved when it was made: this cannot throw
  cur_ = kept_;
  end_ = kept_ ? kept_ + keptSize_ : nullptr;
  next_ = kept_ ? std::min(first_ * 2, kMaxBlock) : first_;
  sealed_ = false;
  return true;
}

void* Arena::allocateSlow(size_t n) {
  size_t need = kHeader + ((n + 7) & ~size_t(7));
  blocks_.reserve(blocks_.size() + 1);
  if (need > kMaxBlock / 2) {
    // A large list gets a block of its own; the current block stays open.
    char* mem = static_cast<char*>(::operator new(need));
    blocks_.push_back(mem);
    *reinterpret_cast<Arena**>(mem) = this;
    refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return mem + kHeader;
  }
  size_t size = std::max(next_, need);
  next_ = std::min(next_ * 2, kMaxBlock);
  char* mem = static_cast<char*>(::operator new(size));
  blocks_.push_back(mem);
  if (!kept_) {
    kept_ = mem;
    keptSize_ = size;
  }
  cur_ = mem;
  end_ = mem + size;
  return Allocate(n);
}

}  // namespace vorn::format::vntext
