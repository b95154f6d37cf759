// Private records of the code document, shared by the files of the package.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/editor/core/code/doc.hpp"

namespace vorn::editor::core::code {

// The bracket index is kept up to date edit by edit once built. The open brackets at the
// start of each line form a persistent stack (nodes share their tails), so the state at a
// line is one node number; an edit re-scans from its line until the lines' states and the
// stack of open brackets agree again with what they were, and moves what lies after.
struct Doc::bracketIndex {
  struct opener {
    int64_t off;
    int64_t line;
    char ch;
    int64_t depth;
    int64_t level;
    int32_t parent;  // the node below, -1 at the bottom
  };
  struct unmatched {
    int64_t off;
    int64_t cause;  // the closer that found it open, or kAtEnd when the text ended first
  };
  static constexpr int64_t kAtEnd = INT64_MAX;
  bool ok = false;
  std::vector<std::pair<int64_t, int64_t>> partner;  // both directions, by the first
  std::vector<unmatched> bad;                          // by off
  std::vector<Block> blocks;                           // by Open
  std::vector<opener> nodes;
  size_t live = 0;           // nodes after the last build or compaction
  std::vector<int32_t> top;  // the stack at the start of each line
  std::vector<highlight::BracketPos> brs;
  // Scratch of one re-scan.
  std::vector<std::pair<int64_t, int64_t>> newPartner;
  std::vector<unmatched> newBad;
  std::vector<Block> newBlocks;
};

struct Doc::volatileState {
  VolatileBytes current;
  int64_t budget = 0;
};

namespace codedetail {

inline constexpr size_t kMaxUndo = 1000;
inline constexpr size_t kMaxLog = 512;
inline constexpr int64_t kGroupWindowNs = 300'000'000;

inline int64_t lineFeeds(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

}  // namespace codedetail

}  // namespace vorn::editor::core::code
