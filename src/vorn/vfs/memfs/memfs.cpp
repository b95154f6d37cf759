/*
 * Serves read-only files out of a shared in-memory map from path to bytes. Opening a path gives a
 * file with its own read position over the map's entry, so no content is copied and the map stays
 * alive while a file is open. Reads move that position, and a remembered rune start lets the last
 * ReadRune be undone until another moving call clears it. Folders are not stored: listings derive
 * them from the sorted paths.
 */
#include "vorn/vfs/memfs/memfs.hpp"

#include <algorithm>
#include <cstring>

#include "vorn/core/strs/strs.hpp"

namespace vorn::vfs::memfs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

// ---- file -------------------------------------------------------------------

int64_t file::Len() const {
  // Seek may leave the position past the end: at 8 in a 5-byte file this gives 0, not -3.
  int64_t n = Size();
  return pos >= n ? 0 : n - pos;
}

errs::Result<size_t> file::Read(std::span<uint8_t> buf) {
  prevRune = -1;
  auto b = bytes();
  // Tested before the copy, so even an empty buffer gets EndOfData at the end, while earlier it
  // reads 0 bytes successfully.
  if (pos >= int64_t(b.size())) return std::unexpected(EndOfData());
  size_t n = std::min(buf.size(), b.size() - size_t(pos));
  if (n > 0) std::memcpy(buf.data(), b.data() + pos, n);
  pos += int64_t(n);
  return n;
}

Counted file::ReadAt(std::span<uint8_t> buf, int64_t off) const {
  if (off < 0) return {0, errs::Plain("ReadAt: negative offset")};
  auto b = bytes();
  if (off >= int64_t(b.size())) return {0, EndOfData()};
  size_t n = std::min(buf.size(), b.size() - size_t(off));
  if (n > 0) std::memcpy(buf.data(), b.data() + off, n);
  // A short read reports both: 4 bytes wanted at offset 8 of 10 give a count of 2 with EndOfData.
  // A read that exactly reaches the end has no error. The position is untouched.
  return {int64_t(n), n < buf.size() ? EndOfData() : errs::Error()};
}

errs::Result<uint8_t> file::ReadByte() {
  prevRune = -1;
  auto b = bytes();
  if (pos >= int64_t(b.size())) return std::unexpected(EndOfData());
  return b[size_t(pos++)];
}

RuneResult file::ReadRune() {
  auto b = bytes();
  if (pos >= int64_t(b.size())) {
    prevRune = -1;
    return {0, 0, EndOfData()};
  }
  // Runes vary in width, so the start is kept for UnreadRune to return to.
  prevRune = pos;
  auto rest = std::string_view(reinterpret_cast<const char*>(b.data()) + pos, b.size() - size_t(pos));
  strs::Rune r = strs::DecodeRune(rest);
  pos += r.size;
  return {r.r, r.size, errs::Error()};
}

errs::Status file::UnreadByte() {
  if (pos <= 0) return std::unexpected(errs::Plain("UnreadByte: at beginning of data"));
  prevRune = -1;
  --pos;
  return {};
}

errs::Status file::UnreadRune() {
  if (pos <= 0) return std::unexpected(errs::Plain("UnreadRune: at beginning of data"));
  // The start is cleared after one undo, so two in a row fail.
  if (prevRune < 0) return std::unexpected(errs::Plain("UnreadRune: previous operation was not ReadRune"));
  pos = prevRune;
  prevRune = -1;
  return {};
}

errs::Result<int64_t> file::Seek(int64_t offset, int whence) {
  prevRune = -1;
  int64_t base;
  switch (whence) {
    case SeekStart: base = 0; break;
    case SeekCurrent: base = pos; break;
    case SeekEnd: base = Size(); break;
    default: return std::unexpected(errs::Plain("Seek: invalid whence"));
  }
  int64_t abs;
  // Checked before the sign test, since signed overflow is undefined. A position past the end is
  // accepted, and later reads there report EndOfData.
  if (__builtin_add_overflow(base, offset, &abs)) return std::unexpected(errs::Plain("Seek: position out of range"));
  if (abs < 0) return std::unexpected(errs::Plain("Seek: negative position"));
  pos = abs;
  return abs;
}

