/*
 * Opens files and creates folders beneath a given folder descriptor without following links or
 * climbing out of it. Open and MakeDirs first run the path through one lexical check, which
 * settles the elements before any system call. Open then tries the kernel's confined call and may
 * fall back to a walk, while MakeDirs walks in every case. Both hand back an owned descriptor, and
 * the caller's folder descriptor stays open and remains the caller's.
 */
#include "vorn/project/confined/confined.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

#include "vorn/vfs/file.hpp"

namespace vorn::project::confined {

namespace errs = vorn::core::errs;

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// The elements of rel with "." and empty ones dropped; an error for a path that could
// leave the folder lexically.
errs::Result<std::vector<std::string_view>> confinedElements(std::string_view rel) {
  if (rel.empty() || rel.front() == '/')
    return std::unexpected(errs::New("vfs.bad_path", "path must be relative to its folder", errs::F("path", std::string(rel))));
  // The views point into the characters behind rel, so the result must not outlive them.
  std::vector<std::string_view> out;
  size_t i = 0;
  // For "./a//b.txt" the loop sees ".", "a", "" and "b.txt" and keeps "a" and "b.txt". Even
  // "a/../b" is refused, although it would end up inside.
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    std::string_view e = rel.substr(i, j - i);
    if (e == "..")
      return std::unexpected(errs::New("vfs.bad_path", "path leads outside its folder", errs::F("path", std::string(rel))));
    if (!e.empty() && e != ".") out.push_back(e);
    i = j + 1;
  }
  if (out.empty())
    return std::unexpected(errs::New("vfs.bad_path", "path names no file", errs::F("path", std::string(rel))));
  return out;
}

std::string joinedElements(const std::vector<std::string_view>& es) {
  std::string s;
  for (auto e : es) {
    if (!s.empty()) s += '/';
    s += e;
  }
  return s;
}

int openElementDir(int at, std::string_view name) {
  std::string n(name);
  return ::openat(at, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The kernel's confined open (Linux 5.6); elsewhere it fails with ENOSYS and the caller
// walks the elements itself.
long confinedKernelOpen(int dir, const std::string& path, int flags, uint32_t mode) {
#if defined(__linux__)
  open_how how{};
  how.flags = uint64_t(unsigned(flags));
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
#else
  (void)dir, (void)path, (void)flags, (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::string Identity(int fd) {
  struct ::stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino));
}

errs::Result<Fd> OpenRoot(std::string_view path) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(vfs::NewOSError("open", p, errno));
  return Fd(fd);
}

errs::Result<Fd> Open(int dir, std::string_view rel, int flags, uint32_t mode, Walk walk) {
  auto es = confinedElements(rel);
  if (!es) return std::unexpected(es.error());
  flags |= O_CLOEXEC | O_NOFOLLOW;
  std::string path = joinedElements(*es);
  if (walk != Walk::Elements) {
    long fd = confinedKernelOpen(dir, path, flags, mode);
    if (fd >= 0) return Fd(int(fd));
    int e = errno;
    // Only Auto falls back, and only when the call is absent or refused. Another error, such as
    // ENOENT or ELOOP, is the answer itself and is reported as it stands.
    if (walk == Walk::Kernel || (e != ENOSYS && e != EPERM)) return std::unexpected(vfs::NewOSError("open", path, e));
  }
  // The element walk: every folder is opened from the one before without following a
  // link, so a link at any place fails with ELOOP (or ENOTDIR) instead of leading out.
  Fd cur;
  int at = dir;
  for (size_t i = 0; i + 1 < es->size(); ++i) {
    int fd = openElementDir(at, (*es)[i]);
    if (fd < 0) return std::unexpected(vfs::NewOSError("open", path, errno));
    // The new folder is already open when this assignment closes the previous one, so at refers to
    // a live descriptor at each step. The caller's dir is never put into cur and so is not closed
    // here.
    cur = Fd(fd);
    at = cur.Get();
  }
  std::string last((*es).back());
  // The last element gets the caller's flags, so it may be a file to create; O_NOFOLLOW among them
  // refuses a link here too.
  int fd = ::openat(at, last.c_str(), flags, mode_t(mode));
  if (fd < 0) return std::unexpected(vfs::NewOSError("open", path, errno));
  return Fd(fd);
}

errs::Result<Fd> MakeDirs(int dir, std::string_view rel, uint32_t mode) {
  auto es = confinedElements(rel);
  if (!es) return std::unexpected(es.error());
  std::string path = joinedElements(*es);
  Fd cur;
  int at = dir;
  for (auto e : *es) {
    std::string n(e);
    // EEXIST also comes back for a file or a link of that name. The open that follows sorts these
    // out, since it accepts only a real folder.
    if (::mkdirat(at, n.c_str(), mode_t(mode)) != 0 && errno != EEXIST)
      return std::unexpected(vfs::NewOSError("mkdir", path, errno));
    int fd = openElementDir(at, e);
    if (fd < 0) return std::unexpected(vfs::NewOSError("open", path, errno));
    cur = Fd(fd);
    at = cur.Get();
  }
  return cur;
}

}  // namespace vorn::project::confined
