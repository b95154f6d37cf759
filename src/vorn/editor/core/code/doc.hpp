// The text model behind every code view: a piece table with its line index, the
// highlighter state at the start of every line, a lazily built bracket index, a
// selection, a revision with a log of recent edits (to map positions computed on older
// texts), an undo history whose entries group related edits, the hash of the saved text,
// and an optional volatile byte state that shares the history.
//
// Rules:
// 1. Every change of the text goes through apply, which updates the table, the index, the
//    revision, the edit log and the line states together; nothing else writes them.
// 2. The revision grows by exactly one per apply and per change of the volatile bytes.
// 3. Offsets are bytes; public operations clamp what they are given, apply and change do
//    not (their callers pass ranges inside the text).
// 4. A batch (a multi-change command) is opened and committed within one call.
// 5. Only the editor's main thread uses a Doc; nothing locks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/code/buffer/buffer.hpp"
#include "vorn/editor/core/code/highlight/highlight.hpp"
#include "vorn/editor/core/code/lines/lines.hpp"
#include "vorn/editor/core/code/search/search.hpp"

namespace vorn::editor::core::code {

struct Selection {
  int64_t Anchor = 0;
  int64_t Head = 0;
  std::pair<int64_t, int64_t> Range() const { return Anchor <= Head ? std::pair{Anchor, Head} : std::pair{Head, Anchor}; }
  bool Empty() const { return Anchor == Head; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// The kind of an undo group: only typing and deleting groups take in further edits.
enum Kind : uint8_t { GroupPlain = 0, GroupTyping = 1, GroupDeleting = 2 };

enum BracketState : uint8_t { BracketNone = 0, BracketMatched = 1, BracketUnmatched = 2 };

// One brace block.
struct Block {
  int64_t Open = 0;   // offset of the "{"
  int64_t Close = 0;  // offset of the matching "}"
  int64_t Line0 = 0;
  int64_t Line1 = 0;
  int64_t Level = 0;  // indentation level of the line of the "{" (tabs to multiples of 4, /4)
  int64_t Depth = 0;  // bracket nesting depth of the "{"
  friend bool operator==(const Block&, const Block&) = default;
};

// Caret motions.
enum Dir : uint8_t { DirLeft, DirRight, DirUp, DirDown, DirHome, DirEnd, DirDocStart, DirDocEnd };

// A cancellation context for the long journal operations: Err is absent while the work
// may go on, and the error to return once it was cancelled.
class Context {
 public:
  virtual ~Context() = default;
  virtual vorn::core::errs::Error Err() const = 0;
};

// A context cancelled by a call; its error reads "context canceled".
class CancelContext final : public Context {
 public:
  void Cancel() { cancelled_ = true; }
  vorn::core::errs::Error Err() const override;

 private:
  bool cancelled_ = false;
};

// Volatile bytes: absent and empty both count as empty, and a copy keeps the difference.
using VolatileBytes = std::optional<std::string>;

struct Mapped {
  int64_t Start = 0;
  int64_t End = 0;
  bool Ok = false;
};

struct BracketHit {
  int64_t Pos = 0;
  int64_t Partner = 0;
  BracketState State = BracketNone;
};

class Doc {
 public:
  // A monotonic clock in nanoseconds; the undo grouping times edits with it.
  using Clock = int64_t (*)();
  static int64_t SystemNow();

  // Line ends normalised, one base piece, every line's start state computed, marked saved.
  explicit Doc(std::string_view text = {});
  ~Doc();
  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  bool GLSL = false;  // highlight as GLSL instead of the script language
  Selection Sel;      // Head is the caret
  Clock Now = &SystemNow;

  // ---- reading
  uint64_t Rev() const { return rev_; }
  int64_t Len() const { return buf_.Len(); }
  int64_t Lines() const { return idx_.Count(); }
  int64_t Cursor() const { return Sel.Head; }
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  std::string Bytes() const { return buf_.Bytes(); }
  void Slice(int64_t pos, int64_t n, std::string& dst) const { buf_.Slice(pos, n, dst); }
  int64_t LineStart(int64_t line) const { return idx_.Offset(line); }
  int64_t LineEnd(int64_t line) const { return idx_.End(line); }
  // The clamped line's bytes without its line feed, appended to dst.
  void LineBytes(int64_t line, std::string& dst) const;
  int64_t Line(int64_t off) const;
  // Line and column (code points, an invalid byte counting one) of the clamped offset.
  std::pair<int64_t, int64_t> LineCol(int64_t off) const;
  // The offset of a column (code points) on the clamped line, at most the line end.
  int64_t Offset(int64_t line, int64_t column) const;

  // ---- saved state
  // Dirty compares with the saved text only where edits since the save landed (and only
  // when the lengths agree), so asking after every keystroke costs the edited bytes, not
  // the whole text.
  void MarkSaved();
  void SetSaved(std::string_view text);
  bool Dirty();

  // ---- selection (each seals the newest undo group and clears the goal column)
  void SetCursor(int64_t pos, bool extend);
  void Select(int64_t anchor, int64_t head);
  void SelectAll();
  std::string Selected() const;

  // ---- changes that record history
  void Replace(int64_t off, int64_t n, std::string_view text);
  void ReplaceSelection(std::string_view text);
  // Ranges are [start, end) pairs inside the text, ascending and disjoint; one undo step.
  int64_t ReplaceRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges, const std::vector<std::string>& texts);
  void ReplaceSnapshot(std::string_view text, bool coalesce);
  bool Undo();
  bool Redo();

  // ---- positions across revisions
  Mapped MapSpan(uint64_t rev, int64_t start, int64_t end) const;
  std::pair<int64_t, bool> Map(uint64_t rev, int64_t pos) const;
  std::pair<int64_t, bool> Unmap(uint64_t rev, int64_t pos) const;

  // ---- line states and brackets
  highlight::State LineState(int64_t line) const;
  // Highlights one line (LineBytes(i) started in LineState(i)) as script or GLSL.
  highlight::State Highlight(std::string_view line, highlight::State st, std::vector<highlight::Span>& dst) const;
  bool Unmatched(int64_t off);
  BracketHit BracketAt(int64_t off);
  std::pair<Block, bool> BlockAt(int64_t off);
  const std::vector<Block>& Guides();

  // ---- volatile state and recovery journal
  vorn::core::errs::Status AttachVolatile();
  // A copy of the volatile bytes and whether a state is attached.
  std::pair<VolatileBytes, bool> Volatile() const;
  bool VolatileDirty() const;
  bool HasVolatileHistory() const;
  // Replaces the volatile bytes as one undoable step; rev is the revision the caller's
  // change was based on.
  vorn::core::errs::Result<bool> ReplaceVolatile(uint64_t rev, const VolatileBytes& data);
  // The self-checking journal of the whole editing state; saved is the file's text as
  // last saved.
  vorn::core::errs::Result<std::string> EncodeVolatileJournal(const Context* ctx, std::string_view saved) const;
  // Hands every state reachable by undo and redo to visit (fresh copies of both).
  using Visit = vorn::core::errs::Status (*)(void* user, std::string_view text, const VolatileBytes& vol);
  vorn::core::errs::Status ValidateVolatileStates(const Context* ctx, Visit visit, void* user) const;

  // ---- editing commands and caret motion
  void Type(std::string_view text);
  void Paste(std::string_view text);
  std::string Cut();
  void Newline();
  void Delete(bool forward, bool word);
  void Indent();
  void Unindent();
  void ToggleComment();
  int64_t ReplaceAll(std::string_view query, std::string_view replacement, search::Options opt);
  void DuplicateLines();
  void DeleteLines();
  void ShiftLines(int64_t delta);
  void Move(Dir dir, bool word, bool extend);
  void MoveLines(int64_t delta, bool extend);
  void SelectWord(int64_t pos);

  // The invariants: table and index agree, one state per line, the selection in the text.
  vorn::core::errs::Status Validate() const;

  // Internal records, public so the journal code in other files of the package sees them.
  struct record {
    int64_t off = 0;
    std::string removed;
    std::string inserted;
  };
  struct group {
    Kind kind = GroupPlain;
    int64_t at = 0;
    std::vector<record> recs;
    Selection before, after;
    bool sealed = false;
    bool snapshot = false;
    bool isVolatile = false;
    VolatileBytes volatileBefore, volatileAfter;
  };
  struct editEntry {
    uint64_t rev;
    int64_t off, n, ins;
  };
  struct bracketIndex;
  struct volatileState;

 private:
  std::string apply(int64_t off, int64_t n, std::string_view inserted);
  void edit(Kind kind, int64_t off, int64_t n, std::string_view text, Selection sel);
  void push(Kind kind, int64_t off, std::string removed, std::string inserted, Selection before, Selection after);
  void seal();
  void openBatch();
  void change(int64_t off, int64_t n, std::string_view text);
  void commit();
  void logEdit(int64_t off, int64_t n, int64_t ins);
  uint64_t contentHash();
  void widenUnsaved(int64_t off, int64_t n, int64_t ins);
  void initStates();
  // Both return the last line whose bytes or start state may have changed.
  int64_t spliceStates(int64_t line, int64_t removed, int64_t inserted);
  int64_t restate(int64_t from, int64_t until);
  bracketIndex& brackets();
  void moveBrackets(int64_t off, int64_t n, int64_t ins, int64_t line, int64_t removedLines, int64_t insertedLines);
  void scanBrackets(int64_t from, int64_t last);
  void trimUndo();
  int64_t prevPos(int64_t pos, bool word) const;
  int64_t nextPos(int64_t pos, bool word) const;
  std::pair<int64_t, int64_t> lineRange() const;
  void wholeLines(int64_t first, int64_t last);
  void volatileStep(VolatileBytes to);

  buffer::Table buf_;
  lines::Index idx_;
  std::vector<highlight::State> states_;
  std::deque<editEntry> log_;
  std::unique_ptr<bracketIndex> br_;
  int64_t goal_ = -1;
  std::deque<group> undo_;
  std::vector<group> redo_;
  std::optional<group> batch_;
  std::unique_ptr<volatileState> volatile_;
  uint64_t rev_ = 0;
  uint64_t saved_ = 0;
  // The saved text, and the range of the current text outside which it still equals the
  // saved text (before the range byte for byte, after it aligned from the end); empty
  // when unsavedLo_ > unsavedHi_.
  std::string savedText_;
  int64_t unsavedLo_ = 1, unsavedHi_ = 0;
  uint64_t dirtyRev_ = UINT64_MAX;
  bool dirty_ = false;
  uint64_t hash_ = 0;
  bool hashed_ = false;
  uint64_t hashRev_ = 0;
  std::string scratch_;
};

// Line-end normalisation: CR LF becomes LF, then every other CR becomes LF.
std::string Normalize(std::string_view text);
// FNV-1a 64 of a byte string.
uint64_t Fnv64(std::string_view data, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace vorn::editor::core::code
