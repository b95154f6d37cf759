/*
 * Keeps the sorted offsets of the line starts, the first of them 0, so a text has one more line
 * than it has line feeds. Lookups by line read the list directly and lookups by offset search it.
 * Edit patches the list and the length together, so edits must be reported in the order they were
 * made for later answers to hold.
 */
#include "vorn/editor/core/code/lines/lines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vorn/core/check/check.hpp"

namespace vorn::editor::core::code::lines {

Index::Index(std::string_view text) : starts_{0}, length_(int64_t(text.size())) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* f = std::memchr(p, '\n', size_t(end - p));
    if (f == nullptr) break;
    p = static_cast<const char*>(f) + 1;
    starts_.push_back(int64_t(p - text.data()));
  }
}

int64_t Index::Offset(int64_t line) const { return starts_[size_t(std::clamp<int64_t>(line, 0, Count() - 1))]; }

int64_t Index::End(int64_t line) const {
  const int64_t l = std::clamp<int64_t>(line, 0, Count() - 1);
  return l + 1 < Count() ? starts_[size_t(l + 1)] - 1 : length_;
}

int64_t Index::Line(int64_t off) const {
  off = std::max<int64_t>(off, 0);
  auto it = std::upper_bound(starts_.begin(), starts_.end(), off);
  // off isn't negative and the first start is 0, so the search passes at least one entry and the
  // result is 0 or more.
  return int64_t(it - starts_.begin()) - 1;
}

void Index::Edit(int64_t off, int64_t n, std::string_view inserted) {
  const int64_t d = int64_t(inserted.size());
  // A start s comes from the line feed at s - 1, so the starts in (off, off + n] lose theirs,
  // while one equal to off stays. For a\nb\nc with starts 0, 2 and 4, replacing 3 bytes at 1 gives
  // lo 1 and hi 3.
  const size_t lo = size_t(std::upper_bound(starts_.begin(), starts_.end(), off) - starts_.begin());
  const size_t hi = size_t(std::upper_bound(starts_.begin(), starts_.end(), off + n) - starts_.begin());
  if (d != n)
    for (size_t i = hi; i < starts_.size(); ++i) starts_[i] += d - n;
  // The line starts the inserted bytes bring, in place of those the removed bytes held.
  size_t count = 0;
  for (char c : inserted) count += c == '\n';
  const size_t removed = hi - lo;
  if (count > removed)
    starts_.insert(starts_.begin() + ptrdiff_t(hi), count - removed, 0);
  else if (count < removed)
    starts_.erase(starts_.begin() + ptrdiff_t(lo + count), starts_.begin() + ptrdiff_t(hi));
  size_t at = lo;
  for (size_t j = 0; j < inserted.size(); ++j)
    if (inserted[j] == '\n') starts_[at++] = off + int64_t(j) + 1;
  length_ += d - n;
  VORN_ASSERT(starts_.front() == 0 && starts_.back() <= length_, "line index out of step with its edit");
}

bool Index::Validate() const {
  if (starts_.empty() || starts_[0] != 0) return false;
  for (size_t i = 1; i < starts_.size(); ++i)
    if (starts_[i] <= starts_[i - 1] || starts_[i] > length_) return false;
  return true;
}

}  // namespace vorn::editor::core::code::lines
