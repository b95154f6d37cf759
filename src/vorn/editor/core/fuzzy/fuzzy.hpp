// Fuzzy matching of a short typed pattern against a text: the pattern's bytes must occur
// in order; the score rewards word starts, case changes, exact case and adjacent bytes and
// penalises gaps, late starts and long texts. Higher is better. Stateless, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::editor::core::fuzzy {

struct Result {
  int64_t Score = 0;
  bool Matched = false;
};

// Matches pattern in candidate; positions receives, for each pattern byte, the candidate
// offset it matched (its storage is reused; empty when nothing matched).
Result Match(std::string_view pattern, std::string_view candidate, std::vector<int>& positions);

}  // namespace vorn::editor::core::fuzzy
