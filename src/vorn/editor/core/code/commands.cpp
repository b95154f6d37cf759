// The editing vocabulary of the code document: typing, paste, cut, new lines with
// indentation, deletion, indenting, comments, replace-all, line operations and caret
// motion. Single replacements go through edit (and its grouping rule); commands that
// change several places run in one batch.
#include <algorithm>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/code/internal.hpp"

namespace vorn::editor::core::code {

namespace strs = vorn::core::strs;

namespace {

bool codeIsWord(char32_t r) { return r == U'_' || strs::IsLetter(r) || strs::IsDigit(r); }
bool codeIsSpace(char32_t r) { return strs::IsSpace(r); }
// Defined as whatever is left over, so the word moves below always find a run to step across.
bool codeIsPunct(char32_t r) { return !codeIsWord(r) && !codeIsSpace(r); }
bool codeBlank(char c) { return c == ' ' || c == '\t'; }

size_t codeLeading(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && codeBlank(s[i])) ++i;
  return i;
}

}  // namespace

std::pair<int64_t, int64_t> Doc::lineRange() const {
  auto [lo, hi] = Sel.Range();
  const int64_t first = idx_.Line(lo);
  int64_t last = idx_.Line(hi);
  if (!Sel.Empty() && last > first && hi == idx_.Offset(last)) --last;
  return {first, last};
}

// The break after the last line stays outside, and the head ends up at the end whichever way the
// selection ran.
void Doc::wholeLines(int64_t first, int64_t last) { Sel = {LineStart(first), LineEnd(last)}; }

void Doc::Type(std::string_view text) {
  const std::string t = Normalize(text);
  if (t.empty()) return;
  auto [lo, hi] = Sel.Range();
  // Only one byte typed at a bare caret counts as typing; longer text or a replaced selection is a
  // plain edit.
  const Kind kind = Sel.Empty() && t.size() == 1 ? GroupTyping : GroupPlain;
  // A closing brace typed after nothing but indentation moves out one level. Lowering lo widens
  // the replaced range over the last tab, so two tabs and "}" become one tab and "}".
  if (t == "}" && Sel.Empty()) {
    std::string before;
    const int64_t ls = LineStart(Line(lo));
    buf_.Slice(ls, lo - ls, before);
    if (!before.empty() && before.back() == '\t' && codeLeading(before) == before.size()) --lo;
  }
  const int64_t caret = lo + int64_t(t.size());
  edit(kind, lo, hi - lo, t, {caret, caret});
}

void Doc::Paste(std::string_view text) {
  Type(text);
  seal();
}

std::string Doc::Cut() {
  std::string s = Selected();
  if (s.empty()) return s;
  auto [lo, hi] = Sel.Range();
  edit(GroupPlain, lo, hi - lo, "", {lo, lo});
  return s;
}

void Doc::Newline() {
  auto [lo, hi] = Sel.Range();
  const int64_t line = Line(lo);
  std::string l;
  LineBytes(line, l);
  const size_t c = size_t(lo - LineStart(line));
  // Limited to the part left of the caret: a break after the first of two leading tabs carries
  // over one tab, not two.
  const std::string indent = l.substr(0, std::min(codeLeading(l), c));
  std::string_view before = std::string_view(l).substr(0, c);
  while (!before.empty() && codeBlank(before.back())) before.remove_suffix(1);
  std::string text = "\n" + indent;
  // The caret's place is fixed before any closing line is added. Between "{" and "}" the text
  // becomes a break, a tab and another break, and the caret stays on the indented middle line.
  size_t caretLen = text.size();
  if (!before.empty() && before.back() == '{') {
    text += '\t';
    caretLen = text.size();
    std::string next;
    // Looks behind the selection, because the selection is about to be replaced. At the end of the
    // text nothing is read and next stays empty.
    buf_.Slice(hi, 1, next);
    if (next == "}") text += "\n" + indent;
  }
  const int64_t caret = lo + int64_t(caretLen);
  edit(GroupPlain, lo, hi - lo, text, {caret, caret});
}

void Doc::Delete(bool forward, bool word) {
  // A selection is removed as it is; direction and word then make no difference.
  if (!Sel.Empty()) {
    auto [lo, hi] = Sel.Range();
    edit(GroupDeleting, lo, hi - lo, "", {lo, lo});
    return;
  }
  const int64_t c = Sel.Head;
  if (!forward) {
    if (c == 0) return;
    const int64_t p = prevPos(c, word);
    edit(GroupDeleting, p, c - p, "", {p, p});
  } else {
    if (c >= Len()) return;
    const int64_t q = nextPos(c, word);
    edit(GroupDeleting, c, q - c, "", {c, c});
  }
}

void Doc::Indent() {
  auto [first, last] = lineRange();
  const bool empty = Sel.Empty();
  openBatch();
  // A tab adds no line, so the line numbers stay valid through the batch while each start is
  // looked up anew.
  for (int64_t l = first; l <= last; ++l) change(LineStart(l), 0, "\t");
  if (!empty) wholeLines(first, last);
  commit();
}

