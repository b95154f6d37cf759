// Text search over the current text of every script: literal, whole-word and pattern
// queries through RE2 (linear time, leftmost-first), matched line by line.
#include <re2/re2.h>

#include <charconv>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/workspace/internal.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::script::workspace {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

struct Regexp::impl {
  explicit impl(const std::string& pattern, const RE2::Options& o) : re(pattern, o) {}
  RE2 re;
  // The same pattern for a whole text at once, "^" and "$" at line ends and never across a
  // line feed: it finds what a search line by line finds. Absent when the query may say
  // otherwise (text anchors, its own flags).
  std::unique_ptr<RE2> lines;
};

Regexp::Regexp(std::unique_ptr<impl> p) : p_(std::move(p)) {}
Regexp::~Regexp() = default;

errs::Result<std::shared_ptr<const Regexp>> Pattern(std::string_view query, GrepOptions opts) {
  std::string text = opts.Regexp ? std::string(query) : RE2::QuoteMeta(re2::StringPiece(query.data(), query.size()));
  if (opts.Word) text = "\\b(?:" + text + ")\\b";
  if (!opts.Case) text = "(?i)" + text;
  RE2::Options o;
  o.set_log_errors(false);
  o.set_longest_match(false);
  auto p = std::make_unique<Regexp::impl>(text, o);
  if (!p->re.ok()) return std::unexpected(errs::New("script.grep", p->re.error()));
  const bool plain = !opts.Regexp || (query.find("\\A") == std::string_view::npos && query.find("\\z") == std::string_view::npos &&
                                      query.find("(?") == std::string_view::npos && query.find("\\C") == std::string_view::npos);
  if (plain) {
    RE2::Options ml = o;
    ml.set_never_nl(true);
    auto lines = std::make_unique<RE2>("(?m)" + text, ml);
    if (lines->ok()) p->lines = std::move(lines);
  }
  return std::shared_ptr<const Regexp>(new Regexp(std::move(p)));
}

namespace wsgrep {

// Every non-empty match of re in text, left to right, none overlapping.
std::vector<Regexp::Span> findAll(const RE2& re, std::string_view text, size_t limit) {
  std::vector<Regexp::Span> out;
  const re2::StringPiece sp(text.data(), text.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= text.size()) {
    // The whole text stays the context, so "^" and "\b" see what lies before pos.
    if (!re.Match(sp, pos, text.size(), RE2::UNANCHORED, &m, 1)) break;
    const size_t start = size_t(m.data() - text.data());
    const size_t end = start + m.size();
    if (end == start) {
      if (start >= text.size()) break;
      pos = start + size_t(std::max(1, strs::DecodeRune(text.substr(start)).size));
      continue;
    }
    out.push_back({start, end});
    if (limit > 0 && out.size() >= limit) break;
    pos = end;
  }
  return out;
}

}  // namespace wsgrep

std::vector<Regexp::Span> Regexp::FindAll(std::string_view text, size_t limit) const {
  return wsgrep::findAll(p_->re, text, limit);
}

std::optional<std::vector<Regexp::Span>> Regexp::FindInLines(std::string_view text, size_t limit) const {
  // A carriage return ends a line's text but not an RE2 line: searched line by line.
  if (!p_->lines || text.find('\r') != std::string_view::npos) return std::nullopt;
  return wsgrep::findAll(*p_->lines, text, limit);
}

namespace wsgrep {

bool templateNameChar(char32_t r) { return r == '_' || strs::IsLetter(r) || strs::IsDigit(r); }

// A group reference after "$": the name ("1", "word") and where the reference ends; the
// longest run of letters, digits and underscores, or a braced name. None when malformed.
std::optional<std::pair<std::string_view, size_t>> templateRef(std::string_view t, size_t at) {
  const bool brace = at < t.size() && t[at] == '{';
  size_t i = brace ? at + 1 : at;
  const size_t from = i;
  while (i < t.size()) {
    strs::Rune r = strs::DecodeRune(t.substr(i));
    if (!templateNameChar(r.r) || (r.r == strs::kRuneError && r.size == 1)) break;
    i += size_t(r.size);
  }
  if (i == from) return std::nullopt;
  std::string_view name = t.substr(from, i - from);
  if (brace) {
    if (i >= t.size() || t[i] != '}') return std::nullopt;
    ++i;
  }
  return std::pair{name, i};
}

// The group number of an all-digit name without leading zeros; -1 otherwise.
int templateGroupNumber(std::string_view name) {
  if (name.size() > 1 && name[0] == '0') return -1;
  int n = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  return ec == std::errc() && p == name.data() + name.size() ? n : -1;
}

}  // namespace wsgrep

