#include "vorn/core/strs/interner.hpp"

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "vorn/core/check/check.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::core::strs {

namespace {

// Blocks start small (most interners hold a few names) and double up to this size; a
// longer string gets a block of its own.
constexpr size_t kFirstBlock = 256;
constexpr size_t kMaxBlock = size_t(64) << 10;

uint32_t internHash(std::string_view s) {
  const uint64_t h = std::hash<std::string_view>{}(s);
  return uint32_t(h ^ (h >> 32));
}

}  // namespace

Interner::Interner() {
  views_.emplace_back();
  hashes_.push_back(internHash({}));
  rehash(16);
}

Interner::Interner(Interner&& o) noexcept
    : views_(std::move(o.views_)),
      hashes_(std::move(o.hashes_)),
      slots_(std::move(o.slots_)),
      blocks_(std::move(o.blocks_)),
      free_(std::exchange(o.free_, nullptr)),
      left_(std::exchange(o.left_, 0)),
      nextBlock_(std::exchange(o.nextBlock_, 0)) {}

Interner& Interner::operator=(Interner&& o) noexcept {
  if (this != &o) {
    views_ = std::move(o.views_);
    hashes_ = std::move(o.hashes_);
    slots_ = std::move(o.slots_);
    blocks_ = std::move(o.blocks_);
    free_ = std::exchange(o.free_, nullptr);
    left_ = std::exchange(o.left_, 0);
    nextBlock_ = std::exchange(o.nextBlock_, 0);
  }
  return *this;
}

Interner::~Interner() = default;

size_t Interner::probe(std::string_view s, uint32_t h) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t e = slots_[i];
    if (e == 0) return i;
    if (hashes_[e - 1] == h && views_[e - 1] == s) return i;
  }
}

void Interner::rehash(size_t cap) {
  slots_.assign(cap, 0);
  const size_t mask = cap - 1;
  for (size_t id = 0; id < views_.size(); ++id) {
    size_t i = hashes_[id] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = uint32_t(id + 1);
  }
}

std::string_view Interner::store(std::string_view s) {
  if (s.size() > left_) {
    nextBlock_ = nextBlock_ == 0 ? kFirstBlock : std::min(nextBlock_ * 2, kMaxBlock);
    const size_t size = std::max(nextBlock_, s.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(free_, s.data(), s.size());
  std::string_view v(free_, s.size());
  free_ += s.size();
  left_ -= s.size();
  return v;
}

StringID Interner::Intern(std::string_view s) {
  const uint32_t h = internHash(s);
  size_t i = probe(s, h);
  if (slots_[i] != 0) return slots_[i] - 1;
  if (views_.size() > std::numeric_limits<StringID>::max()) throw errs::Panic("strs: interner holds 2^32 strings");
  const auto id = StringID(views_.size());
  views_.push_back(store(s));
  hashes_.push_back(h);
  // At most half full, so a miss ends after a short run.
  if (views_.size() * 2 > slots_.size()) {
    rehash(slots_.size() * 2);
  } else {
    slots_[i] = id + 1;
  }
  VORN_VALIDATE(String(id) == s && Lookup(s) == id && hashes_.size() == views_.size());
  return id;
}

std::optional<StringID> Interner::Lookup(std::string_view s) const {
  const size_t i = probe(s, internHash(s));
  if (slots_[i] == 0) return std::nullopt;
  return slots_[i] - 1;
}

std::string_view Interner::String(StringID id) const { return id < views_.size() ? views_[id] : std::string_view(); }

}  // namespace vorn::core::strs