Counted file::WriteTo(Writer& w) {
  prevRune = -1;
  auto b = bytes();
  if (pos >= int64_t(b.size())) return {};
  auto rest = b.subspan(size_t(pos));
  Counted c = w.Write(rest);
  // Thrown before the position moves, which a bad count could push outside the data.
  if (c.N < 0 || c.N > int64_t(rest.size())) throw errs::Panic("memfs: writer reported an invalid count");
  pos += c.N;
  if (c.N != int64_t(rest.size()) && !c.Err) c.Err = ShortWrite();
  // The position has passed just the accepted bytes, so another call resumes with the rest.
  return c;
}

void file::Reset(std::shared_ptr<const Bytes> d) {
  data = std::move(d);
  pos = 0;
  prevRune = -1;
}

// ---- Source -----------------------------------------------------------------

bool Source::Exists(std::string_view path) { return files && files->contains(path); }

Opened Source::TryOpen(std::string_view path) {
  if (files) {
    if (auto it = files->find(path); it != files->end()) {
      // The file shares the whole map's ownership and points at one entry.
      return {std::make_unique<file>(std::shared_ptr<const Bytes>(files, &it->second)), {}};
    }
  }
  return {};
}

errs::Result<std::unique_ptr<vfs::File>> Source::Open(std::string_view path) {
  Opened o = TryOpen(path);
  // TryOpen here never sets an error, so no file means the path is missing.
  if (o.File) return std::move(o.File);
  return std::unexpected(errs::New("vfs.not_found", "file is not in the game data", F("path", path)));
}

errs::Status Source::WriteFile(std::string_view path, std::span<const uint8_t>) {
  return std::unexpected(errs::New("vfs.read_only", "game data is read-only", F("path", path)));
}

errs::Result<Bytes> Source::ReadFile(std::string_view path) const {
  if (files) {
    // Returns a copy of the bytes, unlike Open.
    if (auto it = files->find(path); it != files->end()) return it->second;
  }
  return std::unexpected(errs::New("vfs.not_found", "file is not in the game data", F("path", path)));
}

errs::Result<std::vector<DirEntry>> Source::ReadDir(std::string_view path) const {
  std::string prefix;
  if (!path.empty() && path != ".") prefix = std::string(path) + "/";
  std::vector<DirEntry> out;
  // The root counts as found even with no files; another folder needs a key below it.
  bool found = prefix.empty();
  if (files) {
    // Keys under the prefix sit together in the sorted map, and so do the keys of each
    // sub-folder (they share "name/"), so a repeated folder follows its first sighting.
    for (auto it = files->lower_bound(prefix); it != files->end() && strs::HasPrefix(it->first, prefix); ++it) {
      std::string_view rest = std::string_view(it->first).substr(prefix.size());
      if (rest.empty()) continue;  // the folder's own name is a file: not a folder
      found = true;
      size_t slash = rest.find('/');
      // Listing "a", the key "a/b/c.txt" leaves "b/c.txt" and gives folder "b"; "a/d.txt" has no
      // further slash and gives file "d.txt".
      DirEntry e{std::string(rest.substr(0, slash)), slash != std::string_view::npos};
      if (out.empty() || out.back().Name != e.Name || out.back().IsDir != e.IsDir) out.push_back(std::move(e));
    }
  }
  if (!found) return std::unexpected(errs::New("vfs.not_found", "folder is not in the game data", F("path", path)));
  // "a.txt" sorts before "a/x" in the map but after "a" by name.
  std::stable_sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return out;
}

Source New(std::shared_ptr<const Files> files) { return Source(std::move(files)); }

}  // namespace vorn::vfs::memfs
