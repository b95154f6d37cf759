/*
 * Edits text held as code points around a caret and an anchor. Edits call snap() to save the whole
 * text before it changes, and last_ holds the kind of the latest action so that a run of typing or
 * of deleting shares one snapshot; moving the caret ends the run. Caret and anchor must stay
 * within 0 and Len(), because erase and insert use them unchecked as iterator offsets. A change to
 * the text also raises rev_.
 */
#include "vorn/ui/textedit/textedit.hpp"

#include <algorithm>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::ui::textedit {

namespace strs = vorn::core::strs;

void DecodeInto(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  while (!s.empty()) {
    const strs::Rune r = strs::DecodeRune(s);
    out.push_back(r.r);
    s.remove_prefix(size_t(std::max(r.size, 1)));
  }
}

namespace {
bool textWordRune(char32_t c) { return c == U'_' || strs::IsLetter(c) || strs::IsDigit(c); }
}  // namespace

void Buffer::AppendTo(std::string& out) const {
  for (char32_t c : runes_) strs::AppendRune(out, c);
}

std::string Buffer::String() const {
  std::string s;
  AppendTo(s);
  return s;
}

// Must be called before the text changes. Past the limit the oldest snapshots go first: with a
// limit of 3, a fourth push drops the first.
void Buffer::snap(op k) {
  history_.push_back(snapshot{runes_, cursor_, anchor_});
  const size_t limit = HistoryLimit > 0 ? size_t(HistoryLimit) : 64;
  if (history_.size() > limit) history_.erase(history_.begin(), history_.begin() + ptrdiff_t(history_.size() - limit));
  last_ = k;
  VORN_ASSERT(history_.size() <= limit, "undo history over its limit");
}

// Takes the text as given, without the filtering or MaxLen of Insert, and cannot be undone because
// the history is emptied.
void Buffer::Set(std::string_view text) {
  DecodeInto(text, runes_);
  cursor_ = anchor_ = Len();
  comp_.clear();
  compCursor_ = 0;
  history_.clear();
  last_ = opNone;
  ++rev_;
}

void Buffer::SetCursor(int64_t pos, bool extend) {
  cursor_ = std::clamp<int64_t>(pos, 0, Len());
  if (!extend) anchor_ = cursor_;
  last_ = opOther;
}

void Buffer::SelectAll() {
  anchor_ = 0;
  cursor_ = Len();
  last_ = opOther;
}

// Skips separators first and the word second, so from 8 in "foo_bar baz" it passes the blank and
// stops at 0.
int64_t Buffer::wordLeft(int64_t i) const {
  i = std::clamp<int64_t>(i, 0, Len());
  while (i > 0 && !textWordRune(runes_[size_t(i - 1)])) --i;
  while (i > 0 && textWordRune(runes_[size_t(i - 1)])) --i;
  return i;
}

int64_t Buffer::wordRight(int64_t i) const {
  i = std::clamp<int64_t>(i, 0, Len());
  while (i < Len() && !textWordRune(runes_[size_t(i)])) ++i;
  while (i < Len() && textWordRune(runes_[size_t(i)])) ++i;
  return i;
}

void Buffer::Move(Dir d, bool word, bool extend) {
  // A plain left or right with a selection collapses it to that edge instead of stepping: with 2
  // to 6 selected, left goes to 2.
  if (!extend && HasSelection() && (d == DirLeft || d == DirRight) && !word) {
    const auto [a, b] = Selection();
    cursor_ = anchor_ = d == DirLeft ? a : b;
    last_ = opOther;
    return;
  }
  int64_t c = cursor_;
  switch (d) {
    case DirLeft: c = word ? wordLeft(c) : c - 1; break;
    case DirRight: c = word ? wordRight(c) : c + 1; break;
    case DirHome: c = 0; break;
    case DirEnd: c = Len(); break;
    default: break;
  }
  cursor_ = std::clamp<int64_t>(c, 0, Len());
  if (!extend) anchor_ = cursor_;
  last_ = opOther;
}

// Takes no snapshot itself, so callers snap first.
void Buffer::deleteSelection() {
  if (!HasSelection()) return;
  const auto [a, b] = Selection();
  runes_.erase(runes_.begin() + a, runes_.begin() + b);
  cursor_ = anchor_ = a;
  ++rev_;
}

