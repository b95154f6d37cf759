// The pieces of completion that tests reach directly: the word before a position, tab
// stops of snippet texts and their expansion, and the case-folded prefix test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/editor/core/code/doc.hpp"

namespace vorn::editor::panels::scripteditor {

// The identifier characters right before an offset, on its line.
std::string wordBefore(const editor::core::code::Doc& d, int64_t off);

struct TabStop {
  int64_t n = 0;
  std::string placeholder;
  size_t next = 0;
  bool found = false;
};
// The tab stop at pos: "$1", "${1}" or "${1:text}".
TabStop tabStop(std::string_view text, size_t pos);

struct Snippet {
  std::string text;
  int64_t selStart = 0, selEnd = 0;
};
// The text with its stops replaced by their placeholders, and the selection: the lowest
// stop numbered 1 or more, else stop 0, else the end.
Snippet expandSnippet(std::string_view text);

// Whether label begins with prefix under simple case folding.
bool foldedPrefix(std::string_view label, std::string_view prefix);

}  // namespace vorn::editor::panels::scripteditor
