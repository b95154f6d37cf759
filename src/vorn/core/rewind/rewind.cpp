/*
 * Gathers a byte stream in a staging block on its way into SHA-256. A write that does not fit
 * flushes the block first, so the digest sees the bytes in order.
 */
#include "vorn/core/rewind/rewind.hpp"

#include <cstring>
#include <utility>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::rewind {

// Only the first used bytes of the block are live, so only they are copied.
Hasher::Hasher(Hasher&& o) noexcept : h(o.h), used(std::exchange(o.used, 0)) { std::memcpy(buf, o.buf, used); }

Hasher& Hasher::operator=(Hasher&& o) noexcept {
  if (this != &o) {
    h = o.h;
    used = std::exchange(o.used, 0);
    std::memcpy(buf, o.buf, used);
  }
  return *this;
}

void Hasher::Reset() {
  used = 0;
  h = digest::Sha256();
}

void Hasher::flush() const {
  h.Write(buf, used);
  used = 0;
}

void Hasher::feed(const void* p, size_t n) {
  // An empty view may hold a null pointer, which memcpy must not get.
  if (n == 0) return;
  if (used + n <= kStage) {
    std::memcpy(buf + used, p, n);
    used += n;
    return;
  }
  flush();
  h.Write(p, n);
}

void Hasher::String(std::string_view s) {
  word(s.size());
  feed(s.data(), s.size());
}

void Hasher::Bytes(std::span<const uint8_t> b) {
  word(b.size());
  feed(b.data(), b.size());
}

Digest Hasher::Sum() const {
  flush();
  return h.Sum();
}

}  // namespace vorn::core::rewind
