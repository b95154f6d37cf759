#include "vorn/vfs/osfs/osfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "vorn/core/strs/strs.hpp"

namespace vorn::vfs::osfs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace {

// Sources receive paths already cleaned by the virtual file system, but a Dir may be
// called directly: a path that could name something outside Root is refused, and a zero
// byte would silently cut the path short at the system call.
errs::Status checkRel(std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos)
    return std::unexpected(errs::New("vfs.bad_path", "path contains forbidden characters", F("path", rel)));
  bool escapes = strs::IsAbs(rel);
  for (size_t i = 0; !escapes && i <= rel.size();) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    escapes = rel.substr(i, j - i) == "..";
    i = j + 1;
  }
  if (escapes) return std::unexpected(errs::New("vfs.bad_path", "path escapes the mount", F("path", rel)));
  return {};
}

errs::Error osErr(const char* op, const std::string& path) { return NewOSError(op, path, errno); }

// Creates the folder p and any missing parents with mode 0755 (less the umask).
errs::Status mkdirAll(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(NewOSError("mkdir", p, ENOTDIR));
  }
  // Each prefix ending before a "/", then the whole path.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    int err = errno;
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(NewOSError("mkdir", part, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

uint32_t tempNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return uint32_t(rng());
}

// Flushes a folder's entries to the storage device, so a rename inside it survives a
// power loss. File systems that cannot sync folders report EINVAL; nothing more can be
// done there. A folder we may write but not read cannot be opened for the sync: the
// rename has already replaced the file, so that is not reported as a failed write.
errs::Status syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return std::unexpected(NewOSError("sync", dir, err));
  return {};
}

}  // namespace

// ---- File -------------------------------------------------------------------

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (f >= 0) ::close(f);
    f = o.f;
    size = o.size;
    name = std::move(o.name);
    o.f = -1;
  }
  return *this;
}

File::~File() {
  if (f >= 0) ::close(f);
}

errs::Status File::Close() {
  if (f < 0) return std::unexpected(Invalid());
  int rc = ::close(f);
  f = -1;
  // The descriptor is released even when close reports an error; retrying is wrong.
  if (rc != 0) return std::unexpected(osErr("close", name));
  return {};
}

errs::Result<size_t> File::Read(std::span<uint8_t> buf) {
  if (f < 0) return std::unexpected(Invalid());
  if (buf.empty()) return size_t(0);
  for (;;) {
    ssize_t n = ::read(f, buf.data(), buf.size());
    if (n > 0) return size_t(n);
    if (n == 0) return std::unexpected(EndOfData());
    if (errno != EINTR) return std::unexpected(osErr("read", name));
  }
}

errs::Result<int64_t> File::Seek(int64_t offset, int whence) {
  if (f < 0) return std::unexpected(Invalid());
  static_assert(SEEK_SET == SeekStart && SEEK_CUR == SeekCurrent && SEEK_END == SeekEnd);
  if (whence != SeekStart && whence != SeekCurrent && whence != SeekEnd)
    return std::unexpected(NewOSError("seek", name, EINVAL));
  off_t pos = ::lseek(f, off_t(offset), whence);
  if (pos < 0) return std::unexpected(osErr("seek", name));
  return int64_t(pos);
}

// ---- Dir --------------------------------------------------------------------

std::string Dir::Full(std::string_view rel) const { return strs::Join({Root, rel}); }

namespace {

// One open attempt. When the path holds no file, missing says why (ENOENT, or EISDIR
// for a folder) and no error is made: the caller decides whether it is one.
struct osfsAttempt {
  File file;
  int missing = 0;
  errs::Error err;
};

osfsAttempt osfsOpen(const Dir& d, std::string_view rel) {
  if (auto ok = checkRel(rel); !ok) return {File(), 0, ok.error()};
  std::string full = d.Full(rel);
  int fd;
  do {
    fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return {File(), ENOENT, {}};
    return {File(), 0, mapErr(osErr("open", full), rel)};
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    errs::Error e = osErr("stat", full);
    ::close(fd);
    return {File(), 0, mapErr(std::move(e), rel)};
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {File(), EISDIR, {}};
  }
  if (auto ok = RequireRegular(fd, rel); !ok) {
    ::close(fd);
    return {File(), 0, ok.error()};
  }
  return {File(fd, int64_t(st.st_size), std::move(full)), 0, {}};
}

}  // namespace

errs::Result<File> Dir::Open(std::string_view rel) const {
  osfsAttempt a = osfsOpen(*this, rel);
  if (a.err) return std::unexpected(std::move(a.err));
  if (a.missing == ENOENT) return std::unexpected(mapErr(NewOSError("open", Full(rel), ENOENT), rel));
  if (a.missing == EISDIR)
    return std::unexpected(errs::New("vfs.not_found", "path is a directory", F("path", rel)));
  return std::move(a.file);
}

Opened Dir::TryOpen(std::string_view rel) const {
  osfsAttempt a = osfsOpen(*this, rel);
  if (a.err) return {nullptr, std::move(a.err)};
  if (a.missing) return {};
  return {std::make_unique<File>(std::move(a.file)), {}};
}

bool Dir::Exists(std::string_view rel) const {
  if (!checkRel(rel)) return false;
  struct stat st;
  return ::stat(Full(rel).c_str(), &st) == 0;
}

errs::Status Dir::WriteFile(std::string_view rel, std::span<const uint8_t> data) const {
  if (auto ok = checkRel(rel); !ok) return ok;
  const std::string full = Full(rel);
  const std::string dir = strs::Dir(full);
  if (auto ok = mkdirAll(dir); !ok) return std::unexpected(mapErr(ok.error(), rel));

  // A file being replaced keeps its permission bits; the temporary file is made 0600.
  struct stat old;
  const bool replacing = ::stat(full.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = strs::Join({dir, ".vorn-" + std::to_string(tempNumber()) + ".tmp"});
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(mapErr(osErr("open", tmp), rel));
  WriterTempHold hold(fd);

  // Until the rename succeeds the temporary file is deleted on every way out; deletion
  // errors are of no further use to the caller.
  auto fail = [&](errs::Error e) -> errs::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(mapErr(std::move(e), rel));
  };

  if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(osErr("chmod", tmp));
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osErr("write", tmp));
    }
    off += size_t(n);
  }
  // The data must be on the device before the rename makes it the target's content, or
  // a power loss could leave an empty file where a good one was.
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(osErr("sync", tmp));
  rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(osErr("close", tmp));
  if (::rename(tmp.c_str(), full.c_str()) != 0) return fail(osErr("rename", tmp));
  if (auto ok = syncDir(dir); !ok) return std::unexpected(mapErr(ok.error(), rel));
  return {};
}

errs::Error mapErr(errs::Error osErr, std::string_view rel) {
  if (IsNotExist(osErr)) return errs::Wrap("vfs.not_found", "file not found", std::move(osErr), F("path", rel));
  return errs::Wrap("vfs.io", "file system error", std::move(osErr), F("path", rel));
}

}  // namespace vorn::vfs::osfs
