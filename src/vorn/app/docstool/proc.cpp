#include "vorn/app/docstool/proc.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vorn/core/strs/strs.hpp"

extern char** environ;

namespace vorn::app::docstool {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

std::string LookPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const auto& dir : strs::Split(path, ":")) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

errs::Result<RunResult> RunCapture(const std::vector<std::string>& argv, const std::string& folder, bool withStderr) {
  if (argv.empty()) return std::unexpected(errs::Plain("no program to run"));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errs::Plain(std::string("pipe: ") + std::strerror(errno)));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (withStderr)
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(errs::Plain("cannot run " + argv[0] + ": " + std::strerror(rc)));
  }
  RunResult out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.Output.size() < (1u << 20)) out.Output.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TempFile::~TempFile() {
  if (!Path.empty()) ::unlink(Path.c_str());
}

errs::Result<TempFile> TempSource(std::string_view text, std::string_view suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/vorn-docs-XXXXXX" + std::string(suffix);
  const int fd = ::mkstemps(templ.data(), int(suffix.size()));
  if (fd < 0) return std::unexpected(errs::Plain(std::string("cannot make a temporary file: ") + std::strerror(errno)));
  TempFile f(templ);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return std::unexpected(errs::Plain(std::string("cannot write a temporary file: ") + std::strerror(errno)));
    }
    done += size_t(n);
  }
  ::close(fd);
  return f;
}

}  // namespace vorn::app::docstool