void Buffer::sanitize(std::string_view text) {
  // Decoding first and folding CR LF afterwards gives the same result as folding the
  // bytes first: CR and LF are single bytes that never occur inside a sequence.
  DecodeInto(text, scratch_);
  // Compacts in place: w never passes i, so no unread code point is overwritten.
  size_t w = 0;
  for (size_t i = 0; i < scratch_.size(); ++i) {
    char32_t c = scratch_[i];
    if (Multiline) {
      if (c == U'\r') {
        if (i + 1 < scratch_.size() && scratch_[i + 1] == U'\n') continue;  // the LF follows
        c = U'\n';
      }
      if (c == U'\n' || c == U'\t') {
        scratch_[w++] = c;
        continue;
      }
    }
    // A line break gets here only in single-line mode, where CR LF thus becomes two blanks and a
    // tab falls to the control check below.
    if (c == U'\n' || c == U'\r') c = U' ';
    if (c < 32 || c == 127) continue;
    scratch_[w++] = c;
  }
  scratch_.resize(w);
}

void Buffer::Insert(std::string_view text) {
  sanitize(text);
  if (scratch_.empty()) return;
  // One non-blank code point without a selection counts as typing. A blank or a paste is opOther,
  // which snapshots every time, so "ab cd" typed into an empty buffer takes three steps.
  const op k = scratch_.size() == 1 && !strs::IsSpace(scratch_[0]) && !HasSelection() ? opType : opOther;
  if (k == opOther || k != last_) snap(k);
  deleteSelection();
  size_t n = scratch_.size();
  if (MaxLen > 0) {
    // Measured after the selection is gone, so replacing text in a full buffer has room: "abcde"
    // with two selected and MaxLen 5 takes two more.
    const int64_t room = MaxLen - Len();
    if (room <= 0) return;
    n = std::min(n, size_t(room));
  }
  runes_.insert(runes_.begin() + cursor_, scratch_.begin(), scratch_.begin() + ptrdiff_t(n));
  cursor_ += int64_t(n);
  anchor_ = cursor_;
  comp_.clear();
  ++rev_;
}

bool Buffer::Delete(Dir d, bool word) {
  if (HasSelection()) {
    snap(opOther);
    deleteSelection();
    return true;
  }
  int64_t a = 0, b = 0;
  if (d == DirLeft || d == DirHome) {
    if (cursor_ == 0) return false;
    b = cursor_;
    a = d == DirHome ? 0 : (word ? wordLeft(cursor_) : cursor_ - 1);
  } else {
    if (cursor_ == Len()) return false;
    a = cursor_;
    b = d == DirEnd ? Len() : (word ? wordRight(cursor_) : cursor_ + 1);
  }
  if (last_ != opDelete) snap(opDelete);
  runes_.erase(runes_.begin() + a, runes_.begin() + b);
  cursor_ = anchor_ = a;
  ++rev_;
  return true;
}

std::string Buffer::Copy() const {
  std::string s;
  const auto [a, b] = Selection();
  for (int64_t i = a; i < b; ++i) strs::AppendRune(s, runes_[size_t(i)]);
  return s;
}

std::string Buffer::Cut() {
  if (!HasSelection()) return {};
  std::string s = Copy();
  snap(opOther);
  deleteSelection();
  return s;
}

bool Buffer::Undo() {
  if (history_.empty()) return false;
  snapshot& s = history_.back();
  // The swap hands the current text to the snapshot that is dropped below, so there is no redo.
  // Resetting last_ makes the next edit take a snapshot again.
  runes_.swap(s.runes);
  cursor_ = std::clamp<int64_t>(s.cursor, 0, Len());
  anchor_ = std::clamp<int64_t>(s.anchor, 0, Len());
  history_.pop_back();
  last_ = opNone;
  ++rev_;
  return true;
}

// Kept apart from runes_, so it changes neither the text nor rev_.
void Buffer::Composition(std::string_view text, int64_t caret) {
  DecodeInto(text, comp_);
  compCursor_ = std::clamp<int64_t>(caret, 0, int64_t(comp_.size()));
}

}  // namespace vorn::ui::textedit
