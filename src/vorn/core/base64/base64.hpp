// Standard base64 (RFC 4648, section 4): the alphabet with "+" and "/", padded with "="
// to a multiple of four characters. Decoding is strict: no white space, no missing or
// extra padding, no bits left over in the last character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::core::base64 {

std::string Encode(std::span<const uint8_t> bytes);
// The bytes, or none when the text is not standard padded base64.
std::optional<std::vector<uint8_t>> Decode(std::string_view text);

}  // namespace vorn::core::base64
