// Paints one line of code into its minimap strip: two rows of 100 premultiplied RGBA
// pixels (800 bytes), one column per character, coloured by the line's highlight spans;
// the second row is the same colour at half opacity. Allocates nothing, keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorn/editor/core/code/highlight/highlight.hpp"

namespace vorn::editor::core::code::minimap {

inline constexpr int kColumns = 100;
inline constexpr size_t kStripBytes = 800;

// One RGBA colour per highlight kind; kind 0 colours text no span covers.
using Palette = std::array<std::array<uint8_t, 4>, highlight::kKinds>;

// Paints line into the first 800 bytes of dst (left untouched when dst is shorter).
void Paint(std::span<uint8_t> dst, std::string_view line, std::span<const highlight::Span> spans, const Palette& palette);

}  // namespace vorn::editor::core::code::minimap
