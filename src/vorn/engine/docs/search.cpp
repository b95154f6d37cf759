// The documentation search: every entry scored against a query by its ID tail, title,
// keys and search names (and its whole ID at half value), word by word with help from
// its parent when the whole query matches nowhere, ranked best first.
//
// The lowered texts are built once, at the first search of an assembled registry (under
// its guard), into one string, so a ranking reads the registry without writing anything
// and, with a warm scratch, allocates nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;

namespace {

// Spans store offsets because the text may reallocate while it grows, which would invalidate
// pointers. The length is measured after appending, so it holds even if lowering changes the
// number of bytes.
searchSpan srPut(std::string& text, std::string_view s) {
  searchSpan sp{uint32_t(text.size()), 0};
  appendLower(text, s);
  sp.len = uint32_t(text.size() - sp.off);
  return sp;
}

std::string_view srView(const searchIndex& ix, searchSpan sp) { return std::string_view(ix.text).substr(sp.off, sp.len); }

}  // namespace

// Row i describes st.entries[i], and Rank returns that index as the hit, so the rows must be
// rebuilt after entries are added or reordered. byID has to be filled first, as parents are
// resolved through it.
void buildSearch(State& st) {
  searchIndex& ix = st.search;
  ix = searchIndex{};
  ix.rows.reserve(st.entries.size());
  for (const Entry& e : st.entries) {
    searchRow row;
    // The tail is what follows the last dot or slash: "render/Sprite" gives "sprite", and an ID
    // without either is its own tail.
    const size_t cut = e.ID.find_last_of("./");
    row.tail = srPut(ix.text, cut == std::string::npos ? std::string_view(e.ID) : std::string_view(e.ID).substr(cut + 1));
    row.title = srPut(ix.text, e.Title);
    row.id = srPut(ix.text, e.ID);
    row.idLen = uint32_t(e.ID.size());
    // Keys and search names of one entry lie next to each other in ix.names, so a start and a
    // count are enough to find them.
    row.names = uint32_t(ix.names.size());
    for (const auto& k : e.Keys) ix.names.push_back(srPut(ix.text, k));
    for (const auto& n : e.SearchNames) ix.names.push_back(srPut(ix.text, n));
    row.nameCount = uint32_t(ix.names.size() - row.names);
    if (!e.Parent.empty())
      if (auto it = st.byID.find(e.Parent); it != st.byID.end()) row.parent = uint32_t(it->second);
    // The tail is the first text written for this row, so everything from its offset to the end
    // belongs to the row. This must come after the last srPut of the entry, or later names would
    // be missing from the mask and their matches skipped.
    row.bytes.add(std::string_view(ix.text).substr(row.tail.off));
    ix.rows.push_back(row);
  }
}

// Scores candidate c against query t in bands that do not overlap: 1000 for equality, 700 to 799
// for a prefix, 400 to 499 for a match further in, and 1 to 195 for bytes scattered in order. Both
// sides must be lowered already.
int64_t match(std::string_view c, std::string_view t) {
  if (c == t) return 1000;
  if (c.starts_with(t)) return 800 - int64_t(std::min<size_t>(c.size() - t.size(), 100));
  if (t.empty()) return 0;
  if (const size_t p = c.find(t); p != std::string_view::npos) return 500 - int64_t(std::min<size_t>(p, 100));
  // Greedy from the left, each next byte found with memchr.
  size_t first = 0, last = 0, from = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    const void* hit = from < c.size() ? std::memchr(c.data() + from, t[k], c.size() - from) : nullptr;
    if (hit == nullptr) return 0;
    last = size_t(static_cast<const char*>(hit) - c.data());
    if (k == 0) first = last;
    from = last + 1;
  }
  // Gaps cost 5 points per byte: "srr" hits "spriterenderer" at 0, 2 and 6, so the score is 195 -
  // 5 * (6 - 3) = 180. The floor of 1 keeps a very wide match from counting as none.
  return std::max<int64_t>(1, 195 - 5 * (int64_t(last - first) - int64_t(t.size())));
}

