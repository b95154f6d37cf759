/*
 * Splits printable C++ type names into namespace and bare name at the outermost :: separators,
 * which both public functions get from one scan.
 */
#include "vorn/schema/native.hpp"

namespace vorn::schema {

namespace {

// Positions of the "::" separators of a printable name that are outside template
// arguments and parentheses.
std::vector<size_t> separators(std::string_view s) {
  std::vector<size_t> out;
  int depth = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c == '<' || c == '(') {
      ++depth;
    } else if (c == '>' || c == ')') {
      --depth;
    } else if (depth == 0 && c == ':' && s[i + 1] == ':') {
      out.push_back(i);
      // Skips the second colon so that it cannot start another match.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string PackagePath(std::string_view printable) {
  std::vector<size_t> seps = separators(printable);
  if (seps.empty()) return {};
  std::string out;
  size_t start = 0;
  for (size_t sep : seps) {
    std::string_view seg = printable.substr(start, sep - start);
    start = sep + 2;
    // Dropping the segment makes vorn::{anonymous}::Foo give vorn.
    if (seg == "{anonymous}" || seg.empty()) continue;
    if (!out.empty()) out += "::";
    out += seg;
  }
  return out;
}

std::string_view BareName(std::string_view printable) {
  std::vector<size_t> seps = separators(printable);
  // The view points into printable, which must outlive it; a::B<c::D> gives B<c::D>, as the inner
  // separator lies at depth 1.
  return seps.empty() ? printable : printable.substr(seps.back() + 2);
}

}  // namespace vorn::schema