void Doc::Unindent() {
  auto [first, last] = lineRange();
  const bool empty = Sel.Empty();
  openBatch();
  std::string l;
  for (int64_t i = first; i <= last; ++i) {
    l.clear();
    LineBytes(i, l);
    int64_t k = 0;
    // Takes one tab or up to four spaces: six leading spaces lose four, two lose both.
    if (!l.empty() && l[0] == '\t')
      k = 1;
    else
      while (k < 4 && k < int64_t(l.size()) && l[size_t(k)] == ' ') ++k;
    if (k > 0) change(LineStart(i), k, "");
  }
  if (!empty) wholeLines(first, last);
  commit();
}

void Doc::ToggleComment() {
  auto [first, last] = lineRange();
  // The first pass only decides. Blank lines are skipped in both passes, and a single uncommented
  // line makes all the others gain a marker: "// a" and "b" become "// // a" and "// b", which the
  // next toggle turns back.
  bool any = false, all = true;
  std::string l;
  for (int64_t i = first; i <= last; ++i) {
    l.clear();
    LineBytes(i, l);
    const size_t ws = codeLeading(l);
    if (ws == l.size()) continue;
    any = true;
    std::string_view rest = std::string_view(l).substr(ws);
    if (!(rest.size() > 1 && rest.starts_with("//"))) all = false;
  }
  if (!any) return;
  const bool empty = Sel.Empty();
  openBatch();
  for (int64_t i = first; i <= last; ++i) {
    l.clear();
    LineBytes(i, l);
    const size_t ws = codeLeading(l);
    if (ws == l.size()) continue;
    const int64_t pos = LineStart(i) + int64_t(ws);
    std::string_view rest = std::string_view(l).substr(ws);
    // One space after the slashes goes with them, so "// x" loses three bytes and "//x" two.
    if (all)
      change(pos, rest.size() > 2 && rest[2] == ' ' ? 3 : 2, "");
    else
      change(pos, 0, "// ");
  }
  if (!empty) wholeLines(first, last);
  commit();
}

int64_t Doc::ReplaceAll(std::string_view query, std::string_view replacement, search::Options opt) {
  const std::vector<int64_t> found = search::All(Bytes(), query, opt);
  if (found.empty()) return 0;
  openBatch();
  // Runs from the last match to the first, so a replacement of another length does not shift the
  // offsets still to be used. Each match is taken to be as many bytes long as the query.
  for (size_t i = found.size(); i-- > 0;) change(found[i], int64_t(query.size()), replacement);
  commit();
  return int64_t(found.size());
}

void Doc::DuplicateLines() {
  auto [first, last] = lineRange();
  const int64_t start = LineStart(first), end = LineEnd(last);
  // The copy starts with the break and goes in after the last line, so this also works where the
  // text has no final line break.
  std::string text = "\n";
  buf_.Slice(start, end - start, text);
  const Selection was = Sel;
  openBatch();
  change(end, 0, text);
  // The length of the lines plus the break: duplicating "ab" gives 3, and a caret at 1 moves to 4,
  // the same column in the lower copy.
  const int64_t d = end - start + 1;
  Sel = {was.Anchor + d, was.Head + d};
  commit();
}

void Doc::DeleteLines() {
  auto [first, last] = lineRange();
  int64_t start = LineStart(first), end = LineEnd(last);
  // One line break goes with the lines: the one after them or, at the end of the text, the one
  // before. When all lines are deleted there is neither, and an empty text remains.
  if (end < Len())
    ++end;
  else if (start > 0)
    --start;
  // The column must be read before the change. The line is clamped afterwards, since deleting the
  // last lines leaves fewer than first.
  const int64_t col = LineCol(Sel.Head).second;
  openBatch();
  change(start, end - start, "");
  const int64_t at = Offset(std::min(first, Lines() - 1), col);
  Sel = {at, at};
  commit();
}

// Only the sign of delta counts; the block trades places with one neighbouring line.
void Doc::ShiftLines(int64_t delta) {
  auto [first, last] = lineRange();
  if ((delta < 0 && first == 0) || (delta > 0 && last == Lines() - 1) || delta == 0) return;
  const int64_t start = LineStart(first), end = LineEnd(last);
  std::string b;
  buf_.Slice(start, end - start, b);
  const Selection was = Sel;
  openBatch();
  int64_t d;
  if (delta < 0) {
    const int64_t p = LineStart(first - 1);
    // The block and its neighbour are rewritten in one change with the break between them, so the
    // length stays the same. Moving "bb" up in "a\nbb" gives "bb\na" and d = -2.
    std::string text = b + "\n";
    buf_.Slice(p, start - 1 - p, text);
    change(p, end - p, text);
    d = p - start;
  } else {
    const int64_t q = LineEnd(last + 1);
    std::string text;
    buf_.Slice(end + 1, q - end - 1, text);
    text += '\n';
    text += b;
    change(start, q - start, text);
    d = q - end;
  }
  Sel = {was.Anchor + d, was.Head + d};
  commit();
}

