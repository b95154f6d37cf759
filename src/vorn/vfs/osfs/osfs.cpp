#include "vorn/vfs/osfs/osfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // A new file is private; one being replaced keeps its permission bits.
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto ok = WriteAtomic(Full(rel), bytes, 0600); !ok) return std::unexpected(mapErr(ok.error(), rel));
  return {};
}

errs::Error mapErr(errs::Error osErr, std::string_view rel) {
  if (IsNotExist(osErr)) return errs::Wrap("vfs.not_found", "file not found", std::move(osErr), F("path", rel));
  return errs::Wrap("vfs.io", "file system error", std::move(osErr), F("path", rel));
}

}  // namespace vorn::vfs::osfs
