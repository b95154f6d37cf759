// The memory source: a fixed set of files held in memory by path, read-only. Serves the
// playground's "try" scheme and the frozen data of an exported game.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/file.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::vfs::memfs {

// Relative path to the file's bytes. Looked up by exact key.
using Files = std::map<std::string, Bytes, std::less<>>;

// What ReadRune gives: the character, its width in bytes and an error.
struct RuneResult {
  char32_t R = 0;
  int Size = 0;
  core::errs::Error Err;
};

// One open memory file: a read cursor over stored bytes that it shares, never copies.
// A copy of a file is a second cursor with the same rules.
class file final : public vfs::File {
 public:
  explicit file(std::shared_ptr<const Bytes> data) : data(std::move(data)) {}

  // Does nothing; the file stays readable.
  core::errs::Status Close() override { return {}; }
  core::errs::Result<size_t> Read(std::span<uint8_t> buf) override;
  core::errs::Result<int64_t> Seek(int64_t offset, int whence) override;
  // The total length, whatever the position.
  int64_t Size() const override { return int64_t(bytes().size()); }

  // Bytes from the position to the end; 0 at or beyond the end.
  int64_t Len() const;
  // Reads at off without moving the position; a short read also gives EndOfData().
  Counted ReadAt(std::span<uint8_t> buf, int64_t off) const;
  core::errs::Result<uint8_t> ReadByte();
  // One UTF-8 character; an invalid sequence reads as U+FFFD of width 1.
  RuneResult ReadRune();
  core::errs::Status UnreadByte();
  // Only directly after a ReadRune.
  core::errs::Status UnreadRune();
  // Hands everything from the position to w in one call and advances by what w took.
  Counted WriteTo(Writer& w);
  // Reads data from position 0 from now on.
  void Reset(std::shared_ptr<const Bytes> data);

 private:
  std::span<const uint8_t> bytes() const { return data ? std::span<const uint8_t>(*data) : std::span<const uint8_t>(); }

  std::shared_ptr<const Bytes> data;
  int64_t pos = 0;
  int64_t prevRune = -1;  // start of the last character read by ReadRune, or -1
};

// The file set. Shares the map with whoever built it and never changes it, so it is safe
// for concurrent use as long as nobody else changes the map either. As a tree its folders
// are the path prefixes of its files.
class Source final : public vfs::Source, public vfs::Tree {
 public:
  explicit Source(std::shared_ptr<const Files> files) : files(std::move(files)) {}

  bool Exists(std::string_view path) override;
  core::errs::Result<std::unique_ptr<vfs::File>> Open(std::string_view path) override;
  Opened TryOpen(std::string_view path) override;
  // Always fails with "vfs.read_only".
  core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override;
  // The number of files.
  size_t Len() const { return files ? files->size() : 0; }

  core::errs::Result<Bytes> ReadFile(std::string_view path) const override;
  core::errs::Result<std::vector<DirEntry>> ReadDir(std::string_view path) const override;

 private:
  std::shared_ptr<const Files> files;
};

// A source over that very map; no copy is made.
Source New(std::shared_ptr<const Files> files);

}  // namespace vorn::vfs::memfs
