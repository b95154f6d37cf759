// Gzip-compressed TAR archives as a stream. Reading: the entries' headers in order (POSIX
// ustar with pax and GNU long names) and each entry's bytes; the decompressed stream is
// counted against a cap, so a small archive that inflates without end (a gzip bomb)
// stops with an error instead of filling the disk. Writing: ustar headers (a long name
// through the prefix field, never cut) and the bytes of each file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::tarball {

// The kinds of entry a reader reports; everything else (hard links, devices, FIFOs,
// contiguous files) is Other and carries no bytes for the caller.
enum class Type : uint8_t { File, Dir, Symlink, Other };

struct Header {
  std::string Name;      // as stored (pax and GNU long names applied)
  std::string Linkname;  // the target of a symbolic or hard link
  Type Kind = Type::Other;
  char Flag = 0;         // the raw type flag
  uint32_t Mode = 0;     // permission bits
  int64_t Size = 0;      // bytes of a file entry
};

class Reader {
 public:
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;

  // Opens a gzip-compressed TAR file; maxBytes caps the decompressed stream.
  static errs::Result<Reader> Open(const std::string& path, uint64_t maxBytes);

  // The next entry, none at the end of the archive. The bytes of the previous entry that
  // were not read are skipped.
  errs::Result<std::optional<Header>> Next();
  // Reads up to buf.size() bytes of the current entry; 0 at its end.
  errs::Result<size_t> Read(std::span<uint8_t> buf);

 private:
  struct state;
  explicit Reader(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// What the writer records of an entry.
struct Entry {
  std::string Name;      // a folder's name ends with "/"
  std::string Linkname;  // the target of a symbolic link
  Type Kind = Type::File;
  uint32_t Mode = 0644;  // permission bits
  uint32_t UID = 0, GID = 0;
  int64_t Size = 0;      // bytes of a file entry
  int64_t MTime = 0;     // seconds since 1970
};

class Writer {
 public:
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  // Creates (or truncates) the archive file, mode 0666 less the creation mask.
  static errs::Result<Writer> Create(const std::string& path);
  // Starts an entry; a file's Size bytes follow through Write. A name that fits neither
  // the name nor the prefix field, or a link target past its field, is refused.
  errs::Status Add(const Entry& e);
  errs::Status Write(std::span<const uint8_t> b);
  // Pads the last file, writes the end of the archive and finishes the gzip stream; an
  // entry written short is an error.
  errs::Status Close();

 private:
  struct state;
  explicit Writer(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace vorn::core::tarball
