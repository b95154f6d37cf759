/*
 * Keeps two stores: a hash table of distinct texts held in chunks, and a table of file records
 * reached by number or path. Add builds a record with its line-start table and publishes it under
 * the exclusive lock. The queries by number fetch a record through get under a shared lock, then
 * work on it unlocked. LineCol, Offset and Line all rest on that line-start table.
 */
#include "vorn/script/source/source.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vorn/core/strs/strs.hpp"

namespace vorn::script::source {

namespace strs = vorn::core::strs;

namespace {

// FNV-1a: identifiers are short, so a byte loop beats the heavier general hashes.
uint64_t hashBytes(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned type keeps bytes from 0x80 up from sign-extending into the high bits of h.
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

std::string_view Interner::Intern(std::string_view bytes) {
  // Growing before the probe keeps the table at most half full, so the loop below meets an empty
  // slot and ends. With 256 slots and 128 texts, 129 * 2 exceeds 256 and the table doubles, even
  // if the text is already present.
  if (slots_.empty() || (count_ + 1) * 2 > slots_.size()) grow();
  uint64_t h = hashBytes(bytes);
  size_t mask = slots_.size() - 1;
  for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.data == nullptr) {
      s.hash = h;
      s.data = store(bytes);
      s.size = bytes.size();
      ++count_;
      return {s.data, s.size};
    }
    if (s.hash == h && s.size == bytes.size() && std::memcmp(s.data, bytes.data(), bytes.size()) == 0) {
      return {s.data, s.size};
    }
  }
}

// Cuts texts from the current chunk by advancing cur_. A null result would read as an empty slot
// in Intern.
const char* Interner::store(std::string_view bytes) {
  // The empty text still needs a distinct non-null address.
  size_t n = bytes.size() == 0 ? 1 : bytes.size();
  if (n > left_) {
    // A text above 16 KiB gets a chunk of exactly its size. The unused tail of the previous chunk
    // is given up.
    size_t chunk = n > (16u << 10) ? n : (16u << 10);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
    cur_ = chunks_.back().get();
    left_ = chunk;
  }
  char* p = cur_;
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  cur_ += n;
  left_ -= n;
  return p;
}

// Doubling from 256 keeps the size a power of two, which the masks need. The entries are distinct,
// so their saved hashes suffice and no text is compared or moved.
void Interner::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
  size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.data == nullptr) continue;
    size_t i = size_t(s.hash) & mask;
    while (slots_[i].data != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::shared_ptr<Interner> NewInterner() { return std::make_shared<Interner>(); }

namespace {

// Entry 0 is 0; every line feed at j starts a line at j+1.
std::vector<uint32_t> lineStarts(std::string_view src) {
  std::vector<uint32_t> lines;
  lines.reserve(src.size() / 32 + 1);
  lines.push_back(0);
  for (size_t j = 0; j < src.size(); ++j) {
    // A final line feed opens an empty last line: "ab\n" gives starts 0 and 3.
    if (src[j] == '\n') lines.push_back(uint32_t(j + 1));
  }
  return lines;
}

}  // namespace

uint32_t Manager::File::lineEnd(size_t i) const {
  // With i 1-based, lines[i] is the next line's start, so one less is this line's line feed.
  if (i < lines.size()) return lines[i] - 1;
  return uint32_t(src->size());
}

Manager::Manager() : interner_(NewInterner()) {}

std::unique_ptr<Manager> NewManager() { return std::make_unique<Manager>(); }

FileID Manager::Add(std::string path, std::string text) {
  return Add(std::move(path), std::make_shared<const std::string>(std::move(text)));
}

FileID Manager::Add(std::string path, Text text) {
  // A null text becomes an empty one, so readers can dereference src unchecked.
  if (!text) text = std::make_shared<const std::string>();
  // Build the record outside the lock; only the table update is guarded.
  auto f = std::make_shared<File>();
  f->lines = lineStarts(*text);
  f->src = std::move(text);
  f->path = path;
  std::unique_lock lock(mu_);
  if (auto it = byPath_.find(path); it != byPath_.end()) {
    // Readers holding the old record keep it alive; only later lookups see the new one.
    files_[it->second - 1] = std::move(f);
    return it->second;
  }
  files_.push_back(std::move(f));
  // Taken after the push, so the first number is 1 and a record sits at number - 1.
  auto id = FileID(files_.size());
  byPath_.emplace(std::move(path), id);
  return id;
}

std::shared_ptr<const Manager::File> Manager::get(FileID id) const {
  std::shared_lock lock(mu_);
  if (id == 0 || id > files_.size()) return nullptr;
  return files_[id - 1];
}

std::pair<FileID, bool> Manager::Lookup(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto it = byPath_.find(std::string(path));
  if (it == byPath_.end()) return {0, false};
  return {it->second, true};
}

std::string Manager::Path(FileID id) const {
  auto f = get(id);
  return f ? f->path : std::string();
}

Text Manager::Source(FileID id) const {
  auto f = get(id);
  return f ? f->src : nullptr;
}

std::vector<FileID> Manager::Files() const {
  std::shared_lock lock(mu_);
  std::vector<FileID> ids(files_.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = FileID(i + 1);
  return ids;
}

int Manager::LineCount(FileID id) const {
  auto f = get(id);
  return f ? int(f->lines.size()) : 0;
}

std::pair<int, int> Manager::LineCol(FileID id, uint32_t offset) const {
  auto f = get(id);
  if (!f) return {0, 0};
  std::string_view src = *f->src;
  if (offset > src.size()) offset = uint32_t(src.size());
  // The number of line starts at or before the offset.
  auto line = size_t(std::upper_bound(f->lines.begin(), f->lines.end(), offset) - f->lines.begin());
  uint32_t start = f->lines[line - 1];
  // A position inside a multi-byte character reports that character's column.
  while (offset < src.size() && offset > start && (uint8_t(src[offset]) & 0xC0) == 0x80) --offset;
  size_t col = 1;
  size_t i = start;
  // ASCII bytes count one column each; decoding starts at the first other byte. In "abcéx", offset
  // 5 stops this loop at i = 3, col = 4, and the two bytes of é add one, giving column 5.
  while (i < offset && uint8_t(src[i]) < 0x80) {
    ++i;
    ++col;
  }
  if (i < offset) col += strs::RuneCount(src.substr(i, offset - i));
  return {int(line), int(col)};
}

uint32_t Manager::Offset(FileID id, int line, int col) const {
  auto f = get(id);
  if (!f || line < 1) return 0;
  std::string_view src = *f->src;
  if (size_t(line) > f->lines.size()) return uint32_t(src.size());
  uint32_t off = f->lines[line - 1];
  uint32_t end = f->lineEnd(size_t(line));
  // A column below 1 yields the line's start, and one past the end stops at the line feed or the
  // text's end.
  while (col > 1 && off < end) {
    auto r = strs::DecodeRune(src.substr(off));
    // Stepping at least one byte keeps the offset moving.
    off += uint32_t(r.size > 0 ? r.size : 1);
    --col;
  }
  return off;
}

std::string Manager::Line(FileID id, int line) const {
  auto f = get(id);
  if (!f || line < 1 || size_t(line) > f->lines.size()) return {};
  std::string_view src = *f->src;
  uint32_t start = f->lines[line - 1];
  uint32_t end = f->lineEnd(size_t(line));
  std::string_view l = src.substr(start, end - start);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return std::string(l);
}

}  // namespace vorn::script::source
