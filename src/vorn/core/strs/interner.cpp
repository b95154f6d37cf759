#include "vorn/core/strs/interner.hpp"

#include "vorn/core/bits/tagged.hpp"

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "vorn/core/check/check.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::core::strs {

namespace {

// Blocks start small (most interners hold a few names) and double up to the size a
// place's 16-bit offset reaches; a string longer than that gets a block of its own.
constexpr size_t kFirstBlock = 256;
constexpr size_t kMaxBlock = size_t(64) << 10;
constexpr size_t kMaxBlocks = size_t(1) << 16;

// The length in front of a string: 7 bits a byte, low bits first.
size_t lengthBytes(size_t n) {
  size_t k = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++k;
  }
  return k;
}

uint32_t internHash(std::string_view s) {
  const uint64_t h = std::hash<std::string_view>{}(s);
  return uint32_t(h ^ (h >> 32));
}

// The hash bits an index entry keeps: the home takes the hash's top bits, so these come
// from a product that carries its low bits up.
uint32_t entryBits(uint32_t h) { return h * 0x9E3779B9u; }

}  // namespace

Interner::Interner() {
  at_.push_back(store({}));
  rehash(16);
}

Interner::Interner(Interner&& o) noexcept
    : at_(std::move(o.at_)),
      slots_(std::move(o.slots_)),
      low_(o.low_),
      blocks_(std::move(o.blocks_)),
      used_(std::exchange(o.used_, 0)),
      size_(std::exchange(o.size_, 0)) {}

Interner& Interner::operator=(Interner&& o) noexcept {
  if (this != &o) {
    at_ = std::move(o.at_);
    slots_ = std::move(o.slots_);
    low_ = o.low_;
    blocks_ = std::move(o.blocks_);
    used_ = std::exchange(o.used_, 0);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

Interner::~Interner() = default;

// A hash's home slot: the hash scaled to the table's length, which need not be a power of
// two, so the table grows in steps of half its length.
size_t Interner::home(uint32_t h) const { return size_t((uint64_t(h) * slots_.size()) >> 32); }

size_t Interner::probe(std::string_view s, uint32_t h) const {
  const size_t n = slots_.size();
  const uint32_t tag = entryBits(h) & ~low_;
  for (size_t i = home(h);; i = i + 1 == n ? 0 : i + 1) {
    const uint32_t e = slots_[i];
    if (e == 0) return i;
    if ((e & ~low_) == tag && String((e & low_) - 1) == s) return i;
  }
}

void Interner::rehash(size_t cap) {
  slots_.assign(cap, 0);
  for (size_t id = 0; id < at_.size(); ++id) {
    const uint32_t h = internHash(String(StringID(id)));
    size_t i = home(h);
    while (slots_[i] != 0) i = i + 1 == cap ? 0 : i + 1;
    slots_[i] = (entryBits(h) & ~low_) | uint32_t(id + 1);
  }
}

uint32_t Interner::store(std::string_view s) {
  const size_t need = lengthBytes(s.size()) + s.size();
  if (blocks_.empty() || need > size_ - used_) {
    if (blocks_.size() == kMaxBlocks) throw errs::Panic("strs: interner text is full");
    const size_t next = blocks_.empty() ? kFirstBlock : std::min(size_ * 2, kMaxBlock);
    // A string longer than a block gets a block of its own, full once it is in.
    size_ = std::max(next, need);
    used_ = 0;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
  }
  const size_t off = used_;
  char* p = blocks_.back().get() + off;
  for (size_t n = s.size();; n >>= 7) {
    *p++ = char(n >= 0x80 ? (n & 0x7F) | 0x80 : n);
    if (n < 0x80) break;
  }
  if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may carry no pointer
  used_ += need;
  return uint32_t((blocks_.size() - 1) << 16 | off);
}

StringID Interner::Intern(std::string_view s) {
  const uint32_t h = internHash(s);
  size_t i = probe(s, h);
  if (slots_[i] != 0) return (slots_[i] & low_) - 1;
  if (at_.size() >= std::numeric_limits<StringID>::max()) throw errs::Panic("strs: interner holds 2^32 strings");
  const auto id = StringID(at_.size());
  at_.push_back(store(s));
  if (id + 1 > low_) bits::WidenTagged(slots_, low_, id + 1);
  // At most three quarters full, so a miss ends after a short run; growing by half the
  // length keeps a big table from being mostly empty (by doubling at half full, a few
  // hundred thousand names held a table of 10 bytes a name).
  if (at_.size() * 4 > slots_.size() * 3) {
    rehash(slots_.size() + slots_.size() / 2);
  } else {
    slots_[i] = (entryBits(h) & ~low_) | (id + 1);
  }
  VORN_VALIDATE(String(id) == s && Lookup(s) == id);
  return id;
}

void Interner::Reserve(size_t n) {
  at_.reserve(n);
  const size_t cap = n + n / 3 + 1;
  if (cap > slots_.size()) rehash(cap);
}

std::optional<StringID> Interner::Lookup(std::string_view s) const {
  const size_t i = probe(s, internHash(s));
  if (slots_[i] == 0) return std::nullopt;
  return (slots_[i] & low_) - 1;
}

void Interner::Prefetch(std::string_view s) const {
  bits::Prefetch(slots_.data() + home(internHash(s)));
}

std::string_view Interner::String(StringID id) const {
  if (id >= at_.size()) return {};
  const uint32_t a = at_[id];
  const char* p = blocks_[a >> 16].get() + (a & 0xFFFF);
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = uint8_t(*p++);
    n |= size_t(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  return {p, n};
}

}  // namespace vorn::core::strs
