// Literal search in a text for the find bar, replace-all and occurrence marking.
// Case folding touches the ASCII letters only, so offsets never move.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::editor::core::code::search {

struct Options {
  bool Case = false;  // compare bytes exactly
  bool Word = false;  // whole words only
};

// The start offsets of all matches, ascending and non-overlapping.
std::vector<int64_t> All(std::string_view text, std::string_view query, Options opt);

struct Found {
  int64_t Offset = 0;
  bool Ok = false;
};
// The next match at or after from (back: the last one before from), wrapping around.
Found Find(std::string_view text, std::string_view query, int64_t from, bool back, Options opt);

// Whether the n bytes at offset at form a whole word of text.
bool Whole(std::string_view text, int64_t at, int64_t n);

}  // namespace vorn::editor::core::code::search