std::string Regexp::Expand(std::string_view repl, std::string_view text, Span match) const {
  const int n = 1 + p_->re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  const re2::StringPiece sp(text.data(), text.size());
  // The match is found again, anchored at both ends, for its groups.
  if (!p_->re.Match(sp, match.Start, match.End, RE2::ANCHOR_BOTH, groups.data(), n)) groups.assign(size_t(n), {});
  std::string out;
  for (size_t i = 0; i < repl.size();) {
    if (repl[i] != '$') {
      out += repl[i++];
      continue;
    }
    if (i + 1 < repl.size() && repl[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    auto ref = wsgrep::templateRef(repl, i + 1);
    if (!ref) {
      out += repl[i++];  // a malformed reference is plain text
      continue;
    }
    int g = wsgrep::templateGroupNumber(ref->first);
    if (g < 0) {
      const auto& names = p_->re.NamedCapturingGroups();
      auto it = names.find(std::string(ref->first));
      g = it == names.end() ? -1 : it->second;
    }
    if (g >= 0 && g < n && groups[size_t(g)].data() != nullptr) out.append(groups[size_t(g)].data(), groups[size_t(g)].size());
    i = ref->second;
  }
  return out;
}

std::vector<Regexp::Replacement> Regexp::Replacements(std::string_view text, std::string_view repl, bool expand) const {
  std::vector<Replacement> out;
  for (const Span& m : FindAll(text))
    out.push_back({m.Start, m.End, expand ? Expand(repl, text, m) : std::string(repl)});
  return out;
}

std::vector<Workspace::content> Workspace::contents() const {
  std::lock_guard lk(mu_);
  std::vector<content> out;
  out.reserve(order_.size());
  for (const entry* e : order_)
    if (const source::Text* t = e->text(true)) out.push_back({e->path, *t});
  return out;
}

std::optional<source::Text> Workspace::Source(std::string_view path) const {
  std::string r = rel(path);
  std::lock_guard lk(mu_);
  auto it = files_.find(r);
  if (it == files_.end()) return std::nullopt;
  const source::Text* t = it->second->text(true);
  if (!t) return std::nullopt;
  return *t;
}

errs::Result<GrepResult> Workspace::Grep(std::string_view query, GrepOptions opts, int64_t limit) const {
  GrepResult res;
  if (query.empty()) return res;
  auto re = Pattern(query, opts);
  if (!re) return std::unexpected(re.error());
  const size_t cap = limit > 0 ? size_t(limit) : 0;
  auto add = [&](const content& c, int64_t lineNo, std::string_view line, const std::vector<Regexp::Span>& found) {
    size_t counted = 0;
    int64_t col = 1;
    for (const Regexp::Span& m : found) {
      col += int64_t(strs::RuneCount(line.substr(counted, m.Start - counted)));
      counted = m.Start;
      res.Matches.push_back({c.path, lineNo, col, int64_t(m.Start), int64_t(m.End - m.Start), std::string(line)});
    }
  };
  for (const content& c : contents()) {
    std::string_view src(*c.src);
    const size_t left = cap > 0 ? cap - res.Matches.size() : 0;
    if (auto whole = (*re)->FindInLines(src, left)) {
      // Matches of the whole text, grouped by the line each lies in.
      size_t lineStart = 0;
      int64_t lineNo = 1;
      for (size_t i = 0; i < whole->size();) {
        const size_t at = (*whole)[i].Start;
        for (size_t nl; (nl = src.find('\n', lineStart)) != std::string_view::npos && nl < at; lineStart = nl + 1) ++lineNo;
        const size_t lineEnd = std::min(src.find('\n', lineStart), src.size());
        std::vector<Regexp::Span> inLine;
        for (; i < whole->size() && (*whole)[i].Start < lineEnd; ++i)
          inLine.push_back({(*whole)[i].Start - lineStart, (*whole)[i].End - lineStart});
        add(c, lineNo, src.substr(lineStart, lineEnd - lineStart), inLine);
      }
    } else {
      int64_t lineNo = 0;
      for (size_t start = 0; start <= src.size();) {
        size_t nl = src.find('\n', start);
        const bool last = nl == std::string_view::npos;
        std::string_view line = src.substr(start, (last ? src.size() : nl) - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNo;
        add(c, lineNo, line, (*re)->FindAll(line, cap > 0 ? cap - res.Matches.size() : 0));
        if (cap > 0 && res.Matches.size() >= cap) break;
        if (last) break;
        start = nl + 1;
      }
    }
    if (cap > 0 && res.Matches.size() >= cap) {
      res.Truncated = true;
      return res;
    }
  }
  return res;
}

}  // namespace vorn::script::workspace
