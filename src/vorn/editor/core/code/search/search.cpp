/*
 * Finds a literal query with a Horspool search, on lower-cased copies of text and query when case
 * is ignored. Find picks its answer from the full list that All returns, so each call scans the
 * whole text.
 */
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/search/search.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

namespace vorn::editor::core::code::search {

namespace {

bool searchWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 128;
}

}  // namespace

bool Whole(std::string_view text, int64_t at, int64_t n) {
  if (at > 0 && searchWordByte(static_cast<unsigned char>(text[size_t(at - 1)]))) return false;
  if (at + n < int64_t(text.size()) && searchWordByte(static_cast<unsigned char>(text[size_t(at + n)]))) return false;
  return true;
}

std::vector<int64_t> All(std::string_view text, std::string_view query, Options opt) {
  std::vector<int64_t> out;
  // An empty query would match without moving p on, and the loop would never end.
  if (query.empty() || query.size() > text.size()) return out;
  // Declared out here because t and q may point into them until the search is done.
  std::string lt, lq;
  std::string_view t = text, q = query;
  if (!opt.Case) {
    lt = vorn::core::strs::LowerASCII(text);
    lq = vorn::core::strs::LowerASCII(query);
    t = lt;
    q = lq;
  }
  const std::boyer_moore_horspool_searcher searcher(q.begin(), q.end());
  auto p = t.begin();
  while (t.end() - p >= ptrdiff_t(q.size())) {
    auto m = std::search(p, t.end(), searcher);
    if (m == t.end()) break;
    const int64_t off = m - t.begin();
    if (opt.Word && !Whole(text, off, int64_t(q.size()))) {
      // A rejected hit can overlap a good one: for the query "a a" in "xa a a", the hit at 1 fails
      // and the one at 3 counts.
      p = m + 1;
      continue;
    }
    out.push_back(off);
    p = m + ptrdiff_t(q.size());
  }
  return out;
}

Found Find(std::string_view text, std::string_view query, int64_t from, bool back, Options opt) {
  const std::vector<int64_t> all = All(text, query, opt);
  if (all.empty()) return {};
  if (!back) {
    auto it = std::lower_bound(all.begin(), all.end(), from);
    return {it != all.end() ? *it : all.front(), true};
  }
  auto it = std::lower_bound(all.begin(), all.end(), from);
  // The hit before it starts strictly before from: with hits at 2 and 5, from 5 gives 2 and from 2
  // wraps to 5.
  return {it != all.begin() ? *(it - 1) : all.back(), true};
}

}  // namespace vorn::editor::core::code::search
