/*
 * Keeps one process-wide boot log on disk and ends the process with a readable message when
 * start-up throws. StartBoot sets the previous log aside and opens a fresh one, and Boot then
 * appends a line at a time. Both work on a descriptor and path behind one mutex, and FatalText
 * adds that path to the message shown to the user. RecoverFatal ties these together by turning an
 * escaping exception into log lines, a message and an exit status.
 */
#include "vorn/platform/bootlog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include "vorn/platform/files_internal.hpp"

namespace vorn::platform {

namespace errs = core::errs;

namespace files_detail {

errs::Error sysError(std::string_view op, std::string_view path, int err) {
  return errs::Plain(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// Returns 0 or an errno value. For "/a/b" the search starts at 1, past the root slash, so the
// folders made are "/a" and then "/a/b".
int mkdirAll(const std::string& dir) {
  if (dir.empty()) return 0;
  // Each prefix ending before a slash, then the whole path, from the root down.
  for (size_t pos = 1;; pos++) {
    pos = dir.find('/', pos);
    const std::string prefix = pos == std::string::npos ? dir : dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    if (pos == std::string::npos) break;
  }
  // mkdir answers EEXIST for a plain file too, so this check is what tells a folder from a file of
  // that name.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string dirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A relative value in the variable counts as unset. Without a usable HOME the result is "",
// meaning no folder.
std::string xdgDir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/" + fallback;
}

}  // namespace files_detail

namespace bootlog_detail {

struct state {
  std::mutex mu;
  int fd = -1;
  std::string path;
};

state& bootState() {
  static state s;
  return s;
}

// write may take part of the data or be interrupted, so the rest is tried again; any other error
// drops the rest without a report.
void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(size_t(n));
  }
}

// Both callers hold the state's lock, which keeps lines from mixing. Milliseconds are cut, not
// rounded: 7900000 ns prints as 007.
void writeLine(int fd, std::string_view key, std::string_view text) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  const std::string line = fmt::format("{:02}:{:02}:{:02}.{:03} {}: {}\n", local.tm_hour, local.tm_min,
                                       local.tm_sec, ts.tv_nsec / 1000000, key, text);
  writeAll(fd, line);
  ::fsync(fd);
}

}  // namespace bootlog_detail

std::string DefaultBootPath() {
  const std::string cache = files_detail::xdgDir("XDG_CACHE_HOME", ".cache");
  if (cache.empty()) return "";
  return cache + "/vorn/logs/boot.log";
}

Status StartBoot(const std::string& path, const std::vector<std::string>& lines) {
  namespace d = files_detail;
  bootlog_detail::state& s = bootlog_detail::bootState();
  std::lock_guard lk(s.mu);
  if (s.fd >= 0) ::close(s.fd);
  // Reset before the steps that can fail, so an early return leaves no stale descriptor or path.
  s.fd = -1;
  s.path.clear();
  if (path.empty()) return {};
  if (int e = d::mkdirAll(d::dirOf(path)); e != 0) return std::unexpected(d::sysError("mkdir", d::dirOf(path), e));
  std::string prev = path;
  // "boot.log" becomes "boot.prev.log"; a path without the ending, such as "run", becomes
  // "run.prev.log".
  if (prev.ends_with(".log")) prev.resize(prev.size() - 4);
  prev += ".prev.log";
  (void)::rename(path.c_str(), prev.c_str());  // no previous log is fine
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(d::sysError("open", path, errno));
  s.fd = fd;
  s.path = path;
  // Goes straight to writeLine, because Boot would lock the same non-recursive mutex again.
  for (const std::string& l : lines) bootlog_detail::writeLine(fd, "start", l);
  return {};
}

void Boot(std::string_view key, std::string_view text) {
  bootlog_detail::state& s = bootlog_detail::bootState();
  std::lock_guard lk(s.mu);
  if (s.fd >= 0) bootlog_detail::writeLine(s.fd, key, text);
}

std::string BootPath() {
  bootlog_detail::state& s = bootlog_detail::bootState();
  std::lock_guard lk(s.mu);
  return s.path;
}

std::string FatalText(std::string_view name, std::string_view reason) {
  std::string out = fmt::format("{} cannot start: {}", name, reason);
  // BootPath takes the lock, so FatalText must not be called with it held.
  if (const std::string p = BootPath(); !p.empty()) out += "\n\nDetails: " + p;
  return out;
}

void RecoverFatal(std::string_view name, const std::function<void()>& startup) {
  std::string text, stack;
  try {
    startup();
    return;
  } catch (const errs::Panic& p) {
    text = p.what();
    stack = p.Stack();
  } catch (...) {
    text = errs::DescribeCurrentException();
    stack = errs::Panic("").Stack();  // the catching thread's stack
  }
  Boot("panic", text);
  Boot("stack", stack);
  std::cerr << FatalText(name, text) << '\n';
  std::cerr.flush();
  // _Exit runs no destructors or exit handlers, so a half-finished start-up is not torn down; the
  // log and message must be out before it.
  std::_Exit(2);
}

}  // namespace vorn::platform
