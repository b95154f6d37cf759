// Prepared texts and the palette's matcher: prefix, initials, word prefixes, inside.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/ui/widgets/palette/palette.hpp"

namespace vorn::ui::widgets::palette {

namespace strs = vorn::core::strs;

bool separator(char32_t c) {
  switch (c) {
    case U' ': case U'(': case U')': case U'-': case U'.': case U'/': case U':': case U'_': return true;
    default: return false;
  }
}

namespace {
bool palDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
}  // namespace

// low and off run in parallel, one entry per character, with off holding byte offsets into s.
// words holds indexes into low, not bytes. "OpenFile 2D" has words at 0, 4, 9 and 10; "HTTPServer"
// has only one, as a capital after a capital starts nothing.
Text Prepare(std::string_view s) {
  Text t;
  char32_t prev = 0;
  bool first = true;
  for (size_t i = 0; i < s.size();) {
    const strs::Rune r = strs::DecodeRune(s.substr(i));
    const char32_t c = r.r;
    const bool sep = separator(c);
    bool start = false;
    if (!sep) {
      if (first) start = true;
      else if (separator(prev)) start = true;
      else if (strs::IsUpper(c) && !strs::IsUpper(prev)) start = true;
      else if (palDigit(c) != palDigit(prev)) start = true;
    }
    if (start) t.words.push_back(int(t.low.size()));
    t.low.push_back(strs::ToLower(c));
    t.off.push_back(int(i));
    prev = c;
    first = false;
    // At least one byte is passed each time, so the loop ends whatever the decoder reports.
    i += size_t(std::max(r.size, 1));
  }
  return t;
}

// Separators and undecodable bytes are dropped, so "open file" becomes "openfile" and "-" becomes
// empty. The result points into buf and lasts until buf changes.
std::span<const char32_t> Lower(std::string_view s, std::vector<char32_t>& buf) {
  buf.clear();
  for (size_t i = 0; i < s.size();) {
    const strs::Rune r = strs::DecodeRune(s.substr(i));
    if (!separator(r.r) && r.r != strs::kRuneError) buf.push_back(strs::ToLower(r.r));
    i += size_t(std::max(r.size, 1));
  }
  return buf;
}

namespace {
// The word walk. Whether a walk from (word, matched) succeeds does not depend on the
// offsets gathered before, so failures are remembered and nothing is walked twice.
struct palChain {
  std::span<const char32_t> q;
  const Text& t;
  std::vector<int>& out;
  bool initials;
  std::vector<char> failed;  // by word × (matched + 1)

  // Matches q from m on, beginning at word wi. Each word gives characters from its start; only the
  // initials form may skip a word, and it takes at most one character from each.
  bool walk(size_t wi, size_t m) {
    if (m == q.size()) return true;
    if (wi >= t.words.size()) return false;
    char& f = failed[wi * (q.size() + 1) + m];
    if (f) return false;
    const size_t s = size_t(t.words[wi]);
    const size_t e = wi + 1 < t.words.size() ? size_t(t.words[wi + 1]) : t.low.size();
    size_t n = 0;
    while (s + n < e && m + n < q.size() && t.low[s + n] == q[m + n]) ++n;
    const size_t maxj = initials ? std::min<size_t>(n, 1) : n;
    // Longest piece first, then shorter ones: for "abc" on "ab bc", taking "ab" leaves "c", which
    // fails, so the walk falls back to "a" and then "bc".
    for (size_t j = maxj; j >= 1; --j) {
      const size_t mark = out.size();
      for (size_t k = 0; k < j; ++k) out.push_back(t.off[s + k]);
      if (walk(wi + 1, m + j)) return true;
      out.resize(mark);
    }
    if (initials && walk(wi + 1, m)) return true;
    f = 1;
    return false;
  }
};
}  // namespace

// Tries the tiers from best to worst and stops at the first that fits. The offsets are bytes in
// the source text and live in buf, so the next call with the same buf overwrites them.
std::pair<Tier, std::span<const int>> Match(std::span<const char32_t> q, const Text& t, std::vector<int>& buf) {
  buf.clear();
  if (q.empty()) return {TierPrefix, {}};
  if (q.size() <= t.low.size() && std::equal(q.begin(), q.end(), t.low.begin())) {
    buf.assign(t.off.begin(), t.off.begin() + ptrdiff_t(q.size()));
    return {TierPrefix, buf};
  }
  const size_t cells = t.words.size() * (q.size() + 1);
  {
    palChain ch{q, t, buf, true, std::vector<char>(cells, 0)};
    if (ch.walk(0, 0)) return {TierInitials, buf};
  }
  {
    palChain ch{q, t, buf, false, std::vector<char>(cells, 0)};
    // The failure table is shared by these starts, since a failed state does not depend on where
    // the walk began.
    for (size_t w = 1; w < t.words.size(); ++w) {
      buf.clear();
      if (ch.walk(w, 0)) return {TierWords, buf};
    }
    buf.clear();
    if (!t.words.empty() && ch.walk(0, 0)) return {TierWords, buf};
  }
  buf.clear();
  // Starts at 1 because position 0 was the prefix test.
  for (size_t s = 1; s + q.size() <= t.low.size(); ++s)
    if (std::equal(q.begin(), q.end(), t.low.begin() + ptrdiff_t(s))) {
      buf.assign(t.off.begin() + ptrdiff_t(s), t.off.begin() + ptrdiff_t(s + q.size()));
      return {TierInside, buf};
    }
  return {TierNone, {}};
}

}  // namespace vorn::ui::widgets::palette