int64_t Doc::prevPos(int64_t pos, bool word) const {
  const int64_t ls = LineStart(Line(pos));
  // At a line start the step goes over the break only, even for a word move.
  if (pos == ls) return std::max<int64_t>(pos - 1, 0);
  std::string s;
  buf_.Slice(ls, pos - ls, s);
  std::string_view v = s;
  if (!word) return pos - strs::DecodeLastRune(v).size;
  auto back = [&](auto pred) {
    while (!v.empty()) {
      const strs::Rune r = strs::DecodeLastRune(v);
      if (!pred(r.r)) break;
      v.remove_suffix(size_t(r.size));
    }
  };
  // Blanks are skipped first, then one run of word or punctuation characters: from the end of
  // "foo.bar  " the result lies before "bar".
  back(codeIsSpace);
  if (v.empty()) return ls;
  if (codeIsWord(strs::DecodeLastRune(v).r))
    back(codeIsWord);
  else
    back(codeIsPunct);
  return ls + int64_t(v.size());
}

int64_t Doc::nextPos(int64_t pos, bool word) const {
  const int64_t le = LineEnd(Line(pos));
  if (pos >= le) return std::min(pos + 1, Len());
  std::string s;
  buf_.Slice(pos, le - pos, s);
  std::string_view v = s;
  if (!word) return pos + strs::DecodeRune(v).size;
  auto forward = [&](auto pred) {
    while (!v.empty()) {
      const strs::Rune r = strs::DecodeRune(v);
      if (!pred(r.r)) break;
      v.remove_prefix(size_t(r.size));
    }
  };
  // The mirror of prevPos, so it stops at the end of a run and not at the start of the next: from
  // the start of "  foo.bar" it lands after "foo".
  forward(codeIsSpace);
  if (v.empty()) return le;
  if (codeIsWord(strs::DecodeRune(v).r))
    forward(codeIsWord);
  else
    forward(codeIsPunct);
  return le - int64_t(v.size());
}

void Doc::Move(Dir dir, bool word, bool extend) {
  int64_t c = Sel.Head;
  // Stays -1 for horizontal moves, which makes the next vertical move take its column afresh.
  int64_t goal = -1;
  switch (dir) {
    case DirLeft:
      // Without extend, a selection collapses to its left edge and the caret goes no further;
      // DirRight does the same with the right edge.
      if (!extend && !Sel.Empty())
        c = Sel.Range().first;
      else if (c > 0)
        c = prevPos(c, word);
      break;
    case DirRight:
      if (!extend && !Sel.Empty())
        c = Sel.Range().second;
      else if (c < Len())
        c = nextPos(c, word);
      break;
    case DirUp:
    case DirDown: {
      auto [line, col] = LineCol(c);
      // Keeps the column in which the vertical motion began, so passing through a short line does
      // not lose it.
      goal = goal_ != -1 ? goal_ : col;
      if (dir == DirUp)
        c = line == 0 ? 0 : Offset(line - 1, goal);
      else
        c = line == Lines() - 1 ? Len() : Offset(line + 1, goal);
      break;
    }
    case DirHome: {
      const int64_t line = Line(c);
      std::string l;
      LineBytes(line, l);
      const int64_t d = LineStart(line) + int64_t(codeLeading(l));
      // Goes to the first character after the indentation and, if already there, to the line
      // start.
      c = c == d ? LineStart(line) : d;
      break;
    }
    case DirEnd: c = LineEnd(Line(c)); break;
    case DirDocStart: c = 0; break;
    case DirDocEnd: c = Len(); break;
    default: break;
  }
  c = std::clamp<int64_t>(c, 0, Len());
  Sel.Head = c;
  if (!extend) Sel.Anchor = c;
  goal_ = goal;
  seal();
}

void Doc::MoveLines(int64_t delta, bool extend) {
  auto [line, col] = LineCol(Sel.Head);
  // Shares goal_ with Move, so single steps and larger jumps can be mixed without losing the
  // column.
  const int64_t goal = goal_ != -1 ? goal_ : col;
  const int64_t c = std::clamp<int64_t>(Offset(line + delta, goal), 0, Len());
  Sel.Head = c;
  if (!extend) Sel.Anchor = c;
  goal_ = goal;
  seal();
}

void Doc::SelectWord(int64_t pos) {
  pos = std::clamp<int64_t>(pos, 0, Len());
  const int64_t line = Line(pos);
  const int64_t ls = LineStart(line), le = LineEnd(line);
  std::string s;
  buf_.Slice(ls, le - ls, s);
  std::string_view v = s;
  // Grows both ways from pos but never past the line. A position just after a word selects that
  // word; one with no word character on either side gives an empty selection.
  size_t a = size_t(pos - ls), b = a;
  while (a > 0) {
    const strs::Rune r = strs::DecodeLastRune(v.substr(0, a));
    if (!codeIsWord(r.r)) break;
    a -= size_t(r.size);
  }
  while (b < v.size()) {
    const strs::Rune r = strs::DecodeRune(v.substr(b));
    if (!codeIsWord(r.r)) break;
    b += size_t(r.size);
  }
  Sel = {ls + int64_t(a), ls + int64_t(b)};
  goal_ = -1;
  seal();
}

}  // namespace vorn::editor::core::code
