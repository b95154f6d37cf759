// The rich text dialect: blocks from lines, inline spans from block text.
#include <algorithm>
#include <limits>

#include "vorn/core/strs/strs.hpp"
#include "vorn/ui/richtext/richtext.hpp"

namespace vorn::ui::richtext {

namespace strs = vorn::core::strs;

namespace {

// Removes white space by code point from both ends and returns a view into the same storage, so
// the argument's text must outlive the result.
std::string_view rtTrim(std::string_view s) {
  while (!s.empty()) {
    const strs::Rune r = strs::DecodeRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_prefix(size_t(std::max(r.size, 1)));
  }
  while (!s.empty()) {
    const strs::Rune r = strs::DecodeLastRune(s);
    if (!strs::IsSpace(r.r)) break;
    s.remove_suffix(size_t(std::max(r.size, 1)));
  }
  return s;
}

// ASCII only: a byte of an accented letter does not count as part of a word.
bool rtWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// For each position, the next position at or after it holding what is looked for (n when
// none), so every test of the inline reader is constant time and a text full of "[" or "`"
// without partners costs one pass, not one scan per marker.
void rtNextTable(std::string_view s, std::vector<uint32_t>& out, bool (*at)(std::string_view, size_t)) {
  // The extra last entry lets callers look up the position just past the end, which reads as none.
  // For "a`b`" the backtick table is 1, 1, 3, 3, 4.
  out.assign(s.size() + 1, uint32_t(s.size()));
  for (size_t i = s.size(); i-- > 0;) out[i] = at(s, i) ? uint32_t(i) : out[i + 1];
}

// Reads one text from left to right. Literal characters collect in pending, and flush must run
// before strong, emph or the output changes, or they would take on the wrong style. Strong wins
// when both flags are set.
struct rtInline {
  std::string_view s;
  std::string_view target;
  std::vector<Span>& out;
  std::vector<uint32_t> mid, close, tick;
  std::string pending;
  bool strong = false, emph = false;

  // Joins text to the previous span when style and target agree, so "**b****c**" gives one strong
  // span "bc".
  void emit(std::string_view text, Style st) {
    if (!out.empty() && out.back().Style == st && out.back().Target == target) {
      out.back().Text.append(text);
      return;
    }
    out.push_back(Span{std::string(text), st, std::string(target)});
  }
  void flush() {
    if (pending.empty()) return;
    emit(pending, strong ? StyleStrong : (emph ? StyleEmphasis : StylePlain));
    pending.clear();
  }
  // The "](" and ")" of a link or image whose "[" is at i: their positions, or none.
  bool linkParts(size_t i, size_t& m, size_t& c) const {
    // Takes the first "](" after the bracket and the first ")" after that, so a destination cannot
    // contain a closing parenthesis. In "[a](b)" m is 2 and c is 5.
    m = mid[std::min(i + 1, s.size())];
    if (m >= s.size()) return false;
    c = close[std::min(m + 2, s.size())];
    return c < s.size();
  }
  void run() {
    rtNextTable(s, mid, [](std::string_view t, size_t i) { return t[i] == ']' && i + 1 < t.size() && t[i + 1] == '('; });
    rtNextTable(s, close, [](std::string_view t, size_t i) { return t[i] == ')'; });
    rtNextTable(s, tick, [](std::string_view t, size_t i) { return t[i] == '`'; });
    static constexpr std::string_view escapable = "\\`*_[]()#|<>-!";
    size_t i = 0;
    while (i < s.size()) {
      const char ch = s[i];
      // A backslash before any other character is kept as text, so "C:\dir" stays as written.
      if (ch == '\\' && i + 1 < s.size() && escapable.find(s[i + 1]) != std::string_view::npos) {
        pending += s[i + 1];
        i += 2;
        continue;
      }
      if (ch == '`') {
        // Code is copied verbatim up to the next backtick, without escapes or emphasis. A backtick
        // without a partner is literal, and an empty pair yields nothing.
        const size_t e = tick[i + 1];
        if (e >= s.size()) {
          pending += ch;
          ++i;
          continue;
        }
        flush();
        if (e > i + 1) emit(s.substr(i + 1, e - i - 1), StyleCode);
        i = e + 1;
        continue;
      }
      if (ch == '!' && i + 1 < s.size() && s[i + 1] == '[') {
        size_t m = 0, c = 0;
        // An image is dropped together with its alternative text. If it is incomplete, the "!" is
        // literal and the bracket is read in the next round.
        if (linkParts(i + 1, m, c)) {
          i = c + 1;
          continue;
        }
        pending += ch;
        ++i;
        continue;
      }
      if (ch == '[') {
        size_t m = 0, c = 0;
        if (linkParts(i, m, c)) {
          flush();
          const std::string_view text = s.substr(i + 1, m - i - 1);
          const std::string_view dest = s.substr(m + 2, c - m - 2);
          // The link text is read afresh, so emphasis opened outside does not carry into it. It
          // ends before the first "](", so it cannot hold another link and the recursion goes one
          // level deep.
          std::vector<Span> inner = inlineSpans(text, dest);
          for (Span& sp : inner)
            if (!sp.Text.empty()) {
              const std::string_view saved = target;
              target = dest;
              emit(sp.Text, sp.Style);
              target = saved;
            }
          i = c + 1;
          continue;
        }
        pending += ch;
        ++i;
        continue;
      }
      // Must be tested before the single star. It toggles whatever surrounds it, and an unclosed
      // pair lasts until the end of this text.
      if (ch == '*' && i + 1 < s.size() && s[i + 1] == '*') {
        flush();
        strong = !strong;
        i += 2;
        continue;
      }
      // Opening needs a following character that is not a space, and for "_" also no word
      // character before it, so "2 * 3" and "snake_case" stay literal. Closing needs no space
      // before the marker. Both characters share one flag, so either can close the other.
      if (ch == '*' || ch == '_') {
        bool toggle = false;
        if (emph) {
          toggle = i > 0 && s[i - 1] != ' ';
        } else {
          toggle = i + 1 < s.size() && s[i + 1] != ' ' && (ch == '*' || i == 0 || !rtWordByte(s[i - 1]));
        }
        if (toggle) {
          flush();
          emph = !emph;
        } else {
          pending += ch;
        }
        ++i;
        continue;
      }
      pending += ch;
      ++i;
    }
    flush();
  }
};

}  // namespace

std::vector<Span> inlineSpans(std::string_view text, std::string_view target) {
  std::vector<Span> out;
  rtInline r{text, target, out, {}, {}, {}, {}};
  r.run();
  return out;
}

// Looks for the word "run" after the first word, which is the language: "lua run" is runnable,
// "run" alone is not. Indented code has no info and so is not runnable.
bool Block::Runnable() const {
  if (Kind != KindCode) return false;
  std::string_view s = Info;
  bool first = true;
  while (!s.empty()) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    size_t e = 0;
    while (e < s.size() && s[e] != ' ' && s[e] != '\t') ++e;
    if (e == 0) break;
    if (!first && s.substr(0, e) == "run") return true;
    first = false;
    s.remove_prefix(e);
  }
  return false;
}

