// Prose utilities of the documentation: the first sentence and the sentence count,
// prose paragraphs of a markdown text, a page's opening paragraph, and the dropping of a
// doc comment's leading repetition of its own name.
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/docs/internal.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;

// Returns the text up to the first mark that ends a sentence: '.', '!' or '?', then a space or
// newline, then an uppercase letter, a digit, a backtick or a star. "Runs at 2.5 m. Then stops."
// gives "Runs at 2.5 m.", as the first dot is followed by a digit and not by a space. Without such
// a mark the whole trimmed text is the sentence.
std::string firstSentence(std::string_view in) {
  const std::string_view s = trimText(in);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '.' && c != '!' && c != '?') continue;
    if (i + 1 == s.size()) return std::string(s);
    if (s[i + 1] != ' ' && s[i + 1] != '\n') continue;
    // A dot two places back marks an abbreviation or an ellipsis: the last dot of "e.g. Jump" does
    // not end the sentence.
    if (c == '.' && i >= 2 && s[i - 2] == '.') continue;
    size_t j = i + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\n')) ++j;
    if (j >= s.size()) continue;
    const strs::Rune r = strs::DecodeRune(s.substr(j));
    if (strs::IsUpper(r.r) || strs::IsDigit(r.r) || r.r == '`' || r.r == '*') return std::string(s.substr(0, i + 1));
  }
  return std::string(s);
}

// Counts by cutting off one first sentence after another. "One. Two. three" counts 2, because the
// lowercase "three" does not start a sentence. The text is trimmed before each cut, so the length
// of the sentence is also its end offset, and a text that is not empty loses at least one byte per
// turn.
int64_t sentences(std::string_view in) {
  std::string_view s = trimText(in);
  int64_t n = 0;
  while (!s.empty()) {
    const size_t len = firstSentence(s).size();
    s = trimText(s.substr(std::min(len, s.size())));
    ++n;
  }
  return n;
}

namespace {

// On success markerEnd is the offset of the item's text: 2 for "- x", 4 for "12. x". The space
// after the dot is required, so a line that begins with "3.5 m" stays prose. On failure markerEnd
// is left as it was.
bool proseListItem(std::string_view t, size_t& markerEnd) {
  if (t.starts_with("- ") || t.starts_with("* ")) {
    markerEnd = 2;
    return true;
  }
  size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i > 0 && t.substr(i).starts_with(". ")) {
    markerEnd = i + 2;
    return true;
  }
  return false;
}

// Inline code spans deleted, then link targets reduced to their closing bracket.
std::string proseText(std::string_view raw) {
  std::string noCode;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '`') {
      const size_t close = raw.find('`', i + 1);
      // An unclosed backtick and the first of an empty pair are copied as plain characters.
      if (close != std::string_view::npos && close > i + 1) {
        i = close + 1;
        continue;
      }
    }
    noCode += raw[i++];
  }
  std::string out;
  for (size_t i = 0; i < noCode.size();) {
    // Runs on the text without code, so brackets inside a code span are not taken for a link. "see
    // [a](b)" becomes "see [a]"; without a closing parenthesis the text stays as written.
    if (noCode[i] == ']' && i + 1 < noCode.size() && noCode[i + 1] == '(') {
      const size_t close = noCode.find(')', i + 2);
      if (close != std::string::npos) {
        out += ']';
        i = close + 1;
        continue;
      }
    }
    out += noCode[i++];
  }
  return out;
}

}  // namespace

std::vector<paragraph> prose(std::string_view markdown) {
  std::vector<paragraph> out;
  std::vector<std::string_view> pending;
  int64_t start = 0;
  std::string first;  // a list item's first line, marker removed
  auto close = [&] {
    if (pending.empty()) return;
    paragraph p;
    for (size_t k = 0; k < pending.size(); ++k) {
      if (k) p.raw += ' ';
      p.raw += pending[k];
    }
    p.text = proseText(p.raw);
    p.line = start;
    out.push_back(std::move(p));
    pending.clear();
  };
  bool fence = false;
  const auto lines = splitLines(markdown);
  std::vector<std::string> items;  // storage for marker-trimmed first lines
  // The pending views point into these strings. Growth would move short strings and leave the
  // views dangling; a line adds at most one item, so this room is enough.
  items.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = trimText(lines[i]);
    // The fence line ends the paragraph before it. A fence that is not closed hides the rest of
    // the text.
    if (t.starts_with("```")) {
      close();
      fence = !fence;
      continue;
    }
    if (fence) continue;
    if (t.empty() || t.starts_with("#") || t.starts_with("|") || t.starts_with("<") || t.starts_with("![")) {
      close();
      continue;
    }
    size_t marker = 0;
    if (proseListItem(t, marker)) {
      close();
      items.push_back(trimMarker(t));
      pending.push_back(items.back());
      start = int64_t(i);
      continue;
    }
    if (pending.empty()) start = int64_t(i);
    // A plain line after a list item continues that item, until a blank line or another block
    // closes it.
    pending.push_back(t);
  }
  // The last paragraph may have no blank line after it.
  close();
  return out;
}

// The space after each paragraph keeps the last word of one from joining the first of the next.
std::string plainProse(std::string_view markdown) {
  std::string out;
  for (const auto& p : prose(markdown)) {
    out += p.text;
    out += ' ';
  }
  return out;
}

