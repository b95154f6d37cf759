// One script value: two 64-bit words whose meaning depends on the value's script type.
// The all-zero value is the nil or empty value of every kind. The words split into four
// 32-bit lanes: lane 0 is the low and lane 1 the high half of A, lanes 2 and 3 those of B.
#pragma once

#include <bit>
#include <cstdint>

namespace vorn::script::vm {

struct Value {
  uint64_t A = 0;
  uint64_t B = 0;

  // Word A as a signed integer.
  int64_t Int() const { return static_cast<int64_t>(A); }
  // The single-precision float in the low half of A.
  float Float() const { return std::bit_cast<float>(static_cast<uint32_t>(A)); }
  bool Bool() const { return A != 0; }
  // Lane i (taken modulo 4) as a single-precision float.
  float Lane(int i) const {
    const unsigned l = static_cast<unsigned>(i) & 3u;
    const uint64_t w = l < 2 ? A : B;
    return std::bit_cast<float>(static_cast<uint32_t>(l & 1u ? w >> 32 : w));
  }
  // A copy with lane i (taken modulo 4) replaced by the bits of f.
  Value WithLane(int i, float f) const {
    const unsigned l = static_cast<unsigned>(i) & 3u;
    const uint64_t bits = std::bit_cast<uint32_t>(f);
    const unsigned shift = (l & 1u) ? 32 : 0;
    const uint64_t mask = uint64_t(0xFFFFFFFFu) << shift;
    Value v = *this;
    uint64_t& w = l < 2 ? v.A : v.B;
    w = (w & ~mask) | (bits << shift);
    return v;
  }
  bool IsZero() const { return A == 0 && B == 0; }
  // Word B as an integer: the element count of a slice value.
  int64_t Len() const { return static_cast<int64_t>(B); }

  friend bool operator==(const Value&, const Value&) = default;
};

inline Value Int(int64_t v) { return Value{static_cast<uint64_t>(v), 0}; }
inline Value Float(float f) { return Value{std::bit_cast<uint32_t>(f), 0}; }

}  // namespace vorn::script::vm
