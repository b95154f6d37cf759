// Scene view captures as PNG files in the project: the pixels a view read back from its
// render target are encoded and written atomically into ".vorn/captures" under a name
// made from the scene's name and the local time. Keeps no state; main thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::capture {

// The project-relative folder captures are written to.
inline constexpr std::string_view kFolder = ".vorn/captures";

// The name trimmed of white space, with each control character, space and each of
// / \ : * ? " < > | replaced by "-"; "scene" when nothing is left.
std::string SafeName(std::string_view name);
// SafeName(name), "-", the local time t as yyyymmdd-hhmmss, ".png".
std::string FileName(std::string_view name, std::time_t t);

// PNG bytes of w × h RGBA pixels (4 bytes each, row after row; flip reverses the rows).
// A size not above 0 or fewer than w × h × 4 bytes gives "the capture is empty"
// (code "editor.command").
vorn::core::errs::Result<std::vector<uint8_t>> Encode(int64_t w, int64_t h, std::span<const uint8_t> pixels, bool flip);

// Encodes the pixels and writes them atomically to root/.vorn/captures/FileName(name, t),
// making the folder (0755) when missing. Returns the project-relative path; an empty root
// (no project open) is refused.
vorn::core::errs::Result<std::string> Save(std::string_view root, std::string_view name, int64_t w, int64_t h,
                                           std::span<const uint8_t> pixels, bool flip, std::time_t t);

}  // namespace vorn::editor::core::capture
