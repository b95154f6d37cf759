// The index lock: a small file naming its owner (process id and host), created and
// removed only while holding an advisory lock on a second file, the guard, so that a
// lock left by a crashed process can be taken over safely.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset::pipeline {

namespace indexlock_detail {

bool isRegular(const struct ::stat& st) { return S_ISREG(st.st_mode); }
bool sameFile(const struct ::stat& a, const struct ::stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// Both the open guard and the path must be the same regular file.
bool checkIndexGuard(const std::string& path, int fd) {
  struct ::stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::lstat(path.c_str(), &b) != 0) return false;
  return isRegular(a) && isRegular(b) && sameFile(a, b);
}

int openIndexGuard(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return -1;
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !isRegular(st)) return -1;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
  }
  if (!checkIndexGuard(path, fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readSmall(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
    if (out.size() > 64 * 1024) break;
  }
  ::close(fd);
  return true;
}

// A lock of this host found while the caller holds the guard. Its owner held the guard for
// as long as it held the lock, so whoever wrote it, even a process whose id was reused
// since, or this process itself, no longer owns it.
bool staleLock(const std::string& path, struct ::stat& info, std::string& content) {
  if (::lstat(path.c_str(), &info) != 0 || !isRegular(info)) return false;
  if (!readSmall(path, content)) return false;
  std::string_view text = core::strs::TrimSpace(content);
  size_t nl = text.find('\n');
  std::string_view first = core::strs::TrimSpace(text.substr(0, nl));
  std::string_view second = nl == std::string_view::npos ? std::string_view() : core::strs::TrimSpace(text.substr(nl + 1));
  if (first.empty() || first.size() > 18) return false;
  long pid = 0;
  for (char c : first) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && second == hostName();
}

// Publishes content at path only when the name is free: a flushed temporary file is
// linked to the name, so the lock appears complete or not at all. Returns 0, EEXIST, or
// another errno; info is the published file's status.
int publishLock(const std::string& dir, const std::string& path, const std::string& content, struct ::stat& info) {
  const std::string temp = pipedetail::JoinPath(dir, ".vorn-lock" + std::to_string(::getpid()) + ".tmp");
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno ? errno : EIO;
  int err = 0;
  if (::write(fd, content.data(), content.size()) != ssize_t(content.size())) err = errno ? errno : EIO;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (!err && ::fstat(fd, &info) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::link(temp.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(temp.c_str());
  if (!err) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return err;
}

bool removeUnchangedLock(const std::string& path, const struct ::stat& info, const std::string& content) {
  struct ::stat a {};
  if (::lstat(path.c_str(), &a) != 0 || !isRegular(a) || !sameFile(a, info)) return false;
  std::string now;
  if (!readSmall(path, now) || now != content) return false;
  struct ::stat b {};
  if (::lstat(path.c_str(), &b) != 0 || !isRegular(b) || !sameFile(a, b)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace indexlock_detail

std::string LockAdvice(const std::string& cacheDir) {
  namespace ild = indexlock_detail;
  const std::string lockPath = pipedetail::JoinPath(cacheDir, "index.lock");
  std::string content;
  if (!ild::readSmall(lockPath, content)) {
    if (errno != ENOENT) return "the lock file " + lockPath + " cannot be read: " + std::strerror(errno);
    struct ::stat st {};
    if (::stat(cacheDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(cacheDir.c_str(), W_OK) != 0)
      return "the cache folder " + cacheDir + " cannot be written";
    // The owner holds the guard for as long as it holds the lock.
    return "a running process holds " + pipedetail::JoinPath(cacheDir, "index.guard") +
           "; close the editor or other vorn process of this project";
  }
  std::string_view text = core::strs::TrimSpace(content);
  size_t nl = text.find('\n');
  std::string_view pid = core::strs::TrimSpace(text.substr(0, nl));
  std::string_view host = nl == std::string_view::npos ? std::string_view() : core::strs::TrimSpace(text.substr(nl + 1));
  if (pid.empty() || host.empty())
    return "the lock file " + lockPath +
           " names no owner (its writer was probably killed); if no editor or other vorn process works on this "
           "project, delete it";
  return "the lock file " + lockPath + " is held by process " + std::string(pid) + " on " + std::string(host) +
         "; close that editor or vorn process, or, if it no longer runs, delete the lock file";
}

std::pair<std::function<void()>, bool> AcquireIndexLock(const std::string& cacheDir) {
  namespace ild = indexlock_detail;
  auto none = [] {};
  const std::string guardPath = pipedetail::JoinPath(cacheDir, "index.guard");
  const std::string lockPath = pipedetail::JoinPath(cacheDir, "index.lock");
  int guard = ild::openIndexGuard(guardPath);
  if (guard < 0) return {none, false};
  if (::flock(guard, LOCK_EX | LOCK_NB) != 0) {
    ::close(guard);
    return {none, false};
  }
  auto releaseGuard = [guard] {
    ::flock(guard, LOCK_UN);
    ::close(guard);
  };
  if (!ild::checkIndexGuard(guardPath, guard)) {
    releaseGuard();
    return {none, false};
  }
  const std::string content = std::to_string(::getpid()) + "\n" + ild::hostName() + "\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct ::stat info {};
    int err = ild::publishLock(cacheDir, lockPath, content, info);
    if (err != 0) {
      if (err != EEXIST) break;
      struct ::stat old {};
      std::string oldContent;
      if (ild::staleLock(lockPath, old, oldContent)) {
        if (ild::removeUnchangedLock(lockPath, old, oldContent)) continue;
        break;
      }
      struct ::stat again {};
      if (::lstat(lockPath.c_str(), &again) != 0 && errno == ENOENT) continue;
      break;
    }
    auto done = std::make_shared<std::once_flag>();
    return {[done, lockPath, info, content, releaseGuard] {
              std::call_once(*done, [&] {
                ild::removeUnchangedLock(lockPath, info, content);
                releaseGuard();
              });
            },
            true};
  }
  releaseGuard();
  return {none, false};
}

}  // namespace vorn::asset::pipeline
