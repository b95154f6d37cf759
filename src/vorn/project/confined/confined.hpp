// Opening files beneath a folder so that neither ".." elements nor symbolic links lead
// outside it. The documents layer (recovery copies, source reads) and the asset pipeline
// open project files through it.
//
// The kernel's openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does the whole walk in
// one call; on kernels without it (ENOSYS) or where a sandbox refuses it (EPERM), the same
// walk is done element by element with openat and O_NOFOLLOW, each folder opened from the
// one before. Either way a symbolic link anywhere on the path is refused (ELOOP or
// ENOTDIR from the walk), never followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::project::confined {

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void Close();

 private:
  int fd_ = -1;
};

// How the walk is done: the kernel's one-call resolution, or the element-by-element walk.
enum class Walk : uint8_t { Auto, Kernel, Elements };

// Opens a folder (following links in its own path: it is the trusted root) to confine
// later opens beneath it.
core::errs::Result<Fd> OpenRoot(std::string_view path);

// Opens rel beneath the folder dir. rel is slash-separated and relative; an absolute path,
// an empty path or a ".." element is refused with "vfs.bad_path" before anything is
// opened ("." elements and repeated slashes are skipped). flags are open(2) flags (O_CREAT,
// O_EXCL, O_TRUNC, O_DIRECTORY ...; O_CLOEXEC and O_NOFOLLOW are always added) and mode
// the permission bits of a created file. File system failures are vfs OSErrors ("open").
core::errs::Result<Fd> Open(int dir, std::string_view rel, int flags, uint32_t mode = 0, Walk walk = Walk::Auto);

// The identity of an open file or folder as "DEV:INO" (device and inode in decimal):
// the same for every path that reaches it, different for a copy. Empty when the file
// cannot be looked at.
std::string Identity(int fd);

// Creates the folders of rel beneath dir, each with mode less the file-creation mask
// (existing folders are fine, a
// symbolic link among them is refused); returns the last folder opened.
core::errs::Result<Fd> MakeDirs(int dir, std::string_view rel, uint32_t mode = 0755);

}  // namespace vorn::project::confined
