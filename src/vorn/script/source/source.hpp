// Script source files while they are compiled, edited or explained: the span type that
// every later stage uses for positions, the source manager that numbers files and turns
// byte offsets into 1-based lines and character columns, and the string interner
// through which the lexer shares one copy of each identifier's text.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::script::source {

// A registered file's number within one manager; 0 means no file.
using FileID = uint32_t;

// A half-open byte range [Start, End) in one file. Offsets are bytes, never characters;
// a byte-order mark at the start of a file counts.
struct Span {
  FileID File = 0;
  uint32_t Start = 0;
  uint32_t End = 0;

  bool Valid() const { return File != 0; }
  uint32_t Len() const { return End - Start; }
  bool Contains(uint32_t off) const { return Start <= off && off < End; }
  // The smallest span covering both when they lie in the same file; else this span.
  Span To(Span other) const {
    if (other.File != File) return *this;
    return Span{File, Start < other.Start ? Start : other.Start, End > other.End ? End : other.End};
  }
  friend bool operator==(const Span&, const Span&) = default;
};

// The text of a registered file. Shared, so a reader keeps the text it was given when
// the file is re-added with new contents.
using Text = std::shared_ptr<const std::string>;

// One copy of each distinct text. The views it returns stay valid as long as the
// interner lives. Not locked: one thread at a time.
class Interner {
 public:
  Interner() = default;
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;

  // The stored copy of these bytes, made on first sight.
  std::string_view Intern(std::string_view bytes);
  size_t Size() const { return count_; }

 private:
  // Open addressing over a power-of-two table; the texts live in large chunks that
  // never move, so growing the table leaves every returned view valid.
  struct Slot {
    uint64_t hash = 0;
    const char* data = nullptr;  // null: empty slot
    size_t size = 0;
  };
  const char* store(std::string_view bytes);
  void grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
};

std::shared_ptr<Interner> NewInterner();

// The registered files of one build or snapshot. Safe to read from several threads
// while another adds files: file records are immutable and Add replaces them.
class Manager {
 public:
  Manager();

  // Registers text under path and returns its identifier. Re-adding a known path
  // replaces its text and keeps its identifier.
  FileID Add(std::string path, std::string text);
  FileID Add(std::string path, Text text);

  // The identifier of an added path (exact match).
  std::pair<FileID, bool> Lookup(std::string_view path) const;
  // The path of a file; empty for an identifier this manager has not issued.
  std::string Path(FileID id) const;
  // The text of a file; null for an identifier not issued.
  Text Source(FileID id) const;
  // 1, 2, … up to the number of files.
  std::vector<FileID> Files() const;
  // The number of lines; 0 for an identifier not issued.
  int LineCount(FileID id) const;
  // 1-based line and character column of a byte offset; (0, 0) for an identifier not
  // issued. An offset inside a multi-byte character reports that character's column.
  std::pair<int, int> LineCol(FileID id, uint32_t offset) const;
  // The byte offset of a 1-based line and character column (the inverse of LineCol).
  uint32_t Offset(FileID id, int line, int col) const;
  // The text of one line without its line feed and a trailing carriage return.
  std::string Line(FileID id, int line) const;
  // The manager's interner (the same object on every call).
  const std::shared_ptr<source::Interner>& Interner() const { return interner_; }

 private:
  struct File {
    std::string path;
    Text src;
    std::vector<uint32_t> lines;  // byte offset at which each line begins; lines[0] == 0
    uint32_t lineEnd(size_t i) const;  // i is 1-based
  };
  std::shared_ptr<const File> get(FileID id) const;

  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<const File>> files_;
  std::unordered_map<std::string, FileID> byPath_;
  std::shared_ptr<source::Interner> interner_;
};

std::unique_ptr<Manager> NewManager();

}  // namespace vorn::script::source
