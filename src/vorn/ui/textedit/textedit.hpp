// The editing model behind every text field: code points with a caret, a selection
// anchor, an input-method composition, a bounded undo history of whole-text snapshots
// (consecutive typing or deleting merges into one step) and a revision counter.
// Positions are code-point indices from 0 to Len().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::ui::textedit {

enum Dir : int8_t { DirLeft = 0, DirRight = 1, DirHome = 2, DirEnd = 3 };

class Buffer {
 public:
  bool Multiline = false;
  int64_t MaxLen = 0;        // 0 or less: no limit
  int64_t HistoryLimit = 0;  // 0 or less: 64

  std::string String() const;
  // Appends the text as UTF-8 to out (no allocation once out has room).
  void AppendTo(std::string& out) const;
  std::span<const char32_t> Runes() const { return runes_; }
  int64_t Len() const { return int64_t(runes_.size()); }
  uint64_t Revision() const { return rev_; }
  int64_t Cursor() const { return cursor_; }
  int64_t Anchor() const { return anchor_; }
  std::pair<int64_t, int64_t> Selection() const {
    return cursor_ < anchor_ ? std::pair{cursor_, anchor_} : std::pair{anchor_, cursor_};
  }
  bool HasSelection() const { return anchor_ != cursor_; }
  std::span<const char32_t> CompositionRunes() const { return comp_; }
  int64_t CompositionCursor() const { return compCursor_; }
  // How many undo snapshots are kept now.
  int64_t HistoryLen() const { return int64_t(history_.size()); }

  void Set(std::string_view text);
  void SetCursor(int64_t pos, bool extend);
  void SelectAll();
  void Move(Dir d, bool word, bool extend);
  void Insert(std::string_view text);
  bool Delete(Dir d, bool word);
  std::string Copy() const;
  std::string Cut();
  bool Undo();
  void Composition(std::string_view text, int64_t caret);

  int64_t wordLeft(int64_t i) const;
  int64_t wordRight(int64_t i) const;

 private:
  enum op : uint8_t { opNone = 0, opType = 1, opDelete = 2, opOther = 3 };
  struct snapshot {
    std::vector<char32_t> runes;
    int64_t cursor = 0;
    int64_t anchor = 0;
  };
  void snap(op k);
  void deleteSelection();
  void sanitize(std::string_view text);

  std::vector<char32_t> runes_;
  int64_t cursor_ = 0;
  int64_t anchor_ = 0;
  std::vector<char32_t> comp_;
  int64_t compCursor_ = 0;
  std::vector<snapshot> history_;
  op last_ = opNone;
  uint64_t rev_ = 0;
  std::vector<char32_t> scratch_;  // sanitised text of the insert in progress
};

// Decodes UTF-8 into code points (an invalid byte gives U+FFFD), replacing out's content.
void DecodeInto(std::string_view s, std::vector<char32_t>& out);

}  // namespace vorn::ui::textedit
