/*
 * Finds the best in-order alignment by dynamic programming, one row per pattern byte and one
 * column per candidate byte. A cell holds the best score of an alignment that ends there, and pred
 * remembers the column it came from. Only two score rows are kept; the positions are recovered by
 * walking pred back from the best cell of the last row.
 */
#include "vorn/editor/core/fuzzy/fuzzy.hpp"

#include <algorithm>
#include <array>

namespace vorn::editor::core::fuzzy {

namespace {

constexpr int64_t kUnreachable = -(int64_t(1) << 30);
// Lies halfway to kUnreachable, so an unreachable score that has drifted by small bonuses and
// penalties is still recognised.
constexpr int64_t kLimit = -(int64_t(1) << 29);

unsigned char fzLower(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }
bool fzUpper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
bool fzSeparator(unsigned char b) { return b == ' ' || b == '-' || b == '.' || b == '/' || b == ':' || b == '_'; }

int64_t fzBonus(std::string_view c, size_t i) {
  if (i == 0) return 14;
  const auto prev = static_cast<unsigned char>(c[i - 1]), cur = static_cast<unsigned char>(c[i]);
  // Tested before the case change, so the S in a_S earns 10, not 9.
  if (fzSeparator(prev)) return 10;
  if (fzUpper(cur) && !fzUpper(prev)) return 9;
  return 0;
}

// Storage that stays on the stack for tiny inputs.
template <size_t N>
struct fzBuffer {
  std::array<int64_t, N> small{};
  std::vector<int64_t> big;
  int64_t* get(size_t n) {
    if (n <= N) return small.data();
    big.assign(n, 0);
    return big.data();
  }
};

}  // namespace

Result Match(std::string_view p, std::string_view c, std::vector<int>& positions) {
  positions.clear();
  const size_t m = p.size(), n = c.size();
  if (m == 0) return {0, true};
  if (n < m) return {0, false};
  fzBuffer<4> rowA, rowB, predBuf;
  int64_t* prev = rowA.get(n);
  int64_t* cur = rowB.get(n);
  int64_t* pred = predBuf.get(m * n);
  auto eq = [&](size_t pi, size_t ci) {
    return fzLower(static_cast<unsigned char>(p[pi])) == fzLower(static_cast<unsigned char>(c[ci]));
  };
  for (size_t j = 0; j < n; ++j) {
    prev[j] = eq(0, j) ? fzBonus(c, j) - int64_t(std::min<size_t>(j, 3)) + (p[0] == c[j] ? 1 : 0) : kUnreachable;
  }
  for (size_t i = 1; i < m; ++i) {
    // G is the best score that arrives over a gap and g its column; G loses 1 for each further
    // byte skipped. For sn in Scene, S scores 14, G is 13 at column 2 and 12 at column 3, where n
    // adds 1.
    int64_t G = kUnreachable, g = -1;
    for (size_t k = 0; k < n; ++k) {
      if (k >= 2) {
        const int64_t viaGap = prev[k - 2] - 1;
        if (viaGap > G - 1) {
          G = viaGap;
          g = int64_t(k) - 2;
        } else {
          G = G - 1;
        }
      }
      if (!eq(i, k)) {
        cur[k] = kUnreachable;
        continue;
      }
      int64_t score, from;
      if (k >= 1 && prev[k - 1] > kUnreachable) {
        score = prev[k - 1] + 6;
        from = int64_t(k) - 1;
        // Strictly greater, so adjacency wins a tie.
        if (G > score) score = G, from = g;
      } else {
        score = G;
        from = g;
      }
      if (score <= kLimit) {
        cur[k] = kUnreachable;
        continue;
      }
      cur[k] = score + fzBonus(c, k) + (p[i] == c[k] ? 1 : 0);
      pred[i * n + k] = from;
    }
    std::swap(prev, cur);
  }
  size_t best = 0;
  for (size_t k = 1; k < n; ++k)
    if (prev[k] > prev[best]) best = k;
  if (prev[best] <= kLimit) return {0, false};
  positions.resize(m);
  positions[m - 1] = int(best);
  // Reached cells have their pred entry written, so this walk reads no unset one.
  for (size_t i = m - 1; i >= 1; --i) positions[i - 1] = int(pred[i * n + size_t(positions[i])]);
  // Added after the alignment is chosen, so the start bonus cannot change which one wins.
  int64_t score = prev[best] + (positions[0] == 0 ? 20 : 0) - int64_t(n / 8);
  return {score, true};
}

}  // namespace vorn::editor::core::fuzzy