// The first line that is not blank, a "# " title or an image decides: if it is prose, its whole
// paragraph is returned; a deeper heading, table, tag, list or fence there means the page has no
// introduction.
std::string intro(std::string_view markdown) {
  for (auto line : splitLines(markdown)) {
    const std::string_view t = trimText(line);
    if (t.starts_with("```")) return {};
    if (t.empty() || t.starts_with("# ") || t.starts_with("![")) continue;
    size_t marker = 0;
    if (t.starts_with("#") || t.starts_with("|") || t.starts_with("<") || proseListItem(t, marker)) return {};
    for (const auto& p : prose(markdown))
      if (p.raw.find(t) != std::string::npos) return p.text;
    return std::string(t);
  }
  return {};
}

// Counts the steps from space to non-space. Code spans are already gone from the introduction, so
// "Call `Jump()` now" has 2 words. A byte that does not decode counts as part of a word.
int64_t IntroWords(std::string_view markdown) {
  const std::string text = intro(markdown);
  int64_t n = 0;
  bool in = false;
  for (size_t i = 0; i < text.size();) {
    const strs::Rune r = strs::DecodeRune(std::string_view(text).substr(i));
    const bool space = strs::IsSpace(r.r) && !(r.r == strs::kRuneError && r.size == 1);
    if (!space && !in) ++n;
    in = !space;
    i += size_t(r.size);
  }
  return n;
}

// Guesses from spelling whether the first word is a verb in the third person: a lowercase start
// and a final "s", but not "ss" or "us". "returns" and "moves," pass; "class" and "status" do not.
bool verb(std::string_view s) {
  std::string_view w = s.substr(0, s.find(' '));
  while (!w.empty() && (w.back() == ',' || w.back() == ';' || w.back() == ':' || w.back() == '.')) w.remove_suffix(1);
  if (w.size() < 2) return false;
  const auto first = static_cast<unsigned char>(w.front());
  // The first byte read as a Latin-1 character.
  return strs::IsLower(char32_t(first)) && w.back() == 's' && !w.ends_with("ss") && !w.ends_with("us");
}

// With the name "Jump", "Jump makes the player rise." becomes "Makes the player rise.", while
// "Jump height in metres." stays, because "height" does not pass as a verb. Dropping the name
// there would lose the subject.
std::string TrimSelf(std::string_view name, std::string_view doc) {
  const std::string_view d = trimText(doc);
  if (!name.empty() && d.starts_with(name) && d.substr(name.size()).starts_with(" ")) {
    std::string_view r = d.substr(name.size());
    while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
    if (!r.empty()) {
      const strs::Rune c = strs::DecodeRune(r);
      if (!(c.r == strs::kRuneError && c.size == 1) && verb(r)) {
        std::string out;
        strs::AppendRune(out, strs::ToUpper(c.r));
        // Continues after the whole first character, which may be several bytes long.
        out += r.substr(size_t(c.size));
        return out;
      }
    }
  }
  return std::string(d);
}

// Puts a space before an uppercase letter that follows a lowercase letter or a digit: "moveSpeed"
// gives "move Speed", and "HTTPServer" stays whole.
std::string spaced(std::string_view name) {
  std::string out;
  char32_t prev = 0;
  bool firstChar = true;
  for (size_t i = 0; i < name.size();) {
    const strs::Rune r = strs::DecodeRune(name.substr(i));
    if (!firstChar && strs::IsUpper(r.r) && (strs::IsLower(prev) || strs::IsDigit(prev))) out += ' ';
    out += name.substr(i, size_t(r.size));
    prev = r.r;
    firstChar = false;
    i += size_t(r.size);
  }
  return out;
}

// Tries the title and the ID's last dotted part, both without "()", then their spaced forms, and
// stops at the first name whose removal changes the body.
void trimSelfDoc(Entry& e) {
  if (e.Kind != Kind::Function && e.Kind != Kind::Field && e.Kind != Kind::Method && e.Kind != Kind::Signal) return;
  auto noParens = [](std::string_view s) { return s.ends_with("()") ? s.substr(0, s.size() - 2) : s; };
  const std::string_view trimmed = trimText(e.Body);
  const size_t dot = e.ID.rfind('.');
  std::string_view base[2] = {noParens(e.Title), {}};
  if (dot != std::string::npos) base[1] = noParens(std::string_view(e.ID).substr(dot + 1));
  // A spaced name begins as its plain name does: a body that begins with neither plain
  // name's first byte keeps its text, and no name needs to be built.
  auto mayBegin = [&](std::string_view n) { return !n.empty() && !trimmed.empty() && trimmed.front() == n.front(); };
  if (!mayBegin(base[0]) && !mayBegin(base[1])) return;
  std::vector<std::string> names{std::string(base[0])};
  if (dot != std::string::npos) names.emplace_back(base[1]);
  // Fixed before the loop, which appends to the same list, so the spaced forms are not themselves
  // spaced again.
  const size_t plain = names.size();
  for (size_t i = 0; i < plain; ++i)
    if (std::string sp = spaced(names[i]); sp != names[i]) names.push_back(std::move(sp));
  for (const auto& n : names) {
    // TrimSelf changes only a text that begins with the name and a space.
    if (n.empty() || !trimmed.starts_with(n) || !trimmed.substr(n.size()).starts_with(" ")) continue;
    std::string r = TrimSelf(n, e.Body);
    if (r != trimmed) {
      // The views of the body end with this assignment, so the function returns at once.
      e.Body = std::move(r);
      return;
    }
  }
}

}  // namespace vorn::engine::docs
