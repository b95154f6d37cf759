// The piece table that holds a code document's text: the original bytes, an append-only
// buffer of inserted bytes, and the list of ranges (pieces) whose concatenation is the
// text. Edits cost time in the number of pieces, never in the text length.
//
// Rules:
// 1. Offsets are byte offsets into the whole text; out-of-range positions and counts are
//    clamped, never an error.
// 2. No piece is ever empty. Typing at the end of the newest added piece grows that piece
//    instead of adding one.
// 3. The add buffer only grows; memory of removed text comes back only when the table
//    compacts itself, which it does once it holds more than kMaxPieces pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::core::code::buffer {

class Table {
 public:
  static constexpr size_t kMaxPieces = 2048;

  Table() = default;
  explicit Table(std::string_view text);

  int64_t Len() const { return length_; }
  void Insert(int64_t pos, std::string_view data);
  void Delete(int64_t pos, int64_t n);
  // Appends the bytes of [pos, pos + n) to dst (clamped to the text).
  void Slice(int64_t pos, int64_t n, std::string& dst) const;
  // The whole text in a new string.
  std::string Bytes() const;
  // Rewrites the table as one piece over a fresh copy of the text.
  void Compact();

  // Inspection for tests and invariant checks.
  struct Piece {
    bool add;
    int64_t off;
    int64_t n;
  };
  const std::vector<Piece>& Pieces() const { return pieces_; }
  bool Validate() const;

 private:
  std::string orig_;
  std::string add_;
  std::vector<Piece> pieces_;
  int64_t length_ = 0;
};

}  // namespace vorn::editor::core::code::buffer
