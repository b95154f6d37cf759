// 128-bit identities of assets and scene nodes, written in files as 32 lower-case hex
// digits. The two types have one shape and exist apart so that one cannot be passed
// where the other is meant.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::ids {

namespace detail {
// Sixteen bytes from the operating system's secure random source, big-endian into two
// words. Stops the process when the source fails.
void Random128(uint64_t& hi, uint64_t& lo);
std::string Hex128(uint64_t hi, uint64_t lo);
// The 32 hex digits of Hex128 written into out, without a heap string.
void Hex128Into(uint64_t hi, uint64_t lo, char (&out)[32]);
std::string Short128(uint64_t hi, uint64_t lo);
errs::Status Parse128(std::string_view s, uint64_t& hi, uint64_t& lo);
}  // namespace detail

template <class Tag>
struct ID128 {
  uint64_t Hi;
  uint64_t Lo;

  std::string String() const { return detail::Hex128(Hi, Lo); }
  // The digits of String() in a caller's buffer; the view is valid while out lives.
  std::string_view Format(char (&out)[32]) const {
    detail::Hex128Into(Hi, Lo, out);
    return {out, 32};
  }
  // "nil" for the zero identifier, otherwise the first eight hex digits.
  std::string Short() const { return detail::Short128(Hi, Lo); }
  bool IsZero() const { return Hi == 0 && Lo == 0; }

  friend bool operator==(const ID128&, const ID128&) = default;
  friend auto operator<=>(const ID128&, const ID128&) = default;
};

struct AssetTag;
struct NodeTag;
using AssetID = ID128<AssetTag>;
using NodeID = ID128<NodeTag>;

AssetID NewAssetID();
NodeID NewNodeID();
// Exactly 32 hex digits of either case; otherwise "ids.bad_format".
errs::Result<AssetID> ParseAssetID(std::string_view s);
errs::Result<NodeID> ParseNodeID(std::string_view s);

}  // namespace vorn::core::ids

// std::hash itself comes with <string>: this header stays clear of <functional>.
template <class Tag>
struct std::hash<vorn::core::ids::ID128<Tag>> {
  size_t operator()(const vorn::core::ids::ID128<Tag>& id) const noexcept {
    return size_t(id.Hi * 0x9E3779B97F4A7C15ull ^ id.Lo);
  }
};
