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

bool processAlive(long pid) {
  if (pid <= 0) return false;
  if (::kill(pid_t(pid), 0) == 0) return true;
  return errno == EPERM;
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

// A lock of this host whose owner process (not this one) is gone.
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
  if (pid <= 0 || second != hostName() || pid == long(::getpid())) return false;
  return !processAlive(pid);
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
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) break;
      struct ::stat info {};
      std::string content;
      if (ild::staleLock(lockPath, info, content)) {
        if (ild::removeUnchangedLock(lockPath, info, content)) continue;
        break;
      }
      struct ::stat again {};
      if (::lstat(lockPath.c_str(), &again) != 0 && errno == ENOENT) continue;
      break;
    }
    std::string content = std::to_string(::getpid()) + "\n" + ild::hostName() + "\n";
    bool ok = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    struct ::stat info {};
    ok = ::fstat(fd, &info) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      // A lock file without its owner's line could never be judged stale: every later
      // open would stay read-only. The guard is still held, so nobody else wrote it.
      ::unlink(lockPath.c_str());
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
