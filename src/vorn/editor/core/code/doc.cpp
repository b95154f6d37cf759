/*
 * Keeps the text, its line index, the line states and the edit log in step by sending edits, undo
 * and redo through one change routine. Single edits are clamped, applied and pushed to the
 * history, where typing or deleting in quick succession can merge; a batch applies several changes
 * and commits them as one group. Undo and redo replay stored records through the same routine, so
 * they raise the revision instead of going back to an old one. The log carries positions between
 * revisions, and the unsaved range limits how much text the dirty check compares.
 */
#include "vorn/editor/core/code/doc.hpp"

#include <algorithm>
#include <chrono>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/internal.hpp"

namespace vorn::editor::core::code {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using namespace codedetail;

// A CR LF pair gives one line feed because the loop skips the LF after the CR, while a lone CR
// gives its own: "a\r\r\nb" becomes "a\n\nb".
std::string Normalize(std::string_view text) {
  std::string out;
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// The result of one call can be passed as h to the next, so hashing a text in pieces gives the
// same value as hashing it whole. Bytes are read as unsigned so that those from 0x80 up are not
// sign-extended into the xor.
uint64_t Fnv64(std::string_view data, uint64_t h) {
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// A steady clock does not jump when the system time is changed, so such a change cannot split or
// join undo groups.
int64_t Doc::SystemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The bracket index object must exist from the start because apply reads br_->ok. Table and line
// index are built from the same normalised string, so their offsets agree.
Doc::Doc(std::string_view text) : br_(std::make_unique<bracketIndex>()) {
  std::string t = Normalize(text);
  buf_ = buffer::Table(t);
  idx_ = lines::Index(t);
  initStates();
  MarkSaved();
}

// Defined here because the class only forward-declares bracketIndex and volatileState, and
// unique_ptr needs the complete types to destroy them.
Doc::~Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;

// ---- reading ------------------------------------------------------------------------

void Doc::LineBytes(int64_t line, std::string& dst) const {
  const int64_t s = idx_.Offset(line);
  buf_.Slice(s, idx_.End(line) - s, dst);
}

int64_t Doc::Line(int64_t off) const { return idx_.Line(std::clamp<int64_t>(off, 0, Len())); }

std::pair<int64_t, int64_t> Doc::LineCol(int64_t off) const {
  off = std::clamp<int64_t>(off, 0, Len());
  const int64_t line = idx_.Line(off);
  std::string s;
  const int64_t start = idx_.Offset(line);
  buf_.Slice(start, off - start, s);
  return {line, int64_t(strs::RuneCount(s))};
}

// Walks character by character from the line start. A negative column stays at the start, and one
// too large stops at the line end.
int64_t Doc::Offset(int64_t line, int64_t column) const {
  std::string s;
  LineBytes(line, s);
  const int64_t start = idx_.Offset(line);
  size_t at = 0;
  for (int64_t c = 0; c < column && at < s.size(); ++c) at += size_t(strs::DecodeRune(std::string_view(s).substr(at)).size);
  return start + int64_t(at);
}

// ---- saved state --------------------------------------------------------------------

uint64_t Doc::contentHash() {
  // The flag is needed beside the revision: rev_ and hashRev_ both start at 0, so a document never
  // hashed would look cached.
  if (hashed_ && hashRev_ == rev_) return hash_;
  uint64_t h = 0xcbf29ce484222325ull;
  constexpr int64_t chunk = 65536;
  for (int64_t at = 0; at < Len(); at += chunk) {
    scratch_.clear();
    buf_.Slice(at, chunk, scratch_);
    h = Fnv64(scratch_, h);
  }
  hash_ = h;
  hashed_ = true;
  hashRev_ = rev_;
  return h;
}

void Doc::MarkSaved() {
  savedText_ = Bytes();
  saved_ = contentHash();
  unsavedLo_ = 1;
  unsavedHi_ = 0;
  // Saving leaves rev_ unchanged, so the cached answer has to be dropped explicitly.
  dirtyRev_ = UINT64_MAX;
  // The next key then opens a new group, so undo can stop at the saved text.
  seal();
}

void Doc::SetSaved(std::string_view text) {
  savedText_ = Normalize(text);
  saved_ = Fnv64(savedText_);
  // Nothing is known about where the texts agree.
  unsavedLo_ = 0;
  unsavedHi_ = Len();
  dirtyRev_ = UINT64_MAX;
}

// After replacing n bytes at off by ins bytes: the range now also covers the new bytes,
// and its end moves with the text after the edit.
void Doc::widenUnsaved(int64_t off, int64_t n, int64_t ins) {
  if (unsavedLo_ > unsavedHi_) {
    unsavedLo_ = off;
    unsavedHi_ = off + ins;
    return;
  }
  unsavedLo_ = std::min(unsavedLo_, off);
  // With the range 4 to 9, deleting 3 bytes at 12 gives max(9, 15) + 0 - 3 = 12. The range becomes
  // 4 to 12, and the text from 12 on still matches the saved tail.
  unsavedHi_ = std::max(unsavedHi_, off + n) + ins - n;
}

bool Doc::Dirty() {
  // Attached volatile bytes that are not empty decide the answer before the cache is read, so
  // dirty_ speaks of the text alone.
  if (volatile_ && volatile_->current && !volatile_->current->empty()) return true;
  if (dirtyRev_ == rev_) return dirty_;
  // Can be recorded up front because each return below also sets dirty_.
  dirtyRev_ = rev_;
  if (Len() != int64_t(savedText_.size())) return dirty_ = true;
  if (unsavedLo_ > unsavedHi_) return dirty_ = false;
  // Equal lengths: the texts differ at most inside the range; narrow it to the bytes that
  // differ, so the next question compares less.
  const int64_t lo = std::clamp<int64_t>(unsavedLo_, 0, Len()), hi = std::clamp<int64_t>(unsavedHi_, lo, Len());
  scratch_.clear();
  buf_.Slice(lo, hi - lo, scratch_);
  // With equal lengths, head and tail line up at the same offsets, so one pair of bounds serves
  // both texts.
  const std::string_view now(scratch_), was = std::string_view(savedText_).substr(size_t(lo), size_t(hi - lo));
  size_t a = 0, z = now.size();
  while (a < z && now[a] == was[a]) ++a;
  while (z > a && now[z - 1] == was[z - 1]) --z;
  if (a == z) {
    unsavedLo_ = 1;
    unsavedHi_ = 0;
    return dirty_ = false;
  }
  // For saved "abcde" and current "abXde" with the range 0 to 5, a ends at 2 and z at 3, so the
  // range shrinks to 2 to 3.
  unsavedLo_ = lo + int64_t(a);
  unsavedHi_ = lo + int64_t(z);
  return dirty_ = true;
}

// ---- selection ----------------------------------------------------------------------

void Doc::seal() {
  // push only looks at the newest group, so sealing that one is enough to make the next edit start
  // a new step.
  if (!undo_.empty()) undo_.back().sealed = true;
}

void Doc::SetCursor(int64_t pos, bool extend) {
  Sel.Head = std::clamp<int64_t>(pos, 0, Len());
  if (!extend) Sel.Anchor = Sel.Head;
  seal();
  goal_ = -1;
}

void Doc::Select(int64_t anchor, int64_t head) {
  Sel = {std::clamp<int64_t>(anchor, 0, Len()), std::clamp<int64_t>(head, 0, Len())};
  seal();
  goal_ = -1;
}

void Doc::SelectAll() { Select(0, Len()); }

std::string Doc::Selected() const {
  auto [lo, hi] = Sel.Range();
  std::string s;
  buf_.Slice(lo, hi - lo, s);
  return s;
}

// ---- the change primitive and history -----------------------------------------------

void Doc::logEdit(int64_t off, int64_t n, int64_t ins) {
  // The entry carries the revision the edit produced, so apply has to raise rev_ before it logs;
  // MapSpan and Unmap pick entries by that number.
  log_.push_back(editEntry{rev_, off, n, ins});
  while (log_.size() > kMaxLog) log_.pop_front();
}

std::string Doc::apply(int64_t off, int64_t n, std::string_view inserted) {
  // The line and the removed bytes have to be read before the table and the index change.
  const int64_t line = idx_.Line(off);
  std::string removed;
  buf_.Slice(off, n, removed);
  buf_.Delete(off, n);
  buf_.Insert(off, inserted);
  idx_.Edit(off, n, inserted);
  widenUnsaved(off, n, int64_t(inserted.size()));
  ++rev_;
  logEdit(off, n, int64_t(inserted.size()));
  // Line feeds lost and gained tell how many line states to drop and add: replacing "a\nb" by "x"
  // gives r = 1 and k = 0.
  const int64_t r = lineFeeds(removed), k = lineFeeds(inserted);
  const int64_t last = spliceStates(line, r, k);
  if (br_->ok) {
    moveBrackets(off, n, int64_t(inserted.size()), line, r, k);
    scanBrackets(line, last);
  }
  VORN_ASSERT(buf_.Len() == idx_.Len(), "table and line index disagree on the length");
  return removed;
}

void Doc::edit(Kind kind, int64_t off, int64_t n, std::string_view text, Selection sel) {
  const Selection before = Sel;
  off = std::clamp<int64_t>(off, 0, Len());
  n = std::clamp<int64_t>(n, 0, Len() - off);
  std::string inserted(text);
  std::string removed = apply(off, n, inserted);
  Sel = {std::clamp<int64_t>(sel.Anchor, 0, Len()), std::clamp<int64_t>(sel.Head, 0, Len())};
  goal_ = -1;
  push(kind, off, std::move(removed), std::move(inserted), before, Sel);
  VORN_VALIDATE(Validate());
}

void Doc::trimUndo() {
  while (undo_.size() > kMaxUndo) undo_.pop_front();
}

// An edit joins the newest group only if that group is unsealed, of the same kind and recent, and
// the kind is not GroupPlain. Text with a line feed opens its own group, which later keys may
// join. Redo is cleared first, as its records hold offsets for a text that this edit has changed.
void Doc::push(Kind kind, int64_t off, std::string removed, std::string inserted, Selection before, Selection after) {
  redo_.clear();
  const int64_t now = Now();
  if (!undo_.empty() && kind != GroupPlain && inserted.find('\n') == std::string::npos) {
    group& g = undo_.back();
    if (!g.sealed && g.kind == kind && now - g.at < kGroupWindowNs) {
      g.recs.push_back(record{off, std::move(removed), std::move(inserted)});
      // The window restarts with each record, so it limits the pause between two edits, not the
      // length of the whole run.
      g.at = now;
      g.after = after;
      return;
    }
  }
  group g;
  g.kind = kind;
  g.at = now;
  g.recs.push_back(record{off, std::move(removed), std::move(inserted)});
  g.before = before;
  g.after = after;
  undo_.push_back(std::move(g));
  trimUndo();
}

void Doc::openBatch() {
  batch_.emplace();
  batch_->kind = GroupPlain;
  batch_->before = Sel;
}

void Doc::change(int64_t off, int64_t n, std::string_view text) {
  std::string removed = apply(off, n, text);
  batch_->recs.push_back(record{off, std::move(removed), std::string(text)});
  for (int64_t* p : {&Sel.Anchor, &Sel.Head}) {
    // An end inside the replaced bytes falls back to off, and one behind them shifts. Replacing 3
    // bytes at 2 by 1 byte takes 4 to 2 and 5 to 3, while 2 stays.
    if (off < *p) *p = *p < off + n ? off : *p + int64_t(text.size()) - n;
  }
}

void Doc::commit() {
  group g = std::move(*batch_);
  batch_.reset();
  // A batch without changes leaves no history step and keeps redo.
  if (g.recs.empty()) return;
  g.at = Now();
  g.after = Sel;
  g.sealed = true;
  goal_ = -1;
  redo_.clear();
  seal();
  undo_.push_back(std::move(g));
  VORN_VALIDATE(Validate());
}

void Doc::Replace(int64_t off, int64_t n, std::string_view text) {
  // Normalised before the caret is computed, since a CR LF pair shrinks to one byte.
  const std::string t = Normalize(text);
  const int64_t at = std::clamp<int64_t>(off, 0, Len());
  const int64_t caret = at + int64_t(t.size());
  edit(GroupPlain, at, n, t, {caret, caret});
}

void Doc::ReplaceSelection(std::string_view text) {
  const std::string t = Normalize(text);
  auto [lo, hi] = Sel.Range();
  edit(GroupPlain, lo, hi - lo, t, {lo, lo + int64_t(t.size())});
}

int64_t Doc::ReplaceRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges, const std::vector<std::string>& texts) {
  if (ranges.empty() || ranges.size() != texts.size()) return 0;
  openBatch();
  // Applied from the last range to the first, so that a change of length does not move the ranges
  // still to come.
  for (size_t i = ranges.size(); i-- > 0;) change(ranges[i].first, ranges[i].second - ranges[i].first, Normalize(texts[i]));
  commit();
  return int64_t(ranges.size());
}

void Doc::ReplaceSnapshot(std::string_view text, bool coalesce) {
  const std::string t = Normalize(text);
  if (int64_t(t.size()) == Len() && Bytes() == t) return;
  if (coalesce && !undo_.empty() && undo_.back().snapshot && !undo_.back().sealed) {
    group& g = undo_.back();
    apply(0, Len(), t);
    // Only the inserted side is replaced; the record keeps the text removed by the first snapshot,
    // so one undo skips the states between.
    g.recs.front().inserted = t;
    Sel = {Len(), Len()};
    g.after = Sel;
    g.at = Now();
    redo_.clear();
    return;
  }
  Replace(0, Len(), t);
  // Replace pushes a plain group, which never merges, so the newest group is the one just made.
  undo_.back().snapshot = true;
}

bool Doc::Undo() {
  if (undo_.empty()) return false;
  // Checked before the group is popped, so a refusal at the highest revision leaves the history as
  // it was.
  if (undo_.back().isVolatile && rev_ == UINT64_MAX) return false;
  group g = std::move(undo_.back());
  undo_.pop_back();
  if (g.isVolatile) {
    volatile_->current = g.volatileBefore;
    ++rev_;
    // An empty entry moves no position but keeps one log entry per revision, which the size check
    // in MapSpan counts on.
    logEdit(0, 0, 0);
  } else {
    // Newest record first, because its offset refers to the text the earlier records left: typing
    // "ab" is undone at 1, then at 0.
    for (size_t i = g.recs.size(); i-- > 0;) {
      const record& r = g.recs[i];
      apply(r.off, int64_t(r.inserted.size()), r.removed);
    }
  }
  Sel = g.before;
  goal_ = -1;
  // Stays sealed through a later redo, so typing after that redo does not join it.
  g.sealed = true;
  redo_.push_back(std::move(g));
  seal();
  VORN_VALIDATE(Validate());
  return true;
}

bool Doc::Redo() {
  if (redo_.empty()) return false;
  if (redo_.back().isVolatile && rev_ == UINT64_MAX) return false;
  group g = std::move(redo_.back());
  redo_.pop_back();
  if (g.isVolatile) {
    volatile_->current = g.volatileAfter;
    ++rev_;
    logEdit(0, 0, 0);
  } else {
    // Oldest record first, the order in which the offsets were recorded.
    for (const record& r : g.recs) apply(r.off, int64_t(r.removed.size()), r.inserted);
  }
  Sel = g.after;
  goal_ = -1;
  undo_.push_back(std::move(g));
  VORN_VALIDATE(Validate());
  return true;
}

// ---- positions across revisions -----------------------------------------------------

Mapped Doc::MapSpan(uint64_t r, int64_t start, int64_t end) const {
  if (r == rev_) return {start, end, true};
  // Fails for a future revision, or when the log no longer reaches back to r.
  if (r > rev_ || log_.size() < rev_ - r) return {};
  for (const editEntry& e : log_) {
    if (e.rev <= r) continue;
    // A span at or behind the end of the replaced bytes shifts, one that ends at or before the
    // edit stays, and an overlap fails. Inserting 3 bytes at 4 takes position 4 to 7 and fails the
    // span 3 to 6.
    if (start >= e.off + e.n) {
      start += e.ins - e.n;
      end += e.ins - e.n;
    } else if (e.off < end) {
      return {};
    }
  }
  return {start, end, true};
}

std::pair<int64_t, bool> Doc::Map(uint64_t r, int64_t pos) const {
  Mapped m = MapSpan(r, pos, pos);
  return {m.Start, m.Ok};
}

std::pair<int64_t, bool> Doc::Unmap(uint64_t r, int64_t pos) const {
  if (r == rev_) return {pos, true};
  if (r > rev_ || log_.size() < rev_ - r) return {0, false};
  for (auto it = log_.rbegin(); it != log_.rend() && it->rev > r; ++it) {
    // Walking back, a position inside inserted bytes had no place in the older text. After 3 bytes
    // were inserted at 4, 8 goes back to 5 but 5 fails.
    if (pos >= it->off) {
      if (pos < it->off + it->ins) return {0, false};
      pos += it->n - it->ins;
    }
  }
  return {pos, true};
}

errs::Status Doc::Validate() const {
  if (buf_.Len() != idx_.Len()) return std::unexpected(errs::Plain("code document: table and line index lengths differ"));
  if (!buf_.Validate() || !idx_.Validate()) return std::unexpected(errs::Plain("code document: broken table or line index"));
  if (int64_t(states_.size()) != idx_.Count()) return std::unexpected(errs::Plain("code document: line states out of step"));
  if (Sel.Anchor < 0 || Sel.Anchor > Len() || Sel.Head < 0 || Sel.Head > Len())
    return std::unexpected(errs::Plain("code document: selection outside the text"));
  if (log_.size() > kMaxLog) return std::unexpected(errs::Plain("code document: edit log too long"));
  if (unsavedLo_ <= unsavedHi_) {
    // Outside the unsaved range the text is the saved one.
    const int64_t lo = unsavedLo_, hi = unsavedHi_, tail = Len() - hi;
    const int64_t saved = int64_t(savedText_.size());
    std::string head, end;
    // The last two tests make sure that head and tail fit into the saved text without overlapping,
    // so the substr calls below stay in bounds.
    if (lo < 0 || hi > Len() || lo > saved || tail > saved - lo)
      return std::unexpected(errs::Plain("code document: unsaved range outside the text"));
    buf_.Slice(0, lo, head);
    buf_.Slice(hi, tail, end);
    if (std::string_view(savedText_).substr(0, size_t(lo)) != head ||
        std::string_view(savedText_).substr(size_t(saved - tail)) != end)
      return std::unexpected(errs::Plain("code document: text outside the unsaved range differs from the saved text"));
  } else if (savedText_.size() != size_t(Len())) {
    return std::unexpected(errs::Plain("code document: clean but not as long as the saved text"));
  }
  if (br_->ok) {
    const bracketIndex& b = *br_;
    auto byOff = [](const auto& x, const auto& y) { return x.off < y.off; };
    if (int64_t(b.top.size()) != idx_.Count() || b.top[0] != -1 || !std::is_sorted(b.partner.begin(), b.partner.end()) ||
        !std::is_sorted(b.bad.begin(), b.bad.end(), byOff) ||
        !std::is_sorted(b.blocks.begin(), b.blocks.end(), [](const Block& x, const Block& y) { return x.Open < y.Open; }))
      return std::unexpected(errs::Plain("code document: bracket index out of step"));
  }
  return {};
}

}  // namespace vorn::editor::core::code
