#include "vorn/vfs/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "vorn/core/strs/strs.hpp"

namespace vorn::vfs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace {
errs::Error sentinel(const char* text) { return errs::Plain(text); }
}  // namespace

errs::Error EndOfData() {
  static const errs::Error e = sentinel("EOF");
  return e;
}

errs::Error UnexpectedEndOfData() {
  static const errs::Error e = sentinel("unexpected EOF");
  return e;
}

errs::Error ShortWrite() {
  static const errs::Error e = sentinel("short write");
  return e;
}

errs::Error Invalid() {
  static const errs::Error e = sentinel("invalid argument");
  return e;
}

Opened Source::TryOpen(std::string_view path) {
  auto r = Open(path);
  if (r) return {std::move(*r), {}};
  if (errs::Has(r.error(), "vfs.not_found")) return {};
  return {nullptr, std::move(r.error())};
}

bool Is(const errs::Error& err, const errs::Error& sentinel) {
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e == sentinel) return true;
  return false;
}

std::string OSError::Text() const {
  // The description is glibc's fixed English text, not the locale's translation.
  const char* desc = strerrordesc_np(Errno);
  std::string out = Op;
  out += ' ';
  out += Path;
  out += ": ";
  out += desc ? desc : "errno " + std::to_string(Errno);
  return out;
}

errs::Error NewOSError(std::string op, std::string path, int errnum) {
  return errs::Error(std::make_shared<OSError>(std::move(op), std::move(path), errnum));
}

bool IsNotExist(const errs::Error& err) {
  auto* os = err.As<OSError>();
  return os != nullptr && os->Errno == ENOENT;
}

bool IsMissing(const errs::Error& err) {
  auto* os = err.As<OSError>();
  return os != nullptr && (os->Errno == ENOENT || os->Errno == ENOTDIR);
}

errs::Status RequireRegular(int fd, std::string_view path) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(NewOSError("stat", std::string(path), errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        errs::New("vfs.bad_path", std::string(path) + " is not a regular file", errs::F("path", std::string(path))));
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return {};
}

errs::Result<int> OpenRegular(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(NewOSError("open", path, errno));
  if (auto ok = RequireRegular(fd, path); !ok) {
    ::close(fd);
    return std::unexpected(ok.error());
  }
  return fd;
}

errs::Result<std::string> ReadRegular(const std::string& path, uint64_t cap) {
  auto fd = OpenRegular(path);
  if (!fd) return std::unexpected(fd.error());
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } own{*fd};
  struct stat st{};
  if (::fstat(*fd, &st) != 0) return std::unexpected(NewOSError("stat", path, errno));
  if (uint64_t(st.st_size) > cap)
    return std::unexpected(errs::New("vfs.io", path + " is larger than " + std::to_string(cap) + " bytes", errs::F("path", path)));
  std::string out;
  out.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(NewOSError("read", path, errno));
    if (n == 0) break;
    // A file that grows while it is read is cut at the cap, not read for ever.
    if (out.size() + size_t(n) > cap)
      return std::unexpected(errs::New("vfs.io", path + " is larger than " + std::to_string(cap) + " bytes", errs::F("path", path)));
    out.append(buf, size_t(n));
  }
  return out;
}

bool IsWriterTemp(std::string_view name) {
  return name.size() > 10 && name.starts_with(".vorn-") && name.ends_with(".tmp");
}

WriterTempHold::WriterTempHold(int fd) { Hold(fd); }

WriterTempHold::~WriterTempHold() {
  if (fd_ >= 0) ::close(fd_);
}

void WriterTempHold::Hold(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
}

bool RemoveIfDeadWriterTemp(const std::string& dir, std::string_view name) {
  const std::string path = dir + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } own{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_mtim.tv_sec < 2) return false;
  // A live writer holds its file; the lock taken here keeps the name from being judged
  // twice at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  // The name must still be the file judged.
  struct stat again{};
  if (::lstat(path.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) return false;
  return ::unlink(path.c_str()) == 0;
}

int RemoveDeadWriterTemps(const std::string& dir, bool (*pattern)(std::string_view)) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (pattern(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);
  int n = 0;
  for (const std::string& name : names) n += RemoveIfDeadWriterTemp(dir, name);
  return n;
}

// ---- replacing a file whole ---------------------------------------------------

errs::Status MakeDirs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(NewOSError("mkdir", path, ENOTDIR));
  }
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    int err = errno;
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(NewOSError("mkdir", part, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

namespace {

std::string writerTempName(const std::string& dir) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string r;
  uint64_t x = rng();
  for (int i = 0; i < 12; ++i, x /= 36) r += digits[x % 36];
  return strs::Join({dir, ".vorn-" + r + ".tmp"});
}

// Flushes the folder's entries, so that a rename inside it survives a power loss. File
// systems that cannot flush folders say so with EINVAL; a folder we may write but not
// read cannot be opened for it: the rename has happened either way.
errs::Status syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != ENOTSUP) return std::unexpected(NewOSError("sync", dir, err));
  return {};
}

errs::Status writeAtomic(std::string_view path, std::string_view data, uint32_t newMode, bool keepMode) {
  const std::string target(path);
  const std::string dir = strs::Dir(target);
  if (auto ok = MakeDirs(dir); !ok) return ok;

  // A file being replaced keeps its permission bits: a private file stays private.
  uint32_t mode = newMode & 07777;
  struct stat old;
  if (keepMode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = writerTempName(dir);
    // Created private: the data is never readable by others before its mode is set.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(NewOSError("open", tmp, errno));
  // Held until it is renamed: a later opener of the folder leaves it alone.
  WriterTempHold hold(fd);

  auto fail = [&](errs::Error e) -> errs::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(NewOSError("write", tmp, errno));
    }
    off += size_t(n);
  }
  if (::fchmod(fd, mode) != 0) return fail(NewOSError("chmod", tmp, errno));
  // The data must be on the device before the rename makes it the target's content, or a
  // power loss could leave an empty file where a good one was.
  errs::Error syncErr, closeErr;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) syncErr = NewOSError("sync", tmp, errno);
  rc = ::close(fd);
  fd = -1;
  if (rc != 0) closeErr = NewOSError("close", tmp, errno);
  if (errs::Error e = errs::Join({syncErr, closeErr})) return fail(std::move(e));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(NewOSError("rename", tmp, errno));
  return syncDir(dir);
}

}  // namespace

errs::Status WriteAtomic(std::string_view path, std::string_view data, uint32_t newMode) {
  return writeAtomic(path, data, newMode, true);
}

errs::Status WriteAtomicMode(std::string_view path, std::string_view data, uint32_t mode) {
  return writeAtomic(path, data, mode, false);
}

}  // namespace vorn::vfs
