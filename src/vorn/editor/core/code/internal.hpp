// Private records of the code document, shared by the files of the package.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/editor/core/code/doc.hpp"

namespace vorn::editor::core::code {

struct Doc::bracketIndex {
  struct opener {
    int64_t off;
    int64_t line;
    char ch;
    int64_t depth;
    int64_t level;
  };
  uint64_t rev = 0;
  bool ok = false;
  std::unordered_map<int64_t, int64_t> partner;
  std::vector<int64_t> bad;
  std::vector<Block> blocks;
  std::vector<opener> stack;
  std::vector<highlight::BracketPos> brs;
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
