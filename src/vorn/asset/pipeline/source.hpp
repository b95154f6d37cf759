// Reading and writing project source files through a handle confined to the project
// folder: no ".." and no symbolic link on the way ever leads out of it. Source
// transactions, their recovery journal and recovery itself use nothing else.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/confined/confined.hpp"

namespace vorn::asset::pipeline::srcdetail {

// A file's content, or none for a file that does not exist (not the same as empty).
using Content = std::optional<std::string>;

inline constexpr int64_t kMetaLimit = int64_t(16) << 20;
inline constexpr int64_t kSourceLimit = int64_t(16) << 20;
inline constexpr int64_t kLargeLimit = int64_t(64) << 20;
inline constexpr int64_t kGuardLimit = int64_t(256) << 20;

// The project root handle. Paths are relative slash paths; "." is the project folder.
class Root {
 public:
  static core::errs::Result<Root> Open(const std::string& dir);
  int Fd() const { return fd_.Get(); }
  // The folder holding rel, and rel's last element.
  core::errs::Result<project::confined::Fd> Parent(std::string_view rel, std::string& name) const;
  // Status of rel without following a link at its end; 0 or the errno.
  int Lstat(std::string_view rel, struct ::stat& st) const;
  core::errs::Result<project::confined::Fd> OpenFile(std::string_view rel, int flags, uint32_t mode = 0) const;
  // Errors are OSErrors, so callers can test for a missing file.
  core::errs::Status Mkdir(std::string_view rel, uint32_t mode) const;
  core::errs::Status MkdirAll(std::string_view rel, uint32_t mode) const;
  core::errs::Status Rename(std::string_view from, std::string_view to) const;
  // Hard link from to to; fails when to exists.
  core::errs::Status Link(std::string_view from, std::string_view to) const;
  core::errs::Status Remove(std::string_view rel) const;
  core::errs::Status RemoveDir(std::string_view rel) const;
  core::errs::Result<std::vector<std::string>> List(std::string_view rel) const;
  const std::string& Path() const { return path_; }

 private:
  core::errs::Status twoNames(std::string_view from, std::string_view to, bool link) const;
  project::confined::Fd fd_;
  std::string path_;
};

bool SameFile(const struct ::stat& a, const struct ::stat& b);
// The errno of an OSError in the chain, or 0.
int ErrnoOf(const core::errs::Error& e);
std::string DirOf(std::string_view rel);

// Flushes the folder and every ancestor up to the project folder.
core::errs::Status SyncDirs(const Root& r, std::string_view dir);
// A bounded read that proves the file was not replaced or changed while it was read.
core::errs::Result<std::string> ReadVerified(const Root& r, std::string_view rel, int64_t limit);
// A relative slash path at or below one of the four source roots, without ".", "..",
// empty elements, backslash, colon or number sign.
bool IsSourcePath(std::string_view p);
// A guarded, bounded read: hidden elements and links refused, a missing file is none.
core::errs::Result<Content> SourceBytesLimit(const Root& r, std::string_view path, int64_t limit);
// The bound of recovery reads: 16 MiB for ".meta", 64 MiB otherwise.
core::errs::Result<Content> RecoveryBytes(const Root& r, std::string_view path);
// The target afterwards holds content, or is gone when content is none; never a partial file.
core::errs::Status ReplaceSource(const Root& r, std::string_view path, const Content& content);
// Writes a new file that must not exist yet: temporary file, flush, hard link to the
// name, removal of the temporary name, folder flush. A kill leaves either no file or the
// whole content at the name. exists tells that the name was taken.
core::errs::Status CreateNewFile(const Root& r, std::string_view path, std::string_view content, bool* exists);
std::string RandomHex();

// Existence, size and SHA-256 of a file, read through the root handle.
struct Fingerprint {
  bool Exists = false;
  int64_t Size = 0;
  std::string SHA256 = std::string(32, '\0');  // raw bytes
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};
core::errs::Result<Fingerprint> FingerprintOf(const Root& r, std::string_view path, int64_t bound);
// Whether the file exists and holds exactly these bytes, read and checked as FingerprintOf
// reads (a larger file fails with the bound's error).
core::errs::Result<bool> SameContent(const Root& r, std::string_view path, std::span<const uint8_t> expected);

}  // namespace vorn::asset::pipeline::srcdetail
