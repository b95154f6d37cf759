#include "vorn/vfs/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::vfs {

namespace errs = vorn::core::errs;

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

}  // namespace vorn::vfs
