// Images the Agent panel's transcript shows (pasted screenshots, tool results, card previews),
// stored once under the project's ".vorn/user/agent/images" by the SHA-256 of their bytes and
// read back only when the bytes still match their key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::panels::agent {

inline constexpr size_t kAgentImageBytes = 5u << 20;        // 5 MiB
inline constexpr uint64_t kAgentImagePixels = 16777216;     // 16 megapixels

// Whether the bytes are a PNG whose header names a size within the limits.
bool ImageWithinLimits(std::string_view png);

// Stores the images and returns their keys, in order; an image that is too large or cannot be
// written is skipped (so the list can be shorter). Nothing is written outside the folder.
std::vector<std::string> StoreImages(std::string_view root, const std::vector<std::string>& pngs);

// The verified PNG bytes of a stored image.
vorn::core::errs::Result<std::string> ReadImageBytes(std::string_view root, std::string_view key);

}  // namespace vorn::editor::panels::agent
