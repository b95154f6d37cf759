// Line start states and the bracket index of the code document.
#include <algorithm>
#include <functional>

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

int64_t Doc::spliceStates(int64_t a, int64_t r, int64_t k) {
  const auto at = states_.begin() + ptrdiff_t(a + 1);
  if (k > r)
    states_.insert(at, size_t(k - r), highlight::State{});
  else if (k < r)
    states_.erase(at, at + ptrdiff_t(r - k));
  std::fill_n(states_.begin() + ptrdiff_t(a + 1), size_t(k), highlight::State{});
  return restate(a, a + k);
}

int64_t Doc::restate(int64_t a, int64_t until) {
  const int64_t n = Lines();
  for (; a + 1 < n; ++a) {
    scratch_.clear();
    LineBytes(a, scratch_);
    const highlight::State s = highlight::Walk(scratch_, states_[size_t(a)], nullptr);
    if (a >= until && s == states_[size_t(a + 1)]) break;
    states_[size_t(a + 1)] = s;
  }
  return std::min(std::max(a, until), n - 1);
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
  if (b.ok) return b;
  b.ok = true;
  b.partner.clear();
  b.bad.clear();
  b.blocks.clear();
  b.nodes.clear();
  b.top.assign(size_t(Lines()), -1);
  scanBrackets(0, Lines() - 1);
  b.live = b.nodes.size();
  return b;
}

namespace {

// Keeps only the stack nodes some line's start stack still reaches, renumbered; every
// edit re-scans a line or two and leaves the nodes it replaced behind, and each edit
// moves all nodes.
void codeCompactNodes(Doc::bracketIndex& b) {
  std::vector<int32_t> to(b.nodes.size(), -1);
  std::vector<Doc::bracketIndex::opener> kept;
  kept.reserve(b.live + 64);
  std::vector<int32_t> chain;
  for (int32_t& t : b.top) {
    chain.clear();
    for (int32_t x = t; x >= 0 && to[size_t(x)] < 0; x = b.nodes[size_t(x)].parent) chain.push_back(x);
    // Parents first, so each node's parent has its new number already.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Doc::bracketIndex::opener o = b.nodes[size_t(*it)];
      if (o.parent >= 0) o.parent = to[size_t(o.parent)];
      to[size_t(*it)] = int32_t(kept.size());
      kept.push_back(o);
    }
    if (t >= 0) t = to[size_t(t)];
  }
  b.nodes = std::move(kept);
  b.live = b.nodes.size();
}

}  // namespace

// Drops what involved removed bytes, moves everything after them by the edit, forgets the
// stack nodes of removed text (a stack holding one never equals a new one) and splices the line slots.
void Doc::moveBrackets(int64_t off, int64_t n, int64_t ins, int64_t a, int64_t r, int64_t k) {
  bracketIndex& b = *br_;
  // A run of edits leaves unreachable nodes behind: keep only the reachable ones once they
  // are outnumbered.
  if (b.nodes.size() > 2 * b.live + 64) codeCompactNodes(b);
  const int64_t end = off + n, d = ins - n, dl = k - r;
  auto gone = [&](int64_t x) { return x >= off && x < end; };
  // Every bracket position is the first of a pair or an unmatched bracket (a block's ends and
  // an unmatched bracket's cause are matched closers): removed text without one removes
  // nothing from the lists.
  const auto pairAt = std::lower_bound(b.partner.begin(), b.partner.end(), std::pair{off, INT64_MIN});
  const auto badAt = std::lower_bound(b.bad.begin(), b.bad.end(), off, [](const auto& u, int64_t x) { return u.off < x; });
  const bool removesBrackets =
      (pairAt != b.partner.end() && pairAt->first < end) || (badAt != b.bad.end() && badAt->off < end);
  if (n > 0 && removesBrackets) {
    std::erase_if(b.partner, [&](const auto& e) { return gone(e.first) || gone(e.second); });
    std::erase_if(b.bad, [&](const auto& u) { return gone(u.off) || gone(u.cause); });
    std::erase_if(b.blocks, [&](const Block& bl) { return gone(bl.Open) || gone(bl.Close); });
  }
  auto at = [&](int64_t& x) {
    if (x >= end) x += d;
  };
  // Pairs by their first: before the edit only the partner may lie after it, from the
  // edit on both do. Written without branches so that the loops run as vector code.
  const auto after =
      std::lower_bound(b.partner.begin(), b.partner.end(), std::pair{end, INT64_MIN});
  for (auto it = b.partner.begin(); it != after; ++it) it->second += it->second >= end ? d : 0;
  for (auto it = after; it != b.partner.end(); ++it) {
    it->first += d;
    it->second += it->second >= end ? d : 0;
  }
  for (auto& u : b.bad) at(u.off), (u.cause != bracketIndex::kAtEnd ? at(u.cause) : void());
  for (Block& bl : b.blocks) {
    if (bl.Open >= end) bl.Open += d, bl.Line0 += dl;
    if (bl.Close >= end) bl.Close += d, bl.Line1 += dl;
  }
  for (auto& o : b.nodes) {
    if (o.off >= end)
      o.off += d, o.line += dl;
    else if (o.off >= off)
      o.off = -1;
  }
  const auto slot = b.top.begin() + ptrdiff_t(a + 1);
  if (k > r)
    b.top.insert(slot, size_t(k - r), -1);
  else if (k < r)
    b.top.erase(slot, slot + ptrdiff_t(r - k));
}