// Expects trimmed text. "## Title" gives 2 and "Title"; "#Title", a lone "#" and seven or more
// marks are not headings.
std::optional<std::pair<int, std::string_view>> heading(std::string_view t) {
  int n = 0;
  while (size_t(n) < t.size() && t[size_t(n)] == '#') ++n;
  if (n < 1 || n > 6 || size_t(n) >= t.size() || t[size_t(n)] != ' ') return std::nullopt;
  return std::pair{n, rtTrim(t.substr(size_t(n) + 1))};
}

// Takes the untrimmed line, since the indentation sets the level: a tab counts 4, a space 1, and
// two columns make a level, so four spaces give level 2. Unordered items have ordinal 0.
std::optional<listMatch> listItem(std::string_view l) {
  int indent = 0;
  size_t i = 0;
  while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) {
    indent += l[i] == '\t' ? 4 : 1;
    ++i;
  }
  if (i >= l.size()) return std::nullopt;
  const char c = l[i];
  if ((c == '-' || c == '*' || c == '+') && i + 1 < l.size() && l[i + 1] == ' ')
    return listMatch{indent / 2, 0, rtTrim(l.substr(i + 2))};
  size_t j = i;
  while (j < l.size() && l[j] >= '0' && l[j] <= '9') ++j;
  if (j == i || j + 1 >= l.size() || (l[j] != '.' && l[j] != ')') || l[j + 1] != ' ') return std::nullopt;
  int64_t ord = 0;
  for (size_t k = i; k < j; ++k) {
    const int d = l[k] - '0';
    // Tested before multiplying, so a number too long for 64 bits stops at the maximum instead of
    // overflowing.
    if (ord > (std::numeric_limits<int64_t>::max() - d) / 10) {
      ord = std::numeric_limits<int64_t>::max();
      break;
    }
    ord = ord * 10 + d;
  }
  return listMatch{indent / 2, ord, rtTrim(l.substr(j + 2))};
}

