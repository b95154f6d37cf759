/*
 * Converts bytes to padded text and back through one alphabet: the encoder indexes it directly,
 * the decoder goes through a reverse table built from it at compile time. Both sides work on
 * independent groups of three bytes and four characters, packed into a 24-bit number, and keep no
 * state between calls. Only the last group may be padded.
 */
#include "vorn/core/base64/base64.hpp"

#include <array>

namespace vorn::core::base64 {

namespace {

constexpr char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character, 64 for "=" and 255 for a character outside the alphabet.
constexpr std::array<uint8_t, 256> kB64Values = [] {
  std::array<uint8_t, 256> t{};
  t.fill(255);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kB64Alphabet[i])] = uint8_t(i);
  t['='] = 64;
  return t;
}();

}  // namespace

std::string Encode(std::span<const uint8_t> in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kB64Alphabet[(v >> s) & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three and "=": "f" (0x66)
  // splits into 25 and 32, so "Zg==".
  if (const size_t rest = in.size() - i; rest > 0) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
    out += kB64Alphabet[(v >> 18) & 63];
    out += kB64Alphabet[(v >> 12) & 63];
    out += rest == 2 ? kB64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint8_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = kB64Values[static_cast<unsigned char>(text[i + k])];
    const bool last = i + 4 == text.size();
    // "=" only at the end: "xx==" or "xxx=".
    int pad = 0;
    if (v[3] == 64) pad = v[2] == 64 ? 2 : 1;
    // "=" has the value 64, so the range tests also refuse it in the first two places, and in the
    // third when the fourth is a character: "Zm=v" has no padding and v[2] above 63.
    if (v[0] > 63 || v[1] > 63 || (pad < 2 && v[2] > 63) || (pad == 0 && v[3] > 63) || (pad > 0 && !last))
      return std::nullopt;
    const uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(pad < 2 ? v[2] : 0) << 6 |
                       uint32_t(pad == 0 ? v[3] : 0);
    // Canonical form: the bits that the padding drops must be zero.
    if ((pad == 2 && (n & 0xFFFF) != 0) || (pad == 1 && (n & 0xFF) != 0)) return std::nullopt;
    out.push_back(uint8_t(n >> 16));
    if (pad < 2) out.push_back(uint8_t(n >> 8));
    if (pad < 1) out.push_back(uint8_t(n));
  }
  return out;
}

}  // namespace vorn::core::base64
