/*
 * Edits find the piece under a byte offset by walking the list and adding up lengths, then split,
 * grow or drop list entries while the stored bytes stay where they are. Insert first appends to
 * add_ and then links the new range in; Delete touches only the list. Slice maps offsets back to
 * the two buffers, and Bytes and Compact build on it. Each edit must keep length_ equal to the sum
 * of the pieces, which Validate checks.
 */
#include "vorn/editor/core/code/buffer/buffer.hpp"

#include <algorithm>
#include <cstddef>

#include "vorn/core/check/check.hpp"

namespace vorn::editor::core::code::buffer {

Table::Table(std::string_view text) : orig_(text), length_(int64_t(text.size())) {
  if (length_ > 0) pieces_.push_back(Piece{false, 0, length_});
}

void Table::Insert(int64_t pos, std::string_view data) {
  const int64_t d = int64_t(data.size());
  if (d == 0) return;
  // Taken before the append, so it is the offset at which the new bytes begin.
  const int64_t a = int64_t(add_.size());
  add_.append(data);
  pos = std::clamp<int64_t>(pos, 0, length_);
  size_t i = 0;
  int64_t c = 0, k = 0;
  for (; i < pieces_.size(); ++i) {
    // The strict comparison sends a position on a boundary to the start of the next piece with k
    // at 0. With pieces of 3 and 4 bytes, position 3 gives i = 1 and k = 0; position 5 gives i = 1
    // and k = 2.
    if (c + pieces_[i].n > pos) {
      k = pos - c;
      break;
    }
    c += pieces_[i].n;
  }
  if (k == 0) {
    // Only a piece that ended exactly where add_ ended can grow, because the new bytes directly
    // follow its own.
    if (i > 0 && pieces_[i - 1].add && pieces_[i - 1].off + pieces_[i - 1].n == a)
      pieces_[i - 1].n += d;
    else
      pieces_.insert(pieces_.begin() + ptrdiff_t(i), Piece{true, a, d});
  } else {
    // Copied, because its slot is overwritten next and the insert may move the vector's storage.
    const Piece p = pieces_[i];
    pieces_[i] = Piece{p.add, p.off, k};
    const Piece after[2] = {Piece{true, a, d}, Piece{p.add, p.off + k, p.n - k}};
    pieces_.insert(pieces_.begin() + ptrdiff_t(i) + 1, after, after + 2);
  }
  length_ += d;
  if (pieces_.size() > kMaxPieces) Compact();
  VORN_VALIDATE(Validate());
}

void Table::Delete(int64_t pos, int64_t n) {
  pos = std::clamp<int64_t>(pos, 0, length_);
  n = std::clamp<int64_t>(n, 0, length_ - pos);
  if (n == 0) return;
  const int64_t end = pos + n;
  // Only the pieces that overlap the range change; find them and splice in place.
  size_t first = 0;
  int64_t e = 0;
  while (first < pieces_.size() && e + pieces_[first].n <= pos) e += pieces_[first++].n;
  size_t last = first;
  int64_t g = e;
  // Two slots are enough: only the first touched piece can keep a head and only the last a tail.
  // Deleting 2 to 5 from a piece of 10 keeps both, 0+2 and 5+5.
  Piece keep[2];
  int kept = 0;
  while (last < pieces_.size() && g < end) {
    const Piece& p = pieces_[last];
    const int64_t s = g;
    g += p.n;
    if (s < pos) keep[kept++] = Piece{p.add, p.off, pos - s};
    if (end < g) keep[kept++] = Piece{p.add, p.off + (end - s), g - end};
    ++last;
  }
  pieces_.erase(pieces_.begin() + ptrdiff_t(first), pieces_.begin() + ptrdiff_t(last));
  pieces_.insert(pieces_.begin() + ptrdiff_t(first), keep, keep + kept);
  length_ -= n;
  VORN_VALIDATE(Validate());
}

void Table::Slice(int64_t pos, int64_t n, std::string& dst) const {
  pos = std::clamp<int64_t>(pos, 0, length_);
  n = std::clamp<int64_t>(n, 0, length_ - pos);
  if (n == 0) return;
  const int64_t end = pos + n;
  int64_t c = 0;
  for (const Piece& p : pieces_) {
    if (c >= end) break;
    const int64_t s = std::max(c, pos), t = std::min(c + p.n, end);
    if (s < t) {
      const std::string& b = p.add ? add_ : orig_;
      dst.append(b, size_t(p.off + (s - c)), size_t(t - s));
    }
    c += p.n;
  }
}

std::string Table::Bytes() const {
  std::string out;
  out.reserve(size_t(length_));
  Slice(0, length_, out);
  return out;
}

void Table::Compact() {
  // The text must be gathered before orig_ changes, since the pieces still refer to it.
  std::string text = Bytes();
  orig_ = std::move(text);
  add_ = std::string();
  pieces_.clear();
  if (length_ > 0) pieces_.push_back(Piece{false, 0, length_});
}

bool Table::Validate() const {
  int64_t sum = 0;
  for (const Piece& p : pieces_) {
    if (p.n < 1 || p.off < 0) return false;
    if (p.off + p.n > int64_t(p.add ? add_.size() : orig_.size())) return false;
    sum += p.n;
  }
  return sum == length_;
}

}  // namespace vorn::editor::core::code::buffer