namespace {

bool codeSameStack(const std::vector<Doc::bracketIndex::opener>& nodes, int32_t x, int32_t y) {
  for (; x != y; x = nodes[size_t(x)].parent, y = nodes[size_t(y)].parent) {
    if (x < 0 || y < 0) return false;
    const auto &p = nodes[size_t(x)], &q = nodes[size_t(y)];
    if (p.off < 0 || p.off != q.off || p.line != q.line || p.ch != q.ch || p.depth != q.depth || p.level != q.level)
      return false;
  }
  return true;
}

}  // namespace

// Whether the re-scan found exactly what closers in the scanned lines had found before (an
// edit that changes no bracket, as most typing does): then the lists, which the merge would
// rewrite whole, stay as they are. Sorts the new findings as the merge wants them.
namespace {

template <class Inside>
bool codeSameFindings(Doc::bracketIndex& b, Inside inside, int64_t lo, int64_t hi) {
  std::sort(b.newPartner.begin(), b.newPartner.end());
  std::sort(b.newBad.begin(), b.newBad.end(), [](const auto& x, const auto& y) { return x.off < y.off; });
  std::sort(b.newBlocks.begin(), b.newBlocks.end(), [](const Block& x, const Block& y) { return x.Open < y.Open; });
  // Pairs: each closer in the scanned lines is the first of one entry (and the second of
  // its mirror), so comparing the closer-first entries there compares both.
  auto it = std::lower_bound(b.partner.begin(), b.partner.end(), std::pair{lo, INT64_MIN});
  auto nu = b.newPartner.begin();
  for (; it != b.partner.end() && it->first < hi; ++it) {
    if (it->second > it->first) continue;
    while (nu != b.newPartner.end() && nu->second > nu->first) ++nu;
    if (nu == b.newPartner.end() || *nu != *it) return false;
    ++nu;
  }
  while (nu != b.newPartner.end() && nu->second > nu->first) ++nu;
  if (nu != b.newPartner.end()) return false;
  auto same = [&](const auto& old, const auto& add, auto found, auto eq) {
    auto a = add.begin();
    for (const auto& e : old) {
      if (!found(e)) continue;
      if (a == add.end() || !eq(*a, e)) return false;
      ++a;
    }
    return a == add.end();
  };
  return same(
             b.bad, b.newBad, [&](const auto& u) { return inside(u.cause); },
             [](const auto& x, const auto& y) { return x.off == y.off && x.cause == y.cause; }) &&
         same(
             b.blocks, b.newBlocks, [&](const Block& bl) { return inside(bl.Close); },
             [](const Block& x, const Block& y) { return x == y; });
}

}  // namespace

