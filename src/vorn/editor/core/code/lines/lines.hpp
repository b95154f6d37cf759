// The line index of a code document: the offset at which every line starts, patched in
// place from each edit (a binary search, a shift of the following entries and a scan of
// the inserted bytes), never rebuilt from the text. Lines end at a line feed alone.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::editor::core::code::lines {

class Index {
 public:
  Index() : starts_{0} {}
  // One scan of the text.
  explicit Index(std::string_view text);

  int64_t Count() const { return int64_t(starts_.size()); }
  int64_t Len() const { return length_; }
  // The start of a line, the line clamped to [0, Count() - 1].
  int64_t Offset(int64_t line) const;
  // The end of the clamped line without its line feed.
  int64_t End(int64_t line) const;
  // The line holding off; a negative offset is line 0, one past the end the last line.
  int64_t Line(int64_t off) const;
  // The n bytes at off were replaced by inserted; off and n lie in the old text.
  void Edit(int64_t off, int64_t n, std::string_view inserted);

  const std::vector<int64_t>& Starts() const { return starts_; }
  bool Validate() const;

 private:
  std::vector<int64_t> starts_;
  int64_t length_ = 0;
};

}  // namespace vorn::editor::core::code::lines
