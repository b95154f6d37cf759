// Line start states and the bracket index of the code document.
#include <algorithm>

#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/code/internal.hpp"

namespace vorn::editor::core::code {

void Doc::initStates() {
  const int64_t n = Lines();
  states_.assign(size_t(n), highlight::State{});
  for (int64_t i = 0; i + 1 < n; ++i) {
    scratch_.clear();
    LineBytes(i, scratch_);
    states_[size_t(i + 1)] = highlight::Walk(scratch_, states_[size_t(i)], nullptr);
  }
}

void Doc::spliceStates(int64_t a, int64_t r, int64_t k) {
  const auto at = states_.begin() + ptrdiff_t(a + 1);
  if (k > r)
    states_.insert(at, size_t(k - r), highlight::State{});
  else if (k < r)
    states_.erase(at, at + ptrdiff_t(r - k));
  std::fill_n(states_.begin() + ptrdiff_t(a + 1), size_t(k), highlight::State{});
  restate(a, a + k);
}

void Doc::restate(int64_t a, int64_t until) {
  const int64_t n = Lines();
  for (; a + 1 < n; ++a) {
    scratch_.clear();
    LineBytes(a, scratch_);
    const highlight::State s = highlight::Walk(scratch_, states_[size_t(a)], nullptr);
    if (a >= until && s == states_[size_t(a + 1)]) break;
    states_[size_t(a + 1)] = s;
  }
}

highlight::State Doc::LineState(int64_t line) const {
  return states_[size_t(std::clamp<int64_t>(line, 0, Lines() - 1))];
}

highlight::State Doc::Highlight(std::string_view line, highlight::State st, std::vector<highlight::Span>& dst) const {
  return GLSL ? highlight::GLSLLine(line, st, dst) : highlight::Line(line, st, dst);
}

namespace {

int64_t codeIndentLevel(std::string_view line) {
  int64_t w = 0;
  for (char c : line) {
    if (c == '\t')
      w = w / 4 * 4 + 4;
    else if (c == ' ')
      ++w;
    else
      break;
  }
  return w / 4;
}

char codeCloserOf(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return '>';
  }
}

}  // namespace

Doc::bracketIndex& Doc::brackets() {
  bracketIndex& b = *br_;
  if (b.ok && b.rev == rev_) return b;
  b.rev = rev_;
  b.ok = true;
  b.partner.clear();
  b.bad.clear();
  b.blocks.clear();
  b.stack.clear();
  for (int64_t i = 0; i < Lines(); ++i) {
    scratch_.clear();
    LineBytes(i, scratch_);
    b.brs.clear();
    highlight::Walk(scratch_, states_[size_t(i)], &b.brs);
    const int64_t start = LineStart(i);
    for (const auto& bp : b.brs) {
      const int64_t p = start + bp.Off;
      if (bp.Open) {
        b.stack.push_back({p, i, bp.Ch, bp.Depth, codeIndentLevel(scratch_)});
        continue;
      }
      size_t j = b.stack.size();
      while (j > 0 && codeCloserOf(b.stack[j - 1].ch) != bp.Ch) --j;
      if (j == 0) {
        b.bad.push_back(p);
        continue;
      }
      for (size_t k = j; k < b.stack.size(); ++k) b.bad.push_back(b.stack[k].off);
      const auto o = b.stack[j - 1];
      b.stack.resize(j - 1);
      b.partner[o.off] = p;
      b.partner[p] = o.off;
      if (o.ch == '{') b.blocks.push_back(Block{o.off, p, o.line, i, o.level, o.depth});
    }
  }
  for (const auto& o : b.stack) b.bad.push_back(o.off);
  b.stack.clear();
  std::sort(b.bad.begin(), b.bad.end());
  std::sort(b.blocks.begin(), b.blocks.end(), [](const Block& x, const Block& y) { return x.Open < y.Open; });
  return b;
}

bool Doc::Unmatched(int64_t off) {
  const auto& bad = brackets().bad;
  return std::binary_search(bad.begin(), bad.end(), off);
}

BracketHit Doc::BracketAt(int64_t off) {
  bracketIndex& b = brackets();
  for (int64_t q : {off, off - 1}) {
    auto it = b.partner.find(q);
    if (it != b.partner.end()) return {q, it->second, BracketMatched};
  }
  for (int64_t q : {off, off - 1})
    if (std::binary_search(b.bad.begin(), b.bad.end(), q)) return {q, -1, BracketUnmatched};
  return {};
}

std::pair<Block, bool> Doc::BlockAt(int64_t off) {
  const auto& blocks = brackets().blocks;
  std::pair<Block, bool> out{Block{}, false};
  for (const Block& bl : blocks) {
    if (bl.Open >= off) break;
    if (bl.Close >= off && bl.Line0 < bl.Line1) out = {bl, true};
  }
  return out;
}

const std::vector<Block>& Doc::Guides() { return brackets().blocks; }

}  // namespace vorn::editor::core::code