namespace {

int64_t srScore(const searchIndex& ix, const searchRow& row, std::string_view t) {
  int64_t best = std::max(match(srView(ix, row.tail), t), match(srView(ix, row.title), t));
  for (uint32_t i = 0; i < row.nameCount; ++i) best = std::max(best, match(srView(ix, ix.names[row.names + i]), t));
  const int64_t whole = match(srView(ix, row.id), t);
  if (whole > 0 && whole / 2 > best) best = whole / 2;
  return best;
}

// Each word must match the row or its parent, and at least one must match the row itself;
// otherwise a query naming only the parent would bring up all its children. A parent's score
// counts half, and the average keeps the sum on the scale of a single match.
int64_t srWords(const searchIndex& ix, const searchRow& row, const std::vector<std::string_view>& words,
                const std::vector<byteMask>& masks) {
  const searchRow* parent = row.parent == UINT32_MAX ? nullptr : &ix.rows[row.parent];
  int64_t sum = 0;
  bool own = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const bool mine = row.bytes.covers(masks[i]);
    if (!mine && (parent == nullptr || !parent->bytes.covers(masks[i]))) return 0;
    int64_t s = mine ? srScore(ix, row, w) : 0;
    if (s > 0) {
      own = true;
    } else if (parent != nullptr && parent->bytes.covers(masks[i])) {
      s = srScore(ix, *parent, w) / 2;
    }
    if (s == 0) return 0;
    sum += s;
  }
  if (!own) return 0;
  return sum / int64_t(words.size());
}

}  // namespace

// The scratch buffers are cleared but keep their capacity, which is what lets repeated calls run
// without allocating. Words holds views into sc.Query, so they last only until the next call with
// the same scratch.
void Registry::Rank(std::string_view query, int64_t limit, SearchScratch& sc) const {
  index();
  const State& st = *st_;
  const searchIndex& ix = st.search;
  sc.Hits.clear();
  sc.Words.clear();
  sc.Query.clear();
  appendLower(sc.Query, trimText(query));
  if (sc.Query.empty()) return;
  const std::string_view t = sc.Query;
  for (size_t i = 0; i < t.size();) {
    while (i < t.size()) {
      // A malformed byte decodes to kRuneError with size 1 and is treated as part of a word, never
      // as a separator.
      const strs::Rune r = strs::DecodeRune(t.substr(i));
      if (!strs::IsSpace(r.r) || (r.r == strs::kRuneError && r.size == 1)) break;
      i += size_t(r.size);
    }
    size_t j = i;
    while (j < t.size()) {
      const strs::Rune r = strs::DecodeRune(t.substr(j));
      if (strs::IsSpace(r.r) && !(r.r == strs::kRuneError && r.size == 1)) break;
      j += size_t(r.size);
    }
    if (j > i) sc.Words.push_back(t.substr(i, j - i));
    i = j;
  }
  byteMask whole;
  whole.add(t);
  sc.Masks.clear();
  for (std::string_view w : sc.Words) {
    byteMask m;
    m.add(w);
    sc.Masks.push_back(m);
  }
  for (size_t i = 0; i < ix.rows.size(); ++i) {
    const searchRow& row = ix.rows[i];
    // The mask test skips scoring for rows that lack some byte of the query. Words are tried one
    // by one only if the whole query scored nothing.
    int64_t s = row.bytes.covers(whole) ? srScore(ix, row, t) : 0;
    if (s == 0 && sc.Words.size() > 1) s = srWords(ix, row, sc.Words, sc.Masks);
    if (s > 0) sc.Hits.push_back(Hit{i, s});
  }
  // Neither sort is stable, so ties are settled by kind rank, then ID length, then the ID itself
  // to keep the order repeatable.
  auto better = [&](const Hit& a, const Hit& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    const Entry& x = st.entries[a.Index];
    const Entry& y = st.entries[b.Index];
    const int rx = kindRank(x.Kind), ry = kindRank(y.Kind);
    if (rx != ry) return rx < ry;
    if (x.ID.size() != y.ID.size()) return x.ID.size() < y.ID.size();
    return x.ID < y.ID;
  };
  // A limit of zero or less means all hits.
  if (limit > 0 && size_t(limit) < sc.Hits.size()) {
    std::partial_sort(sc.Hits.begin(), sc.Hits.begin() + limit, sc.Hits.end(), better);
    sc.Hits.resize(size_t(limit));
  } else {
    std::sort(sc.Hits.begin(), sc.Hits.end(), better);
  }
}

std::vector<Entry> Registry::Search(std::string_view query, int64_t limit) const {
  SearchScratch sc;
  Rank(query, limit, sc);
  std::vector<Entry> out;
  out.reserve(sc.Hits.size());
  for (const Hit& h : sc.Hits) out.push_back(st_->entries[h.Index]);
  return out;
}

}  // namespace vorn::engine::docs