// Drops one outer bar on each side, so "|a|b|" gives "a" and "b", and an empty text gives one
// empty cell. Bars between backticks do not split. The backticks stay in the cell, because
// inlineSpans reads them later.
std::vector<std::string> cells(std::string_view t) {
  if (!t.empty() && t.front() == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string> out;
  std::string cur;
  bool code = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
      cur += '|';
      ++i;
    } else if (c == '`') {
      code = !code;
      cur += c;
    } else if (c == '|' && !code) {
      out.emplace_back(rtTrim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.emplace_back(rtTrim(cur));
  return out;
}

// Needs at least one dash and allows nothing but dashes, bars, colons and blanks. Colons are
// accepted, but no alignment is kept.
bool separatorRow(std::string_view t) {
  bool dash = false;
  for (char c : t) {
    if (c == '-') dash = true;
    else if (c != '|' && c != ':' && c != ' ' && c != '\t') return false;
  }
  return dash;
}

namespace {
bool rtFence(std::string_view t) { return t.starts_with("```"); }
bool rtRule(std::string_view t) {
  if (t.size() < 3) return false;
  const char c = t[0];
  if (c != '*' && c != '-' && c != '_') return false;
  return std::all_of(t.begin(), t.end(), [c](char x) { return x == c || x == ' '; });
}
}  // namespace

std::vector<Block> Parse(std::string_view text) {
  std::vector<std::string_view> lines;
  // The lines are views into this string when line ends were converted, so it has to live until
  // parsing is done.
  std::string normalized;
  if (text.find("\r\n") != std::string_view::npos) {
    normalized.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalized += text[i];
    text = normalized;
  }
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<Block> out;
  std::optional<Block> open;
  std::vector<std::string_view> texts;
  // Joins the collected lines with spaces before reading the inline markers, so a link or emphasis
  // can continue over a line end. Does nothing when no block is open.
  auto close = [&] {
    if (!open) return;
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) joined += ' ';
      joined.append(texts[i]);
    }
    open->Spans = inlineSpans(joined, "");
    out.push_back(std::move(*open));
    open.reset();
    texts.clear();
  };
  auto openBlock = [&](Kind k, std::string_view first) {
    close();
    open.emplace();
    open->Kind = k;
    texts.push_back(first);
  };
  size_t i = 0;
  while (i < lines.size()) {
    const std::string_view L = lines[i];
    const std::string_view T = rtTrim(L);
    // Indented code starts only when no block is open. Right after a list item, "    - x" is a
    // nested item; after a blank line it is code.
    if ((L.starts_with("\t") || L.starts_with("    ")) && !open && !T.empty()) {
      Block b;
      b.Kind = KindCode;
      while (i < lines.size()) {
        const std::string_view l = lines[i];
        if (l.starts_with("\t"))
          b.Lines.emplace_back(l.substr(1));
        else if (l.starts_with("    "))
          b.Lines.emplace_back(l.substr(4));
        else if (rtTrim(l).empty())
          b.Lines.emplace_back();
        else
          break;
        ++i;
      }
      while (!b.Lines.empty() && rtTrim(b.Lines.back()).empty()) b.Lines.pop_back();
      out.push_back(std::move(b));
      continue;
    }
    if (auto h = heading(T)) {
      close();
      Block b;
      b.Kind = KindHeading;
      b.Level = h->first;
      b.Spans = inlineSpans(h->second, "");
      out.push_back(std::move(b));
      ++i;
      continue;
    }
    if (auto li = listItem(L)) {
      openBlock(KindListItem, li->text);
      open->Level = li->level;
      open->Ordinal = li->ordinal;
      ++i;
      continue;
    }
    if (rtFence(T)) {
      close();
      Block b;
      b.Kind = KindCode;
      // The whole info text is kept for Runnable, and its first word becomes the language. The
      // lines up to the closing fence are stored untrimmed, and a block without one runs to the
      // end of the text.
      b.Info = std::string(rtTrim(T.substr(3)));
      const size_t sp = b.Info.find_first_of(" \t");
      b.Lang = b.Info.substr(0, sp);
      ++i;
      while (i < lines.size() && !rtFence(rtTrim(lines[i]))) b.Lines.emplace_back(lines[i++]);
      if (i < lines.size()) ++i;
      out.push_back(std::move(b));
      continue;
    }
    // Under an open block, "---" is read as more of its text. "- - -" does not get this far,
    // because listItem has already taken it as an item.
    if (rtRule(T) && !open) {
      Block b;
      b.Kind = KindRule;
      out.push_back(std::move(b));
      ++i;
      continue;
    }
    if (T.starts_with("|")) {
      close();
      Block b;
      b.Kind = KindTable;
      while (i < lines.size() && rtTrim(lines[i]).starts_with("|")) {
        const std::string_view row = rtTrim(lines[i]);
        if (separatorRow(row)) {
          // A separator is not stored as a row. Coming right after the first row, it makes that
          // row the header: "|a|b|", "|-|-|", "|1|2|" gives two rows with Header set.
          b.Header = b.Rows.size() == 1;
        } else {
          std::vector<std::vector<Span>> cellsOut;
          for (const std::string& cell : cells(row)) cellsOut.push_back(inlineSpans(cell, ""));
          b.Rows.push_back(std::move(cellsOut));
        }
        ++i;
      }
      out.push_back(std::move(b));
      continue;
    }
    if (T.starts_with(">")) {
      const std::string_view q = rtTrim(T.substr(1));
      // Consecutive quote lines form one block, and the marker is removed from each before they
      // are joined.
      if (open && open->Kind == KindQuote)
        texts.push_back(q);
      else
        openBlock(KindQuote, q);
      ++i;
      continue;
    }
    if (!T.empty()) {
      // A plain line continues whatever is open, be it a paragraph, a list item or a quote. A
      // blank line ends that block.
      if (open)
        texts.push_back(T);
      else
        openBlock(KindParagraph, T);
      ++i;
      continue;
    }
    close();
    ++i;
  }
  // The last block may end with the text instead of a blank line and would be lost without this
  // call.
  close();
  return out;
}

}  // namespace vorn::ui::richtext
