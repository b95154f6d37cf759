// The folder source: serves the files of one operating-system folder, reads them,
// tests existence and replaces whole files atomically.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::vfs::osfs {

// An open operating-system file. Move-only; the destructor closes a file still open.
class File final : public vfs::File {
 public:
  File() = default;
  // Takes ownership of the open descriptor fd; name is the operating-system path, used
  // in error texts.
  File(int fd, int64_t size, std::string name) : f(fd), size(size), name(std::move(name)) {}
  File(File&& o) noexcept : f(o.f), size(o.size), name(std::move(o.name)) { o.f = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  // Closing a file that holds no open file fails with Invalid().
  core::errs::Status Close() override;
  core::errs::Result<size_t> Read(std::span<uint8_t> buf) override;
  core::errs::Result<int64_t> Seek(int64_t offset, int whence) override;
  // The length seen when the file was opened.
  int64_t Size() const override { return size; }

 private:
  int f = -1;
  int64_t size = 0;
  std::string name;
};

// A folder of the operating system. A plain value holding no open handles; safe for
// any number of threads.
struct Dir {
  std::string Root;

  // Root joined with the relative path, cleaned.
  std::string Full(std::string_view rel) const;
  core::errs::Result<File> Open(std::string_view rel) const;
  // Open without an error for a path that holds no file (nothing there, or a folder):
  // the search through a scheme's mounts moves on from it.
  Opened TryOpen(std::string_view rel) const;
  // True when the operating system reports a status for the path (file or folder).
  bool Exists(std::string_view rel) const;
  // Replaces the file at rel with data in one step: a temporary file in the same folder
  // is written, flushed to the storage device and renamed over the target. A replaced
  // file keeps its permission bits; a new file gets 0600.
  core::errs::Status WriteFile(std::string_view rel, std::span<const uint8_t> data) const;
};

// An operating-system error as a "vfs.not_found" (the file does not exist) or
// "vfs.io" error with the relative path.
core::errs::Error mapErr(core::errs::Error osErr, std::string_view rel);

}  // namespace vorn::vfs::osfs