// Re-scans from line from: past line last, it stops at the first line whose stack of open
// brackets is the one recorded there; what the scanned lines held is replaced.
void Doc::scanBrackets(int64_t from, int64_t last) {
  bracketIndex& b = *br_;
  b.newPartner.clear();
  b.newBad.clear();
  b.newBlocks.clear();
  const int64_t n = Lines();
  int32_t cur = b.top[size_t(from)];
  int64_t i = from;
  for (; i < n; ++i) {
    if (i > last && codeSameStack(b.nodes, cur, b.top[size_t(i)])) break;
    b.top[size_t(i)] = cur;
    scratch_.clear();
    LineBytes(i, scratch_);
    b.brs.clear();
    highlight::Walk(scratch_, states_[size_t(i)], &b.brs);
    const int64_t start = LineStart(i);
    for (const auto& bp : b.brs) {
      const int64_t p = start + bp.Off;
      if (bp.Open) {
        b.nodes.push_back({p, i, bp.Ch, bp.Depth, codeIndentLevel(scratch_), cur});
        cur = int32_t(b.nodes.size() - 1);
        continue;
      }
      int32_t j = cur;
      while (j >= 0 && codeCloserOf(b.nodes[size_t(j)].ch) != bp.Ch) j = b.nodes[size_t(j)].parent;
      if (j < 0) {
        b.newBad.push_back({p, p});
        continue;
      }
      for (int32_t q = cur; q != j; q = b.nodes[size_t(q)].parent) b.newBad.push_back({b.nodes[size_t(q)].off, p});
      const auto o = b.nodes[size_t(j)];
      cur = o.parent;
      b.newPartner.emplace_back(o.off, p);
      b.newPartner.emplace_back(p, o.off);
      if (o.ch == '{') b.newBlocks.push_back(Block{o.off, p, o.line, i, o.level, o.depth});
    }
  }
  const bool atEnd = i == n;
  if (atEnd)
    for (int32_t q = cur; q >= 0; q = b.nodes[size_t(q)].parent)
      b.newBad.push_back({b.nodes[size_t(q)].off, bracketIndex::kAtEnd});
  // What was found by closers in the scanned lines (and, at the end, by the end) goes.
  const int64_t lo = LineStart(from), hi = atEnd ? bracketIndex::kAtEnd : LineStart(i);
  auto inside = [&](int64_t x) { return x >= lo && (x < hi || atEnd); };
  if (codeSameFindings(b, inside, lo, hi)) return;
  std::erase_if(b.partner, [&](const auto& e) { return inside(std::max(e.first, e.second)); });
  std::erase_if(b.bad, [&](const auto& u) { return inside(u.cause); });
  std::erase_if(b.blocks, [&](const Block& bl) { return inside(bl.Close); });
  auto mergeIn = [](auto& into, auto& add, auto less) {
    std::sort(add.begin(), add.end(), less);
    const auto mid = into.insert(into.end(), add.begin(), add.end());
    std::inplace_merge(into.begin(), mid, into.end(), less);
  };
  mergeIn(b.partner, b.newPartner, std::less<>{});
  mergeIn(b.bad, b.newBad, [](const auto& x, const auto& y) { return x.off < y.off; });
  mergeIn(b.blocks, b.newBlocks, [](const Block& x, const Block& y) { return x.Open < y.Open; });
}

namespace {

bool codeIsUnmatched(const std::vector<Doc::bracketIndex::unmatched>& bad, int64_t off) {
  auto it = std::lower_bound(bad.begin(), bad.end(), off, [](const auto& u, int64_t x) { return u.off < x; });
  return it != bad.end() && it->off == off;
}

}  // namespace

bool Doc::Unmatched(int64_t off) { return codeIsUnmatched(brackets().bad, off); }

BracketHit Doc::BracketAt(int64_t off) {
  bracketIndex& b = brackets();
  for (int64_t q : {off, off - 1}) {
    auto it = std::lower_bound(b.partner.begin(), b.partner.end(), std::pair{q, INT64_MIN});
    if (it != b.partner.end() && it->first == q) return {q, it->second, BracketMatched};
  }
  for (int64_t q : {off, off - 1})
    if (codeIsUnmatched(b.bad, q)) return {q, -1, BracketUnmatched};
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
