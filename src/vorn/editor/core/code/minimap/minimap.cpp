/*
 * Turns the bytes of a line into columns of a strip, moving through bytes, columns and highlight
 * spans in one forward pass. The strip is cleared first, so blanks only move the column on. Spans
 * must be sorted and must not overlap, because the cursor never goes back.
 */
#include "vorn/editor/core/code/minimap/minimap.hpp"

#include <cstring>

#include "vorn/core/strs/strs.hpp"

namespace vorn::editor::core::code::minimap {

void Paint(std::span<uint8_t> dst, std::string_view line, std::span<const highlight::Span> spans, const Palette& palette) {
  if (dst.size() < kStripBytes) return;
  std::memset(dst.data(), 0, kStripBytes);
  size_t cursor = 0;
  int col = 0;
  size_t i = 0;
  while (i < line.size() && col < kColumns) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    const size_t width = b < 0x80 ? 1 : size_t(vorn::core::strs::DecodeRune(line.substr(i)).size);
    if (b == '\t') {
      // On to the next multiple of 4: column 2 goes to 4, column 4 to 8.
      col = col - col % 4 + 4;
    } else if (b == ' ' || b == '\r') {
      ++col;
    } else {
      while (cursor < spans.size() && spans[cursor].End <= int64_t(i)) ++cursor;
      const int kind = cursor < spans.size() && spans[cursor].Start <= int64_t(i) ? spans[cursor].Kind : 0;
      const auto& c = palette[size_t(kind)];
      uint8_t* top = dst.data() + col * 4;
      uint8_t* bottom = top + kColumns * 4;
      for (int k = 0; k < 4; ++k) {
        top[k] = c[size_t(k)];
        bottom[k] = uint8_t(c[size_t(k)] >> 1);
      }
      ++col;
    }
    i += width;
  }
}

}  // namespace vorn::editor::core::code::minimap
