#include "vorn/core/ids/ids.hpp"

#include <array>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/core/strs/strs.hpp"

namespace vorn::core::ids {

namespace strs = vorn::core::strs;

namespace detail {

void Random128(uint64_t& hi, uint64_t& lo) {
  uint8_t b[16];
  // getentropy is the system's random source on Linux and the browser's crypto on the web;
  // it fills up to 256 bytes in one call or fails.
  if (::getentropy(b, sizeof b) != 0) {
    std::fprintf(stderr, "vorn: secure random source failed: %s\n", std::strerror(errno));
    std::abort();
  }
  hi = lo = 0;
  for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | b[i];
}

void Hex128Into(uint64_t hi, uint64_t lo, char (&out)[32]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[i] = kDigits[(hi >> (60 - 4 * i)) & 0xF];
    out[16 + i] = kDigits[(lo >> (60 - 4 * i)) & 0xF];
  }
}

std::string Hex128(uint64_t hi, uint64_t lo) {
  char digits[32];
  Hex128Into(hi, lo, digits);
  return std::string(digits, 32);
}

std::string Short128(uint64_t hi, uint64_t lo) {
  if (hi == 0 && lo == 0) return "nil";
  return Hex128(hi, lo).substr(0, 8);
}

errs::Status Parse128(std::string_view s, uint64_t& hi, uint64_t& lo) {
  if (s.size() != 32) {
    return std::unexpected(errs::New("ids.bad_format", "identifier must be 32 hex characters", errs::F("len", s.size())));
  }
  // Decoded in place through a table: identifiers are read for every node and reference
  // of a scene.
  static constexpr auto kHexDigit = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = int8_t(c - 'A' + 10);
    return t;
  }();
  // Each half is decoded without a test per digit: a non-hex byte's entry is negative and
  // leaves its sign in `bad`, which is looked at once.
  auto half = [&](const char* p, int& bad) {
    uint64_t w = 0;
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) {
      const int d = kHexDigit[uint8_t(p[i])];
      bad |= d;
      w = w << 4 | uint64_t(uint8_t(d) & 0xf);
    }
    return w;
  };
  int bad = 0;
  const uint64_t first = half(s.data(), bad);
  const uint64_t second = half(s.data() + 16, bad);
  if (bad < 0) {
    for (char c : s) {
      if (kHexDigit[uint8_t(c)] >= 0) continue;
      std::string cause = "invalid byte: " + strs::QuoteRune(char32_t(uint8_t(c)));
      return std::unexpected(errs::Wrap("ids.bad_format", "identifier is not valid hex", errs::Plain(cause)));
    }
  }
  hi = first;
  lo = second;
  return {};
}

}  // namespace detail

AssetID NewAssetID() {
  AssetID id{};
  detail::Random128(id.Hi, id.Lo);
  return id;
}

NodeID NewNodeID() {
  NodeID id{};
  detail::Random128(id.Hi, id.Lo);
  return id;
}

errs::Result<AssetID> ParseAssetID(std::string_view s) {
  AssetID id{};
  if (auto st = detail::Parse128(s, id.Hi, id.Lo); !st) return std::unexpected(st.error());
  return id;
}

errs::Result<NodeID> ParseNodeID(std::string_view s) {
  NodeID id{};
  if (auto st = detail::Parse128(s, id.Hi, id.Lo); !st) return std::unexpected(st.error());
  return id;
}

}  // namespace vorn::core::ids
