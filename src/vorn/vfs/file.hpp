// What every file source and open file offers the virtual file system, and the plain
// input/output errors that files report (end of data, short write, invalid argument,
// operating-system failures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::vfs {

using Bytes = std::vector<uint8_t>;

// Seek origins.
inline constexpr int SeekStart = 0;
inline constexpr int SeekCurrent = 1;
inline constexpr int SeekEnd = 2;

// A count together with an error, for operations that may report both at once (a
// partial read that also hit the end of data).
struct Counted {
  int64_t N = 0;
  core::errs::Error Err;
};

// An open file, owned by one user at a time.
class File {
 public:
  virtual ~File() = default;
  virtual core::errs::Status Close() = 0;
  // Reads up to buf.size() bytes. At the end of data it fails with EndOfData().
  virtual core::errs::Result<size_t> Read(std::span<uint8_t> buf) = 0;
  // Moves the position by offset from the origin (SeekStart, SeekCurrent, SeekEnd) and
  // returns the new position.
  virtual core::errs::Result<int64_t> Seek(int64_t offset, int whence) = 0;
  // The file's length in bytes.
  virtual int64_t Size() const = 0;
};

// What a source's TryOpen found: the open file, a failure, or neither when the source
// holds no file at the path.
struct Opened {
  std::unique_ptr<vfs::File> File;
  core::errs::Error Err;

  bool Missing() const { return !File && !Err; }
};

// Where one mount serves files from. Paths are cleaned relative paths: "/"-separated,
// no leading "/", no "." or ".." elements, never empty. Must be safe for concurrent use.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Exists(std::string_view path) = 0;
  virtual core::errs::Result<std::unique_ptr<File>> Open(std::string_view path) = 0;
  virtual core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) = 0;
  // Open for the search through a scheme's mounts, where most mounts miss: a path that
  // holds no file is Missing rather than an error made only to be dropped. The default
  // calls Open and reads a "vfs.not_found" failure as missing.
  virtual Opened TryOpen(std::string_view path);
};

// A byte sink, as handed to WriteTo of a memory file.
class Writer {
 public:
  virtual ~Writer() = default;
  // Takes up to data.size() bytes; taking fewer must come with an error.
  virtual Counted Write(std::span<const uint8_t> data) = 0;
};

// ---- plain input/output errors ----------------------------------------------

// The end of data ("EOF"): the one error value, compared by identity.
core::errs::Error EndOfData();
// Data ended before the expected length ("unexpected EOF").
core::errs::Error UnexpectedEndOfData();
// A writer took fewer bytes than it was given without an error ("short write").
core::errs::Error ShortWrite();
// An operation on a value that holds nothing to operate on ("invalid argument").
core::errs::Error Invalid();

// Whether the error chain holds the given sentinel (one of the values above).
bool Is(const core::errs::Error& err, const core::errs::Error& sentinel);

// A failed operating-system call: the operation, the operating-system path and the
// error number. Its text is "<op> <path>: <description>".
class OSError final : public core::errs::Node {
 public:
  OSError(std::string op, std::string path, int errnum)
      : Op(std::move(op)), Path(std::move(path)), Errno(errnum) {}
  std::string Text() const override;

  std::string Op;
  std::string Path;
  int Errno;
};
core::errs::Error NewOSError(std::string op, std::string path, int errnum);
// Whether the chain holds an operating-system error saying the file does not exist.
bool IsNotExist(const core::errs::Error& err);
// The same, or saying that a folder on the way is a file (ENOTDIR): nothing is there.
bool IsMissing(const core::errs::Error& err);

// ---- files that must be regular ---------------------------------------------
// A reader of project or outside files opens with O_NONBLOCK (opening a named pipe that
// no one writes would wait for ever) and then checks the open descriptor, so that nothing
// can be swapped in between the check and the read.

// Refuses a descriptor that names anything but a regular file (a folder, a named pipe, a
// socket, a device) with "vfs.bad_path" "<path> is not a regular file" (field "path"),
// and makes it blocking again.
core::errs::Status RequireRegular(int fd, std::string_view path);
// Opens path for reading (open(2) flags may be added) when it names a regular file: the
// descriptor, the open's OSError, or the refusal above.
core::errs::Result<int> OpenRegular(const std::string& path, int flags = 0);
// The whole content of the regular file at path; a file of more than cap bytes is
// refused with "vfs.io".
core::errs::Result<std::string> ReadRegular(const std::string& path, uint64_t cap = UINT64_MAX);

// ---- temporary files of replacing writers -------------------------------------
// A writer that replaces a file whole writes a temporary file beside it and renames it
// over the target; killed in between, it leaves the temporary file behind. While a writer
// lives it holds an exclusive lock on its temporary file, so whoever opens the folder
// later can tell what a dead writer left from what a live one is writing.

// The pattern of the project's and the file system's writers: ".vorn-", a random part,
// ".tmp".
bool IsWriterTemp(std::string_view name);
// Marks a temporary file just created (fd) as its writer's for as long as the hold lives:
// a second handle on the same open file keeps the lock after the writer closes its own
// descriptor, so it covers the rename too.
class WriterTempHold {
 public:
  WriterTempHold() = default;
  explicit WriterTempHold(int fd);
  ~WriterTempHold();
  WriterTempHold(const WriterTempHold&) = delete;
  WriterTempHold& operator=(const WriterTempHold&) = delete;
  // Takes a new file, letting go of the one held before.
  void Hold(int fd);

 private:
  int fd_ = -1;
};
// Removes dir/name when a dead writer left it: a regular file (never through a link)
// that no writer holds and that has not been written for two seconds (the moment between
// creating a file and holding it). Whether it went.
bool RemoveIfDeadWriterTemp(const std::string& dir, std::string_view name);
// Every entry of dir (not below it) that pattern names, as above; how many went.
int RemoveDeadWriterTemps(const std::string& dir, bool (*pattern)(std::string_view) = IsWriterTemp);

// ---- replacing a file whole ---------------------------------------------------
// The one routine through which the engine, the editor and the tools replace a file.

// Creates the folder and its missing parents with mode 0755 (less the umask); an
// existing folder is fine, anything else in the way is ENOTDIR.
core::errs::Status MakeDirs(const std::string& path);
// Replaces the file at path with data in one step: a temporary ".vorn-*.tmp" file in the
// same folder (made with its parents) is written under a WriterTempHold, given its mode,
// flushed to the storage device and renamed over the target; then the folder is flushed
// so that the rename survives a power loss. A file being replaced keeps its permission
// bits; a new file gets newMode exactly (not reduced by the process's file-creation
// mask). On failure the target is unchanged and no temporary file is left. Errors are the
// file system's own (OSError).
core::errs::Status WriteAtomic(std::string_view path, std::string_view data, uint32_t newMode = 0644);
// WriteAtomic whose result has exactly the given mode, whatever the replaced file had: for
// a file that turns private (the temporary file is private from its creation).
core::errs::Status WriteAtomicMode(std::string_view path, std::string_view data, uint32_t mode);

}  // namespace vorn::vfs
