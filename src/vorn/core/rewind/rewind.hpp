// State hashing and keyframes for rewind, step back and determinism checks. Every
// stateful service writes its state into one running SHA-256 digest through a Hasher,
// value by value as fixed 8-byte little-endian words, so that two runs that took the
// same steps give the same 32 bytes on any machine.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorn/core/digest/sha256.hpp"

namespace vorn::core::rewind {

using Digest = std::array<uint8_t, 32>;

// Feeds values into a SHA-256 digest. Scalars are laid out as 8-byte words; strings and
// byte lists go as a length word followed by their bytes. Writes never fail and allocate
// nothing. Small writes are gathered in a staging block before they reach the digest,
// since a digest update call costs far more than eight bytes of hashing; the bytes, and
// so the digest, are exactly those of feeding every write on its own.
class Hasher {
 public:
  Hasher() = default;
  Hasher(Hasher&& o) noexcept;
  Hasher& operator=(Hasher&& o) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // Restarts the digest as if nothing had been written.
  void Reset();

  void U64(uint64_t v) { word(v); }
  void I64(int64_t v) { word(uint64_t(v)); }
  void Int(int64_t v) { word(uint64_t(v)); }
  void U32(uint32_t v) { word(v); }
  // Floats go by bit pattern: 0.0 and -0.0 differ, a NaN keeps its payload.
  void F32(float v) { word(std::bit_cast<uint32_t>(v)); }
  void F64(double v) { word(std::bit_cast<uint64_t>(v)); }
  void Bool(bool v) { word(v ? 1 : 0); }
  void String(std::string_view s);
  void Bytes(std::span<const uint8_t> b);

  // The digest of everything written since creation or the last Reset. Later writes
  // continue the same stream.
  Digest Sum() const;

 private:
  static constexpr size_t kStage = 512;

  void word(uint64_t v) {
    if (used + 8 > kStage) flush();
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(buf + used, &v, 8);
    } else {
      for (int i = 0; i < 8; i++) buf[used + size_t(i)] = uint8_t(v >> (8 * i));
    }
    used += 8;
  }
  void feed(const void* p, size_t n);
  // Hands the staged bytes to the digest.
  void flush() const;

  mutable digest::Sha256 h;
  // Staged bytes not yet in the digest; flushing them changes no result, so Sum may.
  mutable uint8_t buf[kStage];
  mutable size_t used = 0;
};

inline Hasher NewHasher() { return Hasher(); }

// An opaque captured state.
class Key {
 public:
  virtual ~Key() = default;
  // The keyframe's size in bytes.
  virtual int64_t Size() const = 0;
};

// State that takes part in rewind and determinism checks.
class Keyframer {
 public:
  virtual ~Keyframer() = default;
  // Captures the current state. When prev came from this keyframer it may be overwritten
  // and returned, so that warm keyframes allocate nothing; otherwise a new key is made.
  virtual std::shared_ptr<Key> Capture(std::shared_ptr<Key> prev) = 0;
  // Writes the current state.
  virtual void Hash(Hasher& h) = 0;
  // Puts the state of a key back. The key is not changed.
  virtual void Restore(const Key& key) = 0;
};

// A service that keeps its keyframer in a separate object.
class Provider {
 public:
  virtual ~Provider() = default;
  // The service's keyframer, or nullptr.
  virtual rewind::Keyframer* Keyframer() = 0;
};

// A service that fixes derived state once every keyframer of its world was restored.
class AfterRestorer {
 public:
  virtual ~AfterRestorer() = default;
  virtual void AfterRestore() = 0;
};

// The keyframer of a value: the value itself when it is a Keyframer, else the keyframer
// of a Provider; nullptr when it is neither or the provider has none.
template <class T>
rewind::Keyframer* Of(T* v) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (v == nullptr) return nullptr;
    if (auto* k = dynamic_cast<rewind::Keyframer*>(v)) return k;
    if (auto* p = dynamic_cast<Provider*>(v)) return p->Keyframer();
  }
  return nullptr;
}
template <class T>
rewind::Keyframer* Of(const std::shared_ptr<T>& v) {
  return Of(v.get());
}

}  // namespace vorn::core::rewind
